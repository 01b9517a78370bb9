// Render settings in a real project database, read from outside with python3-plyvel: the
// keys and bytes of a preset, presets apart, a round trip, the defaults the project
// metadata writes, empty databases and damaged entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gl/glloader.h"
#include "projectfileio/testproject.h"
#include "schemefixture.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"

namespace {

using Render = RenderSchemes::Render;

// A stored text: int32 length, then the bytes.
std::string Text(const std::string& s) {
  // The length is copied in the machine's byte order and excludes a terminator, as none is stored.
  // An empty text is thus four zero bytes and not an empty value.
  const uint32_t n = static_cast<uint32_t>(s.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + s;
}

class SettingsTest : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    UseShippedScheme();
    // The assertions are fatal, so a database that doesn't open ends SetUp and the test body is
    // not run on a project without one.
    m_impl = OvTest::MakeTestProject(m_dir / "db");
    ASSERT_TRUE(m_impl->Open());
    m_project = ProjectIO::Project(m_impl);
  }
  ProjectIO::DBAccessor& Db() { return m_impl->Database(); }
  std::map<std::string, std::string> Dump() {
    // LevelDB locks an open database against other processes, and the dump reads it from one, so
    // it is closed first and opened again for the rest of the test. The reopening uses EXPECT
    // because ASSERT can't be used in a function that returns a value.
    Db().Close();
    auto records = OvTest::DumpLevelDB(m_dir / "db");
    EXPECT_TRUE(m_impl->Open());
    return records;
  }
  // The uploaded value of a float uniform of the current render's program.
  float Uniform(RenderSchemes& set, const char* name) {
    // Applying the render uploads the slider values; without it the program would still hold older
    // ones. The result stays -1 if GL rejects the query, for example for a uniform that the
    // program lacks.
    set.ApplyCurrentRender();
    QF::Shader* shader = set.GetCurrentRender()->GetShader();
    float value = -1.0f;
    glGetUniformfv(static_cast<GLuint>(shader->GetProgramID()), shader->GetUniform(name).location,
                   &value);
    return value;
  }

  // Members are destroyed in reverse order, so the project and its implementation are released
  // before the folder that holds the database.
  OvTest::TempDir m_dir;
  std::shared_ptr<OvTest::TestProject> m_impl;
  // Holds a null implementation until SetUp has opened the database and assigns the real one, so
  // it can't be used earlier.
  ProjectIO::Project m_project{std::shared_ptr<ProjectIO::ProjectImplInterface>()};
};

TEST_F(SettingsTest, AbsorptionDefaultsOfTheMetadataLoad) {
  m_project.ApplyAbsorptionModel();
  RenderSchemes set;
  set.LoadShaderSettings(m_project, 0);
  EXPECT_TRUE(set.GetCurrentRender()->IsOptionEnabled("EMISSION"));
  // The same setting is stored as the text 0.69315, about ln 2, and e to that power is the 2.0 the
  // shader receives: the slider's stored value and its uniform differ.
  EXPECT_NEAR(Uniform(set, "u_opacity"), 2.0f, 1e-5);
}

TEST_F(SettingsTest, APresetStoresItsKeysAndBytes) {
  m_project.ApplyAbsorptionModel();
  RenderSchemes set;
  set.LoadShaderSettings(m_project, 0);
  Render* render = set.GetCurrentRender();
  render->EnableOption("COLORRGB", true, true);
  render->EnableOption("CUT_PLANE", true, false);
  // CUT_PLANE is on in the session but must be absent from the stored options below. Without this
  // check its absence would prove nothing.
  ASSERT_TRUE(render->IsOptionEnabled("CUT_PLANE"));
  set.GetTransferFunction()->SetPoints({{0.5f, glm::vec3(1.0f, 0.0f, 0.0f)}}, {});
  ASSERT_TRUE(set.SaveShaderSettings(m_project, 0));
  ASSERT_TRUE(set.SaveShaderSettings(m_project, 2));

  auto records = Dump();
  const std::string prefix = "default::renders::MultipurposeShader::";
  EXPECT_EQ(OvTest::Hex(records["default::activeRenderer"]),
            OvTest::Hex(Text("MultipurposeShader")));
  // Four bytes as hex pairs with three spaces take 11 characters. 0x12 is 18, the length of
  // "MultipurposeShader", lowest byte first.
  EXPECT_EQ(OvTest::Hex(records["default::activeRenderer"]).substr(0, 11), "12 00 00 00");
  EXPECT_EQ(records[prefix + "u_opacity"], Text("0.69315"));
  EXPECT_EQ(records[prefix + "enabledOptions"], Text("COLORRGB EMISSION "));
  // An int32 count of 1, then four floats: the position 0.5 (3F000000) and the colour 1, 0, 0
  // (3F800000 and two zeros), 20 bytes in all.
  EXPECT_EQ(OvTest::Hex(records["default::transferFunctionColors"]),
            "01 00 00 00 00 00 00 3F 00 00 80 3F 00 00 00 00 00 00 00 00");
  // An empty point list is still written, as a count of zero, rather than left out.
  EXPECT_EQ(records["default::transferFunctionOpacity"], std::string(4, '\0'));
  // A missing key would come back from operator[] as an empty string, which differs from the four
  // zero bytes of Text(""), so this also proves that the key was written.
  EXPECT_EQ(records["default::paletteHash"], Text(""));
  // Preset 2 writes the same under its own keys.
  EXPECT_EQ(records["default::activeRenderer2"], Text("MultipurposeShader"));
  EXPECT_EQ(records["default::renders2::MultipurposeShader::enabledOptions"],
            Text("COLORRGB EMISSION "));
  // The renders that aren't active are saved as well, each under its own name.
  EXPECT_EQ(records["default::renders2::Slice::enabledOptions"], Text(""));
  EXPECT_TRUE(records.count("default::renders2::Surface::u_select"));
}

