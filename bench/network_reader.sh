#!/usr/bin/env bash
# Our network status reader's costs under Wine, against simulated agents on
# loopback addresses (QV_SNMP_BASE, default 127.0.42; nothing else is asked):
#
# 1. A read beside the bare round trip: READS reads of one recorded printer
#    (tests/fixtures/snmp/toner-low.snmprec) by the module, and as many bare
#    UDP round trips of one SNMP GET to the same agent, in one process; the
#    ratio of the two medians is the round trips a read costs (goal: at most
#    2 on v2c). The datagrams a read sends are also counted exactly, by a
#    relay of our own between the module and the agent (bench/udp_count_relay.py).
# 2. The service's own pass over 100 network printers: 90 on nine agents
#    (ten printers each, fixtures of tests/fixtures/snmp), 10 on ten addresses
#    where a black hole takes every datagram and never answers (the worst
#    silent printer: no "port unreachable" cuts the wait short). PASSES
#    passes, one starting every INTERVAL_MS as in the service, long enough
#    to see the silent printers asked again. Goals: every pass within
#    5.8 s, the first included; from the second pass on the ten silent
#    printers together under 50 ms.
#
# Usage:
#   cmake --build build/win -j2 --target qv_net_bench qvnet_read qvksmnet_module qvtestmon
#   bench/network_reader.sh
# Environment: BUILD_WIN (default build/win), READS (default 50), PASSES
# (default 14), INTERVAL_MS (default 6000), QV_SNMP_BASE.
# Not part of scripts/test. Needs root (the agents listen on port 161).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_WIN:-${ROOT}/build/win}"
BIN="${BUILD}/bin"
READS="${READS:-50}"
PASSES="${PASSES:-14}"
INTERVAL_MS="${INTERVAL_MS:-6000}"
for f in qv_net_bench.exe qvnet_read.exe readers/qvksmnet.dll qvtestmon.dll; do
  if [[ ! -f "${BIN}/${f}" ]]; then
    echo "network_reader: ${BIN}/${f} is missing; build qv_net_bench, qvnet_read," \
      "qvksmnet_module and qvtestmon" >&2
    exit 2
  fi
done

# shellcheck source=../scripts/lib/wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"
# shellcheck source=../scripts/lib/sample-env.sh
source "${ROOT}/scripts/lib/sample-env.sh"
# shellcheck source=../scripts/lib/snmp-agents.sh
source "${ROOT}/scripts/lib/snmp-agents.sh"

FIXTURES="${ROOT}/tests/fixtures/snmp"
ANSWERING=(ready printing toner-low paper-low warning down cover-open paper-jam out-of-toner)
READ_AGENT="$(snmp_agent_address 3)"  # toner-low
RELAY="$(snmp_agent_address 19)"
SILENT=()
for i in $(seq 21 30); do SILENT+=("$(snmp_agent_address "${i}")"); done

wine_env_start
snmp_agents_init
for i in "${!ANSWERING[@]}"; do
  snmp_agent_start "$(snmp_agent_address $((i + 1)))" "${FIXTURES}/${ANSWERING[i]}.snmprec" public
done
snmp_agent_start_black_hole "${SILENT[@]}"
snmp_agents_wait 90
python3 "${ROOT}/bench/udp_count_relay.py" "${RELAY}" "${READ_AGENT}" \
  >"${SNMP_AGENTS_DIR}/relay.count" 2>/dev/null &
SNMP_AGENT_PIDS+=("$!")  # stopped with the agents

DIR="${WINEPREFIX}/drive_c/qv"
mkdir -p "${DIR}"
cp "${BIN}/qv_net_bench.exe" "${BIN}/qvnet_read.exe" "${BIN}/readers/qvksmnet.dll" \
  "${BIN}/qvtestmon.dll" "${DIR}/"

# --- 1. A read beside the bare round trip ----------------------------------------
echo "network_reader: ${READS} reads and round trips against ${READ_AGENT}" >&2
out="$(wine_run 600 'C:\qv\qv_net_bench.exe' read 'C:\qv\qvksmnet.dll' "${READ_AGENT}" public \
  "${READS}" 2>&1 | tr -d '\r')" || true
