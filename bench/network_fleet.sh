#!/usr/bin/env bash
# The service's own passes under Wine over a fleet of network printers
# served by the test agent (qv_test_agent of the native build), in one run:
#
#   for each N of FLEET_SIZES (default 100 1000) and each latency of
#   LATENCIES (default 0 25 250 ms): N printers, 10 % of them silent and 5 %
#   answering after 1.5 s, the rest after the latency; the real service
#   (qvNADB.exe under Wine's service manager) with our module
#   (bin/readers/qvksmnet.dll), PASSES passes (default 5) timed by the
#   health record's LastPassMs, each pass beside the sequential floor
#   (N x round trips x latency, the round trips a printer's walk costs
#   counted in the agent's log at the first latency) and the bare round trip (qv_net_bench read under Wine);
#   after the second pass, how many of the printers that answer within the
#   answer wait have a filled record (not 0x83);
#   for each N, the same passes with the stand-in reader that answers at
#   once (bin/rounds/qvksmnet.dll, rounds and all), and the goal's
#   comparison: every pass at most the stand-in's pass of the same number
#   plus 4 x latency;
#   at the largest N, the service's CPU time per pass and its memory with
#   our module at the largest latency and with the stand-in.
#
# The goal: 1,000 printers at 250 ms with 100 silent and 50 at 1.5 s: every
# pass within 5.8 s, the first included; every pass at most the same pass
# with the stand-in plus 4 x 250 ms; every printer that answers within the
# limit filled after the second pass. The last lines say which are met.
#
# Usage (as root: the agent listens on port 161; runs in a network
# namespace of its own where the system lets it, QV_FLEET_NO_NETNS=1 not):
#   cmake --build build/native -j4 --target qv_test_agent
#   cmake --build build/win -j4 --target qvNADB qvksmnet_module qvksmnet_rounds qvtestmon qv_net_bench
#   bench/network_fleet.sh
# Environment: BUILD_WIN (default build/win), BUILD_NATIVE (default
# build/native), FLEET_SIZES, LATENCIES, PASSES, RAW_LOG (default
# /dev/null: a file that receives every pass's line as it comes).
# Not part of scripts/test. Everything lives in a prefix of its own per N.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ -z "${QV_FLEET_NO_NETNS:-}" && -z "${QV_FLEET_IN_NETNS:-}" && "$(id -u)" == 0 ]] &&
  command -v unshare >/dev/null && command -v ip >/dev/null &&
  unshare --net true 2>/dev/null; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  QV_FLEET_IN_NETNS=1 exec unshare --net -- bash -c 'ip link set lo up && exec "$0" "$@"' \
    "${BASH_SOURCE[0]}" "$@"
fi

BUILD="${BUILD_WIN:-${ROOT}/build/win}"
BIN="${BUILD}/bin"
AGENT="${BUILD_NATIVE:-${ROOT}/build/native}/bin/qv_test_agent"
read -r -a SIZES <<<"${FLEET_SIZES:-100 1000}"
read -r -a LATENCY_LIST <<<"${LATENCIES:-0 25 250}"
PASSES="${PASSES:-5}"
RAW_LOG="${RAW_LOG:-/dev/null}"
SLOW_MS=1500
for f in qvNADB.exe qvtestmon.dll readers/qvksmnet.dll rounds/qvksmnet.dll qv_net_bench.exe; do
  if [[ ! -f "${BIN}/${f}" ]]; then
    echo "network_fleet: ${BIN}/${f} is missing (see Usage)" >&2
    exit 2
  fi
done
[[ -x "${AGENT}" ]] || {
  echo "network_fleet: ${AGENT} is missing: build the native target qv_test_agent" >&2
  exit 2
}
((PASSES >= 2)) || {
  echo "network_fleet: PASSES must be at least 2" >&2
  exit 2
}

# shellcheck source=../scripts/lib/wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"
# shellcheck source=../scripts/lib/sample-env.sh
source "${ROOT}/scripts/lib/sample-env.sh"

FIXTURE="${ROOT}/tests/fixtures/snmp/ready.snmprec"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qv-fleet-bench.XXXXXX")"
AGENT_PID=""
stop_agent() {
  if [[ -n "${AGENT_PID}" ]]; then
    kill "${AGENT_PID}" 2>/dev/null || true
    wait "${AGENT_PID}" 2>/dev/null || true
    AGENT_PID=""
  fi
}
on_exit() {
  stop_agent
  wine_env_stop
  rm -rf -- "${WORK}"
}
trap on_exit EXIT
trap 'exit 130' INT TERM
log() { echo "network_fleet: $*" >&2; }

