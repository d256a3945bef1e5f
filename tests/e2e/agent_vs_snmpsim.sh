#!/usr/bin/env bash
# Our test agent (qv_test_agent of the native build) against snmpsim, black
# box: every fixture of tests/fixtures/snmp, and every recording of
# ../shared/printer-recordings when it is there (or QV_RECORDINGS names it),
# served by both; net-snmp's snmpwalk (v1 and v2c), snmpbulkwalk, snmpbulkget
# (non-repeaters and repetitions) and snmpget (present and missing names, v1
# and v2c) must print the same from each. A wrong community gets no answer
# from ours. snmpsim runs one process per file at QV_SNMP_BASE, all at once;
# ours serves every file from one process on 127.1.0.0/24, at a port of the
# system's choosing.
#
# Usage: [BUILD_NATIVE=<native build>] tests/e2e/agent_vs_snmpsim.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/checks.sh
source "${ROOT}/scripts/lib/checks.sh"
# shellcheck source=../../scripts/lib/snmp-agents.sh
source "${ROOT}/scripts/lib/snmp-agents.sh"

AGENT="${BUILD_NATIVE:-${ROOT}/build/native}/bin/qv_test_agent"
[[ -x "${AGENT}" ]] || abort "${AGENT} is not built (the native build)"
for tool in snmpsimd snmpwalk snmpbulkwalk snmpbulkget snmpget; do
  command -v "${tool}" >/dev/null || abort "${tool} is not installed (scripts/lib/packages.sh)"
done
FIXTURES="${ROOT}/tests/fixtures/snmp"
RECORDINGS="${QV_RECORDINGS:-${ROOT}/../shared/printer-recordings}"

