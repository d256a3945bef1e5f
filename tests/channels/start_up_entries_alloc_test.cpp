// The scan of the Run keys reads every entry in place, in the worker's
// buffers: apart from what the registry itself does, scanning allocates
// nothing, however many entries there are and whether or not they match.
// This program counts the heap allocations of its own code (operator new is
// replaced here), so it is a test executable of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "channels/start_up_entries.h"
#include "common/registry_paths.h"
#include "platform/fake/fake_registry.h"

namespace {

// Counting is on only while the scan runs, and off inside registry calls.
thread_local bool t_counting = false;
// Per thread, like the flag, so allocations on other threads neither count nor race with this one.
thread_local size_t t_allocations = 0;

}  // namespace

// Replaces the operator for the whole program. It takes memory from malloc, since using new here
// would recurse. A size of 0 becomes 1, because malloc(0) may return null, which would be mistaken
// for a lack of memory.
void* operator new(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array counts once.
void* operator new[](std::size_t size) { return ::operator new(size); }
// Reports failure by returning null instead of throwing; the request is counted either way.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// Each replaced new gets its memory from malloc, so each delete form, sized or not, must hand it
// to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

// The registry double, with counting paused for the length of each call.
class Uncounted {
 public:
  // Saves the old state instead of assuming that counting was on: a call made outside the measured
  // stretch leaves it off, and a nested pause restores false, so only the outermost one turns
  // counting on again.
  Uncounted() : m_was(t_counting) { t_counting = false; }
  // Runs after the return expression of the forwarding method has been evaluated, so the whole
  // inner call is covered, also when it throws.
  ~Uncounted() { t_counting = m_was; }

 private:
  bool m_was;
};

class UncountedRegistry : public Registry {
 public:
  explicit UncountedRegistry(Registry& inner) : m_inner(inner) {}
  Status OpenKey(RegKey p, const char16_t* s, uint32_t a, RegKey* r) override {
    Uncounted u;
    return m_inner.OpenKey(p, s, a, r);
  }
  Status CreateKey(RegKey p, const char16_t* s, uint32_t a, const SecurityAttributes* sa, RegKey* r,
                   uint32_t* d) override {
    Uncounted u;
    return m_inner.CreateKey(p, s, a, sa, r, d);
  }
  Status OpenKeyNoFollow(RegKey p, const char16_t* s, uint32_t a, RegKey* r) override {
    Uncounted u;
    return m_inner.OpenKeyNoFollow(p, s, a, r);
  }
  Status CreateKeyNoFollow(RegKey p, const char16_t* s, uint32_t a, const SecurityAttributes* sa,
                           RegKey* r, uint32_t* d) override {
    Uncounted u;
    return m_inner.CreateKeyNoFollow(p, s, a, sa, r, d);
  }
  Status CreateLink(RegKey p, const char16_t* s, const char16_t* t) override {
    Uncounted u;
    return m_inner.CreateLink(p, s, t);
  }
  Status EnumKey(RegKey k, uint32_t i, char16_t* n, uint32_t* nc) override {
    Uncounted u;
    return m_inner.EnumKey(k, i, n, nc);
  }
  Status DeleteOpenedKey(RegKey k) override {
    Uncounted u;
    return m_inner.DeleteOpenedKey(k);
  }
  Status CloseKey(RegKey k) override {
    Uncounted u;
    return m_inner.CloseKey(k);
  }
  Status QueryValue(RegKey k, const char16_t* n, uint32_t* t, void* d, uint32_t* s) override {
    Uncounted u;
    return m_inner.QueryValue(k, n, t, d, s);
  }
  Status SetValue(RegKey k, const char16_t* n, uint32_t t, const void* d, uint32_t s) override {
    Uncounted u;
    return m_inner.SetValue(k, n, t, d, s);
  }
  Status EnumValue(RegKey k, uint32_t i, char16_t* n, uint32_t* nc, uint32_t* t, void* d,
                   uint32_t* ds) override {
    Uncounted u;
    return m_inner.EnumValue(k, i, n, nc, t, d, ds);
  }
  Status DeleteValue(RegKey k, const char16_t* n) override {
    Uncounted u;
    return m_inner.DeleteValue(k, n);
  }
  Status DeleteValueCounted(RegKey k, std::u16string_view n) override {
    Uncounted u;
    return m_inner.DeleteValueCounted(k, n);
  }
  Status GetKeyAccess(RegKey k, KeyAccess* a) override {
    Uncounted u;
    return m_inner.GetKeyAccess(k, a);
  }
  Status DeleteKey(RegKey p, const char16_t* s) override {
    Uncounted u;
    return m_inner.DeleteKey(p, s);
  }
  Status CopyTree(RegKey p, const char16_t* s, RegKey d) override {
    Uncounted u;
    return m_inner.CopyTree(p, s, d);
  }
  Status DeleteTree(RegKey k, const char16_t* s) override {
    Uncounted u;
    return m_inner.DeleteTree(k, s);
  }
  Status DeleteEmptyKey(RegKey p, const char16_t* s) override {
    Uncounted u;
    return m_inner.DeleteEmptyKey(p, s);
  }
  Status FlushKey(RegKey k) override {
    Uncounted u;
    return m_inner.FlushKey(k);
  }
  Status SetKeySecurity(RegKey k, uint32_t i, const void* d) override {
    Uncounted u;
    return m_inner.SetKeySecurity(k, i, d);
  }
  Status CreateChangeEvent(RegChangeEvent* r) override {
    Uncounted u;
    return m_inner.CreateChangeEvent(r);
  }
  Status NotifyChange(RegKey k, bool w, uint32_t f, RegChangeEvent e) override {
    Uncounted u;
    return m_inner.NotifyChange(k, w, f, e);
  }
  uint32_t WaitForChangeEvent(RegChangeEvent e, uint32_t ms) override {
    Uncounted u;
    return m_inner.WaitForChangeEvent(e, ms);
  }
  Status CloseChangeEvent(RegChangeEvent e) override {
    Uncounted u;
    return m_inner.CloseChangeEvent(e);
  }

 private:
  // Not owned; the inner registry must outlive this wrapper.
  Registry& m_inner;
};

TEST(RunKeyScan, ReadsEveryEntryInPlaceWithoutAllocating) {
  FakeRegistry fake;
  // Fills both Run keys with entries that match neither path: odd i goes to kRunKeyPath, even i to
  // the Wow64 key, 20 each. The name is made of tens and units, so i = 27 gives EntryC7. Multiples
  // of 3 get an unquoted path with blanks around it, the others a quoted path with an argument, so
  // both forms are parsed.
  for (int i = 0; i < 40; ++i) {
    const std::u16string name = u"Entry" + std::u16string(1, static_cast<char16_t>(u'A' + i / 10)) +
                                std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    fake.SetStringAt(HkeyLocalMachine(), i % 2 ? kRunKeyPath : kRunKeyWow64Path, name,
                     i % 3 ? u"\"C:\\Other\\tool.exe\" -x" : u"  C:\\Other\\tool.exe  ");
  }
  // Matches the first path and lies in the trusted folder, so it is the one entry to be removed.
  fake.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Ui", u"\"C:\\App\\ui.exe\" -tray");
  // Matches the second path, but its folder is not in the trusted list, so it must stay.
  fake.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Outside", u"C:\\Elsewhere\\ui.exe");
  UncountedRegistry registry(fake);
  const std::u16string text = u"C:\\App\\ui.exe";
  const std::u16string outside = u"C:\\Elsewhere\\ui.exe";
  const std::vector<std::u16string> trusted = {u"C:\\App\\"};
  // The caller supplies the buffers, and they are allocated before counting starts.
  std::unique_ptr<char16_t[]> name(new char16_t[kValueNameChars]);
  std::unique_ptr<char16_t[]> data(new char16_t[kValueDataChars]);

  t_allocations = 0;
  // Only the two scans may stand between the switches: a string or an assertion here could
  // allocate and be counted as theirs.
  t_counting = true;
  RemoveStartUpEntries(registry, text, trusted, name.get(), data.get());
  RemoveStartUpEntries(registry, outside, trusted, name.get(), data.get());
  t_counting = false;

  EXPECT_EQ(t_allocations, 0u);
  EXPECT_FALSE(fake.GetValueAt(HkeyLocalMachine(), kRunKeyPath, u"Ui")) << fake.Dump();
  EXPECT_TRUE(fake.GetValueAt(HkeyLocalMachine(), kRunKeyPath, u"Outside"));
  // 20 filler entries with odd i, plus Ui and Outside, make 22; less the removed Ui, 21 remain, so
  // no filler entry was lost.
  EXPECT_EQ(fake.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath).size(), 21u);
}

}  // namespace
}  // namespace qv
