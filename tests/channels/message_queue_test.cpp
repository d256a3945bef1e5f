// The queue worker on a real thread of the sync double's pool, over the
// registry double's blocking change wait; posting into the queue; and the
// queue as the service holds it.
#include "channels/message_queue.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "channels/start_up_entries.h"
#include "common/registry_paths.h"
#include "common/service_health_layout.h"
#include "platform/ordinal_case.h"
#include "shared/queue_command.h"
#include "tests/support/world.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::u16string>;

// Drives the queue worker through the registry: a test writes a value, the worker's pass acts on
// it or deletes it, and the test waits until the worker blocks in its change wait or sets its stop
// event. The first tests start RunMessageQueueWorker directly, the next check PostQueueValue
// alone, and the rest go through MessageQueue, where the event is created before SetUp and
// PostQuit comes before AwaitWorkerEnd. Test and worker threads share the registry, clock and sync
// doubles, so a worker must have finished before these are destroyed.
const std::u16string kQueueFull = std::u16string(u"HKLM\\") + kMessageQueuePath;
// The service's own directory, where the user-interface program lies.
constexpr char16_t kProgramDirectory[] = u"C:\\App\\";

Names Queue(const FakeRegistry& registry) {
  return registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath);
}

// Records what the registry looked like when the worker signalled its end.
class ObservingSync : public FakeSync {
 public:
  using FakeSync::FakeSync;

  FakeRegistry* registry = nullptr;
  // Stays at -1 until SetEvent runs with a registry attached. It is atomic because the worker's
  // thread writes it and the test's thread reads it.
  std::atomic<long> openKeysAtSet{-1};
  std::atomic<long long> heapInUseAtSet{-1};

  Status SetEvent(EventHandle event) override {
    // Both readings are taken before the event is set. Once it is set, the test's thread may wake,
    // read them and change the registry itself.
    if (registry != nullptr) openKeysAtSet = static_cast<long>(registry->OpenHandleCount());
    heapInUseAtSet = HeapInUse();
    return FakeSync::SetEvent(event);
  }

  // Bytes the C heap has handed out and not yet taken back; -1 where that
  // cannot be told (other C libraries, sanitizers that replace the heap).
  static long long HeapInUse() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Small blocks are counted in uordblks, while large ones that malloc maps directly appear only
    // in hblkhd. A buffer of 1 MiB can be of either kind, so the two are added.
    struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
  }
};

// Runs the worker on a pool thread with no MessageQueue around it, so the test supplies the stop
// event, the program directory and the activity record itself. The worker holds pointers and
// references into the fixture, and TearDown therefore waits for it before any member is destroyed.
class QueueWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sync.registry = &registry;
    // Real-time bound for the test's own waits on the stop event.
    sync.SetRealWaitLimit(10s);
    // The event is manual-reset and starts unsignalled. It has to stay set after AwaitStopped has
    // seen it, because TearDown asks again whether the worker has stopped.
    ASSERT_EQ(sync.CreateEvent(true, false, &stopped), kSuccess);
    registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
  }

  void TearDown() override {
    if (started && !IsStopped()) {
      // End a worker that a failed expectation left waiting.
      registry.WakeWaiters();
      registry.Failures().Fail("EnumValue", u"", kErrorKeyDeleted, FailureInjector::kAlways);
    }
    // The stop event is set before the worker's function has returned, so seeing it is not enough.
    // Only after this wait can handles be counted and the event be closed without a thread still
    // using them.
    sync.WaitForWorkItems();
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
    (void)sync.CloseEvent(stopped);
  }

  // The pool takes a plain function and one pointer, so the fixture travels as the context. The
  // configuration is built on the worker's own thread, which means that members it copies, such as
  // stopped, must be set before StartWorker.
  static uint32_t Entry(void* context) {
    auto* self = static_cast<QueueWorkerTest*>(context);
    QueueWorkerConfig config{self->registry, self->world.fake.clock, self->sync};
    config.stoppedEvent = self->stopped;
    config.programDirectory = kProgramDirectory;
    config.activity = &self->activity;
    return RunMessageQueueWorker(config);
  }

  void StartWorker() {
    // If queuing fails, the assertion returns before started is set, and TearDown does not try to
    // end a worker that never ran.
    ASSERT_EQ(sync.QueueWorkItem(&Entry, this, kWtExecuteLongFunction), kSuccess);
    started = true;
  }
  // True once the worker is blocked in its change wait, i.e. a pass ended.
  bool AwaitIdle() { return registry.AwaitBlockedWaiters(1, 10s); }
  // Returns false when the time is up, so callers can assert on it instead of hanging.
  bool AwaitStopped() { return sync.WaitForEvent(stopped, 10000) == kWaitObject0; }
  bool IsStopped() { return sync.IsEventSignalled(stopped); }

  void Put(std::u16string_view name, size_t size, uint32_t type = kRegBinary) {
    std::vector<uint8_t> data(size, 0x5A);
    registry.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, name, type, data.data(),
                        data.size());
  }
  void PutText(std::u16string_view name, std::u16string_view text) {
    registry.SetStringAt(HkeyLocalMachine(), kMessageQueuePath, name, text);
  }
  Names Queue() { return registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath); }
  // The command is recognised by its name alone, so an empty value is enough.
  void Quit() { Put(kQuitCommand, 0); }

  // Must be declared before registry and sync: both are bound to its parts when the fixture is
  // constructed, and members are initialised in order of declaration.
  World world;
  FakeRegistry& registry = world.fake.registry;
  // The worker's own sync double, which sees its end.
  ObservingSync sync{world.fake.clock, world.fake.parking};
  EventHandle stopped = nullptr;
  QueueWorkerActivity activity;
  // Tells TearDown whether there can be a worker to end. A test that has seen its worker finish
  // without the stop event must set it back to false.
  bool started = false;
};

// One queue value and what the first pass does with it. The two flags are separate because a value
// can be deleted without ending the worker.
struct CommandCase {
  const char* what;
  std::u16string name;
  size_t size;
  bool ends;     // the worker ends after its first pass
  bool remains;  // the value is still in the queue after that pass
};

// GoogleTest finds this overload by the argument's type and prints the case's text; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

