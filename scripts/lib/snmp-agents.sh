# shellcheck shell=bash
# Simulated SNMP agents on loopback addresses, for the network reader's
# tests, the demo and the benchmarks: one snmpsimd process per address (one
# process with several endpoints does not answer at all), each serving one
# recorded printer under the community name the caller gives.
#
#   snmp_agents_init                 a scratch folder for the agents' data,
#                                    caches and logs; installs an EXIT/INT/TERM
#                                    trap that stops every agent (and then
#                                    calls wine_env_stop when wine-env.sh is
#                                    loaded: call this after wine_env_start,
#                                    whose trap it replaces)
#   snmp_agent_address N             the Nth address: ${QV_SNMP_BASE}.N
#   snmp_agent_start ADDRESS FILE [COMMUNITY]
#                                    serves the .snmprec FILE at ADDRESS:161
#                                    under COMMUNITY (default "public")
#   snmp_agent_start_files ADDRESS FILE...
#                                    serves every .snmprec FILE at ADDRESS:161,
#                                    each under its own name without .snmprec
#   snmp_agent_start_malformed ADDRESS
#                                    our own agent that answers with broken
#                                    datagrams (tests/fixtures/snmp/malformed_agent.py)
#   snmp_agent_start_black_hole ADDRESS...
#                                    one process that takes every datagram to
#                                    ADDRESS:161 and never answers: a printer
#                                    behind a firewall that drops (an address
#                                    without any agent answers at once with
#                                    the kernel's "port unreachable" instead)
#   snmp_agents_wait SECONDS         waits until every agent started answers
#                                    (snmpgetnext), at most SECONDS in all;
#                                    fails naming the ones that do not
#   snmp_agents_stop                 stops every agent started, whatever state
#                                    it is in, and removes the scratch folder
#
# Only loopback addresses (127.0.0.0/8) are ever used: QV_SNMP_BASE (default
# 127.0.42) must be three octets of it. Port 161 needs root (snmpsimd then
# runs as nobody:nogroup); the scratch folder is readable by that user.

QV_SNMP_BASE="${QV_SNMP_BASE:-127.0.42}"
SNMP_AGENTS_DIR=""
SNMP_AGENT_PIDS=()
SNMP_AGENT_CHECKS=()  # "ADDRESS COMMUNITY" of each agent that snmpgetnext can ask

_snmp_agents_log() { printf 'snmp-agents: %s\n' "$*" >&2; }

_snmp_is_loopback() {  # ADDRESS
  [[ "$1" =~ ^127\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]] &&
    ((BASH_REMATCH[1] <= 255 && BASH_REMATCH[2] <= 255 && BASH_REMATCH[3] <= 255))
}

snmp_agent_address() {  # N
  echo "${QV_SNMP_BASE}.$1"
}

snmp_agents_stop() {
  local pid
  for pid in "${SNMP_AGENT_PIDS[@]}"; do
    kill "${pid}" 2>/dev/null || true
  done
  for pid in "${SNMP_AGENT_PIDS[@]}"; do
    # Up to 5 s for a clean end, then for good.
    local tries=0
    while kill -0 "${pid}" 2>/dev/null && ((tries < 25)); do
      sleep 0.2
      tries=$((tries + 1))
    done
    # Neither the kill of a process already gone nor its exit status may
    # end a caller that runs with "set -e".
    kill -9 "${pid}" 2>/dev/null || true
    wait "${pid}" 2>/dev/null || true
  done
  SNMP_AGENT_PIDS=()
  SNMP_AGENT_CHECKS=()
  if [[ -n "${SNMP_AGENTS_DIR}" ]]; then
    rm -rf -- "${SNMP_AGENTS_DIR}"
    SNMP_AGENTS_DIR=""
  fi
}

_snmp_agents_on_exit() {
  local rc=$?
  snmp_agents_stop
  declare -F wine_env_stop >/dev/null && wine_env_stop
  return "${rc}"
}

_snmp_agents_on_signal() {
  snmp_agents_stop
  declare -F wine_env_stop >/dev/null && wine_env_stop
  trap - INT TERM EXIT
  exit 130
}

snmp_agents_init() {
  if ! _snmp_is_loopback "${QV_SNMP_BASE}.1"; then
    _snmp_agents_log "QV_SNMP_BASE=${QV_SNMP_BASE} is not inside 127.0.0.0/8"
    return 1
  fi
  [[ -n "${SNMP_AGENTS_DIR}" ]] && return 0
  SNMP_AGENTS_DIR="$(mktemp -d "${TMPDIR:-/tmp}/qv-snmp.XXXXXX")" || return 1
  # snmpsimd drops to nobody after binding: it must read the data and write
  # its index cache.
  chmod 0755 "${SNMP_AGENTS_DIR}"
  trap _snmp_agents_on_exit EXIT
  trap _snmp_agents_on_signal INT TERM
}

