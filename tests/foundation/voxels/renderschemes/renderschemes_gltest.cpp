// The render model and the set over real programs: variants built from scheme files, option
// switching under rules, slider uploads, the scheme-file reader, render switching and the
// JSON exchange (checked with jq), on the shipped scheme file and on small test files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <set>

#include <json/json.h>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qftexture/qftexture.h"
#include "schemefixture.h"
#include "support/glcontext.h"
#include "support/logcapture.h"

namespace {

using Render = RenderSchemes::Render;

// Each vertex file written here holds this text, so the programs of two variants differ only
// through their fragment files.
const char kVertex[] = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";

// A fragment shader that uses one float uniform, so that a variant's program shows which
// file it was built from.
std::string Fragment(const std::string& uniform) {
  // The uniform feeds the output colour because a GLSL compiler may drop an unused one, and its
  // location would then be -1 even in the right program.
  return "#version 330 core\nout vec4 c;\nuniform float " + uniform + ";\nvoid main() { c = vec4(" +
         uniform + "); }\n";
}

// The option names of every variant, in variant order.
std::vector<std::set<std::string>> VariantOptions(const Render& render) {
  std::vector<std::set<std::string>> result;
  for (const Render::Variant& variant : render.GetVariants()) {
    std::set<std::string> names;
    // Names go into a set, so a comparison ignores the order of options inside a variant; the
    // outer vector still keeps the variant order, which the tests do check.
    for (const auto& entry : variant.options) names.insert(entry.first);
    result.push_back(names);
  }
  return result;
}

std::set<std::string> ActiveOptions(const Render& render) {
  // The active index is used unchecked, so the render must have at least one variant.
  return VariantOptions(render)[static_cast<size_t>(render.GetActiveVariant())];
}

// Lines of the log that carry a level prefix.
std::vector<std::string> Reports(const OvTest::LogCapture& log, const std::string& prefix) {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start of the line, so a prefix that appears inside
  // a message is not counted.
  for (const std::string& line : log.Lines())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // With empty indentation the whole document becomes one line. jsoncpp keeps object members
  // sorted by key, so equal documents give equal text and tests can compare them as strings.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Fixture for tests that start from empty registries and bring their own shader files. Each test
// writes the files first and builds its renders afterwards, because a variant's program comes from
// the files found by then.
class RenderModelTest : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    // Runs after the base set-up, so that renders and palettes left by an earlier test cannot be
    // counted as results of this one.
    ClearRegistries();
  }
  // Writes the test shaders: one vertex file F.vs and, per define string, FX<defines>.fs
  // using the uniform u_<defines without dashes>.
  void WriteShaders(const std::vector<std::string>& defineStrings) {
    WriteResource("shaders/DVR/F.vs", kVertex);
    for (const std::string& defines : defineStrings) {
      std::string uniform = "u_X";
      // A dash is not allowed in a GLSL identifier, so it becomes an underscore: the define string
      // "-b-a" gives the file FX-b-a.fs with the uniform u_X_b_a.
      for (char c : defines) uniform += c == '-' ? '_' : c;
      WriteResource("shaders/DVR/FX" + defines + ".fs", Fragment(uniform));
    }
  }
  // A render over F with default defines X and the options A (a) and B (b).
  Render TwoOptionRender(const std::map<std::string, Render::Rule>& rules) {
    Render render("R", "F", "F", "X");
    // The fourth text of an option is its define, which ends up in the file name. The options and
    // rules are set before Reload so that the variants are built under them.
    render.SetOptionsAndRules({{"A", "", "", "a", "", ""}, {"B", "", "", "b", "", ""}}, rules);
    render.Reload({});
    return render;
  }
};

