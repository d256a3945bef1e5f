#!/usr/bin/env bash
# The printer events that the running service writes, as Wine prints them
# (Wine stores no event; with its event-log debug channel on, each
# ReportEventW becomes a line with the type and ID and one line per
# insertion string, on the standard error of the process that started the
# prefix's services):
#   - a network printer answered by the stand-in reader with a record in our
#     readers' layout saying toner low: one warning event (121) with its
#     name, port, address, an empty serial number, the condition in words
#     and the worst supply with the alert; once, however many passes;
#   - the same printer fine again: one information event (122);
#   - a printer whose reads fail: after the silence time (set to its least,
#     60 s, in the service's Parameters key) one warning event (123);
#   - a printer that is fine throughout: no event at all.
# The stand-in reader answers from the registry: nothing goes on the
# network. The addresses are loopback ones all the same (QV_SNMP_BASE).
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/printer_events.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qvtestmon.dll qvksmnet.dll qvksmusb.dll

BASE="${QV_SNMP_BASE:-127.0.42}"
LOW_ADDRESS="${BASE}.31"
FINE_ADDRESS="${BASE}.32"
SILENT_ADDRESS="${BASE}.33"
PARAMETERS="HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\${QV_SERVICE_NAME}\\Parameters"
EVENT_DEBUG='-all,fixme+advapi,+eventlog'

wine_env_start || abort "no Wine environment"
LOG="${WINEPREFIX}/services-stderr.txt"
# The services start afresh with the event-log channel on and their
# standard error in LOG; every service started later writes there.
timeout 30 wineserver -k >/dev/null 2>&1
timeout 30 wineserver -w >/dev/null 2>&1
WINEDEBUG="${EVENT_DEBUG}" timeout 30 wineserver -p || abort "wineserver -p failed"
WINEDEBUG="${EVENT_DEBUG}" timeout 120 wine wineboot -u >/dev/null 2>"${LOG}" ||
  abort "wineboot failed"
[[ "$(wine_env_service_managers)" == 1 ]] || abort "not one service manager in the prefix"

# A record in our readers' layout (common/reader_record_layout.h), network,
# with one supply (black toner at LEVEL %) and the worst alert.
reader_record() {  # CODE LEVEL SEVERITY ALERTCODE_LOW ALERTCODE_HIGH GROUP SHORTCODE
  local bytes=(71 76 01 01 00 00 00 00 00 "$1" 03 03 00 00 00 01 00 "$3" 00 00 ff ff ff ff
    03 01 "$(printf '%02x' "$2")" 00) i
  for ((i = 28; i < 72; i++)); do bytes+=(00); done
  bytes+=("$4" "$5" "$6" "$7")
  local model="Quenvar Brightmoor 5170" c
  for ((i = 0; i < 32; i++)); do
    c="${model:i:1}"
    if [[ -n "${c}" ]]; then bytes+=("$(printf '%02x' "'${c}")"); else bytes+=(00); fi
  done
  local IFS=,
  echo "${bytes[*]}"
}
TONER_LOW="$(reader_record 10 6 04 50 04 0b 84)"
TONER_FINE="$(reader_record 00 90 00 00 00 00 00)"

sample_install "${BIN}"
reg="${WINEPREFIX}/drive_c/printer_events.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for address in "${LOW_ADDRESS}" "${FINE_ADDRESS}" "${SILENT_ADDRESS}"; do
    sample_port "QvTest Network" "IP_${address}" "${address}"
  done
  sample_printer QvEvLow "IP_${LOW_ADDRESS}" "Quenvar Brightmoor 5170"
  sample_printer QvEvFine "IP_${FINE_ADDRESS}" "Quenvar Lindwell 7260N"
  sample_printer QvEvSilent "IP_${SILENT_ADDRESS}" "Quenvar Lindwell 5180NI"
  printf '%s\n"Record"=hex:%s\n\n' "[${QV_READERS_KEY}\\Net\\${LOW_ADDRESS}]" "${TONER_LOW}"
  printf '%s\n"Record"=hex:%s\n\n' "[${QV_READERS_KEY}\\Net\\${FINE_ADDRESS}]" "${TONER_FINE}"
  # No record for the silent printer's address: every read fails.
} >"${reg}"
sample_apply "${reg}" || abort "the sample printers could not be registered"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
# The administrator's settings: no flap interval, the least silence time.
wine_run 30 reg add "${PARAMETERS}" /v PrinterEventIntervalSeconds /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1
wine_run 30 reg add "${PARAMETERS}" /v PrinterSilenceSeconds /t REG_DWORD /d 60 /f \
  >/dev/null 2>&1
