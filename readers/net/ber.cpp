/*
 * Decodes and encodes BER over buffers the caller owns. ReadElement steps past one element and
 * yields its contents as a nested reader, which the decoders then interpret; these views point
 * into the original bytes, so the buffer must outlive them. BerWriter appends octets under a
 * failure flag that stays set, and Begin and End bracket an element whose length is known only
 * after its contents are written.
 */
#include "readers/net/ber.h"

#include <cstring>

namespace qv::net {

Oid::Oid(std::initializer_list<uint32_t> subIds) {
  for (uint32_t subId : subIds) Append(subId);
}

bool Oid::Append(uint32_t subId) {
  if (m_size == kMaxSubIds) {
    // The mark stays set, and the sub-identifiers already stored are kept.
    m_tooLong = true;
    return false;
  }
  m_subIds[m_size++] = subId;
  return true;
}

bool Oid::IsBelow(const Oid& prefix) const {
  if (m_tooLong || prefix.m_tooLong || m_size <= prefix.m_size) return false;
  for (size_t i = 0; i < prefix.m_size; ++i) {
    if (m_subIds[i] != prefix.m_subIds[i]) return false;
  }
  return true;
}

int Oid::Compare(const Oid& other) const {
  const size_t common = m_size < other.m_size ? m_size : other.m_size;
  for (size_t i = 0; i < common; ++i) {
    if (m_subIds[i] != other.m_subIds[i]) return m_subIds[i] < other.m_subIds[i] ? -1 : 1;
  }
  if (m_size != other.m_size) return m_size < other.m_size ? -1 : 1;
  // Two OIDs that agree in everything kept still differ when only one was cut off; the cut one
  // sorts later, so operator== tells them apart.
  if (m_tooLong != other.m_tooLong) return m_tooLong ? 1 : -1;
  return 0;
}

std::string Oid::ToString() const {
  std::string text;
  for (size_t i = 0; i < m_size; ++i) {
    if (i) text += '.';
    text += std::to_string(m_subIds[i]);
  }
  if (m_tooLong) text += "...";
  return text;
}

bool BerReader::ReadElement(uint8_t* tag, BerReader* contents) {
  if (Remaining() < 2) return false;
  const uint8_t t = m_data[m_offset];
  if ((t & 0x1F) == 0x1F) return false;  // multi-octet tags: SNMP uses none
  size_t at = m_offset + 1;
  const uint8_t first = m_data[at++];
  size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    const size_t octets = first & 0x7F;
    // 0x80 is the indefinite form, which SNMP does not allow; more than four
    // octets would describe more than any datagram holds.
    if (octets == 0 || octets > 4 || m_size - at < octets) return false;
    // For the octets 82 01 2C the loop yields 0x012C, a length of 300.
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | m_data[at++];
  }
  // Comparing with what is left, instead of adding length to at, cannot overflow.
  if (length > m_size - at) return false;
  *tag = t;
  *contents = BerReader(m_data + at, length);
  // The position moves only here, so a failed read leaves it where it was.
  m_offset = at + length;
  return true;
}

bool BerReader::Expect(uint8_t tag, BerReader* contents) {
  uint8_t actual = 0;
  BerReader inner;
  // ReadElement has already moved on when the tag turns out wrong; going back lets the caller try
  // another tag on the same element.
  BerReader saved = *this;
  if (!ReadElement(&actual, &inner) || actual != tag) {
    *this = saved;
    return false;
  }
  *contents = inner;
  return true;
}

bool BerReader::ToInteger(int64_t* value) const {
  if (m_size == 0 || m_size > 8) return false;
  // Starting from all ones extends the sign of a negative value: the single octet FE becomes -2.
  uint64_t bits = (m_data[0] & 0x80) ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < m_size; ++i) bits = (bits << 8) | m_data[i];
  *value = static_cast<int64_t>(bits);
  return true;
}

bool BerReader::ToUnsigned(uint64_t maxValue, uint64_t* value) const {
  if (m_size == 0 || m_size > 9 || (m_data[0] & 0x80)) return false;
  // A ninth octet is accepted only as a leading zero, which a 64-bit value with its top bit set
  // needs in order not to read as negative.
  if (m_size == 9 && m_data[0] != 0) return false;
  uint64_t result = 0;
  for (size_t i = 0; i < m_size; ++i) result = (result << 8) | m_data[i];
  if (result > maxValue) return false;
  *value = result;
  return true;
}