// The size limit comes before the name. A value of exactly kValueDataBytes is read and acted on,
// while one byte more gets it deleted whatever it is called, so an oversized Quit ends nothing and
// an oversized TLWProcId does not stay.
const CommandCase kCommandCases[] = {
    {"Quit ends the worker", u"Quit", 0, true, false},
    {"Quit in another case", u"qUIT", 3, true, false},
    {"Quit in capitals", u"QUIT", 0, true, false},
    {"Quit of exactly 1 MiB is still read", u"Quit", kValueDataBytes, true, false},
    {"Quit over 1 MiB is deleted without effect", u"Quit", kValueDataBytes + 1, false, false},
    {"TLWProcId stays", u"TLWProcId", 4, false, true},
    {"TLWProcId in another case stays", u"tlwprocid", 4, false, true},
    {"TLWProcId over 1 MiB is deleted", u"TLWProcId", kValueDataBytes + 1, false, false},
    {"AutoRun is deleted", u"AutoRun", 8, false, false},
    {"an unknown name is deleted", u"Whatever", 2, false, false},
    {"the unnamed value is deleted", u"", 2, false, false},
};

class QueueCommandTest : public QueueWorkerTest,
                         public ::testing::WithParamInterface<CommandCase> {};

// Each case is in the queue when the worker starts, as values left from an
// earlier run are.
TEST_P(QueueCommandTest, ActsOnTheValueAsTheQueueTableSays) {
  const CommandCase& c = GetParam();
  // Written before the worker exists, so no change notification can announce it: the first pass
  // has to read the queue without waiting.
  Put(c.name, c.size);
  StartWorker();
  if (c.ends) {
    ASSERT_TRUE(AwaitStopped());
  } else {
    // A worker blocked in its change wait has finished its pass, so the queue can be read below
    // without racing it.
    ASSERT_TRUE(AwaitIdle()) << registry.Dump();
    EXPECT_FALSE(IsStopped());
  }
  EXPECT_EQ(Queue().size(), c.remains ? 1u : 0u) << registry.Dump();
  if (!c.ends) {
    // This also shows that the worker still takes commands after the value under test.
    Quit();
    ASSERT_TRUE(AwaitStopped());
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, QueueCommandTest, ::testing::ValuesIn(kCommandCases));

TEST_F(QueueWorkerTest, TlwProcIdAloneStaysThroughEveryPassAndTheWorkerWaitsAgain) {
  Put(kTlwProcIdCommand, 4);
  StartWorker();
  ASSERT_TRUE(AwaitIdle());
  Put(u"Other", 1);  // wakes the worker for a second pass
  ASSERT_TRUE(AwaitIdle());
  EXPECT_EQ(Queue(), (Names{kTlwProcIdCommand}));
  // Every wait follows an arming of its own.
  EXPECT_GE(registry.CallsOf("WaitForChangeEvent").size(), 2u);
  // Compared while the worker is blocked. Arming comes before a pass and the wait after it, so
  // during a pass the count of armings is one ahead.
  EXPECT_EQ(registry.CallsOf("NotifyChange").size(), registry.CallsOf("WaitForChangeEvent").size());
  EXPECT_FALSE(IsStopped());
  Quit();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_EQ(Queue(), (Names{kTlwProcIdCommand}));
}

// Quit is not followed by another wait: the pass runs to its end and the worker leaves, so no call
// of WaitForChangeEvent is recorded.
TEST_F(QueueWorkerTest, AutoRunAndQuitInOnePassAreBothActedOn) {
  Put(kAutoRunCommand, 0);
  Quit();
  StartWorker();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(registry.CallsOf("WaitForChangeEvent").size(), 0u);
}

TEST_F(QueueWorkerTest, ValuesAfterQuitInThePassAreActedOnBeforeTheWorkerEnds) {
  // The entry is quoted and has an argument, while the NoAutoRun text below is the bare path. Its
  // removal shows that the program's path is compared, not the whole command line.
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Ui", u"\"C:\\App\\ui.exe\" -tray");
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Keep", u"C:\\Other.exe");
  Quit();
  Put(u"Junk", 1);
  // Comes after Quit in the queue, so the Run entry can only disappear if the worker reads on
  // after it has met Quit.
  PutText(kNoAutoRunCommand, u"C:\\App\\ui.exe");
  Put(kTlwProcIdCommand, 4);
  StartWorker();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_EQ(Queue(), (Names{kTlwProcIdCommand}));
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath), (Names{u"Keep"}));
}

TEST_F(QueueWorkerTest, WakesOnAChangeAndActsOnWhatWasWritten) {
  StartWorker();
  ASSERT_TRUE(AwaitIdle());
  // Differs from the requested path in letter case and has two trailing blanks, and lies in the
  // 32-bit view's Run key. One NoAutoRun must remove it together with the exact entry in the other
  // key.
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyWow64Path, u"Ui", u"c:\\app\\UI.exe  ");
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Ui", u"C:\\App\\ui.exe");
  PutText(kNoAutoRunCommand, u"C:\\App\\ui.exe");
  ASSERT_TRUE(AwaitIdle());
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyWow64Path).empty());
  EXPECT_TRUE(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath).empty());
  ASSERT_FALSE(registry.CallsOf("OpenKey").empty());
  // The worker both enumerates and deletes values, so every opening of the queue key so far must
  // have asked for read and write access.
  for (const auto& call : registry.CallsOf("OpenKey")) {
    if (call.subject == kQueueFull) {
      EXPECT_EQ(call.access, kKeyReadWrite);
    }
  }
  Quit();
  ASSERT_TRUE(AwaitStopped());
}

TEST_F(QueueWorkerTest, NoAutoRunWithUnderFourBytesRemovesNoEntryButIsDeleted) {
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"C", u"C");
  // Three bytes are one UTF-16 character and half of another. Read loosely they would give "C",
  // the very text of the Run entry above, so that entry's survival shows that the data was not
  // used.
  const uint8_t shortData[3] = {'C', 0, 0};
  registry.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, kNoAutoRunCommand, kRegSz, shortData,
                      sizeof shortData);
  Quit();
  StartWorker();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath), (Names{u"C"}));
}

TEST_F(QueueWorkerTest, NoAutoRunWithoutItsNulIsComparedWithoutItsLastCharacter) {
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Ui", u"C:\\App\\ui.exe");
  registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"UiX", u"C:\\App\\ui.exeX");
  const std::u16string text(u"C:\\App\\ui.exeX");
  registry.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, kNoAutoRunCommand, kRegSz, text.data(),
                      text.size() * 2);
  Quit();
  StartWorker();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath), (Names{u"UiX"}));
}

