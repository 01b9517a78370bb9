// The counting points' mask pass under Mesa: the compute shader "Inject.cs" writes mask id 1
// into the voxel of every point, through the volume renderer's mask texture.
#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "support/volumegl.h"

namespace {

class CountingPointsMaskTest : public OvTest::VolumeGLTest {};

Raster ReadMask(DenseVoxelRenderer& renderer) {
  VolumeTexture texture = renderer.GetMaskTexture();
  Raster mask = Raster::ConstructEmpty(Raster::R16, texture.GetSize());
  EXPECT_TRUE(texture.ReadBack(mask, GL_RED, GL_UNSIGNED_SHORT));
  return mask;
}

uint16_t At(const Raster& mask, int x, int y, int z) {
  return reinterpret_cast<const uint16_t*>(mask.GetScanLinePtr(y, z))[x];
}

TEST_F(CountingPointsMaskTest, PointsBecomeMaskVoxels) {
  DenseVoxelRenderer renderer;
  renderer.SetVolumeSize(glm::ivec3(16));
  // The ROI box (0,0,0)-(32,32,32) spans 16 mask voxels: two project units per voxel.
  const std::vector<glm::vec3> points = {{1, 1, 1}, {7, 9, 31}, {20.5f, 3, 17}};
  ASSERT_TRUE(CountingPointManager::WritePointsMask(renderer, points, glm::vec3(0), glm::vec3(32),
                                                    glm::ivec3(16)));
  EXPECT_TRUE(renderer.IsMaskDirty());
  const Raster mask = ReadMask(renderer);
  EXPECT_EQ(At(mask, 0, 0, 0), 1);
  EXPECT_EQ(At(mask, 3, 4, 15), 1);
  EXPECT_EQ(At(mask, 10, 1, 8), 1);
  int set = 0;
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) set += At(mask, x, y, z) != 0;
  EXPECT_EQ(set, 3);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Many points: the dispatch spans two rows of the 512-wide grid.
  std::vector<glm::vec3> many;
  for (int i = 0; i < 600; ++i)
    many.emplace_back(float(i % 16) * 2 + 1, float(i / 16 % 16) * 2 + 1, 5);
  ASSERT_TRUE(CountingPointManager::WritePointsMask(renderer, many, glm::vec3(0), glm::vec3(32),
                                                    glm::ivec3(16)));
  const Raster full = ReadMask(renderer);
  EXPECT_EQ(At(full, 15, 15, 2), 1);  // point 255
  EXPECT_EQ(At(full, 7, 5, 2), 1);    // point 599 (of the second row of the grid)

  // No points: a cleared mask, still flagged dirty.
  renderer.SetMaskDirty(false);
  ASSERT_TRUE(CountingPointManager::WritePointsMask(renderer, {}, glm::vec3(0), glm::vec3(32),
                                                    glm::ivec3(16)));
  EXPECT_TRUE(renderer.IsMaskDirty());
  const Raster empty = ReadMask(renderer);
  EXPECT_EQ(At(empty, 15, 15, 2), 0);
}

}  // namespace
