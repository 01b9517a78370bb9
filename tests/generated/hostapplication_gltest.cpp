// The driver and the application started through the exports on the X server of the test
// run: a second start is reported and the frames go on, and the pictures' shorter forms are
// the full ones with their defaults.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "executiondriver.h"
#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "support/enginerun.h"
#include "support/framecounter.h"
#include "support/logcapture.h"

extern "C" {
// These declarations are written by hand, and C linkage keeps no parameter types in a symbol name.
// A signature that differs from the export's definition would still link and then pass its
// arguments wrongly. The __SWIG_n endings tell overloads apart, since C allows one function per
// name.
void* CSharp_new_ExecutionDriver();
void CSharp_delete_ExecutionDriver(void* driver);
int CSharp_ExecutionDriver_Initialize__SWIG_1(void* driver);
void CSharp_ExecutionDriver_Update(void* driver);
int CSharp_ExecutionDriver_RunAsync__SWIG_1(void* driver, unsigned int console,
                                            unsigned int autoLoop);
void CSharp_ExecutionDriver_RequestUpdate(void* driver);
void CSharp_ExecutionDriver_Wait(void* driver);
void CSharp_ExecutionDriver_Terminate(void* driver);
void* CSharp_ExecutionDriver_GetApp(void* driver);
void* CSharp_ExecutionDriver_GetHWND(void* driver);
unsigned int CSharp_ExecutionDriver_IsGoingToExit(void* driver);
void* CSharp_ovApplication_GetCore(void* app);
void* CSharp_ovApplication_OffScreenRender__SWIG_0(void* app, void* size, unsigned int alpha,
                                                   float fieldOfView);
void* CSharp_ovApplication_OffScreenRender__SWIG_1(void* app, void* size, unsigned int alpha);
void* CSharp_ovApplication_OffScreenRender__SWIG_2(void* app, void* size);
void* CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_0(void* app, void* size,
                                                           unsigned int alpha);
void* CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_1(void* app, void* size);
void* CSharp_Core_GetVirtualDisplay(void* core);
void CSharp_delete_Raster(void* raster);
}

namespace {

using OvTest::FrameCounter;
using OvTest::HostRecorder;

// The voxels of a raster the export answered (which the host would free).
std::string Bytes(void* raster) {
  const Raster& r = *static_cast<Raster*>(raster);
  // GetScanLinePtr is called through a const_cast because r is const; the data is only read. The
  // copy runs on from the first row for GetDataSize bytes, so it relies on the rows lying one
  // after another. A null pointer gives an empty string.
  const uint8_t* data = const_cast<Raster&>(r).GetScanLinePtr(0, 0);
  return data ? std::string(reinterpret_cast<const char*>(data), r.GetDataSize()) : "";
}

// Whether every byte of a raster is the same: a black or white frame shows nothing of the room.
bool Uniform(void* raster) {
  const std::string bytes = Bytes(raster);
  // The first byte is the measure: for 5 5 7 the search stops at index 2 and the answer is false.
  // A raster without data counts as uniform, so the tests that expect false also catch an empty
  // picture.
  return bytes.find_first_not_of(bytes.empty() ? '\0' : bytes[0]) == std::string::npos;
}

// The driver belongs to the fixture. m_app is only borrowed from it and must not be deleted or
// used after TearDown.
class HostDriver : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    m_driver = CSharp_new_ExecutionDriver();
    // If this fails, gtest skips the test body but still runs TearDown, so the driver is deleted
    // either way.
    ASSERT_EQ(CSharp_ExecutionDriver_Initialize__SWIG_1(m_driver), 0);
    m_app = CSharp_ExecutionDriver_GetApp(m_driver);
  }
  void TearDown() override { CSharp_delete_ExecutionDriver(m_driver); }
  HostRecorder m_recorder;
  void* m_driver = nullptr;
  void* m_app = nullptr;
};

