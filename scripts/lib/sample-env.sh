# shellcheck shell=bash
# A sample installation inside a Wine environment (scripts/lib/wine-env.sh
# started first): the test port monitor presenting TCP/IP and dynamic USB
# ports, printers registered with the spooler, the stand-in status reader
# modules answering from HKLM\Software\QvTestReaders, and the programs in
# C:\qv. Used by scripts/demo and the end-to-end suite.
#
#   sample_install BIN          copies the programs and modules to C:\qv
#   sample_printer NAME PORT DRIVER [ATTRIBUTES]   (one .reg block to stdout)
#   sample_port MONITORKEY PORT [ADDRESS]          (one .reg block to stdout)
#   sample_monitors BIN         the two monitor keys (.reg blocks to stdout)
#   sample_reader_record KIND SUBJECT CODE         a reader's answer (.reg)
#   sample_apply FILE           imports a REGEDIT4 file
#   service_state               prints the service's state (RUNNING, ...)
#   reg_value KEY NAME          the data column of one value, "" when absent
#   dword KEY NAME              a REG_DWORD as a decimal number
#   record_hex PRINTER          the stored record as hex, "" when absent
#   record_code PRINTER         its status code byte (2 hex digits)

QV_DIR_WIN='C:\qv'
QV_PRINT_KEY='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print'
QV_READERS_KEY='HKEY_LOCAL_MACHINE\Software\QvTestReaders'
QV_PRODUCT_KEY='HKEY_LOCAL_MACHINE\Software\Wow6432Node\Quenvar\Plimsett\TallyLantern'
# The programs' own names, as common/registry_paths.h and
# common/pass_pacing.h spell them (tests/common/spelled_again_test.cpp keeps
# these copies equal). The last three serve only the scripts that source
# this file.
QV_SERVICE_NAME='qvNADB'
QV_STATUS_DATABASE_KEY="${QV_PRODUCT_KEY}\\Status Database"
# shellcheck disable=SC2034
{
  QV_HEALTH_KEY="${QV_PRODUCT_KEY}\\Health"
  QV_PORT_DATABASE_KEY="${QV_STATUS_DATABASE_KEY}\\Port"
  QV_PASS_BUDGET_MS=5800
}

sample_install() {
  local bin="$1" dir="${WINEPREFIX}/drive_c/qv" f
  mkdir -p "${dir}"
  for f in qvNADB.exe qvctl.exe qvSMWatcher.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll; do
    [[ -f "${bin}/${f}" ]] && cp "${bin}/${f}" "${dir}/"
  done
  # The clean-up batch leaves a mark, so that a test can see it ran.
  printf 'echo cleaned> "%s\\cleanup-ran.txt"\r\n' "${QV_DIR_WIN}" >"${dir}/qvksmDel1.bat"
}

sample_monitors() {
  cat <<REG
[${QV_PRINT_KEY}\\Monitors\\QvTest Network]
"Driver"="C:\\\\qv\\\\qvtestmon.dll"
"MonitorName"="TCPMON.DLL"

[${QV_PRINT_KEY}\\Monitors\\QvTest Usb]
"Driver"="C:\\\\qv\\\\qvtestmon.dll"
"MonitorName"="Dynamic Print Monitor"

REG
}

sample_port() {  # MONITORKEY PORT [ADDRESS]
  printf '%s\n' "[${QV_PRINT_KEY}\\Monitors\\$1\\Ports\\$2]"
  [[ -n "${3:-}" ]] && echo "\"IPAddress\"=\"$3\""
  echo
}

sample_printer() {  # NAME PORT DRIVER [ATTRIBUTES]
  cat <<REG
[${QV_PRINT_KEY}\\Printers\\$1]
"Name"="$1"
"Port"="$2"
"Printer Driver"="$3"
"Print Processor"="WinPrint"
"Datatype"="RAW"
"Attributes"=dword:$(printf '%08x' "${4:-0}")
"Status"=dword:00000000

REG
}

# A 108-byte record: bytes 0..8 count up, byte 9 is the code, the rest 0x11.
sample_record_hex() {  # CODE (two hex digits)
  local bytes=() i
  for i in 0 1 2 3 4 5 6 7 8; do bytes+=("$(printf '%02x' $((i + 1)))"); done
  bytes+=("$1")
  for ((i = 10; i < 108; i++)); do bytes+=("11"); done
  local IFS=,
  echo "${bytes[*]}"
}

sample_reader_record() {  # KIND (Net|Usb|Link) SUBJECT CODE
  printf '%s\n' "[${QV_READERS_KEY}\\$1\\$2]"
  echo "\"Record\"=hex:$(sample_record_hex "$3")"
  echo
}

sample_apply() {  # FILE
  wine_run 60 regedit /S "$(winepath -w "$1")" >/dev/null 2>&1
}

service_state() {
  wine_run 30 sc query "${QV_SERVICE_NAME}" 2>/dev/null | tr -d '\r' |
    awk '/STATE/ {print $4; exit}'
}

reg_value() {  # KEY NAME
  wine_run 30 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name {print $NF; exit}'
}

dword() {  # KEY NAME
  local v
  v="$(reg_value "$1" "$2")"
  [[ -n "${v}" ]] && echo $((v))
}

record_hex() {  # PRINTER [KEY]
  local key="${2:-${QV_STATUS_DATABASE_KEY}}"
  wine_run 30 reg query "${key}" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name && $2 == "REG_BINARY" {print $3; exit}'
}

record_code() {  # PRINTER [KEY]
  local hex
  hex="$(record_hex "$@")"
  [[ ${#hex} -ge 20 ]] && echo "${hex:18:2}" | tr 'a-f' 'A-F'
}
