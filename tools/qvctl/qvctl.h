#pragma once
// qvctl: the administrator's console tool. It shows the status database and
// drives the running service the way the user-interface program does:
// community name over control codes, queue commands, watch requests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qv {

// Exit codes.
inline constexpr int kQvctlOk = 0;
inline constexpr int kQvctlUsage = 2;     // bad command line or bad input
inline constexpr int kQvctlNotReady = 3;  // service not installed or not running
inline constexpr int kQvctlFailed = 4;    // a platform call failed

// args: the arguments after the program name. Uses the platform's
// registry, service manager, spooler and console; output goes to the
// console's standard output as UTF-8.
int QvctlMain(const Platform& platform, const std::vector<std::u16string>& args);

// The terminal cells text takes: combining marks none, East Asian wide and
// full-width characters two, others one; so that columns line up.
size_t DisplayWidth(std::u16string_view text);

// Text from outside as it may be written to the console: control
// characters (C0, DEL, C1) as \xNN; line and paragraph separators,
// direction marks and controls, and lone surrogates as \uNNNN; so that
// nothing from the registry moves the cursor, starts an escape sequence or
// reorders a line.
std::u16string VisibleText(std::u16string_view text);

// Whether a character is one that VisibleText (and the record view's
// PrintableText) writes as an escape, surrogates aside.
bool IsShownEscaped(char32_t c);

}  // namespace qv
