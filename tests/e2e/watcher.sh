#!/usr/bin/env bash
# The watcher under Wine, end to end:
#   - a second qvSMWatcher exits 0 at once while the first runs on;
#   - the user key move against the real current-user hive (case-only
#     rename included) and the wait over more handles than one wait takes;
#   - each registered message, broadcast by the change cycle, reaches a
#     window of the user-interface program's class in another process;
#   - with a visible user-interface window and a printer whose notification
#     Wine cannot give, the watcher keeps cycling every 500 ms and stays idle
#     in between (CPU time read from /proc).
# Needs BUILD_WIN (the Windows build directory). Prints "N passed, N failed".
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_WIN="${BUILD_WIN:-${ROOT}/build/win}"
BIN="${BUILD_WIN}/bin"
WATCHER="${BIN}/qvSMWatcher.exe"
HELPER="${BIN}/qv_watcher_window.exe"
WIN32_TEST="${BIN}/watcher_win32_test.exe"

# shellcheck source=../../scripts/lib/checks.sh
source "${ROOT}/scripts/lib/checks.sh"
# shellcheck source=../../scripts/lib/wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"

for f in "${WATCHER}" "${HELPER}" "${WIN32_TEST}"; do
  [[ -f "${f}" ]] ||
    abort "missing ${f} (build the Windows targets qvSMWatcher, qv_watcher_window, watcher_win32_test)"
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qv-watcher-e2e.XXXXXX")"
BACKGROUND=()  # pids of the timeout wrappers started here

# shellcheck disable=SC2317  # also called from the EXIT trap
stop_background() {
  local pid child
  for pid in "${BACKGROUND[@]}"; do
    for child in $(ps -o pid= --ppid "${pid}" 2>/dev/null); do kill "${child}" 2>/dev/null || true; done
    kill "${pid}" 2>/dev/null || true
  done
  BACKGROUND=()
}
# shellcheck disable=SC2317  # the EXIT trap
on_exit() {
  local rc=$?
  stop_background
  wine_env_stop
  rm -rf -- "${WORK}"
  return "${rc}"
}

if ! wine_env_start; then
  rm -rf -- "${WORK}"
  abort "no Wine environment"
fi
trap on_exit EXIT
trap 'exit 130' INT TERM

# A local printer written straight into the spooler's registry.
PRINTER_KEY='HKLM\System\CurrentControlSet\Control\Print\Printers\QvWatcherIdle'
add_printer_value() { wine_run 60 reg add "${PRINTER_KEY}" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1; }
if ! { add_printer_value Name REG_SZ QvWatcherIdle &&
  add_printer_value Port REG_SZ 'LPT1:' &&
  add_printer_value 'Printer Driver' REG_SZ 'Generic Text Only' &&
  add_printer_value 'Print Processor' REG_SZ WinPrint &&
  add_printer_value Datatype REG_SZ RAW &&
  add_printer_value Attributes REG_DWORD 64 &&
  add_printer_value Status REG_DWORD 0; }; then
  fail "set-up" "could not add the test printer"
fi