started=${SECONDS}
wine_run 60 sc start "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service runs" RUNNING "$(service_state)"

# Each event in LOG as one line: "ID TYPE", then its strings after "|".
events() { e2e_events "${LOG}"; }
event_count() {  # PATTERN: events whose line matches
  events | grep -cE "$1"
}
at_least() {  # N PATTERN
  (($(event_count "$2") >= $1))
}

wait_for 60 at_least 1 '^121 2\|'
check "toner low: one warning event" 1 "$(event_count '^121 2\|')"
low_line="$(events | grep -E '^121 2\|' | head -n 1)"
# The serial number and the worst supply come from the details the
# stand-in module handed over (tests/fixtures/qvksmnet_standin.cpp), the
# alert and the code from the record.
check_true "its strings: name, port, address, serial, condition, explanation" \
  grep -qF "|QvEvLow|IP_${LOW_ADDRESS}|${LOW_ADDRESS}|QV-E2E-${LOW_ADDRESS}|toner or ink low|worst supply Black Cartridge CF410A 40 %; alert warning: toner almost empty (marker supplies); code 0x10" \
  <<<"${low_line}"
low_record_code="$(record_code QvEvLow)"
check "the record stored says toner low" 10 "${low_record_code}"

# Fine again: the stand-in's record changes, the next pass reads it.
wine_run 30 reg add "${QV_READERS_KEY}\\Net\\${LOW_ADDRESS}" /v Record /t REG_BINARY \
  /d "${TONER_FINE//,/}" /f >/dev/null 2>&1
wait_for 60 at_least 1 '^122 4\|QvEvLow\|'
check "fine again: one information event" 1 "$(event_count '^122 4\|QvEvLow\|')"
check_true "its condition and explanation" grep -qF \
  "|QvEvLow|IP_${LOW_ADDRESS}|${LOW_ADDRESS}|QV-E2E-${LOW_ADDRESS}|ready|worst supply Black Cartridge CF410A 40 %; code 0x00" \
  <<<"$(events | grep -E '^122 4\|QvEvLow\|')"
check "toner low was written once" 1 "$(event_count '^121 2\|QvEvLow\|')"

# The silent printer: 60 s after its first failed read.
wait_for $((started + 150 - SECONDS)) at_least 1 '^123 2\|QvEvSilent\|'
check "reads failing for the silence time: one warning event" 1 \
  "$(event_count '^123 2\|QvEvSilent\|')"
check_true "it says so" grep -qE \
  "\\|QvEvSilent\\|IP_${SILENT_ADDRESS//./\\.}\\|${SILENT_ADDRESS//./\\.}\\|\\|not answering\\|no answer for [0-9]+ s; code 0x83, the network read failed" \
  <<<"$(events | grep -E '^123 2\|QvEvSilent\|')"
silent_after=$((SECONDS - started))
check_true "not before the silence time (${silent_after} s after the start)" \
  test "${silent_after}" -ge 60
check "the printer fine throughout: no event" 0 "$(event_count '\|QvEvFine\|')"
check "and no event of the silent printer before" 0 "$(event_count '^12[0-2] [0-9]+\|QvEvSilent\|')"

wine_run 90 net stop "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the stop is logged after them (event 108)" 1 "$(event_count '^108 4')"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1

finish
