# shellcheck shell=bash
# Wine helpers for the Windows build's tests. Source this file, then:
#
#   wine_env_start            private throwaway prefix, persistent wineserver,
#                             initialised prefix, windows without X
#   wine_run SECONDS cmd...   runs `wine cmd...` with a deadline; returns the
#                             program's exit code (124 on timeout)
#   wait_for SECONDS CMD [ARGS...]
#                             runs CMD (a function or a program) with its
#                             arguments until it succeeds or the deadline
#                             passes (returns 1 then)
#   output_is TEXT CMD [ARGS...]
#                             succeeds when CMD prints exactly TEXT (trailing
#                             line ends aside); for wait_for
#   wine_env_stop             kills the wineserver and removes the prefix
#
# wine_env_start installs an EXIT/INT/TERM trap that calls wine_env_stop, so
# the server is stopped on every exit path. A caller with an EXIT trap of its
# own must call wine_env_stop from it.

WINE_ENV_PREFIX=""

_wine_env_log() { printf 'wine-env: %s\n' "$*" >&2; }

wine_env_stop() {
  if [[ -n "${WINE_ENV_PREFIX}" ]]; then
    WINEPREFIX="${WINE_ENV_PREFIX}" timeout 30 wineserver -k >/dev/null 2>&1 || true
    # Wait until the server has really gone before removing its prefix.
    WINEPREFIX="${WINE_ENV_PREFIX}" timeout 30 wineserver -w >/dev/null 2>&1 || true
    rm -rf -- "${WINE_ENV_PREFIX}"
    WINE_ENV_PREFIX=""
  fi
}

_wine_env_on_exit() {
  local rc=$?
  wine_env_stop
  return "$rc"
}

_wine_env_on_signal() {
  wine_env_stop
  trap - INT TERM EXIT
  exit 130
}

wine_env_start() {
  if [[ -n "${WINE_ENV_PREFIX}" ]]; then
    _wine_env_log "already started (${WINE_ENV_PREFIX})"
    return 0
  fi
  WINE_ENV_PREFIX="$(mktemp -d "${TMPDIR:-/tmp}/qv-wine.XXXXXX")" || return 1
  trap _wine_env_on_exit EXIT
  trap _wine_env_on_signal INT TERM
  export WINEPREFIX="${WINE_ENV_PREFIX}"
  export WINEDEBUG="${WINEDEBUG--all}"
  export WINEARCH=win64
  # No desktop integration, no Gecko/Mono download prompts.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=;winemenubuilder.exe=d}"

  # Persistent server first: otherwise it exits shortly after the last
  # process and takes the service manager with it.
  if ! timeout 30 wineserver -p; then
    _wine_env_log "wineserver -p failed"
    wine_env_stop
    return 1
  fi
  # Creates the prefix. Not "wineboot -i": on a new prefix that starts a
  # second service manager beside the one prefix creation started, and the
  # two answer requests in turn, each with its own list of services.
  if ! timeout 120 wine wineboot -u >/dev/null 2>&1; then
    _wine_env_log "wineboot -u failed or timed out"
    wine_env_stop
    return 1
  fi
  # Windows can be created without an X display.
  if ! timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
      >/dev/null 2>&1; then
    _wine_env_log "could not select the null display driver"
    wine_env_stop
    return 1
  fi
  # The desktop process started with the prefix, before that choice; a new
  # server session starts it afresh with the null driver.
  timeout 30 wineserver -k >/dev/null 2>&1
  timeout 30 wineserver -w >/dev/null 2>&1
  if ! timeout 30 wineserver -p || ! timeout 120 wine wineboot -u >/dev/null 2>&1; then
    _wine_env_log "restarting the wineserver failed"
    wine_env_stop
    return 1
  fi
  local managers
  managers="$(wine_env_service_managers)"
  if [[ "${managers}" != 1 ]]; then
    _wine_env_log "${managers} service managers run in the prefix, not one"
    wine_env_stop
    return 1
  fi
  return 0
}

# How many service managers (services.exe) run in this prefix. Two would
# answer requests in turn, each from a list of services of its own.
wine_env_service_managers() {
  local count=0 p
  for p in $(pgrep -f 'services.exe'); do
    if tr '\0' '\n' <"/proc/${p}/environ" 2>/dev/null | grep -qxF "WINEPREFIX=${WINEPREFIX}"; then
      count=$((count + 1))
    fi
  done
  echo "${count}"
}

wine_run() {
  local seconds="$1"
  shift
  timeout --kill-after=10 "${seconds}" wine "$@"
}

wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  while true; do
    if "$@"; then
      return 0
    fi
    if ((SECONDS >= deadline)); then
      return 1
    fi
    sleep 0.2
  done
}

output_is() {
  local expected="$1"
  shift
  [[ "$("$@")" == "${expected}" ]]
}
