#include "platform/ordinal_case.h"

#include <cstdint>
#include <iterator>

namespace qv {
namespace {

// Runs of lower-case code units that share one distance to their upper
// case: every step-th unit from first to last maps to unit + delta.
struct CaseRun {
  char16_t first;
  char16_t last;
  uint8_t step;
  int16_t delta;
};

constexpr CaseRun kCaseRuns[] = {
    // ASCII and Latin-1 (× and ÷ sit between the runs).
    {0x0061, 0x007A, 1, -32},
    {0x00E0, 0x00F6, 1, -32},
    {0x00F8, 0x00FE, 1, -32},
    {0x00FF, 0x00FF, 1, 0x0178 - 0x00FF},
    // Latin Extended-A: pairs, upper case first; ı, ĸ, ŉ and ſ stand alone.
    {0x0101, 0x012F, 2, -1},
    {0x0133, 0x0137, 2, -1},
    {0x013A, 0x0148, 2, -1},
    {0x014B, 0x0177, 2, -1},
    {0x017A, 0x017E, 2, -1},
    // Greek and Coptic.
    {0x0371, 0x0373, 2, -1},
    {0x0377, 0x0377, 1, -1},
    {0x037B, 0x037D, 1, 0x03FD - 0x037B},
    {0x03AC, 0x03AC, 1, 0x0386 - 0x03AC},
    {0x03AD, 0x03AF, 1, 0x0388 - 0x03AD},
    {0x03B1, 0x03C1, 1, -32},
    {0x03C3, 0x03CB, 1, -32},
    {0x03CC, 0x03CC, 1, 0x038C - 0x03CC},
    {0x03CD, 0x03CE, 1, 0x038E - 0x03CD},
    {0x03D7, 0x03D7, 1, 0x03CF - 0x03D7},
    {0x03D9, 0x03EF, 2, -1},
    {0x03F2, 0x03F2, 1, 0x03F9 - 0x03F2},
    {0x03F3, 0x03F3, 1, 0x037F - 0x03F3},
    {0x03F8, 0x03F8, 1, -1},
    {0x03FB, 0x03FB, 1, -1},
    // Cyrillic and the Cyrillic Supplement.
    {0x0430, 0x044F, 1, -32},
    {0x0450, 0x045F, 1, -80},
    {0x0461, 0x0481, 2, -1},
    {0x048B, 0x04BF, 2, -1},
    {0x04C2, 0x04CE, 2, -1},
    {0x04CF, 0x04CF, 1, 0x04C0 - 0x04CF},
    {0x04D1, 0x052F, 2, -1},
};

}  // namespace

char16_t UpcaseOrdinal(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c > 0x052F) return c;
  for (const CaseRun& run : kCaseRuns) {
    if (c < run.first) break;  // the runs are in ascending order
    if (c <= run.last && (c - run.first) % run.step == 0) {
      return static_cast<char16_t>(c + run.delta);
    }
  }
  return c;
}

std::u16string UpcaseOrdinal(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = UpcaseOrdinal(c);
  return out;
}

int CompareUpcaseOrdinal(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = UpcaseOrdinal(a[i]);
    const char16_t y = UpcaseOrdinal(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace qv
