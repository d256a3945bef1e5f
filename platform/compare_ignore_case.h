#pragma once
// Text compared without regard to case the way the shell's string helpers
// do (StrCmpIW, the user's locale): driver names against the model table,
// message-queue commands, start-up entry programs. Registry and service
// names follow the platform's ordinal rule instead (platform/ordinal_case.h).
namespace qv {

// Negative, 0 or positive as a sorts before, equals or after b without
// regard to case. Neither may be null.
//
// The Windows build asks the platform (platform/win32/text/); the native
// build folds ASCII, Latin-1 and Latin Extended-A letters to lower case
// and compares the code units as numbers.
int CompareIgnoreCase(const char16_t* a, const char16_t* b);

}  // namespace qv
