#!/usr/bin/env bash
# Under Wine, with the test port monitor presenting a "TCPMON.DLL" port with
# an address and a "Dynamic Print Monitor" port, the Win32 spooler backend
# and the classification find network (with the address), USB and none, and
# "SymbolicLink" round-trips through the printer data. The stand-ins for
# the status reader modules answer from the registry and record each call.
#
# Needs BUILD_WIN: the absolute path of the Windows build directory.
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvtestmon.dll qvksmnet.dll qvksmusb.dll spooler_probe.exe

wine_env_start || abort "no Wine environment"

MONITOR_DLL="$(winepath -w "${BIN}/qvtestmon.dll" 2>/dev/null)"
MONITOR_DLL="${MONITOR_DLL//\\/\\\\}"
MONITORS='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors'
PRINTERS='HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Printers'
READERS='HKEY_LOCAL_MACHINE\Software\QvTestReaders'
REGFILE="${WINEPREFIX}/drive_c/spooler_setup.reg"

printer() {  # printer NAME PORT DRIVER
  cat <<REG
[${PRINTERS}\\$1]
"Name"="$1"
"Port"="$2"
"Printer Driver"="$3"
"Print Processor"="WinPrint"
"Datatype"="RAW"
"Attributes"=dword:00000000
"Status"=dword:00000000

REG
}

{
  echo 'REGEDIT4'
  echo
  echo "[${MONITORS}\\QvTest Network]"
  echo "\"Driver\"=\"${MONITOR_DLL}\""
  echo '"MonitorName"="TCPMON.DLL"'
  echo
  echo "[${MONITORS}\\QvTest Network\\Ports\\IP_10.0.0.7]"
  echo '"IPAddress"="10.0.0.7"'
  echo
  echo "[${MONITORS}\\QvTest Network\\Ports\\IP_NOADDR]"
  echo
  echo "[${MONITORS}\\QvTest Usb]"
  echo "\"Driver\"=\"${MONITOR_DLL}\""
  echo '"MonitorName"="Dynamic Print Monitor"'
  echo
  echo "[${MONITORS}\\QvTest Usb\\Ports\\USB001]"
  echo
  printer "QvNet" "IP_10.0.0.7" "Quenvar Lindwell 7260N"
  printer "QvNoAddress" "IP_NOADDR" "Quenvar Lindwell 7260NI"
  printer "QvUsb" "USB001" "Quenvar Brightmoor 5120"
  printer "QvLocal" "LPT1:" "Quenvar Lindwell 7260N"
  printer "QvPooled" "IP_10.0.0.7,USB001" "Quenvar Lindwell 7260N"
  printer "QvOther" "USB001" "Some Other Printer"
  # Reader answers: records of ten bytes with status code 0x42 and 0x43.
  printf '%s\n' "[${READERS}\\Net\\10.0.0.7]"
  echo '"Record"=hex:00,00,00,00,00,00,00,00,00,42'
  echo
  echo "[${READERS}\\Usb\\QvUsb]"
  echo '"Record"=hex:00,00,00,00,00,00,00,00,00,43'
  echo
  echo "[${READERS}\\Usb\\QvFailing]"
  echo '"Record"=hex:00,00,00,00,00,00,00,00,00,43'
  echo '"Fail"=dword:00000001'
  echo
  echo "[${READERS}\\Link\\USB001]"
  printf '%s\n' '"Name"="\\\\?\\usb#vid_1"'
  echo
} >"${REGFILE}"

sample_apply "${REGFILE}" || abort "the printers and monitors could not be registered"

probe() { wine_run 60 "${BIN}/spooler_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

listed="$(probe printers | sort | tr '\n' ' ')"
check "the backend enumerates the registered printers" \
  "QvLocal|LPT1:|Quenvar Lindwell 7260N QvNet|IP_10.0.0.7|Quenvar Lindwell 7260N QvNoAddress|IP_NOADDR|Quenvar Lindwell 7260NI QvOther|USB001|Some Other Printer QvPooled|IP_10.0.0.7,USB001|Quenvar Lindwell 7260N QvUsb|USB001|Quenvar Brightmoor 5120 " \
  "${listed}"
check "TCP/IP port: network with the monitor's address" "network 10.0.0.7" "$(probe classify QvNet)"
check "TCP/IP port without address: network, empty address" "network " "$(probe classify QvNoAddress)"
check "dynamic USB port: usb" "usb" "$(probe classify QvUsb)"
check "local port: none" "none" "$(probe classify QvLocal)"
check "pooled ports: none" "none" "$(probe classify QvPooled)"

link='\\?\usb#vid_1234&pid_5678#0001'
check "SymbolicLink is written and read back" \
  "updated=1 read=0 type=1 bytes=$(((${#link} + 1) * 2)) value=${link}" "$(probe link QvUsb "${link}")"
check "SymbolicLink equal: nothing to change" \
  "updated=1 read=0 type=1 bytes=$(((${#link} + 1) * 2)) value=${link}" "$(probe link QvUsb "${link}")"
check "an empty link name is stored as the empty string" \
  "updated=1 read=0 type=1 bytes=2 value=" "$(probe link QvUsb "")"

# The reader stand-ins, as the service binds them beside itself.
check "network reader answers from its record" "result=1 code=42" "$(probe net 10.0.0.7 public)"
check "network reader records the community name" "public" \
  "$(reg_value "${READERS}\\Net\\10.0.0.7" LastCommunity)"
check "network reader without a record fails" "result=0 code=00" "$(probe net 10.9.9.9 public)"
check "USB reader answers from its record" "result=1 code=43" "$(probe usb QvUsb USB001)"
check "USB reader records the port" "USB001" "$(reg_value "${READERS}\\Usb\\QvUsb" LastPort)"
check "USB reader told to fail fails" "result=0 code=00" "$(probe usb QvFailing USB001)"
check "link call answers the link name" 'result=1 name=\\?\usb#vid_1' "$(probe symlink USB001)"
check "link call records its capacity" "0x104" "$(reg_value "${READERS}\\Link\\USB001" LastCapacity)"
check "link call without a name answers false" "result=0 name=" "$(probe symlink USB002)"
check "each call is counted" "0x1" "$(reg_value "${READERS}\\Usb\\QvUsb" Calls)"

finish
