// The command line over the doubles: what each option prints and does,
// the registration it leaves behind, and each point where it can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "service/nt_service.h"
#include "tests/support/world.h"

namespace qv {
namespace {

// Drives the command line handling of CNTService against the doubles of a World and checks what it
// leaves in them. Run() builds an argv, calls HandleCommandLine and returns its result with only
// the console text that call added. A table of OptionCase rows covers the options, and the single
// tests look at the registration and the events, or make one call fail to see how far an install
// or removal gets. Two tests put AccessRecordingServices between the service and the double to see
// or refuse the access it asks for. ExpectNothingLeftOpen then checks that the handles were closed
// on that path too.
constexpr char16_t kProgramPath[] = u"C:\\Program Files\\Quenvar\\qvNADB.exe";
constexpr char kProgramPath8[] = "C:\\Program Files\\Quenvar\\qvNADB.exe";
// The event source has the service's name, so this is the key that an install has to fill.
const std::u16string kEventKey = std::u16string(kEventLogApplicationPath) + u"qvNADB";

class CommandLineTest : public ::testing::Test {
 protected:
  // Runs after the service member has been built. Tests can set another path later and still see
  // it used, because the path is read when an option needs it.
  CommandLineTest() { world.fake.modules.SetProgramPath(kProgramPath); }

  // Declared before the service, so it is built first and destroyed last; the service works on its
  // platform until the end.
  World world;
  CNTService service{world.platform, u"qvNADB"};

  struct Outcome {
    bool handled;
    std::string console;
  };

  // The entry point's view: program name, then the given arguments.
  Outcome Run(std::vector<std::string> args) {
    // The console double keeps adding to its output, so the length from before the call marks
    // where this run's text starts. Tests can therefore call Run several times and compare each
    // result alone.
    const size_t before = world.fake.console.Stdout().size();
    std::vector<char*> argv;
    // HandleCommandLine takes writable char pointers, so they point into strings that live until
    // this function returns.
    std::string program = "qvNADB.exe";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    // argv ends with a null pointer that argc leaves out: for {"-v"} the vector has 3 entries and
    // argc is 2.
    argv.push_back(nullptr);
    const bool handled = service.HandleCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    return {handled, world.fake.console.Stdout().substr(before)};
  }

  // Puts the service straight into the double without going through InstallService, so there is no
  // event and no event source key to disturb later checks.
  void Install() {
    ServiceConfig config;
    config.serviceName = u"qvNADB";
    config.displayName = u"qvNADB";
    // Deliberately unlike the program path, so the text printed after a removal shows which of the
    // two paths it uses.
    config.binaryPath = u"\"C:\\elsewhere\\qvNADB.exe\"";
    world.fake.services.AddService(config);
  }

  // Asks the double itself and not the service under test, so the answer stays right when rights
  // are taken away or a call is made to fail.
  bool Installed() { return world.fake.services.IsInstalled(u"qvNADB"); }

  // The service object keeps its event source until it goes: what the
  // command line opened is the service manager's and the registry's.
  void ExpectNothingLeftOpen() {
    EXPECT_EQ(world.fake.services.OpenHandleCount(), 0u) << world.fake.services.Dump();
    EXPECT_EQ(world.fake.registry.OpenHandleCount(), 0u) << world.fake.registry.Dump();
  }
};

// One row of the option table. The name becomes part of the gtest name, so it must be unique and
// made of letters, digits or underscores. In the rows with handled set to false the expected
// console text is empty.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool installedBefore;
  bool handled;
  std::string console;
  bool installedAfter;
};

// Joins the fixture with the parameter, so the table test can use Run and Install.
class CommandLineOptionTest : public CommandLineTest,
                              public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CommandLineOptionTest, PrintsAndActsAsTheOptionSays) {
  const OptionCase& c = GetParam();
  if (c.installedBefore) Install();

  const Outcome outcome = Run(c.args);

  EXPECT_EQ(outcome.handled, c.handled);
  EXPECT_EQ(outcome.console, c.console);
  // Checked for unhandled options too: they must leave the registration as it was.
  EXPECT_EQ(Installed(), c.installedAfter) << world.Dump();
  // No option ever touches the exit code field.
  EXPECT_EQ(service.ExitCode(), 0u);
  ExpectNothingLeftOpen();
}

// Holds the path of the running program, not the binaryPath that Install() registers.
const char kRemoved[] =
    "qvNADB removed. (You must delete the file (C:\\Program Files\\Quenvar\\qvNADB.exe) "
    "yourself.)\n";

