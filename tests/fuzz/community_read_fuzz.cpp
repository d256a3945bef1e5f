// The community-name read under any stored value (type, size, bytes): the
// name for the network reader is the stored name when the value is a
// well-formed string of at most 31 characters of 8-bit form, and the built-in
// default otherwise, and the read says which of the two it gave (the health
// record reports it); the name is always terminated within its 32 bytes.
#include <cstring>
#include <string>
#include <vector>

#include "channels/community_channel.h"
#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FuzzedDataProvider in(data, size);
  FakeRegistry registry;

  const int setting = in.ConsumeIntegralInRange<int>(0, 9);  // 0: no key, 1: no value
  const uint32_t type = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 12)
                                         : in.ConsumeIntegral<uint32_t>();
  const std::vector<uint8_t> bytes = fuzz::ConsumeValueData(in, 80, 200);
  if (setting >= 1) registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  if (setting >= 2)
    registry.SetValueAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, type,
                        bytes.data(), bytes.size());

  // What the read must give.
  std::string expected = QV_EXPECTED_DEFAULT_COMMUNITY_NAME;
  bool storedTaken = false;
  const size_t n = bytes.size();
  auto unit = [&bytes](size_t i) {
    return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  if (setting >= 2 && (type == kRegSz || type == kRegExpandSz) && n % 2 == 0 && n <= 64 &&
      (n == 0 || unit(n / 2 - 1) == 0)) {
    std::string name;
    bool narrow = true;
    for (size_t i = 0; i < n / 2 && unit(i) != 0; ++i) {
      narrow = narrow && unit(i) <= 0xFF;
      name.push_back(static_cast<char>(unit(i)));
    }
    if (narrow) {
      expected = name;
      storedTaken = true;
    }
  }

  char name[kCommunityNameBytes];
  std::memset(name, 0x7F, sizeof name);
  const bool taken = LoadCommunityName(registry, name);
  FUZZ_CHECK(taken == storedTaken, "the read says whether it took the stored name or the default");
  FUZZ_CHECK(std::memchr(name, 0, sizeof name) != nullptr, "the name is terminated");
  FUZZ_CHECK(std::string(name) == expected, "the stored name, or the default");
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}
