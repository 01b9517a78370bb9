// The mask-cull pass on a real context (Mesa under Xvfb) against the CPU statement of its
// rule, for byte, mask-label and intensity-label forms over enlarged 33^3 blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/marchingcubes/meshblockpreparation.h"
#include "foundation/voxels/volumetexture.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qfshader/qfshader.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace {

constexpr int kN = 33;  // a 32^3 block and its neighbour layers

// A fatal assertion cannot be used in a function that returns a value, so a failed load is
// recorded and the shader is returned anyway. Callers have to check the program before relying on
// it.
QF::Shader LoadCullProgram(const std::string& path) {
  QF::Shader shader;
  QF::FileHandle file(new QF::DiskFile(path, QF::IFile::FILE_READ), path);
  EXPECT_TRUE(shader.LoadComputeProgram("", file)) << path;
  return shader;
}

// The threshold is not a field of MaskCullPass, so it is set on the program beforehand and stays
// there for the runs that follow. glUniform2f writes to the program in use, which is why Use()
// comes first; a location of -1 means the shader has no such uniform.
void SetThreshold(const QF::Shader& program, glm::vec2 threshold) {
  program.Use();
  const GLint at = program.GetUniform("u_nativeThreshold").location;
  if (at >= 0) glUniform2f(at, threshold.x, threshold.y);
}

class MaskCullPassTest : public OvTest::GLContextTest {};

