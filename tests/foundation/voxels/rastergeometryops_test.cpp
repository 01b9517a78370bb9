#include <gtest/gtest.h>

#include <glm/gtc/packing.hpp>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/voxels/raster.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

// A raster whose voxel (x, y, z) holds the value f(x, y, z) in its first sample.
template <typename T, typename F>
Raster Filled(Raster::DataType type, glm::ivec3 size, F f) {
  Raster r = Raster::ConstructEmpty(type, size);
  const uint32_t bpv = r.GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        T v = T(f(x, y, z));
        std::memcpy(r.GetScanLinePtr(y, z) + size_t(x) * bpv, &v, sizeof v);
      }
  return r;
}

template <typename T>
T At(const Raster& r, int x, int y, int z) {
  T v;
  std::memcpy(&v, r.GetScanLinePtr(y, z) + size_t(x) * r.GetBytesPerVoxel(), sizeof v);
  return v;
}

// Eight values in child order in a (2, 2, 2) raster.
template <typename T>
Raster Children(Raster::DataType type, std::vector<T> v) {
  return Filled<T>(type, {2, 2, 2}, [&](int x, int y, int z) { return v[size_t(x + 2 * y + 4 * z)]; });
}

TEST(RasterGeometryOps, DownSampleMeanAndMajority) {
  EXPECT_EQ(At<uint8_t>(Children<uint8_t>(Raster::R8, {0, 1, 1, 1, 1, 1, 1, 1}).DownSample2X(), 0, 0, 0), 1);
  EXPECT_EQ(At<uint8_t>(Children<uint8_t>(Raster::R8, {0, 0, 0, 0, 1, 1, 1, 1}).DownSample2X(), 0, 0, 0), 1);
  EXPECT_EQ(At<uint32_t>(Children<uint32_t>(Raster::R32, std::vector<uint32_t>(8, 0xFFFFFFFFu)).DownSample2X(), 0, 0, 0),
            0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(At<float>(Children<float>(Raster::RF, {0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f}).DownSample2X(), 0, 0, 0),
                  0.375f);
  EXPECT_FLOAT_EQ(At<float>(Children<float>(Raster::RF, std::vector<float>(8, 0.4f)).DownSample2X(), 0, 0, 0), 0.4f);
  // Half floats are averaged as floats.
  std::vector<uint16_t> halves;
  for (float f : {0.5f, 1.5f, 0.5f, 1.5f, -0.5f, 2.5f, 0.5f, 1.5f}) halves.push_back(glm::packHalf1x16(f));
  EXPECT_EQ(glm::unpackHalf1x16(At<uint16_t>(Children<uint16_t>(Raster::RHF, halves).DownSample2X(), 0, 0, 0)), 1.0f);
  auto majority = [](std::vector<uint16_t> v) {
    return At<uint16_t>(Children<uint16_t>(Raster::R16, v).DownSample2X(glm::ivec3(0), true), 0, 0, 0);
  };
  EXPECT_EQ(majority({7, 9, 9, 7, 3, 3, 3, 7}), 3);
  EXPECT_EQ(majority({1, 2, 3, 4, 5, 6, 7, 8}), 1);
  EXPECT_EQ(majority({5, 5, 5, 5, 5, 5, 5, 5}), 5);
  // One-byte voxels count their 8-bit values.
  EXPECT_EQ(At<uint8_t>(Children<uint8_t>(Raster::R8, {7, 9, 9, 7, 3, 3, 3, 7}).DownSample2X(glm::ivec3(0), true), 0, 0, 0), 3);
  // Mean per channel.
  Raster rg = Filled<uint16_t>(Raster::RG16, {2, 2, 2}, [](int, int, int) { return 0; });
  for (int i = 0; i < 8; ++i) {
    uint16_t v[2] = {uint16_t(i), uint16_t(1000)};
    std::memcpy(rg.GetScanLinePtr((i >> 1) & 1, i >> 2) + (i & 1) * 4, v, 4);
  }
  Raster half = rg.DownSample2X();
  EXPECT_EQ(At<uint16_t>(half, 0, 0, 0), 4);  // 28 / 8 = 3.5 rounds up
  uint16_t second;
  std::memcpy(&second, half.GetScanLinePtr(0, 0) + 2, 2);
  EXPECT_EQ(second, 1000);
}

TEST(RasterGeometryOps, DownSampleSizesAndBorder) {
  EXPECT_EQ(Raster::ConstructEmpty(Raster::R8, {5, 4, 3}).DownSample2X().GetSize(), glm::ivec3(2, 2, 1));
  EXPECT_EQ(Raster::ConstructEmpty(Raster::R8, {1, 4, 4}).DownSample2X().GetDataSize(), 0u);
  // Border (1, 0, 0) on x size 4: result x = 1 uses source x = 2 only.
  Raster src = Filled<uint8_t>(Raster::R8, {4, 2, 2}, [](int x, int, int) { return x == 3 ? 200 : 10 * x; });
  Raster d = src.DownSample2X({1, 0, 0});
  EXPECT_EQ(At<uint8_t>(d, 0, 0, 0), 5);   // (0 + 10) / 2
  EXPECT_EQ(At<uint8_t>(d, 1, 0, 0), 20);
}

TEST(RasterGeometryOps, DownSampleAgreesWithNumpyOnLargeBlocks) {
  OvTest::TempDir dir;
  std::mt19937 rng(5);
  std::string script = "import numpy as np\nd = '" + dir.Str() + "/'\n";
  for (Raster::DataType type : {Raster::R8, Raster::R16}) {
    Raster r = Raster::ConstructEmpty(type, {256, 256, 256});
    uint8_t* p = r.GetScanLinePtr(0, 0);
    for (uint64_t i = 0; i < r.GetDataSize(); ++i) p[i] = uint8_t(rng());
    Raster h = r.DownSample2X();
    std::string name = type == Raster::R8 ? "u1" : "u2";
    OvTest::WriteFile(dir / (name + "a"), std::string(reinterpret_cast<const char*>(p), r.GetDataSize()));
    OvTest::WriteFile(dir / (name + "h"), std::string(reinterpret_cast<const char*>(h.GetScanLinePtr(0, 0)), h.GetDataSize()));
    script += "a = np.fromfile(d + '" + name + "a', dtype='<" + name + "').astype(np.int64).reshape(128, 2, 128, 2, 128, 2)\n"
              "h = np.fromfile(d + '" + name + "h', dtype='<" + name + "').reshape(128, 128, 128)\n"
              "assert np.array_equal(h, (a.sum((1, 3, 5)) + 4) // 8), '" + name + "'\n";
  }
  script += "print('ok')\n";
  OvTest::WriteFile(dir / "check.py", script);
  std::string out;
  OvTest::RunCommand("/usr/bin/python3 " + (dir / "check.py").string() + " 2>&1", &out);
  EXPECT_EQ(out, "ok\n");
}

TEST(RasterGeometryOps, ClearCropAndPlace) {
  auto value = [](int x, int y, int z) { return 1 + x + 10 * y + 100 * z; };
  Raster src = Filled<uint16_t>(Raster::R16, {4, 3, 2}, value);
  Raster crop = src.Crop({1, 1, 1}, {2, 2, 1});
  EXPECT_EQ(At<uint16_t>(crop, 0, 0, 0), value(1, 1, 1));
  EXPECT_EQ(At<uint16_t>(crop, 1, 1, 0), value(2, 2, 1));
  Raster whole = src.Crop({0, 0, 0}, {4, 3, 2});
  EXPECT_EQ(std::memcmp(whole.GetScanLinePtr(0, 0), src.GetScanLinePtr(0, 0), src.GetDataSize()), 0);
  EXPECT_NE(whole.GetScanLinePtr(0, 0), src.GetScanLinePtr(0, 0));

  Raster target = Raster::ConstructEmpty(Raster::R16, {6, 4, 3});
  target.Place(crop, {4, 2, 2});
  EXPECT_EQ(At<uint16_t>(target, 4, 2, 2), value(1, 1, 1));
  EXPECT_EQ(At<uint16_t>(target, 5, 3, 2), value(2, 2, 1));
  target.Clear({5, 3, 2}, {1, 1, 1});
  EXPECT_EQ(At<uint16_t>(target, 5, 3, 2), 0);
  EXPECT_EQ(At<uint16_t>(target, 4, 3, 2), value(1, 2, 1));

}

TEST(RasterGeometryOps, UpSampledResizedAndResize) {
  Raster two = Filled<uint8_t>(Raster::R8, {2, 2, 2}, [](int x, int y, int z) { return 1 + x + 2 * y + 4 * z; });
  Raster target = Raster::ConstructEmpty(Raster::R8, {4, 4, 4});
  target.PlaceUpSampled(two, {2, 2, 2}, {3, 0, 0});
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At<uint8_t>(target, x, y, z), x == 3 ? 1 + 2 * (y / 2) + 4 * (z / 2) : 0);

  Raster line = Filled<uint8_t>(Raster::R8, {3, 1, 1}, [](int x, int, int) { return 10 + x; });
  Raster shrunk = line.Resize({2, 1, 1});
  EXPECT_EQ(At<uint8_t>(shrunk, 0, 0, 0), 10);
  EXPECT_EQ(At<uint8_t>(shrunk, 1, 0, 0), 12);
  Raster grown = Filled<uint8_t>(Raster::R8, {2, 1, 1}, [](int x, int, int) { return 10 + x; }).Resize({4, 1, 1});
  EXPECT_EQ(std::vector<uint8_t>(grown.GetScanLinePtr(0, 0), grown.GetScanLinePtr(0, 0) + 4),
            (std::vector<uint8_t>{10, 10, 11, 11}));
  EXPECT_EQ(line.Resize({0, 1, 1}).GetDataSize(), 0u);
  EXPECT_EQ(line.Resize({-2, 1, 1}).GetDataSize(), 0u);

  Raster box = Raster::ConstructEmpty(Raster::R8, {5, 1, 1});
  box.PlaceResized(line, {1, 0, 0}, {4, 1, 1});  // 3 -> 4 samples 0, 1, 1, 2
  EXPECT_EQ(std::vector<uint8_t>(box.GetScanLinePtr(0, 0), box.GetScanLinePtr(0, 0) + 5),
            (std::vector<uint8_t>{0, 10, 11, 11, 12}));
}

