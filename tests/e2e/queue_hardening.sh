#!/usr/bin/env bash
# The message queue's safe forms under Wine, with the real service and the
# real registry: "NoAutoRun" removes a start-up entry only when its program
# lies in the service's own folder or one that "NoAutoRunFolders" in the
# service's own Parameters key lists (the same value in the product key, which
# users may be let write, counts for nothing), and the health record says
# what the worker made of the list; the
# worker acts on every command however the writes fall; and a stop leaves no
# "Quit" behind, even when the worker had already ended, so that the next
# run's worker serves the queue.
#
# Usage: BUILD_WIN=<abs path of the Windows build> tests/e2e/queue_hardening.sh
# Needs <BUILD_WIN>/bin/qvNADB.exe.
set -u

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../../scripts/lib/e2e.sh
source "${ROOT}/scripts/lib/e2e.sh"

e2e_need qvNADB.exe
wine_env_start || abort "no Wine environment"

DIR_UNIX="${WINEPREFIX}/drive_c/qvh"
mkdir -p "${DIR_UNIX}"
cp "${BIN}/qvNADB.exe" "${DIR_UNIX}/"
MQ="${QV_PRODUCT_KEY}\\MQ"
RUN='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'

post() {  # NAME [TEXT]
  wine_run 30 reg add "${MQ}" /v "$1" /t REG_SZ /d "${2:-x}" /f >/dev/null 2>&1
}
queue_names() {  # the names in the queue, one line
  wine_run 30 reg query "${MQ}" 2>/dev/null | tr -d '\r' |
    awk '$2 ~ /^REG_/ {printf "%s ", $1}'
}
start_service() {
  wine_run 60 sc start qvNADB >/dev/null 2>&1
  wait_for 60 output_is RUNNING service_state
}
stop_service() {
  wine_run 90 net stop qvNADB >/dev/null 2>&1
  wait_for 30 output_is STOPPED service_state
}

wine_run 60 sc create qvNADB binpath= 'C:\qvh\qvNADB.exe' >/dev/null 2>&1
# The administrator's list, in the service's own key: one folder with a
# trailing backslash, one without, and a drive's root, which is refused. The
# product key lists another folder, which must count for nothing.
PARAMETERS='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\qvNADB\Parameters'
wine_run 30 reg add "${PARAMETERS}" /v NoAutoRunFolders /t REG_MULTI_SZ \
  /d "C:\\UI\\\\0D:\\Other\\0E:\\" /f >/dev/null 2>&1
wine_run 30 reg add "${QV_PRODUCT_KEY}" /v NoAutoRunFolders /t REG_MULTI_SZ \
  /d 'C:\UIX' /f >/dev/null 2>&1
check "NoAutoRunFolders is a REG_MULTI_SZ" REG_MULTI_SZ \
  "$(wine_run 30 reg query "${PARAMETERS}" /v NoAutoRunFolders 2>/dev/null | tr -d '\r' |
    awk '$1 == "NoAutoRunFolders" {print $2}')"
start_service || abort "the service did not reach RUNNING"
HEALTH="${QV_PRODUCT_KEY}\Health"
# 4: the list was taken, less the drive's root.
wait_for 20 output_is 0x4 reg_value "${HEALTH}" NoAutoRunFolders
check "the health record says the list was taken, a root refused" 0x4 \
  "$(reg_value "${HEALTH}" NoAutoRunFolders)"

# --- NoAutoRun removes only entries in trusted folders -------------------------
# One import for the entries: each program a wine process less.
reg="${WINEPREFIX}/drive_c/queue_hardening.reg"
{
  echo REGEDIT4
  echo
  echo "[${RUN}]"
  printf '%s\n' '"QvInDir"="C:\\qvh\\ui.exe"'
  printf '%s\n' '"QvListed"="\"C:\\UI\\bin\\ui.exe\" /tray"'
  printf '%s\n' '"QvListed2"="d:\\other\\UI.exe"'
  printf '%s\n' '"QvPrefix"="C:\\UIX\\ui.exe"'
  printf '%s\n' '"QvGuard"="\"C:\\Program Files\\Guard\\agent.exe\" -boot"'
  printf '%s\n' '"QvDotDot"="C:\\UI\\..\\Windows\\evil.exe"'
  printf '%s\n' '"QvRoot"="E:\\ui.exe"'
  echo
} >"${reg}"
sample_apply "${reg}" || abort "the start-up entries could not be registered"
# A reading that comes back empty is asked again, within a deadline.
check_true "the start-up entries are in place" \
  wait_for 15 output_is 'C:\UI\..\Windows\evil.exe' reg_value "${RUN}" QvDotDot
for text in 'C:\qvh\ui.exe' 'C:\UI\bin\ui.exe' 'D:\Other\ui.exe' 'C:\UIX\ui.exe' \
  'C:\Program Files\Guard\agent.exe' 'C:\UI\..\Windows\evil.exe' 'E:\ui.exe'; do
  post NoAutoRun "${text}"
  wait_for 10 output_is "" reg_value "${MQ}" NoAutoRun ||
    fail "the worker takes NoAutoRun ${text}"
done
remaining=""
for name in QvInDir QvListed QvListed2 QvPrefix QvGuard QvDotDot QvRoot; do
  [[ -n "$(reg_value "${RUN}" "${name}")" ]] && remaining+="${name} "
done
check "entries in the program's folder and the listed ones go; the product key's list, a root and the others stay" \
  "QvPrefix QvGuard QvDotDot QvRoot " "${remaining}"

# --- Every command is acted on, however the writes fall ----------------------------
{
  echo REGEDIT4
  echo
  echo "[${MQ}]"
  for round in $(seq 1 12); do echo "\"Cmd${round}\"=\"x\""; done
  echo
} >"${reg}"
for _ in 1 2 3; do sample_apply "${reg}"; done
wait_for 10 output_is "" queue_names
check "a burst of commands is taken whole" "" "$(queue_names)"

# --- A stop leaves no "Quit"; the next run's worker serves -------------------------
stop_service
check "the stop left no Quit" "" "$(queue_names)"
start_service || abort "the service did not start again"
# The worker ends on a Quit of its own, so that the next stop finds no worker.
post Quit
wait_for 10 output_is "" queue_names
post AutoRun
wait_for 3 output_is "" queue_names
check "the ended worker leaves commands in the queue" "AutoRun " "$(queue_names)"
stop_service
check "a stop without a worker posts no Quit" "AutoRun " "$(queue_names)"
start_service || abort "the service did not start a third time"
wait_for 10 output_is "" queue_names
check "the next run's worker takes what was left" "" "$(queue_names)"
post AutoRun
wait_for 10 output_is "" queue_names
check "and keeps serving the queue" "" "$(queue_names)"
stop_service
check "its stop leaves no Quit" "" "$(queue_names)"

wine_run 60 sc delete qvNADB >/dev/null 2>&1
finish
