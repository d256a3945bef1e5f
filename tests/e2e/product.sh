#!/usr/bin/env bash
# The product end to end under Wine, black box, with the real programs: the
# service installed and running against printers presented by the test port
# monitor and answered by the stand-in reader modules; qvctl driving it as
# the user-interface program would. (The watcher's own end-to-end checks,
# its single instance among them, are in watcher.sh.)
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/product.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qvctl.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll

wine_env_start || abort "no Wine environment"
sample_install "${BIN}"

DB="${QV_PRODUCT_KEY}\\Status Database"
PORTDB="${DB}\\Port"
PRINTERS_KEY="${QV_PRODUCT_KEY}\\Printers"
DETAILS="${QV_PRODUCT_KEY}\\Details"
HISTORY="${QV_PRODUCT_KEY}\\History"
RUN64='HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Run'
RUN='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
LINK='\\?\usb#vid_1234&pid_0001#e2e'
qvctl() { wine_run 60 'C:\qv\qvctl.exe' "$@" 2>/dev/null | tr -d '\r'; }
# The start-up entry that NoAutoRun removes, from both Run keys.
ui_run_entries() { printf '%s' "$(reg_value "${RUN64}" QvUi)$(reg_value "${RUN}" QvUi)"; }

# --- The environment: monitors, ports, printers, reader answers ------------
reg="${WINEPREFIX}/drive_c/e2e.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for n in 7 8 9 10 11; do sample_port "QvTest Network" "IP_10.0.0.${n}" "10.0.0.${n}"; done
  sample_port "QvTest Usb" "USB001"
  sample_port "QvTest Usb" "USB002"
  sample_printer QvNet IP_10.0.0.7 "Quenvar Lindwell 7260N"
  sample_printer QvOffline IP_10.0.0.8 "Quenvar Lindwell 5180NI" 1024  # work offline
  sample_printer QvNetFail IP_10.0.0.9 "Quenvar Lindwell 7260NI"
  sample_printer QvSim IP_10.0.0.10 "Quenvar Lindwell 7260B"
  sample_printer QvGone IP_10.0.0.11 "Quenvar Brightmoor 5170"
  sample_printer QvUsb USB001 "quenvar brightmoor 5120"                # case differs
  sample_printer QvUsbFail USB002 "Quenvar Lindwell 5180B"
  sample_printer QvOther USB001 "Other Vendor LaserPrinter"
  sample_printer QvLocal "LPT1:" "Quenvar Lindwell 7260N"
  sample_reader_record Net 10.0.0.7 02
  sample_reader_record Net 10.0.0.8 02
  sample_reader_record Net 10.0.0.10 02
  sample_reader_record Net 10.0.0.11 02
  sample_reader_record Usb QvUsb 03
  sample_reader_record Usb QvOther 03
  sample_reader_record Usb QvLocal 03
  printf '%s\n' "[${QV_READERS_KEY}\\Net\\10.0.0.9]"
  echo '"Fail"=dword:00000001'
  echo
  echo "[${QV_READERS_KEY}\\Usb\\QvUsbFail]"
  echo '"Fail"=dword:00000001'
  echo
  echo "[${QV_READERS_KEY}\\Link\\USB001]"
  echo "\"Name\"=\"${LINK//\\/\\\\}\""
  echo
  # A simulated record of ten bytes imposes status code 0x42.
  echo "[${PRINTERS_KEY}\\QvSim]"
  echo '"SimPrinterStatus"=hex:aa,aa,aa,aa,aa,aa,aa,aa,aa,42'
  echo
  # Start-up entries: two that "NoAutoRun C:\App\ui.exe" removes, and three
  # that stay.
  for key in "${RUN64}" "${RUN}"; do
    echo "[${key}]"
    printf '%s\n' '"QvUi"="\"c:\\app\\UI.EXE\" /min"'
    printf '%s\n' '"Keep"="C:\\App\\ui.exe /tray"'
    printf '%s\n' '"Other"="C:\\Other\\tool.exe"'
    echo
  done
} >"${reg}"
sample_apply "${reg}" || abort "the sample environment could not be registered"

# --- Install, start, first passes ---------------------------------------------
wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
# The administrators trust C:\App for NoAutoRun (the service itself lies in
# C:\qv), in the service's own key.
wine_run 30 reg add 'HKLM\SYSTEM\CurrentControlSet\Services\qvNADB\Parameters' \
  /v NoAutoRunFolders /t REG_MULTI_SZ /d 'C:\App' /f >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service reaches the running state after its first pass" RUNNING "$(service_state)"