TEST_F(QueueWorkerTest, AFailingChangeWaitPausesBeforeTheNextPassInsteadOfSpinning) {
  struct Case {
    const char* what;
    const char* failingOp;
    std::u16string subject;
  };
  const Case cases[] = {
      {"arming the notification fails", "NotifyChange", kQueueFull},
      {"waiting on the event fails", "WaitForChangeEvent", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case keeps recorded sleeps and injected failures from carrying over.
    // It is declared before the sync double, which uses its clock and parking.
    World w;
    ObservingSync s{w.fake.clock, w.fake.parking};
    s.SetRealWaitLimit(10s);
    EventHandle ended = nullptr;
    ASSERT_EQ(s.CreateEvent(true, false, &ended), kSuccess);
    FakeRegistry& r = w.fake.registry;
    r.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
    // Exactly three failures, so three pauses are due before the fourth round gets through to a
    // blocking wait.
    r.Failures().Fail(c.failingOp, c.subject, kErrorInvalidHandle, 3);
    // A lambda converts to the pool's function pointer only if it captures nothing, so what it
    // needs is passed through this struct.
    struct Context {
      World& world;
      Sync& sync;
      EventHandle ended;
    } context{w, s, ended};
    auto entry = [](void* p) {
      auto* ctx = static_cast<Context*>(p);
      QueueWorkerConfig config{ctx->world.fake.registry, ctx->world.fake.clock, ctx->sync};
      // No activity record is set in this configuration; the worker runs without one.
      config.stoppedEvent = ctx->ended;
      config.programDirectory = kProgramDirectory;
      return RunMessageQueueWorker(config);
    };
    ASSERT_EQ(s.QueueWorkItem(entry, &context, kWtExecuteLongFunction), kSuccess);
    ASSERT_TRUE(r.AwaitBlockedWaiters(1, 10s)) << r.Dump();  // the fourth wait blocks
    // One pause for each failure, all of the same length: the pause neither grows nor is skipped.
    EXPECT_EQ(w.fake.clock.Sleeps(),
              (std::vector<uint32_t>{kFailedChangeWaitPauseMs, kFailedChangeWaitPauseMs,
                                     kFailedChangeWaitPauseMs}));
    EXPECT_FALSE(s.IsEventSignalled(ended));
    // The worker still serves the queue.
    r.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, kAutoRunCommand, kRegBinary, nullptr, 0);
    ASSERT_TRUE(r.AwaitBlockedWaiters(1, 10s));
    EXPECT_TRUE(r.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty());
    r.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand, kRegBinary, nullptr, 0);
    ASSERT_EQ(s.WaitForEvent(ended, 10000), kWaitObject0);
    // Needed before the case's scope closes, because the worker refers to w, s and context, which
    // are all local to it.
    s.WaitForWorkItems();
    // The rounds after the failures added no pause, so a change wait that works costs no delay.
    EXPECT_EQ(w.fake.clock.Sleeps().size(), 3u);
    EXPECT_EQ(r.OpenHandleCount(), 0u) << r.Dump();
    (void)s.CloseEvent(ended);
  }
}

TEST_F(QueueWorkerTest, AQueueValueWhoseDeletionFailsIsSteppedOver) {
  // Fails for this one value each time, while other values can still be deleted.
  registry.Failures().Fail("DeleteValue", kQueueFull + u"\\Stuck", kErrorAccessDenied,
                           FailureInjector::kAlways);
  Put(u"Stuck", 1);
  Put(kAutoRunCommand, 1);
  StartWorker();
  ASSERT_TRUE(AwaitIdle());
  // Values are enumerated by index, and one that cannot be deleted keeps its place. Had the worker
  // read the same index again, it would never have got to the end of the queue and its wait.
  EXPECT_EQ(Queue(), (Names{u"Stuck"}));
  Quit();
  ASSERT_TRUE(AwaitStopped());
}

TEST_F(QueueWorkerTest, EndsAtOnceWhenTheQueueKeyCannotBeOpened) {
  // With the key out of reach the worker makes no pass at all: nothing is enumerated and AutoRun
  // stays. The stop event is set even so, and a stop need not wait out its time.
  registry.Failures().Fail("OpenKey", kQueueFull, kErrorFileNotFound);
  Put(kAutoRunCommand, 0);
  StartWorker();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_EQ(Queue(), (Names{kAutoRunCommand}));
  EXPECT_EQ(registry.CallsOf("EnumValue").size(), 0u);
}

TEST_F(QueueWorkerTest, EndsWhenAnEnumerationFailsOtherwise) {
  StartWorker();
  ASSERT_TRUE(AwaitIdle());
  // Set while the worker is blocked, so the failure meets the pass that the next write starts. Its
  // code is not the one for the end of the list, and the worker gives up with AutoRun still in the
  // queue.
  registry.Failures().Fail("EnumValue", kQueueFull, kErrorKeyDeleted);
  Put(kAutoRunCommand, 0);
  ASSERT_TRUE(AwaitStopped());
  EXPECT_EQ(Queue(), (Names{kAutoRunCommand}));
}

TEST_F(QueueWorkerTest, SignalsItsEndOnlyAfterTheKeyIsClosedAndTheBufferFreed) {
  StartWorker();
  ASSERT_TRUE(AwaitIdle());
  // Taken while the worker is blocked and still owns its data buffer, to be compared with the
  // reading made as it sets the event.
  const long long inUseWhileRunning = ObservingSync::HeapInUse();
  Quit();
  ASSERT_TRUE(AwaitStopped());
  EXPECT_EQ(sync.openKeysAtSet.load(), 0);
  // A reading of -1 means that the heap cannot be measured here, and the comparison is left out.
  // Otherwise at least 1,048,576 - 262,144 = 786,432 bytes must have been given back before the
  // event was set.
  if (inUseWhileRunning >= 0) {
    // The 1 MiB data buffer (and the two name buffers) were gone by then;
    // the slack covers the doubles' own logs growing meanwhile.
    EXPECT_GE(inUseWhileRunning - sync.heapInUseAtSet.load(),
              static_cast<long long>(kValueDataBytes) - 256 * 1024);
  }
}

TEST_F(QueueWorkerTest, AWorkerWithoutAStopEventStillEndsCleanly) {
  const EventHandle event = stopped;
  // Cleared before StartWorker because the worker's entry function copies this member into its
  // configuration.
  stopped = nullptr;
  Quit();
  StartWorker();
  // With no event to wait for, the end of the work item is the only sign that the worker has
  // finished.
  sync.WaitForWorkItems();
  EXPECT_TRUE(Queue().empty());
  EXPECT_FALSE(sync.IsEventSignalled(event));
  // Put back so that TearDown closes the event. Since it was never signalled, started must be
  // cleared as well, or TearDown would take the worker for one still running.
  stopped = event;
  started = false;
}

