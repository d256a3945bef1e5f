#pragma once
// The one call log of the doubles. Each logged call names the operation as
// the double spells it (the name its Failures() takes), what the call was
// about (the subject a failure rule matches: a key's full path, a printer's
// name, a service's name; empty where the operation has none) and the
// access asked for or granted, where the operation has one.
//
// A double with a call log derives from LoggedCalls, so that every double
// answers Calls(), CallsOf(), CallCount() and ClearCalls() alike.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct FakeCall {
  std::string operation;
  std::u16string subject;
  uint32_t access = 0;
};

class LoggedCalls {
 public:
  // Every logged call, oldest first.
  std::vector<FakeCall> Calls() const {
    std::lock_guard<std::mutex> lock(m_callLock);
    return m_calls;
  }
  // The logged calls of one operation.
  std::vector<FakeCall> CallsOf(std::string_view operation) const {
    std::lock_guard<std::mutex> lock(m_callLock);
    std::vector<FakeCall> result;
    for (const FakeCall& c : m_calls) {
      if (c.operation == operation) result.push_back(c);
    }
    return result;
  }
  // How often an operation was called (failed calls included), optionally
  // only those about one subject (compared exactly).
  size_t CallCount(std::string_view operation) const {
    std::lock_guard<std::mutex> lock(m_callLock);
    size_t n = 0;
    for (const FakeCall& c : m_calls) n += c.operation == operation ? 1 : 0;
    return n;
  }
  size_t CallCount(std::string_view operation, std::u16string_view subject) const {
    std::lock_guard<std::mutex> lock(m_callLock);
    size_t n = 0;
    for (const FakeCall& c : m_calls) n += c.operation == operation && c.subject == subject ? 1 : 0;
    return n;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(m_callLock);
    m_calls.clear();
  }

 protected:
  LoggedCalls() = default;
  ~LoggedCalls() = default;

  void LogCall(std::string operation, std::u16string subject = {}, uint32_t access = 0) {
    std::lock_guard<std::mutex> lock(m_callLock);
    m_calls.push_back({std::move(operation), std::move(subject), access});
  }

 private:
  mutable std::mutex m_callLock;
  std::vector<FakeCall> m_calls;
};

}  // namespace qv
