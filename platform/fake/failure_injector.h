#pragma once
// Makes any single call of a double fail on demand: by operation name and,
// optionally, by the path or name the call is about (compared as the
// registry compares names), once, a number of times, or always.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ordinal_case.h"
#include "platform/status.h"

namespace qv {

class FailureInjector {
 public:
  static constexpr int kAlways = -1;

  // op: the operation's name as the double spells it ("OpenKey", ...).
  // subject: empty matches every call of op.
  void Fail(std::string op, std::u16string subject, Status status, int times = 1) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_rules.push_back({std::move(op), std::move(subject), status, times});
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_rules.clear();
  }

  // The status a call must fail with, or kSuccess when it goes through.
  Status Check(std::string_view op, std::u16string_view subject) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& rule : m_rules) {
      if (rule.times == 0 || rule.op != op) continue;
      if (!rule.subject.empty() && !EqualUpcaseOrdinal(rule.subject, subject)) continue;
      if (rule.times > 0) --rule.times;
      return rule.status;
    }
    return kSuccess;
  }

 private:
  struct Rule {
    std::string op;
    std::u16string subject;
    Status status;
    int times;
  };

  std::mutex m_lock;
  std::vector<Rule> m_rules;
};

}  // namespace qv