TEST_F(SettingsTest, SaveThenLoadRestoresTheSettings) {
  RenderSchemes saved;
  saved.ActivateRender(2, true);
  Render* cinematic = saved.GetRender(2);
  // More digits than the stored text keeps: six significant ones come back, which is why the
  // loaded value is compared with 1.23457.
  cinematic->GetFloatSlider("Contrast")->value = 1.2345678f;
  // Binary fractions with few decimals survive the trip through text exactly, so they can be
  // compared with ==.
  cinematic->GetVec4Slider("RGBA Window High")->value = glm::vec4(-0.5f, -0.25f, -0.125f, -1.0f);
  saved.GetRender(0)->EnableOption("MAXPROJECTION", true, true);
  saved.GetRender(0)->EnableOption("ROI", true, true);
  saved.SetCurrentPalette(RenderSchemes::GetOldPalettes().at(9));
  saved.GetTransferFunction()->SetPoints({{0.25f, glm::vec3(0.0f, 1.0f, 0.0f)}},
                                         {{0.0f, 0.5f}, {1.0f, 1.0f}});
  ASSERT_TRUE(saved.SaveShaderSettings(m_project, 1));
  // Preset 0 and preset 1 are apart.
  RenderSchemes other;
  // Default settings are saved after preset 1. If the presets shared keys, the load below would
  // find render 0 instead of 2.
  ASSERT_TRUE(other.SaveShaderSettings(m_project, 0));

  RenderSchemes loaded;
  loaded.LoadShaderSettings(m_project, 1);
  EXPECT_EQ(loaded.GetCurrentRenderID(), 2);
  EXPECT_EQ(loaded.GetCurrentPaletteID(), RenderSchemes::GetOldPalettes().at(9));
  EXPECT_EQ(loaded.GetRaster().GetSize(), glm::ivec3(1, 256, 1));
  EXPECT_NEAR(loaded.GetRender(2)->GetFloatSlider("Contrast")->value, 1.23457f, 1e-6);
  EXPECT_EQ(loaded.GetRender(2)->GetVec4Slider("RGBA Window High")->value,
            glm::vec4(-0.5f, -0.25f, -0.125f, -1.0f));
  // The region of interest follows the project, not the stored settings.
  EXPECT_TRUE(loaded.GetRender(0)->IsOptionEnabled("MAXPROJECTION"));
  EXPECT_FALSE(loaded.GetRender(0)->IsOptionEnabled("ROI"));
  EXPECT_EQ(loaded.GetTransferFunction()->GetColorPoints(),
            saved.GetTransferFunction()->GetColorPoints());
  EXPECT_EQ(loaded.GetTransferFunction()->GetOpacityPoints(),
            saved.GetTransferFunction()->GetOpacityPoints());

  RenderSchemes fromPreset0;
  // A negative preset reads the entries of preset 0, so none of preset 1's settings may appear.
  fromPreset0.LoadShaderSettings(m_project, -1);
  EXPECT_EQ(fromPreset0.GetCurrentRenderID(), 0);
  EXPECT_EQ(fromPreset0.GetCurrentPaletteID(), "");
}

