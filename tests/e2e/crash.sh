#!/usr/bin/env bash
# The service killed under Wine and started again, twenty times, in three
# kinds of round:
#   random  at a random moment of a pass period while a burst of queue
#           commands is written, or right after it;
#   aimed   inside the worker's work on a "NoAutoRun" that matches 150
#           start-up entries: the load driver watches the entries go and
#           kills the process as soon as the first is gone while the
#           command is still queued;
#   stop    during the stop sequence, between its posting "Quit" and the
#           worker's end: the driver keeps the worker busy with values that
#           it meets before "Quit", asks for the stop and kills the process
#           as soon as "Quit" is in the queue.
# After each kill and restart: every record in the status database is
# exactly 108 bytes; no queue command written before the kill is lost (a
# "NoAutoRun" command is gone only when its start-up entries are gone,
# checked after the kill and all along while the driver watches); the new
# run's worker serves the queue; the service reaches running. The kills
# that landed in the aimed and the stop window are counted, and at least
# half of each kind must have landed there.
#
# Under Wine the registry applies each value write whole, so the 108-byte
# check cannot fail from a kill here; it is kept for the real system.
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
aimed=0
aimed_inside=0
stops=0
stops_inside=0
old_pid="$(driver 30 stats | awk '{print $2}')"
for ((round = 1; round <= ROUNDS; round++)); do
  linux_pid="$(service_linux_pid)"
  [[ -n "${linux_pid}" ]] || { fail "round ${round}: no service process to kill"; break; }
  case $((round % 5)) in
    1 | 3) kind=aimed ;;
    0) kind=stop ;;
    *) kind=random ;;
  esac
  killed_how=""
  case "${kind}" in
    aimed)
      aimed=$((aimed + 1))
      if ! killed_how="$(driver 60 aim "${round}" 150)"; then
        fail "round ${round} (aimed): ${killed_how}"
        continue
      fi
      [[ "${killed_how}" == *"window inside"* ]] && aimed_inside=$((aimed_inside + 1))
      # A kill that came too late leaves the process running: end it here.
      kill -9 "${linux_pid}" 2>/dev/null
      ;;
    stop)
      stops=$((stops + 1))
      if ! killed_how="$(driver 60 stopkill "${round}")"; then
        fail "round ${round} (stop): ${killed_how}"
        continue
      fi
      [[ "${killed_how}" == *"window stop"* ]] && stops_inside=$((stops_inside + 1))
      kill -9 "${linux_pid}" 2>/dev/null
      ;;
    *)
      # Odd rounds kill at a random moment of a pass period (six seconds)
      # while the burst is written; even rounds right after the burst, while
      # the worker is still at it.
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
      ;;
  esac
  # While no service runs: every record whole, the NoAutoRun not lost.
  if ! after_kill="$(driver 30 killed "${round}")"; then
    fail "round ${round} (${kind}): after the kill: ${after_kill}"
    continue
  fi
  # A new process reaches running, and its worker serves what was queued.
  if ! restarted="$(driver 120 restart "${old_pid}" "${round}")"; then
    fail "round ${round} (${kind}): after the restart: ${restarted}"
    old_pid="$(driver 30 stats | awk '{print $2}')"
    continue
  fi
  old_pid="$(awk '{print $2}' <<<"${restarted}")"
  restart_total_ms=$((restart_total_ms + $(awk '{print $6}' <<<"${restarted}")))
  if [[ "${kind}" == stop ]]; then
    # The killed stop left its "Quit" behind: the new worker acts on it
    # with the rest of the queue in its first pass and ends. Everything
    # left must be served; then a stop and a start give a worker again.
    wait_for 60 output_is 0 driver 30 count "Busy${round}_"
    left="$(driver 30 count "Busy${round}_")"
    if [[ "${left}" != 0 ]]; then
      fail "round ${round} (stop): ${left} values of the killed run left in the queue"
      continue
    fi
    stopped="$(driver 90 stop)" || { fail "round ${round} (stop): the stop after the restart: ${stopped}"; continue; }
    if ! restarted="$(driver 120 restart "${old_pid}" "${round}")"; then
      fail "round ${round} (stop): the second start: ${restarted}"
      continue
    fi
    old_pid="$(awk '{print $2}' <<<"${restarted}")"
  fi
  [[ "${after_kill}" == *pending* ]] && pending_at_kill=$((pending_at_kill + 1))
  rounds_ok=$((rounds_ok + 1))
  pass "round ${round} (${kind}): ${killed_how:+${killed_how}; }${after_kill}; ${restarted}"
done

# The aimed kills must mostly land where they were aimed.
check_true "at least half of the aimed kills landed inside the worker's work (${aimed_inside}/${aimed})" \
  test $((2 * aimed_inside)) -ge "${aimed}"
check_true "at least half of the stop kills landed between Quit and the worker's end (${stops_inside}/${stops})" \
  test $((2 * stops_inside)) -ge "${stops}"

average_ms=$((restart_total_ms / (rounds_ok > 0 ? rounds_ok : 1)))
final="$(driver 30 records)"
check "the status database is whole at the end" 0 "$?"
echo "crash: ${final}"

wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the service stops after the last restart" STOPPED "$(service_state)"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
echo "crash: $((SECONDS - crash_start)) s in all"
echo "crash figures: ${ROUNDS} kills (aimed ${aimed_inside}/${aimed} inside the work," \
  "stop ${stops_inside}/${stops} between Quit and the worker's end," \
  "${pending_at_kill} with a NoAutoRun not yet served)," \
  "${rounds_ok} clean rounds, restart to running ${average_ms} ms on average"
finish