bool BerReader::ToOid(Oid* value) const {
  if (m_size == 0) return false;
  Oid result;
  uint64_t subId = 0;
  bool first = true;
  bool inSubId = false;
  for (size_t i = 0; i < m_size; ++i) {
    const uint8_t octet = m_data[i];
    if (!inSubId && octet == 0x80) return false;  // a padded sub-identifier
    subId = (subId << 7) | (octet & 0x7F);
    // Checked at every octet, so subId cannot overflow. The extra 80 leaves room for a first value
    // of 40 * 2 + y with y at its 32-bit maximum.
    if (subId > 0xFFFFFFFFu + uint64_t{80}) return false;
    inSubId = (octet & 0x80) != 0;
    if (inSubId) continue;
    if (first) {
      // The first octets hold the first two arcs, as 40 * x + y.
      const uint32_t x = subId < 40 ? 0 : subId < 80 ? 1 : 2;
      // A first value of 43 gives x = 1 and y = 3, the usual 1.3 start.
      const uint64_t y = subId - 40u * x;
      if (y > 0xFFFFFFFFu) return false;
      result.Append(x);
      result.Append(static_cast<uint32_t>(y));
      first = false;
    } else {
      if (subId > 0xFFFFFFFFu) return false;
      // Append's result is ignored on purpose of the cap: an OID with too many sub-identifiers
      // still decodes, marked too long.
      result.Append(static_cast<uint32_t>(subId));
    }
    subId = 0;
  }
  if (inSubId) return false;  // the last sub-identifier is cut off
  *value = result;
  return true;
}

bool BerReader::ReadInteger(int64_t* value) {
  BerReader contents;
  return Expect(kTagInteger, &contents) && contents.ToInteger(value);
}

bool BerReader::ReadOctetString(std::string_view* value) {
  BerReader contents;
  if (!Expect(kTagOctetString, &contents)) return false;
  *value = contents.ToBytes();
  return true;
}

void BerWriter::PutByte(uint8_t byte) {
  // Once a write fails, later ones do nothing, so a caller can chain writes and check ok() once at
  // the end.
  if (!m_ok || m_size == m_capacity) {
    m_ok = false;
    return;
  }
  m_buffer[m_size++] = byte;
}

void BerWriter::PutLength(size_t length) {
  if (length < 0x80) {
    PutByte(static_cast<uint8_t>(length));
    return;
  }
  uint8_t octets = 0;
  for (size_t rest = length; rest; rest >>= 8) ++octets;
  // A length of 200 is written as 81 C8.
  PutByte(0x80 | octets);
  for (int i = octets - 1; i >= 0; --i) PutByte(static_cast<uint8_t>(length >> (8 * i)));
}

size_t BerWriter::Begin(uint8_t tag) {
  PutByte(tag);
  PutByte(0);  // the length, made final by End()
  // The mark is the offset of the first content octet; the length octet sits just before it.
  return m_size;
}

// Nested elements must be closed innermost first. Growing an inner length moves only octets from
// its own mark onwards, so the outer marks stay valid.
void BerWriter::End(size_t mark) {
  if (!m_ok) return;
  const size_t length = m_size - mark;
  if (length < 0x80) {
    m_buffer[mark - 1] = static_cast<uint8_t>(length);
    return;
  }
  // The long form needs more octets: move the contents up to make room.
  uint8_t octets = 0;
  for (size_t rest = length; rest; rest >>= 8) ++octets;
  if (m_capacity - m_size < octets) {
    m_ok = false;
    return;
  }
  // The two ranges overlap, hence memmove. For 200 octets of contents they move up by one, 81
  // replaces the reserved octet and C8 goes in at the mark.
  std::memmove(m_buffer + mark + octets, m_buffer + mark, length);
  m_buffer[mark - 1] = 0x80 | octets;
  for (uint8_t i = 0; i < octets; ++i)
    m_buffer[mark + i] = static_cast<uint8_t>(length >> (8 * (octets - 1 - i)));
  m_size += octets;
}

void BerWriter::PutInteger(int64_t value, uint8_t tag) {
  // The fewest octets that keep the sign.
  uint8_t octets = 1;
  while (octets < 8) {
    // What remains after the shift is the sign bit of the kept octets and everything above it,
    // which must all agree. 127 fits in one octet, while 128 needs two, 00 80.
    const int64_t high = value >> (8 * octets - 1);
    if (high == 0 || high == -1) break;
    ++octets;
  }
  PutByte(tag);
  PutLength(octets);
  for (int i = octets - 1; i >= 0; --i) PutByte(static_cast<uint8_t>(value >> (8 * i)));
}

void BerWriter::PutOctetString(std::string_view bytes, uint8_t tag) {
  PutByte(tag);
  PutLength(bytes.size());
  for (char c : bytes) PutByte(static_cast<uint8_t>(c));
}

void BerWriter::PutNull(uint8_t tag) {
  PutByte(tag);
  PutByte(0);
}

void BerWriter::PutOid(const Oid& oid) {
  const size_t mark = Begin(kTagObjectId);
  // The first two arcs share one sub-identifier, so under 0 and 1 the second must stay below 40 or
  // it would decode as a different pair.
  if (oid.size() < 2 || oid[0] > 2 || (oid[0] < 2 && oid[1] >= 40)) {
    m_ok = false;
    return;
  }
  // Writes seven bits per octet, highest group first, with the top bit set on all but the last:
  // 311 becomes 82 37.
  auto putSubId = [this](uint64_t subId) {
    uint8_t groups = 1;
    while (groups < 10 && (subId >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g)
      PutByte(static_cast<uint8_t>(((subId >> (7 * g)) & 0x7F) | (g ? 0x80 : 0)));
  };
  // Summed in 64 bits because 80 plus a large second arc can exceed 32.
  putSubId(uint64_t{40} * oid[0] + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) putSubId(oid[i]);
  End(mark);
}

}  // namespace qv::net
