#!/usr/bin/env bash
# Cost of one status pass under Wine, by number of printers.
#
# For each N, a throwaway Wine prefix gets N supported printers, each on a
# TCP/IP port of its own served by the test port monitor (with an address),
# plus three USB printers, three unsupported ones and one supported printer
# on a local port. qv_pass_cost.exe then runs the service's own StatusPass
# over the Win32 platform several times, with reader functions that answer
# at once, and measures in the same process: the bare floor (the two record
# writes per stored printer, keys opened once) and one port enumeration.
# Last, a prefix with as many printers as the largest N, none of them
# supported.
#
# The table: N, median pass time (min-max), per supported printer, the
# floor and the pass/floor ratio, one port enumeration times N (what a pass
# that enumerates the ports for every supported printer spends on that
# alone); where a pass's time goes (each kind of platform call the pass
# makes, timed on its own over the same printers); then the bench process's memory across the passes of the largest
# N (private bytes after pass 2 and after the last pass, peak working set).
# Last, at the largest N, the pass as the service runs it with its security,
# details and supply histories, the network printers giving 8 supplies each
# through a module of the bench's own whose levels move on every other pass:
# HISTORY_PASSES passes without history, then as many over a month of it,
# then as many without it again (what the prefix drifted by meanwhile);
# the median pass of each kind (levels held, levels moved) in wall and CPU
# time, the registry writes of each kind a pass, and what the history adds.
#
# Usage:
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build/win -j2 --target qv_pass_cost qvtestmon
#   bench/pass_cost.sh [N...]                 (default: 10 100 1000)
# Environment: BUILD_WIN (default build/win), PASSES (default 7),
# PASSES_LARGEST (default 20, for the largest N), MAX_SECONDS (default 0,
# off: an N for which one port enumeration per supported printer would
# alone take longer is measured without passes, for a pass that does that), RAW_LOG (default /dev/null: a file that
# receives the bench program's lines as they come), HISTORY_PASSES (default
# 10, at the largest N; 0 leaves out the details and history runs).
#
# Not part of scripts/test. Everything lives in its own prefix, removed at
# the end of each N.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_WIN:-${ROOT}/build/win}"
BIN="${BUILD}/bin"
PASSES="${PASSES:-7}"
PASSES_LARGEST="${PASSES_LARGEST:-20}"
MAX_SECONDS="${MAX_SECONDS:-0}"
RAW_LOG="${RAW_LOG:-/dev/null}"
HISTORY_PASSES="${HISTORY_PASSES:-10}"
if (($# == 0)); then set -- 10 100 1000; fi
for f in qv_pass_cost.exe qvtestmon.dll; do
  if [[ ! -f "${BIN}/${f}" ]]; then
    echo "pass_cost: ${BIN}/${f} is missing; build the targets qv_pass_cost and qvtestmon" >&2
    exit 2
  fi
done

# shellcheck source=../scripts/lib/wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"
# shellcheck source=../scripts/lib/sample-env.sh
source "${ROOT}/scripts/lib/sample-env.sh"

SUPPORTED='Quenvar Lindwell 7260N'
OTHER='Another Vendor Laser'
LARGEST=0
for n in "$@"; do ((n > LARGEST)) && LARGEST=$n; done

# The whole scene as one REGEDIT4 file: monitors, ports, printers.
# scene N SUPPORTED_DRIVER
scene() {
  local n="$1" driver="$2" i name port
  echo 'REGEDIT4'
  echo
  local dll
  dll="$(winepath -w "${WINEPREFIX}/drive_c/qv/qvtestmon.dll")"
  dll="${dll//\\/\\\\}"
  printf '[%s\\Monitors\\QvTest Network]\n"Driver"="%s"\n"MonitorName"="TCPMON.DLL"\n\n' \
    "${QV_PRINT_KEY}" "${dll}"
  printf '[%s\\Monitors\\QvTest Usb]\n"Driver"="%s"\n"MonitorName"="Dynamic Print Monitor"\n\n' \
    "${QV_PRINT_KEY}" "${dll}"
  for ((i = 1; i <= n; i++)); do
    port="IP_10.$((i / 65536)).$((i / 256 % 256)).$((i % 256))"
    name="$(printf 'Bench %05d' "${i}")"
    sample_port 'QvTest Network' "${port}" "${port#IP_}"
    sample_printer "${name}" "${port}" "${driver}"
  done
  for i in 1 2 3; do
    sample_port 'QvTest Usb' "USB00${i}"
    sample_printer "Bench USB ${i}" "USB00${i}" "${driver}"
    sample_printer "Bench Other ${i}" "IP_10.0.0.${i}" "${OTHER}"
  done
  sample_printer "Bench Local" "LPT1:" "${driver}"
}

# run N DRIVER PASSES [HISTORY_PASSES]: prints the bench program's output lines.
run() {
  local n="$1" driver="$2" passes="$3" history="${4:-0}" out
  wine_env_start >&2
  mkdir -p "${WINEPREFIX}/drive_c/qv"
  cp "${BIN}/qv_pass_cost.exe" "${BIN}/qvtestmon.dll" "${WINEPREFIX}/drive_c/qv/"
  scene "${n}" "${driver}" >"${WINEPREFIX}/drive_c/scene.reg"
  sample_apply "${WINEPREFIX}/drive_c/scene.reg"
  wine_run 60 reg add "${QV_PRODUCT_KEY}" /f >/dev/null 2>&1
  echo "# N=${n} driver=${driver} passes=${passes}" >>"${RAW_LOG}"
  out="$(wine_run 7200 'C:\qv\qv_pass_cost.exe' "${passes}" "${MAX_SECONDS}" "${history}" 2>/dev/null |
    tr -d '\r' | tee -a "${RAW_LOG}")" || true
  wine_env_stop
  echo "${out}"
}

# field OUTPUT KEY [COLUMN]
field() { awk -v k="$2" -v c="${3:-2}" '$1 == k {print $c; exit}' <<<"$1"; }

# Median, min and max of the pass times in OUTPUT.
pass_stats() {
  awk '$1 == "pass" {print $3}' <<<"$1" | sort -g |
    awk '{v[NR] = $1} END {if (NR) printf "%.1f %.1f %.1f\n", v[int((NR + 1) / 2)], v[1], v[NR]}'
}

# The details and history runs of OUTPUT as table rows: per mode the median
# wall and CPU time of the passes whose levels held and of those where they
# moved, and the writes of each kind a pass, then what the history adds.
history_table() {
  awk '$1 == "hpass" {
      k = $2 " " $4
      n[k]++; wall[k, n[k]] = $5; cpu[k, n[k]] = $6
      hw[k] += $7; dw[k] += $8; ow[k] += $9; hb[k] += $10
    }
    $1 == "histories" { printers = $2; bytes = $3 }
    $1 == "hsteps" {
      k = $3
      sn[k]++; swall[k, sn[k]] = $4; scpu[k, sn[k]] = $5; sw[k] += $6
    }
    $1 == "hkept" {
      k = $3
      kn[k]++; kwall[k, kn[k]] = $4; kcpu[k, kn[k]] = $5; kw[k] += $6
    }
    $1 == "hread" { read[$2] = $3 }
    $1 == "hstale" { stale = $2 }
    $1 == "hdecode" { decode = $2 }
    function median(a, k, m,   i, j, t, v) {
      for (i = 1; i <= m; i++) v[i] = a[k, i]
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((m + 1) / 2)]
    }
    END {
      if (!n["details quiet"] || !n["history quiet"]) exit
      printf "%-8s %-6s %6s %10s %9s %15s %15s %14s %16s\n", "run", "levels", "passes", "wall ms", "CPU ms", "history writes", "details writes", "other writes", "history KB written"
      split("details history again", modes, " "); split("quiet moved", kinds, " ")
      for (mi = 1; mi <= 3; mi++) for (ki = 1; ki <= 2; ki++) {
        k = modes[mi] " " kinds[ki]; m = n[k]
        if (!m) continue
        W[k] = median(wall, k, m); C[k] = median(cpu, k, m)
        printf "%-8s %-6s %6d %10.1f %9.1f %15.1f %15.1f %14.1f %16.1f\n", modes[mi], kinds[ki] == "quiet" ? "held" : "moved", m, W[k], C[k], hw[k] / m, dw[k] / m, ow[k] / m, hb[k] / m / 1024
      }
      printf "histories: %d printers, %.0f KB stored in all\n", printers, bytes / 1024
      for (ki = 1; ki <= 2; ki++) {
        k = kinds[ki]; m = sn[k]
        if (!m) continue
        sW = median(swall, k, m); sC = median(scpu, k, m); d = "details " k
        printf "the history steps alone, each history read every pass, levels %s (%d passes): %.1f ms wall, %.1f ms CPU, %.1f writes a pass: %.1f %% of the details pass (wall)\n", k == "quiet" ? "held" : "moved", m, sW, sC, sw[k] / m, 100 * sW / W[d]
      }
      if (read["two"] != "")
        printf "reading every stored history: %.1f ms as the store reads (size, then bytes), %.1f ms in one call each into a buffer of the bound; decoding them all %.1f ms; the walk for printers no longer listed %.1f ms\n", read["two"], read["one"], decode, stale
      for (ki = 1; ki <= 2; ki++) {
        k = kinds[ki]; m = kn[k]
        if (!m) continue
        kW = median(kwall, k, m); kC = median(kcpu, k, m); d = "details " k
        printf "the history steps alone as the pass takes them, read once a run and kept in memory, levels %s: %.1f ms wall, %.1f ms CPU, %.1f writes a pass: %.1f %% of the details pass (wall)\n", k == "quiet" ? "held" : "moved", kW, kC, kw[k] / m, 100 * kW / W[d]
      }
      for (ki = 1; ki <= 2; ki++) {
        d = "details " kinds[ki]; h = "history " kinds[ki]
        printf "whole passes, history run less details run, levels %s: %+.1f ms wall (%+.1f %%), %+.1f ms CPU (%+.1f %%)\n", kinds[ki] == "quiet" ? "held" : "moved", W[h] - W[d], 100 * (W[h] - W[d]) / W[d], C[h] - C[d], (C[d] > 0 ? 100 * (C[h] - C[d]) / C[d] : 0)
      }
    }' <<<"$1"
}