qvctl community public >/dev/null
check "qvctl community is accepted by the running service" 0 "$?"
wait_for 20 output_is public reg_value "${QV_READERS_KEY}\\Net\\10.0.0.7" LastCommunity
check "the network reader gets the community name sent as control codes" public \
  "$(reg_value "${QV_READERS_KEY}\\Net\\10.0.0.7" LastCommunity)"
check "the network reader gets its port's address" 10.0.0.7 \
  "$(reg_value "${QV_READERS_KEY}\\Net\\10.0.0.7" LastAddress)"
check "the network printer's record comes from the reader" \
  "$(sample_record_hex 02 | tr -d ,)" "$(record_hex QvNet | tr 'A-F' 'a-f')"
check "the port copy holds the same record" "$(record_hex QvNet)" "$(record_hex IP_10.0.0.7 "${PORTDB}")"
check "a USB printer (driver name in other case) gets its record" 03 "$(record_code QvUsb)"
check "the USB reader gets printer and port" "QvUsb USB001" \
  "$(reg_value "${QV_READERS_KEY}\\Usb\\QvUsb" LastPrinter) $(reg_value "${QV_READERS_KEY}\\Usb\\QvUsb" LastPort)"
check "SymbolicLink is the module's link name" "${LINK}" \
  "$(reg_value "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\QvUsb\\PrinterDriverData" SymbolicLink)"
check "an unsupported printer gets no record" "" "$(record_hex QvOther)"
check "a printer on a local port gets no record" "" "$(record_hex QvLocal)"
check "work offline stores 0x80 over a lower reader code" 80 "$(record_code QvOffline)"
check "a failed network read stores 0x83" 83 "$(record_code QvNetFail)"
check "a failed USB read stores 0xCE" CE "$(record_code QvUsbFail)"
check "SimPrinterStatus overlays the record" 42 "$(record_code QvSim)"
check "SimPrinterStatus: the reader is not called" "" \
  "$(reg_value "${QV_READERS_KEY}\\Net\\10.0.0.10" Calls)"

# --- Details ---------------------------------------------------------------------
# The stand-ins' blobs begin with the magic "QVDT".
# shellcheck disable=SC2317  # called through wait_for
details_magic() { record_hex "$1" "${DETAILS}" | cut -c1-8 | tr 'a-f' 'A-F'; }
wait_for 20 output_is 51564454 details_magic QvNet
check "a network printer read gets its module's details" 51564454 "$(details_magic QvNet)"
check "so does a USB printer" 51564454 "$(details_magic QvUsb)"
check "a failed read gets none" "" "$(record_hex QvNetFail "${DETAILS}")"
check "a simulated record gets none" "" "$(record_hex QvSim "${DETAILS}")"
# The stand-in reads afresh at every pass; only its read time moves on, so
# the stored value stays that of the first read.
first_details="$(record_hex QvNet "${DETAILS}")"
# shellcheck disable=SC2317  # called through wait_for
net_reads_reach() { test "$(dword "${QV_READERS_KEY}\\Net\\10.0.0.7" Calls)" -ge "$1"; }
calls="$(dword "${QV_READERS_KEY}\\Net\\10.0.0.7" Calls)"
wait_for 20 net_reads_reach $((calls + 2))
check_true "two more passes read the printer" net_reads_reach $((calls + 2))
check "details that did not change are not written again" "${first_details}" \
  "$(record_hex QvNet "${DETAILS}")"

# --- Supply history -------------------------------------------------------------
# A history blob begins with the magic "QVSH". The stand-in's levels never
# move, so the history written at the first read stays as it was.
# shellcheck disable=SC2317  # called through wait_for
history_magic() { record_hex "$1" "${HISTORY}" | cut -c1-8 | tr 'a-f' 'A-F'; }
check "a network printer's levels start its history" 51565348 "$(history_magic QvNet)"
check "a USB printer gets none" "" "$(record_hex QvUsb "${HISTORY}")"
check "a simulated record gets none" "" "$(record_hex QvSim "${HISTORY}")"
first_history="$(record_hex QvNet "${HISTORY}")"
calls="$(dword "${QV_READERS_KEY}\\Net\\10.0.0.7" Calls)"
wait_for 20 net_reads_reach $((calls + 2))
check "a history whose levels did not move is not written again" "${first_history}" \
  "$(record_hex QvNet "${HISTORY}")"

