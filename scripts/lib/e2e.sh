# shellcheck shell=bash
# The opening every end-to-end script shares: the counting checks, the Wine
# environment and the sample scene helpers; BIN, the Windows build's
# programs (BUILD_WIN names the build directory); and
#   e2e_need FILE...   ends the script with a failed check unless every
#                      FILE is in BIN
# The sourcing script sets ROOT, the checkout, first.
# shellcheck source=checks.sh
source "${ROOT}/scripts/lib/checks.sh"
# shellcheck source=wine-env.sh
source "${ROOT}/scripts/lib/wine-env.sh"
# shellcheck source=sample-env.sh
source "${ROOT}/scripts/lib/sample-env.sh"

BIN="${BUILD_WIN:?BUILD_WIN must name the Windows build directory}/bin"

e2e_need() {
  local f
  for f in "$@"; do
    [[ -f "${BIN}/${f}" ]] || abort "${f} is missing from ${BIN}"
  done
}
