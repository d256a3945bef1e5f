// The community-name channel under any sequence of control codes: the name
// stored in "CommunityName" is the one held before or exactly the last name
// that was sent whole and fits, and the assembly never writes outside its
// 44-byte buffer.
#include <cstring>
#include <string>
#include <vector>

#include "channels/community_channel.h"
#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"
#include "tests/fuzz/fuzz_support.h"

namespace qv {
namespace {

constexpr char16_t kEarlierName[] = u"earlier";
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// What the sender meant: the bytes of the name that is arriving, whole
// names ending at a completed zero byte.
struct Model {
  std::vector<uint8_t> current;
  size_t nibbles = 0;
  std::u16string stored = kEarlierName;

  void Accept(uint32_t code) {
    const uint32_t group = code & 0xF0;
    if (group == 0xF0) {
      current.clear();
      nibbles = 0;
      return;
    }
    if (group != 0xB0) return;
    const uint8_t nibble = code & 0x0F;
    if (nibbles % 2 == 0) {
      current.push_back(nibble);
    } else {
      current.back() = static_cast<uint8_t>(current.back() | (nibble << 4));
    }
    ++nibbles;
    if (nibbles % 2 == 0 && current.back() == 0) {
      current.pop_back();
      if (current.size() <= kCommunityNameMaxChars) stored.assign(current.begin(), current.end());
      current.clear();
      nibbles = 0;
    }
  }
};

}  // namespace
}  // namespace qv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  FakeRegistry registry;
  registry.SetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue, kEarlierName);

  CommunityChannel channel(registry);
  // The free assembly step over a buffer with guard bytes on both sides.
  uint8_t guarded[kGuard + kCommunityBufferBytes + kGuard];
  std::memset(guarded, kGuardByte, sizeof guarded);
  std::memset(guarded + kGuard, 0, kCommunityBufferBytes);
  auto& buffer = *reinterpret_cast<uint8_t(*)[kCommunityBufferBytes]>(guarded + kGuard);
  int32_t nibbles = 0;
  Model model;

  for (size_t i = 0; i < size; ++i) {
    // Bytes from 0x80 are codes as they are; lower ones stand for nibble
    // codes, and a few for the reset, so that long names arrive often.
    const uint32_t code =
        data[i] >= 0x80 ? data[i] : (data[i] < 0x78 ? 0xB0u | (data[i] & 0x0F) : 0xF0u);
    channel.Accept(code);
    const bool whole = AssembleCommunityCode(buffer, nibbles, code);
    model.Accept(code);
    FUZZ_CHECK(nibbles >= 0 && nibbles <= static_cast<int32_t>(2 * kCommunityBufferBytes),
               "the nibble count stays within the buffer");
    const bool completed = (code & 0xF0) == 0xB0 && model.nibbles == 0;
    FUZZ_CHECK(whole == completed, "a whole name is reported exactly when a zero byte ends it");
    FUZZ_CHECK(!completed || nibbles == 0, "a whole name starts the next one afresh");
  }
  for (size_t i = 0; i < kGuard; ++i) {
    FUZZ_CHECK(guarded[i] == kGuardByte, "nothing before the assembly buffer is written");
    FUZZ_CHECK(guarded[kGuard + kCommunityBufferBytes + i] == kGuardByte,
               "nothing after the assembly buffer is written");
  }

  const auto value = registry.GetValueAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue);
  FUZZ_CHECK(value.has_value() && value->type == kRegSz, "CommunityName stays a REG_SZ");
  FUZZ_CHECK(value->data.size() == (model.stored.size() + 1) * 2,
             "CommunityName holds the name and its terminator");
  const std::u16string stored =
      registry.GetStringAt(HkeyLocalMachine(), kProductKeyPath, kCommunityNameValue).value();
  FUZZ_CHECK(stored == model.stored,
             "the stored name is the earlier one or exactly the last name sent whole");

  char name[kCommunityNameBytes];
  std::memset(name, 0x7F, sizeof name);
  channel.Read(name);
  FUZZ_CHECK(std::memchr(name, 0, sizeof name) != nullptr, "the read name is terminated");
  // Every stored name came from bytes, so the pass can always read it back.
  FUZZ_CHECK(std::string(name) == std::string(model.stored.begin(), model.stored.end()),
             "the pass reads the stored name back");
  FUZZ_CHECK(channel.LastReadWasStored(), "the read reports the stored name, not the default");
  FUZZ_CHECK(registry.OpenHandleCount() == 0, "every key is closed");
  return 0;
}
