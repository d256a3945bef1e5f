/*
 * Builds scratch names that do not collide between runs, and turns wide text into ASCII for
 * failure messages.
 */
#include "tests/conformance/conformance.h"

#include <atomic>
#include <chrono>

#include "tests/conformance/process_identity.h"

namespace qv::conformance {

std::u16string UniqueName(std::u16string_view prefix) {
  static std::atomic<int> counter{0};
  const auto tick =
      std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
  const std::string s = "-" + std::to_string(CurrentProcessId()) + "-" +
                        std::to_string(static_cast<unsigned long>(tick)) + "-" +
                        std::to_string(counter++);
  return std::u16string(prefix) + std::u16string(s.begin(), s.end());
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  // Works by code unit, so a surrogate pair gives two question marks.
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace qv::conformance
