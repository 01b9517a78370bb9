// The machine's hardware (MAC) address, as the cloud-session back end identifies a machine.
//
// Read from the kernel's network class folder: each interface is a folder holding
// "address" (colon-separated hex) and "ifindex". The first adapter is the non-loopback
// interface with the lowest index whose address has six bytes, not all zero.
// Thread safety: none needed; the function reads files only.
#pragma once

#include <string>

namespace Platform {

// The address as six upper-case hex pairs joined by ":" ("00:1A:2B:3C:4D:5E"), or "" when
// no interface qualifies or the folder cannot be read. `root` lets tests pass a fake tree.
std::string FirstHardwareAddress(const std::string& root = "/sys/class/net");

}  // namespace Platform
