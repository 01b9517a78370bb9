// The embedding library as the managed host meets it: a program that links the engine and no
// Python runtime of its own. The engine opens the library beside itself, the library brings
// Debian's interpreter, and numpy's own extension modules (which expect the runtime's
// symbols to be visible to them) load inside it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"

extern "C" {
void* CSharp_GetRasterAsNumpyArray__SWIG_1(void* raster);
void* CSharp_GetRasterFromNumpyArray(void* array);
}

namespace {

TEST(EmbeddedHostWithoutPython, ArraysRoundTripThroughTheLibrarysOwnInterpreter) {
  // Nothing of Python is loaded before the first export that needs it.
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "Py_IsInitialized"), nullptr);
  OvTest::HostRecorder recorder;
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 2, 3));
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 15; ++i) raster.GetScanLinePtr(y, z)[i] = uint8_t(z * 50 + y * 20 + i);
  void* array = CSharp_GetRasterAsNumpyArray__SWIG_1(&raster);
  ASSERT_NE(array, nullptr);
  Raster* back = static_cast<Raster*>(CSharp_GetRasterFromNumpyArray(array));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetDataType(), Raster::RGB8);
  EXPECT_EQ(back->GetSize(), glm::ivec3(5, 2, 3));
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 15; ++i)
        ASSERT_EQ(back->GetScanLinePtr(y, z)[i], raster.GetScanLinePtr(y, z)[i]) << i << y << z;
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
  delete back;
}

}  // namespace
