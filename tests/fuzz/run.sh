#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined
# behaviour sanitizers, every library instrumented) and runs each for a
# bounded time, starting from its committed corpus. A crash, a sanitizer
# report or a broken invariant (the target aborts) fails the target; the
# input that found it is copied into the committed corpus
# (tests/fuzz/corpus/<target>/), where it stays as a regression case.
#
# Usage: tests/fuzz/run.sh [TARGET...]
#   BUILD_FUZZ        build directory (default build/fuzz)
#   QV_FUZZ_SECONDS   time per target (default 15)
#   QV_JOBS           build jobs (default 2)
#   QV_FUZZ_MERGE     a directory: each target's scratch corpus is merged
#                     into it afterwards (tests/fuzz/corpus to grow the
#                     committed corpora from a long run)
set -u

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "${HERE}/../.." && pwd)"
BUILD="${BUILD_FUZZ:-${ROOT}/build/fuzz}"
SECONDS_EACH="${QV_FUZZ_SECONDS:-15}"
TARGETS=(community_channel community_read message_queue start_up_entries status_record
  change_cycle)
TARGETS+=(usb_device_id)
TARGETS+=(snmp_answer)
TARGETS+=(record_view)
TARGETS+=(qvctl_status)
TARGETS+=(status_pass)
TARGETS+=(printer_details)
TARGETS+=(supply_history)
TARGETS+=(printer_events)
# The test agent's request decoder (tests/agent/): what the fleet tests
# rely on reading any datagram safely.
TARGETS+=(test_agent_request)
if [[ $# -gt 0 ]]; then TARGETS=("$@"); fi
# The longest input each target is given. The committed inputs are short,
# and libFuzzer's default length control would keep a short run near their
# length: inputs of the full length from the start let even a 15-second run
# reach many printers, long names and many queue values. A target not
# listed keeps libFuzzer's defaults.
declare -A MAX_LEN=(
  [community_channel]=1200 [community_read]=300 [message_queue]=1500
  [start_up_entries]=600 [status_record]=600 [change_cycle]=2000 [status_pass]=3000
  [printer_details]=49300 [test_agent_request]=1500 [printer_events]=4000
  [supply_history]=131200
)

# shellcheck source=../../scripts/lib/checks.sh
source "${ROOT}/scripts/lib/checks.sh"

command -v clang++ >/dev/null || abort "clang++ is not installed"
build_start=${SECONDS}
cmake -S "${ROOT}" -B "${BUILD}" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_SANITIZER=address -DQV_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  >"${BUILD}.configure.log" 2>&1 || {
  cat "${BUILD}.configure.log"
  abort "the fuzz build could not be configured"
}
if ! cmake --build "${BUILD}" -j "${QV_JOBS:-2}" --target "${TARGETS[@]/#/fuzz_}" \
  >"${BUILD}.build.log" 2>&1; then
  tail -40 "${BUILD}.build.log"
  abort "the fuzz targets did not build"
fi
echo "fuzz build: $((SECONDS - build_start)) s"

work="$(mktemp -d "${TMPDIR:-/tmp}/qv-fuzz.XXXXXX")"
trap 'rm -rf -- "${work}"' EXIT

figures=()
for target in "${TARGETS[@]}"; do
  corpus="${HERE}/corpus/${target}"
  mkdir -p "${corpus}" "${work}/${target}/corpus" "${work}/${target}/found"
  # New inputs go to a scratch corpus; the committed one is only read.
  log="${work}/${target}/log"
  start=${SECONDS}
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    timeout --kill-after=10 $((SECONDS_EACH + 60)) "${BUILD}/bin/fuzz_${target}" \
    -max_total_time="${SECONDS_EACH}" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    ${MAX_LEN[${target}]:+-len_control=0 -max_len=${MAX_LEN[${target}]}} \
    -artifact_prefix="${work}/${target}/found/" \
    "${work}/${target}/corpus" "${corpus}" >"${log}" 2>&1
  rc=$?
  runs="$(awk '/^stat::number_of_executed_units:/ {print $2}' "${log}" | tail -1)"
  elapsed=$((SECONDS - start))
  figures+=("${target} ${runs:-?}")
  findings=("${work}/${target}/found"/*)
  if [[ ${rc} -eq 0 && ! -e "${findings[0]}" ]] && ! grep -q 'ERROR: \|invariant broken' "${log}"; then
    pass "fuzz ${target}: ${runs:-?} executions in ${elapsed} s"
    if [[ -n "${QV_FUZZ_MERGE:-}" ]]; then
      mkdir -p "${QV_FUZZ_MERGE}/${target}"
      "${BUILD}/bin/fuzz_${target}" -merge=1 ${MAX_LEN[${target}]:+-max_len=${MAX_LEN[${target}]}} \
        "${QV_FUZZ_MERGE}/${target}" "${work}/${target}/corpus" >"${log}.merge" 2>&1 ||
        fail "fuzz ${target}: the merge failed" "$(tail -5 "${log}.merge")"
    fi
  else
    for f in "${findings[@]}"; do
      [[ -e "${f}" ]] || continue
      known=""
      for c in "${corpus}"/*; do cmp -s -- "${f}" "${c}" && known="${c}"; done
      [[ -n "${known}" ]] && continue  # a regression case that still fails
      cp -- "${f}" "${corpus}/regression-$(sha1sum <"${f}" | cut -c1-16)"
    done
    fail "fuzz ${target}: ${runs:-?} executions in ${elapsed} s, exit ${rc}" \
      "$(grep -m3 -E 'invariant broken|ERROR:|SUMMARY:|runtime error' "${log}")" \
      "the input is kept in tests/fuzz/corpus/${target}/; full log follows" \
      "$(tail -60 "${log}")"
  fi
done
figure_line="$(printf '%s, ' "${figures[@]}")"
echo "fuzz figures: executions ${figure_line%, }"
finish
