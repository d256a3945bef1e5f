#pragma once
// The file system as the shell sees it: file existence and the open verb.
#include <cstdint>

namespace qv {

inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;

class Shell {
 public:
  virtual ~Shell() = default;

  // GetFileAttributesW: kInvalidFileAttributes when nothing exists there.
  virtual uint32_t GetFileAttributes(const char16_t* path) = 0;

  // ShellExecuteW with no owner window; the platform's result (> 32 is
  // success).
  virtual intptr_t ShellExecute(const char16_t* verb, const char16_t* file,
                                const char16_t* parameters, const char16_t* directory,
                                int showCommand) = 0;
};

}  // namespace qv
