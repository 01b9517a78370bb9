// Shader programs: define injection (checked against the reference GLSL compiler), the
// compile report, the uniform table and the current-program record.
#include "qfframework/qfshader/qfshader.h"

#include <string>
#include <vector>

#include "platform/gl/glloader.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

// The only main sits inside "#if A", so a program built from this text links only if A reached the
// compiler. The version directive is on the second line, behind a comment, so the injection point
// is neither the start of the text nor its first line.
const char* kAcceptanceSource =
    "// c\n#version 330 core\nout vec4 o;\n#if A\nvoid main(){o=vec4(1);}\n#endif\n";

struct InjectCase {
  const char* defines;
  const char* source;
  const char* expected;
  // The number a listing gives to the first line of the resulting text: 1 minus the lines
  // inserted. Three defines and the #line directive make four lines, so 1 - 4 = -3; one define
  // gives 1 - 2 = -1; with nothing inserted it stays 1.
  int firstLine;
};

TEST(ShaderDefines, AreInjectedAfterTheVersionLineWithALineDirective) {
  const InjectCase cases[] = {
      {"A=1; B ;C=x_2", kAcceptanceSource,
       "// c\n#version 330 core\n#define A 1\n#define B\n#define C x_2\n#line 3\nout vec4 o;\n"
       "#if A\nvoid main(){o=vec4(1);}\n#endif\n",
       -3},
      // Blank lists change nothing.
      {"", kAcceptanceSource, kAcceptanceSource, 1},
      {" \t ", kAcceptanceSource, kAcceptanceSource, 1},
      // Without a version directive the defines open the text.
      {"A", "void main(){}", "#define A\n#line 1\nvoid main(){}", -1},
      // A blank instead of a semicolon ends the list after the first entry.
      {"A=1 B=2", "void main(){}", "#define A 1\n#line 1\nvoid main(){}", -1},
      // Digits end a name, and what follows it ends the list.
      {"_X9=y", "void main(){}", "#define _X\n#line 1\nvoid main(){}", -1},
      // A trailing semicolon closes the list.
      {"A; ", "void main(){}", "#define A\n#line 1\nvoid main(){}", -1},
      // Block and line comments, CRLF and a profile word stay in the version part.
      {"A", "/* x */\r\n// y\n  #  version 450 compatibility\r\nvoid main(){}",
       "/* x */\r\n// y\n  #  version 450 compatibility\r\n#define A\n#line 1\nvoid main(){}", -1},
      // "#versions" is not a version directive.
      {"A", "#versions 1\nx", "#define A\n#line 1\n#versions 1\nx", -1},
  };
  for (const InjectCase& c : cases) {
    // No case expects 0, so a call that leaves the output untouched fails the check below.
    int firstLine = 0;
    EXPECT_EQ(QF::Shader::InjectDefines(c.defines, c.source, &firstLine), c.expected)
        << "defines: " << c.defines;
    EXPECT_EQ(firstLine, c.firstLine) << "defines: " << c.defines;
  }
}

// One bad entry drops the whole list, even when a good one stands before it: "A=1;;B" has an empty
// entry and "A;=2" an entry without a name, and neither leaves a define of A behind. Compare "A=1
// B=2" in the cases above, which keeps its first entry.
TEST(ShaderDefines, AMalformedListInjectsNothingAndWarns) {
  for (const char* defines : {"1A", "A=1;;B", "A;=2", "-"}) {
    // A new capture for each list, so a warning about one cannot satisfy the check for the next.
    OvTest::LogCapture log;
    EXPECT_EQ(QF::Shader::InjectDefines(defines, kAcceptanceSource), kAcceptanceSource) << defines;
    EXPECT_TRUE(log.Contains("W: ")) << defines;
  }
}

