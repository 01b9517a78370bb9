// The program cache: one program per key, failures cached, missing files reported.
#include "qfframework/qfshader/qfshadermanager.h"

#include <filesystem>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/resourcefolder.h"
#include "support/tempdir.h"

namespace {

// Writes below the same "shaders" folder that SetUp gives the manager as its base path, so tests
// pass bare file names to both.
void WriteShader(const std::string& name, const std::string& text) {
  OvTest::WriteFile(OvTest::ResourceFolder() / "shaders" / name, text);
}

const char* kManagerVertex =
    "#version 330 core\nin vec2 a_pos;\nvoid main(){ gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
// u_color is active only when B is defined, so the uniform table shows which variant was compiled.
const char* kManagerFragment =
    "#version 330 core\nuniform vec4 u_color;\nout vec4 o;\n"
    "void main(){\n#ifdef B\n o = u_color;\n#else\n o = vec4(1.0);\n#endif\n}\n";

class ShaderManagerTest : public OvTest::GLContextTest {
 protected:
  // The manager is a singleton shared by the tests. They use different file names, so a program
  // cached by one cannot answer a request in another.
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  }
};

TEST_F(ShaderManagerTest, OneProgramPerKeyReadOnce) {
  WriteShader("t.vs", kManagerVertex);
  WriteShader("t.fs", kManagerFragment);
  WriteShader(
      "t.gs",
      "#version 330 core\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
      "void main(){ for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; "
      "EmitVertex(); } }\n");
  QF::ShaderManager& manager = QF::ShaderManager::GetInstance();
  // The order is fragment, vertex, geometry, and an empty geometry name leaves that stage out. The
  // longer overload takes the defines in front.
  QF::Shader* first = manager.GetProgram("t.fs", "t.vs", "");
  ASSERT_NE(first, nullptr);
  EXPECT_GE(first->GetProgramID(), 1);
  EXPECT_EQ(first->GetUniformCount(), 0);  // u_color is compiled out without B

  QF::Shader* withGeometry = manager.GetProgram("t.fs", "t.vs", "t.gs");
  // Both lists define the same macros, but the key is the text of the list, so a different order
  // costs a second program.
  QF::Shader* ab = manager.GetProgram("A;B", "t.fs", "t.vs", "");
  QF::Shader* ba = manager.GetProgram("B;A", "t.fs", "t.vs", "");
  EXPECT_NE(withGeometry, first);
  EXPECT_GE(withGeometry->GetProgramID(), 1);
  EXPECT_NE(ab, ba);
  EXPECT_GE(ab->GetUniform("u_color").location, 0);

  // The files are read once: with them gone every key still gives its program.
  std::filesystem::remove_all(OvTest::ResourceFolder() / "shaders");
  // Starts only after the files are gone. A lookup that missed the cache would have to read them
  // and would report an error, so the empty log below proves that every request was a hit.
  OvTest::LogCapture log;
  EXPECT_EQ(manager.GetProgram("t.fs", "t.vs", ""), first);
  // An empty define list shares its key with the overload that takes none.
  EXPECT_EQ(manager.GetProgram(std::string(), "t.fs", "t.vs", ""), first);
  EXPECT_EQ(manager.GetProgram("A;B", "t.fs", "t.vs", ""), ab);
  EXPECT_EQ(manager.GetProgram("t.fs", "t.vs", "t.gs"), withGeometry);
  EXPECT_EQ(log.Text(), "");
}

TEST_F(ShaderManagerTest, AFailedProgramIsCachedAndMissingFilesAreReported) {
  // The two stages declare u_x with different types: the link fails.
  WriteShader(
      "bad.vs",
      "#version 330 core\nuniform vec3 u_x;\nvoid main(){ gl_Position = vec4(u_x, 1.0); }\n");
  WriteShader(
      "bad.fs",
      "#version 330 core\nuniform float u_x;\nout vec4 o;\nvoid main(){ o = vec4(u_x); }\n");
  QF::ShaderManager& manager = QF::ShaderManager::GetInstance();
  OvTest::LogCapture log;
  testing::internal::CaptureStdout();
  QF::Shader* bad = manager.GetProgram("bad.fs", "bad.vs", "");
  // The failed program comes back as the same object, so asking again does not repeat the compile
  // and link.
  EXPECT_EQ(manager.GetProgram("bad.fs", "bad.vs", ""), bad);
  EXPECT_TRUE(log.Contains("Error linking program:"));
  EXPECT_EQ(bad->GetUniform("u_x").location, -1);
  EXPECT_EQ(bad->GetUniform("u_x").count, 0);

  // Drops the link error, so that the messages checked next belong to the missing file.
  log.Clear();
  QF::Shader* missing = manager.GetProgram("t2.fs", "bad.vs", "");
  testing::internal::GetCapturedStdout();
  // Even a missing file yields an object, so a null check does not detect failure; callers have to
  // look at the locations or the log.
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(log.Contains("E: Missing file: shaders/t2.fs\n")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/qfframework/qfshader/qfshadermanager.cpp")) << log.Text();
  EXPECT_EQ(manager.GetProgram("t2.fs", "bad.vs", ""), missing);
}

TEST_F(ShaderManagerTest, ComputeProgramsAreCachedByTheirOwnKey) {
  WriteShader("k.cs",
              "#version 430\nlayout(local_size_x = 4) in;\nuniform ivec3 u_resultSize;\n"
              "layout(std430, binding = 0) buffer B { int v[]; };\n"
              "void main(){ v[gl_GlobalInvocationID.x] = u_resultSize.x; }\n");
  QF::ShaderManager& manager = QF::ShaderManager::GetInstance();
  QF::Shader* compute = manager.GetComputeProgram("k.cs");
  EXPECT_EQ(manager.GetComputeProgram("", "k.cs"), compute);
  // The source never tests X, so the shader code is the same, yet the define list alone makes this
  // another key.
  EXPECT_NE(manager.GetComputeProgram("X", "k.cs"), compute);
  EXPECT_GE(compute->GetUniform("u_resultSize").location, 0);
}

TEST_F(ShaderManagerTest, AGoneContextsProgramsAreBuiltAgainInTheNextOne) {
  WriteShader("gone.vs", kManagerVertex);
  WriteShader("gone.fs", kManagerFragment);
  QF::ShaderManager& manager = QF::ShaderManager::GetInstance();
  QF::Shader* before = manager.GetProgram("B", "gone.fs", "gone.vs", "");
  ASSERT_GE(before->GetUniform("u_color").location, 0);
  // The context is in fact still alive here. The call only makes the manager drop its records,
  // which is why the old program can still be queried at the end.
  manager.ForgetContext();
  QF::Shader* after = manager.GetProgram("B", "gone.fs", "gone.vs", "");
  // The old object still exists, so its address cannot have been reused and differing pointers do
  // mean a new program.
  EXPECT_NE(after, before);
  EXPECT_GE(after->GetProgramID(), 1);
  EXPECT_GE(after->GetUniform("u_color").location, 0);
  EXPECT_EQ(manager.GetProgram("B", "gone.fs", "gone.vs", ""), after);
  // Whoever kept the old program still holds a live object.
  EXPECT_GE(before->GetUniform("u_color").location, 0);
}

}  // namespace
