#!/usr/bin/env bash
# The service under long load under Wine: about 30 printers answered by the
# stand-in reader modules, and from other processes at the same time 2,000
# queue commands of every kind, 1,000 community names sent as control codes,
# printers added, deleted and renamed every few seconds with "QueueStatus"
# requests. Then: every command consumed and acted on, the last whole name
# stored, a record for exactly the supported network and USB printers, the
# service's handles and memory flat from the first to the last minute, and a
# stop within its wait hints.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/soak.sh
#   QV_SOAK_SECONDS   how long the printers change under load (default 120;
#                     the queue and the names take as long as they take)
#   QV_SOAK_COMMANDS  queue commands (default 2000)
#   QV_SOAK_NAMES     community names (default 1000)
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"
DURATION="${QV_SOAK_SECONDS:-120}"
COMMANDS="${QV_SOAK_COMMANDS:-2000}"
NAMES="${QV_SOAK_NAMES:-1000}"
# Flat: the largest handle count of the last minute exceeds that of the
# first by at most HANDLE_BOUND. Memory: Wine's spooler keeps about 60 KiB
# of a pass's calls in the calling process (measured here in a process of
# its own, the driver's "spooler" probe, with the same calls for the same
# printers); the service may grow per pass by that and at most
# MEMORY_BOUND_BYTES more, which covers the heap's growth in steps of 64 KiB
# over some twenty passes. A leak of one handle per command, name or pass,
# or of 8 KiB per pass, exceeds these bounds.
HANDLE_BOUND=10
MEMORY_BOUND_BYTES=8192

e2e_need qvNADB.exe qvctl.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll qv_soak_driver.exe

soak_start=${SECONDS}
wine_env_start || abort "no Wine environment"
sample_install "${BIN}"
cp "${BIN}/qv_soak_driver.exe" "${WINEPREFIX}/drive_c/qv/"
out="${WINEPREFIX}/drive_c/soak"
mkdir -p "${out}"
# The driver's exit code is its verdict.
driver() { (set -o pipefail && wine_run "$1" 'C:\qv\qv_soak_driver.exe' "${@:2}" 2>/dev/null | tr -d '\r'); }

# --- About 30 printers: network and USB ones of supported models, and ones
# that get no record (other driver, local port) --------------------------------
reg="${WINEPREFIX}/drive_c/soak.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for n in 1 2 3 4 5 6 7 8 9 10; do sample_port "QvTest Network" "IP_10.0.1.${n}" "10.0.1.${n}"; done
  for n in 1 2 3 4; do sample_port "QvTest Usb" "USB00${n}"; done
  for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
    sample_printer "Net${n}" "IP_10.0.1.$(((n - 1) % 10 + 1))" "Quenvar Lindwell 7260N"
    sample_reader_record Net "10.0.1.${n}" 02
  done
  for n in 1 2 3 4 5 6 7 8; do
    sample_printer "Usb${n}" "USB00$(((n - 1) % 4 + 1))" "Quenvar Brightmoor 5120"
    sample_reader_record Usb "Usb${n}" 03
  done
  for n in 1 2 3 4 5; do sample_printer "Other${n}" "IP_10.0.1.${n}" "Other Vendor LaserPrinter"; done
  for n in 1 2 3 4 5; do sample_printer "Local${n}" "LPT1:" "Quenvar Lindwell 7260N"; done
} >"${reg}"
sample_apply "${reg}" || abort "the sample environment could not be registered"

wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state || abort "the service did not reach running"
pass "the service runs with 30 printers"

# The service's Linux process, for its resident memory.
service_pid() {
  local p
  for p in $(pgrep -f 'qvNADB.exe'); do
    if tr '\0' '\n' <"/proc/${p}/environ" 2>/dev/null | grep -qxF "WINEPREFIX=${WINEPREFIX}"; then
      echo "${p}"
      return
    fi
  done
}
linux_pid="$(service_pid)"
# One reading: seconds since the load began, handles, private bytes (KiB),
# resident set (KiB), passes so far (the USB reader's calls for Usb1).
sample() {
  local line handles private rss passes
  line="$(driver 30 stats)"
  handles="$(awk '{print $4}' <<<"${line}")"
  private="$(awk '{print int($6 / 1024)}' <<<"${line}")"
  passes="$(awk '{print $12}' <<<"${line}")"
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/${linux_pid}/status" 2>/dev/null)"
  echo "$((SECONDS - load_start)) ${handles:--1} ${private:--1} ${rss:--1} ${passes:-0}" \
    >>"${out}/samples"
}

