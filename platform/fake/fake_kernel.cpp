/*
 * Plays a small operating system in memory: tick counter, events, named mutexes, work items,
 * modules, files, shell, output and process end. Set-up helpers plant state, the platform calls
 * act on it and record what was asked, and the query methods and Dump read the records back. Calls
 * that can be made to fail go through Fail, and m_lock guards the shared state. Waiting and parked
 * threads share one condition variable, m_changed. The tick counter moves only through Sleep,
 * timed-out waits and the two time helpers.
 */
#include "platform/fake/fake_kernel.h"

#include <algorithm>
#include <sstream>

#include "platform/fake/fake_text.h"

namespace qv {
namespace {

constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;

std::u16string FromNullable(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// A handle is the object's own address under an opaque tag type. Lookups compare it with the
// addresses of owned objects and do not dereference it, so a made-up handle is simply not found.
template <typename Tag, typename T>
Tag* ToHandle(T* object) {
  return reinterpret_cast<Tag*>(object);
}

}  // namespace

FakeKernel::FakeKernel() = default;

// Joins the work threads so that none is left using the members. Both flags must be set first:
// m_shutdown ends waits on events and m_unparked lets parked threads go; without them a blocked
// work item would hold the join forever.
FakeKernel::~FakeKernel() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shutdown = true;
    m_unparked = true;
  }
  m_changed.notify_all();
  WaitForWorkItems();
}

// Asks the injector and, on a planned failure, also makes the status the calling thread's last
// error. SetLastError takes m_lock, which is not recursive, so callers must not hold it here; that
// is why some methods lock once before this call and again after it.
Status FakeKernel::Fail(std::string_view op, std::u16string_view subject) {
  Status status = m_failures.Check(op, subject);
  if (status != kSuccess) SetLastError(status);
  return status;
}

// Paths are compared as the file system does: without regard to letter case,
// and with a run of backslashes read as one (a leading "\\" of a UNC path is
// kept).
std::u16string FakeKernel::FoldPath(std::u16string_view path) {
  std::u16string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    if (c == u'/') c = u'\\';
    if (c == u'\\' && i >= 2 && !out.empty() && out.back() == u'\\') continue;
    // Only A to Z are folded; other letters, such as U+00C4, must match exactly.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    out.push_back(c);
  }
  return out;
}

// --- Set-up helpers ---------------------------------------------------------

void FakeKernel::SetTickCount(uint32_t ticks) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ticks = ticks;
}

// Moves only the counter: the sleep hook does not run and no thread waiting on an event is woken.
void FakeKernel::AdvanceTime(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ticks += milliseconds;  // wraps at 2^32 like the platform's counter
}

void FakeKernel::SetSleepHook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sleepHook = std::move(hook);
}

// The limit is real time: a finite WaitForEvent blocks for about this long at most, whatever
// timeout it was given.
void FakeKernel::SetRealWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_realWaitLimit = limit;
}

std::chrono::milliseconds FakeKernel::RealWaitLimit() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_realWaitLimit;
}

// The name is matched with letter case. While it is listed, CreateNamedMutex answers
// kErrorAlreadyExists for it.
void FakeKernel::HoldMutexElsewhere(const std::u16string& name, bool held) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (held) {
    m_mutexHeldElsewhere.insert(name);
  } else {
    m_mutexHeldElsewhere.erase(name);
  }
}

// Makes the path loadable and also a file, so that GetFileAttributes and ShellExecute find it.
// Adding a path that folds to the same key drops the old Module together with its load count.
void FakeKernel::AddModule(const std::u16string& path, std::map<std::string, void*> exports) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto module = std::make_unique<Module>();
  module->path = path;
  module->exports = std::move(exports);
  m_modules[FoldPath(path)] = std::move(module);
  m_files[FoldPath(path)] = kFileAttributeArchive;
}

void FakeKernel::AddFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_files[FoldPath(path)] = kFileAttributeArchive;
}

void FakeKernel::AddDirectory(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_files[FoldPath(path)] = kFileAttributeDirectory;
}

// Only the file entry goes; a module added at this path can still be loaded.
void FakeKernel::RemoveFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_files.erase(FoldPath(path));
}

void FakeKernel::SetProgramPath(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_programPath = path;
}

void FakeKernel::SetCommandLine(const std::u16string& commandLine) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_commandLine = commandLine;
}

void FakeKernel::SetShellExecuteResult(intptr_t result) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_shellExecuteResult = result;
}

// --- What happened -----------------------------------------------------------

std::vector<uint32_t> FakeKernel::Sleeps() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sleeps;
}

std::vector<FakeKernel::WaitRecord> FakeKernel::Waits() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_waits;
}

