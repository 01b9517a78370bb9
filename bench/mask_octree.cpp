// Mask octree passes against plain GL and file peers, in one hidden window (run under
// xvfb-run), on 64^3 16-bit mask blocks of an in-memory project whose mask file lies in a
// temporary folder; each peer works on the same textures in the same run:
//   - a brush step over 512 drawn blocks of which 8 are touched, against a pass loading and
//     storing every voxel of those 8;
//   - a merge over 64 blocks (every voxel holding the merged id), against the same pass over
//     those 64;
//   - downsampling 8 depth-3 siblings up to the root, against passes storing the maximum of
//     the same texels into the same parts of the same three parents;
//   - upsampling 64 depth-3 blocks from the root, against a nearest copy of each;
//   - leaving preview with 64 edited blocks, against reading each back (glGetTextureImage)
//     and writing it and the index in place (pwrite);
//   - opening a 37,449-block mask file, against one pread of its 524,312-byte index and one
//     write of it.
#include "platform/gl/glloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "benchgl.h"
#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "platform/videomemory.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/defaultsettings.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"

namespace {

// The settings sit behind a function-local static, so the first Setup makes them and later ones
// reuse them. The object is never deleted: it has to outlive all the benchmarks of the process.
// The faked free video memory is 4 * 1024 * 1024 KiB, that is 4 GiB, whatever card the run uses.
void Environment() {
  static OvTest::DefaultSettings* settings = [] {
    Platform::SetFakeFreeVideoMemoryKiB(4 * 1024 * 1024);
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    auto* s = new OvTest::DefaultSettings();
    ConfigManager::SetBoolVariable("maskBlank", true);
    return s;
  }();
  (void)settings;
}

// The caller owns the returned program and deletes it. The shader can be deleted here already,
// because GL keeps an attached shader alive until its program goes.
GLuint Compute(const char* source) {
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  glDeleteShader(shader);
  return program;
}

// Loads, raises by one and stores each voxel it covers, so the peer pays for one read and one
// write per voxel.
const char* kCopy = R"(#version 430
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0, r16ui) uniform uimage3D u_block;
void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  imageStore(u_block, v, imageLoad(u_block, v) + uvec4(1u));
}
)";

// One child's octant of its parent: 32^3 parent voxels from 64^3 child voxels.
const char* kMaximum = R"(#version 430
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0, r16ui) uniform uimage3D u_parent;
uniform sampler3D u_child;
uniform ivec3 u_octant;
void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  ivec3 c = v * 2;
  float m = 0.0;
  for (int i = 0; i < 8; ++i) m = max(m, texelFetch(u_child, c + ivec3(i & 1, (i >> 1) & 1, i >> 2), 0).r);
  imageStore(u_parent, u_octant + v, uvec4(uint(m * 65535.0 + 0.5)));
}
)";

// The root spans eight depth-3 blocks along each axis, so `v / 8` maps a block's 64 voxels to 8
// root voxels: voxel 63 reads root voxel 7. The block's own place in the root is not added;
// BM_Upsampling fills the root with a single value, so each block still gets the right one.
const char* kNearest = R"(#version 430
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0, r16ui) uniform readonly uimage3D u_from;
layout(binding = 1, r16ui) uniform writeonly uimage3D u_to;
void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  imageStore(u_to, v, imageLoad(u_from, v / 8));
}
)";

// Member order matters on destruction, which runs from the bottom up: the peer goes before the
// driver it refers to, the driver before its renderer and project, and the temporary folder with
// the mask file goes last.
struct Setup {
  OvTest::TempDir dir;
  std::shared_ptr<OvTest::MemoryProject> project;
  DenseVoxelRenderer renderer;
  OvTest::DriverRig rig;
  OctreeDriver driver;
  std::unique_ptr<OctreeDriverTestPeer> peer;
  Box volume;