# --- The load, from three processes at once ---------------------------------------
load_start=${SECONDS}
driver $((DURATION + 300)) queue "${COMMANDS}" >"${out}/queue" &
queue_job=$!
driver $((DURATION + 300)) community "${NAMES}" 7 >"${out}/community" &
community_job=$!
driver $((DURATION + 60)) printers "${DURATION}" 3000 11 >"${out}/printers" &
printers_job=$!
sample
while kill -0 "${queue_job}" 2>/dev/null || kill -0 "${community_job}" 2>/dev/null ||
  kill -0 "${printers_job}" 2>/dev/null; do
  sleep 5
  sample
  ((SECONDS - load_start > DURATION + 300)) && break
done
wait "${queue_job}"
queue_rc=$?
wait "${community_job}"
community_rc=$?
wait "${printers_job}"
load_seconds=$((SECONDS - load_start))

echo "soak: $(cat "${out}/queue")"
echo "soak: $(cat "${out}/community")"
echo "soak: $(cat "${out}/printers")"
check "every queue command is consumed and acted on ($(awk '{print $5 "/" $3}' "${out}/queue") consumed)" \
  0 "${queue_rc}"
check "the stored community name is the last one sent whole" 0 "${community_rc}"

# A pass after the last change stores and removes what it must.
wait_for 30 driver 30 records >/dev/null
records="$(driver 30 records)"
echo "soak: ${records}"
check_true "a 108-byte record for exactly the supported network and USB printers, their QueueStatus consumed" \
  driver 30 records

# --- Flat handles and memory ------------------------------------------------------------
sample
# The first and the last minute of the readings (they overlap in a run
# shorter than two minutes).
first_end=60
last_start=$((load_seconds - 60))
largest() {  # COLUMN FROM TO
  awk -v c="$1" -v a="$2" -v b="$3" '$1 >= a && $1 < b && (n++ == 0 || $c > m) {m = $c} END {print m + 0}' \
    "${out}/samples"
}
h_first="$(largest 2 0 "${first_end}")"
h_last="$(largest 2 "${last_start}" 100000)"
p_first="$(largest 3 0 "${first_end}")"
p_last="$(largest 3 "${last_start}" 100000)"
r_first="$(largest 4 0 "${first_end}")"
r_last="$(largest 4 "${last_start}" 100000)"
echo "soak: readings (seconds, handles, private KiB, resident KiB, passes):" \
  "$(tr '\n' ';' <"${out}/samples")"
echo "soak: $(wc -l <"${out}/samples") readings over ${load_seconds} s;" \
  "handles first minute ${h_first}, last minute ${h_last};" \
  "private KiB ${p_first} -> ${p_last}; resident KiB ${r_first} -> ${r_last}"
check_true "the handle count is flat (${h_first} -> ${h_last}, bound +${HANDLE_BOUND})" \
  test "${h_last}" -le $((h_first + HANDLE_BOUND))
# Growth per pass from the first to the last reading, against the spooler's
# own growth per pass.
read -r m0 c0 <<<"$(awk 'NR == 1 {print $3, $5}' "${out}/samples")"
read -r mn cn <<<"$(awk 'END {print $3, $5}' "${out}/samples")"
passes=$((cn - c0))
((passes > 0)) || passes=1
service_per_pass=$(((mn - m0) * 1024 / passes))
probe="$(driver 300 spooler 50)"
echo "soak: ${probe}"
spooler_per_pass="$(awk '{print substr($9, 2)}' <<<"${probe}")"
echo "soak: the service grew ${service_per_pass} bytes per pass over ${passes} passes;" \
  "the spooler's calls alone ${spooler_per_pass:-?} bytes per pass"
check_true "private memory grows per pass no more than the spooler's own calls" \
  test "${service_per_pass}" -le $((${spooler_per_pass:-0} + MEMORY_BOUND_BYTES))

# --- Stop within the wait hints ----------------------------------------------------------
stop="$(driver 90 stop)"
echo "soak: ${stop}"
check "the stop completes within its wait hints" "yes yes" \
  "$(awk '{print $9, $11}' <<<"${stop}")"
echo "soak: $((SECONDS - soak_start)) s in all"
echo "soak figures: queue $(awk '{print $5 "/" $3}' "${out}/queue") consumed," \
  "names $(awk '{print $3 " (" $5 " whole), codes " $9}' "${out}/community") sent," \
  "printers $(awk '{print "+" $3 " -" $5 " renamed " $7}' "${out}/printers")," \
  "handles ${h_first} -> ${h_last}, private KiB ${p_first} -> ${p_last}" \
  "(${service_per_pass} bytes/pass, spooler alone ${spooler_per_pass:-?})," \
  "stop $(awk '{print $3}' <<<"${stop}") ms"
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
finish
