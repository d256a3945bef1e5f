#!/usr/bin/env bash
# Deliberately faulty builds, run by hand (not in CI): each *.patch here
# breaks the product in one way that one test stage claims to catch. For
# each patch this applies it to a copy of the checkout, builds what the
# stage needs and runs that stage alone; the stage must fail. It prints a
# table: fault, stage, caught or missed.
#
# A patch's first line names its stage:
#   Stage: fuzz TARGET    tests/fuzz/run.sh TARGET (QV_FUZZ_SECONDS, default 15)
#   Stage: soak           tests/e2e/soak.sh (QV_SOAK_* as usual)
#   Stage: crash          tests/e2e/crash.sh (QV_CRASH_ROUNDS as usual)
# The second line says what the fault is.
#
# Usage: tests/faults/run.sh [PATCH...]     (default: every patch here)
#   QV_FAULT_DIR   work directory (default build/faults): the copy in src/,
#                  its builds beside it, kept between runs so that only
#                  what a patch touches is built again
#   QV_FAULT_BASE_PATCH  a patch applied under every fault (a product change
#                  that the checks already expect but the checkout lacks)
set -u

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "${HERE}/../.." && pwd)"
WORK="${QV_FAULT_DIR:-${ROOT}/build/faults}"
SRC="${WORK}/src"

# shellcheck source=../../scripts/lib/checks.sh
source "${ROOT}/scripts/lib/checks.sh"

patches=("$@")
if [[ ${#patches[@]} -eq 0 ]]; then patches=("${HERE}"/*.patch); fi

# The copy follows the checkout (committed or not); a file is written only
# when it differs, so that its time stamp tells the builds what changed.
sync_copy() {
  local f
  mkdir -p "${SRC}"
  # Inputs that a fuzz run kept from an earlier fault go.
  rm -rf -- "${SRC}/tests/fuzz/corpus"
  while IFS= read -r f; do
    [[ -f "${ROOT}/${f}" ]] || continue
    if ! cmp -s -- "${ROOT}/${f}" "${SRC}/${f}"; then
      mkdir -p "$(dirname -- "${SRC}/${f}")"
      cp -- "${ROOT}/${f}" "${SRC}/${f}"
    fi
  done < <(git -C "${ROOT}" ls-files --cached --others --exclude-standard)
}

build_win() {
  cmake -S "${SRC}" -B "${WORK}/win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="${SRC}/cmake/mingw-w64-x86_64.cmake" \
    ${CCACHE:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache} >"${WORK}/win.configure.log" 2>&1 &&
    cmake --build "${WORK}/win" -j "${QV_JOBS:-2}" --target qvNADB qvctl qvSMWatcher \
      qv_soak_driver qvksmnet qvksmusb qvtestmon >"${WORK}/win.build.log" 2>&1
}

CCACHE="$(command -v ccache || true)"
rows=()
for patch in "${patches[@]}"; do
  fault="$(basename "${patch}" .patch)"
  stage="$(sed -n '1s/^Stage: //p' "${patch}")"
  what="$(sed -n '2p' "${patch}")"
  echo "== ${fault} (${stage}): ${what}"
  sync_copy
  if [[ -n "${QV_FAULT_BASE_PATCH:-}" ]] && ! patch -s -p1 -d "${SRC}" <"${QV_FAULT_BASE_PATCH}"; then
    abort "the base patch does not apply"
  fi
  if ! patch -s -p1 -d "${SRC}" <"${patch}"; then
    fail "${fault}: the patch does not apply"
    rows+=("${fault}|${stage}|does not apply")
    continue
  fi
  log="${WORK}/${fault}.log"
  case "${stage}" in
    fuzz\ *)
      BUILD_FUZZ="${WORK}/fuzz" bash "${SRC}/tests/fuzz/run.sh" "${stage#fuzz }" >"${log}" 2>&1
      ;;
    soak | crash)
      if build_win; then
        BUILD_WIN="${WORK}/win" bash "${SRC}/tests/e2e/${stage}.sh" >"${log}" 2>&1
      else
        { cat "${WORK}/win.configure.log" "${WORK}/win.build.log" 2>/dev/null | tail -20
          echo "the Windows build did not build"; } >"${log}"
        false
      fi
      ;;
    *)
      echo "unknown stage" >"${log}"
      true
      ;;
  esac
  rc=$?
  # Undo the patches in the copy; the next sync writes the files back anyway.
  patch -s -R -p1 -d "${SRC}" <"${patch}" || true
  if [[ -n "${QV_FAULT_BASE_PATCH:-}" ]]; then patch -s -R -p1 -d "${SRC}" <"${QV_FAULT_BASE_PATCH}" || true; fi
  if [[ ${rc} -ne 0 ]] && ! grep -q 'does not build\|did not build\|could not be configured' "${log}"; then
    pass "${fault}: caught by ${stage}"
    rows+=("${fault}|${stage}|caught")
  else
    fail "${fault}: missed by ${stage} (exit ${rc})" "$(tail -5 "${log}")"
    rows+=("${fault}|${stage}|missed")
  fi
  grep -m2 -E 'invariant broken|FAIL' "${log}" | sed 's/^/   /'
done

echo
printf '%-32s %-26s %s\n' "fault" "stage" "result"
for row in "${rows[@]}"; do
  IFS='|' read -r a b c <<<"${row}"
  printf '%-32s %-26s %s\n' "${a}" "${b}" "${c}"
done
finish