// FurtherArgumentsIgnored shows that only the first argument counts: "-i" after "-v" installs
// nothing. LongOption shows that "-install" is not taken for "-i", so the whole argument has to
// match, though its case does not. UnknownOption and NoArguments start with the service installed
// to show that it stays.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineOptionTest,
    ::testing::Values(
        OptionCase{"VersionNotInstalled",
                   {"-v"},
                   false,
                   true,
                   "qvNADB Version 1.0\nThe service is not installed\n",
                   false},
        OptionCase{"VersionInstalled",
                   {"-v"},
                   true,
                   true,
                   "qvNADB Version 1.0\nThe service is currently installed\n",
                   true},
        OptionCase{"VersionUpperCase",
                   {"-V"},
                   true,
                   true,
                   "qvNADB Version 1.0\nThe service is currently installed\n",
                   true},
        OptionCase{"InstallNew", {"-i"}, false, true, "qvNADB installed\n", true},
        OptionCase{"InstallUpperCase", {"-I"}, false, true, "qvNADB installed\n", true},
        OptionCase{"InstallAgain", {"-i"}, true, true, "qvNADB is already installed\n", true},
        OptionCase{"RemoveInstalled", {"-u"}, true, true, kRemoved, false},
        OptionCase{"RemoveUpperCase", {"-U"}, true, true, kRemoved, false},
        OptionCase{"RemoveNotInstalled", {"-u"}, false, true, "qvNADB is not installed\n", false},
        OptionCase{"FurtherArgumentsIgnored",
                   {"-v", "-i"},
                   false,
                   true,
                   "qvNADB Version 1.0\nThe service is not installed\n",
                   false},
        OptionCase{"UnknownOption", {"-x"}, true, false, "", true},
        OptionCase{"SlashOption", {"/i"}, false, false, "", false},
        OptionCase{"LongOption", {"-install"}, false, false, "", false},
        OptionCase{"OptionWithoutDash", {"i"}, false, false, "", false},
        OptionCase{"EmptyArgument", {""}, false, false, "", false},
        OptionCase{"NoArguments", {}, true, false, "", true}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

TEST_F(CommandLineTest, InstallRegistersTheServiceAsLocalSystemOwnProcess) {
  // Calls InstallService directly, so the status can be compared without going through the console
  // text.
  ASSERT_EQ(service.InstallService(), kSuccess) << world.Dump();

  const auto config = world.fake.services.Config(u"qvNADB");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->serviceName, u"qvNADB");
  EXPECT_EQ(config->displayName, u"qvNADB");
  EXPECT_EQ(config->desiredAccess, kServiceAllAccess);
  EXPECT_EQ(config->serviceType, kServiceWin32OwnProcess);
  // Demand start means that Windows does not start the service at boot; something has to ask for
  // it.
  EXPECT_EQ(config->startType, kServiceDemandStart);
  EXPECT_EQ(config->errorControl, kServiceErrorNormal);
  // The quotes belong to the registered value. The path has a space in it, and without them
  // Windows could take C:\Program for the executable.
  EXPECT_EQ(config->binaryPath, u"\"C:\\Program Files\\Quenvar\\qvNADB.exe\"");
  EXPECT_EQ(config->loadOrderGroup, u"SpoolerGroup");
  // A dependency makes the service manager start Spooler before this service.
  EXPECT_EQ(config->dependencies, (std::vector<std::u16string>{u"Spooler"}));
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, InstallRegistersTheProgramAsEventMessageFile) {
  ASSERT_EQ(service.InstallService(), kSuccess) << world.Dump();

  const auto file =
      world.fake.registry.GetValueAt(HkeyLocalMachine(), kEventKey, u"EventMessageFile");
  ASSERT_TRUE(file.has_value()) << world.fake.registry.Dump();
  EXPECT_EQ(file->type, kRegExpandSz);
  // The unquoted path, with its terminator counted in the size.
  const std::u16string path(kProgramPath);
  // The path has 35 characters, so with its terminator the value takes 36 * 2 = 72 bytes.
  // Asserting the size first also keeps the memcpy below within the buffer.
  ASSERT_EQ(file->data.size(), (path.size() + 1) * sizeof(char16_t));
  std::u16string stored(path.size() + 1, u'x');
  std::memcpy(stored.data(), file->data.data(), file->data.size());
  EXPECT_EQ(stored, path + u'\0');

  const auto types =
      world.fake.registry.GetValueAt(HkeyLocalMachine(), kEventKey, u"TypesSupported");
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(types->type, kRegDword);
  EXPECT_EQ(world.fake.registry.GetDwordAt(HkeyLocalMachine(), kEventKey, u"TypesSupported"), 7u);
}

