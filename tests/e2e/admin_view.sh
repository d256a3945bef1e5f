#!/usr/bin/env bash
# The administrator's view under Wine, black box: the service runs without
# its network reader module, writes its health record after each pass, and
# qvctl reads it: status names the missing module and the cause of a
# failed network read; after "Quit" the queue worker is shown as not
# running and a queued command is refused without being posted. Last, in a
# program folder that every user may write, the reader module there is
# refused, and the record and qvctl status say why.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/admin_view.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qvctl.exe qvksmusb.dll qvtestmon.dll

wine_env_start || abort "no Wine environment"
sample_install "${BIN}"
# The network reader module is gone; the USB one stays.
rm -f "${WINEPREFIX}/drive_c/qv/qvksmnet.dll"

HEALTH="${QV_PRODUCT_KEY}\\Health"
MQ="${QV_PRODUCT_KEY}\\MQ"
qvctl() { wine_run 60 'C:\qv\qvctl.exe' "$@" 2>/dev/null | tr -d '\r'; }
# shellcheck disable=SC2317  # called through check_true
status_has() { qvctl status | grep -qF -- "$1"; }

reg="${WINEPREFIX}/drive_c/e2e.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  sample_port "QvTest Network" "IP_10.0.0.7" "10.0.0.7"
  sample_port "QvTest Usb" "USB001"
  sample_printer QvNet IP_10.0.0.7 "Quenvar Lindwell 7260N"
  sample_printer QvUsb USB001 "Quenvar Brightmoor 5120"
  sample_reader_record Net 10.0.0.7 02
  sample_reader_record Usb QvUsb 03
} >"${reg}"
sample_apply "${reg}" || abort "the sample environment could not be registered"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service runs without its network reader module" RUNNING "$(service_state)"

# --- The health record -----------------------------------------------------
wait_for 20 output_is 0x7e reg_value "${HEALTH}" NetModuleError
check "the record holds the network module's load error (126)" 126 "$(dword "${HEALTH}" NetModuleError)"
check "the USB module loaded" 0 "$(dword "${HEALTH}" UsbModuleError)"
check "the pass's printers: enumerated" 2 "$(dword "${HEALTH}" PrintersEnumerated)"
check "the pass's printers: supported" 2 "$(dword "${HEALTH}" PrintersSupported)"
check "the queue worker runs" 1 "$(dword "${HEALTH}" QueueWorker)"
check "no community name is stored: the default is in use" default \
  "$(reg_value "${HEALTH}" CommunityNameSource)"
check_true "the version is recorded" test -n "$(reg_value "${HEALTH}" Version)"

out="$(qvctl status)"
check_true "qvctl status names the missing module" grep -qF 'qvksmnet.dll: not loaded (error 126)' <<<"${out}"
check_true "a failed network read means the module, not the device" \
  grep -qE '^QvNet .*0x83 +reader module not loaded' <<<"${out}"
check_true "the USB printer's record is the reader's" grep -qE '^QvUsb .*0x03' <<<"${out}"
check_true "the worker shows as running" grep -qF 'Queue worker: running' <<<"${out}"
check_true "no warning while passes keep time" test -z "$(grep -F WARNING <<<"${out}")"
# Details come from the module that read the printer: the USB one's, and
# none for the network printer whose module is missing.
DETAILS="${QV_PRODUCT_KEY}\\Details"
check "the USB printer's details are stored" 51564454 \
  "$(record_hex QvUsb "${DETAILS}" | cut -c1-8 | tr 'a-f' 'A-F')"
check "the network printer has none without its module" "" "$(record_hex QvNet "${DETAILS}")"

# --- Quit ends the worker ------------------------------------------------------
wine_run 60 'C:\qv\qvctl.exe' queue Quit >/dev/null 2>&1
check "Quit without --force is refused" 2 "$?"
check "nothing was posted" "" "$(reg_value "${MQ}" Quit)"
qvctl queue Quit --force >/dev/null
wait_for 20 output_is 0 dword "${HEALTH}" QueueWorker
check "after Quit the record shows no worker" 0 "$(dword "${HEALTH}" QueueWorker)"
check_true "qvctl status shows the worker as not running" status_has 'Queue worker: not running'
out="$(qvctl queue AutoRun)"
check_true "qvctl queue says no worker runs" grep -qF 'no queue worker is running' <<<"${out}"
wine_run 60 'C:\qv\qvctl.exe' queue AutoRun >/dev/null 2>&1
check "and exits with 3" 3 "$?"
check "the refused command was not posted" "" "$(reg_value "${MQ}" AutoRun)"

wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the service stops" STOPPED "$(service_state)"

# --- A program folder that every user may write -----------------------------
# Wine gives a folder's Unix permission for others as an entry for everyone.
chmod o+w "${WINEPREFIX}/drive_c/qv"
# shellcheck disable=SC2317  # called through wait_for
usb_refused() { test -n "$(reg_value "${HEALTH}" UsbModuleRefused)"; }
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
wait_for 20 usb_refused
# (reg_value keeps the last word of a value; the whole line is wanted here.)
line="$(wine_run 30 reg query "${HEALTH}" /v UsbModuleRefused 2>/dev/null | tr -d '\r')"
check_true "the record says why the USB module was refused" \
  grep -qF 'C:\qv\ may be written by S-1-1-0' <<<"${line}"
check "and counts it as not loaded (access denied)" 5 "$(dword "${HEALTH}" UsbModuleError)"
out="$(qvctl status)"
check_true "qvctl status names the refused module and why" \
  grep -qF 'qvksmusb.dll: refused, C:\qv\ may be written by S-1-1-0' <<<"${out}"
check_true "a failed USB read then means the module, not the device" \
  grep -qE '^QvUsb .*0xCE +reader module not loaded' <<<"${out}"
wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
chmod o-w "${WINEPREFIX}/drive_c/qv"

wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
finish
