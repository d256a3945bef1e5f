#!/usr/bin/env bash
# Our own USB reader module (bin/readers/qvksmusb.dll) in the real service
# under Wine, in place of the test stand-in. Wine has no USB printers: the
# module finds no USB printer interface behind the test port monitor's USB
# ports, so its link-name call answers false ("SymbolicLink" becomes empty)
# and its read fails; the service stores 0xCE for the USB printers as it
# always did when nothing answers, and the pass stays within its budget.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/usb_reader.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qvtestmon.dll readers/qvksmusb.dll

wine_env_start || abort "no Wine environment"
sample_install "${BIN}"
# The real module replaces the stand-in beside the service.
cp "${BIN}/readers/qvksmusb.dll" "${WINEPREFIX}/drive_c/qv/qvksmusb.dll" ||
  abort "the USB reader module could not be installed"

HEALTH="${QV_HEALTH_KEY}"
PRINT_DATA="${QV_PRINT_KEY}\\Printers\\Desk-Brightmoor\\PrinterDriverData"
# A text value's data, "(empty)" for an empty one, "" when absent.
sz_value() {  # KEY NAME
  wine_run 30 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name {print (NF == 2 ? "(empty)" : $NF); exit}'
}
# Budget of one pass, in milliseconds (common/pass_pacing.h).
PASS_BUDGET_MS="${QV_PASS_BUDGET_MS}"

reg="${WINEPREFIX}/drive_c/e2e.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  sample_port "QvTest Usb" "USB001"
  sample_port "QvTest Usb" "USB002"
  sample_printer "Desk-Brightmoor" "USB001" "Quenvar Brightmoor 5120"
  sample_printer "Desk-Lindwell" "USB002" "Quenvar Lindwell 5180B"
  # What the stand-in would answer (code 0x10): had it been loaded, the
  # record would show it.
  sample_reader_record Usb "Desk-Brightmoor" 10
  sample_reader_record Usb "Desk-Lindwell" 10
  # A link name left from an earlier device.
  echo "[${PRINT_DATA}]"
  printf '%s\n' '"SymbolicLink"="\\\\?\\usb#vid_1234&pid_0001#old"'
  echo
} >"${reg}"
sample_apply "${reg}" || abort "the sample environment could not be registered"
check "the old link name is in place" '\\?\usb#vid_1234&pid_0001#old' \
  "$(sz_value "${PRINT_DATA}" SymbolicLink)"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service runs with our USB reader module" RUNNING "$(service_state)"

wait_for 20 output_is CE record_code "Desk-Brightmoor"
check "the module loaded, with both functions" "0 (empty)" \
  "$(dword "${HEALTH}" UsbModuleError) $(sz_value "${HEALTH}" UsbModuleMissing)"
check "no device behind USB001: the record is 0xCE" CE "$(record_code "Desk-Brightmoor")"
check "no device behind USB002: the record is 0xCE" CE "$(record_code "Desk-Lindwell")"
zeros="$(printf '%0216d' 0)"
check "a failed read is stored as zeros apart from the code" \
  "${zeros:0:18}ce${zeros:20}" "$(record_hex "Desk-Brightmoor" | tr 'A-F' 'a-f')"
check "the port copy holds the same record" "$(record_hex "Desk-Brightmoor")" \
  "$(record_hex USB001 "${QV_PORT_DATABASE_KEY}")"
check "the stand-in was not called" "" \
  "$(reg_value "${QV_READERS_KEY}\\Usb\\Desk-Brightmoor" Calls)"
wait_for 20 output_is "(empty)" sz_value "${PRINT_DATA}" SymbolicLink
check "the link-name call answered false: SymbolicLink is emptied" "(empty)" \
  "$(sz_value "${PRINT_DATA}" SymbolicLink)"

# Two more passes: the reads keep failing at once, within the pass budget.
last_pass() { reg_value "${HEALTH}" LastPass; }
# shellcheck disable=SC2317  # called through wait_for and check_true
pass_after() { [[ "$(last_pass)" != "$1" ]]; }
first="$(last_pass)"
wait_for 20 pass_after "${first}"
second="$(last_pass)"
wait_for 20 pass_after "${second}"
check_true "the service goes on passing" pass_after "${second}"
pass_ms="$(dword "${HEALTH}" LastPassMs)"
echo "     last pass: ${pass_ms:-?} ms"
check_true "the pass stays within its budget of ${PASS_BUDGET_MS} ms" \
  test "${pass_ms:-99999}" -lt "${PASS_BUDGET_MS}"
check "the record is still 0xCE" CE "$(record_code "Desk-Brightmoor")"

wine_run 90 net stop "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the service stops and unloads the module" STOPPED "$(service_state)"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
finish
