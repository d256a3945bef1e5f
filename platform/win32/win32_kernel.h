#pragma once
// Win32Kernel: the kernel and shell services over the real Win32 calls.
// Handles are the platform's own, carried in the interface's handle types.
#include "platform/kernel.h"

namespace qv {

class Win32Kernel : public Kernel {
 public:
  uint32_t GetTickCount() override;
  void Sleep(uint32_t milliseconds) override;
  [[nodiscard]] Status CreateEvent(bool manualReset, bool initialState,
                                   EventHandle* result) override;
  Status SetEvent(EventHandle event) override;
  uint32_t WaitForEvent(EventHandle event, uint32_t milliseconds) override;
  Status CloseEvent(EventHandle event) override;
  [[nodiscard]] Status CreateNamedMutex(const char16_t* name, bool initialOwner,
                                        MutexHandle* result) override;
  Status CloseMutex(MutexHandle mutex) override;
  [[nodiscard]] Status QueueWorkItem(WorkItemFunction function, void* context,
                                     uint32_t flags) override;
  [[nodiscard]] Status LoadModule(const char16_t* path, ModuleHandle* result) override;
  [[nodiscard]] Status GetProcAddress(ModuleHandle module, const char* name,
                                      void** result) override;
  Status FreeModule(ModuleHandle module) override;
  uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) override;
  uint32_t GetFileAttributes(const char16_t* path) override;
  intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                        const char16_t* directory, int showCommand) override;
  void OutputDebugString(const char* text) override;
  void WriteStdout(const char* bytes, size_t count) override;
  [[nodiscard]] Status WideToOem(const char16_t* text, std::string* result) override;
  std::u16string GetCommandLine() override;
  uint32_t GetLastError() override;
  void SetLastError(uint32_t error) override;
  void ExitProcess(uint32_t exitCode) override;
};

}  // namespace qv
