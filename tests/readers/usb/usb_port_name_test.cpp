/*
 * Checks both directions of a port name: UsbPortName joins a base name and a number, and
 * FindInterfaceByPort goes back from a name to the interface that makes it. The second test works
 * on lists built with Interface, whose short made-up paths serve to tell the entries apart.
 */
#include "readers/usb/usb_port_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::readers::usb {
namespace {

// Cuts each char16_t to a char, which holds for the ASCII used here, so that gtest prints readable
// text.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Three digits are a minimum, not a width: 1000 keeps its four and the largest uint32_t its ten.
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

UsbPrinterInterface Interface(const char16_t* path, const char16_t* baseName, uint32_t number) {
  return {.path = path, .baseName = baseName, .portNumber = number, .hasPort = true};
}

// A port name is read back as a base name and a number: a name that two
// interfaces of different base names and numbers both make belongs to
// neither, rather than to whichever is listed first.
TEST(UsbPortNameTest, APortIsFoundByItsBaseNameAndNumber) {
  // "USB1" with 1 and "USB" with 1001 both make USB1001, so neither is found. USB0001 is not found
  // either, since the number 1 is written 001. "USB" and "usb" with the same number are one port,
  // and there the first entry is taken.
  const struct {
    const char* what;
    std::vector<UsbPrinterInterface> interfaces;
    const char16_t* port;
    const char16_t* found;  // the path; null: none
  } cases[] = {
      {"base name and number", {Interface(u"a", u"USB", 1)}, u"USB001", u"a"},
      {"without regard to letter case", {Interface(u"a", u"USB", 1)}, u"usb001", u"a"},
      {"a base name that ends in a digit", {Interface(u"d", u"DOT4", 1)}, u"DOT4001", u"d"},
      {"a number of more than three digits", {Interface(u"a", u"USB", 1001)}, u"USB1001", u"a"},
      {"the largest number", {Interface(u"a", u"USB", 4294967295u)}, u"USB4294967295", u"a"},
      {"a number too large", {Interface(u"a", u"USB", 4294967295u)}, u"USB4294967296", nullptr},
      {"too few digits", {Interface(u"a", u"USB", 1)}, u"USB01", nullptr},
      {"a zero that is no padding", {Interface(u"a", u"USB", 1)}, u"USB0001", nullptr},
      {"the other of two ports",
       {Interface(u"a", u"USB", 1), Interface(u"b", u"USB", 2)},
       u"USB002",
       u"b"},
      {"the same port twice: the first counts",
       {Interface(u"a", u"USB", 2), Interface(u"b", u"usb", 2)},
       u"USB002",
       u"a"},
      {"two base names and numbers that join alike",
       {Interface(u"one", u"USB1", 1), Interface(u"thousand", u"USB", 1001)},
       u"USB1001",
       nullptr},
      {"the same, listed the other way round",
       {Interface(u"thousand", u"USB", 1001), Interface(u"one", u"USB1", 1)},
       u"usb1001",
       nullptr},
      {"one of them on its own port beside the other",
       {Interface(u"one", u"USB1", 1), Interface(u"two", u"USB", 2)},
       u"USB1001",
       u"one"},
  };
  for (const auto& c : cases) {
    const UsbPrinterInterface* found = FindInterfaceByPort(c.interfaces, c.port);
    if (c.found == nullptr) {
      // The message is built on a failure alone, when found is not null, so found->path is not
      // reached through a null pointer.
      EXPECT_EQ(found, nullptr) << c.what << ": " << Narrow(found->path);
    } else {
      ASSERT_NE(found, nullptr) << c.what;
      EXPECT_EQ(Narrow(found->path), Narrow(c.found)) << c.what;
    }
  }
}

}  // namespace
}  // namespace qv::readers::usb
