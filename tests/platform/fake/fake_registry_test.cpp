// What only the registry double offers: failures on demand, the call log,
// recorded security attributes, the change notification's shutdown and exact
// wake-up rules (no real registry can show those without timing), the handle count
// and the dump.
#include "platform/fake/fake_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Drives an in-memory registry both through the interface its users call and through helpers that
// read or write the same tree by path. Most tests share a fixture with one open base key; table
// tests whose rows alter the tree build a new registry for each row. The blocking notification
// tests keep a fixed order: arm an event, start the wait on a thread, let the double confirm that
// the waiter is blocked, and only then make the change. That order keeps the results independent
// of thread timing.
constexpr char16_t kBase[] = u"Software\\Qv";

class FakeRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Creating Sub creates its parents as well, so the open of kBase below finds its key.
    reg.CreateKeyPath(HkeyLocalMachine(), u"Software\\Qv\\Sub");
    reg.SetDwordAt(HkeyLocalMachine(), kBase, u"Existing", 1);
    ASSERT_EQ(kSuccess, reg.OpenKey(HkeyLocalMachine(), kBase, kKeyAllAccess, &base));
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp has failed, and base can then still be null.
    if (base) (void)reg.CloseKey(base);
  }

  FakeRegistry reg;
  RegKey base = nullptr;
};

// --- Failures on demand -----------------------------------------------------

struct FailCase {
  // The operation name handed to the failure injector; it must name the call under test, not one
  // that only prepares it.
  const char* op;
  // Makes the call; returns its status.
  std::function<Status(FakeRegistry&, RegKey base)> call;
};

// Closes a handle of its own, because closing the caller's base would spoil the second call and
// the later clean-up. 0xDEAD reports a failed preparation and matches neither success nor a chosen
// status, which start at 7001.
Status CloseFresh(FakeRegistry& r) {
  RegKey k = nullptr;
  if (r.OpenKey(HkeyLocalMachine(), kBase, kKeyRead, &k) != kSuccess) return 0xDEAD;
  return r.CloseKey(k);
}

// Each call must succeed on the prepared tree when no failure is injected, since the test makes it
// twice: first to fail, then to succeed. Handles opened on the way are closed again, or the handle
// count would differ.
const FailCase kFailCases[] = {
    {"OpenKey",
     [](FakeRegistry& r, RegKey b) {
       RegKey k = nullptr;
       Status s = r.OpenKey(b, u"Sub", kKeyRead, &k);
       if (s == kSuccess) (void)r.CloseKey(k);
       return s;
     }},
    {"CreateKey",
     [](FakeRegistry& r, RegKey b) {
       RegKey k = nullptr;
       Status s = r.CreateKey(b, u"New", kKeyRead, nullptr, &k, nullptr);
       if (s == kSuccess) (void)r.CloseKey(k);
       return s;
     }},
    {"CloseKey", [](FakeRegistry& r, RegKey) { return CloseFresh(r); }},
    {"QueryValue",
     [](FakeRegistry& r, RegKey b) {
       uint32_t v, n = 4;
       return r.QueryValue(b, u"Existing", nullptr, &v, &n);
     }},
    {"SetValue",
     [](FakeRegistry& r, RegKey b) {
       uint32_t v = 5;
       return r.SetValue(b, u"Written", kRegDword, &v, 4);
     }},
    {"EnumValue",
     [](FakeRegistry& r, RegKey b) {
       char16_t name[32];
       uint32_t chars = 32;
       return r.EnumValue(b, 0, name, &chars, nullptr, nullptr, nullptr);
     }},
    {"DeleteValue", [](FakeRegistry& r, RegKey b) { return r.DeleteValue(b, u"Existing"); }},
    {"DeleteKey", [](FakeRegistry& r, RegKey b) { return r.DeleteKey(b, u"Sub"); }},
    {"CopyTree", [](FakeRegistry& r, RegKey b) { return r.CopyTree(b, u"Sub", b); }},
    {"DeleteTree", [](FakeRegistry& r, RegKey b) { return r.DeleteTree(b, u"Sub"); }},
    {"DeleteEmptyKey", [](FakeRegistry& r, RegKey b) { return r.DeleteEmptyKey(b, u"Sub"); }},
    {"FlushKey", [](FakeRegistry& r, RegKey b) { return r.FlushKey(b); }},
    {"CreateChangeEvent",
     [](FakeRegistry& r, RegKey) {
       RegChangeEvent e = nullptr;
       Status s = r.CreateChangeEvent(&e);
       if (s == kSuccess) (void)r.CloseChangeEvent(e);
       return s;
     }},
    {"NotifyChange",
     [](FakeRegistry& r, RegKey b) {
       // The scoped event is closed on each way out, so an injected failure of NotifyChange leaves
       // no handle behind.
       ScopedChangeEvent e(r);
       // The lambda's return type is deduced, so both returns must have the same type; hence the
       // explicit Status.
       if (r.CreateChangeEvent(e.put()) != kSuccess) return Status{0xDEAD};
       return r.NotifyChange(b, false, kRegNotifyChangeLastSet, e.get());
     }},
};