grep -q '^read ' <<<"${out}" || echo "network_reader: the read bench said: ${out}" >&2
read -r _ rmed rmin rmax rok <<<"$(grep '^read ' <<<"${out}")"
read -r _ tmed tmin tmax tok <<<"$(grep '^roundtrip ' <<<"${out}")"
# The exact count: 11 reads through the relay, which counts what it forwards.
relayed="$(wine_run 120 'C:\qv\qvnet_read.exe' 'C:\qv\qvksmnet.dll' "${RELAY}" public 11 \
  2>/dev/null | tr -d '\r' | grep -c ' result 1 ' || true)"
sleep 0.5
requests="$(grep -c '^request ' "${SNMP_AGENTS_DIR}/relay.count" 2>/dev/null || true)"
# The agent's own time to answer one of the module's requests.
agent_ms="$(awk '$1 == "answer" {print $2}' "${SNMP_AGENTS_DIR}/relay.count" 2>/dev/null | sort -g |
  awk '{v[NR] = $1} END {if (NR) printf "%.1f (%.1f-%.1f)", v[int((NR + 1) / 2)], v[1], v[NR]}')"

# --- 2. The service's pass over 100 network printers -----------------------------------
reg="${WINEPREFIX}/drive_c/scene.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for ((i = 1; i <= 90; i++)); do
    address="$(snmp_agent_address $(((i - 1) % 9 + 1)))"
    name="$(printf 'Net %03d' "${i}")"
    sample_port "QvTest Network" "NET_${i}" "${address}"
    sample_printer "${name}" "NET_${i}" "Quenvar Lindwell 7260N"
  done
  for ((i = 91; i <= 100; i++)); do
    name="$(printf 'Silent %03d' "${i}")"
    sample_port "QvTest Network" "NET_${i}" "${SILENT[i - 91]}"
    sample_printer "${name}" "NET_${i}" "Quenvar Lindwell 7260N"
  done
  printf '[%s]\n"CommunityName"="public"\n\n' "${QV_PRODUCT_KEY}"
} >"${reg}"
sample_apply "${reg}"
echo "network_reader: ${PASSES} passes over 100 printers, one every ${INTERVAL_MS} ms" >&2
passes="$(wine_run $((PASSES * INTERVAL_MS / 1000 + 300)) 'C:\qv\qv_net_bench.exe' pass \
  'C:\qv\qvksmnet.dll' "${PASSES}" "${INTERVAL_MS}" "${SILENT[@]}" 2>&1 | tr -d '\r')" || true

grep -q '^pass ' <<<"${passes}" || echo "network_reader: the pass bench said: ${passes}" >&2
snmp_agents_stop
wine_env_stop

echo
echo "Network reader under Wine ($(wine --version 2>/dev/null), $(nproc) cores), times in ms"
echo "A read of ${READ_AGENT} (toner-low) against the bare round trip to the same agent:"
printf '  read        median %8s  min %8s  max %8s  (%s of %s succeeded)\n' \
  "${rmed:-?}" "${rmin:-?}" "${rmax:-?}" "${rok:-?}" "${READS}"
printf '  round trip  median %8s  min %8s  max %8s  (%s of %s answered)\n' \
  "${tmed:-?}" "${tmin:-?}" "${tmax:-?}" "${tok:-?}" "${READS}"
awk -v r="${rmed:-0}" -v t="${tmed:-0}" 'BEGIN {
  if (t > 0) printf "  a read costs %.2f round trips (goal: at most 2 on v2c)\n", r / t }'
if [[ -n "${requests}" ]]; then
  echo "  through the relay ${RELAY}: ${relayed:-0} of 11 reads succeeded"
  awk -v n="${requests}" 'BEGIN {
    printf "  requests counted by the relay: %d over 11 reads, %.2f a read\n", n, n / 11 }'
  echo "  the agent's time to answer one of them (at the relay): median ${agent_ms:-?} ms"
fi
echo "Passes over 100 network printers, 10 of them silent:"
printf '  %4s %10s %12s %8s %12s %8s %6s\n' pass "pass ms" "silent ms" calls "others ms" calls ok
awk '$1 == "pass" {printf "  %4d %10.1f %12.1f %8d %12.1f %8d %6d%s\n", $2, $3, $4, $5, $6, $7, $8, $9 ? " " $9 : ""}' \
  <<<"${passes}"
awk '$1 == "pass" {
    if ($3 > worst) worst = $3
    if ($2 > 1 && $4 > later) later = $4
    n++
  }
  END {
    printf "  worst pass %.1f ms (goal: within 5800); silent printers from pass 2 on at most %.1f ms a pass (goal: under 50)\n", worst, later
  }' <<<"${passes}"