// Polls until done() holds, for at most the bound (real time).
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The condition is tested before the deadline, so it is tried at least once even with a bound of
  // zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A value to be written into the gap, and whether the worker ends on reading it.
struct WindowCase {
  const char* what;
  std::u16string name;
  bool ends;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class QueueWindowTest : public QueueWorkerTest, public ::testing::WithParamInterface<WindowCase> {};

// A value written after a pass has read to the end of the queue and before
// the worker begins to wait is still acted on: the notification was armed
// before the pass began.
TEST_P(QueueWindowTest, AValueWrittenBetweenTheEndOfAPassAndTheWaitIsActedOn) {
  const WindowCase& c = GetParam();
  std::atomic<int> ends{0};
  std::atomic<bool> written{false};
  // Runs when an enumeration reaches its end. Other keys are passed over without being counted,
  // and only the first end of the queue writes: fetch_add gives 0 once. Writing after every pass
  // would refill the queue each time the worker emptied it.
  registry.SetEnumerationEndHook([&](const std::u16string& path) {
    if (path != kQueueFull || ends.fetch_add(1) != 0) return;
    Put(c.name, 0);
    written = true;
  });
  StartWorker();
  if (c.ends) {
    ASSERT_TRUE(AwaitStopped()) << registry.Dump();
  } else {
    // Both conditions are needed, because the queue is also empty before the hook has written
    // anything.
    ASSERT_TRUE(Eventually([&] { return written && Queue().empty(); })) << registry.Dump();
    ASSERT_TRUE(AwaitIdle());
    EXPECT_FALSE(IsStopped());
    Quit();
    ASSERT_TRUE(AwaitStopped());
  }
  // The hook refers to locals of this test, so it is taken out before they go.
  registry.SetEnumerationEndHook(nullptr);
  EXPECT_TRUE(Queue().empty()) << registry.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Window, QueueWindowTest,
    ::testing::Values(WindowCase{"a command is acted on in the next pass", kAutoRunCommand, false},
                      WindowCase{"the stop's Quit ends the worker", kQuitCommand, true}));

// --- Posting ---------------------------------------------------------------

class PostQueueValueTest : public ::testing::Test {
 protected:
  // Posting opens the key anew for each value, and must close it after a failed write or flush
  // too.
  void TearDown() override { EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump(); }
  World world;
  FakeRegistry& registry = world.fake.registry;
};

TEST_F(PostQueueValueTest, WritesABinaryValueOfTheBlockOrOfNoBytes) {
  registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
  const uint8_t block[] = {1, 2, 3};
  EXPECT_TRUE(PostQueueValue(registry, u"Data", block, sizeof block, false));
  EXPECT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
  // A size without a block is not an error: the value is written with no bytes, and the 16 is
  // disregarded.
  EXPECT_TRUE(PostQueueValue(registry, u"NoBlock", nullptr, 16, false));
  auto data = registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, u"Data");
  auto quit = registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand);
  auto noBlock = registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, u"NoBlock");
  ASSERT_TRUE(data && quit && noBlock);
  EXPECT_EQ(data->type, kRegBinary);
  EXPECT_EQ(data->data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(quit->type, kRegBinary);
  EXPECT_TRUE(quit->data.empty());
  EXPECT_TRUE(noBlock->data.empty());
  ASSERT_EQ(registry.CallsOf("OpenKey").size(), 3u);
  // A plain post asks for no more than the right to set values.
  for (const auto& call : registry.CallsOf("OpenKey")) EXPECT_EQ(call.access, kKeySetValue);
  EXPECT_TRUE(registry.CallsOf("FlushKey").empty());
}

TEST_F(PostQueueValueTest, FlushesWhenAskedAndReportsEachFailure) {
  registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
  EXPECT_TRUE(PostQueueValue(registry, u"A", nullptr, 0, true));
  ASSERT_EQ(registry.CallsOf("FlushKey").size(), 1u);
  // Flushing adds the right to query, which is requested only when a flush is wanted.
  EXPECT_EQ(registry.CallsOf("OpenKey").back().access, kKeySetValue | kKeyQueryValue);

  // The write succeeds and only the flush fails, yet the post reports failure: with a flush
  // requested, true means that both steps worked.
  registry.Failures().Fail("FlushKey", u"", kErrorAccessDenied);
  EXPECT_FALSE(PostQueueValue(registry, u"B", nullptr, 0, true));

  registry.Failures().Fail("SetValue", u"", kErrorAccessDenied);
  EXPECT_FALSE(PostQueueValue(registry, u"C", nullptr, 0, true));
  // The two calls are A's and B's, the second of them failed; C got no further than its write.
  EXPECT_EQ(registry.CallsOf("FlushKey").size(), 2u);  // no flush after a failed write
  EXPECT_FALSE(registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, u"C"));
}

TEST_F(PostQueueValueTest, ANullNameOrAMissingKeyFailsAndCreatesNothing) {
  EXPECT_FALSE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
  EXPECT_FALSE(PostQueueValue(registry, kQuitCommand, nullptr, 0, true));
  EXPECT_FALSE(registry.KeyExists(HkeyLocalMachine(), kMessageQueuePath));
  EXPECT_TRUE(registry.CallsOf("CreateKey").empty());

  registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
  // Clears the record so that the last check sees only the call with the null name, which must be
  // turned down before the registry is touched.
  registry.ClearCalls();
  EXPECT_FALSE(PostQueueValue(registry, nullptr, nullptr, 0, false));
  EXPECT_TRUE(registry.ValueNamesAt(HkeyLocalMachine(), kMessageQueuePath).empty());
  EXPECT_TRUE(registry.Calls().empty());
}

// --- The queue as the service holds it --------------------------------------

class MessageQueueTest : public ::testing::Test {
 protected:
  // Creates only the product key. The queue key below it is left for SetUp to create.
  MessageQueueTest() {
    sync.SetRealWaitLimit(10s);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
  }
  // The queue is a local of the test's body and is gone by now. The event is counted only after
  // the worker has finished, since the worker may hold it too.
  ~MessageQueueTest() override {
    sync.WaitForWorkItems();
    EXPECT_EQ(sync.OpenEventCount(), 0u) << "the event goes with the queue object";
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  }

  World world;
  FakeRegistry& registry = world.fake.registry;
  FakeSync& sync = world.fake.sync;
};

