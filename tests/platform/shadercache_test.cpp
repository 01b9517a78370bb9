// Where Mesa keeps its shader disk cache, and when that folder cannot serve: a folder that
// cannot be made or written, or a disk without the room the cache needs. (A full or read-only
// cache disk under a real window: HostView in tests/tools.)
#include "platform/shadercache.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/tempdir.h"

namespace {

class ShaderCacheTest : public OvTest::TempHomeTest {};

TEST_F(ShaderCacheTest, TheFolderFollowsMesasOwnRule) {
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  struct Case {
    const char* shaderDir;
    const char* cacheHome;
    std::string folder;
  } cases[] = {
      {"/srv/shaders", "/srv/cache", "/srv/shaders/mesa_shader_cache"},
      {nullptr, "/srv/cache", "/srv/cache/mesa_shader_cache"},
      // Neither: the password entry's home, whatever HOME says (the tests' own HOME here).
      {nullptr, nullptr, std::string(account->pw_dir) + "/.cache/mesa_shader_cache"},
  };
  for (const Case& c : cases) {
    OvTest::ScopedEnv env;
    env.Unset("MESA_GLSL_CACHE_DIR");
    if (c.shaderDir)
      env.Set("MESA_SHADER_CACHE_DIR", c.shaderDir);
    else
      env.Unset("MESA_SHADER_CACHE_DIR");
    if (c.cacheHome)
      env.Set("XDG_CACHE_HOME", c.cacheHome);
    else
      env.Unset("XDG_CACHE_HOME");
    EXPECT_EQ(Platform::ShaderCacheFolder(), c.folder);
  }
}

TEST_F(ShaderCacheTest, AFolderServesOnlyWithRoomAndWrites) {
  const std::string folder = (Home() / "cache" / "mesa_shader_cache").string();
  // Not there yet: Mesa makes it in the nearest folder that exists, which can be written.
  EXPECT_EQ(Platform::ShaderCacheProblem(folder, 1), "");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(Platform::ShaderCacheProblem(folder, 1), "");
  // More room than any disk has: as good as full.
  const std::string full = Platform::ShaderCacheProblem(folder, UINT64_MAX / 2);
  EXPECT_EQ(full.rfind("only ", 0), 0u) << full;
  EXPECT_NE(full.find(" KiB free"), std::string::npos) << full;
}

}  // namespace
