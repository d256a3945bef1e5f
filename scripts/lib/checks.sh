# shellcheck shell=bash
# Counting checks for the end-to-end scripts:
#   check NAME EXPECTED ACTUAL      passes when the two are equal
#   check_true NAME CONDITION       passes when the shell condition holds
#   finish                          prints "N passed, N failed" and exits,
#                                   non-zero when a check failed
passed=0
failed=0
check() {
  if [[ "$2" == "$3" ]]; then
    passed=$((passed + 1))
    echo "ok   $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1: expected '$2', got '$3'"
  fi
}
check_true() {
  if eval "$2"; then check "$1" yes yes; else check "$1" yes no; fi
}
finish() {
  echo "${passed} passed, ${failed} failed"
  [[ ${failed} -eq 0 ]]
  exit $?
}