TEST(FakeRegistryFailures, AnyCallFailsOnDemandWithTheChosenStatusOnce) {
  Status chosen = 7001;
  for (const auto& c : kFailCases) {
    SCOPED_TRACE(c.op);
    // A new registry for each row: the successful second call may delete Sub or a value that other
    // rows need.
    FakeRegistry reg;
    reg.CreateKeyPath(HkeyLocalMachine(), u"Software\\Qv\\Sub");
    reg.SetDwordAt(HkeyLocalMachine(), kBase, u"Existing", 1);
    ScopedKey base(reg);
    ASSERT_EQ(kSuccess, reg.OpenKey(HkeyLocalMachine(), kBase, kKeyAllAccess, base.put()));

    reg.Failures().Fail(c.op, u"", chosen);
    const std::string before = reg.Dump();
    const size_t handles = reg.OpenHandleCount();
    EXPECT_EQ(chosen, c.call(reg, base.get()));
    if (std::string(c.op) != "CloseKey") {
      EXPECT_EQ(before, reg.Dump()) << "a failed call must change nothing";
    }
    // This covers CloseKey too: CloseFresh opens a handle and its close is told to fail, so the
    // counts agree only if the failing close still releases the handle.
    EXPECT_EQ(handles, reg.OpenHandleCount()) << "a failed call must not leak a handle";
    EXPECT_EQ(kSuccess, c.call(reg, base.get())) << "the failure was asked for once";
    // Each row gets its own status, 7001, 7002 and so on, so a status left over from another row
    // cannot pass for this one.
    ++chosen;
  }
}

TEST_F(FakeRegistryTest, FailureAlwaysKeepsFailing) {
  reg.Failures().Fail("SetValue", u"", kErrorAccessDenied, FailureInjector::kAlways);
  uint32_t v = 1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kErrorAccessDenied, reg.SetValue(base, u"V", kRegDword, &v, 4));
  }
  // The refused writes must also leave no value behind, not just return an error.
  EXPECT_FALSE(reg.GetValueAt(HkeyLocalMachine(), kBase, u"V"));
}

