// Extension checks against the driver's own listing, and the draining of GL errors.
#include "qfframework/qfglextensions.h"

#include <set>
#include <sstream>

#include "platform/gl/glloader.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

class GLExtensionsTest : public OvTest::GLContextTest {};

// The names under glxinfo's "OpenGL extensions:" (the compatibility context's list).
std::set<std::string> GlxinfoExtensions() {
  std::string output;
  OvTest::RunCommand("glxinfo", &output);
  std::set<std::string> names;
  std::istringstream lines(output);
  std::string line;
  bool inList = false;
  while (std::getline(lines, line)) {
    if (line == "OpenGL extensions:") {
      inList = true;
      continue;
    }
    if (inList && (line.empty() || line[0] != ' ')) break;
    if (!inList) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (!word.empty() && word.back() == ',') word.pop_back();
      if (!word.empty()) names.insert(word);
    }
  }
  return names;
}

TEST_F(GLExtensionsTest, TheLoggedListIsTheDriversAndIsLoggedOnce) {
  OvTest::LogCapture log;
  EXPECT_TRUE(HasSPIRV());
  EXPECT_TRUE(HasGeometryShaders());
  EXPECT_TRUE(HasShader4());
  EXPECT_TRUE(CheckExtension("GL_EXT_texture_compression_s3tc"));
  EXPECT_FALSE(CheckExtension("gl_ext_texture_compression_s3tc"));
  EXPECT_FALSE(CheckExtension("GL_NOT_AN_EXTENSION"));

  std::set<std::string> logged;
  int headers = 0;
  for (const std::string& line : log.Lines()) {
    if (line == "I: Available OpenGL extensions:") ++headers;
    if (line.rfind("I: \t- ", 0) == 0) logged.insert(line.substr(6));
  }
  EXPECT_EQ(headers, 1);
  const std::set<std::string> expected = GlxinfoExtensions();
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(logged, expected);
}

TEST_F(GLExtensionsTest, PendingErrorsAreDrainedAndNamed) {
  OvTest::LogCapture log;
  EXPECT_FALSE(QF::CheckGLError(true));
  glEnable(0xFFFF);
  EXPECT_TRUE(QF::CheckGLError(true));
  EXPECT_EQ(log.Text(), "GL: GL_INVALID_ENUM\n");
  EXPECT_FALSE(QF::CheckGLError(true));
  // Without printing, the queue is drained all the same.
  glEnable(0xFFFF);
  EXPECT_TRUE(QF::CheckGLError(false));
  EXPECT_FALSE(QF::CheckGLError(false));
  EXPECT_EQ(log.Text(), "GL: GL_INVALID_ENUM\n");
}

int g_nextError = 0;
GLenum FakeGetError() {
  static const GLenum queue[] = {0x0505, 0x1234, 0x0501, 0x0507, 0};
  return queue[g_nextError < 4 ? g_nextError++ : 4];
}

TEST_F(GLExtensionsTest, EveryErrorHasAName) {
  OvTest::ScopedGLHook hook(glad_glGetError, &FakeGetError);
  OvTest::LogCapture log;
  g_nextError = 0;
  EXPECT_TRUE(QF::CheckGLError(true));
  EXPECT_EQ(log.Text(),
            "GL: GL_OUT_OF_MEMORY\nGL: Unknown error\nGL: GL_INVALID_VALUE\nGL: GL_CONTEXT_LOST\n");
}

TEST(GLExtensionsWithoutContext, AnswerFalseAndLogNothing) {
  ASSERT_FALSE(QF::GL::IsLoaded());
  OvTest::LogCapture log;
  EXPECT_FALSE(CheckExtension("GL_ARB_gl_spirv"));
  EXPECT_FALSE(HasGeometryShaders());
  EXPECT_FALSE(QF::CheckGLError(true));
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
