#!/usr/bin/env bash
# The Windows Installer package under Wine's installer, black box:
#   - what the package holds (the two programs, and our network and USB
#     reader modules, each a feature of its own);
#   - a silent install registers the service and the event source exactly
#     as "qvNADB.exe -i" does in a second, fresh prefix, field by field, and
#     puts the programs under Program Files with one installed-programs entry;
#   - the installation folder and the product key get their access lists;
#   - the service runs with the stand-in reader modules beside it and stores
#     a record;
#   - the same package with a higher version, installed while the service
#     runs, stops it, replaces the programs and leaves one registration and
#     one entry, and the status database;
#   - a damaged package is refused with the installer's own error and changes
#     nothing;
#   - a silent removal while the service runs leaves no service and no
#     programs, and the status database and the user's settings stay;
#   - installed without the network reader feature (ADDLOCAL=Programs), the
#     package leaves a printer maker's qvksmnet.dll as it is, and so does
#     its removal; installed without the USB reader feature, it leaves a
#     maker's qvksmusb.dll as it is, and so do an upgrade and the removal;
#     the feature added later (ADDLOCAL=UsbReader) installs ours, and
#     REMOVE=UsbReader takes it away again;
#   - the installation folder is made the administrators' before any file
#     lands in it; an install into a folder whose parent lets others take
#     it away, or that holds a file others may change, is refused with an
#     error line in the log and 1603, before any file, the parent left as
#     it was; the service says at its start, in the health record and
#     through qvctl, when its folder, its program or the folder's parent is
#     not safe, and runs on.
#
# Wine keeps no security of its own for files: it derives an owner (always
# the prefix's one user, whatever was set) and a list from the Unix mode
# (the mode's "others" bits are an entry for everyone). So what these
# checks can show is an entry for everyone (S-1-1-0) and how the package
# and the service weigh it; that a user's SID as the owner is replaced by
# the administrators, that a list is protected, and entries for users or
# authenticated users and inherited ones cannot be shown here (the unit
# tests show those rules over the doubles). Wine's installer also copies
# the files at InstallFiles itself and runs deferred custom actions only at
# InstallFinalize: that the folder is secured before the first file is
# shown by the package's sequence, not by running it here.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/msi_package.sh
# Needs <BUILD_WIN>/TallyLantern-<version>-x64.msi (the build target
# msi_package) and the fixtures qvksmnet.dll, qvksmusb.dll, qvtestmon.dll.
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