TEST_F(FakeRegistryTest, FailureSubjectIsTheKeyPathOrTheValuePath) {
  struct Case {
    const char* what;
    std::u16string subject;
    const char16_t* valueName;
    // The predefined roots come from functions; the row holds the function and the loop calls it.
    RegKey (*root)();
    const char16_t* keyPath;
    bool fails;
  };
  // The subject of SetValue can be a key's path, which covers the values directly in that key but
  // not its subkeys, or that path followed by one value name. Case is ignored, and the hive is
  // part of the path.
  const Case cases[] = {
      {"same key", u"HKLM\\Software\\Qv", u"A", HkeyLocalMachine, kBase, true},
      {"same key, other case", u"hklm\\software\\QV", u"A", HkeyLocalMachine, kBase, true},
      {"subkey is another key", u"HKLM\\Software\\Qv", u"A", HkeyLocalMachine, u"Software\\Qv\\Sub",
       false},
      {"other hive", u"HKLM\\Software\\Qv", u"A", HkeyCurrentUser, kBase, false},
      {"that value", u"HKLM\\Software\\Qv\\Watching", u"Watching", HkeyLocalMachine, kBase, true},
      {"another value", u"HKLM\\Software\\Qv\\Watching", u"QueueStatus", HkeyLocalMachine, kBase,
       false},
  };
  for (const auto& c : cases) {
    // A failure set with kAlways outlives its row. Without this, the first row's rule would still
    // refuse the write to QueueStatus in the last one.
    reg.Failures().Clear();
    reg.Failures().Fail("SetValue", c.subject, kErrorAccessDenied, FailureInjector::kAlways);
    reg.CreateKeyPath(c.root(), c.keyPath);
    ScopedKey key(reg);
    // Opening is not affected by the rule, which names SetValue only.
    ASSERT_EQ(kSuccess, reg.OpenKey(c.root(), c.keyPath, kKeyWrite, key.put()));
    uint32_t v = 1;
    EXPECT_EQ(c.fails ? kErrorAccessDenied : kSuccess,
              reg.SetValue(key.get(), c.valueName, kRegDword, &v, 4))
        << c.what;
  }
}

TEST_F(FakeRegistryTest, OpenAndCreateFailByTheFullPathOfTheKey) {
  reg.Failures().Fail("CreateKey", u"HKLM\\Software\\Qv\\Printers\\P1", kErrorAccessDenied);
  RegKey k = nullptr;
  // P2 is a sibling of the refused P1, and creating it also creates Printers. The failure
  // therefore belongs to one key, not to its parent.
  EXPECT_EQ(kSuccess, reg.CreateKey(base, u"Printers\\P2", kKeyRead, nullptr, &k, nullptr));
  (void)reg.CloseKey(k);
  EXPECT_EQ(kErrorAccessDenied, reg.CreateKey(HkeyLocalMachine(), u"Software\\Qv\\Printers\\P1",
                                              kKeyRead, nullptr, &k, nullptr));
  EXPECT_FALSE(reg.KeyExists(HkeyLocalMachine(), u"Software\\Qv\\Printers\\P1"));
}

// --- Call log ----------------------------------------------------------------

TEST_F(FakeRegistryTest, CallLogHasOperationPathAsSubjectAndAccess) {
  // Drops the calls logged by SetUp, so that the indexes below start at this test's first call.
  reg.ClearCalls();
  RegKey k = nullptr;
  // Sub exists already and is found without regard to case, so this opens it. The log therefore
  // shows sub for this call and Sub for the write through the handle.
  ASSERT_EQ(kSuccess, reg.CreateKey(base, u"sub", kKeyReadWrite, nullptr, &k, nullptr));
  uint32_t v = 0;
  ASSERT_EQ(kSuccess, reg.SetValue(k, u"V", kRegDword, &v, 4));
  ASSERT_EQ(kErrorFileNotFound, reg.OpenKey(HkeyCurrentUser(), u"Nope", kKeyRead, &k));
  // The failed OpenKey above must leave k alone: it still holds the handle from CreateKey, and
  // this close relies on that.
  ASSERT_EQ(kSuccess, reg.CloseKey(k));

  auto calls = reg.Calls();
  // The failed open is logged like the successful calls, which makes four.
  ASSERT_EQ(4u, calls.size()) << reg.Dump();
  EXPECT_EQ("CreateKey", calls[0].operation);
  EXPECT_EQ(u"HKLM\\Software\\Qv\\sub", calls[0].subject) << "the path as the caller spelled it";
  EXPECT_EQ(kKeyReadWrite, calls[0].access);
  EXPECT_EQ("SetValue", calls[1].operation);
  EXPECT_EQ(u"HKLM\\Software\\Qv\\Sub", calls[1].subject) << "the key's path as created";
  EXPECT_EQ(kKeyReadWrite, calls[1].access) << "the handle's rights";
  EXPECT_EQ("OpenKey", calls[2].operation);
  EXPECT_EQ(u"HKCU\\Nope", calls[2].subject);
  EXPECT_EQ(1u, reg.CallsOf("CloseKey").size());
}

