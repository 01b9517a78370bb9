// The host's InitSkimage in a program that embeds libpython: through the embedding library
// beside libOrvanta.so it appends the installation's "python" folder to the interpreter's
// module path, raising nothing and logging no error.
#include <Python.h>
#include <gtest/gtest.h>

#include <string>

#include "generated/hostrecorder.h"
#include "support/logcapture.h"

extern "C" {
void CSharp_InitSkimage();
}

namespace {

std::string LastModulePath() {
  const PyGILState_STATE lock = PyGILState_Ensure();
  std::string last;
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (path && PyList_Check(path) && PyList_Size(path) > 0) {
    if (const char* text = PyUnicode_AsUTF8(PyList_GetItem(path, PyList_Size(path) - 1)))
      last = text;
  }
  PyGILState_Release(lock);
  return last;
}

TEST(HostInitSkimage, AppendsTheInstallationsPythonFolder) {
  OvTest::HostRecorder recorder;
  OvTest::LogCapture log;
  CSharp_InitSkimage();
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
  EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
  const std::string last = LastModulePath();
  ASSERT_GE(last.size(), 8u) << last;
  EXPECT_EQ(last.substr(last.size() - 7), "/python") << last;
  EXPECT_EQ(last.front(), '/') << last;
}

}  // namespace