TEST_F(MessageQueueTest, QuitEndsTheQueuedWorkerAndTheWaitSeesItsEvent) {
  MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
  // Comes before SetUp, which starts the worker that is to set this event.
  ASSERT_TRUE(queue.CreateWorkerStoppedEvent());
  ASSERT_NE(queue.WorkerStoppedEvent(), nullptr);
  ASSERT_TRUE(queue.SetUp(kProgramDirectory));
  // Lets the first pass finish, so that Quit has to reach the worker through a change of the key.
  ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
  EXPECT_FALSE(sync.IsEventSignalled(queue.WorkerStoppedEvent()));

  EXPECT_TRUE(queue.PostQuit());
  queue.AwaitWorkerEnd(10000);
  // First the look whether the worker still runs, then the wait.
  const auto waits = sync.Waits();
  // The first is PostQuit's look, with no waiting time, and the second is AwaitWorkerEnd. The
  // worker's own waits go through the registry and are not in this list.
  ASSERT_EQ(waits.size(), 2u) << sync.Dump();
  EXPECT_EQ(waits[0].timeout, 0u);
  EXPECT_EQ(waits[1].timeout, 10000u);
  EXPECT_EQ(waits[1].result, kWaitObject0);
  EXPECT_TRUE(Queue(registry).empty());
}

TEST_F(MessageQueueTest, WithoutItsEventTheStopNeitherPostsNorWaits) {
  // Used up by the one call in CreateWorkerStoppedEvent. SetUp must manage without the event and
  // still start a worker.
  sync.Failures().Fail("CreateEvent", u"", kErrorNotEnoughMemory);
  MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
  EXPECT_FALSE(queue.CreateWorkerStoppedEvent());
  EXPECT_EQ(queue.WorkerStoppedEvent(), nullptr);
  ASSERT_TRUE(queue.SetUp(kProgramDirectory));
  ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
  // A "Quit" it could not take back would end the next run's worker.
  EXPECT_FALSE(queue.PostQuit());
  queue.AwaitWorkerEnd(1000);
  // Without an event there is nothing to look at, so both halves of the stop return before any
  // wait.
  EXPECT_TRUE(sync.Waits().empty());
  EXPECT_TRUE(Queue(registry).empty());
  // The process would end the worker; here it is told.
  ASSERT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
  sync.WaitForWorkItems();
  EXPECT_TRUE(Queue(registry).empty());
}

// A stop leaves no "Quit" behind, whichever way its worker was absent or
// late; the next run's worker then serves the queue.
TEST(MessageQueueStop, LeavesNoQuitForTheNextRunWhateverBecameOfTheWorker) {
  // The first four leave no worker that could take a Quit. With kLate one is running but does not
  // get to it before the wait is over.
  enum class Fault { kNotQueued, kNoQueueKey, kEndedUnableToOpen, kEndedEnumerationFailed, kLate };
  struct Case {
    const char* what;
    Fault fault;
    bool posts;  // a "Quit" is posted at all
  };
  const Case cases[] = {
      {"never started: queuing the worker failed", Fault::kNotQueued, false},
      {"set-up failed: creating the queue key failed", Fault::kNoQueueKey, false},
      {"already ended: it could not open the queue key", Fault::kEndedUnableToOpen, false},
      {"already ended: an enumeration failed", Fault::kEndedEnumerationFailed, false},
      {"late: still busy in its pass when the wait ends", Fault::kLate, true},
  };
  const std::u16string runFull = std::u16string(u"HKLM\\") + kRunKeyPath;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    FakeRegistry& registry = world.fake.registry;
    FakeSync& sync = world.fake.sync;
    // The queue key is there from an earlier run.
    registry.CreateKeyPath(HkeyLocalMachine(), kMessageQueuePath);
    registry.CreateKeyPath(HkeyLocalMachine(), kRunKeyPath);

    // A gate that holds the worker inside its scan of the Run key.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool held = false;
    bool open = false;
    // Holds the worker on its own thread once its scan of the Run key is done. The wait is
    // bounded, so a test that fails before opening the gate does not leave the pool thread stuck.
    registry.SetEnumerationEndHook([&](const std::u16string& path) {
      if (c.fault != Fault::kLate || !EqualOrdinalIgnoreCase(path, runFull)) return;
      std::unique_lock<std::mutex> lock(gateLock);
      held = true;
      gateChanged.notify_all();
      gateChanged.wait_for(lock, 10s, [&] { return open; });
    });
    // Each failure is set before SetUp and used up by the first matching call. The worker is
    // reached through OpenKey and EnumValue, set-up through CreateKey and QueueWorkItem.
    switch (c.fault) {
      case Fault::kNotQueued:
        sync.Failures().Fail("QueueWorkItem", u"", kErrorNotEnoughMemory);
        break;
      case Fault::kNoQueueKey:
        registry.Failures().Fail("CreateKey", kQueueFull, kErrorAccessDenied);
        break;
      case Fault::kEndedUnableToOpen:
        registry.Failures().Fail("OpenKey", kQueueFull, kErrorAccessDenied);
        break;
      case Fault::kEndedEnumerationFailed:
        registry.Failures().Fail("EnumValue", kQueueFull, kErrorKeyDeleted);
        break;
      case Fault::kLate: break;
    }

    {
      MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
      ASSERT_TRUE(queue.CreateWorkerStoppedEvent());
      const bool queued = queue.SetUp(kProgramDirectory);
      EventHandle const ended = queue.WorkerStoppedEvent();
      if (c.fault == Fault::kEndedUnableToOpen || c.fault == Fault::kEndedEnumerationFailed) {
        sync.SetRealWaitLimit(10s);
        // Makes sure that the worker has ended before the stop begins, so that PostQuit's look
        // finds the event set and posts nothing.
        ASSERT_EQ(sync.WaitForEvent(ended, 10000), kWaitObject0);
      }
      if (c.fault == Fault::kLate) {
        ASSERT_TRUE(queued);
        ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
        // The path has 13 characters; with the NUL that makes 14, or 28 bytes. The value sends the
        // worker into the Run key, where the gate stops it.
        ASSERT_TRUE(PostQueueValue(registry, kNoAutoRunCommand, u"C:\\App\\ui.exe", 28, false));
        std::unique_lock<std::mutex> lock(gateLock);
        // From here the worker is known to be in the middle of its pass. The lock is released at
        // the end of this block, and the worker stays held because open is still false.
        ASSERT_TRUE(gateChanged.wait_for(lock, 10s, [&] { return held; })) << registry.Dump();
      }
      // The stop: "Quit" to a running worker, then the wait.
      sync.SetRealWaitLimit(20ms);
      // The test's own wait above is in the list as well, so the stop's waits are counted from
      // here.
      const size_t waitsBefore = sync.Waits().size();
      EXPECT_EQ(queue.PostQuit(), c.posts);
      queue.AwaitWorkerEnd(1000);
      const auto waits = sync.Waits();
      ASSERT_FALSE(waits.empty());
      if (c.fault == Fault::kEndedUnableToOpen || c.fault == Fault::kEndedEnumerationFailed) {
        // A worker that has ended: every wait of the stop returns at once.
        for (size_t i = waitsBefore; i < waits.size(); ++i) {
          EXPECT_EQ(waits[i].result, kWaitObject0);
        }
      }
      // AwaitWorkerEnd waits in every one of these cases, even when PostQuit posted nothing.
      EXPECT_EQ(waits.back().timeout, 1000u);
      // For the late worker a Quit was posted and the wait ran out, so its absence means that
      // AwaitWorkerEnd took it back.
      EXPECT_FALSE(registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand))
          << registry.Dump();

      if (c.fault == Fault::kLate) {
        // Let the late worker finish its pass: it finds no "Quit" and waits
        // again. The process would end it; here it is told.
        {
          // Changed under the lock, so the worker cannot test open, miss the change and then sleep
          // through the notification.
          std::lock_guard<std::mutex> lock(gateLock);
          open = true;
        }
        gateChanged.notify_all();
        ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
        EXPECT_FALSE(sync.IsEventSignalled(ended));
        ASSERT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
        sync.SetRealWaitLimit(10s);
        ASSERT_EQ(sync.WaitForEvent(ended, 10000), kWaitObject0);
      }
      // The worker uses the hook, the gate and the doubles, so it has to be finished before the
      // hook is removed and the next run begins.
      sync.WaitForWorkItems();
    }
    registry.SetEnumerationEndHook(nullptr);
    // Drops whatever is left of this case's failures, so that the next run is judged only by what
    // lies in the registry.
    registry.Failures().Clear();
    sync.Failures().Clear();
    sync.SetRealWaitLimit(10s);

    // The next run: its worker keeps serving the queue.
    MessageQueue next(registry, world.fake.security, sync, world.fake.clock);
    ASSERT_TRUE(next.CreateWorkerStoppedEvent());
    ASSERT_TRUE(next.SetUp(kProgramDirectory));
    ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
    // A leftover Quit would end this worker in its first pass. The second round shows that it
    // waits again after serving the first.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(PostQueueValue(registry, kAutoRunCommand, nullptr, 0, false));
      ASSERT_TRUE(Eventually([&] { return Queue(registry).empty(); })) << registry.Dump();
    }
    EXPECT_FALSE(sync.IsEventSignalled(next.WorkerStoppedEvent()));
    EXPECT_TRUE(next.PostQuit());
    next.AwaitWorkerEnd(10000);
    EXPECT_TRUE(sync.IsEventSignalled(next.WorkerStoppedEvent()));
    sync.WaitForWorkItems();
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  }
}

