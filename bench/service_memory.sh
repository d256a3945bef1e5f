#!/usr/bin/env bash
# The running service's memory pass by pass under Wine, with no load (or
# only the soak's printer changes, below): the soak's 30 printers (12
# network and 8 USB ones answered by the stand-in reader modules, 5 of
# another driver, 5 on a local port), the service installed and started,
# then one reading after each pass: the private bytes Windows reports,
# the handles, and beside them the Linux side of the same process (its
# anonymous resident memory and, per mapping, where that grew). The soak's
# figure is the service's growth under load; this one is the growth of its
# passes alone, and which mapping it lands in tells Wine's own memory (the
# Unix heap, libraries) from the process's Windows heaps.
#
# Usage: BUILD_WIN=<abs path of the Windows build> bench/service_memory.sh [PASSES]
#   PASSES            readings after the settling passes (default 40)
#   QV_MEM_SETTLE     passes before the first reading (default 5)
#   QV_MEM_PRINTERS   when 1, the soak's printer changes run during the
#                     readings (a printer added, deleted or renamed every
#                     3 s, qv_soak_driver printers)
#   QV_MEM_DUMP_DIR   when set, the bytes of every anonymous mapping at the
#                     first reading and of those that grew at the last are
#                     written there (first-START.bin, last-START.bin), for
#                     `strings -el` and a diff
# Prints one line a reading, "pass N private_kib K rss_anon_kib K handles
# H", then the growth per pass over the readings by both measures and the
# mappings that grew. Not part of scripts/test; the prefix is removed at
# the end.
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"
PASSES="${1:-40}"
SETTLE="${QV_MEM_SETTLE:-5}"
DUMP_DIR="${QV_MEM_DUMP_DIR:-}"
PRINTERS="${QV_MEM_PRINTERS:-0}"

e2e_need qvNADB.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll qv_soak_driver.exe

wine_env_start || abort "no Wine environment"
sample_install "${BIN}"
cp "${BIN}/qv_soak_driver.exe" "${WINEPREFIX}/drive_c/qv/"
reg="${WINEPREFIX}/drive_c/scene.reg"
{
  echo REGEDIT4
  echo
  sample_monitors
  for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
    sample_port "QvTest Network" "IP_10.0.3.${n}" "10.0.3.${n}"
    sample_printer "Net${n}" "IP_10.0.3.${n}" "Quenvar Lindwell 7260N"
    sample_reader_record Net "10.0.3.${n}" "$(printf '%02x' $((0x10 + n)))"
  done
  for n in 1 2 3 4 5 6 7 8; do
    sample_port "QvTest Usb" "USB01${n}"
    sample_printer "Usb${n}" "USB01${n}" "Quenvar Brightmoor 5120"
    sample_reader_record Usb "Usb${n}" "$(printf '%02x' $((0x40 + n)))"
  done
  for n in 1 2 3 4 5; do sample_printer "Other${n}" "IP_10.0.3.${n}" "Other Vendor LaserPrinter"; done
  for n in 1 2 3 4 5; do sample_printer "Local${n}" "LPT1:" "Quenvar Lindwell 7260N"; done
} >"${reg}"
sample_apply "${reg}" || abort "the scene could not be registered"
wine_run 60 'C:\qv\qvNADB.exe' -i >/dev/null 2>&1
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state || abort "the service did not reach running"

stats() { wine_run 30 'C:\qv\qv_soak_driver.exe' stats 2>/dev/null | tr -d '\r'; }
passes_now() { stats | awk '{print $12 + 0}'; }
passes_beyond() { (($(passes_now) > $1)); }

