// The distance field on Mesa's llvmpipe against scipy's exact Euclidean distance transform
// and against its CPU mirror.
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "support/countingmirrors.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Runs DistanceFieldFilter on small R8 volumes and compares the result voxel by voxel with fields
// obtained in other ways. The same voxels go in as texture and as raster, and the filter writes
// its field over the raster, so the untouched source stays available for the reference fields. In
// a field, background is 0 and foreground starts at 128 beside the background, rising with
// distance until it stops at 255.
class DistanceFieldFilterTest : public OvTest::ComputeShaderTest {};

// Overlapping balls and boxes of foreground (200) on background (30).
Raster Shapes(const glm::ivec3& n, const glm::vec3& voxel) {
  Raster r = Raster::ConstructEmpty(Raster::R8, n);
  // The fixed seed repeats the same draws on every run, so a failure can be reproduced.
  std::mt19937 random(3);
  std::vector<std::pair<glm::vec3, float>> balls;
  // Centres are scaled from voxels to physical units, and the radii, 2 to 10, are physical
  // already. With voxels of 0.5, 0.5 and 1, a radius of 2 covers four voxels along x but two along
  // z.
  for (int k = 0; k < 12; ++k)
    balls.push_back({glm::vec3(random() % n.x, random() % n.y, random() % n.z) * voxel,
                     2.0f + float(random() % 9)});
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x) {
        const glm::vec3 p = glm::vec3(x, y, z) * voxel;
        // The box is given in voxel indices, x 41 to 59 and y 6 to 19, and runs through every
        // slice, so it touches both z faces.
        bool inside = x > 40 && x < 60 && y > 5 && y < 20;
        for (const auto& [c, radius] : balls) inside = inside || glm::length(p - c) < radius;
        r.GetScanLinePtr(y, z)[x] = inside ? 200 : 30;
      }
  return r;
}

TEST_F(DistanceFieldFilterTest, MatchesScipyAndItsMirror) {
  // Three different sides and a voxel twice as long in z make swapped axes or ignored spacing show
  // up as differences.
  const glm::ivec3 n(64, 50, 30);
  const glm::vec3 voxel(0.5f, 0.5f, 1.0f);
  const float threshold = 0.4f;
  const Raster shapes = Shapes(n, voxel);

  auto texture = std::make_shared<VolumeTexture>();
  texture->SetRaster(shapes);
  auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R8, n));
  // One copy from the first scan line fills the whole raster, which needs both rasters to have the
  // same size and format and their lines to lie without gaps.
  std::memcpy(raster->GetScanLinePtr(0, 0), shapes.GetScanLinePtr(0, 0), shapes.GetDataSize());
  DistanceFieldFilter filter(voxel, threshold);
  filter.SetTexture(texture);
  filter.SetRaster(raster);
  std::shared_ptr<Raster> result;
  filter.Apply(result);
  ASSERT_TRUE(result && result->Valid());
  EXPECT_EQ(result.get(), raster.get());  // in place
  ASSERT_EQ(result->GetSize(), n);

  OvTest::TempDir dir;
  {
    // The inner scope closes the stream, so the file is complete before Python reads it.
    std::ofstream out(dir / "shapes.u8", std::ios::binary);
    out.write(reinterpret_cast<const char*>(shapes.GetScanLinePtr(0, 0)), shapes.GetDataSize());
  }
  std::string output;
  // NumPy's order is z, y, x, hence the reversed shape and sampling. The threshold becomes 255 *
  // 0.4 = 102, so 200 is foreground and 30 is not. A voxel 0.5 from the background has distance 1
  // and gets 128; one 1.0 away has distance 2 and gets 136; from 16.875 on the value is 255.
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), R"(
import sys, numpy as np
from scipy import ndimage
d = sys.argv[1]
v = np.fromfile(d + '/shapes.u8', dtype=np.uint8).reshape(30, 50, 64)
fg = v >= max(1, round(255 * 0.4))
dist = ndimage.distance_transform_edt(fg, sampling=(1.0, 0.5, 0.5)) / 0.5
field = np.where(fg, np.minimum(255, 128 + np.floor(8 * (dist - 1))), 0).astype(np.uint8)
field.tofile(d + '/field.u8')
)",
                                &output),
            0)
      << output;
  std::ifstream in(dir / "field.u8", std::ios::binary);
  std::vector<uint8_t> exact(size_t(n.x) * n.y * n.z);
  in.read(reinterpret_cast<char*>(exact.data()), std::streamsize(exact.size()));
  // A missing or short file sets the stream's fail state and stops the test here.
  ASSERT_TRUE(in);

  const Raster mirror = OvTest::MirrorDistanceField(shapes, threshold, voxel);
  size_t withinOneStep = 0, foreground = 0, i = 0;
  int worstAgainstMirror = 0;
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x, ++i) {
        const int gpu = result->GetScanLinePtr(y, z)[x];
        withinOneStep += std::abs(gpu - int(exact[i])) <= 1;
        foreground += exact[i] != 0;
        worstAgainstMirror =
            std::max(worstAgainstMirror, std::abs(gpu - int(mirror.GetScanLinePtr(y, z)[x])));
      }
  // Of 96000 voxels, up to 480 may be more than one step from the exact field; the mirror below
  // allows no such exceptions.
  EXPECT_GE(double(withinOneStep) / double(exact.size()), 0.995);
  // Guards against a nearly empty field, where matching zeros alone would pass. The box gives 19 *
  // 14 * 30 = 7980 voxels, short of the 9600 needed, so the balls must contribute.
  EXPECT_GT(foreground, exact.size() / 10);
  EXPECT_LE(worstAgainstMirror, 1);
}

// Small fields: one voxel (no propagation pass), all background, one foreground voxel.
TEST_F(DistanceFieldFilterTest, SmallFields) {
  struct Case {
    glm::ivec3 size;
    uint8_t fill;
    glm::ivec3 foreground;
    uint8_t expectedAtForeground;
  };
  // A lone foreground voxel is one voxel from the background, so it gets 128. The single-voxel
  // volume has no background at all and gets 255, which shows that the volume's border does not
  // count as background.
  for (const Case& c : std::vector<Case>{{{1, 1, 1}, 0, {0, 0, 0}, 255},
                                         {{4, 4, 4}, 0, {1, 2, 3}, 128},
                                         {{9, 3, 2}, 0, {4, 1, 0}, 128}}) {
    Raster r = Raster::ConstructEmpty(Raster::R8, c.size);
    // Scan lines are addressed by y and z, then indexed by x: {1, 2, 3} sets element 1 of line (2,
    // 3).
    r.GetScanLinePtr(c.foreground.y, c.foreground.z)[c.foreground.x] = 255;
    auto texture = std::make_shared<VolumeTexture>();
    texture->SetRaster(r);
    DistanceFieldFilter filter(glm::vec3(1), 0.5f);
    filter.SetTexture(texture);
    filter.SetRaster(std::make_shared<Raster>(r));
    std::shared_ptr<Raster> result;
    filter.Apply(result);
    ASSERT_TRUE(result->Valid());
    for (int z = 0; z < c.size.z; ++z)
      for (int y = 0; y < c.size.y; ++y)
        for (int x = 0; x < c.size.x; ++x)
          EXPECT_EQ(result->GetScanLinePtr(y, z)[x],
                    glm::ivec3(x, y, z) == c.foreground ? c.expectedAtForeground : 0);
  }
}

}  // namespace