TEST_F(CommandLineTest, InstallOverAnExistingEventSourceKeyRewritesItsValues) {
  // The key exists before the install and holds another path, so the install has to accept an
  // existing key and replace the value in it.
  world.fake.registry.SetStringAt(HkeyLocalMachine(), kEventKey, u"EventMessageFile",
                                  u"C:\\old\\qvNADB.exe", kRegExpandSz);
  ASSERT_EQ(service.InstallService(), kSuccess);
  EXPECT_EQ(world.fake.registry.GetStringAt(HkeyLocalMachine(), kEventKey, u"EventMessageFile"),
            std::u16string(kProgramPath));
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, InstallAndRemoveWriteTheirEventsWithTheServiceName) {
  // Both runs use the same service object and the same event log double, so the events below stand
  // in the order of the calls.
  EXPECT_EQ(Run({"-i"}).console, "qvNADB installed\n");
  EXPECT_EQ(Run({"-u"}).console, kRemoved);

  const auto events = world.fake.eventLog.Events();
  ASSERT_EQ(events.size(), 2u) << world.fake.eventLog.Dump();
  EXPECT_EQ(events[0].id, kEventInstalled);
  EXPECT_EQ(events[0].type, kEventlogInformationType);
  EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{u"qvNADB"}));
  EXPECT_EQ(events[1].id, kEventRemoved);
  EXPECT_EQ(events[1].type, kEventlogInformationType);
  EXPECT_EQ(events[1].strings, (std::vector<std::u16string>{u"qvNADB"}));
  // Removal leaves the event source key in place.
  EXPECT_TRUE(world.fake.registry.KeyExists(HkeyLocalMachine(), kEventKey));
}

TEST_F(CommandLineTest, WithoutAdministratorRightsTheServiceLooksNotInstalled) {
  Install();
  // Comes after Install(), so the service is there but cannot be seen. "-v" and "-u" then report
  // it as not installed, while "-i" gets past that check and fails with 5, the code of denied
  // access.
  world.fake.services.SetAdministrator(false);

  EXPECT_EQ(Run({"-v"}).console, "qvNADB Version 1.0\nThe service is not installed\n");
  EXPECT_EQ(Run({"-u"}).console, "qvNADB is not installed\n");
  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 5\n");

  EXPECT_TRUE(Installed());
  EXPECT_TRUE(world.fake.eventLog.Events().empty());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, FailedCreationPrintsItsErrorAndWritesNothing) {
  // Makes creation fail for this service name with a given code, which must reach the console
  // unchanged.
  world.fake.services.Failures().Fail("CreateService", u"qvNADB", 1078);

  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 1078\n");

  EXPECT_FALSE(Installed());
  // The event source key is written only after the service has been created, so a failed creation
  // must not leave one behind.
  EXPECT_FALSE(world.fake.registry.KeyExists(HkeyLocalMachine(), kEventKey));
  EXPECT_TRUE(world.fake.eventLog.Events().empty());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, FailedEventSourceKeyFailsTheInstallButLeavesTheServiceRegistered) {
  // CreateKey runs after the service has been created. Its failure is reported as a failed
  // install, but the registration is not undone, so a second "-i" finds the service and says it is
  // already installed.
  world.fake.registry.Failures().Fail("CreateKey", u"", kErrorAccessDenied);

  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 5\n");
  EXPECT_TRUE(Installed());
  EXPECT_TRUE(world.fake.eventLog.Events().empty());
  ExpectNothingLeftOpen();

  EXPECT_EQ(Run({"-i"}).console, "qvNADB is already installed\n");
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, FailedDeletionPrintsItsErrorAndWritesEvent102) {
  Install();
  // Here the service was opened and only its deletion fails, which writes an error event. When the
  // open itself is refused, as in RefusedOpenForDeletionPrintsItsErrorAndWritesNoEvent, there is
  // no event.
  world.fake.services.Failures().Fail("DeleteService", u"qvNADB", kErrorAccessDenied);

  EXPECT_EQ(Run({"-u"}).console, "Could not remove qvNADB. Error 5\n");

  EXPECT_TRUE(Installed());
  const auto events = world.fake.eventLog.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, kEventNotRemoved);
  EXPECT_EQ(events[0].type, kEventlogErrorType);
  EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{u"qvNADB"}));
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, RemovingAServiceAlreadyMarkedForDeletionFails) {
  Install();
  // Another removal got there first while the service was still open.
  ScHandle manager = nullptr, other = nullptr;
  ASSERT_EQ(world.fake.services.OpenManager(kScManagerAllAccess, &manager), kSuccess);
  ASSERT_EQ(world.fake.services.OpenService(manager, u"qvNADB", kDelete, &other), kSuccess);
  // The service is now marked for deletion but stays as long as a handle to it is open. That is
  // why "-u" still finds it and fails with 1072 instead of saying it is not installed.
  ASSERT_EQ(world.fake.services.DeleteService(other), kSuccess);

  EXPECT_EQ(Run({"-u"}).console, "Could not remove qvNADB. Error 1072\n");
  EXPECT_EQ(world.fake.eventLog.EventIds(), (std::vector<uint32_t>{kEventNotRemoved}));

  (void)world.fake.services.CloseServiceHandle(other);
  (void)world.fake.services.CloseServiceHandle(manager);
  // Closing the last handle completes the pending deletion, so the service is gone only at this
  // point.
  EXPECT_FALSE(Installed());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, ProgramPathTooLongToHoldIsNotRegistered) {
  // 3 + 300 + 11 = 314 characters, beyond the 260 of MAX_PATH. The install has to stop with an
  // error and not register a shortened path.
  world.fake.modules.SetProgramPath(u"C:\\" + std::u16string(300, u'p') + u"\\qvNADB.exe");

  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 122\n");
  EXPECT_FALSE(Installed());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, UnreadableProgramPathFailsTheInstallWithItsCode) {
  // The status comes back from InstallService as it is;
  // UnreadableProgramPathPrintsTheInstallFailure follows the same failure to the console.
  world.fake.modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied);

  EXPECT_EQ(service.InstallService(), kErrorAccessDenied);
  EXPECT_FALSE(Installed());
  EXPECT_TRUE(world.fake.eventLog.Events().empty());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, ProgramPathIsPrintedInTheConsoleCodePage) {
  world.fake.modules.SetProgramPath(u"C:\\Gr\u00f6\u00dfe\\qvNADB.exe");
  Install();
  // The two letters outside ASCII come out as the single bytes F6 and DF. The literal is split
  // after \xdf because the next letter, e, is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(Run({"-u"}).console,
            "qvNADB removed. (You must delete the file (C:\\Gr\xf6\xdf"
            "e\\qvNADB.exe) yourself.)\n");
}

