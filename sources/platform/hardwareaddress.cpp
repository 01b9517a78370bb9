/*
 * Scans the interface folders under `root` once, keeping the best candidate so far, and formats
 * the winner at the end. An entry that cannot be read or parsed is passed over rather than ending
 * the search.
 */
#include "platform/hardwareaddress.h"

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Platform {
namespace {

// The first line of a small sysfs file, at most 64 characters.
bool ReadLine(const std::filesystem::path& path, std::string& line) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, line);
  if (line.size() > 64) line.resize(64);
  return true;
}

bool ParseAddress(const std::string& text, std::array<unsigned, 6>& bytes) {
  char tail = 0;
  const int read = std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1],
                               &bytes[2], &bytes[3], &bytes[4], &bytes[5], &tail);
  // "00:1a:2b:3c:4d:5e" gives six values and 17 characters. A longer address also fills `tail`,
  // making seven, and the length test rejects one-digit groups, which %2x would accept.
  return read == 6 && text.size() == 17;
}

}  // namespace

std::string FirstHardwareAddress(const std::string& root) {
  std::error_code error;
  std::filesystem::directory_iterator it(root, error);
  if (error) return "";
  long bestIndex = LONG_MAX;
  std::array<unsigned, 6> best{};
  bool found = false;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path folder = it->path();
    if (folder.filename() == "lo") continue;
    std::string indexText, addressText;
    if (!ReadLine(folder / "ifindex", indexText) || !ReadLine(folder / "address", addressText))
      continue;
    char* end = nullptr;
    const long index = std::strtol(indexText.c_str(), &end, 10);
    // Skips text without a leading number, and any index not below the best so far.
    if (end == indexText.c_str() || index >= bestIndex) continue;
    std::array<unsigned, 6> bytes{};
    if (!ParseAddress(addressText, bytes)) continue;
    bool allZero = true;
    for (unsigned b : bytes) allZero = allZero && b == 0;
    if (allZero) continue;
    // Updated only after the address passed, so a rejected interface with a low index cannot hide
    // a valid one above it.
    bestIndex = index;
    best = bytes;
    found = true;
  }
  if (!found) return "";
  // Seventeen characters and the terminating null.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", best[0], best[1], best[2],
                best[3], best[4], best[5]);
  return text;
}

}  // namespace Platform