# The i-th printer's address (i from 1) and its kind: every tenth silent,
# every twentieth (not silent) slow.
address_of() { echo "127.1.$(($1 / 250)).$(($1 % 250 + 1))"; }
kind_of() {
  if (($1 % 10 == 0)); then echo silent; elif (($1 % 20 == 5)); then echo slow; else echo answers; fi
}

# scene N: monitors, ports, printers, the community name and the
# stand-in's answers, as one REGEDIT4 file.
scene() {
  local n="$1" i a
  echo REGEDIT4
  echo
  sample_monitors
  for ((i = 1; i <= n; i++)); do
    a="$(address_of "${i}")"
    sample_port "QvTest Network" "IP_${a}" "${a}"
    sample_printer "Fleet-${a}" "IP_${a}" "Quenvar Lindwell 7260N"
    [[ "$(kind_of "${i}")" == silent ]] || sample_reader_record Net "${a}" 02
  done
  printf '[%s]\n"CommunityName"="public"\n\n' "${QV_PRODUCT_KEY}"
}

# agent_config N LATENCY
agent_config() {
  local n="$1" latency="$2" i a
  for ((i = 1; i <= n; i++)); do
    a="$(address_of "${i}")"
    case "$(kind_of "${i}")" in
      silent) echo "${a} ${FIXTURE} community=public silent" ;;
      slow) echo "${a} ${FIXTURE} community=public latency=${SLOW_MS}" ;;
      *) echo "${a} ${FIXTURE} community=public latency=${latency}" ;;
    esac
  done
}

start_agent() {  # CONFIG LOG
  rm -f "${WORK}/ready"
  "${AGENT}" --config "$1" --ready-file "${WORK}/ready" --log "$2" >"${WORK}/agent.out" 2>&1 &
  AGENT_PID=$!
  wait_for 30 test -s "${WORK}/ready" || {
    log "the agent did not listen: $(cat "${WORK}/agent.out")"
    exit 1
  }
}

# The service process of this prefix.
service_pid() {
  local p
  for p in $(pgrep -f 'qvNADB.exe' || true); do
    if tr '\0' '\n' <"/proc/${p}/environ" 2>/dev/null | grep -qxF "WINEPREFIX=${WINEPREFIX}"; then
      echo "${p}"
      return 0
    fi
  done
  return 1
}
# CPU time of a process so far, in ms; its resident and peak memory, in KiB.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$1/stat"; }
rss_kb() { awk '$1 == "VmRSS:" {print $2}' "/proc/$1/status"; }
peak_kb() { awk '$1 == "VmHWM:" {print $2}' "/proc/$1/status"; }

# The health record's LastPass and LastPassMs, in one question.
health() {
  wine_run 30 reg query "${QV_HEALTH_KEY}" 2>/dev/null | tr -d '\r' |
    awk '$1 == "LastPass" {p = $3} $1 == "LastPassMs" {m = $3} $1 == "PrintersNotReached" {r = $3}
      END {if (p != "") printf "%s %d %d\n", p, m, r}'
}

# codes_after: "answering filled" over the status database, for N printers
filled_count() {
  local n="$1" i a answering=0 filled=0
  declare -A code=()
  while read -r name hex; do code["${name#Fleet-}"]="${hex:18:2}"; done < <(
    wine_run 60 reg query "${QV_STATUS_DATABASE_KEY}" 2>/dev/null | tr -d '\r' |
      awk '$2 == "REG_BINARY" && $1 ~ /^Fleet-/ {print $1, $3}')
  for ((i = 1; i <= n; i++)); do
    [[ "$(kind_of "${i}")" == silent ]] && continue
    a="$(address_of "${i}")"
    answering=$((answering + 1))
    [[ -n "${code[${a}]:-}" && "${code[${a}]}" != 83 ]] && filled=$((filled + 1))
  done
  echo "${filled} ${answering}"
}

