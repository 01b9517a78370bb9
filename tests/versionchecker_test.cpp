// The version checker's reading of build texts, and a checker without a back end.
#include "versionchecker.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "online/requestservice.h"
#include "support/defaultsettings.h"

namespace {

TEST(VersionChecker, BuildTextsReadAsTheCLibraryReadsThem) {
  const struct {
    const char* text;
    // Leading blanks and a sign are accepted, reading stops at the first other character, and text
    // without digits gives 0. Values beyond the int range stop at its ends. The lowest is spelled
    // as a subtraction because 2147483648 doesn't fit an int literal.
    int version;
  } cases[] = {{"1234", 1234},        {"1234abc", 1234}, {"  42", 42},
               {"-5", -5},            {"abc", 0},        {"", 0},
               {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(VersionChecker::ParseVersion(c.text), c.version) << c.text;
}

TEST(VersionChecker, WithoutABackEndNothingIsAskedAndTheStatusStaysZero) {
  OvTest::DefaultSettings settings;
  ConfigManager::m_variables.SetStringVariable(VersionChecker::kBaseSetting, "");
  VersionChecker local("local");
  EXPECT_TRUE(local.IsLocalBuild());
  EXPECT_EQ(local.GetBuildNumber(), VersionChecker::kLocalBuild);
  VersionChecker numbered("local2");
  EXPECT_FALSE(numbered.IsLocalBuild()) << "only the exact text is a local build";
  EXPECT_EQ(numbered.GetBuildNumber(), 0);
  // Both checkers exist by now, so a request from either constructor would be under way here.
  EXPECT_TRUE(WebUtils::Service::GetInstance()->Finished());
  // With no request made, the status keeps its initial value.
  EXPECT_EQ(local.IsUpdateAvailable(), VersionChecker::kNoAnswer);
  EXPECT_EQ(local.GetUpdateInstallerName(), "");
}

}  // namespace
