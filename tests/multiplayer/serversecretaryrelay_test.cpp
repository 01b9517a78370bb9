#include "multiplayer/serversecretaryrelay.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

TEST(AccessCodes, EveryCharacterAtEveryPosition) {
  std::set<char> seen[ServerSecretaryRelay::kAccessCodeLength];
  for (int i = 0; i < 36000; ++i) {
    const std::string code = ServerSecretaryRelay::GenerateAccessCode();
    ASSERT_TRUE(ServerSecretaryRelay::IsValidAccessCode(code)) << code;
    for (size_t p = 0; p < code.size(); ++p) seen[p].insert(code[p]);
  }
  for (const auto& position : seen) EXPECT_EQ(position.size(), 36u);
}

TEST(AccessCodes, Validity) {
  const std::pair<const char*, bool> cases[] = {
      {"abc123", true}, {"000000", true},   {"zzzzzz", true}, {"AB/c12", false}, {"ABC123", false},
      {"abc12", false}, {"abc1234", false}, {"", false},      {"..", false},     {"abc 12", false}};
  for (const auto& [code, valid] : cases)
    EXPECT_EQ(ServerSecretaryRelay::IsValidAccessCode(code), valid) << code;
}

TEST(AccessCodes, ListedAndMalformedDrawsAreSkipped) {
  const std::vector<std::string> inUse = {"aaaaaa", "bbbbbb"};
  std::vector<std::string> draws = {"aaaaaa", "BAD/01", "bbbbbb", "cccccc", "dddddd"};
  size_t next = 0;
  EXPECT_EQ(ServerSecretaryRelay::ChooseAccessCode(inUse, [&] { return draws[next++]; }), "cccccc");
  EXPECT_EQ(next, 4u);

  OvTest::LogCapture capture;
  int calls = 0;
  EXPECT_EQ(ServerSecretaryRelay::ChooseAccessCode(inUse,
                                                   [&] {
                                                     ++calls;
                                                     return std::string("aaaaaa");
                                                   }),
            "");
  EXPECT_EQ(calls, ServerSecretaryRelay::kMaxAccessCodeDraws);
  EXPECT_TRUE(capture.Contains("E: No free access code after 1000 draws"));
}

class TokenPathTest : public OvTest::TempHomeTest {};

TEST_F(TokenPathTest, RemovesAFileOrLinkButNeverAFolder) {
  const std::filesystem::path token =
      QF::FileSystem::GetAbsolutePath("token.json", QF::Location::ProgramData).string();
  std::filesystem::create_directories(token.parent_path());
  EXPECT_FALSE(ServerSecretaryRelay::DeleteTokenPath());

  std::ofstream(token) << "{}";
  EXPECT_TRUE(ServerSecretaryRelay::DeleteTokenPath());
  EXPECT_FALSE(std::filesystem::exists(token));

  const std::filesystem::path kept = Home() / "kept.json";
  std::ofstream(kept) << "{}";
  std::filesystem::create_symlink(kept, token);
  EXPECT_TRUE(ServerSecretaryRelay::DeleteTokenPath());
  EXPECT_FALSE(std::filesystem::is_symlink(token));
  EXPECT_TRUE(std::filesystem::exists(kept));  // the link goes, not what it points at

  std::filesystem::create_directories(token / "inside");
  EXPECT_FALSE(ServerSecretaryRelay::DeleteTokenPath());
  EXPECT_TRUE(std::filesystem::is_directory(token / "inside"));
}

TEST(ServerSecretaryRelay, OwnerKeyIsAPlainValue) {
  ServerSecretaryRelay relay;
  EXPECT_EQ(relay.GetOwnerKey(), "-1");
  relay.SetOwnerKey("owner");
  ServerSecretaryRelay copy = relay;
  EXPECT_EQ(copy.GetOwnerKey(), "owner");
}

}  // namespace
