/*
 * Checks the conversion between dotted text and a 32-bit address whose first part is the top byte.
 * str2ip consumes the string it is given, so the tests also check what is left of it.
 */
#include "network/str2ip.h"

#include <gtest/gtest.h>

namespace {

TEST(Str2Ip, PartsFromTheTop) {
  const struct {
    const char* text;
    uint32_t address;
    const char* left;
  } cases[] = {
      {"10.0.0.1", 0x0A000001u, "1"},
      {"10.0.0.7", 0x0A000007u, "7"},
      {"255.255.255.255", 0xFFFFFFFFu, "255"},
      {"1.2.3", 0x01020303u, "3"},      // the last part repeats
      {"300.1.1.1", 0x2C010101u, "1"},  // low eight bits
      {"a.b.c.d", 0u, "d"},
      {"", 0u, ""},
      {"1.2.3.4.5", 0x01020304u, "5"},
  };
  for (const auto& c : cases) {
    // A copy for each case, because str2ip cuts the parts it has read off its argument.
    std::string text = c.text;
    EXPECT_EQ(str2ip(text), c.address) << c.text;
    EXPECT_EQ(text, c.left) << c.text;
  }
}

TEST(Ip2Str, BytesFromTheTopAndBack) {
  const struct {
    uint32_t address;
    const char* text;
  } cases[] = {{0u, "0.0.0.0"}, {0xFFFFFFFFu, "255.255.255.255"}, {0xC0A80001u, "192.168.0.1"},
               {0x0A000007u, "10.0.0.7"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ip2str(c.address), c.text);
    std::string text = ip2str(c.address);
    EXPECT_EQ(str2ip(text), c.address) << c.text;
  }
}

}  // namespace