std::vector<FakeKernel::ShellExecuteCall> FakeKernel::ShellExecuteCalls() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_shellExecuteCalls;
}

std::vector<std::string> FakeKernel::DebugOutput() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_debugOutput;
}

std::string FakeKernel::Stdout() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stdout;
}

std::vector<std::u16string> FakeKernel::LoadAttempts() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_loadAttempts;
}

std::optional<uint32_t> FakeKernel::ExitCode() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_exitCode;
}

size_t FakeKernel::OpenEventCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Closed events stay in m_events, so the open flag is counted and not the size.
  return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(),
                                           [](const auto& e) { return e->open; }));
}

size_t FakeKernel::OpenMutexCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<size_t>(std::count_if(m_mutexes.begin(), m_mutexes.end(),
                                           [](const auto& m) { return m->open; }));
}

size_t FakeKernel::OpenModuleCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  size_t count = 0;
  // Sums loads, not modules: one module loaded three times and freed once counts 2.
  for (const auto& [path, module] : m_modules) count += module->loads;
  return count;
}

size_t FakeKernel::ParkedThreadCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_parked;
}

size_t FakeKernel::WorkItemsQueued() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_workItemsQueued;
}

// False for a closed or unknown handle as well as for an event that is not signalled.
bool FakeKernel::IsEventSignalled(EventHandle event) const {
  std::lock_guard<std::mutex> lock(m_lock);
  Event* e = FindEvent(event);
  return e != nullptr && e->signalled;
}

// Blocks in real time until enough threads sit in Park, and returns false if realTimeout passes
// first. Park notifies m_changed after raising m_parked, which is what wakes this wait.
bool FakeKernel::WaitForParked(size_t count, std::chrono::milliseconds realTimeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, realTimeout, [&] { return m_parked >= count; });
}

void FakeKernel::ReleaseParkedThreads() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Nothing here clears the flag again, so a later Park returns at once.
    m_unparked = true;
  }
  m_changed.notify_all();
}

// Takes the thread list under the lock but joins outside it, because work items may need m_lock to
// finish. The loop repeats since an item may queue another one while it is being joined. A work
// item must not call this, as it could join its own thread, and an item that is parked holds the
// call up until the threads are released.
void FakeKernel::WaitForWorkItems() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      threads.swap(m_workThreads);
    }
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
  }
}

std::string FakeKernel::Dump() const {
  std::lock_guard<std::mutex> lock(m_lock);
  std::ostringstream out;
  out << "FakeKernel: ticks=" << m_ticks << " program=\"" << NarrowForDump(m_programPath) << "\"\n";
  out << "  sleeps:";
  for (uint32_t s : m_sleeps) out << ' ' << s;
  out << "\n  waits:";
  for (const auto& w : m_waits) out << ' ' << w.timeout << "->" << w.result;
  // Counted in place, since OpenEventCount would lock m_lock, which this thread already holds.
  size_t openEvents = 0;
  for (const auto& e : m_events) openEvents += e->open ? 1 : 0;
  size_t openMutexes = 0;
  for (const auto& m : m_mutexes) openMutexes += m->open ? 1 : 0;
  out << "\n  open events=" << openEvents << " mutexes=" << openMutexes << "\n  modules:";
  for (const auto& [path, module] : m_modules) {
    out << "\n    \"" << NarrowForDump(module->path) << "\" loads=" << module->loads << " exports:";
    for (const auto& [name, address] : module->exports) out << ' ' << name;
  }
  out << "\n  load attempts:";
  for (const auto& p : m_loadAttempts) out << " \"" << NarrowForDump(p) << '"';
  out << "\n  files:";
  for (const auto& [path, attributes] : m_files) out << " \"" << NarrowForDump(path) << '"';
  out << "\n  shell execute:";
  for (const auto& c : m_shellExecuteCalls) {
    out << "\n    " << NarrowForDump(c.verb) << " \"" << NarrowForDump(c.file) << "\" params="
        << (c.parameters ? '"' + NarrowForDump(*c.parameters) + '"' : std::string("null"))
        << " dir=" << (c.directory ? '"' + NarrowForDump(*c.directory) + '"' : std::string("null"))
        << " show=" << c.showCommand;
  }
  out << "\n  debug output: " << m_debugOutput.size() << " lines, stdout: " << m_stdout.size()
      << " bytes\n  exit code: ";
  if (m_exitCode) {
    out << *m_exitCode;
  } else {
    out << "none";
  }
  out << ", parked threads: " << m_parked << ", work items: " << m_workItemsQueued << '\n';
  return out.str();
}

// --- Time ----------------------------------------------------------------------

