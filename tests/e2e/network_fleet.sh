#!/usr/bin/env bash
# A fleet of network printers read by the real service under Wine, counted,
# not timed:
#   - the service with the stand-in network module that also reads in rounds
#     (bin/rounds/qvksmnet.dll): each pass begins one round with the
#     addresses of every network printer but the simulated ones, the
#     community name and the two settings of the service's Parameters key,
#     and the service shuts the module down once as it stops;
#   - the service with our network module (bin/readers/qvksmnet.dll) against
#     the test agent (qv_test_agent of the native build, docs/test-agent.md)
#     on port 161 of 300 loopback addresses in several /24s: printers at
#     latencies of 50 to 250 ms, a few slow ones that answer after 1.5 s,
#     silent ones, and simulated ones. After the second pass every printer
#     that answers has its fixture's record, every silent one is read-failed
#     (0x83), the simulated ones keep their simulated record and were never
#     sent a datagram, and the agent's log shows every answering printer
#     asked in two rounds from two source ports.
# A module without rounds (one printer after another, each exchange giving
# up within a second) can read neither the slow printers nor a few hundred
# printers at latency within a pass: with such a module the fleet is served
# at latency 0 without slow printers and fewer silent ones, the source-port
# check is left out, and the script says so (QV_FLEET_MODE=rounds or
# sequential chooses either).
# Run as root: the agent listens on port 161. Where the system lets it, the
# script runs in a network namespace of its own, so that its port 161 is no
# one else's (QV_FLEET_NO_NETNS=1 runs it in the machine's own).
#
# Usage: BUILD_WIN=<abs path of the Windows build> [BUILD_NATIVE=<native build>]
#        tests/e2e/network_fleet.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [[ -z "${QV_FLEET_NO_NETNS:-}" && -z "${QV_FLEET_IN_NETNS:-}" && "$(id -u)" == 0 ]] &&
  command -v unshare >/dev/null && command -v ip >/dev/null &&
  unshare --net true 2>/dev/null; then
  # shellcheck disable=SC2016 # expanded by the inner shell
  QV_FLEET_IN_NETNS=1 exec unshare --net -- bash -c 'ip link set lo up && exec "$0" "$@"' \
    "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qvtestmon.dll readers/qvksmnet.dll rounds/qvksmnet.dll
AGENT="${BUILD_NATIVE:-${ROOT}/build/native}/bin/qv_test_agent"
[[ -x "${AGENT}" ]] || abort "${AGENT} is missing: build the native tree first"
FIXTURES="${ROOT}/tests/fixtures/snmp"
MODULE="${BIN}/readers/qvksmnet.dll"
if [[ "${QV_FLEET_IN_NETNS:-}" == 1 ]]; then
  echo "     in a network namespace of its own"
fi

# Whether our module reads in rounds: it exports NetworkBeginRound.
module_has_rounds() {
  if command -v x86_64-w64-mingw32-objdump >/dev/null; then
    x86_64-w64-mingw32-objdump -p "${MODULE}" | grep -qE '\] NetworkBeginRound$'
  else
    grep -qa NetworkBeginRound "${MODULE}"
  fi
}
MODE="${QV_FLEET_MODE:-}"
if [[ -z "${MODE}" ]]; then
  if module_has_rounds; then MODE=rounds; else MODE=sequential; fi
fi
[[ "${MODE}" == rounds || "${MODE}" == sequential ]] || abort "QV_FLEET_MODE=${MODE}: rounds or sequential"

# The fleet: one group a /24 of 127.1.0.0/16, printers from .1 up.
# group  subnet  count  fixture  latency-ms  kind (answers, slow, silent, simulated)
if [[ "${MODE}" == rounds ]]; then
  GROUPS_TABLE="ready50 1 60 ready 50 answers
toner100 2 60 toner-low 100 answers
jam150 3 60 paper-jam 150 answers
ready250 4 60 ready 250 answers
slow 5 15 toner-low 1500 slow
silent 6 40 ready 0 silent
sim 7 5 ready 0 simulated"
else
  echo "     the module reads one printer at a time: the fleet at latency 0, no slow printers"
  GROUPS_TABLE="ready50 1 70 ready 0 answers
