#include "tests/agent/snmprec.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>

#include "readers/net/ber.h"

namespace qv::agent {

bool ParseUnsigned(std::string_view text, uint64_t maxValue, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > maxValue) return false;
  *value = v;
  return true;
}

namespace {

bool ParseSigned32(std::string_view text, int64_t* value) {
  if (text.empty() || text.size() > 11) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  *value = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  *bytes = std::move(out);
  return true;
}

// Unsigned, shortest form with a leading zero octet where the top bit is set.
std::string UnsignedContents(uint64_t value) {
  std::string out;
  bool started = false;
  for (int shift = 56; shift >= 0; shift -= 8) {
    uint8_t octet = static_cast<uint8_t>(value >> shift);
    if (!started && octet == 0 && shift != 0) continue;
    if (!started && (octet & 0x80)) out.push_back('\0');
    started = true;
    out.push_back(static_cast<char>(octet));
  }
  return out;
}

bool ParseIpAddress(std::string_view text, std::string* contents) {
  std::string out;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t dot = part < 3 ? text.find('.', start) : text.size();
    if (dot == std::string_view::npos) return false;
    uint64_t octet = 0;
    if (!ParseUnsigned(text.substr(start, dot - start), 255, &octet)) return false;
    out.push_back(static_cast<char>(octet));
    start = dot + 1;
  }
  *contents = std::move(out);
  return true;
}

// The contents of VALUE under TAG, or false when VALUE does not read so.
bool EncodeValue(uint8_t tag, bool hex, std::string_view value, std::string* contents) {
  std::string raw;
  if (hex) {
    if (!ParseHex(value, &raw)) return false;
    switch (tag) {
      case net::kTagOctetString:
      case net::kTagOpaque:
        *contents = std::move(raw);
        return true;
      case net::kTagIpAddress:
        if (raw.size() != 4) return false;
        *contents = std::move(raw);
        return true;
      default:
        return false;
    }
  }
  uint64_t u = 0;
  int64_t s = 0;
  Oid oid;
  switch (tag) {
    case net::kTagInteger:
      if (!ParseSigned32(value, &s)) return false;
      *contents = IntegerContents(s);
      return true;
    case net::kTagOctetString:
    case net::kTagOpaque:
      *contents = std::string(value);
      return true;
    case net::kTagNull:
      contents->clear();
      return true;
    case net::kTagObjectId:
      return ParseOid(value, &oid) && EncodeOidContents(oid, contents);
    case net::kTagIpAddress:
      return ParseIpAddress(value, contents);
    case net::kTagCounter32:
    case net::kTagGauge32:
    case net::kTagTimeTicks:
      if (!ParseUnsigned(value, std::numeric_limits<uint32_t>::max(), &u)) return false;
      *contents = UnsignedContents(u);
      return true;
    case net::kTagCounter64:
      if (!ParseUnsigned(value, std::numeric_limits<uint64_t>::max(), &u)) return false;
      *contents = UnsignedContents(u);
      return true;
    default:
      return false;
  }
}

bool KnownTag(uint64_t tag) {
  switch (tag) {
    case net::kTagInteger:
    case net::kTagOctetString:
    case net::kTagNull:
    case net::kTagObjectId:
    case net::kTagIpAddress:
    case net::kTagCounter32:
    case net::kTagGauge32:
    case net::kTagTimeTicks:
    case net::kTagOpaque:
    case net::kTagCounter64:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ParseOid(std::string_view text, Oid* oid) {
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  Oid out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    uint64_t subId = 0;
    if (!ParseUnsigned(part, std::numeric_limits<uint32_t>::max(), &subId)) return false;
    if (out.size() == kMaxOidSubIds) return false;
    out.push_back(static_cast<uint32_t>(subId));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (out.size() < 2) return false;
  *oid = std::move(out);
  return true;
}

std::string OidToString(const Oid& oid) {
  std::string out;
  for (size_t i = 0; i < oid.size(); ++i) {
    if (i) out.push_back('.');
    out += std::to_string(oid[i]);
  }
  return out;
}

bool EncodeOidContents(const Oid& oid, std::string* contents) {
  if (oid.size() < 2 || oid[0] > 2 || (oid[0] < 2 && oid[1] > 39)) return false;
  uint64_t first = uint64_t{oid[0]} * 40 + oid[1];
  if (first > std::numeric_limits<uint32_t>::max()) return false;
  std::string out;
  auto put = [&out](uint64_t subId) {
    char groups[10];
    int n = 0;
    do {
      groups[n++] = static_cast<char>(subId & 0x7F);
      subId >>= 7;
    } while (subId != 0);
    while (n > 1) out.push_back(static_cast<char>(groups[--n] | 0x80));
    out.push_back(groups[0]);
  };
  put(first);
  for (size_t i = 2; i < oid.size(); ++i) put(oid[i]);
  *contents = std::move(out);
  return true;
}

std::string IntegerContents(int64_t value) {
  int n = 1;
  while (n < 8) {
    int64_t limit = int64_t{1} << (8 * n - 1);
    if (value >= -limit && value < limit) break;
    ++n;
  }
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i))));
  return out;
}

const MibObject* Mib::Find(const Oid& name) const {
  auto it = std::lower_bound(m_objects.begin(), m_objects.end(), name,
                             [](const MibObject& o, const Oid& n) { return o.name < n; });
  return it != m_objects.end() && it->name == name ? &*it : nullptr;
}

const MibObject* Mib::Next(const Oid& name) const {
  auto it = std::upper_bound(m_objects.begin(), m_objects.end(), name,
                             [](const Oid& n, const MibObject& o) { return n < o.name; });
  return it != m_objects.end() ? &*it : nullptr;
}

bool Mib::Load(std::string_view text, std::string* error) {
  if (text.size() > kMaxFileBytes) {
    *error = "the recording is larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return false;
  }
  std::vector<MibObject> objects;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Whitespace around a line is not part of it: a value's trailing blanks
    // are dropped, as the reference simulator drops them.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    size_t bar1 = line.find('|');
    size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string_view::npos) return fail("not OID|TAG|VALUE");
    MibObject object;
    std::string encodedName;
    if (!ParseOid(line.substr(0, bar1), &object.name) || !EncodeOidContents(object.name, &encodedName))
      return fail("not an object identifier");
    std::string_view tagText = line.substr(bar1 + 1, bar2 - bar1 - 1);
    bool hex = !tagText.empty() && tagText.back() == 'x';
    if (hex) tagText.remove_suffix(1);
    uint64_t tag = 0;
    if (!ParseUnsigned(tagText, 255, &tag) || !KnownTag(tag)) return fail("unknown tag");
    object.tag = static_cast<uint8_t>(tag);
    std::string_view value = line.substr(bar2 + 1);
    object.broken = !EncodeValue(object.tag, hex, value, &object.contents) ||
                    object.contents.size() > kMaxValueBytes;
    if (object.broken) object.contents.clear();
    if (objects.size() == kMaxObjects) return fail("more than " + std::to_string(kMaxObjects) + " objects");
    objects.push_back(std::move(object));
  }
  std::stable_sort(objects.begin(), objects.end(),
                   [](const MibObject& a, const MibObject& b) { return a.name < b.name; });
  objects.erase(std::unique(objects.begin(), objects.end(),
                            [](const MibObject& a, const MibObject& b) { return a.name == b.name; }),
                objects.end());
  m_objects = std::move(objects);
  return true;
}

bool Mib::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be opened";
    return false;
  }
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
      *error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
      return false;
    }
  }
  if (!Load(text, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace qv::agent
