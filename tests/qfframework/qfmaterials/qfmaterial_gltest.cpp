// Materials: parameter layout, value texts, shared globals, binding without redundant GL
// calls, and setters that never write outside their own slots.
#include "qfframework/qfmaterials/qfmaterial.h"

#include <pugixml.hpp>

#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "platform/gl/glloader.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/logcapture.h"

namespace {

const char* kVertex =
    "#version 330 core\nin vec3 a_pos;\nuniform mat4 u_c;\n"
    "void main(){ gl_Position = u_c * vec4(a_pos, 1.0); }\n";
// The driver lists these in its own order; materials order them by name.
const char* kFragment =
    "#version 330 core\nuniform vec3 u_b;\nuniform float u_a;\nuniform ivec2 u_i;\n"
    "uniform samplerCube u_sky;\nuniform sampler2D u_texture;\nuniform sampler2D u_texture2;\n"
    "uniform vec4 u_d;\nuniform mat3 u_m;\nout vec4 o;\n"
    "void main(){ o = vec4(u_b * u_a, float(u_i.x)) + texture(u_sky, u_b) + u_d"
    " + texture(u_texture, u_b.xy) + texture(u_texture2, u_b.xy) + vec4(u_m[2], 0.0); }\n";

class MaterialTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    ASSERT_TRUE(m_shader.BuildProgram("", kVertex, kFragment));
  }
  std::vector<float> Uniform(const char* name, int count) {
    std::vector<float> values(static_cast<size_t>(count));
    glGetUniformfv(static_cast<GLuint>(m_shader.GetProgramID()), m_shader.GetUniform(name).location,
                   values.data());
    return values;
  }
  QF::Shader m_shader;
};

TEST_F(MaterialTest, ParametersFollowTheNamesWithTheirSlots) {
  auto definition = QF::MaterialLibrary::GetInstance().CreateDefinition("d", &m_shader);
  struct Expected {
    const char* name;
    uint32_t offset;
    int slots;
  } expected[] = {{"u_a", 0, 1},    {"u_b", 1, 3},        {"u_c", 4, 16},
                  {"u_d", 20, 4},   {"u_i", 24, 2},       {"u_m", 26, 9},
                  {"u_sky", 35, 0}, {"u_texture", 35, 1}, {"u_texture2", 36, 1}};
  ASSERT_EQ(definition->GetParameterCount(), 9);
  for (int i = 0; i < 9; ++i) {
    const QF::Parameter* parameter = definition->GetParameter(i);
    EXPECT_EQ(definition->GetParameterIndex(expected[i].name), i);
    EXPECT_EQ(parameter->GetOffset(), expected[i].offset) << expected[i].name;
    EXPECT_EQ(parameter->GetSlotCount(), expected[i].slots) << expected[i].name;
    EXPECT_FALSE(parameter->IsGlobal());
  }
  EXPECT_EQ(definition->GetDefaultValues().size(), 37u);
  EXPECT_EQ(definition->FindParameter("u_nothing"), nullptr);
  EXPECT_EQ(definition->GetParameterIndex("u_nothing"), -1);

  auto material = definition->CreateMaterial("m");
  EXPECT_EQ(material->GetShader(), &m_shader);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(material->GetValues()[i], 0.0f) << i;
}

TEST_F(MaterialTest, SettersWriteOnlyTheirOwnSlots) {
  auto definition = QF::MaterialLibrary::GetInstance().CreateDefinition("d", &m_shader);
  auto material = definition->CreateMaterial("m");
  float* values = material->GetValues();
  OvTest::LogCapture log;
  testing::internal::CaptureStdout();
  // A matrix on the float u_a would cover u_b and u_c; it is reported and writes nothing.
  definition->FindParameter("u_a")->SetMat4(values, glm::mat4(7.0f));
  definition->FindParameter("u_c")->SetFloat(values, 7.0f);
  definition->FindParameter("u_d")->SetInt(values, 7);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < 37; ++i) EXPECT_EQ(values[i], 0.0f) << i;
  EXPECT_TRUE(log.Contains("GetType() == Shader::QF_FLOAT_MAT4")) << log.Text();
  EXPECT_TRUE(log.Contains("GetType() == Shader::QF_FLOAT\n")) << log.Text();
  EXPECT_TRUE(
      log.Contains("GetType() == Shader::QF_INT || GetType() == Shader::QF_SAMPLER_2D || "
                   "GetType() == Shader::QF_SAMPLER_3D"))
      << log.Text();
  EXPECT_TRUE(log.Contains("sources/qfframework/qfmaterials/qfparameter.cpp")) << log.Text();

  // The index of a uniform the driver removed gives a parameter that does nothing.
  log.Clear();
  QF::Parameter* absent = definition->GetParameter(definition->GetParameterIndex("u_removed"));
  absent->SetMat4(values, glm::mat4(7.0f));
  absent->SetFloat(values, 7.0f);
  absent->Apply(values, values);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(values[i], 0.0f) << i;
  EXPECT_EQ(log.Text(), "");

  definition->FindParameter("u_b")->SetVec3(values, {1, 2, 3});
  definition->FindParameter("u_texture2")->SetInt(values, 5);
  EXPECT_EQ(std::vector<float>(values, values + 5), (std::vector<float>{0, 1, 2, 3, 0}));
  int unit = 0;
  std::memcpy(&unit, values + 36, 4);
  EXPECT_EQ(unit, 5);
  // By name: unknown names and other types change nothing.
  material->SetVec3("u_unknown", {9, 9, 9});
  material->SetFloatParameter("u_unknown", 9);
  material->SetFloatParameter("u_a", 0.5f);
  material->SetVec3("u_b", {4, 5, 6});
  EXPECT_EQ(std::vector<float>(values, values + 5), (std::vector<float>{0.5f, 4, 5, 6, 0}));
}

