#!/usr/bin/env bash
# The service under long load under Wine: about 30 printers answered by the
# stand-in reader modules, and from other processes at the same time 2,000
# queue commands of every kind, 1,000 community names sent as control codes,
# printers added, deleted and renamed every few seconds with "QueueStatus"
# requests. Then: every command consumed and acted on; every community name
# stored in its turn (one too long leaves the one before it); a record for
# exactly the supported network and USB printers, each of the first twenty
# holding its own reader's code under its name and its port's name; the
# service's handles and memory, read once the service has settled before
# the load and again once it has settled after it, all from one process,
# no higher than the leak bounds allow; and a stop within its wait hints.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/soak.sh
#   QV_SOAK_SECONDS   how long the printers change under load (default 120;
#                     the queue and the names take as long as they take)
#   QV_SOAK_COMMANDS  queue commands (default 2000)
#   QV_SOAK_NAMES     community names (default 1000)
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"
DURATION="${QV_SOAK_SECONDS:-120}"
COMMANDS="${QV_SOAK_COMMANDS:-2000}"
NAMES="${QV_SOAK_NAMES:-1000}"
# Handles: after the load, once the service has settled, the fewest of
# three readings a pass apart may exceed the fewest of three before the
# load by HANDLE_BOUND (a leak of one handle per command, name or pass is
# hundreds). Memory: from the reading before the load to the one after it
# the service may grow per pass by at most MEMORY_PER_PASS_BOUND bytes.
# Under Wine 8 with these 30 printers, each pass asking for details,
# keeping histories and writing events, it grows about 1 KiB a pass under
# the load (983 and 1,146 bytes over 25 passes, 1,092 over the 15 of the
# short soak, on a loaded 15-core machine), in which a printer is added or
# renamed every few seconds, and by nothing over passes without it
# (bench/service_memory.sh). The bound lies about 3 KiB above that and
# 5 KiB below the growth with a leak of 8 KiB per pass (9,175). (Until
# the test port monitor gave back its C++ runtime's exception pool at each
# unload, Wine's spooler, which loads and unloads it in the service's
# process at every port enumeration and first transceiver, left three
# 73 KiB pools a pass behind: 45 to 64 KiB a pass here, though none of it
# the service's.)
HANDLE_BOUND=10
MEMORY_PER_PASS_BOUND=4096

e2e_need qvNADB.exe qvctl.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll qv_soak_driver.exe

soak_start=${SECONDS}
wine_env_start || abort "no Wine environment"
sample_install "${BIN}"
cp "${BIN}/qv_soak_driver.exe" "${WINEPREFIX}/drive_c/qv/"
out="${WINEPREFIX}/drive_c/soak"
mkdir -p "${out}"
: >"${out}/expect.txt"
# The driver's exit code is its verdict.
driver() { (set -o pipefail && wine_run "$1" 'C:\qv\qv_soak_driver.exe' "${@:2}" 2>/dev/null | tr -d '\r'); }

# --- About 30 printers: network and USB ones of supported models, and ones
# that get no record (other driver, local port) --------------------------------
reg="${WINEPREFIX}/drive_c/soak.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  # Each supported printer has its own port and its own reader answer: its
  # code is written down for the records check. The load driver's printers
  # share IP_10.0.1.1, USB001 and LPT1:.
  sample_port "QvTest Network" "IP_10.0.1.1" "10.0.1.1"
  sample_port "QvTest Usb" "USB001"
  for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
    sample_port "QvTest Network" "IP_10.0.3.${n}" "10.0.3.${n}"
    sample_printer "Net${n}" "IP_10.0.3.${n}" "Quenvar Lindwell 7260N"
    code="$(printf '%02x' $((0x10 + n)))"
    sample_reader_record Net "10.0.3.${n}" "${code}"
    echo "Net${n} IP_10.0.3.${n} ${code}" >>"${out}/expect.txt"
  done
  for n in 1 2 3 4 5 6 7 8; do
    sample_port "QvTest Usb" "USB01${n}"
    sample_printer "Usb${n}" "USB01${n}" "Quenvar Brightmoor 5120"
    code="$(printf '%02x' $((0x40 + n)))"
    sample_reader_record Usb "Usb${n}" "${code}"
    echo "Usb${n} USB01${n} ${code}" >>"${out}/expect.txt"
  done
  for n in 1 2 3 4 5; do sample_printer "Other${n}" "IP_10.0.3.${n}" "Other Vendor LaserPrinter"; done
  for n in 1 2 3 4 5; do sample_printer "Local${n}" "LPT1:" "Quenvar Lindwell 7260N"; done
} >"${reg}"
sample_apply "${reg}" || abort "the sample environment could not be registered"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state || abort "the service did not reach running"
pass "the service runs with 30 printers"