TEST_F(RenderModelTest, VariantsFollowTheOptionsAndTheRules) {
  // One file for each combination of a and b. In the file name the later option comes first, hence
  // "-b-a" and not "-a-b".
  WriteShaders({"", "-a", "-b", "-b-a"});
  OvTest::LogCapture log;
  Render plain = TwoOptionRender({});
  // The variant index counts the options like bits, A as 1 and B as 2: index 1 is X-a, index 2 is
  // X-b and index 3 is both, X-b-a.
  EXPECT_EQ(Reports(log, "I: Variant"),
            (std::vector<std::string>{"I: Variant X", "I: Variant X-a", "I: Variant X-b",
                                      "I: Variant X-b-a"}));
  ASSERT_EQ(plain.GetVariantCount(), 4);
  // The last combination's program is the one of "shaders/DVR/FX-b-a.fs".
  plain.SetActiveVariant(3);
  // A location of 0 or more proves the right file was used, since only FX-b-a.fs declares u_X_b_a.
  EXPECT_GE(plain.GetShader()->GetUniform("u_X_b_a").location, 0);
  EXPECT_TRUE(Reports(log, "E: ").empty());

  // A rule holds its condition, the options it requires and the options it forbids. The condition
  // is a define ("a"), while the two lists hold option names ("B"). Combinations that break the
  // rule are left out: forbidding B under a drops {A, B}, requiring B drops {A} alone, and a name
  // that no option has drops nothing.
  const struct {
    const char* what;
    Render::Rule rule;
    std::vector<std::set<std::string>> variants;
  } cases[] = {
      {"deactivated", {"a", {}, {"B"}}, {{}, {"A"}, {"B"}}},
      {"activated", {"a", {"B"}, {}}, {{}, {"B"}, {"A", "B"}}},
      {"names no option", {"a", {}, {"Z"}}, {{}, {"A"}, {"B"}, {"A", "B"}}},
  };
  for (const auto& c : cases) {
    // The map key repeats the rule's own condition.
    Render render = TwoOptionRender({{"a", c.rule}});
    EXPECT_EQ(VariantOptions(render), c.variants) << c.what;
  }
}

// A second engine's window beside the first (a context of its own, sharing no objects):
// a render copied from the same registry draws with a program of that context, and the
// first context keeps its own.
TEST_F(RenderModelTest, EachContextGetsTheVariantsProgramBuiltInIt) {
  WriteShaders({"", "-a", "-b", "-b-a"});
  Render mine = TwoOptionRender({});
  Render theirs = mine;  // a copy shares the compiled programs
  // Asks the current context about the program, so the answer depends on which context is current
  // at the call. An ID below 0 means no program, and glIsProgram is asked before glGetProgramiv
  // because querying an unknown name would raise a GL error.
  auto linked = [](QF::Shader* program) {
    GLint status = GL_FALSE;
    const GLuint name = static_cast<GLuint>(program->GetProgramID());
    if (program->GetProgramID() < 0 || !glIsProgram(name)) return false;
    glGetProgramiv(name, GL_LINK_STATUS, &status);
    // u_X belongs to the plain file FX.fs, so this also shows that a freshly loaded render starts
    // on variant 0.
    return status == GL_TRUE && program->GetUniform("u_X").location >= 0;
  };
  ASSERT_TRUE(linked(mine.GetShader()));

  {
    // The inner block limits the life of the second context, so that the last check is made with
    // the first one again.
    OvTest::OtherContext other;
    ASSERT_TRUE(other.Ready());
    EXPECT_TRUE(linked(theirs.GetShader()));
  }
  EXPECT_TRUE(linked(mine.GetShader()));
}

TEST_F(RenderModelTest, MissingVariantFilesKeepTheirPlaceWithoutAProgram) {
  WriteShaders({"", "-a", "-b"});  // no FX-b-a.fs
  OvTest::LogCapture log;
  Render render = TwoOptionRender({});
  // The variant without a file still counts. If it were dropped, the indexes of later variants
  // would shift and no longer match their option combinations.
  ASSERT_EQ(render.GetVariantCount(), 4);
  // A report spans several log lines, with the message first and its source location on the next.
  const auto lines = log.Lines();
  auto missing = std::find(lines.begin(), lines.end(), "E: Missing file: shaders/DVR/FX-b-a.fs");
  ASSERT_NE(missing, lines.end());
  EXPECT_EQ((missing + 1)->rfind("File:sources/foundation/voxels/renderschemes/renderschemes", 0),
            0u);
  render.SetActiveVariant(3);
  // Two empty states must be told apart: a variant whose file is missing still has a shader
  // object, with program ID -1, while a render without variants returns a null shader.
  EXPECT_EQ(render.GetShader()->GetProgramID(), -1);
  // Using it selects no program instead of raising a GL error.
  render.Apply();
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // A render built by the host without variants has no program at all.
  Render empty("E", "F", "F", "");
  EXPECT_EQ(empty.GetShader(), nullptr);
  empty.Apply();
  // With no variant to switch to, the request is dropped and the option stays off.
  empty.EnableOption("A", true, true);
  EXPECT_FALSE(empty.IsOptionEnabled("A"));
}