TEST_F(SettingsTest, EmptyDatabasesAndLegacyEntries) {
  RenderSchemes set;
  // The set is moved away from its defaults first, so that the load's effect on an empty database
  // shows: the render returns to 0 and the transfer function is emptied, but the palette is kept.
  set.ActivateRender(3, true);
  set.SetCurrentPalette(std::string("kept"));
  set.GetTransferFunction()->SetPoints({{0.5f, glm::vec3(1.0f)}}, {});
  set.LoadShaderSettings(m_project, 0);
  EXPECT_EQ(set.GetCurrentRenderID(), 0);
  EXPECT_EQ(set.GetCurrentPaletteID(), "kept");
  EXPECT_TRUE(set.GetTransferFunction()->GetColorPoints().empty());

  // Older projects store a legacy index; a stored ID wins over it.
  const struct {
    int32_t legacy;
    std::string hash;
    std::string palette;
  } cases[] = {
      {-2, "", "transfer"},
      {4, "", RenderSchemes::GetOldPalettes().at(4)},
      {4, RenderSchemes::GetOldPalettes().at(6), RenderSchemes::GetOldPalettes().at(6)},
      {99, "", ""},
  };
  for (const auto& c : cases) {
    // The legacy index is stored as four raw bytes with no length in front, unlike the texts.
    Db().Put("default::palette", std::string(reinterpret_cast<const char*>(&c.legacy), 4));
    Db().Put("default::paletteHash", Text(c.hash));
    // Reset for each case, so a palette found afterwards came from the load. An index out of range
    // such as 99 clears the selection to "", whereas an absent one leaves "kept".
    set.SetCurrentPalette(std::string("kept"));
    set.LoadShaderSettings(m_project, 0);
    EXPECT_EQ(set.GetCurrentPaletteID(), c.palette) << c.legacy << " " << c.hash;
  }
  // A value shorter than an int32 reads as absent.
  Db().Put("default::palette", std::string(2, '\0'));
  set.SetCurrentPalette(std::string("kept"));
  set.LoadShaderSettings(m_project, 0);
  EXPECT_EQ(set.GetCurrentPaletteID(), "kept");
}

TEST_F(SettingsTest, DamagedEntriesAreSkippedAndTheRestLoads) {
  const std::string prefix = "default::renders::MultipurposeShader::";
  // Room for the count and a single point of four floats, 20 bytes, while the count written into
  // it says five, which would need 4 + 5 * 16 = 84.
  std::string fivePointsOfOne(4 + 16, '\0');
  const int32_t five = 5;
  std::memcpy(fivePointsOfOne.data(), &five, 4);
  Db().Put(prefix + "u_opacity", Text("abc"));
  Db().Put(prefix + "u_contrast", Text("2.5"));
  // 1e99 is beyond the range of a float. The bad second number discards the pair as a whole, so
  // the window keeps both old ends and not just one.
  Db().Put(prefix + "u_select", Text("0.5 1e99"));
  // A length of 65535 with no text after it.
  Db().Put(prefix + "u_threshold", std::string("\xff\xff\x00\x00", 4));
  // Text after a readable number is tolerated: this loads as 1.5, while "abc" above has no number
  // and is ignored.
  Db().Put(prefix + "u_intensity", Text("1.5junk"));
  Db().Put("default::transferFunctionColors", fivePointsOfOne);
  // An undamaged entry among the bad ones: a count of 1 and the floats 0 and 1. The explicit
  // length 12 is needed because the literal contains zero bytes.
  Db().Put("default::transferFunctionOpacity",
           std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f", 12));
  // Cut to six bytes: the length still says 7, but only "Su" follows it.
  Db().Put("default::activeRenderer", Text("Surface").substr(0, 6));

  RenderSchemes set;
  // Taken before the load, so the checks compare with the scheme's own values and need no fixed
  // numbers.
  const float opacity = set.GetCurrentRender()->GetFloatSlider("Opacity")->value;
  const glm::vec2 window = set.GetCurrentRender()->GetVec2Slider("Window")->value;
  OvTest::LogCapture log;
  ASSERT_NO_THROW(set.LoadShaderSettings(m_project, 0));
  Render* render = set.GetRender(0);
  EXPECT_EQ(render->GetFloatSlider("Opacity")->value, opacity);
  EXPECT_EQ(render->GetVec2Slider("Window")->value, window);
  EXPECT_FLOAT_EQ(render->GetFloatSlider("Contrast")->value, 2.5f);
  EXPECT_FLOAT_EQ(render->GetFloatSlider("Brightness")->value, 1.5f);
  EXPECT_TRUE(set.GetTransferFunction()->GetColorPoints().empty());
  EXPECT_EQ(set.GetTransferFunction()->GetOpacityPoints().size(), 1u);
  EXPECT_EQ(set.GetCurrentRenderID(), 0);
  for (const char* key : {"u_opacity", "u_select", "u_threshold"})
    EXPECT_TRUE(log.Contains("W: Render setting '" + prefix + key + "' ignored: ")) << key;
  EXPECT_TRUE(log.Contains("W: Render setting 'default::transferFunctionColors' ignored: "));
  EXPECT_TRUE(log.Contains("W: Render setting 'default::activeRenderer' ignored: "));
}

}  // namespace
