#!/usr/bin/env bash
# The service program as its own installer, under Wine: "-v", "-i" and "-u"
# with their console text, the registration they leave with the service
# manager and in the registry, unknown options, and a program path with
# blanks.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/service_command_line.sh
# Needs <BUILD_WIN>/bin/qvNADB.exe and qv_service_config_query.exe.
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qv_service_config_query.exe

# expect_run NAME EXPECTED_STDOUT PROGRAM ARGS...: the program prints exactly
# the expected text and exits 0.
expect_run() {
  local name="$1" expected="$2"
  shift 2
  local out rc tmp
  tmp="$(mktemp)"
  wine_run 90 "$@" >"${tmp}" 2>/dev/null
  rc=$?
  # The x keeps trailing line feeds, which are part of the text.
  out="$(cat "${tmp}"; printf x)"
  out="${out%x}"
  rm -f -- "${tmp}"
  if [[ "${out}" == "${expected}" && ${rc} -eq 0 ]]; then
    pass "${name}"
  else
    fail "${name}" "expected: $(printf '%q' "${expected}") exit 0" \
      "got:      $(printf '%q' "${out}") exit ${rc}"
  fi
}

# expect_field NAME TEXT FIELD VALUE: TEXT holds the line FIELD=VALUE.
expect_field() {
  local name="$1" text="$2" field="$3" value="$4"
  if grep -qxF -- "${field}=${value}" <<<"${text}"; then
    pass "${name}"
  else
    fail "${name}" "expected ${field}=${value}" "in: $(printf '%q' "${text}")"
  fi
}

# expect_reg NAME KEY VALUE TYPE DATA: `reg query` shows the value with this
# type and data.
expect_reg() {
  local name="$1" key="$2" value="$3" type="$4" data="$5"
  local out line
  out="$(wine_run 60 reg query "${key}" /v "${value}" 2>/dev/null | tr -d '\r')"
  line="$(grep -F -- "${value}" <<<"${out}" | head -n 1 | sed -e 's/^[[:space:]]*//')"
  local expected="${value}    ${type}    ${data}"
  if [[ "${line}" == "${expected}" ]]; then
    pass "${name}"
  else
    fail "${name}" "expected: ${expected}" "got:      ${line}"
  fi
}

wine_env_start || abort "no Wine environment"

# The program in a folder of its own, so that the printed and registered
# paths are known.
DIR_UNIX="${WINEPREFIX}/drive_c/qv"
DIR_WIN='C:\qv'
mkdir -p "${DIR_UNIX}"
cp "${BIN}/qvNADB.exe" "${DIR_UNIX}/"
PROGRAM="${DIR_WIN}\\qvNADB.exe"
QUERY="${BIN}/qv_service_config_query.exe"
EVENT_KEY='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\qvNADB'

expect_run "-v before installation says not installed" \
  $'qvNADB Version 1.0\nThe service is not installed\n' "${PROGRAM}" -v
expect_run "-u before installation says not installed" \
  $'qvNADB is not installed\n' "${PROGRAM}" -u
expect_run "-i installs" $'qvNADB installed\n' "${PROGRAM}" -i
expect_run "-i again says already installed" $'qvNADB is already installed\n' "${PROGRAM}" -i
expect_run "-v after installation says currently installed" \
  $'qvNADB Version 1.0\nThe service is currently installed\n' "${PROGRAM}" -v
expect_run "-V acts as -v" \
  $'qvNADB Version 1.0\nThe service is currently installed\n' "${PROGRAM}" -V

config="$(wine_run 60 "${QUERY}" qvNADB 2>/dev/null | tr -d '\r')"
expect_field "registered path is the quoted program path" "${config}" BinaryPathName "\"${PROGRAM}\""
expect_field "own process" "${config}" ServiceType 16
expect_field "demand start" "${config}" StartType 3
expect_field "normal error control" "${config}" ErrorControl 1
expect_field "load-order group" "${config}" LoadOrderGroup SpoolerGroup
if grep -qxF "DependencyCount=0" <<<"${config}"; then
  # Wine's QueryServiceConfigW hands back an empty dependency list; the
  # list the service manager stored is read from its registry key instead.
  expect_reg "depends on Spooler alone" 'HKLM\System\CurrentControlSet\Services\qvNADB' \
    DependOnService REG_MULTI_SZ Spooler
else
  expect_field "depends on Spooler alone" "${config}" Dependencies Spooler
  expect_field "one dependency" "${config}" DependencyCount 1
fi
expect_field "runs as LocalSystem" "${config}" ServiceStartName LocalSystem
expect_field "display name" "${config}" DisplayName qvNADB

expect_reg "event message file is the unquoted program path" "${EVENT_KEY}" \
  EventMessageFile REG_EXPAND_SZ "${PROGRAM}"
expect_reg "event types supported" "${EVENT_KEY}" TypesSupported REG_DWORD 0x7

expect_run "-u removes" \
  "qvNADB removed. (You must delete the file (${PROGRAM}) yourself.)"$'\n' "${PROGRAM}" -u
expect_run "-u again says not installed" $'qvNADB is not installed\n' "${PROGRAM}" -u
expect_reg "removal leaves the event source key" "${EVENT_KEY}" TypesSupported REG_DWORD 0x7
config="$(wine_run 60 "${QUERY}" qvNADB 2>/dev/null | tr -d '\r')"
expect_field "removed service is gone from the manager" "${config}" error "open service 1060"

# Unknown options start the dispatcher, which fails from a console (after
# a while under Wine): nothing is printed and the exit code is 0.
expect_run "-x prints nothing and exits 0" "" "${PROGRAM}" -x
expect_run "/i prints nothing and exits 0" "" "${PROGRAM}" /i

# A copy whose path has blanks registers a path that names it.
BLANK_UNIX="${WINEPREFIX}/drive_c/Program Files/qv test dir"
BLANK_PROGRAM='C:\Program Files\qv test dir\qvNADB.exe'
mkdir -p "${BLANK_UNIX}"
cp "${BIN}/qvNADB.exe" "${BLANK_UNIX}/"
expect_run "-i from a path with blanks installs" $'qvNADB installed\n' "${BLANK_PROGRAM}" -i
config="$(wine_run 60 "${QUERY}" qvNADB 2>/dev/null | tr -d '\r')"
expect_field "path with blanks is registered quoted" "${config}" BinaryPathName "\"${BLANK_PROGRAM}\""
expect_reg "event message file names the copy" "${EVENT_KEY}" EventMessageFile REG_EXPAND_SZ \
  "${BLANK_PROGRAM}"
expect_run "-u from a path with blanks names it" \
  "qvNADB removed. (You must delete the file (${BLANK_PROGRAM}) yourself.)"$'\n' \
  "${BLANK_PROGRAM}" -u

finish
