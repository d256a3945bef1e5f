/*
 * Turns configuration text into a flat list with one entry per loopback address. ParseConfig cuts
 * the text into lines and Words cuts each line into an address or range, a file name and options.
 * The address helpers and ParsePercent check the single words. The first bad line ends the parse
 * with a numbered message, and the caller's list is replaced only once the whole text has passed.
 */
#include "tests/agent/agent_config.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "tests/agent/snmprec.h"

namespace qv::agent {
namespace {

bool ParsePercent(std::string_view text, double* value) {
  if (text.empty() || text.size() > 16) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also accepts "inf" and "nan", and stops quietly at trailing text: "5%" parses as 5
  // with end on the "%", so it is refused here.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > 100) return false;
  *value = v;
  return true;
}

// The words are views into line, valid only as long as the text behind it.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool ParseIpv4(std::string_view text, uint32_t* address) {
  uint32_t out = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    // The last octet runs to the end of the text, so anything after it is checked as part of it.
    size_t dot = part < 3 ? text.find('.', start) : text.size();
    if (dot == std::string_view::npos) return false;
    std::string_view octet = text.substr(start, dot - start);
    uint64_t v = 0;
    if (octet.size() > 3 || !ParseUnsigned(octet, 255, &v)) return false;
    out = (out << 8) | static_cast<uint32_t>(v);
    start = dot + 1;
  }
  *address = out;
  return true;
}

std::string Ipv4ToString(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool ParseConfig(std::string_view text, std::vector<AddressEntry>* entries, std::string* error) {
  if (text.size() > kMaxConfigBytes) {
    *error = "the configuration is larger than " + std::to_string(kMaxConfigBytes) + " bytes";
    return false;
  }
  std::vector<AddressEntry> out;
  std::unordered_set<uint32_t> seen;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline, end + 1 would wrap to 0 and the loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].front() == '#') continue;
    if (words.size() < 2) return fail("expected ADDRESS[-LAST] FILE [options]");
    uint32_t first = 0, last = 0;
    std::string_view range = words[0];
    size_t dash = range.find('-');
    if (!ParseIpv4(range.substr(0, dash), &first)) return fail("not an address");
    last = first;
    if (dash != std::string_view::npos && !ParseIpv4(range.substr(dash + 1), &last)) return fail("not an address");
    if (last < first) return fail("the range ends before it starts");
    if (!IsLoopback(first) || !IsLoopback(last)) return fail("loopback addresses (127.0.0.0/8) only");
    AddressEntry entry;
    entry.file = std::string(words[1]);
    // A repeated option overwrites the earlier one.
    for (size_t i = 2; i < words.size(); ++i) {
      std::string_view word = words[i];
      uint64_t number = 0;
      if (word == "silent") {
        entry.behaviour.silent = true;
      } else if (word.starts_with("community=")) {
        entry.community = std::string(word.substr(10));
      } else if (word.starts_with("latency=")) {
        if (!ParseUnsigned(word.substr(8), kMaxLatencyMs, &number))
          return fail("latency is 0 to " + std::to_string(kMaxLatencyMs) + " ms");
        entry.behaviour.latencyMs = static_cast<uint32_t>(number);
      } else if (word.starts_with("loss=")) {
        if (!ParsePercent(word.substr(5), &entry.behaviour.lossPercent)) return fail("loss is 0 to 100 %");
      } else {
        return fail("unknown option " + std::string(word));
      }
    }
    if (out.size() + (uint64_t{last} - first + 1) > kMaxAddresses)
      return fail("more than " + std::to_string(kMaxAddresses) + " addresses");
    for (uint64_t a = first; a <= last; ++a) {
      // seen spans all lines, so overlapping ranges are refused too.
      if (!seen.insert(static_cast<uint32_t>(a)).second)
        return fail(Ipv4ToString(static_cast<uint32_t>(a)) + " is named twice");
      entry.address = static_cast<uint32_t>(a);
      out.push_back(entry);
    }
  }
  *entries = std::move(out);
  return true;
}

}  // namespace qv::agent
