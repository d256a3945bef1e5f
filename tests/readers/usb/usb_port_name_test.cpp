#include "readers/usb/usb_port_name.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::readers::usb {
namespace {

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST(UsbPortNameTest, BaseNameAndNumberInAtLeastThreeDigits) {
  const struct {
    uint32_t number;
    const char16_t* name;
  } cases[] = {{0, u"USB000"},   {1, u"USB001"},     {9, u"USB009"},
               {10, u"USB010"},  {99, u"USB099"},    {100, u"USB100"},
               {999, u"USB999"}, {1000, u"USB1000"}, {4294967295u, u"USB4294967295"}};
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(UsbPortName(u"USB", c.number)), Narrow(c.name)) << c.number;
}

}  // namespace
}  // namespace qv::readers::usb