// SetUp has already made the first start, so the Initialize call in the body is the second. It
// must answer 1 instead of 0 and leave the same Core in place, which the pointer comparison after
// it proves.
TEST_F(HostDriver, ASecondStartIsReportedAndTheFramesGoOn) {
  EXPECT_NE(CSharp_ExecutionDriver_GetHWND(m_driver), nullptr);
  void* core = CSharp_ovApplication_GetCore(m_app);
  ASSERT_NE(core, nullptr);
  EXPECT_NE(CSharp_Core_GetVirtualDisplay(core), nullptr);
  {
    OvTest::LogCapture log;
    EXPECT_EQ(CSharp_ExecutionDriver_Initialize__SWIG_1(m_driver), 1);
    EXPECT_TRUE(log.Contains("Execution Driver was previously initialized")) << log.Text();
  }
  EXPECT_EQ(CSharp_ovApplication_GetCore(m_app), core);
  FrameCounter frames;
  for (int i = 0; i < 3; ++i) CSharp_ExecutionDriver_Update(m_driver);
  EXPECT_EQ(frames.Frames(), 3);
  EXPECT_FALSE(CSharp_ExecutionDriver_IsGoingToExit(m_driver));
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostDriver, TheShorterPictureFormsPassTheDefaults) {
  glm::ivec2 size(320, 240);
  // This call spells out the values the shorter forms have to fill in, alpha 0 and a field of view
  // of 60. A changed default would show up as differing bytes below.
  void* full = CSharp_ovApplication_OffScreenRender__SWIG_0(m_app, &size, 0, 60.0f);
  void* flagged = CSharp_ovApplication_OffScreenRender__SWIG_1(m_app, &size, 0);
  void* shortest = CSharp_ovApplication_OffScreenRender__SWIG_2(m_app, &size);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(flagged, nullptr);
  ASSERT_NE(shortest, nullptr);
  const Raster& picture = *static_cast<Raster*>(full);
  EXPECT_EQ(picture.GetSize(), glm::ivec3(320, 240, 1));
  EXPECT_EQ(picture.GetDataType(), Raster::RGB8);
  EXPECT_FALSE(Uniform(full)) << "the picture is one colour throughout";
  // EXPECT_TRUE on the comparison keeps a failure readable: EXPECT_EQ would print both strings,
  // each about 320 x 240 x 3 = 230400 bytes. The three pictures are taken with no Update between
  // them, so they show the same moment.
  EXPECT_TRUE(Bytes(shortest) == Bytes(full)) << "shortest vs full";
  EXPECT_TRUE(Bytes(flagged) == Bytes(full)) << "flagged vs full";
  // The flag is passed on: with alpha the picture has four channels.
  void* withAlpha = CSharp_ovApplication_OffScreenRender__SWIG_1(m_app, &size, 1);
  EXPECT_EQ(static_cast<Raster*>(withAlpha)->GetDataType(), Raster::RGBA8);
  for (void* raster : {full, flagged, shortest, withAlpha}) CSharp_delete_Raster(raster);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostDriver, TheStereoPanoramaIsSquareAndSaysWhatItLeftOut) {
  glm::ivec2 square(64, 64);
  glm::ivec2 wide(64, 32);
  // The first panorama moves the camera to where every later one starts from.
  static_cast<ovApplication*>(m_app)->OffScreenRenderStereoVR(64);
  // The reference is put on the heap so that CSharp_delete_Raster can free it in the same loop as
  // the exports' rasters.
  void* reference = new Raster(static_cast<ovApplication*>(m_app)->OffScreenRenderStereoVR(64));
  // The capture opens after the two direct calls, so what it holds comes from the exports alone. A
  // square request without alpha leaves nothing out and must log nothing.
  OvTest::LogCapture log;
  void* plain = CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_1(m_app, &square);
  EXPECT_TRUE(log.Text().empty()) << log.Text();
  EXPECT_FALSE(Uniform(reference)) << "the panorama is one colour throughout";
  EXPECT_TRUE(Bytes(plain) == Bytes(reference)) << "plain vs reference";
  EXPECT_EQ(static_cast<Raster*>(plain)->GetSize(), glm::ivec3(64, 64, 1));

  void* cut = CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_1(m_app, &wide);
  void* flagged = CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_0(m_app, &square, 1);
  // This has to be an ASSERT because the next checks index both lines. Two lines for two calls
  // also means one warning each, in call order.
  ASSERT_EQ(log.Lines().size(), 2u) << log.Text();
  EXPECT_EQ(log.Lines()[0],
            "W: OffScreenRenderStereoVR: renders a square panorama of 64 without alpha "
            "(asked: 64 x 32)");
  EXPECT_EQ(log.Lines()[1],
            "W: OffScreenRenderStereoVR: renders a square panorama of 64 without alpha "
            "(asked: 64 x 64 with alpha)");
  EXPECT_TRUE(Bytes(cut) == Bytes(reference)) << "cut vs reference";
  EXPECT_TRUE(Bytes(flagged) == Bytes(reference)) << "flagged vs reference";
  for (void* raster : {plain, reference, cut, flagged}) CSharp_delete_Raster(raster);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

using HostAsyncDriver = OvTest::EngineTest;

// The plain engine fixture is used because HostDriver would already have initialized the driver,
// and here RunAsync has to be the first start.
TEST_F(HostAsyncDriver, TheWorkerRunsRequestedFramesAndRefusesASecondStart) {
  HostRecorder recorder;
  void* driver = CSharp_new_ExecutionDriver();
  ASSERT_EQ(CSharp_ExecutionDriver_RunAsync__SWIG_1(driver, 0, 0), 0);
  {
    FrameCounter frames;
    // Waiting after each request lets the first frame finish before the second is asked for. The
    // count of 2 then does not depend on how requests made close together are handled.
    CSharp_ExecutionDriver_RequestUpdate(driver);
    CSharp_ExecutionDriver_Wait(driver);
    CSharp_ExecutionDriver_RequestUpdate(driver);
    CSharp_ExecutionDriver_Wait(driver);
    EXPECT_EQ(frames.Frames(), 2);
    OvTest::LogCapture log;
    EXPECT_EQ(CSharp_ExecutionDriver_RunAsync__SWIG_1(driver, 0, 0), 1);
    EXPECT_TRUE(log.Contains("Execution Driver was already initialized")) << log.Text();
  }
  // The worker is ended while the driver it works for still exists; the delete comes after that.
  CSharp_ExecutionDriver_Terminate(driver);
  CSharp_delete_ExecutionDriver(driver);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
