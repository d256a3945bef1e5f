/*
 * Checks which status code a port status byte gives when several conditions hold at once and when
 * reserved bits are set.
 */
#include "readers/usb/port_status.h"

#include <gtest/gtest.h>

namespace qv::readers::usb {
namespace {

// 0x20 is paper empty, 0x10 selected and 0x08 no error, so a clear 0x08 means an error. 0xD8
// without its reserved 0xC0 is 0x18: ready.
TEST(PortStatusTest, PaperEmptyThenNotSelectedThenErrorElseReady) {
  const struct {
    uint8_t status;
    uint8_t code;
    const char* what;
  } cases[] = {
      {0x18, 0x00, "selected, no error: ready"},
      {0xD8, 0x00, "reserved bits are ignored"},
      {0x1F, 0x00, "low reserved bits are ignored"},
      {0x38, 0x86, "paper empty while selected without error"},
      {0x20, 0x86, "paper empty, not selected, error: paper empty wins"},
      {0x28, 0x86, "paper empty, not selected"},
      {0x08, 0x80, "not selected, no error"},
      {0x00, 0x80, "not selected with error: not selected wins"},
      {0xC7, 0x80, "not selected, reserved bits set"},
      {0x10, 0x8F, "selected with the error line active (low)"},
      {0xD0, 0x8F, "error with reserved bits set"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusCodeFromPortStatus(c.status), c.code) << c.what;
}

}  // namespace
}  // namespace qv::readers::usb