toner100 2 70 toner-low 0 answers
jam150 3 70 paper-jam 0 answers
ready250 4 75 ready 0 answers
silent 6 5 ready 0 silent
sim 7 5 ready 0 simulated"
fi
# The code each fixture's record carries, and the simulated record's.
declare -A CODE_OF=([ready]=00 [toner-low]=10 [paper-jam]=85)
SIM_CODE=04
SIM_RECORD="$(sample_record_hex "${SIM_CODE}")"

declare -A KIND FIXTURE
ADDRESSES=()
while read -r _ subnet count fixture _ kind; do
  for ((i = 1; i <= count; i++)); do
    a="127.1.${subnet}.${i}"
    ADDRESSES+=("${a}")
    KIND["${a}"]="${kind}"
    FIXTURE["${a}"]="${fixture}"
  done
done <<<"${GROUPS_TABLE}"
count_kind() {  # KIND...: how many printers are of one of the kinds
  local a n=0 k
  for a in "${ADDRESSES[@]}"; do
    for k in "$@"; do [[ "${KIND[${a}]}" == "${k}" ]] && n=$((n + 1)); done
  done
  echo "${n}"
}
TOTAL="${#ADDRESSES[@]}"
NOT_SIMULATED=$((TOTAL - $(count_kind simulated)))

wine_env_start || abort "no Wine environment"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qv-fleet.XXXXXX")"
AGENT_PID=""
stop_agent() {
  if [[ -n "${AGENT_PID}" ]]; then
    kill "${AGENT_PID}" 2>/dev/null
    wait "${AGENT_PID}" 2>/dev/null
    AGENT_PID=""
  fi
}
on_exit() {
  local rc=$?
  stop_agent
  wine_env_stop
  rm -rf -- "${WORK}"
  return "${rc}"
}
trap on_exit EXIT
trap 'exit 130' INT TERM

# --- The scene: monitors, ports, printers, simulated records, one import ---------
sample_install "${BIN}"
reg="${WINEPREFIX}/drive_c/fleet.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for a in "${ADDRESSES[@]}"; do
    sample_port "QvTest Network" "IP_${a}" "${a}"
    sample_printer "Fleet-${a}" "IP_${a}" "Quenvar Lindwell 7260N"
    if [[ "${KIND[${a}]}" == simulated ]]; then
      printf '[%s\\Printers\\Fleet-%s]\n"SimPrinterStatus"=hex:%s\n\n' \
        "${QV_PRODUCT_KEY}" "${a}" "${SIM_RECORD}"
    fi
  done
  printf '[%s]\n"CommunityName"="public"\n\n' "${QV_PRODUCT_KEY}"
} >"${reg}"
sample_apply "${reg}" || abort "the fleet could not be registered"
wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
PARAMETERS="HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\${QV_SERVICE_NAME}\\Parameters"

# The health record's LastPass, which each pass moves on.
last_pass() { reg_value "${QV_HEALTH_KEY}" LastPass; }
# Waits until the pass after the one whose LastPass is $2 has ended; $1 s.
wait_pass_after() {
  local deadline=$((SECONDS + $1)) seen
  while ((SECONDS < deadline)); do
    seen="$(last_pass)"
    if [[ -n "${seen}" && "${seen}" != "$2" ]]; then
      echo "${seen}"
      return 0
    fi
    sleep 0.5
  done
  return 1
}
start_service() {
  wine_run 60 sc start "${QV_SERVICE_NAME}" >/dev/null 2>&1
  wait_for 60 output_is RUNNING service_state
}
stop_service() {
  wine_run 90 net stop "${QV_SERVICE_NAME}" >/dev/null 2>&1
  wait_for 30 output_is STOPPED service_state
}

