# shellcheck shell=bash
# qv_install_packages: installs with apt-get whatever of the build and test
# tools is missing (apt-get update once first). Nothing needs installing by
# hand.
qv_install_packages() {
  local wanted=(cmake ninja-build g++ googletest libgtest-dev g++-mingw-w64-x86-64 wine wine64
    xvfb procps)
  local missing=() pkg
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "${pkg}" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("${pkg}")
    fi
  done
  ((${#missing[@]} == 0)) && return 0
  echo "installing ${missing[*]}"
  local sudo=()
  ((EUID != 0)) && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || return 1
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}
