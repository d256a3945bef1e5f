#!/usr/bin/env bash
# Days to empty under Wine, with the real service: a network printer's
# supply history of twelve days, seeded through the service's own writer
# with made-up times that end a minute ago (tests/drivers/history_seeder.cpp:
# the pass's load, UpdateHistory and store over the real registry, the last
# reading being what the stand-in module gives), is taken up by the
# service's passes without being cut or written again, survives a restart,
# and shows in qvctl (status PRINTER, status, status --json, forecast
# --csv) with the days left as worked out by hand, the basis and the part
# number; the service writes the forecast event (126) once when the
# forecast comes within the horizon the administrator sets, and once more
# after a restart (what was said lives in the service's memory).
#
# By hand: the stand-in gives black toner at 40 of 100 and 1,234 pages; the
# seeded history falls from 100 % over 12 days (5 points a day) while the
# count rises 100 pages a day, 0.05 points a page: 40 / 5 = 8 days left,
# past the default horizon of 7 days, within one of 10.
#
# The stand-in reader answers from the registry: nothing goes on the
# network. The address is a loopback one all the same (QV_SNMP_BASE).
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/supply_forecast.sh
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe qvctl.exe qvtestmon.dll qvksmnet.dll qvksmusb.dll history_seeder.exe

BASE="${QV_SNMP_BASE:-127.0.42}"
ADDRESS="${BASE}.61"
PRINTER=QvFcOffice
HISTORY="${QV_PRODUCT_KEY}\\History"
PARAMETERS="HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\${QV_SERVICE_NAME}\\Parameters"
EVENT_DEBUG='-all,fixme+advapi,+eventlog'
DAYS=12
START_LEVEL=100
PAGES_PER_DAY=100
EXPECTED_DAYS=8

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

sample_install "${BIN}"
cp "${BIN}/history_seeder.exe" "${WINEPREFIX}/drive_c/qv/"
reg="${WINEPREFIX}/drive_c/supply_forecast.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  sample_port "QvTest Network" "IP_${ADDRESS}" "${ADDRESS}"
  sample_printer "${PRINTER}" "IP_${ADDRESS}" "Quenvar Lindwell 7260N"
  sample_reader_record Net "${ADDRESS}" 02
} >"${reg}"
sample_apply "${reg}" || abort "the sample printer could not be registered"
qvctl() { wine_run 60 'C:\qv\qvctl.exe' "$@" 2>/dev/null | tr -d '\r'; }

# Each event in LOG as one line: "ID TYPE", then its strings after "|".
events() { e2e_events "${LOG}"; }
event_count() { events | grep -cE "$1"; }
# shellcheck disable=SC2317  # called through wait_for
at_least() { (($(event_count "$2") >= $1)); }
# shellcheck disable=SC2317  # called through wait_for
reads_reach() { test "$(dword "${QV_READERS_KEY}\\Net\\${ADDRESS}" Calls)" -ge "$1"; }
# Waits until the service has read the printer N more times.
await_reads() {
  local calls
  calls="$(dword "${QV_READERS_KEY}\\Net\\${ADDRESS}" Calls)"
  wait_for 30 reads_reach $((${calls:-0} + $1))
  reads_reach $((${calls:-0} + $1))
}
# Whether the number $1 is within 10 % of EXPECTED_DAYS.
near_expected() {
  awk -v d="$1" -v e="${EXPECTED_DAYS}" 'BEGIN { exit !(d != "" && d >= 0.9 * e && d <= 1.1 * e) }'
}

# --- The history, seeded before the service ever runs -------------------------
# The product key as the package leaves it; the seeder makes "History" below
# it as a pass would.
wine_run 30 reg add "${QV_PRODUCT_KEY}" /f >/dev/null 2>&1
seeded="$(wine_run 60 'C:\qv\history_seeder.exe' "${PRINTER}" "${ADDRESS}" "${DAYS}" \
  "${START_LEVEL}" "${PAGES_PER_DAY}" 60 2>&1 | tr -d '\r')"
check_true "the seeder writes the history through the service's store (${seeded})" \
  grep -qE '^readings 49 writes [1-9][0-9]* samples [1-9]' <<<"${seeded}"
seeded_hex="$(record_hex "${PRINTER}" "${HISTORY}")"
check "the seeded history is a history blob" 51565348 "$(cut -c1-8 <<<"${seeded_hex}" | tr 'a-f' 'A-F')"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the service runs" RUNNING "$(service_state)"
check_true "two passes read the printer" await_reads 2
check "its passes take the seeded history up without cutting or rewriting it" "${seeded_hex}" \
  "$(record_hex "${PRINTER}" "${HISTORY}")"

# --- What qvctl shows of it -----------------------------------------------------
one="$(qvctl status "${PRINTER}" --ascii)"
line="$(grep -E '^ *Black toner' <<<"${one}" | grep -E 'days? left' | head -n 1)"
check_true "qvctl status PRINTER gives the black toner's forecast (${line})" \
  grep -qE "40 %, about [0-9]+ days left, from ${DAYS} days of history" <<<"${line}"
shown_days="$(sed -nE 's/.*about ([0-9]+) days left.*/\1/p' <<<"${line}")"
check_true "its days left (${shown_days}) within 10 % of ${EXPECTED_DAYS}" near_expected "${shown_days}"
check_true "its basis: use per page, 0.05 points a page, 100 pages a day" \
  grep -qE 'use per page.*0\.050* points a page, 100 pages a day' <<<"${line}"
check_true "and the part number" grep -qF 'Black Cartridge CF410A' <<<"${line}"