TEST_F(MaskCullPassTest, ReadBackEqualsTheRule) {
  ASSERT_TRUE(MaskCullPassSupported());
  QF::Shader program = LoadCullProgram(std::string(OV_RESOURCES_DIR) + "/shaders/MaskCull.cs");
  ASSERT_GE(program.GetProgramID(), 0);

  // The standard fixes this generator's sequence for a given seed, so labels and voxels are the
  // same in each run.
  std::mt19937 random(7);
  // Labels under the block: 0 in about half of the voxels.
  Raster labels = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kN));
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        const uint16_t v = random() % 2 ? uint16_t(1 + random() % 5) : 0;
        std::memcpy(labels.GetScanLinePtr(y, z) + 2 * x, &v, 2);
      }
  VolumeTexture maskTexture;
  maskTexture.SetRaster(labels);

  const Box block{glm::vec3(0.25f, 0.5f, 0.25f), glm::vec3(0.5f, 0.75f, 0.5f)};
  // The region cuts through the block on five sides; on z it begins at 0.2, before the block does.
  // With a voxel spacing of 0.25 / 32, the five faces fall between voxel positions, so rounding on
  // the GPU and the CPU cannot disagree about a voxel lying exactly on one.
  const Box region{glm::vec3(0.30123f, 0.52f, 0.2f), glm::vec3(0.4711f, 0.7333f, 0.4603f)};
  // These limits also fall between representable values: for 8 bits they are about 76.7 and 204.03
  // out of 255, so 77 to 204 pass.
  const glm::vec2 threshold(0.30077f, 0.80011f);
  SetThreshold(program, threshold);

  struct Case {
    std::string name;
    Raster::DataType type;
    int channel;
    bool split, cullOnly, positive, withMask;
    // A component of -1 leaves that side without a bound.
    glm::ivec3 rangeMin, rangeMax;
    bool intensity = false;  // labels are the voxels' own 16-bit values
  };
  const std::vector<Case> cases = {
      {"8-bit", Raster::R8, 0, false, false, false, true, {-1, -1, -1}, {-1, -1, -1}},
      {"8-bit watertight", Raster::R8, 0, false, false, false, true, {3, -1, 5}, {28, 30, -1}},
      {"8-bit positive", Raster::R8, 0, false, false, true, true, {-1, -1, -1}, {-1, -1, -1}},
      {"8-bit positive, no mask block",
       Raster::R8,
       0,
       false,
       false,
       true,
       false,
       {-1, -1, -1},
       {-1, -1, -1}},
      {"16-bit channel 1", Raster::RG16, 1, false, false, true, true, {2, 2, 2}, {-1, 31, -1}},
      {"RGB8 channel 2", Raster::RGB8, 2, false, false, false, true, {-1, -1, -1}, {-1, -1, -1}},
      {"labels", Raster::R16, 0, true, false, false, true, {-1, 4, -1}, {-1, -1, 29}},
      {"labels, cull only", Raster::R16, 0, true, true, false, true, {-1, -1, -1}, {-1, -1, -1}},
      {"intensity levels",
       Raster::R16,
       0,
       true,
       false,
       false,
       false,
       {-1, 2, -1},
       {-1, -1, -1},
       true},
  };
  for (const Case& c : cases) {
    Raster raster = Raster::ConstructEmpty(c.type, glm::ivec3(kN));
    const int bpv = int(raster.GetBytesPerVoxel());
    // Relies on the data types being listed three to a channel count. RG16 must come out as 2
    // channels and RGB8 as 3, since the bytes per channel, and with them every offset below,
    // follow from it.
    const int channels = int(c.type) / 3 + 1;
    const int bpc = bpv / channels;
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y) {
        uint8_t* row = raster.GetScanLinePtr(y, z);
        for (int i = 0; i < kN * bpv; ++i) row[i] = uint8_t(random());
      }
    // The pass writes its result back into the raster, so the input is kept aside for the CPU rule
    // to read.
    const Raster original = raster.Crop(glm::ivec3(0), glm::ivec3(kN));

    MaskCullPass pass;
    pass.program = &program;
    pass.mask = c.withMask ? &maskTexture : nullptr;
    pass.rangeMin = c.rangeMin;
    pass.rangeMax = c.rangeMax;
    pass.region = region;
    pass.block = block;
    pass.channel = c.channel;
    // Where voxels are split by id the result is a 16-bit label, otherwise a mask value in the
    // source channel's own width.
    pass.bytesPerChannel = c.split ? 2 : bpc;
    pass.splitById = c.split;
    pass.cullOnly = c.cullOnly;
    pass.intensityLabels = c.intensity;
    // Tells the rule whether a mask block exists at all. In the positive case without one, voxels
    // are kept on threshold and region alone instead of being culled for having no label.
    pass.maskType = c.withMask;
    pass.positiveMask = c.positive;
    ASSERT_TRUE(RunMaskCullPass(raster, pass)) << c.name;

    CullRule rule;
    // Maps the region onto the unit cube, so the region test becomes a check against 0 and 1: on
    // x, 0.30123 goes to 0 and 0.4711 to 1.
    rule.roiInverse = glm::inverse(glm::translate(glm::mat4(1.0f), region.min) *
                                   glm::scale(glm::mat4(1.0f), region.max - region.min));
    rule.bbMin = block.min;
    // The pass gets the plain block, but the raster holds one more voxel layer than the block's
    // 32. The box grows by one spacing to match, so x ends at 0.5078125 instead of 0.5.
    rule.bbMax = block.max + (block.max - block.min) / float(kN - 1);
    rule.rasterSize = glm::ivec3(kN);
    rule.rangeMin = c.rangeMin;
    rule.rangeMax = c.rangeMax;
    rule.threshold = threshold;
    rule.positiveMask = c.positive;
    rule.maskType = c.withMask;
    rule.splitById = c.split;
    rule.cullOnly = c.cullOnly;
    rule.intensityLabels = c.intensity;
    int inside = 0, mismatches = 0;
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
          // For channel 1 of RG16, voxel x = 2 starts at byte 2 * 4 + 2 = 10.
          const uint8_t* in = original.GetScanLinePtr(y, z) + x * bpv + c.channel * bpc;
          // Zeroed first because the copy below fills one or two of the four bytes.
          uint32_t v = 0;
          std::memcpy(&v, in, size_t(c.split ? 2 : bpc));
          // Normalises by the largest value of the width, 255 or 65535, as a normalised texture
          // read does. The threshold is stated on this scale.
          const float value = float(v) / float((uint64_t(1) << (8 * (c.split ? 2 : bpc))) - 1);
          uint16_t label = 0;
          std::memcpy(&label, labels.GetScanLinePtr(y, z) + 2 * x, 2);
          const int want = CullVoxel(rule, {x, y, z}, value, c.withMask ? label : 0);
          int got = 0;
          // Split results are read as whole 16-bit labels. The others are 0 or 255, so the first
          // byte of the channel is enough to compare.
          if (c.split)
            std::memcpy(&got, raster.GetScanLinePtr(y, z) + 2 * x, 2);
          else
            got = raster.GetScanLinePtr(y, z)[x * bpv + c.channel * bpc];
          inside += want != 0;
          // Each mismatch is counted, but the first three of a case are the ones printed, which
          // keeps a broken shader from flooding the log.
          if (got != want && ++mismatches <= 3)
            ADD_FAILURE() << c.name << " at " << x << "," << y << "," << z << ": " << got
                          << " != " << want;
        }
    EXPECT_EQ(mismatches, 0) << c.name;
    // If the rule kept nothing or everything, an idle shader could agree with it. These two bounds
    // make sure each case has voxels on both sides.
    EXPECT_GT(inside, 100) << c.name << ": the case keeps some voxels";
    EXPECT_LT(inside, kN * kN * kN / 2) << c.name << ": and culls others";
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A program that lacks uniforms the pass sets (here "u_maskType") still runs: the missing
// ones are skipped.
TEST_F(MaskCullPassTest, ProgramsWithoutSomeUniformsRun) {
  OvTest::TempDir dir;
  // This kernel sets even x to 1 and ignores region, threshold and mask. Groups of 4 over 9 voxels
  // dispatch 12 per axis, so it has to return for positions past u_rasterSize.
  OvTest::WriteFile(dir / "k.cs",
                    "#version 430\nlayout(local_size_x = 4, local_size_y = 4, local_size_z = 4) "
                    "in;\nlayout(binding = 1, r8) uniform writeonly image3D u_outBytes;\n"
                    "uniform ivec3 u_rasterSize;\n"
                    "void main(){ ivec3 v = ivec3(gl_GlobalInvocationID);\n"
                    " if (any(greaterThanEqual(v, u_rasterSize))) return;\n"
                    " imageStore(u_outBytes, v, vec4(v.x % 2 == 0 ? 1.0 : 0.0)); }\n");
  QF::Shader program = LoadCullProgram((dir / "k.cs").string());
  // Confirms the premise: a negative location means the uniform really is absent from the linked
  // program.
  ASSERT_LT(program.GetUniform("u_maskType").location, 0);
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(9));
  MaskCullPass pass;
  pass.program = &program;
  pass.region = Box{glm::vec3(0.0f), glm::vec3(1.0f)};
  pass.block = pass.region;
  ASSERT_TRUE(RunMaskCullPass(raster, pass));
  // A stored 1.0 reads back as 255 in an r8 image, so the row alternates 255, 0, 255 from x = 0.
  // This shows the kernel ran and its output reached the raster.
  for (int x = 0; x < 9; ++x) EXPECT_EQ(raster.GetScanLinePtr(4, 4)[x], x % 2 ? 0 : 255) << x;
  // Setting a uniform or binding wrongly would leave an error flag here even when the voxels come
  // out right.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