TEST_F(MessageQueueTest, QuitCannotBePostedWithoutTheQueueKey) {
  MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
  // Neither the event nor the queue key exists here, since CreateWorkerStoppedEvent and SetUp were
  // not called. PostQuit must report failure and not create the key.
  EXPECT_FALSE(queue.PostQuit());
  EXPECT_FALSE(registry.KeyExists(HkeyLocalMachine(), kMessageQueuePath));
}

// --- The worker's own rules, through the queue as the service holds it ----

// Value names are counted: the native call writes names with NULs in them,
// and every user may write the queue.
TEST(MessageQueueNames, ANameWithANulIsNoCommandAndIsRemovedByItsCountedName) {
  struct Case {
    const char* what;
    std::u16string name;
  };
  // The lengths are given because a string built from the pointer alone would stop at the first
  // NUL: "NoAutoRun" is 9 characters and its NUL makes 10.
  const Case cases[] = {
      {"Quit, NUL, x", std::u16string(u"Quit\0x", 6)},
      {"Quit and a final NUL", std::u16string(u"Quit\0", 5)},
      {"NoAutoRun and a final NUL", std::u16string(u"NoAutoRun\0", 10)},
      {"TLWProcId, NUL, x", std::u16string(u"TLWProcId\0x", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    FakeRegistry& r = w.fake.registry;
    w.fake.sync.SetRealWaitLimit(10s);
    r.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    r.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Ui", u"C:\\App\\ui.exe");
    // The data names the program in the Run key. If the name ending in NUL were taken for
    // NoAutoRun, the entry Ui would disappear.
    r.SetStringAt(HkeyLocalMachine(), kMessageQueuePath, c.name, u"C:\\App\\ui.exe");
    {
      MessageQueue q(r, w.fake.security, w.fake.sync, w.fake.clock);
      ASSERT_TRUE(q.CreateWorkerStoppedEvent());
      ASSERT_TRUE(q.SetUp(kProgramDirectory));
      ASSERT_TRUE(r.AwaitBlockedWaiters(1, 10s)) << "the worker ended on it: " << r.Dump();
      // A deletion by the name up to its NUL would look for "Quit" or "TLWProcId", miss the real
      // value and leave it here.
      EXPECT_TRUE(Queue(r).empty()) << r.Dump();
      EXPECT_EQ(r.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath), (Names{u"Ui"}));
      // The worker goes on serving the queue.
      ASSERT_TRUE(PostQueueValue(r, kAutoRunCommand, nullptr, 0, false));
      ASSERT_TRUE(Eventually([&] { return Queue(r).empty(); })) << r.Dump();
      EXPECT_TRUE(q.PostQuit());
      q.AwaitWorkerEnd(10000);
      EXPECT_TRUE(w.fake.sync.IsEventSignalled(q.WorkerStoppedEvent()));
      w.fake.sync.WaitForWorkItems();
    }
    EXPECT_EQ(r.OpenHandleCount(), 0u) << r.Dump();
  }
}

// Command names are value names: compared by the registry's rule, not by
// the user's locale, which ignores some characters and folds others.
TEST(MessageQueueNames, NamesThatOnlyTheLocaleWouldTakeForACommandAreNone) {
  struct Case {
    const char* what;
    std::u16string name;
    bool ends;
    bool stays;
  };
  const Case cases[] = {
      {"Quit with a soft hyphen", u"Qu\u00ADit", false, false},
      {"Quit with a zero-width joiner", u"Quit\u200D", false, false},
      {"Quit with a dotted capital I", u"QU\u0130T", false, false},
      {"Quit with a dotless small i", u"qu\u0131t", false, false},
      {"TLWProcId with a soft hyphen", u"TLWProc\u00ADId", false, false},
      {"Quit in another letter case is Quit", u"qUIT", true, false},
      {"TLWProcId in another letter case stays", u"tlwPROCid", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Asks the comparison directly, before the worker is involved, so a failure shows whether the
    // rule or the worker's use of it is at fault. The TLWProcId rows expect false, as they are
    // compared with Quit.
    EXPECT_EQ(IsQueueCommand(c.name, kQuitCommand), c.ends);
    World w;
    FakeRegistry& r = w.fake.registry;
    w.fake.sync.SetRealWaitLimit(10s);
    r.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    r.SetValueAt(HkeyLocalMachine(), kMessageQueuePath, c.name, kRegBinary, nullptr, 0);
    MessageQueue q(r, w.fake.security, w.fake.sync, w.fake.clock);
    ASSERT_TRUE(q.CreateWorkerStoppedEvent());
    ASSERT_TRUE(q.SetUp(kProgramDirectory));
    if (c.ends) {
      ASSERT_EQ(w.fake.sync.WaitForEvent(q.WorkerStoppedEvent(), 10000), kWaitObject0);
    } else {
      ASSERT_TRUE(r.AwaitBlockedWaiters(1, 10s)) << r.Dump();
      EXPECT_FALSE(w.fake.sync.IsEventSignalled(q.WorkerStoppedEvent()));
      // Also for the names that are no command the worker must still be there to take a real Quit.
      EXPECT_TRUE(q.PostQuit());
      q.AwaitWorkerEnd(10000);
    }
    w.fake.sync.WaitForWorkItems();
    EXPECT_EQ(Queue(r).size(), c.stays ? 1u : 0u) << r.Dump();
  }
}

// "NoAutoRun" trusts, besides the service's own folder, only the folders
// listed in the service's Parameters key, and only when no one but the
// system and the administrators can change that key.
TEST(MessageQueueTrustedFolders,
     ListedInTheServicesKeyOnlyAndOnlyWhenOnlyAdministratorsCanChangeIt) {
  // Where the folder list is written and who may change that place. The root case uses the proper
  // key, so only the folder itself can be the reason for refusing it.
  enum class Where { kParameters, kParametersUsersMayWrite, kProductKey, kParametersDriveRoot };
  struct Case {
    const char* what;
    Where where;
    bool listedGoes;  // the entry in the listed folder is removed
    uint32_t state;
  };
  const Case cases[] = {
      {"listed in the service's Parameters key", Where::kParameters, true, kTrustedFoldersTaken},
      {"that key when users may write it", Where::kParametersUsersMayWrite, false,
       kTrustedFoldersUnsafeKey},
      {"listed in the product key, which users may be let write", Where::kProductKey, false,
       kTrustedFoldersNone},
      {"a drive's root", Where::kParametersDriveRoot, false, kTrustedFoldersRootRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    FakeRegistry& registry = world.fake.registry;
    FakeSync& sync = world.fake.sync;
    sync.SetRealWaitLimit(10s);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    // The entry Listed lies below both folders. If a drive's root were accepted, it would cover
    // that entry and everything else on the drive.
    const std::u16string folder = c.where == Where::kParametersDriveRoot ? u"D:\\" : u"D:\\Other\\";
    // A list of strings ends each string with a NUL and the whole with another. The explicit
    // length of 2 keeps both, which a plain literal would lose.
    const std::u16string list = folder + std::u16string(u"\0\0", 2);
    const char16_t* key = c.where == Where::kProductKey ? kProductKeyPath : kServiceParametersPath;
    registry.SetValueAt(HkeyLocalMachine(), key, kNoAutoRunFoldersValue, kRegMultiSz, list.data(),
                        list.size() * 2);
    if (c.where == Where::kParametersUsersMayWrite) {
      KeyAccess access = FakeRegistry::DefaultKeyAccess();
      // Adds the built-in Users group to the default access. The right to set values is enough for
      // the worker to disregard the whole list.
      access.entries.push_back({true, false, kKeyRead | kKeySetValue, u"S-1-5-32-545"});
      registry.SetKeyAccessAt(HkeyLocalMachine(), kServiceParametersPath, access);
    }
    registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Ui", u"\"C:\\App\\ui.exe\" -tray");
    registry.SetStringAt(HkeyLocalMachine(), kRunKeyPath, u"Listed", u"d:\\other\\ui.exe");
    // Lies neither in the program directory nor in a listed folder, so it must survive in every
    // case although a NoAutoRun names it.
    registry.SetStringAt(HkeyLocalMachine(), kRunKeyWow64Path, u"Guard",
                         u"\"C:\\Program Files\\Guard\\agent.exe\"");

    MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
    ASSERT_TRUE(queue.CreateWorkerStoppedEvent());
    ASSERT_TRUE(queue.SetUp(kProgramDirectory));
    ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
    // Known from the worker's start.
    EXPECT_EQ(queue.Activity().trustedFolders.load(), c.state);
    for (const char16_t* text :
         {u"C:\\App\\ui.exe", u"D:\\Other\\ui.exe", u"C:\\Program Files\\Guard\\agent.exe"}) {
      // The size counts the terminating NUL, because the worker drops the last character of the
      // text.
      ASSERT_TRUE(PostQueueValue(registry, kNoAutoRunCommand, text,
                                 static_cast<uint32_t>((std::u16string_view(text).size() + 1) * 2),
                                 false));
      // The three posts share one value name, so each must be taken before the next is written or
      // it would be overwritten.
      ASSERT_TRUE(Eventually([&] { return Queue(registry).empty(); })) << registry.Dump();
    }
    EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyPath),
              c.listedGoes ? Names{} : Names{u"Listed"})
        << registry.Dump();
    EXPECT_EQ(registry.ValueNamesAt(HkeyLocalMachine(), kRunKeyWow64Path), (Names{u"Guard"}));
    // The same state as before the posts: serving NoAutoRun does not change the verdict on the
    // folder list.
    EXPECT_EQ(queue.Activity().trustedFolders.load(), c.state);
    EXPECT_TRUE(queue.PostQuit());
    queue.AwaitWorkerEnd(10000);
    sync.WaitForWorkItems();
  }
}