TEST_F(RenderModelTest, OptionsSwitchUnderTheirRules) {
  // Name equals defines, as in the shipped file; A forbids B.
  WriteResource("shaders/DVR/F.vs", kVertex);
  // The default defines are empty here, so the files are F.fs, F-A.fs and F-B.fs. The rule forbids
  // A with B, so no file for both is needed and three variants remain.
  for (const char* defines : {"", "-A", "-B"})
    WriteResource(std::string("shaders/DVR/F") + defines + ".fs", Fragment("u_x"));
  auto make = [] {
    Render render("R", "F", "F", "");
    render.SetOptionsAndRules({{"A", "", "", "A", "", ""}, {"B", "", "", "B", "", ""}},
                              {{"A", {"A", {}, {"B"}}}});
    render.Reload({});
    return render;
  };
  const struct {
    bool applyRules;
    std::set<std::string> active;
  } cases[] = {{true, {"A"}}, {false, {"B"}}};
  for (const auto& c : cases) {
    // A new render for each case, because the switches below change its active variant.
    Render render = make();
    ASSERT_EQ(render.GetVariantCount(), 3);
    render.EnableOption("B", true, true);
    // B is already on. With the rules applied, A turns B off and {A} becomes active. Without them
    // the request means {A, B}, which has no variant, so the render stays on {B}.
    render.EnableOption("A", true, c.applyRules);
    EXPECT_EQ(ActiveOptions(render), c.active) << c.applyRules;
  }
  // Unknown names and options already in the requested state change nothing.
  Render render = make();
  render.EnableOption("B", true, true);
  render.EnableOption("Z", true, true);
  render.EnableOption("B", true, true);
  render.EnableOption("A", false, true);
  EXPECT_EQ(ActiveOptions(render), (std::set<std::string>{"B"}));

  OvTest::LogCapture log;
  // The valid indexes are 0 to 2, so these are the nearest ones outside on either side.
  for (int index : {-1, 3}) {
    log.Clear();
    render.SetActiveVariant(index);
    const auto lines = log.Lines();
    // One report is exactly three lines: the message, the file and the line number.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "W: Attempt to set active variant to " + std::to_string(index) +
                            " ignored; only 3 variants exist for current shader.");
    EXPECT_EQ(lines[1], "File:sources/foundation/voxels/renderschemes/renderschemes.cpp");
    EXPECT_EQ(lines[2].rfind("line:", 0), 0u);
  }
  EXPECT_EQ(ActiveOptions(render), (std::set<std::string>{"B"}));
}

