// The command line over the doubles: what each option prints and does,
// the registration it leaves behind, and each point where it can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "service/nt_service.h"
#include "tests/service/service_test_support.h"

namespace qv {
namespace {

using testing::ServiceDoubles;

constexpr char16_t kProgramPath[] = u"C:\\Program Files\\Quenvar\\qvNADB.exe";
constexpr char kProgramPath8[] = "C:\\Program Files\\Quenvar\\qvNADB.exe";
const std::u16string kEventKey = std::u16string(kEventLogApplicationPath) + u"qvNADB";

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() { doubles.kernel.SetProgramPath(kProgramPath); }

  ServiceDoubles doubles;
  CNTService service{doubles.platform(), u"qvNADB"};

  struct Outcome {
    bool handled;
    std::string console;
  };

  // The entry point's view: program name, then the given arguments.
  Outcome Run(std::vector<std::string> args) {
    const size_t before = doubles.kernel.Stdout().size();
    std::vector<char*> argv;
    std::string program = "qvNADB.exe";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool handled = service.HandleCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    return {handled, doubles.kernel.Stdout().substr(before)};
  }

  void Install() {
    ServiceConfig config;
    config.serviceName = u"qvNADB";
    config.displayName = u"qvNADB";
    config.binaryPath = u"\"C:\\elsewhere\\qvNADB.exe\"";
    doubles.services.AddService(config);
  }

  bool Installed() { return doubles.services.IsInstalled(u"qvNADB"); }

  void ExpectNothingLeftOpen() {
    EXPECT_EQ(doubles.services.OpenHandleCount(), 0u) << doubles.services.Dump();
    EXPECT_EQ(doubles.registry.OpenHandleCount(), 0u) << doubles.registry.Dump();
  }
};

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool installedBefore;
  bool handled;
  std::string console;
  bool installedAfter;
};

class CommandLineOptionTest : public CommandLineTest,
                              public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CommandLineOptionTest, PrintsAndActsAsTheOptionSays) {
  const OptionCase& c = GetParam();
  if (c.installedBefore) Install();

  const Outcome outcome = Run(c.args);

  EXPECT_EQ(outcome.handled, c.handled);
  EXPECT_EQ(outcome.console, c.console);
  EXPECT_EQ(Installed(), c.installedAfter) << doubles.Dump();
  // No option ever touches the exit code field.
  EXPECT_EQ(service.ExitCode(), 0u);
  ExpectNothingLeftOpen();
}