  explicit Setup(int height) {
    Environment();
    OvTest::MemoryProject::Options options;
    options.height = height;
    options.blockSize = glm::ivec3(64);
    options.ovkPath = (dir / "masks.ovk").string();
    project = OvTest::MemoryProject::Create(options);
    renderer.SetUsesMaskOctree(true);
    rig.Init(driver, project, &renderer);
    peer = std::make_unique<OctreeDriverTestPeer>(driver);
    // BoxOf starts from this box, so it must be set before any block's box is asked for. The
    // region of interest and the voxel scale are taken from it too, so they cover the whole
    // volume.
    volume = peer->RootBox();
    driver.SetRoi(volume.min, volume.max);
    renderer.SetVoxelScale(volume.max - volume.min);
  }
  // Blocks are numbered level by level, the children of n being 8n + 1 to 8n + 8, so the recursion
  // climbs by (id - 1) / 8 and picks the octant by (id - 1) % 8. Block 77 is octant 4 of block 9,
  // which is octant 0 of block 1, itself octant 0 of the root.
  Box BoxOf(int id) const {
    if (id == 0) return volume;
    return driver.GetChildBox(BoxOf((id - 1) / 8), (id - 1) % 8);
  }
  void Fill(int id, uint16_t value) {
    driver.AppendMaskBlock(id);
    peer->SetMaskRaster(id, Filled(value));
  }
  static Raster Filled(uint16_t value) {
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(64));
    uint16_t* v = reinterpret_cast<uint16_t*>(raster.GetScanLinePtr(0, 0));
    // The data size is in bytes and a voxel takes two: 524,288 / 2 gives 262,144 voxels, which is
    // 64^3.
    std::fill(v, v + raster.GetDataSize() / 2, value);
    return raster;
  }
  // The volume position of voxel `v` of block `id`.
  glm::vec3 Position(int id, const glm::ivec3& v) const {
    // Half a voxel is added to hit the voxel's centre instead of its border with the neighbour: x
    // = 8 lies at 8.5 / 64, about 0.133 of the box's width.
    const Box box = BoxOf(id);
    return box.min + (glm::vec3(v) + 0.5f) / 64.0f * (box.max - box.min);
  }
  // One pass of the draw over `ids`.
  void Pass(const std::vector<int>& ids) {
    driver.ResetMaskRasterUpdated(false);
    for (int id : ids) driver.PaintMaskBlock(id, BoxOf(id), volume, volume, false);
  }
};

void Dispatch64() {
  // 16 groups of the shaders' 4 local invocations cover 64 voxels per axis. The barrier makes the
  // stored voxels visible to later image loads and texture fetches.
  glDispatchCompute(16, 16, 16);
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
}

void BM_BrushStep(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  Setup s(3);
  // The brush at the centre touches the 8 leaves around it.
  s.renderer.SetMaskID(5);
  s.renderer.PaintStroke(glm::vec3(0.0f), 0.05f, false, 0);
  std::vector<int> leaves, touched;
  // Levels 0 to 2 hold 1 + 8 + 64 = 73 blocks, so depth 3 starts at id 73 and its 512 blocks end
  // at 584.
  for (int id = 73; id < 585; ++id) {
    leaves.push_back(id);
    if (!s.renderer.IsBlockTouchedByEdit(s.BoxOf(id))) touched.push_back(id);
  }
  const GLuint copy = Compute(kCopy);
  OvBench::CompareWithPeer(
      state,
      [&] {
        s.driver.ResetMaskRasterUpdated(false);
        for (int id : leaves) s.driver.PaintMaskBlock(id, s.BoxOf(id), s.volume, s.volume, false);
        // Waits for the GPU, so that the time covers the passes themselves and not just the
        // queuing of their commands. The peer ends the same way.
        glFinish();
      },
      [&] {
        glUseProgram(copy);
        // glUseProgram is called directly here, so the shader class's record of the current
        // program is set by hand; otherwise it would still name the program bound before.
        QF::Shader::s_currentProgram = GLint(copy);
        for (int id : touched) {
          s.peer->MaskTexture(id).BindImage(0, GL_READ_WRITE, GL_R16UI);
          Dispatch64();
        }
        glFinish();
      });
  state.counters["touched"] = double(touched.size());
  glDeleteProgram(copy);
}
BENCHMARK(BM_BrushStep)->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  Setup s(3);
  std::vector<int> blocks;
  // Ids 73 to 136 are the children of blocks 9 to 16, which are the children of block 1: together
  // one octant of the volume.
  for (int id = 73; id < 137; ++id) {
    s.Fill(id, 9);
    blocks.push_back(id);
  }
  // Pick 4 in a block half 4, then merge the 9 beside it into it: the whole-volume pass.
  s.peer->SetMaskRaster(73, [] {
    Raster raster = Setup::Filled(9);
    uint16_t* v = reinterpret_cast<uint16_t*>(raster.GetScanLinePtr(0, 0));
    // Rows run along x, so `i % 64` is the x coordinate: x 0 to 31 becomes 4 and 32 to 63 stays 9.
    // The two probes below rely on this split, at x = 8 and x = 48.
    for (size_t i = 0; i < raster.GetDataSize() / 2; ++i)
      if (i % 64 < 32) v[i] = 4;
    return raster;
  }());
  // Each probe is followed by a draw of block 73, the block it points into, before the next one
  // begins. The first lands on the 4, the second on the 9.
  s.renderer.BeginProbe(s.Position(73, {8, 32, 32}), 0.001f, 0);
  s.Pass({73});
  s.renderer.BeginProbe(s.Position(73, {48, 32, 32}), 0.001f, 1);
  s.Pass({73});
  s.driver.OnDrawFinish();
  // Without a merge under way the timed passes would measure an ordinary draw, so the benchmark
  // gives up instead.
  if (!s.renderer.GetWholeVolumeEdit()) return state.SkipWithError("no merge began");
  const Raster nines = Setup::Filled(9);
  const GLuint copy = Compute(kCopy);
  OvBench::CompareWithPeerPrepared(
      state,
      [&] {
        // A merge pass uses up the nines, so they are put back before a step is timed. This also
        // overwrites the half-and-half raster of block 73, which was needed for picking only. The
        // glFinish keeps the uploads out of the timed step.
        for (int id : blocks) s.peer->SetMaskRaster(id, nines);
        glFinish();
      },
      [&] {
        s.Pass(blocks);
        glFinish();
      },
      [&] {
        glUseProgram(copy);
        QF::Shader::s_currentProgram = GLint(copy);
        for (int id : blocks) {
          s.peer->MaskTexture(id).BindImage(0, GL_READ_WRITE, GL_R16UI);
          Dispatch64();
        }
        glFinish();
      });
  glDeleteProgram(copy);
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

