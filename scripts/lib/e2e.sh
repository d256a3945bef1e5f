# shellcheck shell=bash
# The opening every end-to-end script shares: the counting checks, the Wine
# environment and the sample scene helpers; BIN, the Windows build's
# programs (BUILD_WIN names the build directory); and
#   e2e_need FILE...   ends the script with a failed check unless every
#                      FILE is in BIN
#   e2e_events LOG     the event-log reports in LOG (the service's standard
#                      error under Wine, with the eventlog channel on), one
#                      line each: "ID TYPE" in decimal, then each string
#                      after a "|"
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

# Wine prints the type and ID in hex on the line of the call, then each
# string as L"..." on a line of its own, each line after the number of the
# thread that wrote it.
e2e_events() {
  tr -d '\r' <"$1" | awk '
    function hex(s,  i, c, v) {
      s = tolower(s)
      sub(/^ *0x/, "", s)
      for (i = 1; i <= length(s); i++) {
        c = index("0123456789abcdef", substr(s, i, 1))
        if (!c) break
        v = v * 16 + c - 1
      }
      return v + 0
    }
    /ReportEventW \(/ {
      if (n) print line
      split($0, f, ",")
      line = sprintf("%d %d", hex(f[4]), hex(f[2]))
      n = 1
      next
    }
    n && /^([0-9a-f]+:)?(err|warn|trace):eventlog:/ {
      s = $0
      sub(/^([0-9a-f]+:)?[a-z]+:eventlog:[A-Za-z_]+ L"/, "", s)
      sub(/"$/, "", s)
      line = line "|" s
      next
    }
    END { if (n) print line }'
}