const char kRemoved[] =
    "qvNADB removed. (You must delete the file (C:\\Program Files\\Quenvar\\qvNADB.exe) "
    "yourself.)\n";

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineOptionTest,
    ::testing::Values(
        OptionCase{"VersionNotInstalled", {"-v"}, false, true,
                   "qvNADB Version 1.0\nThe service is not installed\n", false},
        OptionCase{"VersionInstalled", {"-v"}, true, true,
                   "qvNADB Version 1.0\nThe service is currently installed\n", true},
        OptionCase{"VersionUpperCase", {"-V"}, true, true,
                   "qvNADB Version 1.0\nThe service is currently installed\n", true},
        OptionCase{"InstallNew", {"-i"}, false, true, "qvNADB installed\n", true},
        OptionCase{"InstallUpperCase", {"-I"}, false, true, "qvNADB installed\n", true},
        OptionCase{"InstallAgain", {"-i"}, true, true, "qvNADB is already installed\n", true},
        OptionCase{"RemoveInstalled", {"-u"}, true, true, kRemoved, false},
        OptionCase{"RemoveUpperCase", {"-U"}, true, true, kRemoved, false},
        OptionCase{"RemoveNotInstalled", {"-u"}, false, true, "qvNADB is not installed\n",
                   false},
        OptionCase{"FurtherArgumentsIgnored", {"-v", "-i"}, false, true,
                   "qvNADB Version 1.0\nThe service is not installed\n", false},
        OptionCase{"UnknownOption", {"-x"}, true, false, "", true},
        OptionCase{"SlashOption", {"/i"}, false, false, "", false},
        OptionCase{"LongOption", {"-install"}, false, false, "", false},
        OptionCase{"OptionWithoutDash", {"i"}, false, false, "", false},
        OptionCase{"EmptyArgument", {""}, false, false, "", false},
        OptionCase{"NoArguments", {}, true, false, "", true}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

TEST_F(CommandLineTest, InstallRegistersTheServiceAsLocalSystemOwnProcess) {
  ASSERT_TRUE(service.InstallService()) << doubles.Dump();

  const auto config = doubles.services.Config(u"qvNADB");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->serviceName, u"qvNADB");
  EXPECT_EQ(config->displayName, u"qvNADB");
  EXPECT_EQ(config->desiredAccess, kServiceAllAccess);
  EXPECT_EQ(config->serviceType, kServiceWin32OwnProcess);
  EXPECT_EQ(config->startType, kServiceDemandStart);
  EXPECT_EQ(config->errorControl, kServiceErrorNormal);
  EXPECT_EQ(config->binaryPath, u"\"C:\\Program Files\\Quenvar\\qvNADB.exe\"");
  EXPECT_EQ(config->loadOrderGroup, u"SpoolerGroup");
  EXPECT_EQ(config->dependencies, (std::vector<std::u16string>{u"Spooler"}));
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, InstallRegistersTheProgramAsEventMessageFile) {
  ASSERT_TRUE(service.InstallService()) << doubles.Dump();

  const auto file = doubles.registry.GetValueAt(HkeyLocalMachine(), kEventKey, u"EventMessageFile");
  ASSERT_TRUE(file.has_value()) << doubles.registry.Dump();
  EXPECT_EQ(file->type, kRegExpandSz);
  // The unquoted path, with its terminator counted in the size.
  const std::u16string path(kProgramPath);
  ASSERT_EQ(file->data.size(), (path.size() + 1) * sizeof(char16_t));
  std::u16string stored(path.size() + 1, u'x');
  std::memcpy(stored.data(), file->data.data(), file->data.size());
  EXPECT_EQ(stored, path + u'\0');

  const auto types = doubles.registry.GetValueAt(HkeyLocalMachine(), kEventKey, u"TypesSupported");
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(types->type, kRegDword);
  EXPECT_EQ(doubles.registry.GetDwordAt(HkeyLocalMachine(), kEventKey, u"TypesSupported"), 7u);
}

TEST_F(CommandLineTest, InstallOverAnExistingEventSourceKeyRewritesItsValues) {
  doubles.registry.SetStringAt(HkeyLocalMachine(), kEventKey, u"EventMessageFile",
                               u"C:\\old\\qvNADB.exe", kRegExpandSz);
  ASSERT_TRUE(service.InstallService());
  EXPECT_EQ(doubles.registry.GetStringAt(HkeyLocalMachine(), kEventKey, u"EventMessageFile"),
            std::u16string(kProgramPath));
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, InstallAndRemoveWriteTheirEventsWithTheServiceName) {
  EXPECT_EQ(Run({"-i"}).console, "qvNADB installed\n");
  EXPECT_EQ(Run({"-u"}).console, kRemoved);

  const auto events = doubles.eventLog.Events();
  ASSERT_EQ(events.size(), 2u) << doubles.eventLog.Dump();
  EXPECT_EQ(events[0].id, kEventInstalled);
  EXPECT_EQ(events[0].type, kEventlogInformationType);
  EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{u"qvNADB"}));
  EXPECT_EQ(events[1].id, kEventRemoved);
  EXPECT_EQ(events[1].type, kEventlogInformationType);
  EXPECT_EQ(events[1].strings, (std::vector<std::u16string>{u"qvNADB"}));
  // Removal leaves the event source key in place.
  EXPECT_TRUE(doubles.registry.KeyExists(HkeyLocalMachine(), kEventKey));
}