# --- The service's rounds, seen through the stand-in --------------------------
cp "${BIN}/rounds/qvksmnet.dll" "${WINEPREFIX}/drive_c/qv/qvksmnet.dll"
wine_run 30 reg add "${PARAMETERS}" /v NetworkRoundWaitMs /t REG_DWORD /d 600 /f >/dev/null 2>&1
wine_run 30 reg add "${PARAMETERS}" /v NetworkAnswerWaitMs /t REG_DWORD /d 2000 /f >/dev/null 2>&1
ROUND="${QV_READERS_KEY}\\Round"
start_service
check "stand-in: the service runs" RUNNING "$(service_state)"
pass1="$(wait_pass_after 90 "")" || abort "stand-in: no pass ended"
check_true "stand-in: a round a pass" test "$(dword "${ROUND}" Calls)" -ge 1
check "stand-in: every network printer but the simulated ones in the round" "${NOT_SIMULATED}" \
  "$(dword "${ROUND}" LastCount)"
check "stand-in: the community name" public "$(reg_value "${ROUND}" LastCommunity)"
check "stand-in: the round wait from the Parameters key" 600 "$(dword "${ROUND}" LastRoundWaitMs)"
check "stand-in: the answer wait from the Parameters key" 2000 \
  "$(dword "${ROUND}" LastAnswerWaitMs)"
asked_simulated=0
for a in "${ADDRESSES[@]}"; do
  [[ "${KIND[${a}]}" == simulated ]] || continue
  [[ -n "$(reg_value "${QV_READERS_KEY}\\Net\\${a}" Calls)" ]] && asked_simulated=$((asked_simulated + 1))
done
check "stand-in: no simulated printer is read" 0 "${asked_simulated}"
check "stand-in: a simulated record stored" "${SIM_CODE}" "$(record_code "Fleet-127.1.7.1")"
wait_pass_after 30 "${pass1}" >/dev/null || fail "stand-in: no second pass"
rounds_before_stop="$(dword "${ROUND}" Calls)"
check_true "stand-in: one round for each pass (${rounds_before_stop:-?})" \
  test "${rounds_before_stop:-0}" -ge 2
check "stand-in: not shut down while the service runs" "" "$(dword "${ROUND}" Shutdowns)"
stop_service
check "stand-in: the service stops" STOPPED "$(service_state)"
check "stand-in: shut down once as the service stopped" 1 "$(dword "${ROUND}" Shutdowns)"

# --- Our module against the agent ----------------------------------------------
CONFIG="${WORK}/fleet.conf"
LOG="${WORK}/requests.log"
READY="${WORK}/ready"
while read -r _ subnet count fixture latency kind; do
  line="127.1.${subnet}.1-127.1.${subnet}.${count} ${FIXTURES}/${fixture}.snmprec community=public"
  case "${kind}" in
    silent) line+=" silent" ;;
    *) line+=" latency=${latency}" ;;
  esac
  echo "${line}"
done <<<"${GROUPS_TABLE}" >"${CONFIG}"
"${AGENT}" --config "${CONFIG}" --ready-file "${READY}" --log "${LOG}" >"${WORK}/agent.out" 2>&1 &
AGENT_PID=$!
wait_for 20 test -s "${READY}" || abort "the agent did not listen: $(cat "${WORK}/agent.out")"
check "the agent listens on port 161" 161 "$(cat "${READY}")"

cp "${MODULE}" "${WINEPREFIX}/drive_c/qv/qvksmnet.dll"
wine_run 30 reg delete "${PARAMETERS}" /v NetworkRoundWaitMs /f >/dev/null 2>&1
wine_run 30 reg delete "${PARAMETERS}" /v NetworkAnswerWaitMs /f >/dev/null 2>&1
# A fresh database and health record: what follows is this module's alone.
wine_run 30 reg delete "${QV_STATUS_DATABASE_KEY}" /f >/dev/null 2>&1
wine_run 30 reg delete "${QV_HEALTH_KEY}" /f >/dev/null 2>&1
start_service
check "our module: the service runs" RUNNING "$(service_state)"
first="$(wait_pass_after 90 "")" || abort "our module: no pass ended"
check "our module: loaded" 0 "$(dword "${QV_HEALTH_KEY}" NetModuleError)"
first_ms="$(dword "${QV_HEALTH_KEY}" LastPassMs)"
wait_pass_after 60 "${first}" >/dev/null || abort "our module: no second pass"
second_ms="$(dword "${QV_HEALTH_KEY}" LastPassMs)"
echo "     passes took ${first_ms:-?} and ${second_ms:-?} ms;" \
  "not reached in the second: $(dword "${QV_HEALTH_KEY}" PrintersNotReached)"

