#pragma once
// What every fuzz target shares: a broken invariant aborts with a message
// (libFuzzer then keeps the input as a crash), and the fuzzer's bytes turn
// into the system's kinds of outside data.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition, what)                                                             \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n  (%s)\n", __FILE__, __LINE__, what, \
                   #condition);                                                                 \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)

namespace qv::fuzz {

// UTF-16 text of up to maxChars code units, any code unit, NUL included.
inline std::u16string ConsumeText(FuzzedDataProvider& in, size_t maxChars) {
  const size_t chars = in.ConsumeIntegralInRange<size_t>(0, maxChars);
  std::u16string text;
  text.reserve(chars);
  for (size_t i = 0; i < chars && in.remaining_bytes() > 0; ++i)
    text.push_back(static_cast<char16_t>(in.ConsumeIntegral<uint16_t>()));
  return text;
}

// Text from a small alphabet, so that the fuzzer meets equal names, blanks,
// quotes, backslashes and letter case often.
inline std::u16string ConsumeNameLike(FuzzedDataProvider& in, size_t maxChars) {
  static constexpr char16_t kAlphabet[] = u"aAbB\\ \"\t.:qQuUiItT\u00e9\u00c9\u0100\u0101";
  const size_t chars = in.ConsumeIntegralInRange<size_t>(0, maxChars);
  std::u16string text;
  for (size_t i = 0; i < chars && in.remaining_bytes() > 0; ++i)
    text.push_back(kAlphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet / 2 - 2)]);
  return text;
}

inline std::vector<uint8_t> Bytes(const std::u16string& text, bool withNul) {
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                             reinterpret_cast<const uint8_t*>(text.data() + text.size()));
  if (withNul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Data of a registry value: raw bytes, UTF-16 text with or without its
// terminator, or a large block (past 1 MiB when asked).
inline std::vector<uint8_t> ConsumeValueData(FuzzedDataProvider& in, size_t maxRaw,
                                             size_t largest) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, maxRaw));
    case 1: return Bytes(ConsumeNameLike(in, 40), true);
    case 2: return Bytes(ConsumeText(in, 40), in.ConsumeBool());
    default: {
      const size_t size = in.ConsumeIntegralInRange<size_t>(0, largest);
      return std::vector<uint8_t>(size, in.ConsumeIntegral<uint8_t>());
    }
  }
}

}  // namespace qv::fuzz