# --- Watch flags -----------------------------------------------------------------
qvctl watch QvNet >/dev/null
wait_for 20 output_is 1 dword "${PRINTERS_KEY}\\QvNet" Watching
check "QueueStatus 1 gives Watching 1" 1 "$(dword "${PRINTERS_KEY}\\QvNet" Watching)"
check "QueueStatus is consumed" 0 "$(dword "${PRINTERS_KEY}\\QvNet" QueueStatus)"
wait_for 20 output_is 0 dword "${PRINTERS_KEY}\\QvNet" Watching
check "Watching falls back to 0 at the next pass" 0 "$(dword "${PRINTERS_KEY}\\QvNet" Watching)"

# --- A printer deleted between passes -------------------------------------------
check "the printer to be deleted has a record" 02 "$(record_code QvGone)"
check "and details" 51564454 "$(details_magic QvGone)"
check "and a history" 51565348 "$(history_magic QvGone)"
wine_run 30 reg delete "${QV_PRINT_KEY}\\Printers\\QvGone" /f >/dev/null 2>&1
wait_for 20 output_is "" record_hex QvGone
check "a deleted printer loses its record at the next pass" "" "$(record_hex QvGone)"
check "its port record stays" 02 "$(record_code IP_10.0.0.11 "${PORTDB}")"
check "its details go with it" "" "$(record_hex QvGone "${DETAILS}")"
check "the details of the printers still there stay" 51564454 "$(details_magic QvNet)"
check "its history goes with it" "" "$(record_hex QvGone "${HISTORY}")"
check "the history of the printers still there stays" "${first_history}" \
  "$(record_hex QvNet "${HISTORY}")"

# --- Message queue: the worker wakes on a change -----------------------------------
wine_run 30 reg add "${QV_PRODUCT_KEY}\\MQ" /v SomeCommand /t REG_SZ /d x /f >/dev/null 2>&1
start_ms=$(date +%s%3N)
wait_for 10 output_is "" reg_value "${QV_PRODUCT_KEY}\\MQ" SomeCommand
elapsed_ms=$(($(date +%s%3N) - start_ms))
check "the worker removes an unknown command" "" "$(reg_value "${QV_PRODUCT_KEY}\\MQ" SomeCommand)"
# Measured from the end of the write to the end of the read-back that no
# longer finds it, so one or two wine calls' time lies on top of the
# worker's; a pass is six seconds.
check_true "the worker acts at once (${elapsed_ms} ms)" test "${elapsed_ms}" -lt 2500

# --- Message queue: NoAutoRun -------------------------------------------------------
qvctl queue NoAutoRun 'C:\App\ui.exe' >/dev/null
wait_for 10 output_is "" ui_run_entries
check "NoAutoRun removes the matching entry from both Run keys" "" "$(ui_run_entries)"
check "entries that do not match stay in both Run keys" "KeepOtherKeepOther" \
  "$(for k in "${RUN64}" "${RUN}"; do for v in Keep Other; do
       [[ -n "$(reg_value "${k}" "${v}")" ]] && printf '%s' "${v}"; done; done)"
check "the worker removes the NoAutoRun command" "" \
  "$(reg_value "${QV_PRODUCT_KEY}\\MQ" NoAutoRun)"

# --- Stop, restart ---------------------------------------------------------------------
wine_run 90 net stop qvNADB >/dev/null 2>&1
# The current pass and its pause end first, then the stop sequence runs.
wait_for 30 output_is STOPPED service_state
check "the service stops" STOPPED "$(service_state)"
wait_for 10 test -f "${WINEPREFIX}/drive_c/qv/cleanup-ran.txt"
check_true "the stop ran the clean-up batch" test -f "${WINEPREFIX}/drive_c/qv/cleanup-ran.txt"
check "the worker consumed Quit" "" "$(reg_value "${QV_PRODUCT_KEY}\\MQ" Quit)"
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service runs again after a restart" RUNNING "$(service_state)"
check "the status database survives the restart" 02 "$(record_code QvNet)"
calls="$(dword "${QV_READERS_KEY}\\Net\\10.0.0.7" Calls)"
wait_for 20 net_reads_reach $((calls + 1))
check "the history survives the restart, continued rather than begun again" \
  "${first_history}" "$(record_hex QvNet "${HISTORY}")"
wine_run 90 net stop qvNADB >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state

wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
finish