packages=("${BUILD_WIN}"/TallyLantern-*-x64.msi)
[[ ${#packages[@]} -eq 1 && -f "${packages[0]}" ]] ||
  abort "expected one TallyLantern-<version>-x64.msi in ${BUILD_WIN} (build the target msi_package)"
PACKAGE="${packages[0]}"
e2e_need qvNADB.exe qvSMWatcher.exe qvksmnet.dll qvksmusb.dll qvtestmon.dll readers/qvksmnet.dll \
  readers/qvksmusb.dll access_probe.exe qvctl.exe

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qv-msi-e2e.XXXXXX")"
# shellcheck disable=SC2317  # the EXIT trap
on_exit() {
  local rc=$?
  wine_env_stop
  rm -rf -- "${WORK}"
  return "${rc}"
}
trap on_exit EXIT
# A fresh prefix; wine_env_start sets a trap of its own, which on_exit
# replaces again (it stops the server too).
start_prefix() {
  wine_env_start || abort "no Wine environment"
  trap on_exit EXIT
  trap 'exit 130' INT TERM
}

# --- The package itself ------------------------------------------------------
table() { msiinfo export "${PACKAGE}" "$1" 2>/dev/null | tr -d '\r' | tail -n +4; }
VERSION="$(table Property | awk -F'\t' '$1 == "ProductVersion" {print $2}')"
check "the file name carries the package's version" "TallyLantern-${VERSION}-x64.msi" \
  "${PACKAGE##*/}"
check "the package installs the two programs and the two reader modules" \
  "qvNADB.exe qvSMWatcher.exe qvksmnet.dll qvksmusb.dll" \
  "$(table File | awk -F'\t' '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')"
# "FEATURE COMPONENT FILE" for each reader module.
for reader in "NetworkReader NetworkReaderModule qvksmnet.dll" \
  "UsbReader UsbReaderModule qvksmusb.dll"; do
  read -r feature component file <<<"${reader}"
  check "${file} is a feature of its own, installed by default" "${feature} 1" \
    "$(table Feature | awk -F'\t' -v f="${feature}" '$1 == f {print $1, $6}')"
  check "the feature ${feature} holds the module alone" "${feature} ${component}" \
    "$(table FeatureComponents | awk -F'\t' -v f="${feature}" -v c="${component}" '$2 == c || $1 == f {print $1, $2}' | tr '\n' ' ' | sed 's/ $//')"
  check "the component ${component} is ${file} alone" "${component} ${file}" \
    "$(table File | awk -F'\t' -v c="${component}" -v n="${file}" '$2 == c || $3 == n {print $2, $3}' | tr '\n' ' ' | sed 's/ $//')"
done
# The upgrade entry that finds an older version asks for its feature states
# (attribute MigrateFeatures, 1), and MigrateFeatureStates applies them.
check "the upgrade carries the older product's feature states over" "1 1" \
  "$(table Upgrade | awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED" {print $5 % 2}') $(table InstallExecuteSequence | awk -F'\t' '$1 == "MigrateFeatureStates"' | wc -l)"
check "the package is per machine" 1 "$(table Property | awk -F'\t' '$1 == "ALLUSERS" {print $2}')"
sequence_of() { table InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a {print $3}'; }
secure_at="$(sequence_of SecureInstallFolder)"
check_true "the installation folder is made the administrators' after CreateFolders (${secure_at})" \
  test "${secure_at:-0}" -gt "$(sequence_of CreateFolders)"
check_true "and before InstallFiles" test "${secure_at:-99999}" -lt "$(sequence_of InstallFiles)"

# The same package with a higher version, for the upgrade.
HIGHER="${VERSION%.*}.$((${VERSION##*.} + 1))"
"${ROOT}/packaging/build-msi.sh" "${HIGHER}" "${BIN}" "${WORK}/TallyLantern-${HIGHER}-x64.msi" ||
  abort "the package with version ${HIGHER} could not be built"

SERVICE_KEY='HKLM\System\CurrentControlSet\Services\qvNADB'
EVENT_KEY='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\qvNADB'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
DIR_WIN='C:\Program Files\Quenvar\TallyLantern'
PRODUCT_NAME='TallyLantern printer status back end'

# The values of a key, one "name<TAB>type<TAB>data" line each, sorted; ""
# when the key is absent.
key_values() {
  wine_run 30 reg query "$1" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    \([^ ].*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1\t\2\t\3/p; s/^    \([^ ].*\)    \(REG_[A-Z_]*\)$/\1\t\2\t/p' |
    sort
}
# "version count": the installed-programs entries of the package.
installed_entries() {
  wine_run 60 reg query "${UNINSTALL_KEY}" /s 2>/dev/null | tr -d '\r' |
    awk -v name="${PRODUCT_NAME}" '
      /^HKEY/ { key = $0 }
      $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); if ($0 == name) ours[key] = 1 }
      $1 == "DisplayVersion" { version[key] = $3 }
      END { n = 0; v = ""; for (k in ours) { n++; v = version[k] } print v, n }'
}
# msiexec_code ARGS...: runs the installer silently and prints its exit
# code whole (a Linux exit status keeps only the low byte), through cmd's
# ERRORLEVEL. The arguments hold no blanks.
msiexec_code() {
  printf '@echo off\r\nstart /wait msiexec %s /qn\r\necho %%ERRORLEVEL%%\r\n' "$*" \
    >"${WINEPREFIX}/drive_c/msiexec.bat"
  wine_run 300 cmd /c 'C:\msiexec.bat' 2>/dev/null | tr -d '\r' | tail -n 1
}
# How many services the service manager starts from a qvNADB.exe.
service_registrations() {
  wine_run 60 reg query 'HKLM\System\CurrentControlSet\Services' /s 2>/dev/null | tr -d '\r' |
    grep -c -i '^ *ImagePath .*qvNADB\.exe'
}
# Compares two key_values listings value by value.
compare_values() {  # WHAT REFERENCE ACTUAL
  local what="$1" reference="$2" actual="$3" name line
  if [[ -z "${reference}" ]]; then
    fail "${what}: the reference has no values"
    return
  fi
  while IFS= read -r line; do
    name="${line%%$'\t'*}"
    check "${what}: ${name}" "${line}" "$(grep -F -- "${name}"$'\t' <<<"${actual}" | head -n 1)"
  done <<<"${reference}"
  check "${what}: no other values" "$(wc -l <<<"${reference}")" "$(wc -l <<<"${actual}")"
}

# --- The reference: "qvNADB.exe -i" in a fresh prefix ---------------------------
start_prefix
mkdir -p "${WINEPREFIX}/drive_c/Program Files/Quenvar/TallyLantern"
cp "${BIN}/qvNADB.exe" "${WINEPREFIX}/drive_c/Program Files/Quenvar/TallyLantern/"
wine_run 60 "${DIR_WIN}\\qvNADB.exe" -i >/dev/null 2>&1
REFERENCE_SERVICE="$(key_values "${SERVICE_KEY}")"
REFERENCE_EVENT="$(key_values "${EVENT_KEY}")"
wine_env_stop

# --- Install into a fresh prefix ---------------------------------------------------
start_prefix
cp "${PACKAGE}" "${WINEPREFIX}/drive_c/package.msi"
cp "${WORK}/TallyLantern-${HIGHER}-x64.msi" "${WINEPREFIX}/drive_c/higher.msi"
INSTALLED="${WINEPREFIX}/drive_c/Program Files/Quenvar/TallyLantern"

check "msiexec /i /qn succeeds" 0 "$(msiexec_code /i 'C:\package.msi')"
compare_values "service registration as -i makes it" "${REFERENCE_SERVICE}" \
  "$(key_values "${SERVICE_KEY}")"
compare_values "event source as -i writes it" "${REFERENCE_EVENT}" "$(key_values "${EVENT_KEY}")"
check "the service manager knows the service, stopped" STOPPED "$(service_state)"
check "the programs and the modules are installed under Program Files, nothing else" \
  "qvNADB.exe qvSMWatcher.exe qvksmnet.dll qvksmusb.dll" \
  "$(find "${INSTALLED}" -mindepth 1 -printf '%f\n' 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')"
check_true "qvksmnet.dll is our network reader module" cmp -s "${BIN}/readers/qvksmnet.dll" \
  "${INSTALLED}/qvksmnet.dll"
check_true "qvksmusb.dll is our USB reader module" cmp -s "${BIN}/readers/qvksmusb.dll" \
  "${INSTALLED}/qvksmusb.dll"
check_true "qvNADB.exe is the built program" cmp -s "${BIN}/qvNADB.exe" "${INSTALLED}/qvNADB.exe"
check_true "qvSMWatcher.exe is the built program" cmp -s "${BIN}/qvSMWatcher.exe" \
  "${INSTALLED}/qvSMWatcher.exe"
check "one installed-programs entry with the package's version" "${VERSION} 1" \
  "$(installed_entries)"

# --- Who may do what -----------------------------------------------------------------
# The access lists the package set, read back through the security API:
# the entries, without the list's control flags (Wine does not report a
# list as protected) and without the owner.
cp "${BIN}/access_probe.exe" "${WINEPREFIX}/drive_c/"
access_list() {
  wine_run 30 'C:\access_probe.exe' "$1" 2>/dev/null | tr -d '\r' | sed 's/^O:[^:]*D:/D:/'
}
entries() { sed 's/^D:[A-Z]*(/D:(/'; }
PRODUCT='HKLM\Software\Wow6432Node\Quenvar\Plimsett\TallyLantern'
check "the product key: users read, administrators and the system have full control" \
  'D:(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)' "$(access_list "${PRODUCT}" | entries)"
check "Printers: users also create printer keys and set values, and delete printer keys" \
  'D:(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)(A;;DCLC;;;BU)(A;CIIO;DCLCSD;;;BU)' \
  "$(access_list "${PRODUCT}\\Printers" | entries)"
check "the queue key as the service makes it" 'D:(A;;CCDCLCSWRPRC;;;WD)(A;;KA;;;BA)' \
  "$(access_list "${PRODUCT}\\MQ" | entries)"
# Windows keeps the folder's list as set: administrators and the system
# full control, users read and execute. Wine keeps none and derives one
# from the folder's Unix mode; what both show is that no one but the
# system, the administrators and the folder's owner may write there.
folder_list="$(wine_run 30 'C:\access_probe.exe' "${DIR_WIN}" 2>/dev/null | tr -d '\r')"
folder_owner="$(sed -n 's/^O:\([^D]*\)D:.*/\1/p' <<<"${folder_list}")"
writers="$(grep -o '(A;[^)]*)' <<<"${folder_list}" | awk -F';' -v owner="${folder_owner}" '
  { who = $6; sub(/\)$/, "", who); rights = $3 }
  who != "SY" && who != "BA" && who != owner &&
    rights != "0x1200a9" && rights != "FR" && rights != "FX" && rights != "FRFX" { print who ":" rights }')"
check_true "the installation folder's list reads back (${folder_list})" test -n "${folder_list}"
check "no one but the system, the administrators and the owner may write the installation folder" \
  "" "${writers}"

# --- The service runs with the reader modules beside it -----------------------------
# The administrator puts the stand-in reader modules beside the program (over
# ours: the printer here is a USB one); the test port monitor presents a USB
# port with a supported printer on it.
cp "${BIN}/qvksmnet.dll" "${BIN}/qvksmusb.dll" "${INSTALLED}/"
sample_install "${BIN}"
reg="${WINEPREFIX}/drive_c/msi.reg"
USER_PRINTER_KEY="HKEY_CURRENT_USER\\Software\\Wow6432Node\\Quenvar\\Plimsett\\TallyLantern\\Printers\\QvUsb"
{
  echo REGEDIT4
  echo
  sample_monitors
  sample_port "QvTest Usb" "USB001"
  sample_printer QvUsb USB001 "Quenvar Brightmoor 5120"
  sample_reader_record Usb QvUsb 03
  # A per-user setting of the user-interface program, which removal keeps.
  printf '%s\n' "[${USER_PRINTER_KEY}]"
  echo '"Copies"=dword:00000002'
  echo
} >"${reg}"
sample_apply "${reg}" || abort "the sample printer could not be registered"

wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the installed service runs" RUNNING "$(service_state)"
wait_for 30 output_is 03 record_code QvUsb
check "it stores the reader's record" 03 "$(record_code QvUsb)"

# --- A higher version over it while the service runs -----------------------------------
# A mark appended to the installed program (harmless trailing bytes) shows
# whether the upgrade replaced it.
printf 'old copy' >>"${INSTALLED}/qvNADB.exe"
check "msiexec /i of the higher version succeeds" 0 "$(msiexec_code /i 'C:\higher.msi')"
check "the running service was stopped" STOPPED "$(service_state)"
check_true "qvNADB.exe was replaced" cmp -s "${BIN}/qvNADB.exe" "${INSTALLED}/qvNADB.exe"
check_true "qvSMWatcher.exe is the new package's" cmp -s "${BIN}/qvSMWatcher.exe" \
  "${INSTALLED}/qvSMWatcher.exe"
compare_values "after the upgrade, the registration" "${REFERENCE_SERVICE}" \
  "$(key_values "${SERVICE_KEY}")"
check "one registration of the service" 1 "$(service_registrations)"
check "one installed-programs entry, with the higher version" "${HIGHER} 1" "$(installed_entries)"
check "the status database stays" 03 "$(record_code QvUsb)"
check_true "the upgrade put our USB reader back" cmp -s "${BIN}/readers/qvksmusb.dll" \
  "${INSTALLED}/qvksmusb.dll"
# Wine has no USB printers: the stand-ins again, for the record.
cp "${BIN}/qvksmnet.dll" "${BIN}/qvksmusb.dll" "${INSTALLED}/"
wine_run 60 sc start qvNADB >/dev/null 2>&1
wait_for 60 output_is RUNNING service_state
check "the upgraded service runs" RUNNING "$(service_state)"

# --- A damaged package ------------------------------------------------------------------
head -c 300000 "${WORK}/TallyLantern-${HIGHER}-x64.msi" >"${WINEPREFIX}/drive_c/damaged.msi"
installed_files() { find "${INSTALLED}" -maxdepth 1 -type f -printf '%f %s\n' | sort; }
before="$(key_values "${SERVICE_KEY}")|$(installed_entries)|$(installed_files)"
code="$(msiexec_code /i 'C:\damaged.msi')"
# Windows' installer answers a package it cannot open with 1620
# (ERROR_INSTALL_PACKAGE_INVALID), Wine's with 1627 (ERROR_FUNCTION_FAILED).
check_true "a damaged package is refused with the installer's error (${code})" \
  test "${code}" = 1620 -o "${code}" = 1627
check "the damaged package changes nothing" "${before}" \
  "$(key_values "${SERVICE_KEY}")|$(installed_entries)|$(installed_files)"
check "the service runs on" RUNNING "$(service_state)"

# --- Removal while the service runs -------------------------------------------------------
check "msiexec /x /qn succeeds" 0 "$(msiexec_code /x 'C:\higher.msi')"
check "no service is left" "" "$(key_values "${SERVICE_KEY}")"
check "the service manager no longer knows it" "" "$(service_state)"
check_true "no qvNADB.exe is left" test ! -e "${INSTALLED}/qvNADB.exe"
check_true "no qvSMWatcher.exe is left" test ! -e "${INSTALLED}/qvSMWatcher.exe"
check "the package's event source is removed with it" "" "$(key_values "${EVENT_KEY}")"
check "no installed-programs entry is left" " 0" "$(installed_entries)"
check "the status database stays" 03 "$(record_code QvUsb)"
check "the user's settings stay" 2 "$(dword "${USER_PRINTER_KEY}" Copies)"
check_true "the network reader module is removed with it" test ! -e "${INSTALLED}/qvksmnet.dll"
check_true "the USB reader module is removed with it" test ! -e "${INSTALLED}/qvksmusb.dll"

# --- A site with a printer maker's reader module leaves the feature out -------------------
mkdir -p "${INSTALLED}"
printf 'a printer maker'"'"'s module' >"${INSTALLED}/qvksmnet.dll"
cp "${INSTALLED}/qvksmnet.dll" "${WORK}/maker.dll"
check "msiexec /i ADDLOCAL=Programs succeeds" 0 "$(msiexec_code /i 'C:\package.msi' ADDLOCAL=Programs)"
check_true "the programs are installed" test -f "${INSTALLED}/qvNADB.exe"
check_true "the maker's qvksmnet.dll stays as it was" cmp -s "${WORK}/maker.dll" \
  "${INSTALLED}/qvksmnet.dll"
check "msiexec /x succeeds" 0 "$(msiexec_code /x 'C:\package.msi')"
check_true "no qvNADB.exe is left" test ! -e "${INSTALLED}/qvNADB.exe"
check_true "the maker's qvksmnet.dll is still there" cmp -s "${WORK}/maker.dll" \
  "${INSTALLED}/qvksmnet.dll"
rm -f -- "${INSTALLED}/qvksmnet.dll"

# The same for the USB reader, left out alone: the network reader is
# installed, the maker's qvksmusb.dll is neither written nor removed by
# the install, an upgrade or the removal. The first install names what it
# installs (REMOVE alone on a product not yet installed installs nothing
# under Wine's installer), and so does the upgrade: Windows' installer
# carries the older product's feature states over (checked in the package
# above), Wine's installs every default feature.
mkdir -p "${INSTALLED}"
printf 'a printer maker'"'"'s USB module' >"${INSTALLED}/qvksmusb.dll"
cp "${INSTALLED}/qvksmusb.dll" "${WORK}/maker-usb.dll"
check "msiexec /i ADDLOCAL=Programs,NetworkReader succeeds" 0 \
  "$(msiexec_code /i 'C:\package.msi' ADDLOCAL=Programs,NetworkReader)"
check_true "our network reader is installed" cmp -s "${BIN}/readers/qvksmnet.dll" \
  "${INSTALLED}/qvksmnet.dll"
check_true "the maker's qvksmusb.dll stays as it was" cmp -s "${WORK}/maker-usb.dll" \
  "${INSTALLED}/qvksmusb.dll"
check "the higher version over it, ADDLOCAL=Programs,NetworkReader, succeeds" 0 \
  "$(msiexec_code /i 'C:\higher.msi' ADDLOCAL=Programs,NetworkReader)"
check "one installed-programs entry, with the higher version" "${HIGHER} 1" "$(installed_entries)"
check_true "the upgrade keeps our network reader" cmp -s "${BIN}/readers/qvksmnet.dll" \
  "${INSTALLED}/qvksmnet.dll"
check_true "the upgrade leaves the maker's qvksmusb.dll as it was" cmp -s \
  "${WORK}/maker-usb.dll" "${INSTALLED}/qvksmusb.dll"
check "msiexec /x succeeds" 0 "$(msiexec_code /x 'C:\higher.msi')"
check_true "our network reader is removed" test ! -e "${INSTALLED}/qvksmnet.dll"
check_true "the maker's qvksmusb.dll is still there" cmp -s "${WORK}/maker-usb.dll" \
  "${INSTALLED}/qvksmusb.dll"

# A site that later takes our USB reader adds the feature to the installed
# product: ours replaces the maker's; dropping the feature again removes
# ours and leaves the rest installed.
check "msiexec /i ADDLOCAL=Programs,NetworkReader succeeds" 0 \
  "$(msiexec_code /i 'C:\package.msi' ADDLOCAL=Programs,NetworkReader)"
check_true "the maker's qvksmusb.dll stays as it was" cmp -s "${WORK}/maker-usb.dll" \
  "${INSTALLED}/qvksmusb.dll"
check "msiexec /i ADDLOCAL=UsbReader succeeds" 0 \
  "$(msiexec_code /i 'C:\package.msi' ADDLOCAL=UsbReader)"
check_true "our USB reader is installed" cmp -s "${BIN}/readers/qvksmusb.dll" \
  "${INSTALLED}/qvksmusb.dll"
check "one installed-programs entry" "${VERSION} 1" "$(installed_entries)"
check "msiexec /i REMOVE=UsbReader succeeds" 0 "$(msiexec_code /i 'C:\package.msi' REMOVE=UsbReader)"
check_true "our USB reader is removed" test ! -e "${INSTALLED}/qvksmusb.dll"
check_true "the network reader stays" test -f "${INSTALLED}/qvksmnet.dll"
check_true "the programs stay" test -f "${INSTALLED}/qvNADB.exe"
check "msiexec /x succeeds" 0 "$(msiexec_code /x 'C:\package.msi')"
check_true "no qvNADB.exe is left" test ! -e "${INSTALLED}/qvNADB.exe"

# --- A folder others may take away, a user's folder, a planted file -----------------------
# msiexec_logged LOG ARGS...: as msiexec_code, with the installer's log
# (C:\LOG) kept; the log is then in ${WORK}/LOG.
msiexec_logged() {
  local log="$1"
  shift
  msiexec_code "$@" "/l*v" "C:\\${log}" >"${WORK}/code"
  tr -d '\r' <"${WINEPREFIX}/drive_c/${log}" >"${WORK}/${log}" 2>/dev/null
  cat "${WORK}/code"
}
security_of() { wine_run 30 'C:\access_probe.exe' "$1" 2>/dev/null | tr -d '\r'; }
USER_SID='S-1-5-21-1004336348-1177238915-682003330-1001'

# A parent folder that everyone may write (delete or rename what it holds).
mkdir -p "${WINEPREFIX}/drive_c/Shared"
chmod 777 "${WINEPREFIX}/drive_c/Shared"
before="$(security_of 'C:\Shared')"
check "an install below a folder others may take it away from fails with 1603" 1603 \
  "$(msiexec_logged shared.log /i 'C:\package.msi' 'INSTALLDIR=C:\Shared\TallyLantern')"
check_true "the log names the folder, the account and the right" grep -qxF \
  'The installation folder C:\Shared\TallyLantern is refused: C:\Shared lets S-1-1-0 delete or rename what it holds (delete child).' \
  "${WORK}/shared.log"
check_true "no file was installed" test ! -e "${WINEPREFIX}/drive_c/Shared/TallyLantern/qvNADB.exe"
check "no service was registered" "" "$(key_values "${SERVICE_KEY}")"
check "the parent folder is as it was" "${before}" "$(security_of 'C:\Shared')"

# A folder a user made beforehand, owned by the user, which everyone may
# write: it becomes the administrators' before the first file.
USER_DIR="${WINEPREFIX}/drive_c/Apps/TallyLantern"
mkdir -p "${USER_DIR}"
wine_run 30 'C:\access_probe.exe' --set 'C:\Apps\TallyLantern' \
  "O:${USER_SID}D:P(A;OICI;FA;;;${USER_SID})(A;OICI;FA;;;SY)(A;OICI;0x1301ff;;;WD)" >/dev/null 2>&1
check_true "the user's folder lets everyone write ($(security_of 'C:\Apps\TallyLantern'))" \
  grep -qF '(A;OICI;0x1301ff;;;WD)' <<<"$(security_of 'C:\Apps\TallyLantern')"
check "an install into the user's folder succeeds" 0 \
  "$(msiexec_logged apps.log /i 'C:\package.msi' 'INSTALLDIR=C:\Apps\TallyLantern')"
secured_line="$(grep -F 'The installation folder C:\Apps\TallyLantern is the administrators' "${WORK}/apps.log")"
check_true "the log says the folder was secured (${secured_line})" test -n "${secured_line}"
after="$(security_of 'C:\Apps\TallyLantern')"
check_true "everyone's write is gone from the folder (${after})" \
  test -n "${after}" -a "${after}" = "${after/0x1301ff;;;WD/}"
check_true "the programs are installed there" test -f "${USER_DIR}/qvNADB.exe"

# The service checks its own folder, program and the folder's parent at
# its start, says so and runs on.
HEALTH='HKLM\Software\Wow6432Node\Quenvar\Plimsett\TallyLantern\Health'
cp "${BIN}/qvctl.exe" "${USER_DIR}/"
program_unsafe() {
  wine_run 30 reg query "${HEALTH}" /v ProgramUnsafe 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ProgramUnsafe *REG_SZ *//p'
}
# start_and_read: starts the service, waits for its first record, stops it.
start_and_read() {
  wine_run 30 reg delete "${HEALTH}" /f >/dev/null 2>&1
  wine_run 60 sc start qvNADB >/dev/null 2>&1
  wait_for 60 output_is RUNNING service_state
  wait_for 30 test_health_written
  unsafe="$(program_unsafe)"
  qvctl_out="$(wine_run 60 'C:\Apps\TallyLantern\qvctl.exe' status 2>/dev/null | tr -d '\r')"
  state="$(service_state)"
  wine_run 90 net stop qvNADB >/dev/null 2>&1
  wait_for 30 output_is STOPPED service_state
}
# shellcheck disable=SC2317  # called through wait_for
test_health_written() { test -n "$(reg_value "${HEALTH}" LastPass)"; }
start_and_read
check "a safe folder: the record says nothing (${state})" "" "${unsafe}"
check_true "nor does qvctl" test "${qvctl_out}" = "${qvctl_out/NOT SAFE/}"
chmod o+w "${USER_DIR}"
start_and_read
check "a folder everyone may write: the record says so" \
  'C:\Apps\TallyLantern\ may be written by S-1-1-0' "${unsafe}"
check "and the service runs on" RUNNING "${state}"
check_true "qvctl status shows it" grep -qF \
  'Service program: NOT SAFE, C:\Apps\TallyLantern\ may be written by S-1-1-0' <<<"${qvctl_out}"
chmod o-w "${USER_DIR}"
chmod 777 "${WINEPREFIX}/drive_c/Apps"
start_and_read
check "a parent everyone may write: the record names it and the right" \
  "C:\\Apps lets S-1-1-0 take the program's folder away (delete child)" "${unsafe}"
check "and the service runs on" RUNNING "${state}"
chmod 755 "${WINEPREFIX}/drive_c/Apps"
rm -f -- "${USER_DIR}/qvctl.exe"
check "msiexec /x succeeds" 0 "$(msiexec_code /x 'C:\package.msi')"

# A file put in the folder beforehand that everyone may change: a module
# that the programs load from their own folder would run as LocalSystem (a
# qvNADB.exe there that looked newer would even be kept by the installer).
# (Wine's installer copies the files at InstallFiles itself and runs the
# deferred custom actions only at InstallFinalize, so here the check runs
# after the files were copied, and the refusal takes them back; Windows
# runs the action in its place in the sequence, checked above. A file the
# package does not install, here the clean-up batch that the service starts
# from its folder, shows the refusal under both.)
PLANTED_DIR="${WINEPREFIX}/drive_c/Planted/TallyLantern"
mkdir -p "${PLANTED_DIR}"
printf 'planted' >"${PLANTED_DIR}/qvksmDel1.bat"
chmod 666 "${PLANTED_DIR}/qvksmDel1.bat"
check "an install into a folder with a file others may change fails with 1603" 1603 \
  "$(msiexec_logged planted.log /i 'C:\package.msi' 'INSTALLDIR=C:\Planted\TallyLantern')"
check_true "the log names the file and the account" grep -qxF \
  'The installation folder C:\Planted\TallyLantern is refused: C:\Planted\TallyLantern\qvksmDel1.bat may be written by S-1-1-0.' \
  "${WORK}/planted.log"
check "the planted file is left as it was" planted "$(cat "${PLANTED_DIR}/qvksmDel1.bat")"
check_true "no program was installed" test ! -e "${PLANTED_DIR}/qvNADB.exe"
check "no service was registered" "" "$(key_values "${SERVICE_KEY}")"

finish
