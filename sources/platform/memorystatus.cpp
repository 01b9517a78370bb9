#include "platform/memorystatus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace Platform {

namespace {

constexpr uint64_t kUserAddressSpace = uint64_t(1) << 47;

// Reads "Key:   value kB" lines of a /proc file into bytes.
std::map<std::string, uint64_t> ReadKbTable(const char* path) {
  std::map<std::string, uint64_t> table;
  FILE* f = std::fopen(path, "re");
  if (!f) return table;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    char* colon = std::strchr(line, ':');
    if (!colon) continue;
    *colon = '\0';
    unsigned long long value = 0;
    char unit[8] = {0};
    int n = std::sscanf(colon + 1, "%llu %7s", &value, unit);
    if (n < 1) continue;
    uint64_t bytes = value;
    if (n == 2 && std::strcmp(unit, "kB") == 0) bytes *= 1024;
    table[line] = bytes;
  }
  std::fclose(f);
  return table;
}

// One number from a cgroup file ("max" and the unlimited figure of version 1 read as none).
bool ReadCgroupNumber(const std::string& path, uint64_t& value) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return false;
  try {
    value = std::stoull(text);
  } catch (...) {
    return false;
  }
  return value < (uint64_t(1) << 62);
}

// "key value" lines of a cgroup's memory.stat.
uint64_t ReadCgroupStat(const std::string& path, const char* key) {
  std::ifstream in(path);
  std::string name;
  uint64_t value = 0;
  while (in >> name >> value)
    if (name == key) return value;
  return 0;
}

}  // namespace

uint64_t CgroupAvailableMemory(const std::string& selfCgroup, const std::string& root) {
  uint64_t available = UINT64_MAX;
  std::istringstream in(selfCgroup);
  std::string line;
  struct Group {
    std::string base, path;
    bool v2;
  };
  std::vector<Group> groups;
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // A name from the file becomes part of a path: one that climbs is ignored.
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) continue;
    if (controllers.empty()) {
      groups.push_back({root, path, true});
      groups.push_back({root + "/unified", path, true});
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      groups.push_back({root + "/memory", path, false});
    }
  }
  for (const Group& g : groups) {
    std::string path = g.path;
    while (true) {
      const std::string folder = g.base + (path == "/" ? "" : path);
      uint64_t limit = 0, usage = 0;
      if (ReadCgroupNumber(folder + (g.v2 ? "/memory.max" : "/memory.limit_in_bytes"), limit) &&
          ReadCgroupNumber(folder + (g.v2 ? "/memory.current" : "/memory.usage_in_bytes"), usage)) {
        const uint64_t cache =
            ReadCgroupStat(folder + "/memory.stat", g.v2 ? "file" : "total_cache");
        const uint64_t held = usage > cache ? usage - cache : 0;
        available = std::min(available, limit > held ? limit - held : 0);
      }
      if (path == "/") break;
      const size_t slash = path.rfind('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
  return available;
}

uint32_t GetMemoryLoad() {
  auto t = ReadKbTable("/proc/meminfo");
  uint64_t total = t["MemTotal"], available = t["MemAvailable"];
  if (total == 0 || available > total) return 0;
  return static_cast<uint32_t>(100 - (100 * available) / total);
}

SystemMemoryStatus GetSystemMemoryStatus() {
  SystemMemoryStatus s;
  auto t = ReadKbTable("/proc/meminfo");
  if (t.count("MemTotal") && t.count("MemAvailable")) {
    s.totalPhysical = t["MemTotal"];
    s.availablePhysical = t["MemAvailable"];
    s.totalSwap = t["SwapTotal"];
    s.availableSwap = t["SwapFree"];
    s.valid = true;
    // A memory cgroup's limit bounds what the process may still take as the machine's
    // memory does; the total stays the machine's.
    std::ifstream file("/proc/self/cgroup");
    std::stringstream self;
    self << file.rdbuf();
    s.availablePhysical =
        std::min(s.availablePhysical, CgroupAvailableMemory(self.str(), "/sys/fs/cgroup"));
  }
  s.totalVirtual = kUserAddressSpace;
  auto p = GetProcessMemoryStatus();
  s.availableVirtual = p.virtualSize < kUserAddressSpace ? kUserAddressSpace - p.virtualSize : 0;
  return s;
}

ProcessMemoryStatus GetProcessMemoryStatus() {
  ProcessMemoryStatus s;
  auto t = ReadKbTable("/proc/self/status");
  if (t.count("VmSize")) {
    s.virtualSize = t["VmSize"];
    s.residentSize = t["VmRSS"];
    s.privateBytes = t["RssAnon"] + t["VmSwap"];
    s.valid = true;
  }
  return s;
}

}  // namespace Platform