files=("${FIXTURES}"/*.snmprec)
if [[ -d "${RECORDINGS}" ]] && compgen -G "${RECORDINGS}/*.snmprec" >/dev/null; then
  files+=("${RECORDINGS}"/*.snmprec)
else
  echo "no recordings at ${RECORDINGS}: only the fixtures are compared"
fi
((${#files[@]} <= 245)) || abort "more files than the addresses from QV_SNMP_BASE.10 up hold"

snmp_agents_init || abort "the agents' folder could not be made"  # stops them on exit
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qv-agent-e2e.XXXXXX")" || abort "no scratch folder"
AGENT_PID=""
stop_ours() {
  if [[ -n "${AGENT_PID}" ]]; then
    kill "${AGENT_PID}" 2>/dev/null || true
    wait "${AGENT_PID}" 2>/dev/null || true
    AGENT_PID=""
  fi
}
# shellcheck disable=SC2317  # run by the traps below
on_exit() {
  local rc=$?
  stop_ours
  rm -rf -- "${WORK}"
  snmp_agents_stop
  return "${rc}"
}
trap on_exit EXIT
trap 'on_exit; trap - EXIT; exit 130' INT TERM

# Address i (from 0) of each side.
sim_address() { snmp_agent_address $((10 + $1)); }
our_address() { echo "127.1.0.$((1 + $1))"; }

: >"${WORK}/agent.conf"
for i in "${!files[@]}"; do
  snmp_agent_start "$(sim_address "${i}")" "${files[i]}" public || abort "snmpsim did not start for ${files[i]}"
  echo "$(our_address "${i}") ${files[i]}" >>"${WORK}/agent.conf"
done
"${AGENT}" --config "${WORK}/agent.conf" --port 0 --ready-file "${WORK}/ready" --log "${WORK}/agent.log" \
  >"${WORK}/agent.out" 2>&1 &
AGENT_PID=$!
deadline=$((SECONDS + 20))
while [[ ! -s "${WORK}/ready" ]] && ((SECONDS < deadline)) && kill -0 "${AGENT_PID}" 2>/dev/null; do
  sleep 0.1
done
[[ -s "${WORK}/ready" ]] || abort "our agent is not ready: $(cat "${WORK}/agent.out")"
PORT="$(cat "${WORK}/ready")"
snmp_agents_wait 120 || abort "snmpsim did not answer"

# Queries a file is compared by, "NAME|TOOL|OPTIONS|NAMES" a line (NAMES
# after the agent's address); GET asks the file's first, middle and last
# names and two that are not there.
queries() {  # FILE
  local names first middle last count
  mapfile -t names < <(grep -v '^#' "$1" | cut -d'|' -f1)
  count=${#names[@]}
  first="${names[0]}" middle="${names[count / 2]}" last="${names[count - 1]}"
  local get="${first} ${middle} ${last} 1.3.6.1.2.1.1.1 1.3.6.1.2.1.1.99.0"
  echo "walk-v1|snmpwalk|-v1|"
  echo "walk-v2c|snmpwalk|-v2c|"
  echo "bulkwalk|snmpbulkwalk|-v2c|"
  echo "bulkwalk-r3|snmpbulkwalk|-v2c -Cr3|"
  echo "bulkget|snmpbulkget|-v2c -Cn1 -Cr4|${first} ${middle} 1.3.6.1.2.1.43"
  echo "get-v1|snmpget|-v1|${get}"
  echo "get-v2c|snmpget|-v2c|${get}"
}

query() {  # ADDRESS TOOL OPTIONS NAMES [COMMUNITY]: the output, the address as AGENT
  local address="$1" tool="$2" options names
  read -r -a options <<<"$3"
  read -r -a names <<<"$4"
  "${tool}" "${options[@]}" -c "${5:-public}" -t 3 -r 1 -On "${address}" "${names[@]}" 2>&1 |
    sed "s/${address//./\\.}/AGENT/g"
}

compare_file() {  # I: each query's output from both sides, in WORK
  local i="$1" name tool options names
  while IFS='|' read -r name tool options names; do
    query "$(sim_address "${i}")" "${tool}" "${options}" "${names}" >"${WORK}/${i}.${name}.sim"
    query "$(our_address "${i}"):${PORT}" "${tool}" "${options}" "${names}" >"${WORK}/${i}.${name}.ours"
  done < <(queries "${files[i]}")
}

# Eight files at a time (the agents are jobs of this shell too: wait for
# the comparisons by their ids).
batch=()
for i in "${!files[@]}"; do
  compare_file "${i}" &
  batch+=("$!")
  if ((${#batch[@]} == 8)); then
    wait "${batch[@]}"
    batch=()
  fi
done
((${#batch[@]} == 0)) || wait "${batch[@]}"

for i in "${!files[@]}"; do
  base="$(basename "${files[i]}" .snmprec)"
  while IFS='|' read -r name _; do
    sim="${WORK}/${i}.${name}.sim" ours="${WORK}/${i}.${name}.ours"
    if [[ ! -s "${sim}" ]]; then
      fail "${base} ${name}: snmpsim printed nothing"
    elif cmp -s "${sim}" "${ours}"; then
      pass "${base} ${name} ($(wc -l <"${sim}") lines)"
    else
      mapfile -t detail < <(diff "${sim}" "${ours}" | head -n 8)
      fail "${base} ${name}: the outputs differ (< snmpsim, > ours)" "${detail[@]}"
    fi
  done < <(queries "${files[i]}")
done

if query "$(our_address 0):${PORT}" snmpget -v2c 1.3.6.1.2.1.1.5.0 wrong | grep -q '^Timeout'; then
  pass "a wrong community gets no answer"
else
  fail "a wrong community gets no answer"
fi
check_true "the log names the request of the wrong community" \
  grep -q " $(our_address 0) v2c GET id=[0-9-]* community=wrong wrong-community\$" "${WORK}/agent.log"

stop_ours
if grep -q '^qv_test_agent: received [0-9]*, ' "${WORK}/agent.out"; then
  pass "our agent ends cleanly on SIGTERM"
else
  fail "our agent ends cleanly on SIGTERM" "$(cat "${WORK}/agent.out")"
fi
check "the ready file is removed at the end" "absent" "$([[ -e "${WORK}/ready" ]] && echo present || echo absent)"
finish
