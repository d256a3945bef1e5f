# shellcheck shell=bash
# Counting checks for the end-to-end scripts:
#   check NAME EXPECTED ACTUAL      passes when the two are equal
#   check_true NAME CMD [ARGS...]   passes when CMD (a function or a program)
#                                   succeeds
#   pass NAME                       one passed check, for conditions that
#   fail NAME [DETAIL...]           need more than the two above
#   abort REASON                    one failed check for a set-up that did
#                                   not work, then finish
#   finish                          prints "N passed, N failed" and exits,
#                                   non-zero when a check failed
passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok   $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
  shift
  local line
  for line in "$@"; do echo "     ${line}"; done
}
check() {
  if [[ "$2" == "$3" ]]; then
    pass "$1"
  else
    fail "$1" "expected: $(printf '%q' "$2")" "got:      $(printf '%q' "$3")"
  fi
}
check_true() {
  local name="$1"
  shift
  if "$@"; then pass "${name}"; else fail "${name}" "not true: $*"; fi
}
abort() {
  fail "$1"
  finish
}
finish() {
  echo "${passed} passed, ${failed} failed"
  [[ ${failed} -eq 0 ]]
  exit $?
}
