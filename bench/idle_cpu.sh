#!/usr/bin/env bash
# Idle CPU benchmark of the status service under Wine.
#
# Installs qvNADB in a throwaway Wine prefix with `wine sc create`, starts it
# with `wine sc start`, waits until it reports RUNNING, and then, with
# nothing written to its message queue, reads the CPU time of the service's
# Wine process over an idle window (the threads' run time from
# /proc/<pid>/task/*/schedstat), next to the same figure for
# qv_idle_sleeper.exe, a process that only sleeps. The service's figure
# includes its poll passes, one every six seconds; the per-thread lines show
# that the queue worker's thread, blocked in the registry's change wait,
# adds nothing.
#
# Usage:
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build/win -j2 --target qvNADB qv_idle_sleeper
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS]     (defaults: build/win, 60)
#
# Not part of scripts/test. Everything it starts lives in its own prefix,
# which is removed at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-${ROOT}/build/win}"
WINDOW="${2:-60}"
BIN="${BUILD}/bin"
for f in qvNADB.exe qv_idle_sleeper.exe; do
  if [[ ! -f "${BIN}/${f}" ]]; then
    echo "idle_cpu: ${BIN}/${f} is missing; build the targets qvNADB and qv_idle_sleeper" >&2
    exit 2
  fi
done

# shellcheck source=../scripts/lib/wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"

SLEEPER_PID=""
cleanup() {
  local rc=$?
  if [[ -n "${WINE_ENV_PREFIX}" ]]; then
    wine_run 60 net stop qvNADB >/dev/null 2>&1 || true
    wine_run 30 sc delete qvNADB >/dev/null 2>&1 || true
  fi
  if [[ -n "${SLEEPER_PID}" ]]; then kill "${SLEEPER_PID}" 2>/dev/null || true; fi
  wine_env_stop
  exit "$rc"
}

wine_env_start
trap cleanup EXIT INT TERM

# The Linux pid of the Wine process running the given program in this
# prefix (matched by program name in its command line and by WINEPREFIX in
# its environment).
find_pid() {
  local exe="$1" p
  for p in /proc/[0-9]*; do
    [[ -r "${p}/cmdline" && -r "${p}/environ" ]] || continue
    # Wine's own loader, not a timeout or shell that names the program.
    [[ "$(readlink "${p}/exe" 2>/dev/null)" == *wine* ]] || continue
    tr '\0' ' ' <"${p}/cmdline" 2>/dev/null | grep -qi -- "${exe}" || continue
    tr '\0' '\n' <"${p}/environ" 2>/dev/null | grep -qx -- "WINEPREFIX=${WINE_ENV_PREFIX}" || continue
    echo "${p#/proc/}"
    return 0
  done
  return 1
}

# CPU time of a process, all threads, in nanoseconds: the sum of the
# threads' run time from /proc/<pid>/task/*/schedstat. Where that is not
# available, utime + stime from /proc/<pid>/stat (clock-tick resolution).
cpu_ns() {
  local pid="$1"
  if compgen -G "/proc/${pid}/task/*/schedstat" >/dev/null; then
    cat /proc/"${pid}"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%d\n", sum}'
  else
    local rest clk
    rest="$(sed 's/^.*) //' "/proc/${pid}/stat")"
    clk="$(getconf CLK_TCK)"
    awk -v clk="${clk}" '{printf "%d\n", ($12 + $13) * 1000000000 / clk}' <<<"${rest}"
  fi
}

service_state() {
  wine_run 30 sc query qvNADB 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4; exit}'
}

mkdir -p "${WINEPREFIX}/drive_c/qv"
cp "${BIN}/qvNADB.exe" "${BIN}/qv_idle_sleeper.exe" "${WINEPREFIX}/drive_c/qv/"
# The service reports RUNNING once a pass found the product key.
wine_run 30 reg add 'HKLM\Software\Wow6432Node\Quenvar\Plimsett\TallyLantern' /f >/dev/null

wine_run 60 sc create qvNADB binpath= 'C:\qv\qvNADB.exe' >/dev/null
# A fresh prefix's service manager sometimes fails the very first start
# (1077, never started); ask again until the service is on its way.
start_service() {
  wine_run 60 sc start qvNADB >/dev/null 2>&1 && return 0
  local state
  state="$(service_state)"
  [[ "${state}" == START_PENDING || "${state}" == RUNNING ]]
}
if ! wait_for 120 start_service; then
  echo "idle_cpu: the service could not be started" >&2
  exit 1
fi
if ! wait_for 90 output_is RUNNING service_state; then
  echo "idle_cpu: the service did not reach RUNNING (state: $(service_state))" >&2
  exit 1
fi
SERVICE_PID="$(find_pid qvNADB.exe)" || { echo "idle_cpu: no process for qvNADB.exe" >&2; exit 1; }

timeout --kill-after=10 $((WINDOW + 120)) wine 'C:\qv\qv_idle_sleeper.exe' $((WINDOW + 60)) \
  >/dev/null 2>&1 &
SLEEPER_PID=$!
if ! wait_for 30 find_pid qv_idle_sleeper.exe >/dev/null; then
  echo "idle_cpu: the sleeper did not start" >&2
  exit 1
fi
SLEEPER_WINE_PID="$(find_pid qv_idle_sleeper.exe)"

# Run time of each thread, "tid ns" per line.
thread_ns() {
  local t
  for t in /proc/"$1"/task/*; do
    [[ -r "${t}/schedstat" ]] && echo "${t##*/} $(awk '{print $1}' "${t}/schedstat")"
  done
}

threads0="$(thread_ns "${SERVICE_PID}")"
s0="$(cpu_ns "${SERVICE_PID}")"
b0="$(cpu_ns "${SLEEPER_WINE_PID}")"
sleep "${WINDOW}"  # the measured idle window itself
s1="$(cpu_ns "${SERVICE_PID}")"
b1="$(cpu_ns "${SLEEPER_WINE_PID}")"
threads1="$(thread_ns "${SERVICE_PID}")"

ms() { awk -v ns="$1" 'BEGIN {printf "%.2f", ns / 1000000}'; }
echo "idle window:              ${WINDOW} s"
echo "qvNADB CPU time:          $(ms $((s1 - s0))) ms (pid ${SERVICE_PID}, $(tr '\0' ' ' </proc/"${SERVICE_PID}"/cmdline))"
echo "sleeping process CPU:     $(ms $((b1 - b0))) ms (pid ${SLEEPER_WINE_PID})"
thread_count() { local t n=0; for t in /proc/"$1"/task/*; do [[ -e "${t}" ]] && n=$((n + 1)); done; echo "${n}"; }
echo "threads: qvNADB $(thread_count "${SERVICE_PID}"), sleeper $(thread_count "${SLEEPER_WINE_PID}")"
echo "qvNADB per thread over the window (tid: ms):"
join <(sort <<<"${threads0}") <(sort <<<"${threads1}") |
  awk '{printf "  %s: %.2f\n", $1, ($3 - $2) / 1000000}'