// --- Security attributes -------------------------------------------------------

TEST_F(FakeRegistryTest, SecurityAttributesAreRecordedOnlyForTheKeyCreated) {
  int descriptor = 0, other = 0;
  // The capture turns a descriptor into text when it is recorded. This one only compares
  // addresses, so plain ints can stand for descriptors.
  reg.SetDescriptorCapture([&](const void* d) {
    return d == &descriptor ? std::u16string(u"D:(A;;KA;;;BA)") : std::u16string(u"?");
  });
  SecurityAttributes sa;
  sa.descriptor = &descriptor;
  RegKey k = nullptr;
  uint32_t disposition = 0;
  // Creates two levels in one call, MQ and Inner; the attributes belong to the last one only.
  ASSERT_EQ(kSuccess, reg.CreateKey(base, u"MQ\\Inner", kKeyAllAccess, &sa, &k, &disposition));
  (void)reg.CloseKey(k);
  ASSERT_EQ(kRegCreatedNewKey, disposition);

  auto recorded = reg.SecurityAt(HkeyLocalMachine(), u"Software\\Qv\\MQ\\Inner");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(&descriptor, recorded->descriptor);
  EXPECT_EQ(u"D:(A;;KA;;;BA)", recorded->captured);
  EXPECT_FALSE(reg.SecurityAt(HkeyLocalMachine(), u"Software\\Qv\\MQ"))
      << "an intermediate key gets default security";

  // An existing key keeps the security it has.
  sa.descriptor = &other;
  // The second create passes another descriptor but opens the existing key, so the recorded
  // pointer must remain the first.
  ASSERT_EQ(kSuccess, reg.CreateKey(base, u"MQ\\Inner", kKeyAllAccess, &sa, &k, &disposition));
  (void)reg.CloseKey(k);
  EXPECT_EQ(kRegOpenedExistingKey, disposition);
  EXPECT_EQ(&descriptor,
            reg.SecurityAt(HkeyLocalMachine(), u"Software\\Qv\\MQ\\Inner")->descriptor);
}

// --- Change notification -------------------------------------------------------

// A change event armed on a key, with a wait on its own thread when asked.
class ArmedEvent {
 public:
  ArmedEvent(FakeRegistry& reg, RegKey key, bool subtree, uint32_t filter)
      : m_reg(reg), m_event(reg) {
    // EXPECT rather than ASSERT: a fatal assertion returns from its function, which gtest does not
    // allow in a constructor.
    EXPECT_EQ(kSuccess, reg.CreateChangeEvent(m_event.put()));
    EXPECT_EQ(kSuccess, reg.NotifyChange(key, subtree, filter, m_event.get()));
  }
  // A test that stops at a failed ASSERT leaves its thread in an infinite wait. Waking it first
  // lets the join end, and without the join the destruction of a running std::thread would
  // terminate the program. After Finish there is nothing left to join. WakeWaiters ends the other
  // blocked waits on the same registry too.
  ~ArmedEvent() {
    if (m_thread.joinable()) {
      m_reg.WakeWaiters();
      m_thread.join();
    }
  }
  // Signalled by now, without waiting.
  bool Signalled() { return m_reg.WaitForChangeEvent(m_event.get(), 0) == kWaitObject0; }
  void WaitOnThread() {
    m_thread =
        std::thread([this] { m_result = m_reg.WaitForChangeEvent(m_event.get(), kInfinite); });
  }
  // Needs an earlier WaitOnThread and can be called once for it, since joining a thread that is
  // not joinable throws. The join also makes the thread's write to m_result visible here.
  uint32_t Finish() {
    m_thread.join();
    return m_result;
  }

