// Test helper: a temporary folder of the process added to the resource search paths, for
// files a test puts where the engine looks up its resources. The search paths only grow, so
// it is added once and lives until the process ends, which removes it.
#pragma once

#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/tempdir.h"

namespace OvTest {

inline const TempDir& ResourceFolder() {
  static const TempDir dir;
  static const bool added = [] {
    QF::FileSystem::AddResourcesSearchPath(dir.Str());
    return true;
  }();
  (void)added;
  return dir;
}

}  // namespace OvTest