# Starts `wine ARGS...` in the background with a deadline; sets STARTED to
# the wrapper's pid.
start_background() {
  local seconds="$1" out="$2" err="$3"
  shift 3
  timeout --kill-after=5 "${seconds}" wine "$@" >"${out}" 2>"${err}" &
  STARTED=$!
  BACKGROUND+=("${STARTED}")
}
# The Windows program's own process under a wrapper.
program_pid() { ps -o pid= --ppid "$1" 2>/dev/null | head -n 1 | tr -d ' '; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
# One server open per change cycle.
cycles_traced() { grep -c 'OpenPrinter2W ((null)' "${WORK}/watcher.err" 2>/dev/null || true; }
# shellcheck disable=SC2317  # called through wait_for
cycles_at_least() { (($(cycles_traced) >= $1)); }

# --- A visible user-interface window, then the watcher -----------------------
start_background 120 "${WORK}/ui.out" "${WORK}/ui.err" "${HELPER}" listen 100 0 visible
if ! wait_for 60 grep -q 'ready visible' "${WORK}/ui.out"; then
  fail "set-up" "the test window did not come up visible: $(cat "${WORK}/ui.out" "${WORK}/ui.err" | head -5)"
fi

WINEDEBUG=trace+winspool start_background 120 "${WORK}/watcher.out" "${WORK}/watcher.err" "${WATCHER}"
WATCHER_WRAPPER="${STARTED}"

name="first watcher takes the single-instance mutex"
if wine_run 60 "${HELPER}" waitmutex 45; then pass "${name}"; else fail "${name}" "no mutex \"qvSMWatcher\""; fi
WATCHER_PID="$(program_pid "${WATCHER_WRAPPER}")"

name="a second copy exits 0 at once and the first runs on"
start=${SECONDS}
wine_run 60 "${WATCHER}"
rc=$?
elapsed=$((SECONDS - start))
if [[ ${rc} -ne 0 ]]; then
  fail "${name}" "exit code ${rc}"
elif ((elapsed > 20)); then
  fail "${name}" "took ${elapsed} s"
elif [[ -z "${WATCHER_PID}" ]] || ! kill -0 "${WATCHER_PID}" 2>/dev/null; then
  fail "${name}" "the first watcher is gone"
elif ! wine_run 30 "${HELPER}" waitmutex 1; then
  fail "${name}" "the mutex went away"
else
  pass "${name}"
fi

name="the watcher cycles every 500 ms and stays idle between cycles"
if [[ -z "${WATCHER_PID}" ]]; then
  fail "${name}" "no watcher process"
else
  # Past the start-up, then a few seconds of steady state.
  wait_for 30 cycles_at_least 3
  ticks_before="$(cpu_ticks "${WATCHER_PID}")"
  cycles_before="$(cycles_traced)"
  sleep 4
  ticks_after="$(cpu_ticks "${WATCHER_PID}")"
  cycles_after="$(cycles_traced)"
  hz="$(getconf CLK_TCK)"
  if [[ -z "${ticks_before}" || -z "${ticks_after}" ]]; then
    fail "${name}" "the watcher ended"
  else
    used_ms=$(((ticks_after - ticks_before) * 1000 / hz))
    cycles=$((cycles_after - cycles_before))
    echo "  watcher: ${cycles} cycles and ${used_ms} ms of CPU time in 4 s"
    if ((used_ms > 1000)); then
      fail "${name}" "busy: ${used_ms} ms of CPU time in 4 s"
    elif ((cycles < 3)); then
      fail "${name}" "only ${cycles} cycles in 4 s: the loop hangs"
    elif ((cycles > 16)); then
      fail "${name}" "${cycles} cycles in 4 s: the loop does not pause"
    else
      pass "${name}"
    fi
  fi
fi

name="the watcher writes nothing"
if [[ -s "${WORK}/watcher.out" ]]; then fail "${name}" "$(head -3 "${WORK}/watcher.out")"; else pass "${name}"; fi
stop_background

# --- The user key move and the grouped wait, over the real platform ----------
name="user key move in the real current-user hive, case-only rename included"
if wine_run 120 "${WIN32_TEST}" --gtest_brief=1 --gtest_filter='RealUserKeyTest.*' >"${WORK}/keys.txt" 2>&1; then
  pass "${name}"
else
  fail "${name}" "$(grep -E 'FAILED|Failure|error' "${WORK}/keys.txt" | head -5)"
fi

name="wait over more handles than one platform wait takes"
if wine_run 120 "${WIN32_TEST}" --gtest_brief=1 --gtest_filter='GroupWaitTest.*' >"${WORK}/wait.txt" 2>&1; then
  pass "${name}"
else
  fail "${name}" "$(grep -E 'FAILED|Failure|error' "${WORK}/wait.txt" | head -5)"
fi

# --- Broadcasts reach a window of the user-interface class -------------------
name="each registered message reaches a qvSMClsTLL window in another process"
start_background 90 "${WORK}/listen.out" "${WORK}/listen.err" "${HELPER}" listen 60 4
LISTENER_WRAPPER="${STARTED}"
if ! wait_for 60 grep -q ready "${WORK}/listen.out"; then
  fail "${name}" "the test window did not come up"
else
  wine_run 60 "${HELPER}" send
  send_rc=$?
  wait "${LISTENER_WRAPPER}"
  listen_rc=$?
  # name, wParam, lParam; "x" stands for any non-zero value.
  got="$(tr -d '\r' <"${WORK}/listen.out" | awk '$1 != "ready" { printf "%s %s %s\n", $1, ($2 == "0" ? "0" : "x"), ($3 == "0" ? "0" : "x") }')"
  want="$(printf '%s\n' 'qvkPrinterNameChange x x' 'qvkDeletePrinter x 0' 'qvkAddPrinter 0 0' 'qvkAddPrinter x 0')"
  if [[ ${send_rc} -ne 0 ]]; then
    fail "${name}" "the sender failed with ${send_rc}"
  elif [[ ${listen_rc} -ne 0 ]]; then
    fail "${name}" "the window got $(grep -vc ready "${WORK}/listen.out") of 4 messages (exit ${listen_rc})"
  elif [[ "${got}" != "${want}" ]]; then
    fail "${name}" "received: ${got//$'\n'/; }"
  else
    pass "${name}"
  fi
fi

name="the cycle's machine keys are created in the real registry"
base='HKLM\Software\Wow6432Node\Quenvar\Plimsett\TallyLantern\Printers'
if wine_run 60 reg query "${base}\\qv e2e renamed" >/dev/null 2>&1 &&
  wine_run 60 reg query "${base}\\qv e2e added" >/dev/null 2>&1; then
  pass "${name}"
else
  fail "${name}" "missing under ${base}"
fi

finish
