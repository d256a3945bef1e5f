#!/usr/bin/env bash
# The service program's life under Wine's service manager: registered,
# started, RUNNING after its first pass, stopped with STOPPED reached and the
# clean-up batch beside it run; and, from a console without an option, no
# output and exit code 0.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/service_lifecycle.sh
# Needs <BUILD_WIN>/bin/qvNADB.exe.
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe
wine_env_start || abort "no Wine environment"

# The program in a folder of its own, with a clean-up batch that leaves a
# marker when it runs. No status reader modules: the service runs without.
DIR_UNIX="${WINEPREFIX}/drive_c/qvlife"
DIR_WIN='C:\qvlife'
MARKER_UNIX="${DIR_UNIX}/cleanup-ran.txt"
mkdir -p "${DIR_UNIX}"
cp "${BIN}/qvNADB.exe" "${DIR_UNIX}/"
printf '@echo off\r\necho stopped> %s\\cleanup-ran.txt\r\n' "${DIR_WIN}" >"${DIR_UNIX}/qvksmDel1.bat"
PROGRAM="${DIR_WIN}\\qvNADB.exe"

out="$(wine_run 60 sc create qvNADB binpath= "${PROGRAM}" 2>&1 | tr -d '\r')"
if [[ "$(service_state)" == STOPPED ]]; then
  pass "registered with the service manager, stopped"
else
  fail "registered with the service manager, stopped" "sc create: ${out}" "state: $(service_state)"
fi

out="$(wine_run 60 sc start qvNADB 2>&1 | tr -d '\r')"
if wait_for 90 output_is RUNNING service_state; then
  pass "started, reaches RUNNING after its first pass"
else
  fail "started, reaches RUNNING after its first pass" "sc start: ${out}" \
    "state: $(service_state)"
fi

if [[ -e "${MARKER_UNIX}" ]]; then
  fail "the clean-up batch does not run while the service runs"
else
  pass "the clean-up batch does not run while the service runs"
fi

out="$(wine_run 90 net stop qvNADB 2>&1 | tr -d '\r')"
if wait_for 60 output_is STOPPED service_state; then
  pass "stop request: reaches STOPPED"
else
  fail "stop request: reaches STOPPED" "net stop: ${out}" "state: $(service_state)"
fi
exit_line="$(wine_run 60 sc query qvNADB 2>/dev/null | tr -d '\r' | grep -E 'WIN32_EXIT_CODE')"
if [[ "${exit_line}" =~ :[[:space:]]*0([[:space:]]|$) ]]; then
  pass "stopped with exit code 0"
else
  fail "stopped with exit code 0" "got: ${exit_line}"
fi

# The batch runs through cmd, started by the stop sequence.
if wait_for 30 test -f "${MARKER_UNIX}"; then
  pass "the clean-up batch beside the program ran at stop"
else
  fail "the clean-up batch beside the program ran at stop" "no ${MARKER_UNIX}"
fi

# A second life in the same prefix: the service starts and stops again.
rm -f -- "${MARKER_UNIX}"
wine_run 60 sc start qvNADB >/dev/null 2>&1
if wait_for 90 output_is RUNNING service_state &&
  { wine_run 90 net stop qvNADB >/dev/null 2>&1; true; } &&
  wait_for 60 output_is STOPPED service_state && wait_for 30 test -f "${MARKER_UNIX}"; then
  pass "a second start and stop run the same way"
else
  fail "a second start and stop run the same way" "state: $(service_state)"
fi

# A stop during the pause between passes is answered at once. The stop is
# asked right after a pass has ended (the health record's "LastPass" has
# changed), with most of the six-second pause still ahead: a loop that
# waited out its pause took that and the stop sequence's 1.6 s more, about
# 7 s; one that looks at the stop during its pause needs the stop sequence
# and Wine's own start of "net", about 3 s. The deadline lies between.
HEALTH="${QV_PRODUCT_KEY}\\Health"
last_pass() { reg_value "${HEALTH}" LastPass; }
pass_after() { [[ "$(last_pass)" != "$1" ]]; }
wine_run 60 sc start qvNADB >/dev/null 2>&1
if wait_for 90 output_is RUNNING service_state; then
  before="$(last_pass)"
  if wait_for 20 pass_after "${before}"; then
    asked=${SECONDS}
    wine_run 90 net stop qvNADB >/dev/null 2>&1 &
    stopper=$!
    if wait_for 5 output_is STOPPED service_state; then
      pass "a stop during the pause between passes is answered without waiting it out"
    else
      fail "a stop during the pause between passes is answered without waiting it out" \
        "state $(service_state) $((SECONDS - asked)) s after the stop was asked"
    fi
    wait "${stopper}"
    wait_for 60 output_is STOPPED service_state
  else
    fail "a stop during the pause between passes is answered without waiting it out" \
      "no pass ended within 20 s (LastPass ${before})"
  fi
else
  fail "a stop during the pause between passes is answered without waiting it out" \
    "the service did not run: $(service_state)"
fi

wine_run 60 sc delete qvNADB >/dev/null 2>&1

# From a console without an option the dispatcher fails (after a while
# under Wine): nothing is printed and the exit code is 0.
tmp="$(mktemp)"
wine_run 120 "${PROGRAM}" >"${tmp}" 2>/dev/null
rc=$?
size="$(stat -c %s "${tmp}")"
rm -f -- "${tmp}"
if [[ ${rc} -eq 0 && ${size} -eq 0 ]]; then
  pass "from a console without an option: no output, exit code 0"
else
  fail "from a console without an option: no output, exit code 0" \
    "exit code ${rc}, ${size} bytes printed"
fi

finish