uint32_t FakeKernel::GetTickCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ticks;
}

// Takes no real time unless the sleep is infinite or the hook delays it. With the counter at 1000,
// Sleep(250) records 250, leaves 1250 and then runs the hook.
void FakeKernel::Sleep(uint32_t milliseconds) {
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sleeps.push_back(milliseconds);
    if (milliseconds != kInfinite) m_ticks += milliseconds;
    // Copied here and run after the lock is dropped, so that the hook may call back into this
    // object, for example SetEvent, without a deadlock.
    hook = m_sleepHook;
  }
  if (milliseconds == kInfinite) {
    Park();  // Sleep(INFINITE) never returns on the platform
    return;
  }
  if (hook) hook(milliseconds);
}

// --- Events ----------------------------------------------------------------------

FakeKernel::Event* FakeKernel::FindEvent(EventHandle handle) const {
  // Callers must hold m_lock. A closed event gives null just as an unknown handle does.
  for (const auto& e : m_events) {
    if (ToHandle<EventTag>(e.get()) == handle) return e->open ? e.get() : nullptr;
  }
  return nullptr;
}

Status FakeKernel::CreateEvent(bool manualReset, bool initialState, EventHandle* result) {
  if (Status s = Fail("CreateEvent", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  auto event = std::make_unique<Event>();
  event->manualReset = manualReset;
  event->signalled = initialState;
  *result = ToHandle<EventTag>(event.get());
  // Moving the pointer does not move the event, so the handle made above keeps its meaning.
  m_events.push_back(std::move(event));
  return kSuccess;
}

Status FakeKernel::SetEvent(EventHandle event) {
  if (Status s = Fail("SetEvent", u""); s != kSuccess) return s;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    Event* e = FindEvent(event);
    if (e == nullptr) {
      // Written directly because m_lock is held; SetLastError would lock it a second time.
      m_lastError[std::this_thread::get_id()] = kErrorInvalidHandle;
      return kErrorInvalidHandle;
    }
    e->signalled = true;
  }
  // Wakes everyone because event waits, Park and WaitForParked share m_changed; each rechecks its
  // own condition and goes back to waiting if it does not hold.
  m_changed.notify_all();
  return kSuccess;
}

// Waits in real time but counts in simulated time. An infinite wait blocks until a signal or
// shutdown, a finite one up to m_realWaitLimit, and a zero one only polls. A timeout then adds the
// full milliseconds to m_ticks: from 1000, a wait of 5000 leaves 6000, however little real time
// went by.
uint32_t FakeKernel::WaitForEvent(EventHandle event, uint32_t milliseconds) {
  if (Fail("WaitForEvent", u"") != kSuccess) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_waits.push_back({milliseconds, kWaitFailed});
    return kWaitFailed;
  }
  std::unique_lock<std::mutex> lock(m_lock);
  // Ends the call with one entry in m_waits; needs m_lock held.
  auto finish = [&](uint32_t result) {
    m_waits.push_back({milliseconds, result});
    if (result == kWaitFailed) m_lastError[std::this_thread::get_id()] = kErrorInvalidHandle;
    return result;
  };
  Event* e = FindEvent(event);
  if (e == nullptr) return finish(kWaitFailed);
  // Events live until the double is destroyed, so e stays valid across the
  // unlocked stretches of the wait even if another thread closes it.
  auto ready = [&] { return e->signalled || m_shutdown; };
  if (milliseconds == kInfinite) {
    m_changed.wait(lock, ready);
  } else if (milliseconds != 0 && !e->signalled) {
    m_changed.wait_for(lock, m_realWaitLimit, ready);
  }
  // Tested ahead of shutdown, so a signal that did arrive is still reported. An auto-reset event
  // is cleared under the same lock, so one signal releases one waiter.
  if (e->signalled) {
    if (!e->manualReset) e->signalled = false;
    return finish(kWaitObject0);
  }
  // An infinite wait that was not signalled ends here, so kInfinite is never added to the ticks
  // below.
  if (m_shutdown) return finish(kWaitFailed);
  m_ticks += milliseconds;
  return finish(kWaitTimeout);
}

