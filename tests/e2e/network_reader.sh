#!/usr/bin/env bash
# Our network status reader (bin/readers/qvksmnet.dll) under Wine against
# simulated agents on loopback addresses, black box:
#   - through the harness qvnet_read.exe: each fixture of tests/fixtures/snmp
#     (one printer per status condition) gives its code, its worst alert and
#     its supplies; the malformed agent fails every read and the module lives
#     on; a printer without an agent, and one behind a black hole that never
#     answers, cost at most 400 ms once and are then answered as failed at
#     once;
#   - through the real service: qvNADB under Wine's service manager with our
#     module beside it in place of the stand-in, network printers on loopback
#     addresses served by the test port monitor, records stored by the pass
#     and shown by qvctl status, status PRINTER (the details included) and
#     status --json;
#   - when ../shared/printer-recordings is present beside the checkout (or
#     QV_RECORDINGS names it), every recorded printer there read by the
#     module and compared with the recording's .expected.json, a line each.
# Every agent runs on a loopback address (QV_SNMP_BASE, default 127.0.42);
# the module is pointed at nothing else.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/network_reader.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"
# shellcheck source=../../scripts/lib/snmp-agents.sh
source "${ROOT}/scripts/lib/snmp-agents.sh"

e2e_need qvNADB.exe qvctl.exe qvtestmon.dll qvnet_read.exe readers/qvksmnet.dll
for tool in snmpsimd snmpgetnext python3 ss; do
  command -v "${tool}" >/dev/null || abort "${tool} is not installed (scripts/lib/packages.sh)"
done
FIXTURES="${ROOT}/tests/fixtures/snmp"
RECORDINGS="${QV_RECORDINGS:-${ROOT}/../shared/printer-recordings}"

FIXTURE_AGENT="$(snmp_agent_address 1)"
MALFORMED_AGENT="$(snmp_agent_address 2)"
SILENT="$(snmp_agent_address 3)"  # no agent at all
BLACK_HOLE="$(snmp_agent_address 5)"  # takes every datagram, never answers
RECORDING_AGENT="$(snmp_agent_address 4)"
# The service's printers: one agent per address, all under one community.
READY_AGENT="$(snmp_agent_address 11)"
TONER_AGENT="$(snmp_agent_address 12)"
JAM_AGENT="$(snmp_agent_address 13)"