snmp_agent_start() {  # ADDRESS FILE [COMMUNITY]
  _snmp_agent_run "$1" "$2" "${3:-public}"
}

snmp_agent_start_files() {  # ADDRESS FILE...
  local address="$1" file pairs=()
  shift
  for file in "$@"; do
    pairs+=("${file}" "$(basename "${file}" .snmprec)")
  done
  _snmp_agent_run "${address}" "${pairs[@]}"
}

_snmp_agent_run() {  # ADDRESS FILE COMMUNITY [FILE COMMUNITY]...
  local address="$1"
  shift
  if ! _snmp_is_loopback "${address}"; then
    _snmp_agents_log "refusing ${address}: loopback addresses only"
    return 1
  fi
  snmp_agents_init || return 1
  local dir="${SNMP_AGENTS_DIR}/${address}"
  mkdir -p "${dir}/data" "${dir}/cache"
  local first=""
  while (($# >= 2)); do
    [[ -f "$1" ]] || {
      _snmp_agents_log "no file $1"
      return 1
    }
    cp "$1" "${dir}/data/$2.snmprec"
    [[ -z "${first}" ]] && first="$2"
    shift 2
  done
  chmod -R a+rX "${dir}"
  chmod 0777 "${dir}/cache"
  local user=()
  ((EUID == 0)) && user=(--process-user=nobody --process-group=nogroup)
  snmpsimd --v2c-arch --data-dir="${dir}/data" --cache-dir="${dir}/cache" \
    --agent-udpv4-endpoint="${address}:161" "${user[@]}" \
    --logging-method=file:"${dir}/log" >/dev/null 2>&1 &
  SNMP_AGENT_PIDS+=("$!")
  SNMP_AGENT_CHECKS+=("${address} ${first}")
}

snmp_agent_start_malformed() {  # ADDRESS
  local address="$1"
  if ! _snmp_is_loopback "${address}"; then
    _snmp_agents_log "refusing ${address}: loopback addresses only"
    return 1
  fi
  snmp_agents_init || return 1
  local here
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  python3 "${here}/tests/fixtures/snmp/malformed_agent.py" "${address}" \
    >"${SNMP_AGENTS_DIR}/malformed-${address}.log" 2>&1 &
  SNMP_AGENT_PIDS+=("$!")
  # It answers nothing well-formed: ready once its port is bound.
  SNMP_AGENT_CHECKS+=("${address} -")
}

snmp_agent_start_black_hole() {  # ADDRESS...
  local address
  for address in "$@"; do
    if ! _snmp_is_loopback "${address}"; then
      _snmp_agents_log "refusing ${address}: loopback addresses only"
      return 1
    fi
  done
  snmp_agents_init || return 1
  python3 -c '
import select, socket, sys
socks = []
for address in sys.argv[1:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 161))
    socks.append(s)
while True:
    for s in select.select(socks, [], [])[0]:
        s.recv(65535)
' "$@" >"${SNMP_AGENTS_DIR}/black-hole-$1.log" 2>&1 &
  SNMP_AGENT_PIDS+=("$!")
  for address in "$@"; do
    SNMP_AGENT_CHECKS+=("${address} -")
  done
}

_snmp_agent_answers() {  # ADDRESS COMMUNITY
  if [[ "$2" == - ]]; then
    [[ -n "$(ss -Hlun "src $1:161" 2>/dev/null)" ]]
  else
    snmpgetnext -v2c -c "$2" -t 0.5 -r 0 -Oqn "$1" 1.3.6 >/dev/null 2>&1
  fi
}

snmp_agents_wait() {  # SECONDS
  local deadline=$((SECONDS + $1)) check pending=("${SNMP_AGENT_CHECKS[@]}") left
  while ((${#pending[@]} > 0)); do
    left=()
    for check in "${pending[@]}"; do
      # shellcheck disable=SC2086  # "ADDRESS COMMUNITY"
      _snmp_agent_answers ${check} || left+=("${check}")
    done
    pending=("${left[@]}")
    ((${#pending[@]} == 0)) && return 0
    if ((SECONDS >= deadline)); then
      _snmp_agents_log "no answer from: ${pending[*]%% *}"
      return 1
    fi
    sleep 0.3
  done
  return 0
}
