/*
 * Checks where engine modules are looked for, from a test program that holds the engine's code
 * itself, so its own folder counts as the engine's. A module that does not exist has to give null,
 * an error naming both folders tried and a single log line. A library wanted beside the engine
 * gets no second try in ../lib.
 */
#include "platform/enginemodule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/logcapture.h"

namespace {

TEST(EngineModule, TheEngineFolderIsThisProgramsFolder) {
  // The test program holds the engine's code itself.
  const std::string folder = Platform::EngineFolder();
  ASSERT_FALSE(folder.empty());
  // Joining "" ends the expected path in a separator, so the folder must come back canonical and
  // with its trailing slash.
  EXPECT_EQ(std::filesystem::path(folder), std::filesystem::canonical(OV_TEST_BINARY_DIR) / "");
}

TEST(EngineModule, AMissingModuleNamesBothPlacesAndLogsOneErrorLine) {
  std::string error;
  EXPECT_EQ(Platform::OpenEngineModule("libOrvantaNoSuchModule.so", &error), nullptr);
  EXPECT_NE(error.find("tests/libOrvantaNoSuchModule.so"), std::string::npos) << error;
  EXPECT_NE(error.find("tests/../lib/libOrvantaNoSuchModule.so"), std::string::npos) << error;

  OvTest::LogCapture log;
  EXPECT_EQ(Platform::LoadEngineModuleTable("libOrvantaNoSuchModule.so", "OvNoSuchModule",
                                            [](void*) -> const void* { return nullptr; }),
            nullptr);
  ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
  EXPECT_EQ(log.Lines()[0].rfind("E: libOrvantaNoSuchModule.so could not be opened: ", 0), 0u)
      << log.Text();
}

TEST(EngineModule, ALibraryBesideTheEngineIsNotLookedForInTheBuildsLibraryFolder) {
  // The Python embedding library links libOrvanta.so: a program holding the engine itself
  // must not open it from build/lib.
  std::string error;
  EXPECT_EQ(Platform::OpenBesideEngine("libOrvantaPython.so", &error), nullptr);
  EXPECT_EQ(error.find("../lib/"), std::string::npos) << error;
}

}  // namespace