wine_env_start || abort "no Wine environment"
snmp_agents_init || abort "the agents' folder could not be made"  # stops them on exit
snmp_agent_start_files "${FIXTURE_AGENT}" "${FIXTURES}"/*.snmprec
snmp_agent_start_malformed "${MALFORMED_AGENT}"
snmp_agent_start_black_hole "${BLACK_HOLE}"
snmp_agent_start "${READY_AGENT}" "${FIXTURES}/ready.snmprec" public
snmp_agent_start "${TONER_AGENT}" "${FIXTURES}/toner-low.snmprec" public
snmp_agent_start "${JAM_AGENT}" "${FIXTURES}/paper-jam.snmprec" public
have_recordings=0
if [[ -d "${RECORDINGS}" ]] && compgen -G "${RECORDINGS}/*.snmprec" >/dev/null; then
  have_recordings=1
  snmp_agent_start_files "${RECORDING_AGENT}" "${RECORDINGS}"/*.snmprec
fi
snmp_agents_wait 90 || abort "the simulated agents did not answer"

DIR="${WINEPREFIX}/drive_c/qvnet"
mkdir -p "${DIR}"
cp "${BIN}/qvnet_read.exe" "${BIN}/readers/qvksmnet.dll" "${DIR}/"
# Lines "call N result R ms T record HEX", one per call.
harness() {  # ADDRESS COMMUNITY [COUNT [PAUSE_MS]]
  wine_run 120 'C:\qvnet\qvnet_read.exe' 'C:\qvnet\qvksmnet.dll' "$@" 2>/dev/null | tr -d '\r'
}
field() {  # NAME LINE: the word after NAME
  awk -v name="$1" '{for (i = 1; i < NF; i++) if ($i == name) {print $(i + 1); exit}}' <<<"$2"
}
byte() {  # HEX OFFSET [COUNT]: bytes of the record as hex
  echo "${1:$((2 * $2)):$((2 * ${3:-1}))}"
}

# --- Each condition through the harness ----------------------------------------
# fixture, code, most severe alert's group and one-byte code (bytes 74, 75)
CONDITIONS="ready 00 00 00
printing 01 00 00
warming-up 02 00 00
warning 1f 00 00
toner-low 10 0b 84
paper-low 11 08 87
output-nearly-full 12 00 00
service-requested 13 00 00
down 8f 00 00
output-full 89 09 83
supply-missing 88 0b 8f
out-of-toner 87 0b 81
out-of-paper 86 08 88
paper-jam 85 0d 08
cover-open 84 06 03
offline 80 00 00"
while read -r fixture code group short; do
  out="$(harness "${FIXTURE_AGENT}" "${fixture}" 1)"
  hex="$(field record "${out}")"
  check "${fixture}: the read succeeds" 1 "$(field result "${out}")"
  check "${fixture}: code 0x${code}" "${code}" "$(byte "${hex}" 9)"
  check "${fixture}: the worst alert" "${group}${short}" "$(byte "${hex}" 74 2)"
  check "${fixture}: our marker and layout" 71760101 "$(byte "${hex}" 0 4)"
done <<<"${CONDITIONS}"

# What the colour printer with low black toner holds: black toner at 6 %
# (420 of 7000), the waste toner box a receptacle with 70 % space left, the
# drum at 85 %, two trays, 48213 pages, the model.
out="$(harness "${FIXTURE_AGENT}" toner-low 1)"
hex="$(field record "${out}")"
check "toner-low: six supplies" 06 "$(byte "${hex}" 15)"
check "toner-low: black toner at 6 %" 030106 "$(byte "${hex}" 24 3)"
check "toner-low: waste toner at 70 % space left" 040046 "$(byte "${hex}" 40 3)"
check "toner-low: waste toner is a receptacle" 1 "$((0x$(byte "${hex}" 43) & 1))"
check "toner-low: the drum at 85 %" 090055 "$(byte "${hex}" 44 3)"
check "toner-low: two trays at 72 % and 84 %" 024854 \
  "$(byte "${hex}" 16)$(byte "${hex}" 56)$(byte "${hex}" 60)"
check "toner-low: pages printed" 55bc0000 "$(byte "${hex}" 20 4)"
check "toner-low: the model" "Quenvar Brightmoor 5170" \
  "$(printf '%b' "$(byte "${hex}" 76 32 | sed 's/\(00\)*$//; s/../\\x&/g')")"
out="$(harness "${FIXTURE_AGENT}" service-requested 1)"
check "an error state of one octet is kept as one" 0101 \
  "$(byte "$(field record "${out}")" 12)$(byte "$(field record "${out}")" 14)"
out="$(harness "${FIXTURE_AGENT}" printing 1)"
check "the printer row is found behind two other devices" 04 \
  "$(byte "$(field record "${out}")" 11)"

# --- The malformed agent and the silent printer ------------------------------------
out="$(harness "${MALFORMED_AGENT}" public 7)"
check "the malformed agent: seven calls made" 7 "$(grep -c '^call ' <<<"${out}")"
check "the malformed agent: every read fails" "0 0 0 0 0 0 0" \
  "$(awk '/^call / {printf "%s%s", sep, $4; sep = " "}' <<<"${out}")"
out="$(harness "${FIXTURE_AGENT}" ready 1)"
check "an agent that answers is read as before" 1 "$(field result "${out}")"

# A printer without an agent (the kernel answers "port unreachable") and one
# behind a black hole (nothing comes back at all).
for silent in "no agent ${SILENT}" "black hole ${BLACK_HOLE}"; do
  what="${silent% *}"
  out="$(harness "${silent##* }" public 3)"
  mapfile -t ms < <(awk '/^call / {print $6}' <<<"${out}")
  check "${what}: every read fails" "0 0 0" \
    "$(awk '/^call / {printf "%s%s", sep, $4; sep = " "}' <<<"${out}")"
  check_true "${what}: the first read costs at most 400 ms (${ms[0]:-?} ms)" \
    awk -v t="${ms[0]:-9999}" 'BEGIN {exit !(t <= 400)}'
  check_true "${what}: later reads are answered at once (${ms[1]:-?}, ${ms[2]:-?} ms)" \
    awk -v a="${ms[1]:-9999}" -v b="${ms[2]:-9999}" 'BEGIN {exit !(a < 20 && b < 20)}'
done

# --- The real service through its pass ---------------------------------------------
sample_install "${BIN}"
cp "${BIN}/readers/qvksmnet.dll" "${WINEPREFIX}/drive_c/qv/qvksmnet.dll"
reg="${WINEPREFIX}/drive_c/net.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for address in "${READY_AGENT}" "${TONER_AGENT}" "${JAM_AGENT}" "${SILENT}" \
    "${MALFORMED_AGENT}"; do
    sample_port "QvTest Network" "IP_${address}" "${address}"
  done
  sample_printer QvNetReady "IP_${READY_AGENT}" "Quenvar Lindwell 7260N"
  sample_printer QvNetTonerLow "IP_${TONER_AGENT}" "Quenvar Brightmoor 5170"
  sample_printer QvNetJam "IP_${JAM_AGENT}" "Quenvar Lindwell 7260N"
  sample_printer QvNetSilent "IP_${SILENT}" "Quenvar Lindwell 5180NI"
  sample_printer QvNetMalformed "IP_${MALFORMED_AGENT}" "Quenvar Lindwell 5180NI"
  # The community name the agents answer, as the channel stores it.
  printf '[%s]\n"CommunityName"="public"\n\n' "${QV_PRODUCT_KEY}"
} >"${reg}"
sample_apply "${reg}" || abort "the sample printers could not be registered"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service runs with our network reader" RUNNING "$(service_state)"
HEALTH="${QV_PRODUCT_KEY}\\Health"
wait_for 30 output_is 0x0 reg_value "${HEALTH}" NetModuleError
check "the module is loaded" 0 "$(dword "${HEALTH}" NetModuleError)"
wait_for 60 output_is 10 record_code QvNetTonerLow
check "the pass stores toner low" 10 "$(record_code QvNetTonerLow)"
check "a paper jam" 85 "$(record_code QvNetJam)"
check "ready" 00 "$(record_code QvNetReady)"
check "the printer without an agent: read failed" 83 "$(record_code QvNetSilent)"
check "the malformed agent: read failed" 83 "$(record_code QvNetMalformed)"
# Bytes 4 to 7 hold the time of the read, which a pass between the two
# queries may change.
untimed() { local hex="$1"; echo "${hex:0:8}${hex:16}"; }
check "the port's copy is the same record" "$(untimed "$(record_hex QvNetTonerLow)")" \
  "$(untimed "$(record_hex "IP_${TONER_AGENT}" "${QV_PRODUCT_KEY}\\Status Database\\Port")")"
pass_ms="$(dword "${HEALTH}" LastPassMs)"
check_true "a pass keeps its budget of 5.8 s (${pass_ms:-?} ms)" test "${pass_ms:-99999}" -lt 5800

status="$(wine_run 60 'C:\qv\qvctl.exe' status 2>/dev/null | tr -d '\r')"
check_true "qvctl status: toner low in words" grep -qE '^QvNetTonerLow .*0x10 +toner or ink low' \
  <<<"${status}"
check_true "qvctl status: the worst condition in the printer's line" grep -qE \
  '^QvNetTonerLow .*Black toner 6 %' <<<"${status}"
# One printer's whole story: the details the module handed over, then the
# record as stored.
low="$(wine_run 60 'C:\qv\qvctl.exe' status QvNetTonerLow 2>/dev/null | tr -d '\r')"
check_true "qvctl status PRINTER: the supplies" grep -qF \
  'Supplies: Black toner 6 %, Cyan toner 80 %, Magenta toner 70 %, Yellow toner 90 %, Waste toner 70 % space left, OPC 85 %' \
  <<<"${low}"
check_true "qvctl status PRINTER: the model and pages" grep -qF \
  'Quenvar Brightmoor 5170, 48213 pages printed, read ' <<<"${low}"
check_true "qvctl status PRINTER: the supplies' descriptions from the details" grep -qF \
  'Black toner 6 % (Black Toner), level 420 of 7000' <<<"${low}"
jam="$(wine_run 60 'C:\qv\qvctl.exe' status QvNetJam 2>/dev/null | tr -d '\r')"
check_true "qvctl status PRINTER: the worst alert" grep -qF \
  'Alert: critical: jam (media path)' <<<"${jam}"
json="$(wine_run 60 'C:\qv\qvctl.exe' status --json 2>/dev/null | tr -d '\r')"
check_true "qvctl status --json is JSON" python3 -c 'import json, sys; json.loads(sys.stdin.read())' \
  <<<"${json}"
check "qvctl status --json: the black toner's level" 6 "$(python3 -c '
import json, sys
doc = json.loads(sys.stdin.read())
p = [p for p in doc["printers"] if p["name"] == "QvNetTonerLow"][0]
print(p["record"]["supplies"][0]["level"])' <<<"${json}" 2>/dev/null)"
wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1

# --- The recorded printers ------------------------------------------------------
if ((have_recordings)); then
  for file in "${RECORDINGS}"/*.snmprec; do
    name="$(basename "${file}" .snmprec)"
    expected="${RECORDINGS}/${name}.expected.json"
    [[ -f "${expected}" ]] || continue
    out="$(harness "${RECORDING_AGENT}" "${name}" 1)"
    if [[ "$(field result "${out}")" != 1 ]]; then
      fail "${name}: the read failed" "${out:-no output}"
      continue
    fi
    if line="$(python3 "${ROOT}/tests/e2e/compare_recording.py" "${name}" \
      "$(field record "${out}")" "${file}" "${expected}")"; then
      pass "${line}"
    else
      fail "${line}"
    fi
  done
else
  echo "     the recorded printers (${RECORDINGS}) are not present: not compared"
fi

finish
