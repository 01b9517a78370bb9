/*
 * Builds a temporary folder laid out like Linux's /sys/class/net, with one subfolder per adapter,
 * and checks which address is picked from it. The usable adapter with the lowest ifindex wins and
 * its address comes back in upper case; with none usable the answer is empty.
 */
#include "platform/hardwareaddress.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

// A null address or ifindex leaves that file out, while "" writes a file with just a line end.
struct Interface {
  const char* name;
  const char* address;
  const char* ifindex;
};

std::string AddressOf(const std::vector<Interface>& interfaces) {
  OvTest::TempDir root;
  for (const Interface& i : interfaces) {
    std::filesystem::create_directories(root / i.name);
    if (i.address) std::ofstream(root / i.name / "address") << i.address << "\n";
    if (i.ifindex) std::ofstream(root / i.name / "ifindex") << i.ifindex << "\n";
  }
  return Platform::FirstHardwareAddress(root.Str());
}

// Here lo has index 1 but an all-zero address, so eth0 at 2 wins over wlan0 at 3, although wlan0
// is listed first.
TEST(HardwareAddress, LowestIndexedRealAdapter) {
  EXPECT_EQ(AddressOf({{"lo", "00:00:00:00:00:00", "1"},
                       {"wlan0", "aa:bb:cc:dd:ee:ff", "3"},
                       {"eth0", "00:1a:2b:3c:4d:5e", "2"}}),
            "00:1A:2B:3C:4D:5E");
  // All-zero, malformed and index-less adapters are passed over.
  EXPECT_EQ(AddressOf({{"dummy0", "00:00:00:00:00:00", "2"},
                       {"tun0", "", "3"},
                       {"ib0", "80:00:02:08:fe:80:00:00:00:00", "4"},
                       {"bad0", "01:02:03:04:05:06", nullptr},
                       {"wlan0", "aa:bb:cc:dd:ee:ff", "9"}}),
            "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(AddressOf({}), "");
  EXPECT_EQ(AddressOf({{"lo", "00:00:00:00:00:00", "1"}}), "");
  EXPECT_EQ(Platform::FirstHardwareAddress("/nonexistent/net"), "");
}

}  // namespace
