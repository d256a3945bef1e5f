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

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"
ROUNDS="${QV_CRASH_ROUNDS:-20}"

e2e_need qvNADB.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll qv_soak_driver.exe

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
  # Start-up entries that no command matches: each NoAutoRun scans them all,
  # which keeps the worker busy long enough for kills to land in its work.
  echo "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]"
  for ((n = 0; n < 500; n++)); do printf '"Filler%d"="C:\\\\Other\\\\f%d.exe"\n' "${n}" "${n}"; done
  echo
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
# Each round passes when, after the kill, every record is 108 bytes and its
# NoAutoRun is not lost, and after the restart a new process runs whose
# worker has served the queue.
rounds_ok=0
pending_at_kill=0
restart_total_ms=0
old_pid="$(driver 30 stats | awk '{print $2}')"
for ((round = 1; round <= ROUNDS; round++)); do
  linux_pid="$(service_linux_pid)"
  [[ -n "${linux_pid}" ]] || { fail "round ${round}: no service process to kill"; break; }
  # Queue work under way at the kill: a burst of commands, then a start-up
  # entry with its NoAutoRun. Odd rounds kill at a random moment of a pass
  # period (six seconds) while the burst is written; even rounds right after
  # the burst, while the worker is still at it.
  if ((round % 2)); then
    driver 60 burst "${round}" 300 >/dev/null &
    burst_job=$!
    sleep "$((RANDOM % 6)).$((RANDOM % 10))"
    kill -9 "${linux_pid}"
    wait "${burst_job}"
  else
    driver 60 burst "${round}" 300 >/dev/null
    sleep "0.0$((RANDOM % 10))"
    kill -9 "${linux_pid}"
  fi
  # While no service runs: every record whole, the NoAutoRun not lost.
  if ! after_kill="$(driver 30 killed "${round}")"; then
    fail "round ${round}: after the kill: ${after_kill}"
    continue
  fi
  # A new process reaches running, and its worker serves what was queued.
  if ! restarted="$(driver 120 restart "${old_pid}" "${round}")"; then
    fail "round ${round}: after the restart: ${restarted}"
    old_pid="$(driver 30 stats | awk '{print $2}')"
    continue
  fi
  [[ "${after_kill}" == *pending* ]] && pending_at_kill=$((pending_at_kill + 1))
  old_pid="$(awk '{print $2}' <<<"${restarted}")"
  restart_total_ms=$((restart_total_ms + $(awk '{print $6}' <<<"${restarted}")))
  rounds_ok=$((rounds_ok + 1))
  pass "round ${round}: ${after_kill}; ${restarted}"
done

average_ms=$((restart_total_ms / (rounds_ok > 0 ? rounds_ok : 1)))
final="$(driver 30 records)"
check "the status database is whole at the end" 0 "$?"
echo "crash: ${final}"

wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the service stops after the last restart" STOPPED "$(service_state)"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
echo "crash: $((SECONDS - crash_start)) s in all"
echo "crash figures: ${ROUNDS} kills (${pending_at_kill} with a NoAutoRun not yet served)," \
  "${rounds_ok} clean rounds, restart to running ${average_ms} ms on average"
finish
