#!/usr/bin/env bash
# Builds the Windows Installer package from the Windows build's programs.
#
# Usage: packaging/build-msi.sh VERSION BIN_DIR OUTPUT.msi
#   VERSION   the programs' version (QV_VERSION in CMakeLists.txt), e.g. 1.123
#   BIN_DIR   the folder with qvNADB.exe, qvSMWatcher.exe, readers/qvksmnet.dll and
#             readers/qvksmusb.dll
#
# The build target "msi_package" of the Windows build calls this with the tree's own
# version: cmake --build build/win --target msi_package
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 VERSION BIN_DIR OUTPUT.msi" >&2
  exit 2
fi
VERSION="$1"
BIN_DIR="$(cd "$2" && pwd)"
OUTPUT="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/TallyLantern.wxs"

for f in qvNADB.exe qvSMWatcher.exe readers/qvksmnet.dll readers/qvksmusb.dll; do
  if [[ ! -f "${BIN_DIR}/${f}" ]]; then
    echo "$0: ${BIN_DIR}/${f} is missing" >&2
    exit 1
  fi
done
if ! command -v wixl >/dev/null; then
  echo "$0: wixl is not installed (Debian package wixl)" >&2
  exit 1
fi

# wixl looks for the files named in the source relative to the working
# folder. Written beside the output first, so that a failed build leaves no
# half-written package under the final name.
cd "${BIN_DIR}"
wixl -a x64 -D "Version=${VERSION}" -o "${OUTPUT}.tmp" "${SOURCE}"
mv -f -- "${OUTPUT}.tmp" "${OUTPUT}"