# One reading: seconds since the load began, handles, private bytes (KiB),
# resident set (KiB), passes so far (the network reader's calls for Net1), the
# service's process id. Every reading must be valid and of the process
# that the first one saw: a reading that failed, or of a restarted
# service, is not a figure to compare. A reading that printed nothing at
# all (the stats program did not start in time on a loaded machine) is
# taken once more before it counts as failed.
readings_bad=0
first_pid=""
sample() {
  local line pid handles private passes
  line="$(driver 30 stats)"
  if [[ -z "${line}" ]]; then
    sleep 1
    line="$(driver 30 stats)"
  fi
  read -r pid handles private passes <<<"$(awk '{print $2, $4, int($6 / 1024), $12}' <<<"${line}")"
  if [[ -z "${pid}" || "${pid}" == 0 || "${pid}" != "${first_pid}" ]] ||
    ! ((${handles:-0} > 0 && ${private:-0} > 0)); then
    readings_bad=$((readings_bad + 1))
    echo "soak: a reading that does not count: ${line}"
    return 1
  fi
  echo "$((SECONDS - load_start)) ${handles} ${private} ${passes} ${pid}" >>"${out}/samples"
}
passes_now() { driver 30 stats | awk '{print $12}'; }
passes_beyond() { (($(passes_now) > $1)); }
# Three readings a pass apart, once the service has settled (two passes
# with nothing new); leaves in ${out}/settled the fewest handles, the last
# reading's private KiB and passes, and how many readings counted.
settled_readings() {
  local p
  p="$(passes_now)"
  wait_for 60 passes_beyond $((p + 1)) || abort "the service makes no passes"
  : >"${out}/settled-readings"
  for _ in 1 2 3; do
    p="$(passes_now)"
    wait_for 30 passes_beyond "${p}"
    sample && tail -1 "${out}/samples" >>"${out}/settled-readings"
  done
  awk 'NR == 1 || $2 < h {h = $2} {m = $3; c = $4} END {print h + 0, m + 0, c + 0, NR}' \
    "${out}/settled-readings" >"${out}/settled"
}

first_pid="$(driver 30 stats | awk '{print $2}')"
load_start=${SECONDS}
settled_readings
read -r h_before m_before c_before n_before <"${out}/settled"
echo "soak: before the load: handles ${h_before}, private KiB ${m_before} at pass ${c_before}"

# --- The load, from three processes at once ---------------------------------------
load_start=${SECONDS}
driver $((DURATION + 300)) queue "${COMMANDS}" >"${out}/queue" &
queue_job=$!
driver $((DURATION + 300)) community "${NAMES}" 7 >"${out}/community" &
community_job=$!
driver $((DURATION + 60)) printers "${DURATION}" 3000 11 >"${out}/printers" &
printers_job=$!
sample
while kill -0 "${queue_job}" 2>/dev/null || kill -0 "${community_job}" 2>/dev/null ||
  kill -0 "${printers_job}" 2>/dev/null; do
  sleep 5
  sample
  ((SECONDS - load_start > DURATION + 300)) && break
done
wait "${queue_job}"
queue_rc=$?
wait "${community_job}"
community_rc=$?
wait "${printers_job}"

echo "soak: $(cat "${out}/queue")"
echo "soak: $(cat "${out}/community")"
echo "soak: $(cat "${out}/printers")"
check "every queue command is consumed and acted on ($(awk '{print $5 "/" $3}' "${out}/queue") consumed)" \
  0 "${queue_rc}"
check "every community name arrived in its turn and the last whole one is stored" 0 \
  "${community_rc}"

# A pass after the last change stores and removes what it must.
expect='C:\soak\expect.txt'
wait_for 30 driver 30 records "${expect}" >/dev/null
records="$(driver 30 records "${expect}")"
echo "soak: ${records}"
check_true "a 108-byte record for exactly the supported network and USB printers, each with its own reader's code by name and port, their QueueStatus consumed" \
  driver 30 records "${expect}"

# --- Handles and memory, settled before and after ------------------------------------
settled_readings
read -r h_after m_after c_after n_after <"${out}/settled"
echo "soak: readings (seconds, handles, private KiB, passes, pid):" \
  "$(tr '\n' ';' <"${out}/samples")"
echo "soak: after the load: handles ${h_after}, private KiB ${m_after} at pass ${c_after}"
check "every reading is valid and of one service process" "0 bad, 3+3 settled" \
  "${readings_bad} bad, ${n_before}+${n_after} settled"
check_true "the handle count after the load is that before it (${h_before} -> ${h_after}, bound +${HANDLE_BOUND})" \
  test "${h_after}" -le $((h_before + HANDLE_BOUND))
passes=$((c_after - c_before))
((passes > 0)) || passes=1
service_per_pass=$(((m_after - m_before) * 1024 / passes))
echo "soak: the service grew ${service_per_pass} bytes per pass over ${passes} passes"
check_true "private memory grows per pass by at most ${MEMORY_PER_PASS_BOUND} bytes (${service_per_pass})" \
  test "${service_per_pass}" -le "${MEMORY_PER_PASS_BOUND}"

# --- Stop within the wait hints ----------------------------------------------------------
stop="$(driver 90 stop)"
echo "soak: ${stop}"
check "the stop completes within its wait hints" "yes yes" \
  "$(awk '{print $9, $11}' <<<"${stop}")"
echo "soak: $((SECONDS - soak_start)) s in all"
echo "soak figures: queue $(awk '{print $5 "/" $3}' "${out}/queue") consumed," \
  "names $(awk '{print $3 " (" $5 " whole), codes " $9}' "${out}/community") sent," \
  "printers $(awk '{print "+" $3 " -" $5 " renamed " $7}' "${out}/printers")," \
  "handles ${h_before} -> ${h_after}, private KiB ${m_before} -> ${m_after}" \
  "(${service_per_pass} bytes/pass over ${passes} passes)," \
  "stop $(awk '{print $3}' <<<"${stop}") ms"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
finish