TEST(RasterGeometryOps, RefusedBoxesWriteNothing) {
  struct Case {
    const char* name;
    void (*op)(Raster& target);
    const char* message;
  };
  const Case cases[] = {
      {"clear sticks out", [](Raster& t) { t.Clear({3, 0, 0}, {2, 1, 1}); }, "Can not clear region, out of bounds!"},
      {"place sticks out", [](Raster& t) { t.Place(Raster::ConstructEmpty(Raster::R8, {2, 2, 2}), {3, 0, 0}); },
       "Can not place, out of bounds!"},
      {"place other type", [](Raster& t) { t.Place(Raster::ConstructEmpty(Raster::R16, {1, 1, 1}), {0, 0, 0}); },
       "Different datatypes!"},
      {"place negative", [](Raster& t) { t.Place(Raster::ConstructEmpty(Raster::R8, {2, 2, 2}), {-1, 0, 0}); }, ""},
      {"resized sticks out", [](Raster& t) { t.PlaceResized(Raster::ConstructEmpty(Raster::R8, {1, 1, 1}), {0, 0, 0}, {5, 1, 1}); },
       "Can not place, out of bounds!"},
      {"up-sampled other type", [](Raster& t) { t.PlaceUpSampled(Raster::ConstructEmpty(Raster::R16, {1, 1, 1}), {2, 2, 2}, {0, 0, 0}); },
       "Different datatypes!"},
      {"up-sampled factor 0", [](Raster& t) { t.PlaceUpSampled(Raster::ConstructEmpty(Raster::R8, {1, 1, 1}), {0, 2, 2}, {0, 0, 0}); }, ""},
      {"place retagged", [](Raster& t) {
         Raster r = Raster::ConstructEmpty(Raster::R8, {2, 2, 2});
         t.SetDataType(Raster::R16);
         r.SetDataType(Raster::R16);
         t.Place(r, {0, 0, 0});
         t.SetDataType(Raster::R8);
       }, "Raster data does not match its size and type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster t = Filled<uint8_t>(Raster::R8, {4, 4, 4}, [](int, int, int) { return 9; });
    OvTest::LogCapture log;
    c.op(t);
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(At<uint8_t>(t, x, y, z), 9);
    if (*c.message) {
      EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
  }
  OvTest::LogCapture log;
  Raster t = Filled<uint8_t>(Raster::R8, {4, 4, 4}, [](int, int, int) { return 9; });
  Raster crop = t.Crop({3, 3, 3}, {2, 2, 2});
  EXPECT_TRUE(log.Contains("Can not crop, out of bounds!"));
  EXPECT_EQ(crop.GetSize(), glm::ivec3(2));
  EXPECT_EQ(At<uint8_t>(crop, 1, 1, 1), 0);
}

// A target retagged to a smaller type keeps its longer buffer: a placement that covers it
// whole copies the rows of the source, never the target's byte length out of the source.
TEST(RasterGeometryOps, WholePlacementIntoALongerBufferCopiesOnlyTheRows) {
  const glm::ivec3 size{4, 4, 1};
  const Raster piece = Filled<uint8_t>(Raster::R8, size, [](int x, int y, int) { return 1 + x + 4 * y; });
  using Op = void (*)(Raster&, const Raster&);
  const std::pair<const char*, Op> cases[] = {
      {"place", [](Raster& t, const Raster& r) { t.Place(r, {0, 0, 0}); }},
      {"place resized", [](Raster& t, const Raster& r) { t.PlaceResized(r, {0, 0, 0}, r.GetSize()); }},
      {"place up-sampled", [](Raster& t, const Raster& r) { t.PlaceUpSampled(r, {1, 1, 1}, {0, 0, 0}); }},
  };
  for (const auto& [name, op] : cases) {
    SCOPED_TRACE(name);
    Raster target = Raster::ConstructEmpty(Raster::R32, size);  // 64 bytes
    std::memset(target.GetScanLinePtr(0, 0), 9, target.GetDataSize());
    target.SetDataType(Raster::R8);  // rows now take 16 of them
    op(target, piece);
    const uint8_t* bytes = target.GetScanLinePtr(0, 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(bytes[i], 1 + i);
    for (uint64_t i = 16; i < target.GetDataSize(); ++i) ASSERT_EQ(bytes[i], 9) << i;
  }
}

class RasterGeometryOpsMapped : public OvTest::TempHomeTest {};

// Rasters made from a file-mapped one (ConstructEmpty with it as model) carry its flag over a
// buffer of their own. The pages that a write or a crop hands back must read back unchanged
// there as in the mapped raster itself.
TEST_F(RasterGeometryOpsMapped, ReleasedPagesKeepTheirBytes) {
  const glm::ivec3 size{4096, 4, 2};  // 32 KiB of R8: eight whole pages
  Raster mapped =
      Raster::ConstructEmptyFileMapped(Raster::R8, size, (Home() / "scratch.map").string());
  ASSERT_TRUE(mapped.IsFileMapped());
  const Raster piece = Filled<uint8_t>(Raster::R8, size, [](int x, int y, int z) {
    return (x * 7 + y * 13 + z * 29) % 251 + 1;
  });
  const Raster half = piece.Crop({0, 0, 0}, {2048, 2, 1});
  struct Case {
    const char* name;
    std::function<void(Raster&)> op;
  };
  const Case cases[] = {
      {"place whole", [&](Raster& t) { t.Place(piece, {0, 0, 0}); }},
      {"place rows", [&](Raster& t) { t.Place(half, {1024, 1, 1}); }},
      {"place resized", [&](Raster& t) { t.PlaceResized(piece, {0, 0, 0}, size); }},
      {"place resized scaled", [&](Raster& t) { t.PlaceResized(half, {0, 0, 0}, size); }},
      {"place up-sampled", [&](Raster& t) { t.PlaceUpSampled(half, {2, 2, 2}, {0, 0, 0}); }},
      {"crop", [&](Raster& t) { t.Crop({1, 1, 1}, {8, 2, 1}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster plain = Raster::ConstructEmpty(Raster::R8, size);
    Raster flagged = Raster::ConstructEmpty(mapped);
    ASSERT_TRUE(flagged.IsFileMapped());
    for (Raster* t : {&plain, &flagged, &mapped}) {
      std::memset(t->GetScanLinePtr(0, 0), 0x5A, t->GetDataSize());
      c.op(*t);
    }
    EXPECT_EQ(std::memcmp(flagged.GetScanLinePtr(0, 0), plain.GetScanLinePtr(0, 0), plain.GetDataSize()), 0);
    EXPECT_EQ(std::memcmp(mapped.GetScanLinePtr(0, 0), plain.GetScanLinePtr(0, 0), plain.GetDataSize()), 0);
  }
}

}  // namespace