void BM_Downsampling(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  Setup s(3);
  std::unordered_set<int> siblings;
  for (int id = 73; id < 81; ++id) {
    s.Fill(id, uint16_t(id));
    siblings.insert(id);
  }
  // The chain of ancestors of blocks 73 to 80: 9 is their parent, 1 is the parent of 9, and 0 is
  // the root. They must exist before either side writes into them.
  for (int id : {9, 1, 0}) s.Fill(id, 0);
  const GLuint maximum = Compute(kMaximum);
  OvBench::CompareWithPeer(
      state,
      [&] {
        s.driver.DownSampleMaskBlocks(siblings);
        glFinish();
      },
      [&] {
        glUseProgram(maximum);
        QF::Shader::s_currentProgram = GLint(maximum);
        const GLint octant = glGetUniformLocation(maximum, "u_octant");
        // Pairs of a parent and its first child, deepest first, since each level reads what the
        // one before wrote. Only block 9 has eight filled children; blocks 1 and 0 take one each,
        // which makes ten dispatches.
        const std::pair<int, int> levels[3] = {{9, 73}, {1, 9}, {0, 1}};
        for (auto [parent, first] : levels) {
          s.peer->MaskTexture(parent).BindImage(0, GL_READ_WRITE, GL_R16UI);
          const int children = parent == 9 ? 8 : 1;
          for (int c = 0; c < children; ++c) {
            // The child's octant, with bit 0 for x, bit 1 for y and bit 2 for z. For child 78, j =
            // 77 % 8 = 5, so its voxels go to offset (32, 0, 32).
            const int j = (first + c - 1) % 8;
            glUniform3i(octant, j & 1 ? 32 : 0, j & 2 ? 32 : 0, j & 4 ? 32 : 0);
            s.peer->MaskTexture(first + c).Bind(0);
            // 8 groups of 4 cover 32 voxels per axis, one octant of the parent.
            glDispatchCompute(8, 8, 8);
          }
          // Needed between levels, because the next one samples the parent just written. Children
          // of one parent write separate octants and need no barrier among themselves.
          glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
        }
        glFinish();
      });
  glDeleteProgram(maximum);
}
BENCHMARK(BM_Downsampling)->Unit(benchmark::kMillisecond);

