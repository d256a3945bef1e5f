#pragma once
// The tagged records our stored blobs are made of (a printer's details, a
// printer's supply histories): a tag byte, the body's length as 16 bits
// little-endian, then the body. A number in a body is little-endian, of the
// size its tag gives. The writers here trust their caller's sizes (every
// blob's bound is far below 64 KiB a record, asserted where the blob is
// laid out); the reader checks every length against what is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::tagged {

inline constexpr size_t kHeaderSize = 3;  // tag, 16-bit length

inline void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutHeader(std::vector<uint8_t>& out, uint8_t tag, size_t size) {
  out.push_back(tag);
  PutLittleEndian(out, size, 2);
}

inline void PutRecord(std::vector<uint8_t>& out, uint8_t tag, const uint8_t* data, size_t size) {
  PutHeader(out, tag, size);
  out.insert(out.end(), data, data + size);
}

inline void PutNumber(std::vector<uint8_t>& out, uint8_t tag, uint64_t value, size_t bytes) {
  PutHeader(out, tag, bytes);
  PutLittleEndian(out, value, bytes);
}

// A text cut to maxBytes; an empty one is left out.
inline void PutText(std::vector<uint8_t>& out, uint8_t tag, const std::string& text,
                    size_t maxBytes) {
  if (text.empty()) return;
  PutRecord(out, tag, reinterpret_cast<const uint8_t*>(text.data()),
            std::min(text.size(), maxBytes));
}

// The number of exactly bytes bytes that body holds; false when it holds
// another size.
inline bool GetNumber(std::span<const uint8_t> body, size_t bytes, uint64_t* value) {
  if (body.size() != bytes) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(body[i]) << (8 * i);
  *value = v;
  return true;
}

// Reads records one after another, each checked against what is left.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool Empty() const { return m_at == m_bytes.size(); }
  // The next record's tag and body; false when what is left is shorter
  // than the record says.
  bool Next(uint8_t* tag, std::span<const uint8_t>* body) {
    if (m_bytes.size() - m_at < kHeaderSize) return false;
    const size_t size = m_bytes[m_at + 1] | static_cast<size_t>(m_bytes[m_at + 2]) << 8;
    if (m_bytes.size() - m_at - kHeaderSize < size) return false;
    *tag = m_bytes[m_at];
    *body = m_bytes.subspan(m_at + kHeaderSize, size);
    m_at += kHeaderSize + size;
    return true;
  }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_at = 0;
};

}  // namespace qv::tagged