 private:
  FakeRegistry& m_reg;
  ScopedChangeEvent m_event;
  std::thread m_thread;
  // Differs from the wait results the tests expect, so a result that was not stored cannot pass as
  // one.
  uint32_t m_result = 0x12345678;
};

TEST_F(FakeRegistryTest, BlockedEventWaitEndsWhenAnotherThreadSetsAValue) {
  ArmedEvent armed(reg, base, false, kRegNotifyChangeLastSet);
  armed.WaitOnThread();
  // Without this the write could come before the wait had begun; the event would already be
  // signalled, and the waking of a blocked thread would go untested.
  ASSERT_TRUE(reg.AwaitBlockedWaiters(1, 10s));
  std::thread writer([&] {
    RegKey k = nullptr;
    ASSERT_EQ(kSuccess, reg.OpenKey(HkeyLocalMachine(), kBase, kKeySetValue, &k));
    uint32_t v = 1;
    // A value of zero bytes is enough: the write itself counts as the change, whatever the data.
    EXPECT_EQ(kSuccess, reg.SetValue(k, u"Quit", kRegBinary, &v, 0));
    (void)reg.CloseKey(k);
  });
  writer.join();
  EXPECT_EQ(kWaitObject0, armed.Finish());
}

TEST_F(FakeRegistryTest, ArmedNotificationFiresOnlyForWhatItWatches) {
  struct Case {
    const char* what;
    bool subtree;
    uint32_t filter;
    std::function<void(FakeRegistry&)> change;
    bool fires;
  };
  // The filter separates values from key names, and the subtree flag decides whether keys below
  // count. Software\QvOther begins with the same text as Software\Qv but is not under it, so a
  // match on the bare path prefix would fire wrongly in the last row.
  const Case cases[] = {
      {"value added", false, kRegNotifyChangeLastSet,
       [](FakeRegistry& r) { r.SetDwordAt(HkeyLocalMachine(), kBase, u"New", 1); }, true},
      {"value overwritten", false, kRegNotifyChangeLastSet,
       [](FakeRegistry& r) { r.SetDwordAt(HkeyLocalMachine(), kBase, u"Existing", 2); }, true},
      {"subkey value, subtree not watched", false, kRegNotifyChangeLastSet,
       [](FakeRegistry& r) { r.SetDwordAt(HkeyLocalMachine(), u"Software\\Qv\\Sub", u"V", 1); },
       false},
      {"subkey value, subtree watched", true, kRegNotifyChangeLastSet,
       [](FakeRegistry& r) { r.SetDwordAt(HkeyLocalMachine(), u"Software\\Qv\\Sub", u"V", 1); },
       true},
      {"subkey created, values watched", false, kRegNotifyChangeLastSet,
       [](FakeRegistry& r) { r.CreateKeyPath(HkeyLocalMachine(), u"Software\\Qv\\Other"); }, false},
      {"subkey created, names watched", false, kRegNotifyChangeName,
       [](FakeRegistry& r) { r.CreateKeyPath(HkeyLocalMachine(), u"Software\\Qv\\Other"); }, true},
      {"sibling key value", true, kRegNotifyChangeLastSet,
       [](FakeRegistry& r) { r.SetDwordAt(HkeyLocalMachine(), u"Software\\QvOther", u"V", 1); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry r;
    r.CreateKeyPath(HkeyLocalMachine(), u"Software\\Qv\\Sub");
    r.SetDwordAt(HkeyLocalMachine(), kBase, u"Existing", 1);
    ScopedKey key(r);
    ASSERT_EQ(kSuccess, r.OpenKey(HkeyLocalMachine(), kBase, kKeyRead, key.put()));
    // Armed after the set-up writes above, so only the row's own change can signal it.
    ArmedEvent armed(r, key.get(), c.subtree, c.filter);
    c.change(r);
    // A change is delivered under the registry's lock: the event is
    // signalled once the change call has returned.
    EXPECT_EQ(c.fires, armed.Signalled());
  }
}

TEST_F(FakeRegistryTest, ArmedNotificationFiresWhenItsKeyGoes) {
  struct Case {
    const char* what;
    std::function<Status(FakeRegistry&)> remove;
  };
  // Three ways to lose the key: deleted by name, taken along with its parent's tree, or removed as
  // an empty key. The wait ends as signalled in each, although the filter asks only for value
  // changes.
  const Case cases[] = {
      {"DeleteKey",
       [](FakeRegistry& r) { return r.DeleteKey(HkeyLocalMachine(), u"Software\\Qv\\Sub"); }},
      {"DeleteTree of the parent",
       [](FakeRegistry& r) { return r.DeleteTree(HkeyLocalMachine(), u"Software\\Qv"); }},
      {"DeleteEmptyKey",
       [](FakeRegistry& r) { return r.DeleteEmptyKey(HkeyLocalMachine(), u"Software\\Qv\\Sub"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry r;
    r.CreateKeyPath(HkeyLocalMachine(), u"Software\\Qv\\Sub");
    // The handle stays open across the removal. Arming through it afterwards gives
    // kErrorKeyDeleted, not the invalid-handle error of a closed handle.
    ScopedKey key(r);
    ASSERT_EQ(kSuccess, r.OpenKey(HkeyLocalMachine(), u"Software\\Qv\\Sub", kKeyRead, key.put()));
    ArmedEvent armed(r, key.get(), false, kRegNotifyChangeLastSet);
    armed.WaitOnThread();
    ASSERT_TRUE(r.AwaitBlockedWaiters(1, 10s));
    std::thread remover([&] { EXPECT_EQ(kSuccess, c.remove(r)); });
    remover.join();
    EXPECT_EQ(kWaitObject0, armed.Finish());
    ScopedChangeEvent again(r);
    ASSERT_EQ(kSuccess, r.CreateChangeEvent(again.put()));
    EXPECT_EQ(kErrorKeyDeleted,
              r.NotifyChange(key.get(), false, kRegNotifyChangeLastSet, again.get()))
        << "arming on the deleted key fails at once";
  }
}

TEST_F(FakeRegistryTest, ClosingTheKeyFiresWhatWasArmedThroughIt) {
  // A plain handle, because the test itself closes it as the triggering change.
  RegKey key = nullptr;
  ASSERT_EQ(kSuccess, reg.OpenKey(HkeyLocalMachine(), kBase, kKeyRead, &key));
  ArmedEvent armed(reg, key, false, kRegNotifyChangeLastSet);
  // Shows that arming alone does not signal, so the later signal comes from the close.
  EXPECT_FALSE(armed.Signalled());
  ASSERT_EQ(kSuccess, reg.CloseKey(key));
  EXPECT_TRUE(armed.Signalled());
}

TEST_F(FakeRegistryTest, WakeWaitersEndsEveryBlockedWaitAsFailed) {
  ScopedKey other(reg);
  // The second waiter is on another key with another subtree setting, so the wake-up is shown not
  // to depend on what is watched.
  ASSERT_EQ(kSuccess, reg.OpenKey(base, u"Sub", kKeyRead, other.put()));
  ArmedEvent first(reg, base, false, kRegNotifyChangeLastSet);
  ArmedEvent second(reg, other.get(), true, kRegNotifyChangeLastSet);
  first.WaitOnThread();
  second.WaitOnThread();
  ASSERT_TRUE(reg.AwaitBlockedWaiters(2, 10s));
  reg.WakeWaiters();
  // kWaitFailed lets a waiter tell a forced wake-up from a change, which gives kWaitObject0.
  EXPECT_EQ(kWaitFailed, first.Finish());
  EXPECT_EQ(kWaitFailed, second.Finish());
  EXPECT_EQ(0u, reg.BlockedWaiterCount());
}

TEST_F(FakeRegistryTest, OneChangeFiresEveryNotificationArmedOnTheKey) {
  ArmedEvent first(reg, base, false, kRegNotifyChangeLastSet);
  ArmedEvent second(reg, base, false, kRegNotifyChangeLastSet);
  first.WaitOnThread();
  second.WaitOnThread();
  ASSERT_TRUE(reg.AwaitBlockedWaiters(2, 10s));
  // A single write must release both threads; if it served only one event, the other Finish would
  // never return.
  reg.SetDwordAt(HkeyLocalMachine(), kBase, u"Quit", 0);
  EXPECT_EQ(kWaitObject0, first.Finish());
  EXPECT_EQ(kWaitObject0, second.Finish());
}

// --- Handles -------------------------------------------------------------------

TEST_F(FakeRegistryTest, HandlesAreCountedAndClosedHandlesAreInvalid) {
  // Counts from here because the fixture's base is open already.
  const size_t before = reg.OpenHandleCount();
  RegKey k = nullptr;
  ASSERT_EQ(kSuccess, reg.OpenKey(base, u"Sub", kKeyRead, &k));
  EXPECT_EQ(before + 1, reg.OpenHandleCount());
  EXPECT_NE(std::string::npos, reg.Dump().find("HKLM\\Software\\Qv\\Sub"))
      << "the dump lists open handles by path";
  ASSERT_EQ(kSuccess, reg.CloseKey(k));
  EXPECT_EQ(before, reg.OpenHandleCount());
  // The closed handle value is refused by a second close and by other calls alike.
  EXPECT_EQ(kErrorInvalidHandle, reg.CloseKey(k));
  EXPECT_EQ(kErrorInvalidHandle, reg.FlushKey(k));
  // The predefined roots are not handles of their own.
  EXPECT_EQ(kSuccess, reg.CloseKey(HkeyLocalMachine()));
  EXPECT_EQ(before, reg.OpenHandleCount());
}

// --- Set-up helpers and dump ----------------------------------------------------

TEST_F(FakeRegistryTest, HelpersAndInterfaceSeeTheSameTree) {
  reg.SetStringAt(HkeyCurrentUser(), u"Software\\Qv\\P1", u"Name", u"ab");
  ScopedKey key(reg);
  ASSERT_EQ(kSuccess, reg.OpenKey(HkeyCurrentUser(), u"software\\qv\\p1", kKeyRead, key.put()));
  char16_t data[4] = {};
  // Sizes are in bytes: the buffer offers 4 * 2 = 8, and the call returns (2 + 1) * 2 = 6 for ab
  // with its NUL.
  uint32_t size = sizeof data;
  uint32_t type = 0;
  ASSERT_EQ(kSuccess, reg.QueryValue(key.get(), u"name", &type, data, &size));
  EXPECT_EQ(kRegSz, type);
  EXPECT_EQ(6u, size) << "two characters and the NUL";
  EXPECT_EQ(u"ab", std::u16string(data));

  uint32_t v = 3;
  ASSERT_EQ(kSuccess, reg.SetValue(base, u"Count", kRegDword, &v, 4));
  // A value written through the interface is read back by a helper, under a name in other case.
  EXPECT_EQ(3u, reg.GetDwordAt(HkeyLocalMachine(), kBase, u"COUNT"));
  EXPECT_EQ(u"ab", reg.GetStringAt(HkeyCurrentUser(), u"Software\\Qv\\P1", u"Name"));
  // Names come in the order they were added: Existing from SetUp, then Count. Sorting would swap
  // them.
  EXPECT_EQ((std::vector<std::u16string>{u"Existing", u"Count"}),
            reg.ValueNamesAt(HkeyLocalMachine(), kBase));
  EXPECT_EQ(std::vector<std::u16string>{u"Sub"}, reg.SubkeyNamesAt(HkeyLocalMachine(), kBase));
  // Software\Qv exists in both hives by now, but Sub was made only under the local machine.
  EXPECT_FALSE(reg.KeyExists(HkeyCurrentUser(), u"Software\\Qv\\Sub"));
}

TEST_F(FakeRegistryTest, DumpShowsKeysAndValuesReadably) {
  reg.SetStringAt(HkeyLocalMachine(), kBase, u"CommunityName", u"public");
  const uint8_t record[3] = {0x01, 0xCE, 0xFF};
  reg.SetValueAt(HkeyLocalMachine(), u"Software\\Qv\\Sub", u"Rec", kRegBinary, record, 3);
  const std::string dump = reg.Dump();
  // Looks for fragments rather than the whole text, so other lines may change freely. HKCU must be
  // listed even though this test stores nothing there, and bytes appear as lower-case hex.
  for (const char* expected :
       {"HKLM\n", "  Software\n", "Qv\n", "\"CommunityName\" REG_SZ \"public\"",
        "\"Existing\" REG_DWORD 0x00000001 (1)", "\"Rec\" REG_BINARY 3 bytes: 01 ce ff",
        "HKCU\n"}) {
    EXPECT_NE(std::string::npos, dump.find(expected)) << expected << "\n" << dump;
  }
}

// --- Threads --------------------------------------------------------------------

TEST_F(FakeRegistryTest, ManyThreadsAtOnceKeepTheTreeConsistent) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // One name for each thread, T0 to T3, used both for a subkey of base and for a value in
      // base. The two do not collide, and no thread touches another's entries.
      const std::u16string own = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (int i = 0; i < kRounds; ++i) {
        ScopedKey key(reg);
        // A failed ASSERT in here returns from the lambda and so ends this thread only; the others
        // run on and are joined as usual.
        ASSERT_EQ(kSuccess,
                  reg.CreateKey(base, own.c_str(), kKeyAllAccess, nullptr, key.put(), nullptr));
        uint32_t v = static_cast<uint32_t>(i);
        ASSERT_EQ(kSuccess, reg.SetValue(key.get(), u"Counter", kRegDword, &v, 4));
        ASSERT_EQ(kSuccess, reg.SetValue(base, own.c_str(), kRegDword, &v, 4));
        uint32_t back = 0, size = 4;
        ASSERT_EQ(kSuccess, reg.QueryValue(key.get(), u"Counter", nullptr, &back, &size));
        EXPECT_EQ(v, back);
        char16_t name[16];
        uint32_t chars = 16;
        // Base holds Existing and at most four thread values, so indexes 0 to 4 may exist and 5 is
        // past the end. Fewer exist while the threads start, hence either status is accepted.
        Status s = reg.EnumValue(base, static_cast<uint32_t>(i % 6), name, &chars, nullptr, nullptr,
                                 nullptr);
        EXPECT_TRUE(s == kSuccess || s == kErrorNoMoreItems) << s;
        // Rounds 49, 99 and so on up to 299 delete the subkey, and the next round creates it anew.
        // The handle is closed first, so the tree is deleted with no handle of this thread on it.
        if (i % 50 == 49) {
          key.reset();
          ASSERT_EQ(kSuccess, reg.DeleteTree(base, own.c_str()));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Only the fixture's base is left; each thread's scoped keys have closed theirs.
  EXPECT_EQ(1u, reg.OpenHandleCount()) << reg.Dump();
  for (int t = 0; t < kThreads; ++t) {
    const std::u16string own = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    // The last round, 299, deletes the subkey T0 but not the value T0 in base, which keeps that
    // round's number.
    EXPECT_EQ(static_cast<uint32_t>(kRounds - 1), reg.GetDwordAt(HkeyLocalMachine(), kBase, own));
  }
}

}  // namespace
}  // namespace qv
