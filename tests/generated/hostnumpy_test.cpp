// Rasters to and from numpy arrays as the managed host calls them, without Python. The engine
// reaches Python only through the embedding library beside it; this program links the engine
// statically, so none lies beside the engine's code: every form answers null with one error
// line naming it, a null raster is still refused first, and the engine library itself never
// links libpython. (tests/ovpy/ runs the same exports with the library.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_GetRasterAsNumpyArray__SWIG_0(void* raster, unsigned int channelAxis);
void* CSharp_GetRasterAsNumpyArray__SWIG_1(void* raster);
void* CSharp_GetRasterFromNumpyArray(void* array);
}

namespace {

using OvTest::HostRecorder;

std::vector<std::string> ErrorLines(const OvTest::LogCapture& log) {
  std::vector<std::string> errors;
  for (const std::string& line : log.Lines())
    if (line.rfind("E: ", 0) == 0) errors.push_back(line);
  return errors;
}

TEST(HostNumpy, ANullRasterIsRefusedBeforePythonIsLookedFor) {
  HostRecorder recorder;
  OvTest::LogCapture log;
  EXPECT_EQ(CSharp_GetRasterAsNumpyArray__SWIG_0(nullptr, 1), nullptr);
  OvTest::ExpectRaisedNull("Raster const & type is null");
  EXPECT_EQ(CSharp_GetRasterAsNumpyArray__SWIG_1(nullptr), nullptr);
  OvTest::ExpectRaisedNull("Raster const & type is null");
  EXPECT_TRUE(ErrorLines(log).empty()) << log.Text();
}

void HostNumpyEveryFormAnswersNullAndSaysSo() {
  HostRecorder recorder;
  Raster raster = Raster::ConstructEmpty(Raster::RG16, glm::ivec3(4, 3, 2));
  // Any address: without Python nothing reads it.
  int notAnArray = 0;
  struct Form {
    const char* name;
    void* (*call)(Raster&, void*);
  };
  const Form forms[] = {
      {"CSharp_GetRasterAsNumpyArray__SWIG_0",
       [](Raster& r, void*) { return CSharp_GetRasterAsNumpyArray__SWIG_0(&r, 0); }},
      {"CSharp_GetRasterAsNumpyArray__SWIG_1",
       [](Raster& r, void*) { return CSharp_GetRasterAsNumpyArray__SWIG_1(&r); }},
      {"CSharp_GetRasterFromNumpyArray",
       [](Raster&, void* array) { return CSharp_GetRasterFromNumpyArray(array); }},
  };
  // Twice: the library is looked for once, and the second round answers the same.
  for (int round = 0; round < 2; ++round) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(form.name) + " round " + std::to_string(round));
      OvTest::LogCapture log;
      EXPECT_EQ(form.call(raster, &notAnArray), nullptr);
      EXPECT_EQ(ErrorLines(log), std::vector<std::string>{std::string("E: ") + form.name +
                                                          ": Python is not available"});
      EXPECT_TRUE(HostRecorder::Exceptions().empty());
      // The first call of the process says why the library could not be used; no later one.
      const bool first = round == 0 && &form == &forms[0];
      EXPECT_EQ(log.Contains("libOrvantaPython.so"), first) << log.Text();
    }
  }
  EXPECT_EQ(raster.GetSize(), glm::ivec3(4, 3, 2));
  EXPECT_EQ(raster.GetDataType(), Raster::RG16);
}

// In a process of its own: the library is looked for at the first call of the process, which
// an earlier test of the program run whole may have made.
TEST(HostNumpy, WithoutTheEmbeddingLibraryEveryFormAnswersNullAndSaysSo) {
  OV_EXPECT_IN_FRESH_PROCESS(HostNumpyEveryFormAnswersNullAndSaysSo());
}

TEST(HostNumpy, TheEngineLibraryDoesNotLinkPython) {
  const std::string library = OvTest::ShellQuote(OV_ENGINE_LIBRARY);
  std::string dynamic;
  ASSERT_EQ(OvTest::RunCommand("readelf -d " + library, &dynamic), 0);
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libpython"), std::string::npos) << dynamic;
  std::string loaded;
  ASSERT_EQ(OvTest::RunCommand("ldd " + library, &loaded), 0);
  ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("libpython"), std::string::npos) << loaded;
}

}  // namespace
