#!/usr/bin/env bash
# The service killed at random moments under Wine, during its passes and
# while its worker is busy with the queue, and started again, twenty times.
# After each kill and restart: every record in the status database is
# exactly 108 bytes; no queue command written before the kill is lost (a
# "NoAutoRun" command is gone only when its start-up entry is gone); the
# new run's worker serves the queue; the service reaches running.
#
# Wine's service manager does not notice a killed service process: it goes
# on reporting RUNNING, and a start launches a new process. The new process
# is told from the old by its process id.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/crash.sh
#   QV_CRASH_ROUNDS   kills (default 20)
set -u

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "${HERE}/../.." && pwd)"
BIN="${BUILD_WIN:?BUILD_WIN must name the Windows build directory}/bin"
ROUNDS="${QV_CRASH_ROUNDS:-20}"

# shellcheck source=../../scripts/lib/checks.sh
source "${ROOT}/scripts/lib/checks.sh"

for f in qvNADB.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll qv_soak_driver.exe; do
  [[ -f "${BIN}/${f}" ]] || abort "${f} is missing from ${BIN}"
done

# shellcheck source=../../scripts/lib/wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"
# shellcheck source=../../scripts/lib/sample-env.sh
source "${ROOT}/scripts/lib/sample-env.sh"
crash_start=${SECONDS}
wine_env_start || abort "no Wine environment"
sample_install "${BIN}"
cp "${BIN}/qv_soak_driver.exe" "${WINEPREFIX}/drive_c/qv/"
# The driver's exit code is its verdict.
driver() { (set -o pipefail && wine_run "$1" 'C:\qv\qv_soak_driver.exe' "${@:2}" 2>/dev/null | tr -d '\r'); }

reg="${WINEPREFIX}/drive_c/crash.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for n in 1 2 3 4 5 6; do
    sample_port "QvTest Network" "IP_10.0.2.${n}" "10.0.2.${n}"
    sample_printer "Net${n}" "IP_10.0.2.${n}" "Quenvar Lindwell 7260N"
    sample_reader_record Net "10.0.2.${n}" 02
  done
  sample_port "QvTest Usb" "USB001"
  for n in 1 2 3 4; do
    sample_printer "Usb${n}" USB001 "Quenvar Brightmoor 5120"
    sample_reader_record Usb "Usb${n}" 03
  done
} >"${reg}"
sample_apply "${reg}" || abort "the sample environment could not be registered"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state || abort "the service did not reach running"

# The Linux process of the service in this prefix.
service_linux_pid() {
  local p
  for p in $(pgrep -f 'qvNADB.exe'); do
    if tr '\0' '\n' <"/proc/${p}/environ" 2>/dev/null | grep -qxF "WINEPREFIX=${WINEPREFIX}"; then
      echo "${p}"
      return
    fi
  done
}
# "PID STATE" of the service as the service manager knows it.
service_process() { driver 30 stats | awk '{print $2, $10}'; }
# Running (state 4) in a process other than the one given.
# shellcheck disable=SC2317  # called through wait_for
running_anew() { local s; s="$(service_process)"; [[ "${s% *}" != "$1" && "${s#* }" == 4 ]]; }

rounds_ok=0
lost=0
bad_records=0
not_running=0
not_served=0
restart_total_ms=0
for ((round = 1; round <= ROUNDS; round++)); do
  old="$(service_process)"
  old_pid="${old% *}"
  linux_pid="$(service_linux_pid)"
  [[ -n "${linux_pid}" ]] || { fail "round ${round}: no service process to kill"; break; }
  # Queue work under way at the kill: a start-up entry with its NoAutoRun,
  # and a burst of commands still being written.
  driver 30 noautorun "${round}" >/dev/null
  driver 60 post 300 "Crash${round}_" >/dev/null &
  post_job=$!
  # A random moment within a pass period (six seconds).
  sleep "$((RANDOM % 6)).$((RANDOM % 10))"
  kill -9 "${linux_pid}"
  wait "${post_job}"
  # While nothing runs: the database and the queue as the kill left them.
  records="$(driver 30 records)"
  wrong="$(awk '{print $10}' <<<"${records}")"
  state="$(driver 30 served "${round}")"
  [[ "${wrong}" == 0 ]] || { bad_records=$((bad_records + 1)); echo "round ${round}: ${records}"; }
  [[ "${state}" != lost ]] || { lost=$((lost + 1)); echo "round ${round}: NoAutoRun lost"; }

  restart_ms=$(date +%s%3N)
  wine_run 60 sc start qvNADB >/dev/null 2>&1
  if ! wait_for 60 running_anew "${old_pid}"; then
    not_running=$((not_running + 1))
    echo "round ${round}: no new process reached running ($(service_process))"
    continue
  fi
  restart_total_ms=$((restart_total_ms + $(date +%s%3N) - restart_ms))
  # The new run's worker serves what was queued before the kill.
  if ! wait_for 30 output_is served driver 30 served "${round}" ||
    ! wait_for 30 output_is 0 driver 30 count "Crash${round}_"; then
    not_served=$((not_served + 1))
    echo "round ${round}: queue not served ($(driver 30 served "${round}"), $(driver 30 count "Crash${round}_") left)"
    continue
  fi
  rounds_ok=$((rounds_ok + 1))
done

echo "crash: ${ROUNDS} kills, ${rounds_ok} rounds clean; records not 108 bytes in ${bad_records}," \
  "commands lost in ${lost}, no restart to running in ${not_running}, queue not served in" \
  "${not_served}; restart to running $((restart_total_ms / (ROUNDS > 0 ? ROUNDS : 1))) ms on average"
check "every record is exactly 108 bytes after each kill" 0 "${bad_records}"
check "no queue command written before a kill is lost" 0 "${lost}"
check "the service reaches running after each restart" 0 "${not_running}"
check "the next run's worker serves the queue after each restart" 0 "${not_served}"
check "all ${ROUNDS} rounds clean" "${ROUNDS}" "${rounds_ok}"
final="$(driver 30 records)"
check_true "the status database is whole at the end (${final})" driver 30 records

wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the service stops after the last restart" STOPPED "$(service_state)"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
echo "crash: $((SECONDS - crash_start)) s in all"
echo "crash figures: ${ROUNDS} kills, ${rounds_ok} clean rounds," \
  "restart to running $((restart_total_ms / (ROUNDS > 0 ? ROUNDS : 1))) ms on average"
finish