TEST_F(CommandLineTest, TextThatCannotBeConvertedStillPrints) {
  // kAlways keeps the conversion failing on each call, so no part of the message can get through
  // it.
  world.fake.console.Failures().Fail("WideToOem", u"", kErrorInvalidParameter,
                                     FailureInjector::kAlways);
  // The one character outside ASCII is expected as a question mark, while the rest of the path
  // prints unchanged.
  world.fake.modules.SetProgramPath(u"C:\\\u0416\\qvNADB.exe");
  Install();
  EXPECT_EQ(Run({"-u"}).console,
            "qvNADB removed. (You must delete the file (C:\\?\\qvNADB.exe) yourself.)\n");
}

// The service manager as the command line sees it, noting the access each
// open asks for; it can refuse the service's open for one access only.
class AccessRecordingServices : public ServiceManager {
 public:
  // Keeps a reference only, so the wrapped manager must outlive this object.
  explicit AccessRecordingServices(ServiceManager& inner) : m_inner(inner) {}

  std::vector<uint32_t> managerAccess;
  std::vector<uint32_t> serviceAccess;
  // Compared with the whole access mask, not bit by bit: refusing kDelete does not refuse an open
  // that asks for more than that.
  uint32_t refusedServiceAccess = 0;  // 0: none refused
  Status refusal = kErrorAccessDenied;