TEST_F(MaterialTest, ValueTextsFillOnlyTheParametersSlots) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<material name="x">
      <parameter name="u_a" type="float" value="0.25"/>
      <parameter name="u_b" type="vec3" value="1, 2,3"/>
      <parameter name="u_d" type="vec4" value="4 5 6 7 8 9"/>
      <parameter name="u_i" type="mat4" value="1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"/>
      <parameter name="u_m" type="mat3" value="1,0,0, 0,1,0, 0,0,1"/>
      <parameter name="u_texture2" type="sampler2D" value="3x"/>
      <parameter name="u_sky" type="samplerCube" value="9"/>
      <parameter name="u_texture" type="colour" value="9"/>
      <parameter name="u_notInTheShader" type="float" value="9"/>
    </material>)"));
  auto definition = QF::MaterialLibrary::GetInstance().CreateDefinition("x", &m_shader);
  OvTest::LogCapture log;
  definition->ReadParameters(document.child("material"));
  EXPECT_EQ(log.Text(), "");
  const std::vector<float>& values = definition->GetDefaultValues();
  EXPECT_EQ(values[0], 0.25f);
  EXPECT_EQ(std::vector<float>(values.begin() + 1, values.begin() + 4),
            (std::vector<float>{1, 2, 3}));
  // u_d holds 4 of the 6 numbers; u_i (2 slots) only 2 of the matrix.
  EXPECT_EQ(std::vector<float>(values.begin() + 20, values.begin() + 26),
            (std::vector<float>{4, 5, 6, 7, 1, 2}));
  EXPECT_EQ(std::vector<float>(values.begin() + 26, values.begin() + 35),
            (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  int unit = -1, untouched = -1;
  std::memcpy(&unit, &values[36], 4);
  std::memcpy(&untouched, &values[35], 4);
  EXPECT_EQ(unit, 3);
  EXPECT_EQ(untouched, 0);
  // A new material starts from the defaults.
  EXPECT_EQ(definition->CreateMaterial("m")->GetValues()[0], 0.25f);
}

GLint g_useCalls = 0;
PFNGLUSEPROGRAMPROC g_realUseProgram = nullptr;
void CountingUseProgram(GLuint program) {
  ++g_useCalls;
  g_realUseProgram(program);
}

TEST_F(MaterialTest, BindUploadsValuesAndTexturesAndSelectsTheProgramOnlyOnAChange) {
  auto definition = QF::MaterialLibrary::GetInstance().CreateDefinition("d", &m_shader);
  auto material = definition->CreateMaterial("m");
  float* values = material->GetValues();
  const glm::mat4 matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  definition->FindParameter("u_a")->SetFloat(values, 0.5f);
  definition->FindParameter("u_b")->SetVec3(values, {1, 2, 3});
  definition->FindParameter("u_c")->SetMat4(values, matrix);
  definition->FindParameter("u_texture")->SetInt(values, 0);
  definition->FindParameter("u_texture2")->SetInt(values, 1);
  auto first = QF::Texture::Create(), second = QF::Texture::Create();
  material->GetTextures() = {first, second};

  OvTest::ScopedGLHook hook(glad_glUseProgram, &CountingUseProgram);
  g_realUseProgram = hook.Original();
  g_useCalls = 0;
  material->Bind();
  EXPECT_EQ(g_useCalls, 1);
  EXPECT_EQ(QF::Shader::s_currentProgram, m_shader.GetProgramID());
  material->Bind();
  EXPECT_EQ(g_useCalls, 1);

  EXPECT_EQ(Uniform("u_a", 1), std::vector<float>{0.5f});
  EXPECT_EQ(Uniform("u_b", 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Uniform("u_c", 16),
            std::vector<float>(glm::value_ptr(matrix), glm::value_ptr(matrix) + 16));
  GLint sampler = -1;
  glGetUniformiv(static_cast<GLuint>(m_shader.GetProgramID()),
                 m_shader.GetUniform("u_texture2").location, &sampler);
  EXPECT_EQ(sampler, 1);
  for (GLenum unit : {0u, 1u}) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), (unit == 0 ? first : second)->GetID());
  }
  material->Unbind();
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MaterialTest, GlobalsAreSharedAcrossDefinitions) {
  const char* fragment =
      "#version 330 core\nuniform vec4 u_globalColour;\nuniform vec3 u_sunDirection;\n"
      "uniform vec3 u_sunDirection2;\nout vec4 o;\n"
      "void main(){ o = u_globalColour + vec4(u_sunDirection + u_sunDirection2, 1.0); }\n";
  QF::Shader other;
  ASSERT_TRUE(other.BuildProgram("", kVertex, fragment));
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<material>
      <parameter name="u_globalColour" type="vec4" value="0 0 0 0" global="true"/>
      <parameter name="u_sunDirection" type="vec3" value="9 9 9" global="true"/>
    </material>)"));
  QF::MaterialLibrary& library = QF::MaterialLibrary::GetInstance();
  auto a = library.CreateDefinition("a", &other);
  auto b = library.CreateDefinition("b", &other);
  a->ReadParameters(document.child("material"));
  b->ReadParameters(document.child("material"));

  QF::Parameter* colour = library.GetGlobal("u_globalColour");
  QF::Parameter* sun = library.GetGlobal("u_sunDirection");
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(library.GetGlobal("u_sunDirection2"), nullptr);
  // A vec3 registered after a vec4 starts four slots later.
  EXPECT_EQ(sun->GetOffset(), colour->GetOffset() + 4);
  EXPECT_TRUE(a->FindParameter("u_sunDirection")->IsGlobal());
  EXPECT_EQ(a->FindParameter("u_sunDirection")->GetOffset(), sun->GetOffset());
  EXPECT_EQ(b->FindParameter("u_sunDirection")->GetOffset(), sun->GetOffset());

  sun->SetVec3(library.GetGlobalValues(), {0.25f, 0.5f, 1.0f});
  for (const auto& definition : {a, b}) {
    auto material = definition->CreateMaterial("m");
    material->SetVec3("u_sunDirection2", {7, 7, 7});
    material->Bind();
    std::vector<float> value(3);
    glGetUniformfv(static_cast<GLuint>(other.GetProgramID()),
                   other.GetUniform("u_sunDirection").location, value.data());
    EXPECT_EQ(value, (std::vector<float>{0.25f, 0.5f, 1.0f}));
  }

  // The same name with another size stays local, with a warning.
  OvTest::LogCapture log;
  QF::Parameter vec4Sun(other.GetUniform("u_globalColour"), 0, false);
  library.RegisterGlobal("u_sunDirection", vec4Sun);
  EXPECT_FALSE(vec4Sun.IsGlobal());
  EXPECT_TRUE(log.Contains("W: ")) << log.Text();
}

TEST_F(MaterialTest, LoadsADefinitionFromItsElement) {
  // The shader names refer to the cache's files; missing ones still give a definition. The
  // shader cache lives as long as the process and reports a missing file only when it first
  // builds the program, so every run of this test names files of its own.
  static int run = 0;
  const std::string fragment = "none" + std::to_string(++run) + ".fs";
  const std::string element =
      "<material name=\"plain\"><shader fs=\"" + fragment + "\" vs=\"none.vs\"/></material>";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(element.c_str()));
  OvTest::LogCapture log;
  testing::internal::CaptureStdout();
  auto definition = QF::MaterialLibrary::GetInstance().LoadDefinition(document.child("material"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(definition->GetName(), "plain");
  ASSERT_NE(definition->GetShader(), nullptr);
  EXPECT_EQ(definition->GetParameterCount(), 0);
  EXPECT_TRUE(log.Contains("Missing file: " + fragment) ||
              log.Contains("Missing file: shaders/" + fragment))
      << log.Text();
  auto material = definition->CreateMaterial("m");
  material->AddTexture("");
  EXPECT_TRUE(material->GetTextures().empty());
}

}  // namespace