rows=()
splits=()
memory=""
history=""
for n in "$@"; do
  passes="${PASSES}"
  ((n == LARGEST)) && passes="${PASSES_LARGEST}"
  echo "pass_cost: N=${n}, ${passes} passes" >&2
  if ((n == LARGEST)); then
    out="$(run "${n}" "${SUPPORTED}" "${passes}" "${HISTORY_PASSES}")"
    history="$(history_table "${out}")"
  else
    out="$(run "${n}" "${SUPPORTED}" "${passes}")"
  fi
  if [[ -z "$(field "${out}" printers)" ]]; then
    echo "pass_cost: no result for N=${n}:" >&2
    echo "${out}" >&2
    exit 1
  fi
  supported="$(field "${out}" printers 3)"
  enum="$(field "${out}" enumports)"
  floor="$(field "${out}" floor)"
  read -r median min max <<<"$(pass_stats "${out}")" || true
  if [[ -n "$(field "${out}" skipped)" ]]; then
    rows+=("$(printf '%6s %8s %20s %10s %10s %8s %12.0f' "${n}" "${supported}" \
      "skipped (> ${MAX_SECONDS} s)" "-" "${floor}" "-" "$(awk -v e="${enum}" -v n="${n}" 'BEGIN {print e * n}')")")
  else
    rows+=("$(awk -v n="${n}" -v s="${supported}" -v md="${median}" -v mn="${min}" -v mx="${max}" \
      -v f="${floor}" -v e="${enum}" 'BEGIN {
        printf "%6d %8d %9.1f (%.0f-%.0f) %10.2f %10.1f %8.1f %12.0f",
          n, s, md, mn, mx, md / s, f, md / f, e * n}')")
  fi
  if [[ -n "$(field "${out}" registry)" && -n "${median:-}" && -z "$(field "${out}" skipped)" ]]; then
    splits+=("$(awk -v n="${n}" -v md="${median}" -v ep="$(field "${out}" enumprinters)" \
      -v op="$(field "${out}" opens)" -v xc="$(field "${out}" xcv)" -v rg="$(field "${out}" registry)" \
      'BEGIN {printf "%6d: printer enumeration %.0f, printer opens %.0f, IPAddress questions %.0f, record and flag steps %.0f, rest %.0f", n, ep, op, xc, rg, md - ep - op - xc - rg}')")
  fi
  if ((n == LARGEST)); then
    memory="$(awk '$1 == "pass" {p[$2] = $4} END {
        last = 0; for (i in p) if (i + 0 > last) last = i + 0
        if (last >= 2) printf "private KiB after pass 2: %d, after pass %d: %d (change %+d)", p[2], last, p[last], p[last] - p[2]
      }' <<<"${out}")"
    memory="${memory}; peak working set: $(field "${out}" peak_ws_kb) KiB"
  fi
done

echo "pass_cost: N=${LARGEST} unsupported, ${PASSES} passes" >&2
out="$(run "${LARGEST}" "${OTHER}" "${PASSES}")"
read -r umedian umin umax <<<"$(pass_stats "${out}")" || true

echo
echo "Status pass under Wine ($(wine --version 2>/dev/null), $(nproc) cores), times in ms"
printf '%6s %8s %20s %10s %10s %8s %12s\n' N supported "pass median (min-max)" "per printer" floor "pass/floor" "enumports*N"
for r in "${rows[@]}"; do echo "${r}"; done
if ((${#splits[@]})); then
  echo "Where a pass goes (ms, each kind of call timed on its own over the stored printers):"
  for r in "${splits[@]}"; do echo "${r}"; done
fi
echo "${LARGEST} printers, none supported: pass median ${umedian} ms (${umin}-${umax})"
echo "memory at N=${LARGEST}: ${memory}"
if [[ -n "${history}" ]]; then
  echo "With details and supply histories at N=${LARGEST} (8 supplies a network printer; medians):"
  echo "${history}"
fi
