// Test helper: an archive of the engine's format, built in memory from name -> content
// pairs (folders get their own entries, as the packer writes them), mounted into the
// resources for the helper's lifetime and unmounted when it goes. Mounted archives come
// before the resource search paths, the earliest first.
#pragma once

#include <map>
#include <string>

#include "qfframework/qffilesystem/qfzipreader.h"

namespace OvTest {

class MountedArchive {
 public:
  // `key`: the scrambling key; entries are scrambled when it is not empty.
  explicit MountedArchive(const std::map<std::string, std::string>& files, const char* key = "");
  ~MountedArchive();
  MountedArchive(const MountedArchive&) = delete;
  MountedArchive& operator=(const MountedArchive&) = delete;

 private:
  QF::ZipReaderPtr m_reader;
};

}  // namespace OvTest
