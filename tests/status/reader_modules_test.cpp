// Binding the status reader modules: only from the program's directory, by
// full path, and by the service at its construction.
#include "status/reader_modules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "status/my_service.h"
#include "tests/status/program_harness.h"
#include "tests/support/world.h"

namespace qv {
namespace {

// Checks how ReaderModules finds, binds and releases the two status reader modules, alone and as
// part of CMyService. Each test fills a fake module list with paths and export tables, constructs
// the owner, and compares the bound function pointers with the stubs below. Load attempts and open
// handles are read from the same fake, which shows where modules were looked for and that they are
// freed when the owner goes. The shutdown tests also share two globals, which have to be set
// before the owner is constructed and cleared between cases.
constexpr char16_t kProgramDir[] = u"C:\\Program Files\\TallyLantern\\";

// The stubs serve as distinct addresses with the signatures the bindings expect; the tests compare
// pointers and leave the return values unchecked.
int32_t NetRead(const char*, const char*, uint8_t*) { return 1; }
int32_t UsbRead(const char16_t*, const char16_t*, uint8_t*) { return 1; }
uint8_t UsbLink(const char16_t*, uintptr_t, uintptr_t, char16_t*, uint64_t) { return 1; }
uint32_t NetDetails(const char*, uint8_t*, uint32_t) { return 0; }
uint32_t UsbDetails(const char16_t*, const char16_t*, uint8_t*, uint32_t) { return 0; }
int32_t NetBeginRound(const char* const*, uint32_t, const char*, const NetworkRoundSettings*) {
  return 1;
}

// What the shutdown function saw when it was called: the modules still
// loaded then, so that a test sees it ran before any was freed.
const FakeModules* g_modules = nullptr;
// One entry for each call, so the size tells how often shutdown ran and the value how many modules
// were open at that moment.
std::vector<size_t> g_shutdownsWithLoaded;
// The function takes no arguments, so it reaches the fake through g_modules, which must point to a
// live object whenever a bound shutdown can run.
void NetShutdown() { g_shutdownsWithLoaded.push_back(g_modules->OpenHandleCount()); }

TEST(ReaderModules, BoundOnlyFromTheProgramDirectoryByFullPath) {
  const std::u16string net = std::u16string(kProgramDir) + u"qvksmnet.dll";
  const std::u16string usb = std::u16string(kProgramDir) + u"qvksmusb.dll";
  // The fake's export table holds untyped pointers, hence the casts; the expectations below
  // compare with the typed functions again.
  void* const netRead = reinterpret_cast<void*>(&NetRead);
  void* const usbRead = reinterpret_cast<void*>(&UsbRead);
  void* const usbLink = reinterpret_cast<void*>(&UsbLink);
  struct Case {
    const char* what;
    bool netPresent;
    std::map<std::string, void*> netExports;
    bool usbPresent;
    std::map<std::string, void*> usbExports;
    bool expectNetRead, expectUsbRead, expectUsbLink;
  };
  // The last case shows that each function is bound on its own: the lowercase name does not match,
  // and the USB link function is bound although the USB read function is absent.
  const Case cases[] = {
      {"both modules whole",
       true,
       {{"NetworkReadStatus", netRead}},
       true,
       {{"USBReadStatusDir", usbRead}, {"USBGetSymbolicNameByPortEx", usbLink}},
       true,
       true,
       true},
      {"neither module", false, {}, false, {}, false, false, false},
      {"network module only",
       true,
       {{"NetworkReadStatus", netRead}},
       false,
       {},
       true,
       false,
       false},
      {"functions missing",
       true,
       {{"networkreadstatus", netRead}},
       true,
       {{"USBGetSymbolicNameByPortEx", usbLink}},
       false,
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    auto& modules = world.fake.modules;
    // kProgramDir is this path without its file name. The two constants are written out separately
    // and have to agree, or the modules added under kProgramDir would lie outside the directory
    // being searched.
    modules.SetProgramPath(kProgramPath);
    // Modules of the same names elsewhere on the search path must never be
    // picked up.
    modules.AddModule(u"qvksmnet.dll", {{"NetworkReadStatus", netRead}});
    modules.AddModule(u"C:\\Windows\\System32\\qvksmusb.dll", {{"USBReadStatusDir", usbRead}});
    if (c.netPresent) modules.AddModule(net, c.netExports);
    if (c.usbPresent) modules.AddModule(usb, c.usbExports);
    {
      ReaderModules readers(modules, world.fake.security);
      // Both full paths are tried, network first, even when the network module is absent.
      // Comparing the whole list also rules out a second attempt by bare name.
      EXPECT_EQ(modules.LoadAttempts(), (std::vector<std::u16string>{net, usb}));
      const ReaderFunctions& r = readers.Functions();
      EXPECT_EQ(r.networkReadStatus, c.expectNetRead ? &NetRead : nullptr);
      EXPECT_EQ(r.usbReadStatusDir, c.expectUsbRead ? &UsbRead : nullptr);
      EXPECT_EQ(r.usbGetSymbolicName, c.expectUsbLink ? &UsbLink : nullptr);
      // A module lacking a required function still stays loaded: the case with functions missing
      // expects two open handles although two of its three pointers are null.
      EXPECT_EQ(modules.OpenHandleCount(), (c.netPresent ? 1u : 0u) + (c.usbPresent ? 1u : 0u));
    }
    // Checked after the inner block, because it is the destructor of readers that gives the
    // handles back.
    EXPECT_EQ(modules.OpenHandleCount(), 0u) << world.Dump();
  }
}

// The details functions are bound when a module has them; a module without
// them is whole all the same, and the health record's list of what is
// missing never names them.
TEST(ReaderModules, OptionalDetailsFunctionsAreBoundWhenPresentAndNeverMissing) {
  void* const netRead = reinterpret_cast<void*>(&NetRead);
  void* const usbRead = reinterpret_cast<void*>(&UsbRead);
  void* const usbLink = reinterpret_cast<void*>(&UsbLink);
  void* const netDetails = reinterpret_cast<void*>(&NetDetails);
  void* const usbDetails = reinterpret_cast<void*>(&UsbDetails);
  struct Case {
    const char* what;
    std::map<std::string, void*> netExports, usbExports;
    bool expectNetDetails, expectUsbDetails;
    // The expected text names the missing required functions, joined by a comma and a space when
    // there are several, and is empty when none is missing.
    std::u16string netMissing, usbMissing;
  };
  const Case cases[] = {
      {"both with details",
       {{"NetworkReadStatus", netRead}, {"NetworkReadDetails", netDetails}},
       {{"USBReadStatusDir", usbRead},
        {"USBGetSymbolicNameByPortEx", usbLink},
        {"USBReadDetails", usbDetails}},
       true,
       true,
       u"",
       u""},
      {"neither with details",
       {{"NetworkReadStatus", netRead}},
       {{"USBReadStatusDir", usbRead}, {"USBGetSymbolicNameByPortEx", usbLink}},
       false,
       false,
       u"",
       u""},
      {"details only: the required functions are missing, the details bound",
       {{"NetworkReadDetails", netDetails}},
       {{"USBReadDetails", usbDetails}},
       true,
       true,
       u"NetworkReadStatus",
       u"USBReadStatusDir, USBGetSymbolicNameByPortEx"},
      {"names match with case",
       {{"NetworkReadStatus", netRead}, {"networkreaddetails", netDetails}},
       {{"USBReadStatusDir", usbRead},
        {"USBGetSymbolicNameByPortEx", usbLink},
        {"UsbReadDetails", usbDetails}},
       false,
       false,
       u"",
       u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    auto& modules = world.fake.modules;
    modules.SetProgramPath(kProgramPath);
    modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll", c.netExports);
    modules.AddModule(std::u16string(kProgramDir) + u"qvksmusb.dll", c.usbExports);
    ReaderModules readers(modules, world.fake.security);
    const ReaderFunctions& r = readers.Functions();
    EXPECT_EQ(r.networkReadDetails, c.expectNetDetails ? &NetDetails : nullptr);
    EXPECT_EQ(r.usbReadDetails, c.expectUsbDetails ? &UsbDetails : nullptr);
    EXPECT_EQ(readers.NetLoad().missing, c.netMissing);
    EXPECT_EQ(readers.UsbLoad().missing, c.usbMissing);
    // Holds for the case without the required functions too: a missing function is reported in the
    // missing list, while the load error tells only whether the module itself loaded.
    EXPECT_EQ(readers.NetLoad().loadError, kSuccess);
  }
}

// The round functions are optional like the details; the shutdown function,
// when bound, is called once as the owner goes and before either module is
// freed, and never when the module lacks it.
TEST(ReaderModules, TheNetworkModuleIsShutDownOnceBeforeItIsFreed) {
  void* const netRead = reinterpret_cast<void*>(&NetRead);
  void* const begin = reinterpret_cast<void*>(&NetBeginRound);
  void* const shutdown = reinterpret_cast<void*>(&NetShutdown);
  struct Case {
    const char* what;
    std::map<std::string, void*> netExports;
    bool expectBegin, expectShutdown;
  };
  const Case cases[] = {
      {"both round functions",
       {{"NetworkReadStatus", netRead}, {"NetworkBeginRound", begin}, {"NetworkShutdown", shutdown}},
       true,
       true},
      {"neither", {{"NetworkReadStatus", netRead}}, false, false},
      {"shutdown alone", {{"NetworkReadStatus", netRead}, {"NetworkShutdown", shutdown}}, false, true},
      {"names match with case",
       {{"NetworkReadStatus", netRead}, {"networkbeginround", begin}, {"NETWORKSHUTDOWN", shutdown}},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    auto& modules = world.fake.modules;
    // Set before the owner is constructed, since its destructor is what calls NetShutdown.
    g_modules = &modules;
    // The list outlives a case; without this the entry left by the first case would be counted in
    // the next.
    g_shutdownsWithLoaded.clear();
    modules.SetProgramPath(kProgramPath);
    modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll", c.netExports);
    // The USB module is whole in every case, so that two modules are open and a count of 2 at
    // shutdown proves that neither had been freed.
    modules.AddModule(std::u16string(kProgramDir) + u"qvksmusb.dll",
                      {{"USBReadStatusDir", reinterpret_cast<void*>(&UsbRead)},
                       {"USBGetSymbolicNameByPortEx", reinterpret_cast<void*>(&UsbLink)}});
    {
      ReaderModules readers(modules, world.fake.security);
      const ReaderFunctions& r = readers.Functions();
      EXPECT_EQ(r.networkBeginRound, c.expectBegin ? &NetBeginRound : nullptr);
      EXPECT_EQ(r.networkShutdown, c.expectShutdown ? &NetShutdown : nullptr);
      EXPECT_TRUE(readers.NetLoad().missing.empty()) << "optional: never named as missing";
      EXPECT_TRUE(g_shutdownsWithLoaded.empty()) << "not while the owner lives";
    }
    // A vector holding the single value 2 checks two things at once: one call, and two modules
    // open during it. A second call would add an entry, and an earlier free would lower the
    // number.
    EXPECT_EQ(g_shutdownsWithLoaded,
              c.expectShutdown ? std::vector<size_t>{2} : std::vector<size_t>{})
        << "once, with both modules still loaded";
    EXPECT_EQ(modules.OpenHandleCount(), 0u) << world.Dump();
  }
  // Each case's World is gone by now, so the pointer must not be left referring to its modules.
  g_modules = nullptr;
}

// The service's own object shuts the module down as it goes.
TEST(ReaderModules, TheServiceShutsTheNetworkModuleDownAtItsEnd) {
  World world;
  g_modules = &world.fake.modules;
  g_shutdownsWithLoaded.clear();
  world.fake.modules.SetProgramPath(kProgramPath);
  world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll",
                               {{"NetworkReadStatus", reinterpret_cast<void*>(&NetRead)},
                                {"NetworkShutdown", reinterpret_cast<void*>(&NetShutdown)}});
  {
    // The inner block ends the service's life while the fake it reports to still exists.
    CMyService service(world.platform);
    EXPECT_TRUE(g_shutdownsWithLoaded.empty());
  }
  // Only the network module was added here, so one open handle, not two, is what shutdown should
  // see.
  EXPECT_EQ(g_shutdownsWithLoaded, std::vector<size_t>{1});
  EXPECT_EQ(world.fake.modules.OpenHandleCount(), 0u);
  g_modules = nullptr;
}

TEST(ReaderModules, NothingIsLoadedWithoutTheProgramsOwnPath) {
  World world;
  auto& modules = world.fake.modules;
  modules.AddModule(u"C:\\Program Files\\TallyLantern\\qvksmnet.dll",
                    {{"NetworkReadStatus", reinterpret_cast<void*>(&NetRead)}});
  // The module does exist at its proper place, so the empty list of attempts below comes from the
  // unreadable path and not from an absent file.
  modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied);
  ReaderModules readers(modules, world.fake.security);
  // No attempt at all, which also excludes falling back to the bare names and the system's search
  // path.
  EXPECT_TRUE(modules.LoadAttempts().empty());
  EXPECT_EQ(readers.Functions().networkReadStatus, nullptr);
}

TEST(ReaderModules, TheServiceBindsThemAtItsConstruction) {
  World world;
  world.fake.modules.SetProgramPath(kProgramPath);
  world.fake.modules.AddModule(std::u16string(kProgramDir) + u"qvksmnet.dll",
                               {{"NetworkReadStatus", reinterpret_cast<void*>(&NetRead)}});
  {
    CMyService service(world.platform);
    // Read straight after construction, with no service run started: the constructor alone has
    // bound the function.
    EXPECT_EQ(service.Readers().networkReadStatus, &NetRead);
    // The absent USB module neither stops the construction nor leaves a handle behind; the one
    // handle is the network module's.
    EXPECT_EQ(world.fake.modules.OpenHandleCount(), 1u);
  }
  EXPECT_EQ(world.fake.modules.OpenHandleCount(), 0u) << world.Dump();
}

}  // namespace
}  // namespace qv