TEST(ShaderDefines, TheInjectedTextPassesTheReferenceCompiler) {
  OvTest::TempDir dir;
  // glslangValidator picks the shader stage from the extension, so the file has to end in .frag.
  const auto file = dir / "injected.frag";
  OvTest::WriteFile(file, QF::Shader::InjectDefines("A=1; B ;C=x_2", kAcceptanceSource));
  std::string output;
  EXPECT_EQ(OvTest::RunCommand("glslangValidator " + OvTest::ShellQuote(file.string()), &output), 0)
      << output;
  // Written as "#define A = 1" the same text would not pass.
  OvTest::WriteFile(file,
                    "#version 330 core\n#define A = 1\nout vec4 o;\n#if A\n"
                    "void main(){o=vec4(1);}\n#endif\n");
  // With that define "#if A" expands to "#if = 1", which is not an expression. The failure also
  // shows that the zero status above depends on the form of the define.
  EXPECT_NE(OvTest::RunCommand("glslangValidator " + OvTest::ShellQuote(file.string()), &output),
            0);
}

// Tests on this fixture have a live GL context. Those declared with plain TEST do without one, and
// the last test in this group insists that no GL is loaded.
class ShaderTest : public OvTest::GLContextTest {};

// Two stages that compile but cannot link: u_x has two types.
const char* kClashingVertex =
    "#version 330 core\nuniform vec3 u_x;\nvoid main(){ gl_Position = vec4(u_x, 1.0); }\n";
const char* kClashingFragment =
    "#version 330 core\nuniform float u_x;\nout vec4 o;\nvoid main(){ o = vec4(u_x); }\n";

// Each input and uniform contributes to an output, because a linker may drop what is unused and
// its location would then read -1. No normal is declared, which gives the location test an absent
// attribute.
const char* kPlainVertex =
    "#version 330 core\nin vec2 a_pos;\nin vec2 a_uv;\nin float a_weight;\n"
    "uniform mat4 u_WVP;\nout vec2 v_uv;\n"
    "void main(){ v_uv = a_uv * a_weight; gl_Position = u_WVP * vec4(a_pos, 0.0, 1.0); }\n";
// Reading u_alpha[2], the last element, keeps the whole array active. With only a lower index in
// use the linker could report fewer than 3 elements.
const char* kPlainFragment =
    "#version 330 core\nin vec2 v_uv;\nuniform sampler2D u_texture;\nuniform vec4 u_color;\n"
    "uniform float u_zeta;\nuniform vec3 u_alpha[3];\nout vec4 o;\n"
    "void main(){ o = texture(u_texture, v_uv) * u_color + vec4(u_alpha[2], u_zeta); }\n";

TEST_F(ShaderTest, DefinesReachTheCompiler) {
  // "#if A" only holds with the injected define, so the program links only with it.
  const char* vertex = "#version 330 core\nvoid main(){ gl_Position = vec4(0.0); }\n";
  QF::Shader with, without;
  EXPECT_TRUE(with.BuildProgram("A=1; B ;C=x_2", vertex, kAcceptanceSource));
  // The expected failure may print, so its output is captured and dropped. Googletest allows one
  // stdout capture at a time, so each has to be ended before another starts.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(without.BuildProgram("", vertex, kAcceptanceSource));
  testing::internal::GetCapturedStdout();
}