TEST(RenderSliderValue, LogarithmicAndUnitSlidersUploadTheirPlainValues) {
  // A logarithmic slider stores the natural logarithm and uploads its exponential, so log 2 gives
  // 2. A unit slider also maps the range to 0..1 as (e^value - e^min) / (e^max - e^min): for log 6
  // with ends 0 and log 11 this is (6 - 1) / (11 - 1) = 0.5. The upper limit is e^max and not 1:
  // log 200 gives 19.9, which is cut to 11. Equal ends give 0 / 0, and the result is e^0 = 1.
  const struct {
    bool logScale, unit;
    float value, min, max, uploaded;
  } cases[] = {
      {false, false, 0.25f, 0.0f, 1.0f, 0.25f},
      {true, false, std::log(2.0f), 0.0f, 1.0f, 2.0f},
      {true, true, std::log(6.0f), 0.0f, std::log(11.0f), 0.5f},
      // A value beyond the range stops at e^max.
      {true, true, std::log(200.0f), 0.0f, std::log(11.0f), 11.0f},
      // Equal ends: not a number, which gives e^max.
      {true, true, 0.0f, 0.0f, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    RenderSlider<float> slider;
    slider.logScale = c.logScale;
    slider.unit = c.unit;
    slider.value = c.value;
    slider.min = c.min;
    slider.max = c.max;
    EXPECT_NEAR(slider.GetValue(), c.uploaded, 1e-5) << c.value;
  }
  RenderSlider<glm::vec2> window;
  window.logScale = window.unit = true;
  window.min = glm::vec2(-4.0f);
  window.max = glm::vec2(0.0f);
  // Adding e^min before taking the logarithm lets a stored value stand for 0, which has no
  // logarithm itself. The x part gives exactly 0. The y part gives 1 / (1 - e^-4), about 1.019,
  // and is cut to e^0 = 1. Each component is worked out on its own.
  window.value = glm::vec2(std::log(std::exp(-4.0f) + 0.0f), std::log(std::exp(-4.0f) + 1.0f));
  EXPECT_NEAR(window.GetValue().x, 0.0f, 1e-6);
  EXPECT_NEAR(window.GetValue().y, 1.0f, 1e-6);
}

// ---- the scheme file

class SchemeFileTest : public RenderModelTest {
 protected:
  void Load(const std::string& xml) {
    WriteResource("test/scheme.xml", xml);
    // The renders land in the static registry behind GetRenderArray, so tests read them there and
    // not from a return value.
    RenderSchemes::OpenSchemeFile("test/scheme.xml");
  }
};

TEST_F(SchemeFileTest, AMissingFileLoadsNothing) {
  OvTest::LogCapture log;
  RenderSchemes::OpenSchemeFile("nope.xml");
  // The lines are copied once, so that find and the checks after it use iterators into the same
  // container.
  const auto lines = log.Lines();
  auto error = std::find(lines.begin(), lines.end(), "E: Missing file: nope.xml");
  ASSERT_NE(error, lines.end());
  ASSERT_NE(error + 1, lines.end());
  EXPECT_EQ(*(error + 1), "File:sources/foundation/voxels/renderschemes/renderschemes.cpp");
  EXPECT_TRUE(RenderSchemes::GetRenderArray().empty());
  EXPECT_TRUE(RenderSchemes::GetPalettes().empty());
}

TEST_F(SchemeFileTest, ParametersOptionsAndRulesAreRead) {
  WriteShaders({""});
  Load(R"(<Schemes>
  <render name="R" fshader="FX" vshader="F">
    <parameter type="Float" name="Skipped" uniform="u_a"/>
    <parameter type="float" name="Log" uniform="u_log" logScale="true" min="0" max="2.3026" default="3"/>
    <parameter type="float" name="Unit" uniform="u_unit" logScale="yes" unit="1" min="0" max="2.3026" default="3"/>
    <parameter type="vec2" name="Pair" uniform="u_pair" min="1" max="2 3 4" double="t"/>
    <parameter type="vec4" name="Colour" uniform="u_colour" multiChannel="true" default="0.1 0.2 0.3 0.4"/>
    <option name="O" text="Text" icon="i.pvr" defines="o" hideif="P" addDivider="True"/>
    <option_rule condition="o"><active name="P"/><inactive name="Q"/></option_rule>
    <option_rule condition="o"><inactive name="S"/></option_rule>
  </render>
</Schemes>)");
  ASSERT_EQ(RenderSchemes::GetRenderArray().size(), 1u);
  Render& render = RenderSchemes::GetRenderArray()[0];
  EXPECT_EQ(render.GetName(), "R");
  EXPECT_EQ(render.GetFloatSlider("Skipped"), nullptr);
  // Type names are case-sensitive: the "Float" parameter is skipped and only Log and Unit remain.
  ASSERT_EQ(render.GetFloatVect()->size(), 2u);
  // The default in the file is the plain value, and a logarithmic slider stores its logarithm,
  // here log 3.
  EXPECT_NEAR(render.GetFloatSlider("Log")->value, std::log(3.0f), 1e-6);
  // A unit slider adds e^min to the default before the logarithm: with min 0 that is log(3 + 1).
  // The spellings "yes" and "1" switch the flags on just as "true" does.
  EXPECT_NEAR(render.GetFloatSlider("Unit")->value, std::log(4.0f), 1e-6);
  EXPECT_FALSE(render.GetFloatSlider("Log")->active);
  const RenderSlider<glm::vec2>* pair = render.GetVec2Slider("Pair");
  ASSERT_NE(pair, nullptr);
  // Vector text of the wrong length is accepted. A missing component becomes 0, so "1" reads as
  // (1, 0), and surplus numbers are dropped, so "2 3 4" reads as (2, 3).
  EXPECT_EQ(pair->min, glm::vec2(1.0f, 0.0f));
  EXPECT_EQ(pair->max, glm::vec2(2.0f, 3.0f));
  EXPECT_TRUE(pair->doubleSlider);
  EXPECT_EQ(render.GetVec4Slider("Colour")->value, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  // Sliders are looked up per type, so a name used by a vec4 slider is not found among the float
  // ones.
  EXPECT_EQ(render.GetFloatSlider("Colour"), nullptr);
  ASSERT_EQ(render.GetOptions()->size(), 1u);
  const Render::Option& option = render.GetOptions()->front();
  // Joining the five texts checks them in one comparison. addDivider keeps the text of the
  // attribute, "True", and is not turned into a flag.
  EXPECT_EQ(option.text + option.icon + option.defines + option.hideif + option.addDivider,
            "Texti.pvroPTrue");
  // Two rules share the condition "o". The later one replaces the earlier one and is not merged
  // with it, so P and Q are gone and only S is left.
  const Render::Rule& rule = render.GetRules().at("o");
  EXPECT_TRUE(rule.activated.empty());
  EXPECT_EQ(rule.deactivated, std::vector<std::string>{"S"});
}

// An engine started again in the same process reads the file again: its renders replace the
// first read's.
TEST_F(SchemeFileTest, ASecondReadReplacesTheRendersOfTheFirst) {
  WriteShaders({""});
  const std::string scheme =
      R"(<Schemes><render name="R" fshader="FX" vshader="F"></render></Schemes>)";
  Load(scheme);
  Load(scheme);
  ASSERT_EQ(RenderSchemes::GetRenderArray().size(), 1u);
  EXPECT_EQ(RenderSchemes::GetRenderArray()[0].GetName(), "R");
}

TEST_F(SchemeFileTest, MalformedXmlWarnsAndUsesWhatWasRead) {
  WriteShaders({""});
  OvTest::LogCapture log;
  Load(R"(<Schemes><render name="R" fshader="FX" vshader="F"></render><render name="broken)");
  EXPECT_TRUE(log.Contains("W: Render-scheme file test/scheme.xml: "));
  // At least one, because the test leaves open whether the torn second element also yields a
  // render.
  ASSERT_GE(RenderSchemes::GetRenderArray().size(), 1u);
  EXPECT_EQ(RenderSchemes::GetRenderArray()[0].GetName(), "R");
}

TEST_F(SchemeFileTest, TheShippedFileIsWellFormed) {
  // xmllint exits with 0 only for well-formed XML. An outside parser is used because the scheme
  // reader itself only warns about malformed text and carries on.
  EXPECT_EQ(OvTest::RunCommand(
                "xmllint --noout " +
                OvTest::ShellQuote(std::string(OV_RESOURCES_DIR) + "/shaders/RenderSchemes.xml") +
                " 2>&1"),
            0);
}

// A scheme file without renders (or none read): the set has no current render, and
// switching, stepping, applying and the JSON exchange do nothing to renders.
TEST_F(SchemeFileTest, ASetWithoutRendersHasNoCurrentRender) {
  Load("<Schemes/>");
  OvTest::LogCapture log;
  RenderSchemes set;
  EXPECT_EQ(set.GetRenderCount(), 0);
  EXPECT_EQ(set.GetCurrentRender(), nullptr);
  EXPECT_EQ(set.GetSliceRender(), nullptr);
  set.IncreaseCurrentRender();
  set.DecreaseCurrentRender();
  set.ApplyCurrentRender();
  set.ActivateRender(0, false);
  // The ID stays 0 although no render has that index, so a caller has to test GetCurrentRender for
  // null and cannot rely on the ID.
  EXPECT_EQ(set.GetCurrentRenderID(), 0);
  EXPECT_TRUE(log.Contains("W: Render index 0 ignored; only 0 renders exist."));
  const Json::Value document = set.Serialize();
  EXPECT_EQ(document["ActiveRenderer"], Json::Value(""));
  EXPECT_TRUE(document["Renders"].isObject() && document["Renders"].empty());
  // The argument is a JSON string that holds the document's text. Deserialize accepts this form as
  // well as an object.
  set.Deserialize(Json::Value(
      R"({"ActiveRenderer":"R","Palette":"transfer","Renders":{"R":{"EnabledOptions":["A"]}}})"));
  // The palette does not depend on the renders, so it is taken over even when there are none.
  EXPECT_EQ(set.GetCurrentPaletteID(), "transfer");
  EXPECT_EQ(set.GetCurrentRender(), nullptr);
  EXPECT_TRUE(Reports(log, "E: ").empty()) << log.Text();
}

// ---- sets over the shipped scheme

class ShippedSchemeTest : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    UseShippedScheme();
  }
};