Status FakeKernel::CloseEvent(EventHandle event) {
  if (Status s = Fail("CloseEvent", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  Event* e = FindEvent(event);
  if (e == nullptr) {
    m_lastError[std::this_thread::get_id()] = kErrorInvalidHandle;
    return kErrorInvalidHandle;
  }
  // The object stays allocated, so no later event can get its address and the old handle stays
  // invalid.
  e->open = false;
  return kSuccess;
}

// --- Named mutex -------------------------------------------------------------------

Status FakeKernel::CreateNamedMutex(const char16_t* name, bool /*initialOwner*/,
                                    MutexHandle* result) {
  std::u16string mutexName = FromNullable(name);
  if (Status s = Fail("CreateNamedMutex", mutexName); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  auto mutex = std::make_unique<Mutex>();
  mutex->name = mutexName;
  *result = ToHandle<MutexTag>(mutex.get());
  m_mutexes.push_back(std::move(mutex));
  Status status = kSuccess;
  if (!mutexName.empty()) {
    // Kernel object names are compared with letter case.
    size_t& open = m_mutexOpenByName[mutexName];
    // Either way the caller gets an open handle. For a free name the first call gives kSuccess and
    // a count of 1, the second kErrorAlreadyExists and a count of 2. Nameless mutexes skip this
    // and never clash.
    if (open > 0 || m_mutexHeldElsewhere.count(mutexName) != 0) status = kErrorAlreadyExists;
    ++open;
  }
  // Set on success too, so that an older error is not mistaken for this call's answer.
  m_lastError[std::this_thread::get_id()] = status;
  return status;
}

Status FakeKernel::CloseMutex(MutexHandle mutex) {
  if (Status s = Fail("CloseMutex", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& m : m_mutexes) {
    // The open test makes a second close of the same handle fail and keeps the name's count from
    // dropping twice.
    if (ToHandle<MutexTag>(m.get()) == mutex && m->open) {
      m->open = false;
      if (!m->name.empty() && --m_mutexOpenByName[m->name] == 0) {
        m_mutexOpenByName.erase(m->name);
      }
      return kSuccess;
    }
  }
  m_lastError[std::this_thread::get_id()] = kErrorInvalidHandle;
  return kErrorInvalidHandle;
}

// --- Thread pool ---------------------------------------------------------------------

Status FakeKernel::QueueWorkItem(WorkItemFunction function, void* context, uint32_t /*flags*/) {
  if (Status s = Fail("QueueWorkItem", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_workItemsQueued;
  // Each item starts at once on a real thread of its own. Only the context pointer is copied, so
  // what it points to must live until the item ends.
  m_workThreads.emplace_back([function, context] { (void)function(context); });
  return kSuccess;
}

// --- Modules ---------------------------------------------------------------------------

Status FakeKernel::LoadModule(const char16_t* path, ModuleHandle* result) {
  std::u16string modulePath = FromNullable(path);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Noted before the failure check and the lookup, so LoadAttempts lists failed loads as well.
    m_loadAttempts.push_back(modulePath);
  }
  if (Status s = Fail("LoadModule", modulePath); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_modules.find(FoldPath(modulePath));
  if (it == m_modules.end()) {
    m_lastError[std::this_thread::get_id()] = kErrorModNotFound;
    return kErrorModNotFound;
  }
  // Loading again returns the same handle and raises the count; each load needs its own
  // FreeModule.
  ++it->second->loads;
  *result = ToHandle<ModuleTag>(it->second.get());
  return kSuccess;
}

Status FakeKernel::GetProcAddress(ModuleHandle module, const char* name, void** result) {
  std::string exportName = name != nullptr ? name : "";
  std::u16string subject(exportName.begin(), exportName.end());
  if (Status s = Fail("GetProcAddress", subject); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& [path, m] : m_modules) {
    // A module that is known but not loaded counts as a bad handle, so lookups fail after the last
    // FreeModule.
    if (ToHandle<ModuleTag>(m.get()) != module || m->loads == 0) continue;
    auto e = m->exports.find(exportName);  // export names are compared with case
    if (e == m->exports.end()) {
      m_lastError[std::this_thread::get_id()] = kErrorProcNotFound;
      return kErrorProcNotFound;
    }
    *result = e->second;
    return kSuccess;
  }
  m_lastError[std::this_thread::get_id()] = kErrorInvalidHandle;
  return kErrorInvalidHandle;
}

Status FakeKernel::FreeModule(ModuleHandle module) {
  if (Status s = Fail("FreeModule", u""); s != kSuccess) return s;
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& [path, m] : m_modules) {
    if (ToHandle<ModuleTag>(m.get()) == module && m->loads > 0) {
      // At 0 the handle stops working, but the Module stays in m_modules and can be loaded again.
      --m->loads;
      return kSuccess;
    }
  }
  m_lastError[std::this_thread::get_id()] = kErrorInvalidHandle;
  return kErrorInvalidHandle;
}

// --- Files, shell, output ----------------------------------------------------------------

uint32_t FakeKernel::GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    path = m_programPath;
  }
  if (Fail("GetModuleFileName", path) != kSuccess) return 0;
  if (capacity == 0) {
    SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  // The comparison leaves room for the terminator. A path of 10 units fits a capacity of 11 and
  // returns 10; with a capacity of 10, 9 units and the terminator are written and 10 is returned,
  // so a result equal to the capacity means a cut path.
  if (path.size() >= capacity) {
    // Cut to fit, terminated, and the whole capacity reported.
    std::copy(path.begin(), path.begin() + (capacity - 1), buffer);
    buffer[capacity - 1] = 0;
    SetLastError(kErrorInsufficientBuffer);
    return capacity;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return static_cast<uint32_t>(path.size());
}

uint32_t FakeKernel::GetFileAttributes(const char16_t* path) {
  std::u16string filePath = FromNullable(path);
  if (Fail("GetFileAttributes", filePath) != kSuccess) return kInvalidFileAttributes;
  std::lock_guard<std::mutex> lock(m_lock);
  // Stored and requested paths are folded alike, so C:/Dir finds an entry added as c:\dir.
  auto it = m_files.find(FoldPath(filePath));
  if (it == m_files.end()) {
    m_lastError[std::this_thread::get_id()] = kErrorFileNotFound;
    return kInvalidFileAttributes;
  }
  return it->second;
}

intptr_t FakeKernel::ShellExecute(const char16_t* verb, const char16_t* file,
                                  const char16_t* parameters, const char16_t* directory,
                                  int showCommand) {
  ShellExecuteCall call;
  call.verb = FromNullable(verb);
  call.file = FromNullable(file);
  // Null and empty are kept apart: a null leaves the field unset, and Dump prints it as null
  // without quotes.
  if (parameters != nullptr) call.parameters = parameters;
  if (directory != nullptr) call.directory = directory;
  call.showCommand = showCommand;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded ahead of the checks, so refused calls are seen too.
    m_shellExecuteCalls.push_back(call);
  }
  // The shell's old-style results are small numbers: a failure status is
  // one of them (2: file not found).
  if (Status s = Fail("ShellExecute", call.file); s != kSuccess) return static_cast<intptr_t>(s);
  std::lock_guard<std::mutex> lock(m_lock);
  // Only the key is looked up, so a path added by AddDirectory passes as well.
  if (m_files.count(FoldPath(call.file)) == 0) {
    m_lastError[std::this_thread::get_id()] = kErrorFileNotFound;
    return static_cast<intptr_t>(kErrorFileNotFound);
  }
  return m_shellExecuteResult;
}

void FakeKernel::OutputDebugString(const char* text) {
  std::lock_guard<std::mutex> lock(m_lock);
  // A null is kept as an empty entry, so the number of calls still shows.
  m_debugOutput.emplace_back(text != nullptr ? text : "");
}

void FakeKernel::WriteStdout(const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Appended by count, so zero bytes are kept and no terminator is needed.
  m_stdout.append(bytes, count);
}

// The double's OEM code page is ISO 8859-1; a code unit outside it becomes
// the platform's default character '?', as WideCharToMultiByte does.
Status FakeKernel::WideToOem(const char16_t* text, std::string* result) {
  std::u16string wide = FromNullable(text);
  if (Status s = Fail("WideToOem", wide); s != kSuccess) return s;
  std::string out;
  out.reserve(wide.size());
  // U+00E9 becomes the byte E9 and U+20AC a '?'; a surrogate pair gives two of them, as each code
  // unit is handled alone.
  for (char16_t c : wide) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  *result = std::move(out);
  return kSuccess;
}

std::u16string FakeKernel::GetCommandLine() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_commandLine;
}

// Last errors are kept per thread, as on the platform. A thread with no entry reads 0, and reading
// does not clear the value.
uint32_t FakeKernel::GetLastError() {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_lastError.find(std::this_thread::get_id());
  return it != m_lastError.end() ? it->second : 0;
}

void FakeKernel::SetLastError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_lastError[std::this_thread::get_id()] = error;
}

// --- Process end --------------------------------------------------------------------------

void FakeKernel::ExitProcess(uint32_t exitCode) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The first exit code wins; a later call changes nothing.
    if (!m_exitCode) m_exitCode = exitCode;
  }
  // Once the threads are released this returns, and the caller's code after ExitProcess runs on.
  Park();
}

// Holds the calling thread until ReleaseParkedThreads or the destructor sets m_unparked. The count
// is raised and announced before the wait, so that WaitForParked can see the thread. The caller
// must not hold m_lock.
void FakeKernel::Park() {
  std::unique_lock<std::mutex> lock(m_lock);
  ++m_parked;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_unparked; });
  --m_parked;
}

}  // namespace qv
