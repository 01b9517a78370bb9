// Test helper: a temporary folder of the process added to the resource search paths, for
// files a test puts where the engine looks up its resources. The search paths only grow, so
// it is added once and lives until the process ends.
#pragma once

#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/tempdir.h"

namespace OvTest {

inline const TempDir& ResourceFolder() {
  static TempDir* dir = [] {
    auto* d = new TempDir();
    QF::FileSystem::AddResourcesSearchPath(d->Str());
    return d;
  }();
  return *dir;
}

}  // namespace OvTest