TEST_F(ShippedSchemeTest, ConstructionActivatesRenderZeroWithoutTouchingTheFramebuffer) {
  QF::FBO target;
  ASSERT_EQ(target.Init(8, 8, false, false, true, false), 0);
  // The target is bound before the set is constructed, so that a framebuffer change made during
  // construction shows up in the query below.
  target.Bind();
  OvTest::LogCapture log;
  RenderSchemes set;
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), target.GetFramebufferID());
  EXPECT_TRUE(Reports(log, "E: ").empty()) << log.Text();
  target.Unbind();
  EXPECT_EQ(set.GetCurrentRenderID(), 0);
  EXPECT_EQ(set.GetCurrentPaletteID(), "");
  ASSERT_EQ(set.GetRenderCount(), 4);
  EXPECT_EQ(set.GetSliceRender()->GetName(), "Slice");
  // The sliders of render 0's plain variant are flagged for the menus.
  EXPECT_TRUE(set.GetCurrentRender()->GetFloatSlider("Brightness")->active);
  // The flag follows the active variant: Opacity is off in the plain one, and
  // SlidersUploadAsUniforms has to enable EMISSION before it reads u_opacity.
  EXPECT_FALSE(set.GetCurrentRender()->GetFloatSlider("Opacity")->active);
}