# run_service LABEL N: starts the service, follows PASSES passes and prints
#   passes MS...; notreached R...; filled F OF; cpu MS_PER_PASS; rss AFTER2 LAST PEAK
run_service() {
  local label="$1" n="$2" seen="" line stamp ms notreached count=0 pid cpu0=0 rss2=0 filled=""
  local times=() missed=() deadline
  wine_run 30 reg delete "${QV_STATUS_DATABASE_KEY}" /f >/dev/null 2>&1 || true
  wine_run 30 reg delete "${QV_HEALTH_KEY}" /f >/dev/null 2>&1 || true
  wine_run 60 sc start "${QV_SERVICE_NAME}" >/dev/null 2>&1 || true
  wait_for 60 output_is RUNNING service_state || log "${label}: the service did not run"
  pid="$(service_pid || true)"
  deadline=$((SECONDS + PASSES * 12 + 120))
  while ((count < PASSES && SECONDS < deadline)); do
    line="$(health || true)"
    read -r stamp ms notreached <<<"${line:-- 0 0}"
    if [[ "${stamp}" != - && "${stamp}" != "${seen}" ]]; then
      seen="${stamp}"
      count=$((count + 1))
      times+=("${ms}")
      missed+=("${notreached}")
      echo "# ${label} N=${n} pass ${count} ${ms} ms, not reached ${notreached}" >>"${RAW_LOG}"
      if ((count == 2)); then
        filled="$(filled_count "${n}")"
        if [[ -n "${pid}" ]]; then
          cpu0="$(cpu_ms "${pid}")"
          rss2="$(rss_kb "${pid}")"
        fi
      fi
    fi
    sleep 0.5
  done
  echo "passes ${times[*]}"
  echo "notreached ${missed[*]}"
  echo "filled ${filled:-0 0}"
  if [[ -n "${pid}" && -e "/proc/${pid}" && ${count} -gt 2 ]]; then
    echo "cpu $((($(cpu_ms "${pid}") - cpu0) / (count - 2)))"
    echo "rss ${rss2} $(rss_kb "${pid}") $(peak_kb "${pid}")"
  fi
  wine_run 90 net stop "${QV_SERVICE_NAME}" >/dev/null 2>&1 || true
  wait_for 30 output_is STOPPED service_state || log "${label}: the service did not stop"
}

field() { awk -v k="$2" '$1 == k {$1 = ""; sub(/^ /, ""); print; exit}' <<<"$1"; }

# The round trips a printer's read costs, from the agent's log: the requests
# to the printers that answer at the latency over the reads they were asked
# in, a read being one source port asking one printer (a module sends a
# round, or a read, from one socket). The first printer, which the bare
# round trip also asks, is left out.
round_trips() {  # LOG N
  awk -v n="$2" '
    BEGIN {for (i = 2; i <= n; i++) if (i % 10 != 0 && i % 20 != 5) want["127.1." int(i / 250) "." (i % 250 + 1)] = 1}
    ($3 in want) {r++; split($2, peer, ":"); if (!seen[$3 " " peer[2]]++) reads++}
    END {if (reads) printf "%.2f", r / reads}' "$1"
}

ROWS=()
GOAL=()
MEMORY=()
LARGEST=0
for n in "${SIZES[@]}"; do ((n > LARGEST)) && LARGEST=$n; done
MAX_LATENCY=0
for l in "${LATENCY_LIST[@]}"; do ((l > MAX_LATENCY)) && MAX_LATENCY=$l; done

