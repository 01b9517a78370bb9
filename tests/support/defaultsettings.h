// Test helper: the shipped settings defaults, in a temporary HOME.
//
// For its lifetime HOME points at a fresh folder (the XDG folders derive from it), the
// repository's resources are on the resource search path, and every setting holds its value
// from "DefaultVarConfig.xml". A test changes what it needs with ConfigManager's setters; the
// next helper resets them all.
#pragma once

#include "support/tempdir.h"

namespace OvTest {

class DefaultSettings {
 public:
  DefaultSettings();
  DefaultSettings(const DefaultSettings&) = delete;
  DefaultSettings& operator=(const DefaultSettings&) = delete;

 private:
  TempDir m_home;
  ScopedEnv m_env;
};

}  // namespace OvTest