# The service's Linux process: the one of this prefix running qvNADB.exe.
linux_pid() {
  local p
  for p in $(pgrep -f 'qvNADB.exe'); do
    if tr '\0' '\n' <"/proc/${p}/environ" 2>/dev/null | grep -qxF "WINEPREFIX=${WINEPREFIX}"; then
      echo "${p}"
      return 0
    fi
  done
  return 1
}
# Anonymous KiB per mapping, keyed by its start: "START KIB END NAME".
anon_by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {split($1, r, "-"); start = r[1]; end = r[2];
         name = NF >= 6 ? $6 : "[anon]"}
       /^Anonymous:/ {if ($2 > 0) print start, $2, end, name}' "/proc/$1/smaps" | sort
}
dump_mapping() {  # PID START END FILE
  python3 - "$@" <<'PY'
import sys
pid, start, end, out = int(sys.argv[1]), int(sys.argv[2], 16), int(sys.argv[3], 16), sys.argv[4]
with open(f"/proc/{pid}/mem", "rb") as mem, open(out, "wb") as o:
    for pos in range(start, end, 65536):
        mem.seek(pos)
        n = min(65536, end - pos)
        try:
            o.write(mem.read(n))
        except OSError:
            o.write(b"\0" * n)
PY
}

pid="$(linux_pid)" || abort "the service's process was not found"
p="$(passes_now)"
wait_for 120 passes_beyond $((p + SETTLE - 1)) || abort "the service makes no passes"
out="${WINEPREFIX}/drive_c/memory"
mkdir -p "${out}"
first_pass=""
for ((i = 0; i <= PASSES; i++)); do
  p="$(passes_now)"
  ((i == 0)) || wait_for 30 passes_beyond "${p}" || abort "the service stopped making passes"
  read -r _ _ _ handles _ private _ _ _ _ _ passes <<<"$(stats)"
  anon="$(awk '/^RssAnon:/ {print $2}' "/proc/${pid}/status")"
  echo "pass ${passes} private_kib $((private / 1024)) rss_anon_kib ${anon} handles ${handles}"
  echo "${passes} $((private / 1024)) ${anon}" >>"${out}/readings"
  if ((i == 0)); then
    first_pass="${passes}"
    if [[ "${PRINTERS}" == 1 ]]; then
      wine_run $((PASSES * 7 + 60)) 'C:\qv\qv_soak_driver.exe' printers $((PASSES * 6)) 3000 11 \
        >"${out}/printers" 2>/dev/null &
    fi
    anon_by_mapping "${pid}" >"${out}/first"
    if [[ -n "${DUMP_DIR}" ]]; then
      mkdir -p "${DUMP_DIR}"
      while read -r start _ end _; do
        dump_mapping "${pid}" "${start}" "${end}" "${DUMP_DIR}/first-${start}.bin"
      done <"${out}/first"
    fi
  fi
done
anon_by_mapping "${pid}" >"${out}/last"
[[ "${PRINTERS}" == 1 ]] && wait && echo "changes: $(tr -d '\r' <"${out}/printers")"
awk -v first="${first_pass}" 'NR == 1 {p0 = $1; m0 = $2; a0 = $3} {p = $1; m = $2; a = $3}
  END {n = p - p0; if (n < 1) n = 1
       printf "growth per pass over %d passes: private %d bytes, rss_anon %d bytes\n",
              n, (m - m0) * 1024 / n, (a - a0) * 1024 / n}' "${out}/readings"
echo "mappings that grew (start, KiB first -> last, name):"
join -a 2 -e 0 -o 0,1.2,2.2,2.3,2.4 "${out}/first" "${out}/last" |
  while read -r start before after end name; do
    ((after > before)) || continue
    echo "  ${start} ${before} -> ${after} ${name}"
    if [[ -n "${DUMP_DIR}" ]]; then
      dump_mapping "${pid}" "${start}" "${end}" "${DUMP_DIR}/last-${start}.bin"
    fi
  done
wine_run 90 'C:\qv\qv_soak_driver.exe' stop >/dev/null 2>&1
wine_run 60 'C:\qv\qvNADB.exe' -u >/dev/null 2>&1
wine_env_stop