// A sync double that runs step right after the stop's look at the worker
// (its wait of no time) and before the stop posts "Quit"; and that can hold
// work items back until told, and records what setting an event gave.
class StopRaceSync : public FakeSync {
 public:
  using FakeSync::FakeSync;

  // Runs at most once, on the thread that makes the wait of no time.
  std::function<void()> afterLook;
  bool holdWorkItems = false;
  std::vector<Status> setResults;

  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override {
    // The result is taken before the step runs, so the caller acts on what was true at its look
    // even though the step ends the worker.
    const uint32_t result = FakeSync::WaitForEvent(event, milliseconds);
    if (milliseconds == 0 && afterLook) {
      // Moved out and cleared before the call, so that a later look, or one made by the step
      // itself, does not run it again.
      const std::function<void()> step = std::move(afterLook);
      afterLook = nullptr;
      step();
    }
    return result;
  }
  Status SetEvent(EventHandle event) override {
    // The event is set before the result is recorded, so a thread woken by it may come too early
    // for the entry. Read the results only after WaitForWorkItems.
    const Status status = FakeSync::SetEvent(event);
    std::lock_guard<std::mutex> lock(m_recordLock);
    setResults.push_back(status);
    return status;
  }
  Status QueueWorkItem(WorkItemFunction function, void* context, uint32_t flags) override {
    if (!holdWorkItems) return FakeSync::QueueWorkItem(function, context, flags);
    // Reports success although nothing runs yet, so the caller goes on as if its worker were on
    // its way.
    m_held.push_back({function, context, flags});
    return kSuccess;
  }
  // Queues what was held back.
  void ReleaseWorkItems() {
    holdWorkItems = false;
    // Calls the base class, and the flag is cleared first, so that nothing is held a second time.
    for (const Held& h : m_held)
      ASSERT_EQ(FakeSync::QueueWorkItem(h.function, h.context, h.flags), kSuccess);
    m_held.clear();
  }
  std::vector<Status> SetResults() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return setResults;
  }

 private:
  struct Held {
    WorkItemFunction function;
    void* context;
    uint32_t flags;
  };
  std::vector<Held> m_held;
  std::mutex m_recordLock;
};