TEST_F(ShippedSchemeTest, RendersStepAndSwitchWithinRange) {
  RenderSchemes set;
  const int last = set.GetRenderCount() - 1;
  set.ActivateRender(last, true);
  // Stepping wraps around at both ends: from index 3 up to 0, and from 0 back down to 3.
  set.IncreaseCurrentRender();
  EXPECT_EQ(set.GetCurrentRenderID(), 0);
  set.DecreaseCurrentRender();
  EXPECT_EQ(set.GetCurrentRenderID(), last);

  OvTest::LogCapture log;
  for (int index : {99, -1}) {
    set.ActivateRender(index, false);
    set.SetCurrentRenderID(index);
    EXPECT_EQ(set.GetRender(index), nullptr);
  }
  EXPECT_EQ(set.GetCurrentRenderID(), last);
  // ActivateRender and SetCurrentRenderID each warn once, which makes two. GetRender returns null
  // for a bad index without a report.
  EXPECT_EQ(Reports(log, "W: Render index 99 ignored; only 4 renders exist.").size(), 2u);
}

TEST_F(ShippedSchemeTest, SwitchingCarriesValuesAndOptionsAcross) {
  RenderSchemes set;
  Render* multipurpose = set.GetRender(0);
  multipurpose->GetFloatSlider("Contrast")->value = 2.5f;
  multipurpose->EnableOption("COLORRGB", true, true);
  // With false as second argument, slider values and enabled options are carried to the new render
  // by name; with true it is a plain switch.
  set.ActivateRender(1, false);
  Render* surface = set.GetRender(1);
  EXPECT_FLOAT_EQ(surface->GetFloatSlider("Contrast")->value, 2.5f);
  EXPECT_TRUE(surface->IsOptionEnabled("COLORRGB"));
  // A plain switch carries nothing.
  multipurpose->GetFloatSlider("Contrast")->value = 3.0f;
  set.ActivateRender(0, true);
  set.ActivateRender(1, true);
  // The surface render still has the 2.5 from the first switch, as each render keeps its own
  // slider values while another one is current.
  EXPECT_FLOAT_EQ(surface->GetFloatSlider("Contrast")->value, 2.5f);
}

TEST_F(ShippedSchemeTest, SetsSwitchOptionsIndependently) {
  RenderSchemes first, second;
  first.GetCurrentRender()->EnableOption("EMISSION", true, true);
  EXPECT_TRUE(first.GetCurrentRender()->IsOptionEnabled("EMISSION"));
  EXPECT_FALSE(second.GetCurrentRender()->IsOptionEnabled("EMISSION"));
  // The programs are shared, not rebuilt.
  EXPECT_EQ(first.GetRender(2)->GetShader()->GetProgramID(),
            RenderSchemes::GetRenderArray()[2].GetShader()->GetProgramID());
  // Rules: maximum projection turns emission off.
  first.GetCurrentRender()->EnableOption("MAXPROJECTION", true, true);
  // The rules work in both directions of time: an option that is already on is turned off when a
  // later one forbids it.
  EXPECT_FALSE(first.GetCurrentRender()->IsOptionEnabled("EMISSION"));
  EXPECT_TRUE(first.GetCurrentRender()->IsOptionEnabled("MAXPROJECTION"));
}

TEST_F(ShippedSchemeTest, SlidersUploadAsUniforms) {
  RenderSchemes set;
  Render* render = set.GetCurrentRender();
  render->EnableOption("EMISSION", true, true);
  render->GetFloatSlider("Opacity")->value = std::log(3.0f);
  // Window runs from -4 to 0 as a logarithmic unit slider. The x part uploads 0.25 / (1 - e^-4),
  // about 0.2547, and y sits at the maximum and uploads 1.
  render->GetVec2Slider("Window")->value = glm::vec2(std::log(std::exp(-4.0f) + 0.25f), 0.0f);
  // Values reach the program only here, so it must run after the sliders are set and before the
  // uniforms are read back.
  set.ApplyCurrentRender();
  const GLuint program = static_cast<GLuint>(render->GetShader()->GetProgramID());
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(current), program);
  float opacity = 0.0f, window[2] = {};
  glGetUniformfv(program, render->GetShader()->GetUniform("u_opacity").location, &opacity);
  glGetUniformfv(program, render->GetShader()->GetUniform("u_select").location, window);
  EXPECT_NEAR(opacity, 3.0f, 1e-5);
  EXPECT_NEAR(window[0], 0.25f / (1.0f - std::exp(-4.0f)), 1e-5);
  EXPECT_NEAR(window[1], 1.0f, 1e-6);
  // Sliders whose uniform this variant lacks (the channel vectors) are skipped cleanly.
  EXPECT_EQ(render->GetShader()->GetUniform("u_channelContrasts").location, -1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- JSON

class SchemeJsonTest : public ShippedSchemeTest {};

TEST_F(SchemeJsonTest, TheDocumentPassesJq) {
  RenderSchemes set;
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "scheme.json", Compact(set.Serialize()));
  // With -e, jq exits with 0 only if the last result is neither false nor null, so the exit code
  // alone carries the answer.
  EXPECT_EQ(OvTest::RunCommand("jq -e '.ActiveRenderer==\"MultipurposeShader\" and "
                               "(.Renders.MultipurposeShader.EnabledOptions|type==\"array\")' " +
                               OvTest::ShellQuote((dir / "scheme.json").string()) + " >/dev/null"),
            0);
}