TEST_F(ShaderTest, AFailedCompilePrintsTheNumberedListingAndTheLog) {
  QF::Shader shader;
  testing::internal::CaptureStdout();
  const uint32_t name = shader.CompileShader(
      GL_FRAGMENT_SHADER, "A=1; B ;C=x_2",
      "// c\n#version 330 core\nout vec4 o;\nvoid main(){ o = undefinedName; }", false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(name, 0u);
  const std::string errorRule = "\n  <----------------- ERROR ! ----------------->\n";
  const std::string closingRule = "\n  <------------------------------------------->\n";
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with the rule.
  ASSERT_EQ(out.rfind(errorRule, 0), 0u) << out;
  EXPECT_NE(out.find(errorRule + " -3:\t// c\n -2:\t#version 330 core\n -1:\t#define A 1\n"
                                 "  0:\t#define B\n  1:\t#define C x_2\n  2:\t#line 3\n"
                                 "  3:\tout vec4 o;\n  4:\tvoid main(){ o = undefinedName; }\n"
                                 "Compilation log:\n"),
            std::string::npos)
      << out;
  // The wording of the log is up to the driver, so only the offending identifier is looked for.
  EXPECT_NE(out.find("undefinedName"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - closingRule.size()), closingRule);
}

TEST_F(ShaderTest, ReadsStandardLocationsAndTheUniformTableInNameOrder) {
  QF::Shader shader;
  ASSERT_TRUE(shader.BuildProgram("", kPlainVertex, kPlainFragment));
  EXPECT_GE(shader.GetProgramID(), 1);
  EXPECT_GE(shader.m_aPos.location, 0);
  EXPECT_GE(shader.m_aUV.location, 0);
  EXPECT_GE(shader.m_aWeight.location, 0);
  EXPECT_EQ(shader.m_aNormal.location, -1);
  EXPECT_GE(shader.m_uWVP.location, 0);
  EXPECT_GE(shader.m_uTexture.location, 0);
  EXPECT_EQ(shader.m_uColor.type, QF::Shader::QF_FLOAT_VEC4);
  // Absent although u_WVP is present. An absent entry reads as location -1 with count 0, so
  // callers can test either field.
  EXPECT_EQ(shader.m_uW.location, -1);
  EXPECT_EQ(shader.m_uW.count, 0);

  // Uniforms of both stages are counted together, one from the vertex and four from the fragment
  // shader; the array counts once, not three times.
  EXPECT_EQ(shader.GetUniformCount(), 5);
  std::vector<std::string> names;
  std::string name;
  // FirstUniform rewinds a cursor kept in the shader. NextUniform then fills in the name and
  // returns the record, or null past the last one, which ends the loop.
  shader.FirstUniform();
  while (const QF::Shader::Uniform* record = shader.NextUniform(name)) {
    names.push_back(name);
    EXPECT_GE(record->location, 0) << name;
  }
  // Byte-wise order: capitals first; an array is listed by its first element.
  EXPECT_EQ(names,
            (std::vector<std::string>{"u_WVP", "u_alpha[0]", "u_color", "u_texture", "u_zeta"}));
  EXPECT_EQ(shader.GetUniform("u_alpha[0]").count, 3);
  EXPECT_EQ(shader.GetUniform("u_alpha[0]").type, QF::Shader::QF_FLOAT_VEC3);
  EXPECT_EQ(shader.GetUniform("u_zeta").type, QF::Shader::QF_FLOAT);
  EXPECT_EQ(shader.GetUniform("u_texture").type, QF::Shader::QF_SAMPLER_2D);

  // A copy enumerates on its own.
  QF::Shader copy = shader;
  // The loop above ran the original's cursor to the end, so the copy is rewound before it is read.
  copy.FirstUniform();
  ASSERT_NE(copy.NextUniform(name), nullptr);
  EXPECT_EQ(name, "u_WVP");
  // Copying does not build a second GL program; both objects refer to the same one.
  EXPECT_EQ(copy.GetProgramID(), shader.GetProgramID());
}

TEST_F(ShaderTest, AFailedLinkIsKeptWithEveryLocationAbsent) {
  OvTest::LogCapture log;
  QF::Shader shader;
  testing::internal::CaptureStdout();
  // The two stages declare u_x with different types.
  EXPECT_FALSE(shader.BuildProgram("", kClashingVertex, kClashingFragment));
  testing::internal::GetCapturedStdout();
  // The program object outlives the failed link, so an ID of 1 or more does not prove that the
  // program is usable. Only the result of BuildProgram tells.
  EXPECT_GE(shader.GetProgramID(), 1);
  EXPECT_TRUE(log.Contains("W: Error linking program:\n")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/qfframework/qfshader/qfshader.cpp")) << log.Text();
  const QF::Shader::Uniform absent = shader.GetUniform("u_x");
  EXPECT_EQ(absent.location, -1);
  EXPECT_EQ(absent.count, 0);
  EXPECT_EQ(shader.GetUniformCount(), 0);
}

GLint g_useCalls = 0;
// The GL entry point is a plain function pointer and cannot carry state, so the counter and the
// real function live in globals.
PFNGLUSEPROGRAMPROC g_realUseProgram = nullptr;
void CountingUseProgram(GLuint program) {
  ++g_useCalls;
  g_realUseProgram(program);
}

TEST_F(ShaderTest, UseSelectsTheProgramOnlyOnAChange) {
  QF::Shader a, b;
  ASSERT_TRUE(a.BuildProgram("", kPlainVertex, kPlainFragment));
  ASSERT_TRUE(b.BuildProgram("B", kPlainVertex, kPlainFragment));
  OvTest::ScopedGLHook hook(glad_glUseProgram, &CountingUseProgram);
  // Must be set before the first Use, because the counting function calls through this pointer and
  // it is null until then.
  g_realUseProgram = hook.Original();
  g_useCalls = 0;
  a.Use();
  a.Use();
  // The second call finds its program already in s_currentProgram and leaves GL alone.
  EXPECT_EQ(g_useCalls, 1);
  EXPECT_EQ(QF::Shader::s_currentProgram, a.GetProgramID());
  b.Use();
  a.Use();
  // Switching to b and back to a adds two real calls to the first one: 1 + 2 = 3.
  EXPECT_EQ(g_useCalls, 3);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, a.GetProgramID());
  // After the frame forgets the record, the next selection reaches GL again.
  QF::Shader::s_currentProgram = -1;
  a.Use();
  EXPECT_EQ(g_useCalls, 4);
  // A program that was never built selects none, without a GL error.
  QF::Shader unbuilt;
  unbuilt.Use();
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
  // 0 records that no program is selected, while -1 means the selection is unknown. The unbuilt
  // shader's own ID of -1 is therefore not what gets recorded.
  EXPECT_EQ(QF::Shader::s_currentProgram, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderTest, ComputeProgramsBuildAndListTheirUniforms) {
  QF::Shader shader;
  OvTest::TempDir dir;
  // Compute shaders and storage buffers need version 430, so the context must offer at least that.
  // Writing u_count to the buffer keeps the uniform active.
  OvTest::WriteFile(dir / "c.cs",
                    "#version 430\nlayout(local_size_x = 1) in;\nuniform int u_count;\n"
                    "layout(std430, binding = 0) buffer B { int v[]; };\n"
                    "void main(){ v[0] = u_count; }\n");
  QF::FileHandle file(new QF::DiskFile((dir / "c.cs").string(), QF::IFile::FILE_READ),
                      (dir / "c.cs").string());
  EXPECT_TRUE(shader.LoadComputeProgram("", file));
  EXPECT_GE(shader.GetUniform("u_count").location, 0);
  EXPECT_EQ(shader.m_aPos.location, -1);
}

TEST(ShaderWithoutContext, BuildsNothing) {
  // A precondition rather than a result: with GL loaded, the failures expected below would not
  // occur.
  ASSERT_FALSE(QF::GL::IsLoaded());
  QF::Shader shader;
  EXPECT_FALSE(shader.BuildProgram("", kPlainVertex, kPlainFragment));
  EXPECT_EQ(shader.CompileShader(GL_VERTEX_SHADER, "", kPlainVertex, false), 0u);
  EXPECT_EQ(shader.GetProgramID(), -1);
  shader.Use();
  // In a live context an unbuilt shader records 0; here the record reads -1.
  EXPECT_EQ(QF::Shader::s_currentProgram, -1);
}

}  // namespace