# Every record after the second pass, by printer.
declare -A CODE
while read -r name hex; do
  CODE["${name#Fleet-}"]="$(echo "${hex:18:2}" | tr 'a-f' 'A-F')"
done < <(wine_run 60 reg query "${QV_STATUS_DATABASE_KEY}" 2>/dev/null | tr -d '\r' |
  awk '$2 == "REG_BINARY" && $1 ~ /^Fleet-/ {print $1, $3}')
declare -A FILLED=() WRONG=()
for a in "${ADDRESSES[@]}"; do
  kind="${KIND[${a}]}"
  code="${CODE[${a}]:-none}"
  case "${kind}" in
    answers | slow) expected="${CODE_OF[${FIXTURE[${a}]}]}" ;;
    silent) expected=83 ;;
    simulated) expected="${SIM_CODE}" ;;
  esac
  if [[ "${code}" == "${expected}" ]]; then
    FILLED["${kind}"]=$((${FILLED[${kind}]:-0} + 1))
  else
    WRONG["${kind}"]="${WRONG[${kind}]:-} ${a}=${code}"
  fi
done
for kind in answers slow silent simulated; do
  n="$(count_kind "${kind}")"
  ((n == 0)) && continue
  case "${kind}" in
    answers) what="answering printers with their fixture's record" ;;
    slow) what="slow printers (1.5 s) with their fixture's record" ;;
    silent) what="silent printers read-failed (0x83)" ;;
    simulated) what="simulated printers with their simulated record" ;;
  esac
  got="${FILLED[${kind}]:-0}"
  if ((got == n)); then
    pass "after the second pass: ${got} of ${n} ${what}"
  else
    fail "after the second pass: ${got} of ${n} ${what}" "others:${WRONG[${kind}]:0:400}"
  fi
done

stop_service
check "our module: the service stops" STOPPED "$(service_state)"
stop_agent
echo "     the agent: $(grep -v '^ready' "${WORK}/agent.out" | tr '\n' ' ')"

# The agent's view: what each address was asked, from which source ports.
# Log lines: TIME PEER:PORT LOCAL VERSION PDU id=N community=C OUTCOME
declare -A REQUESTS=() PORTS=()
while read -r local requests ports; do
  REQUESTS["${local}"]="${requests}"
  PORTS["${local}"]="${ports}"
done < <(awk '{split($2, peer, ":"); n[$3]++; if (!seen[$3 " " peer[2]]++) p[$3]++}
  END {for (a in n) print a, n[a], p[a]}' "${LOG}")
asked_simulated=0
asked_twice=0
two_ports=0
answering="$(count_kind answers slow)"
for a in "${ADDRESSES[@]}"; do
  case "${KIND[${a}]}" in
    simulated) [[ -n "${REQUESTS[${a}]:-}" ]] && asked_simulated=$((asked_simulated + 1)) ;;
    answers | slow)
      ((${REQUESTS[${a}]:-0} >= 2)) && asked_twice=$((asked_twice + 1))
      ((${PORTS[${a}]:-0} >= 2)) && two_ports=$((two_ports + 1))
      ;;
  esac
done
check "the agent: no datagram to a simulated printer" 0 "${asked_simulated}"
check "the agent: every answering printer asked at least twice" "${answering}" "${asked_twice}"
check_true "the agent: silent printers asked and not answered" \
  grep -qE ' 127\.1\.6\.[0-9]+ .* silent$' "${LOG}"
if [[ "${MODE}" == rounds ]]; then
  check "the agent: every answering printer asked from two source ports (two rounds)" \
    "${answering}" "${two_ports}"
else
  echo "     source ports: ${two_ports} of ${answering} answering printers asked from two" \
    "(not checked: the module reads one printer at a time)"
fi
finish