json="$(qvctl status --json)"
# The black toner's forecast of the printer in the JSON, as KEY=VALUE lines.
forecast_json="$(python3 -c '
import json, sys
doc = json.loads(sys.stdin.read())
for p in doc["printers"]:
    if p["name"] != sys.argv[1]:
        continue
    for f in p["forecasts"]:
        if f["colour"] == "black":
            b = f["basis"]
            for k, v in (("known", f["known"]), ("daysLeft", f["daysLeft"]),
                         ("percentNow", f["percentNow"]), ("kind", f["kind"]),
                         ("method", b["method"]), ("ratePerDay", b["ratePerDay"]),
                         ("spanDays", b["spanDays"]), ("pagesPerDay", b["pagesPerDay"])):
                print("%s=%s" % (k, v))
' "${PRINTER}" <<<"${json}" 2>&1)"
json_field() { sed -n "s/^$1=//p" <<<"${forecast_json}"; }
check "qvctl status --json: the forecast is known" True "$(json_field known)"
check_true "its daysLeft ($(json_field daysLeft)) within 10 % of ${EXPECTED_DAYS}" \
  near_expected "$(json_field daysLeft)"
check "its basis: use per page" "use per page" "$(json_field method)"
check_true "at 5 points a day ($(json_field ratePerDay)) and 100 pages a day ($(json_field pagesPerDay))" \
  awk -v r="$(json_field ratePerDay)" -v p="$(json_field pagesPerDay)" \
  'BEGIN { exit !(r >= 4.5 && r <= 5.5 && p >= 90 && p <= 110) }'
check "over the seeded days" "${DAYS}" "$(json_field spanDays | cut -d. -f1)"
check "its kind, with the part number" "Black Cartridge CF410A" "$(json_field kind)"

# The CSV order list: the printer's row as KEY=VALUE lines.
csv_row() {
  qvctl forecast --csv | python3 -c '
import csv, sys
rows = list(csv.DictReader(sys.stdin))
for r in rows:
    if r["Printer"] == sys.argv[1] and "CF410A" in r["Description"]:
        for k in ("Location", "Description", "Days left", "Method", "Span days"):
            print("%s=%s" % (k, r[k]))
        break
' "${PRINTER}"
}
row="$(csv_row)"
csv_field() { sed -n "s/^$1=//p" <<<"${row}"; }
check_true "qvctl forecast --csv: days left ($(csv_field 'Days left')) within 10 % of ${EXPECTED_DAYS}" \
  near_expected "$(csv_field 'Days left')"
check "its location, from the details" Bench "$(csv_field Location)"
check "its description, where the part number is" "Black Cartridge CF410A" "$(csv_field Description)"
check "its method" "use per page" "$(csv_field Method)"

# --- The horizon: past it, nothing; within it, one event -----------------------
check_true "two more passes" await_reads 2
check "eight days is past the default week: no forecast event" 0 "$(event_count '^126 ')"
check "nor a forecast on the printer's line of qvctl status" "" \
  "$(qvctl status | grep -F "${PRINTER}" | grep -oE 'empty in about [0-9]+ days')"

wine_run 30 reg add "${PARAMETERS}" /v SupplyForecastDays /t REG_DWORD /d 10 /f >/dev/null 2>&1
wait_for 30 at_least 1 '^126 2\|'
check "within a horizon of 10 days: one forecast event (warning)" 1 "$(event_count '^126 2\|')"
check_true "naming printer, location, part, days and basis ($(events | grep -E '^126 ' | head -n 1))" \
  grep -qE "^126 2\\|${PRINTER}\\|Bench\\|Black Cartridge CF410A\\|run out\\|about [0-9]+ days\\|from ${DAYS} days of history, [0-9]+ samples, use per page$" \
  <<<"$(events | grep -E '^126 ' | head -n 1)"
event_days="$(events | grep -E '^126 ' | head -n 1 | sed -nE 's/.*\|about ([0-9]+) days\|.*/\1/p')"
check_true "its days (${event_days}) within 10 % of ${EXPECTED_DAYS}" near_expected "${event_days}"
check "qvctl status names it on the printer's line" "empty in about ${shown_days} days" \
  "$(qvctl status | grep -F "${PRINTER}" | grep -oE 'empty in about [0-9]+ days')"
check_true "three more passes" await_reads 3
check "and not again on the next passes" 1 "$(event_count '^126 ')"
check "the history is still the seeded one" "${seeded_hex}" "$(record_hex "${PRINTER}" "${HISTORY}")"

# --- A restart ---------------------------------------------------------------------
wine_run 90 net stop "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
check "the service stops" STOPPED "$(service_state)"
wine_run 60 sc start "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "and runs again" RUNNING "$(service_state)"
check_true "two passes after the restart" await_reads 2
check "the history survives the restart, neither cut nor rewritten" "${seeded_hex}" \
  "$(record_hex "${PRINTER}" "${HISTORY}")"
row="$(csv_row)"
check_true "qvctl forecast --csv after the restart: days left ($(csv_field 'Days left')) as before" \
  near_expected "$(csv_field 'Days left')"
wait_for 20 at_least 2 '^126 2\|'
check "the restarted service says the forecast once more" 2 "$(event_count '^126 2\|')"
check_true "three more passes" await_reads 3
check "and then no more" 2 "$(event_count '^126 ')"

wine_run 90 net stop "${QV_SERVICE_NAME}" >/dev/null 2>&1
wait_for 30 output_is STOPPED service_state
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
finish