// The worker ends for a reason of its own between the stop's look and its
// post: the stop's "Quit" lands behind the worker's last pass, and the wait
// succeeds all the same. It must not stay for the next run.
TEST(MessageQueueStop, AQuitPostedAfterTheWorkerEndedOtherwiseIsRemovedAfterTheWait) {
  // Two ways for the worker to end by itself: on a Quit it was given by someone else, or on an
  // error while it reads the queue.
  enum class End { kUsersQuit, kEnumerationFails };
  const struct {
    const char* what;
    End end;
  } cases[] = {{"a user's Quit", End::kUsersQuit},
               {"an enumeration that fails", End::kEnumerationFails}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    FakeRegistry& registry = world.fake.registry;
    StopRaceSync sync{world.fake.clock, world.fake.parking};
    sync.SetRealWaitLimit(10s);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
    ASSERT_TRUE(queue.CreateWorkerStoppedEvent());
    ASSERT_TRUE(queue.SetUp(kProgramDirectory));
    ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
    const EventHandle ended = queue.WorkerStoppedEvent();
    sync.afterLook = [&] {
      if (c.end == End::kUsersQuit) {
        ASSERT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
      } else {
        registry.Failures().Fail("EnumValue", kQueueFull, kErrorKeyDeleted,
                                 FailureInjector::kAlways);
        ASSERT_TRUE(PostQueueValue(registry, kAutoRunCommand, nullptr, 0, false));
      }
      // Does not return until the worker has ended, so the Quit that PostQuit writes next has no
      // reader. Calling the base class goes past the override that is running this step.
      ASSERT_EQ(sync.FakeSync::WaitForEvent(ended, 10000), kWaitObject0);
    };
    EXPECT_TRUE(queue.PostQuit());  // it looked before the worker ended
    queue.AwaitWorkerEnd(1000);
    // The wait succeeds here, so taking back the Quit cannot depend on the wait having timed out.
    EXPECT_EQ(sync.Waits().back().result, kWaitObject0);
    registry.Failures().Clear();
    EXPECT_FALSE(registry.GetValueAt(HkeyLocalMachine(), kMessageQueuePath, kQuitCommand))
        << registry.Dump();
    sync.WaitForWorkItems();
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  }
}

// The worker shares what it uses with the queue object: neither a worker
// that starts after the object is gone (the service returned early) nor one
// that outlives it reaches into it, and the event it sets is still its own.
TEST(MessageQueueLifetime, AWorkerThatStartsLateOrOutlivesTheQueueObjectSetsItsOwnEvent) {
  // In the first case the work item is held until the queue object is destroyed; in the second the
  // worker is already blocked in its change wait by then.
  enum class When { kStartsAfterTheObjectIsGone, kOutlivesTheObject };
  const struct {
    const char* what;
    When when;
  } cases[] = {{"starts after the object is gone", When::kStartsAfterTheObjectIsGone},
               {"outlives the object", When::kOutlivesTheObject}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    FakeRegistry& registry = world.fake.registry;
    StopRaceSync sync{world.fake.clock, world.fake.parking};
    sync.SetRealWaitLimit(10s);
    registry.CreateKeyPath(HkeyLocalMachine(), kProductKeyPath);
    // Must be set before SetUp, which queues the worker.
    sync.holdWorkItems = c.when == When::kStartsAfterTheObjectIsGone;
    {
      MessageQueue queue(registry, world.fake.security, sync, world.fake.clock);
      ASSERT_TRUE(queue.CreateWorkerStoppedEvent());
      ASSERT_TRUE(queue.SetUp(kProgramDirectory));
      if (c.when == When::kOutlivesTheObject) {
        ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
      }
    }
    // The worker still holds the event.
    EXPECT_EQ(sync.OpenEventCount(), 1u);
    if (c.when == When::kStartsAfterTheObjectIsGone) {
      sync.ReleaseWorkItems();
      ASSERT_TRUE(registry.AwaitBlockedWaiters(1, 10s)) << registry.Dump();
    }
    // Posted directly, because the queue object with its PostQuit no longer exists.
    ASSERT_TRUE(PostQueueValue(registry, kQuitCommand, nullptr, 0, false));
    sync.WaitForWorkItems();
    // Exactly one event was set, and successfully, so it was still open when the worker came to
    // its end.
    EXPECT_EQ(sync.SetResults(), std::vector<Status>{kSuccess});
    EXPECT_EQ(sync.OpenEventCount(), 0u) << "closed by the last of the two";
    EXPECT_TRUE(Queue(registry).empty());
    EXPECT_EQ(registry.OpenHandleCount(), 0u) << registry.Dump();
  }
}

}  // namespace
}  // namespace qv
