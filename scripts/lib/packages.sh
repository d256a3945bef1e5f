# shellcheck shell=bash
# qv_install_packages: installs with apt-get whatever of the build and test
# tools is missing (apt-get update once first). Nothing needs installing by
# hand. Each package is here because a step uses it:
#   cmake ninja-build g++        both builds
#   libgtest-dev                 the native tests (find_package(GTest))
#   googletest                   its sources, built for Windows (/usr/src/googletest)
#   g++-mingw-w64-x86-64         the Windows build (with windmc and windres)
#   wine wine64                  the Windows tests, the end-to-end scripts, the demo
#   procps                       pgrep and ps in the Wine helpers and the watcher's script
#   the shellcheck tool          the shell script stage of scripts/test
#   wixl                         builds the Windows Installer package
#   msitools                     msiinfo, which reads the package's tables in its test
#   snmpsim                      snmpsimd, the simulated SNMP agents that the network reader's
#                                end-to-end test, the demo and the benchmarks read; it brings
#                                python3, which also runs our malformed agent and the comparison
#                                with the recorded printers (standard library only)
#   snmp                         net-snmp's snmpget/snmpgetnext: waiting for an agent to answer,
#                                and the bare round trip of the read benchmark
#   iproute2                     ss: waiting for the malformed agent's port
#   nlohmann-json3-dev           a strict JSON reader for the native tests of qvctl's --json
#                                output (tests only; header-only, never in the product)
qv_install_packages() {
  local wanted=(cmake ninja-build g++ libgtest-dev googletest g++-mingw-w64-x86-64 wine wine64
    procps shellcheck wixl msitools clang snmpsim snmp iproute2 nlohmann-json3-dev)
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