TEST_F(CommandLineTest, WithoutAdministratorRightsTheServiceLooksNotInstalled) {
  Install();
  doubles.services.SetAdministrator(false);

  EXPECT_EQ(Run({"-v"}).console, "qvNADB Version 1.0\nThe service is not installed\n");
  EXPECT_EQ(Run({"-u"}).console, "qvNADB is not installed\n");
  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 5\n");

  EXPECT_TRUE(Installed());
  EXPECT_TRUE(doubles.eventLog.Events().empty());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, FailedCreationPrintsItsErrorAndWritesNothing) {
  doubles.services.Failures().Fail("CreateService", u"qvNADB", 1078);

  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 1078\n");

  EXPECT_FALSE(Installed());
  EXPECT_FALSE(doubles.registry.KeyExists(HkeyLocalMachine(), kEventKey));
  EXPECT_TRUE(doubles.eventLog.Events().empty());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, FailedEventSourceKeyFailsTheInstallButLeavesTheServiceRegistered) {
  doubles.registry.Failures().Fail("CreateKey", u"", kErrorAccessDenied);

  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 5\n");
  EXPECT_TRUE(Installed());
  EXPECT_TRUE(doubles.eventLog.Events().empty());
  ExpectNothingLeftOpen();

  EXPECT_EQ(Run({"-i"}).console, "qvNADB is already installed\n");
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, FailedDeletionPrintsItsErrorAndWritesEvent102) {
  Install();
  doubles.services.Failures().Fail("DeleteService", u"qvNADB", kErrorAccessDenied);

  EXPECT_EQ(Run({"-u"}).console, "Could not remove qvNADB. Error 5\n");

  EXPECT_TRUE(Installed());
  const auto events = doubles.eventLog.Events();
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
  ASSERT_EQ(doubles.services.OpenManager(kScManagerAllAccess, &manager), kSuccess);
  ASSERT_EQ(doubles.services.OpenService(manager, u"qvNADB", kDelete, &other), kSuccess);
  ASSERT_EQ(doubles.services.DeleteService(other), kSuccess);

  EXPECT_EQ(Run({"-u"}).console, "Could not remove qvNADB. Error 1072\n");
  EXPECT_EQ(doubles.eventLog.EventIds(), (std::vector<uint32_t>{kEventNotRemoved}));

  (void)doubles.services.CloseServiceHandle(other);
  (void)doubles.services.CloseServiceHandle(manager);
  EXPECT_FALSE(Installed());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, ProgramPathTooLongToHoldIsNotRegistered) {
  doubles.kernel.SetProgramPath(u"C:\\" + std::u16string(300, u'p') + u"\\qvNADB.exe");

  EXPECT_EQ(Run({"-i"}).console, "qvNADB failed to install. Error 122\n");
  EXPECT_FALSE(Installed());
  ExpectNothingLeftOpen();
}

TEST_F(CommandLineTest, ProgramPathIsPrintedInTheConsoleCodePage) {
  doubles.kernel.SetProgramPath(u"C:\\Gr\u00f6\u00dfe\\qvNADB.exe");
  Install();
  EXPECT_EQ(Run({"-u"}).console,
            "qvNADB removed. (You must delete the file (C:\\Gr\xf6\xdf"
            "e\\qvNADB.exe) yourself.)\n");
}

TEST_F(CommandLineTest, TextThatCannotBeConvertedStillPrints) {
  doubles.kernel.Failures().Fail("WideToOem", u"", kErrorInvalidParameter,
                                 FailureInjector::kAlways);
  doubles.kernel.SetProgramPath(u"C:\\\u0416\\qvNADB.exe");
  Install();
  EXPECT_EQ(Run({"-u"}).console,
            "qvNADB removed. (You must delete the file (C:\\?\\qvNADB.exe) yourself.)\n");
}

TEST_F(CommandLineTest, InstalledStateAsksForFullAccessAndClosesWhatItOpened) {
  EXPECT_FALSE(service.IsServiceInstalled());
  Install();
  EXPECT_TRUE(service.IsServiceInstalled());
  doubles.services.Failures().Fail("OpenManager", u"", kErrorAccessDenied);
  EXPECT_FALSE(service.IsServiceInstalled());
  ExpectNothingLeftOpen();
}

}  // namespace
}  // namespace qv
