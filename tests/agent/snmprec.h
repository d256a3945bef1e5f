#pragma once
// The objects one simulated printer serves, read from a recording: one object
// a line, "OID|TAG|VALUE", TAG being the BER tag in decimal, a trailing "x"
// giving VALUE in hex. Values are encoded to BER contents once, at load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agent {

// A decimal number of at most 20 digits and at most maxValue into *value
// (untouched on failure).
bool ParseUnsigned(std::string_view text, uint64_t maxValue, uint64_t* value);

// An object identifier as its sub-identifiers; the agent keeps names longer
// than the reader's own codec does (recordings hold names of 51).
using Oid = std::vector<uint32_t>;

// SNMP's own limit on a name's length.
constexpr size_t kMaxOidSubIds = 128;

// Dotted decimal, at least two sub-identifiers, each fitting 32 bits, at most
// kMaxOidSubIds. A leading dot is allowed, as managers print names.
bool ParseOid(std::string_view text, Oid* oid);
std::string OidToString(const Oid& oid);
// BER contents of an OBJECT IDENTIFIER; false when it cannot be encoded (a
// first arc above 2, a second above 39 under 0 or 1).
bool EncodeOidContents(const Oid& oid, std::string* contents);

// BER contents of an INTEGER: two's complement, shortest form.
std::string IntegerContents(int64_t value);

struct MibObject {
  Oid name;
  uint8_t tag = 0;
  std::string contents;  // BER contents octets
  // A value the recording holds but that does not read as its tag: it is
  // served as the end of what the printer knows, as the reference simulator
  // serves it.
  bool broken = false;
};

// A recording's objects in OID order (the order a walk visits them, whatever
// the file's order); the first of two lines naming one object wins.
class Mib {
 public:
  // Bounds of what one recording may hold.
  static constexpr size_t kMaxObjects = 100000;
  static constexpr size_t kMaxValueBytes = 4096;
  static constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

  size_t size() const { return m_objects.size(); }
  const MibObject& operator[](size_t i) const { return m_objects[i]; }

  // The object named exactly, or null.
  const MibObject* Find(const Oid& name) const;
  // The first object after name in OID order, or null at the end.
  const MibObject* Next(const Oid& name) const;

  // Parses a whole recording. On failure *error names the line and what is
  // wrong, and this Mib is left as it was. Blank lines and lines starting
  // with '#' are skipped; a value that does not read as its tag is kept as a
  // broken object, anything else malformed fails the load.
  bool Load(std::string_view text, std::string* error);
  bool LoadFile(const std::string& path, std::string* error);

 private:
  std::vector<MibObject> m_objects;
};

}  // namespace qv::agent