TEST_F(SchemeJsonTest, NumbersAreWrittenInTheCLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The text is copied because the pointer from setlocale may refer to storage that the next call
  // overwrites.
  const std::string saved = previous ? previous : "C";
  // German writes a decimal comma, so a number formatted through the process locale would come out
  // as "0,693147".
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is missing";
  RenderSchemes set;
  Render* render = set.GetCurrentRender();
  render->GetFloatSlider("Opacity")->value = std::log(2.0f);
  render->GetFloatSlider("Contrast")->value = 1.0f;
  render->GetFloatSlider("Brightness")->value = 1e-7f;
  render->GetVec2Slider("Window")->value = glm::vec2(0.1f, 0.9f);
  const Json::Value sliders = set.Serialize()["Renders"]["MultipurposeShader"]["Sliders"];
  // Restored before the checks, so the locale does not leak into later tests whatever they find.
  std::setlocale(LC_ALL, saved.c_str());
  // The document holds the stored value, log 2, and not the uploaded 2. Keys are uniform names,
  // numbers have six significant digits, and vector components are separated by a space.
  EXPECT_EQ(sliders["u_opacity"].asString(), "0.693147");
  EXPECT_EQ(sliders["u_contrast"].asString(), "1");
  EXPECT_EQ(sliders["u_intensity"].asString(), "1e-07");
  EXPECT_EQ(sliders["u_select"].asString(), "0.1 0.9");
}

TEST_F(SchemeJsonTest, ARoundTripKeepsRenderVariantAndPalette) {
  RenderSchemes source;
  Render* render = source.GetCurrentRender();
  render->EnableOption("COLORRGB", true, true);
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetFloatSlider("Contrast")->value = 1.2345678f;
  source.SetCurrentPalette(RenderSchemes::GetOldPalettes().at(5));
  // Through text, as peers and saved views carry it.
  RenderSchemes copy;
  copy.Deserialize(Json::Value(Compact(source.Serialize())));
  EXPECT_EQ(copy.GetCurrentRenderID(), 0);
  EXPECT_EQ(copy.GetCurrentRender()->GetActiveVariant(), render->GetActiveVariant());
  EXPECT_EQ(copy.GetCurrentPaletteID(), source.GetCurrentPaletteID());
  // Six significant digits turn 1.2345678 into 1.23457. That text reads and writes back unchanged,
  // which is why the two documents compared below are equal.
  EXPECT_FLOAT_EQ(copy.GetCurrentRender()->GetFloatSlider("Contrast")->value, 1.23457f);
  // The palette was read back.
  EXPECT_EQ(copy.GetRaster().GetSize(), glm::ivec3(1, 256, 1));
  EXPECT_EQ(Compact(copy.Serialize()), Compact(source.Serialize()));

  source.ActivateRender(2, true);
  copy.Deserialize(source.Serialize());
  EXPECT_EQ(copy.GetCurrentRenderID(), 2);
}

TEST_F(SchemeJsonTest, PalettesByLegacyIndexTransferAndEmptyText) {
  RenderSchemes set;
  // A legacy index may come as a number or as decimal text. An index outside the list, such as 99,
  // and an empty text both clear the palette.
  const struct {
    std::string document;
    std::string palette;
  } cases[] = {
      {R"({"Palette": 3})", RenderSchemes::GetOldPalettes().at(3)},
      {R"({"Palette": "12"})", RenderSchemes::GetOldPalettes().at(12)},
      {R"({"Palette": "transfer"})", "transfer"},
      {R"({"Palette": 99})", ""},
      {R"({"Palette": ""})", ""},
  };
  for (const auto& c : cases) {
    // Starts each case from a known palette, so that an empty result comes from the document and
    // not from the case before.
    set.SetCurrentPalette(RenderSchemes::GetOldPalettes().at(0));
    set.Deserialize(Json::Value(c.document));
    EXPECT_EQ(set.GetCurrentPaletteID(), c.palette) << c.document;
  }
  // An absent palette leaves it alone.
  set.Deserialize(Json::Value("{}"));
  EXPECT_EQ(set.GetCurrentPaletteID(), "");
}

