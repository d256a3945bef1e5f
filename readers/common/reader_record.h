#pragma once
// Writing and reading the bytes of a record that both our reader modules
// share (common/reader_record_layout.h).
#include <cstdint>
#include <string_view>

#include "common/reader_record_layout.h"

namespace qv::readers {

// Clears the record and writes the marker, the layout version, the source
// and the time of the read (seconds since 1970 UTC).
void StartReaderRecord(uint8_t* record, ReaderSource source, uint32_t readTime);

void PutLittleEndian16(uint8_t* at, uint16_t value);
void PutLittleEndian32(uint8_t* at, uint32_t value);
uint16_t GetLittleEndian16(const uint8_t* at);
uint32_t GetLittleEndian32(const uint8_t* at);

// The model, as received, cut to fit with room for the terminator, never
// inside a UTF-8 character; stops at an embedded NUL. Sets
// kReaderModelReported when anything was written.
void PutModel(uint8_t* record, std::string_view model);

}  // namespace qv::readers
