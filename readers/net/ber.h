#pragma once
// A small, strict BER reader and writer for the SNMP messages the network
// reader sends and receives. The reader works on a bounded view of the bytes
// that arrived: every read checks the length first and reports failure as a
// value; nothing is allocated at a size the input chooses.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv::net {

// The tags SNMP answers use.
enum BerTag : uint8_t {
  kTagInteger = 0x02,
  kTagOctetString = 0x04,
  kTagNull = 0x05,
  kTagObjectId = 0x06,
  kTagSequence = 0x30,
  kTagIpAddress = 0x40,
  kTagCounter32 = 0x41,
  kTagGauge32 = 0x42,
  kTagTimeTicks = 0x43,
  kTagOpaque = 0x44,
  kTagCounter64 = 0x46,
  kTagNoSuchObject = 0x80,
  kTagNoSuchInstance = 0x81,
  kTagEndOfMibView = 0x82,
  kTagGetRequest = 0xA0,
  kTagGetNextRequest = 0xA1,
  kTagResponse = 0xA2,
  kTagGetBulkRequest = 0xA5,
};

// An object identifier of at most kMaxSubIds sub-identifiers. A longer one
// read from the network keeps its first kMaxSubIds and is marked too long:
// it is never one of the objects the reader asks for.
class Oid {
 public:
  static constexpr size_t kMaxSubIds = 48;

  Oid() = default;
  Oid(std::initializer_list<uint32_t> subIds);

  size_t size() const { return m_size; }
  uint32_t operator[](size_t i) const { return m_subIds[i]; }
  bool tooLong() const { return m_tooLong; }
  // False (and nothing added) when full; then the OID is marked too long.
  bool Append(uint32_t subId);
  // True when this OID lies strictly below prefix (prefix.x...).
  bool IsBelow(const Oid& prefix) const;
  // Lexicographic order of the sub-identifiers.
  int Compare(const Oid& other) const;
  bool operator==(const Oid& other) const { return Compare(other) == 0; }
  std::string ToString() const;

 private:
  uint32_t m_subIds[kMaxSubIds] = {};
  size_t m_size = 0;
  bool m_tooLong = false;
};

// Reads one BER element after another from a bounded view.
class BerReader {
 public:
  BerReader() = default;
  BerReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool AtEnd() const { return m_offset == m_size; }
  size_t Remaining() const { return m_size - m_offset; }

  // Reads a tag and a length (short form, or long form of 1 to 4 octets,
  // minimal or not) and hands out the contents as a reader of their own.
  // Fails on a multi-octet tag, the indefinite form, or contents longer than
  // what is left.
  bool ReadElement(uint8_t* tag, BerReader* contents);
  // Reads an element that must carry the given tag.
  bool Expect(uint8_t tag, BerReader* contents);

  // Contents decoders, each over the whole of this reader's view.
  bool ToInteger(int64_t* value) const;                       // 1 to 8 octets, signed
  bool ToUnsigned(uint64_t maxValue, uint64_t* value) const;  // 1 to 9 octets, not negative
  bool ToOid(Oid* value) const;
  std::string_view ToBytes() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

  // Convenience: an element with the tag and its decoded contents.
  bool ReadInteger(int64_t* value);
  bool ReadOctetString(std::string_view* value);

 private:
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_offset = 0;
};

// Writes BER into a caller's fixed buffer; a write past the end marks the
// writer failed and writes nothing more. Constructed elements are written
// with a four-octet long-form length placeholder, filled in by End().
class BerWriter {
 public:
  BerWriter(uint8_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

  bool ok() const { return m_ok; }
  size_t size() const { return m_size; }

  // Starts a constructed element; returns its mark for End().
  size_t Begin(uint8_t tag);
  void End(size_t mark);
  void PutInteger(int64_t value, uint8_t tag = kTagInteger);
  void PutOctetString(std::string_view bytes, uint8_t tag = kTagOctetString);
  void PutNull(uint8_t tag = kTagNull);
  void PutOid(const Oid& oid);

 private:
  void PutByte(uint8_t byte);
  void PutLength(size_t length);
  uint8_t* m_buffer;
  size_t m_capacity;
  size_t m_size = 0;
  bool m_ok = true;
};

}  // namespace qv::net