TEST_F(SchemeJsonTest, DamagedDocumentsWarnAndChangeWhatTheyCan) {
  RenderSchemes set;
  set.ActivateRender(2, true);
  set.SetCurrentPalette(RenderSchemes::GetOldPalettes().at(1));
  // The set is already on Cinematic, the render most documents below name, so selecting it is no
  // change in itself and a difference in text comes from other members.
  const std::string before = Compact(set.Serialize());
  // Damage is contained at the smallest level: broken text or a non-object is ignored whole, while
  // a bad member is skipped alone. In the fourth case u_opacity is refused but u_contrast still
  // takes effect, so only that one changes the set.
  const struct {
    std::string document;
    const char* warning;
    bool changes;
  } cases[] = {
      {R"({"ActiveRenderer":"Surface","Renders":{"Surf)",
       "W: Render settings JSON ignored: ", false},
      {"[1, 2]", "W: Render settings JSON ignored: the document is not an object", false},
      {R"({"ActiveRenderer":"Cinematic","Palette":"abc"})",
       "W: Render settings member 'Palette' ignored: ", false},
      {R"({"ActiveRenderer":"Cinematic","Renders":{"Cinematic":{"Sliders":{"u_opacity":{},"u_contrast":"2"}}}})",
       "W: Render settings member 'u_opacity' ignored: ", true},
      {R"({"ActiveRenderer":"Cinematic","Renders":{"Cinematic":{"EnabledOptions":"ROI"}}})",
       "W: Render settings member 'EnabledOptions' ignored: ", false},
  };
  for (const auto& c : cases) {
    RenderSchemes copy = set;
    OvTest::LogCapture log;
    // jsoncpp throws when a value is read as a type it cannot convert to, and no such exception
    // may reach the caller.
    EXPECT_NO_THROW(copy.Deserialize(Json::Value(c.document))) << c.document;
    EXPECT_TRUE(log.Contains(c.warning)) << c.document << "\n" << log.Text();
    EXPECT_EQ(Compact(copy.Serialize()) != before, c.changes) << c.document;
  }
  RenderSchemes copy = set;
  copy.Deserialize(Json::Value(
      R"({"ActiveRenderer":"Cinematic","Renders":{"Cinematic":{"Sliders":{"u_opacity":{},"u_contrast":"2"}}}})"));
  EXPECT_FLOAT_EQ(copy.GetRender(2)->GetFloatSlider("Contrast")->value, 2.0f);
}

TEST_F(SchemeJsonTest, SliderValuesSetOnlyTheSlidersOfTheirKind) {
  RenderSchemes set;
  Render* render = set.GetCurrentRender();
  set.Deserialize(Json::Value(
      R"({"Renders":{"MultipurposeShader":{"Sliders":{"u_intensity_rgb":"1 2 3","u_contrast":"1 2 3","u_opacity":"1 2 3 4 5","u_select":"0.5 x"}}}})"));
  // The float and vec3 sliders share the name Brightness but have separate uniforms, and three
  // numbers fit the vec3 one.
  EXPECT_EQ(render->GetVec3Slider("Brightness")->value, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_FLOAT_EQ(render->GetFloatSlider("Contrast")->value, 1.0f);
  // Five numbers fit no slider kind, so Opacity does not take the first of them.
  EXPECT_NE(render->GetFloatSlider("Opacity")->value, 1.0f);
  // A part that is not a number counts as a component and reads as 0, so "0.5 x" gives (0.5, 0).
  EXPECT_EQ(render->GetVec2Slider("Window")->value, glm::vec2(0.5f, 0.0f));
}

// Last: it empties the registries.
TEST_F(ShippedSchemeTest, FreeEmptiesThePalettesOfLaterSets) {
  RenderSchemes before;
  // Copied before Free, so the ID stays usable whatever happens to the list it came from.
  const std::string id = RenderSchemes::GetOldPalettes().at(0);
  RenderSchemes::Free();
  RenderSchemes after;
  // A set keeps the palettes it had when it was constructed; Free affects only sets made
  // afterwards.
  EXPECT_TRUE(before.HasPalette(id));
  EXPECT_FALSE(after.HasPalette(id));
  ClearRegistries();  // the next test loads the palettes again
}

}  // namespace
