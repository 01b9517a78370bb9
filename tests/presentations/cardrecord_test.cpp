// The card record's binary form (byte layout, the second-project block and where reading
// stops) and its JSON form as the host exchanges it, read back with jq.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "presentations/cardrecord.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/leveldbdump.h"
#include "support/tempdir.h"

namespace {

std::string CardBytes(const CardRecord& card) {
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle file(memory, {});  // owns `memory`
  QFSerialisation::Write(file, card);
  // The string copies the bytes while `file` is still alive; `memory` is gone once this function
  // returns.
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

// Reads `bytes` into `card` (its fields as the destination's).
void ReadCard(const std::string& bytes, CardRecord& card) {
  // The memory file reads straight from `bytes` without a copy, so the string must outlive the
  // handle. It does, as the handle is a temporary that ends with this statement. Fields the read
  // does not reach keep what the caller put in `card`.
  QFSerialisation::Read(
      QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                     {}),
      card);
}

// A card with every field away from its default.
CardRecord FullCard(bool hasPose, bool has2) {
  CardRecord card;
  card.m_user_position = {1.0f, 2.0f, 3.0f};
  // glm's constructor takes w first, so this is w 0.5, x 0.5, y -0.5, z 0.5. The one negative part
  // shows up swapped components.
  card.m_user_rotation = glm::quat(0.5f, 0.5f, -0.5f, 0.5f);
  card.m_scene_position = {4.0f, 5.0f, 6.0f};
  card.m_scene_rotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  card.m_scene_scale = glm::vec3(2.5f);
  card.m_position_2 = {-1.0f, -2.0f, -3.0f};
  card.m_rotation_2 = glm::quat(0.0f, 0.0f, 1.0f, 0.0f);
  card.m_scale_2 = glm::vec3(0.25f);
  card.m_title = "20240305140709";
  card.m_description = "No Description";
  card.m_projectName = "Brain";
  card.m_projectName_2 = "Brain2";
  card.m_shaderSettings = "{\"a\":1}";
  card.m_shaderSettings_2 = "{\"b\":2}";
  card.m_imageFilename = "Brain/x.png";
  card.m_imageDataFull = "iVBORw0KGgo=";
  card.m_imageDataThumbnail = "iVBO";
  card.m_currentFrame = 7;
  // The two flags are set independently, so that callers can ask for combinations in which
  // second-project values are filled in but not announced.
  card.m_hasPose = hasPose;
  card.m_has_2 = has2;
  return card;
}

// Compares the fields written for every card. The second project's are left to ExpectSecondFields,
// because whether they come back depends on the two flags.
void ExpectMainFields(const CardRecord& got, const CardRecord& want) {
  EXPECT_EQ(got.m_user_position, want.m_user_position);
  EXPECT_EQ(got.m_user_rotation, want.m_user_rotation);
  EXPECT_EQ(got.m_scene_position, want.m_scene_position);
  EXPECT_EQ(got.m_scene_rotation, want.m_scene_rotation);
  EXPECT_EQ(got.m_scene_scale, want.m_scene_scale);
  EXPECT_EQ(got.m_title, want.m_title);
  EXPECT_EQ(got.m_description, want.m_description);
  EXPECT_EQ(got.m_projectName, want.m_projectName);
  EXPECT_EQ(got.m_shaderSettings, want.m_shaderSettings);
  EXPECT_EQ(got.m_imageFilename, want.m_imageFilename);
  EXPECT_EQ(got.m_imageDataFull, want.m_imageDataFull);
  EXPECT_EQ(got.m_imageDataThumbnail, want.m_imageDataThumbnail);
  EXPECT_EQ(got.m_currentFrame, want.m_currentFrame);
  EXPECT_EQ(got.m_hasPose, want.m_hasPose);
}

// The flag is compared along with its fields: a reader that sets m_has_2 without the rest, or the
// rest without it, fails here.
void ExpectSecondFields(const CardRecord& got, const CardRecord& want) {
  EXPECT_EQ(got.m_has_2, want.m_has_2);
  EXPECT_EQ(got.m_position_2, want.m_position_2);
  EXPECT_EQ(got.m_rotation_2, want.m_rotation_2);
  EXPECT_EQ(got.m_scale_2, want.m_scale_2);
  EXPECT_EQ(got.m_shaderSettings_2, want.m_shaderSettings_2);
  EXPECT_EQ(got.m_projectName_2, want.m_projectName_2);
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  // newCharReader hands over ownership, hence the unique_ptr.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // EXPECT and not ASSERT, because googletest's fatal assertions can only be used in functions
  // returning void. After a parse error the caller still gets a value, and the test is marked as
  // failed.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  return value;
}

// FromJson echoes what it is given on standard output; the tests keep it out of their own.
void FromJsonQuietly(CardRecord& card, const Json::Value& value) {
  // googletest allows one capture of standard output at a time, so this must not be called while a
  // test holds its own.
  testing::internal::CaptureStdout();
  card.FromJson(value);
  testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(CardRecordBinary, ADefaultCardIs101BytesAndReadsBackAsADefault) {
  const std::string bytes = CardBytes(CardRecord());
  // Positions and rotations (x, y, z, w; 1.0f is 00 00 80 3F), scale, seven empty strings,
  // the frame -1 and no pose.
  const std::string zero = "00 00 00 00 ", one = "00 00 80 3F ";
  // 17 floats (68 bytes), seven string lengths (28), the frame (4) and the pose flag (1) make the
  // 101 bytes.
  std::string want = zero + zero + zero +        // user position
                     zero + zero + zero + one +  // user rotation
                     zero + zero + zero +        // scene position
                     zero + zero + zero + one +  // scene rotation
                     one + one + one;            // scene scale
  // An empty string is just its four-byte length, zero.
  for (int i = 0; i < 7; ++i) want += zero;
  // -1 as a little-endian 32-bit integer, then the pose flag. The card ends there, as no second
  // project follows a card without a pose.
  want += "FF FF FF FF 00";
  ASSERT_EQ(bytes.size(), 101u);
  EXPECT_EQ(OvTest::Hex(bytes), want);

  // Reads over a card full of other values, so a field the reader skipped would show its old
  // value. Only the main fields are compared, because these bytes hold nothing for the second
  // project's.
  CardRecord read = FullCard(false, false);
  ReadCard(bytes, read);
  ExpectMainFields(read, CardRecord());
}

TEST(CardRecordBinary, TheSecondProjectBlockFollowsEveryCardWithAPose) {
  struct Case {
    const char* name;
    bool hasPose, has2;
    bool blockWritten;
    bool secondRead;  // the second project's fields come back as written
  };
  // The second row is the subtle one: the pose alone causes the block to be written, but its own
  // flag says there is no second project, so the reader must leave the destination's values alone
  // although the bytes hold others.
  const Case cases[] = {
      {"pose and second", true, true, true, true},
      {"pose, no second", true, false, true, false},
      {"second without pose", false, true, false, false},
      {"neither", false, false, false, false},
  };
  // 168 bytes: 68 of floats, 28 of string lengths, 67 of text, 4 for the frame and 1 for the pose
  // flag. Neither flag changes this size, so it serves all four cases.
  const size_t mainBytes = CardBytes(FullCard(false, false)).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CardRecord card = FullCard(c.hasPose, c.has2);
    const std::string bytes = CardBytes(card);
    // has second, 10 floats, two strings of their lengths.
    const size_t block =
        1 + 40 + 4 + card.m_shaderSettings_2.size() + 4 + card.m_projectName_2.size();
    // The block is 1 + 40 + 4 + 7 + 4 + 6 = 62 bytes, so a card with a pose takes 230. The ten
    // floats are a position (3), a rotation (4) and a scale (3).
    EXPECT_EQ(bytes.size(), mainBytes + (c.blockWritten ? block : 0));

    CardRecord read;  // a fresh destination keeps the defaults where nothing is read
    ReadCard(bytes, read);
    ExpectMainFields(read, card);
    if (c.secondRead) {
      ExpectSecondFields(read, card);
    } else {
      ExpectSecondFields(read, CardRecord());
    }
  }
}

TEST(CardRecordBinary, BytesAfterACardWithoutAPoseAreNotItsSecondProject) {
  // The writer puts no second project after a card without a pose: one read from bytes that
  // follow would be dropped at the next save.
  const std::string withBlock = CardBytes(FullCard(true, true));
  const std::string plain = CardBytes(FullCard(false, false));
  // Both cards have main parts of equal length, so the substring is exactly the second-project
  // block. The joined bytes differ from `withBlock` only in the pose flag, which leaves that flag
  // as the sole reason to ignore the rest.
  const std::string bytes = plain + withBlock.substr(plain.size());
  CardRecord read;
  ReadCard(bytes, read);
  EXPECT_FALSE(read.m_hasPose);
  ExpectSecondFields(read, CardRecord());
  // Writing the card again gives the plain bytes, so the ignored tail is not carried along.
  EXPECT_EQ(CardBytes(read), plain);
}

TEST(CardRecordBinary, ReadingStopsQuietlyAfterThePoseAndFailsOnAShortField) {
  const std::string bytes = CardBytes(FullCard(true, true));
  const size_t mainBytes = CardBytes(FullCard(false, false)).size();
  // Cut right after "has pose": the destination's second project stays.
  CardRecord read;
  // Values set beforehand tell "left alone" from "reset to the default".
  read.m_has_2 = true;
  read.m_projectName_2 = "kept";
  // The data ends exactly where the second-project block would begin. That is the one place after
  // which a missing remainder is accepted, even though the pose flag is set.
  ReadCard(bytes.substr(0, mainBytes), read);
  EXPECT_TRUE(read.m_hasPose);
  EXPECT_TRUE(read.m_has_2);
  EXPECT_EQ(read.m_projectName_2, "kept");

  // Cut inside a required field, before or after the pose: the serialisation error, with
  // the fields before it set.
  for (const size_t cut :
       {size_t(10), size_t(80), mainBytes - 1, mainBytes + 5, bytes.size() - 1}) {
    // With a main part of 168 bytes the cuts fall in the user position (10), in the title's text
    // (80, the title running from 72 to 85), just before the pose flag (167), after the block's
    // flag and first float (173), and before the last letter of the second project's name (229).
    SCOPED_TRACE(cut);
    CardRecord partial;
    EXPECT_THROW(ReadCard(bytes.substr(0, cut), partial), std::runtime_error);
  }
  CardRecord partial;
  // EXPECT_THROW does not hand over the exception, so the same cut is read once more to look at
  // its message and at what the card kept.
  try {
    ReadCard(bytes.substr(0, 80), partial);
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("IO Error. Failed on"), std::string::npos);
  }
  // The scene scale ends at byte 68, before the cut at 80, so it was read whole. A caller that
  // catches the error holds a half-filled card.
  EXPECT_EQ(partial.m_scene_scale, glm::vec3(2.5f)) << "fields before the cut are kept";
}