for n in "${SIZES[@]}"; do
  log "N=${n}: a prefix and the scene"
  wine_env_start >&2
  # Its traps replace ours: the agent and the work folder go too.
  trap on_exit EXIT
  trap 'exit 130' INT TERM
  sample_install "${BIN}"
  cp "${BIN}/qv_net_bench.exe" "${WINEPREFIX}/drive_c/qv/"
  mkdir -p "${WINEPREFIX}/drive_c/qv/readers"
  cp "${BIN}/readers/qvksmnet.dll" "${WINEPREFIX}/drive_c/qv/readers/"
  scene "${n}" >"${WINEPREFIX}/drive_c/scene.reg"
  sample_apply "${WINEPREFIX}/drive_c/scene.reg"
  wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1 || true

  # The stand-in reader: no agent needed, rounds and all.
  log "N=${n}: the stand-in reader, ${PASSES} passes"
  cp "${BIN}/rounds/qvksmnet.dll" "${WINEPREFIX}/drive_c/qv/qvksmnet.dll"
  standin="$(run_service stand-in "${n}")"
  read -r -a standin_passes <<<"$(field "${standin}" passes)"
  ROWS+=("$(printf '%6d %8s %-40s %10s %10s %8s %12s' "${n}" stand-in \
    "$(field "${standin}" passes)" - - - "$(field "${standin}" filled | tr ' ' /)")")
  if ((n == LARGEST)); then
    MEMORY+=("$(printf '%-22s %14s %s' "stand-in" "$(field "${standin}" cpu)" \
      "$(field "${standin}" rss)")")
  fi

  cp "${BIN}/readers/qvksmnet.dll" "${WINEPREFIX}/drive_c/qv/qvksmnet.dll"
  walk=""
  for latency in "${LATENCY_LIST[@]}"; do
    log "N=${n} latency=${latency} ms: our module, ${PASSES} passes"
    agent_config "${n}" "${latency}" >"${WORK}/fleet.conf"
    start_agent "${WORK}/fleet.conf" "${WORK}/requests.log"
    answering=$((n - n / 10 - (n + 15) / 20))
    bare="$(wine_run 300 'C:\qv\qv_net_bench.exe' read 'C:\qv\readers\qvksmnet.dll' \
      "$(address_of 1)" public 5 2>/dev/null | tr -d '\r' | awk '$1 == "roundtrip" {print $2}')"
    out="$(run_service module "${n}")"
    stop_agent
    rt="$(round_trips "${WORK}/requests.log" "${n}")"
    # The walk's round trips, as the first latency (the smallest, where no
    # request is sent again) counted them.
    [[ -n "${walk:-}" ]] || walk="${rt:-2}"
    floor="$(awk -v n="${n}" -v rt="${walk}" -v l="${latency}" 'BEGIN {printf "%.0f", n * rt * l}')"
    passes="$(field "${out}" passes)"
    ROWS+=("$(printf '%6d %8s %-40s %10s %10s %8s %12s' "${n}" "${latency}" "${passes}" \
      "${floor}" "${bare:-?}" "${rt:-?}" "$(field "${out}" filled | tr ' ' /)")")
    if ((n == LARGEST && latency == MAX_LATENCY)); then
      MEMORY+=("$(printf '%-22s %14s %s' "our module, ${latency} ms" "$(field "${out}" cpu)" \
        "$(field "${out}" rss)")")
      read -r -a module_passes <<<"${passes}"
      within=yes
      beside=yes
      for i in "${!module_passes[@]}"; do
        ((module_passes[i] < QV_PASS_BUDGET_MS)) || within=no
        ((module_passes[i] <= ${standin_passes[i]:-0} + 4 * latency)) || beside=no
      done
      read -r f of <<<"$(field "${out}" filled)"
      GOAL+=("every pass within ${QV_PASS_BUDGET_MS} ms, the first included: ${within}")
      GOAL+=("every pass at most the stand-in's same pass + 4 x ${latency} ms: ${beside}")
      GOAL+=("answering printers filled after the second pass: ${f:-0} of ${of:-?} ($(
        [[ "${f:-0}" == "${of:-x}" ]] && echo yes || echo no))")
      GOAL+=("(at N=${n}: ${n} printers, $((n / 10)) silent, $(((n + 15) / 20)) at ${SLOW_MS} ms; ${answering} at ${latency} ms)")
    fi
  done
  wine_env_stop
done

echo
echo "The service's passes over a fleet under Wine ($(wine --version 2>/dev/null), $(nproc) cores);"
echo "10 % silent, 5 % at ${SLOW_MS} ms; times in ms"
printf '%6s %8s %-40s %10s %10s %8s %12s\n' N latency "passes 1..${PASSES}" "seq. floor" \
  "round trip" "RT/read" "filled"
for r in "${ROWS[@]}"; do echo "${r}"; done
echo "(seq. floor: N x the walk's round trips (RT/read at the first latency) x latency;"
echo " round trip: a bare SNMP GET under Wine; RT/read: requests a printer's read sent, the"
echo " ones sent again included; filled: printers that answer within the limit with a"
echo " record after the second pass)"
if ((${#MEMORY[@]})); then
  echo
  echo "The service at N=${LARGEST}, per pass from the third on:"
  printf '%-22s %14s %s\n' reader "CPU ms a pass" "RSS KiB after pass 2, after the last, peak"
  for r in "${MEMORY[@]}"; do echo "${r}"; done
fi
if ((${#GOAL[@]})); then
  echo
  echo "Goal at N=${LARGEST}, ${MAX_LATENCY} ms:"
  for r in "${GOAL[@]}"; do echo "  ${r}"; done
fi