  // Apart from the two opens, calls go straight through. Handles stay those of the double, so its
  // open handle count remains right for ExpectNothingLeftOpen.
  Status RunDispatcher(const char16_t* name, ServiceMainFunction main) override {
    return m_inner.RunDispatcher(name, main);
  }
  Status RegisterHandler(const char16_t* name, ServiceHandlerFunction handler,
                         ServiceStatusHandle* result) override {
    return m_inner.RegisterHandler(name, handler, result);
  }
  Status SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) override {
    return m_inner.SetServiceStatus(handle, status);
  }
  Status OpenManager(uint32_t access, ScHandle* result) override {
    managerAccess.push_back(access);
    return m_inner.OpenManager(access, result);
  }
  Status CreateService(ScHandle manager, const ServiceConfig& config, ScHandle* result) override {
    return m_inner.CreateService(manager, config, result);
  }
  Status OpenService(ScHandle manager, const char16_t* name, uint32_t access,
                     ScHandle* result) override {
    // Noted before the refusal, so a refused open appears in the list as well.
    serviceAccess.push_back(access);
    if (refusedServiceAccess != 0 && access == refusedServiceAccess) return refusal;
    return m_inner.OpenService(manager, name, access, result);
  }
  Status DeleteService(ScHandle service) override { return m_inner.DeleteService(service); }
  Status StartService(ScHandle service) override { return m_inner.StartService(service); }
  Status ControlService(ScHandle service, uint32_t control, ServiceStatus* status) override {
    return m_inner.ControlService(service, control, status);
  }
  Status QueryServiceStatus(ScHandle service, ServiceStatus* status) override {
    return m_inner.QueryServiceStatus(service, status);
  }
  Status CloseServiceHandle(ScHandle handle) override { return m_inner.CloseServiceHandle(handle); }

 private:
  ServiceManager& m_inner;
};

// The installed check opens the service for its configuration only, the
// removal for deletion only: neither asks for all access to the service.
TEST_F(CommandLineTest, InstalledCheckAndRemovalAskOnlyForTheAccessTheyNeed) {
  Install();
  AccessRecordingServices recording(world.fake.services);
  // A copy in which only the service manager is replaced. Console, registry and event log remain
  // those of world, so the usual checks still see what happens.
  Platform platform = world.platform;
  platform.services = &recording;
  CNTService other(platform, u"qvNADB");

  EXPECT_TRUE(other.IsServiceInstalled());
  EXPECT_EQ(recording.serviceAccess, (std::vector<uint32_t>{kServiceQueryConfig}));
  // Leaves only the removal's own open for the next check. managerAccess is not cleared, so it
  // ends up with two entries, one from each call.
  recording.serviceAccess.clear();
  EXPECT_EQ(other.RemoveService(), kSuccess);
  EXPECT_EQ(recording.serviceAccess, (std::vector<uint32_t>{kDelete}));
  EXPECT_EQ(recording.managerAccess,
            (std::vector<uint32_t>{kScManagerAllAccess, kScManagerAllAccess}));
  EXPECT_FALSE(Installed());
  ExpectNothingLeftOpen();
}

// The service is there, but opening it for deletion is refused: the error
// is printed and no event is written.
TEST_F(CommandLineTest, RefusedOpenForDeletionPrintsItsErrorAndWritesNoEvent) {
  Install();
  AccessRecordingServices recording(world.fake.services);
  // Only the open for deletion is refused. The installed check asks for kServiceQueryConfig and
  // succeeds; otherwise "-u" would print that the service is not installed and never try to remove
  // it.
  recording.refusedServiceAccess = kDelete;
  Platform platform = world.platform;
  platform.services = &recording;
  CNTService other(platform, u"qvNADB");

  // Run() is tied to the fixture's own service, so the argument list and the cut of the console
  // text are built by hand for this one.
  const size_t before = world.fake.console.Stdout().size();
  std::string program = "qvNADB.exe", option = "-u";
  char* argv[] = {program.data(), option.data(), nullptr};
  EXPECT_TRUE(other.HandleCommandLine(2, argv));
  EXPECT_EQ(world.fake.console.Stdout().substr(before), "Could not remove qvNADB. Error 5\n");
  EXPECT_TRUE(world.fake.eventLog.Events().empty());
  EXPECT_TRUE(Installed());
  ExpectNothingLeftOpen();
}

// The program's path cannot be read during "-i": the install fails with
// that code on the console, and nothing is registered.
TEST_F(CommandLineTest, UnreadableProgramPathPrintsTheInstallFailure) {
  world.fake.modules.Failures().Fail("GetProgramPath", u"", kErrorAccessDenied);
  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 5\n");
  EXPECT_FALSE(Installed());
  EXPECT_FALSE(world.fake.registry.KeyExists(HkeyLocalMachine(), kEventKey));
  EXPECT_TRUE(world.fake.eventLog.Events().empty());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, InstalledStateAsksForFullAccessAndClosesWhatItOpened) {
  EXPECT_FALSE(service.IsServiceInstalled());
  Install();
  EXPECT_TRUE(service.IsServiceInstalled());
  // The result is a plain bool, so a manager that cannot be opened reads the same as a service
  // that is not there, even though it was found just before.
  world.fake.services.Failures().Fail("OpenManager", u"", kErrorAccessDenied);
  EXPECT_FALSE(service.IsServiceInstalled());
  ExpectNothingLeftOpen();
}

}  // namespace
}  // namespace qv