TEST(CardRecordJson, ToJsonNestsTheSettingsThatParse) {
  OvTest::TempDir folder;
  struct Case {
    const char* name;
    std::string settings;
    std::string jqType;
    std::string jqValue;
  };
  // Settings that do not parse must still survive as a plain string; dropping them or failing
  // would lose the card's text.
  const Case cases[] = {
      {"an object", "{\"Renders\": {\"u\": [1, 2]}}", "object", "{\"Renders\":{\"u\":[1,2]}}"},
      {"not JSON, kept as text", "{broken", "string", "\"{broken\""},
      {"empty", "", "string", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardRecord card = FullCard(true, true);
    card.m_shaderSettings = c.settings;
    const Json::Value json = card.ToJson();
    const std::filesystem::path file = folder / "card.json";
    // Goes through a file so that jq, a separate JSON parser, judges the output.
    OvTest::WriteFile(file, json.toStyledString());
    std::string type, value;
    // -r prints the type without quotes, while -c below prints compact JSON in which a string
    // keeps them. jq ends its output with a line feed, which the comparisons add.
    ASSERT_EQ(OvTest::RunCommand("jq -r '.satelliteData | type' " + file.string(), &type), 0);
    ASSERT_EQ(OvTest::RunCommand("jq -c '.satelliteData' " + file.string(), &value), 0);
    EXPECT_EQ(type, c.jqType + "\n");
    EXPECT_EQ(value, c.jqValue + "\n");
  }
  // The members and their values, and nothing of the second project or the pictures.
  const Json::Value json = FullCard(true, true).ToJson();
  // JsonCpp lists member names in sorted order, so comparing the whole vector also proves that no
  // further member was added.
  EXPECT_EQ(json.getMemberNames(),
            (std::vector<std::string>{"description", "frame", "name", "pose", "satelliteData",
                                      "scenePose", "title"}));
  EXPECT_EQ(json["frame"].asInt(), 7);
  EXPECT_EQ(json["name"].asString(), "Brain");
  EXPECT_DOUBLE_EQ(json["pose"]["position"]["Z"].asDouble(), 3.0);
  EXPECT_DOUBLE_EQ(json["pose"]["rotation"]["W"].asDouble(), 0.5);
  EXPECT_DOUBLE_EQ(json["pose"]["rotation"]["Y"].asDouble(), -0.5);
  EXPECT_DOUBLE_EQ(json["scenePose"]["scale"]["X"].asDouble(), 2.5);
  EXPECT_TRUE(json["scenePose"]["position"]["X"].isDouble());
}

TEST(CardRecordJson, FromJsonTakesWhatItNamesAndTheRestStays) {
  struct Case {
    const char* name;
    std::string json;
    bool hasPose;
    glm::vec3 userPosition;  // of a card whose user position starts at (9, 9, 9)
  };
  const glm::vec3 start(9.0f);
  // sceneSpec fills the same user pose as "pose" and is accepted as an object or as JSON text.
  // Coordinates missing from a given position read as 0, not as the old 9: {"X": 4} gives (4, 0,
  // 0). The row with both shows that an empty sceneSpec clears the pose flag while the position
  // already taken from "pose" stays.
  const Case cases[] = {
      {"only sceneSpec",
       R"({"sceneSpec": {"position": {"X": 1, "Y": 2, "Z": 3}}})",
       true,
       {1.0f, 2.0f, 3.0f}},
      {"sceneSpec as text",
       R"({"sceneSpec": "{\"position\": {\"X\": 4}}"})",
       true,
       {4.0f, 0.0f, 0.0f}},
      {"empty pose", R"({"pose": {}})", false, start},
      {"null pose", R"({"pose": null})", false, start},
      {"pose text not JSON", R"({"pose": "{nope"})", false, start},
      {"pose, then empty sceneSpec",
       R"({"pose": {"position": {"X": 1}}, "sceneSpec": {}})",
       false,
       {1.0f, 0.0f, 0.0f}},
      {"an array", R"([1, 2])", false, start},
      {"a number", R"(5)", false, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card starts with a pose, so each expected false has to come from FromJson itself, even
    // when the value is an array or a number.
    CardRecord card = FullCard(true, true);
    card.m_user_position = start;
    FromJsonQuietly(card, Parse(c.json));
    EXPECT_EQ(card.m_hasPose, c.hasPose);
    EXPECT_EQ(card.m_user_position, c.userPosition);
    CardRecord want = FullCard(true, true);
    // The position was checked just above; copying it here lets the comparison below concentrate
    // on the fields that must not have changed.
    want.m_user_position = card.m_user_position;
    want.m_hasPose = c.hasPose;
    ExpectMainFields(card, want);
    ExpectSecondFields(card, want);
  }

  CardRecord card = FullCard(true, true);
  FromJsonQuietly(card, Parse(R"({"title": "T", "description": 3, "name": "N", "frame": 4,
      "satelliteData": {"b": [1, {"c": null}], "a": "x"},
      "scenePose": {"rotation": {"X": 1}, "scale": {"X": 2, "Y": 2, "Z": 2}}})"));
  EXPECT_EQ(card.m_title, "T");
  EXPECT_EQ(card.m_description, "No Description") << "not a string";
  EXPECT_EQ(card.m_projectName, "N");
  EXPECT_EQ(card.m_currentFrame, 4);
  // Nested settings are stored as compact text with their members sorted: "b" came first in the
  // input and "a" comes first here.
  EXPECT_EQ(card.m_shaderSettings, R"({"a":"x","b":[1,{"c":null}]})");
  // A rotation that is present is replaced as a whole, with missing parts as 0, so X alone gives w
  // 0, x 1.
  EXPECT_EQ(card.m_scene_rotation, glm::quat(0.0f, 1.0f, 0.0f, 0.0f)) << "no W reads 0";
  EXPECT_EQ(card.m_scene_scale, glm::vec3(2.0f));
  // scenePose names no position, so the old one stays although its rotation and scale were
  // replaced.
  EXPECT_EQ(card.m_scene_position, glm::vec3(4.0f, 5.0f, 6.0f));
  // The JSON has neither "pose" nor "sceneSpec", and that clears the flag the card started with.
  EXPECT_FALSE(card.m_hasPose);
  // Settings given as a string are taken as they are and need not be JSON.
  FromJsonQuietly(card, Parse(R"({"satelliteData": "plain text"})"));
  EXPECT_EQ(card.m_shaderSettings, "plain text");

  // The value is echoed, styled, with a line feed after it.
  testing::internal::CaptureStdout();
  card.FromJson(Parse(R"({"title": "T"})"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            Parse(R"({"title": "T"})").toStyledString() + "\n");
}

TEST(CardRecordJson, ToJsonReadsBackThroughFromJson) {
  // No second project, because ToJson does not carry one.
  const CardRecord card = FullCard(true, false);
  CardRecord read;
  // Reads into a default card, so each match below can only have come through the JSON. Exact
  // comparison is fine, as these values are all exact in binary.
  FromJsonQuietly(read, card.ToJson());
  EXPECT_EQ(read.m_user_position, card.m_user_position);
  EXPECT_EQ(read.m_user_rotation, card.m_user_rotation);
  EXPECT_EQ(read.m_scene_position, card.m_scene_position);
  EXPECT_EQ(read.m_scene_rotation, card.m_scene_rotation);
  EXPECT_EQ(read.m_scene_scale, card.m_scene_scale);
  EXPECT_EQ(read.m_title, card.m_title);
  EXPECT_EQ(read.m_projectName, card.m_projectName);
  // The text returns unchanged because {"a":1} is already in the compact form that FromJson
  // writes; settings with spaces or unsorted members would come back reformatted.
  EXPECT_EQ(read.m_shaderSettings, card.m_shaderSettings);
  EXPECT_EQ(read.m_currentFrame, card.m_currentFrame);
  EXPECT_TRUE(read.m_hasPose);
}