void BM_Upsampling(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  Setup s(3);
  s.Fill(0, 7);
  std::vector<int> blocks;
  for (int id = 73; id < 137; ++id) {
    s.Fill(id, 0);
    blocks.push_back(id);
  }
  const GLuint nearest = Compute(kNearest);
  OvBench::CompareWithPeer(
      state,
      [&] {
        s.driver.UpSampleMaskBlocks(blocks);
        glFinish();
      },
      [&] {
        glUseProgram(nearest);
        QF::Shader::s_currentProgram = GLint(nearest);
        // The root stays on image unit 0 for the whole loop; only the target on unit 1 changes,
        // matching the bindings in kNearest.
        s.peer->MaskTexture(0).BindImage(0, GL_READ_WRITE, GL_R16UI);
        for (int id : blocks) {
          s.peer->MaskTexture(id).BindImage(1, GL_READ_WRITE, GL_R16UI);
          Dispatch64();
        }
        glFinish();
      });
  glDeleteProgram(nearest);
}
BENCHMARK(BM_Upsampling)->Unit(benchmark::kMillisecond);

void BM_LeavingPreview(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  Setup s(3);
  std::vector<int> blocks;
  std::vector<Raster> rasters;
  for (int id = 73; id < 137; ++id) {
    s.Fill(id, uint16_t(id));
    blocks.push_back(id);
    rasters.push_back(Setup::Filled(uint16_t(id)));
  }
  const std::string path = (s.dir / "masks.ovk").string();
  const std::vector<uint64_t> slots = s.peer->MaskSlots();
  const uint64_t indexOffset = s.peer->MaskIndexOffset();
  // The index runs from its offset to the end of the file, so its size is what remains there. It
  // is read once, untimed, and the peer writes these same bytes back each round.
  std::vector<char> index(size_t(std::filesystem::file_size(path) - indexOffset));
  {
    const int fd = open(path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(pread(fd, index.data(), index.size(), off_t(indexOffset)));
    close(fd);
  }
  std::vector<char> bytes(size_t(2 * 64 * 64 * 64));
  OvBench::CompareWithPeerPrepared(
      state,
      [&] {
        // 64 edited blocks in preview, queued for saving.
        for (size_t i = 0; i < blocks.size(); ++i) {
          // Leaving preview ends the state being measured, so the rasters, the edited marks and
          // the save queue are set up again before each timed step.
          s.peer->SetMaskRaster(blocks[i], rasters[i]);
          s.peer->SetMaskEdited(blocks[i], true);
          s.peer->MaskBlocksToSave().insert(blocks[i]);
        }
        glFinish();
      },
      [&] { s.driver.ToggleMaskPreviewMode(false); },
      [&] {
        const int fd = open(path.c_str(), O_RDWR);
        for (int id : blocks) {
          // The call returns only once the pixels are in `bytes`, so this peer needs no glFinish.
          // A row is 128 bytes, a multiple of GL's default pack alignment of 4, so the 524,288
          // bytes hold no padding.
          glGetTextureImage(s.peer->MaskTexture(id).GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                            GLsizei(bytes.size()), bytes.data());
          benchmark::DoNotOptimize(
              pwrite(fd, bytes.data(), bytes.size(), off_t(slots[size_t(id)] + 20)));
        }
        benchmark::DoNotOptimize(pwrite(fd, index.data(), index.size(), off_t(indexOffset)));
        close(fd);
      });
  state.counters["saved"] = double(blocks.size());
}
BENCHMARK(BM_LeavingPreview)->Unit(benchmark::kMillisecond);

void BM_OpeningTheFile(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  // Height 5 gives levels 0 to 5: 1 + 8 + 64 + 512 + 4,096 + 32,768 = 37,449 blocks.
  Setup s(5);
  const std::string path = (s.dir / "masks.ovk").string();
  // 65,536 is the next power of two above the 37,449 blocks; 24 + 8 * 65,536 = 524,312 bytes.
  const uint64_t indexBytes = 24 + 8 * 65536;
  std::vector<char> index(indexBytes);
  const std::string copy = (s.dir / "index.copy").string();
  OvBench::CompareWithPeer(
      state, [&] { s.driver.OpenMaskOctreeFile(); },
      [&] {
        const int fd = open(path.c_str(), O_RDONLY);
        // The index is the tail of the file, so its start is found from the end. pread takes its
        // own offset, so the position lseek leaves behind does not matter.
        const uint64_t size = uint64_t(lseek(fd, 0, SEEK_END));
        benchmark::DoNotOptimize(pread(fd, index.data(), indexBytes, off_t(size - indexBytes)));
        close(fd);
        const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(write(out, index.data(), indexBytes));
        close(out);
      });
}
BENCHMARK(BM_OpeningTheFile)->Unit(benchmark::kMicrosecond);

}  // namespace
