// The ROI store's mask writes and its mesh-to-mask fill.
//
//   - BM_SaveMaskBlock: a synchronous `ROIManager::SaveMaskBlock` of a 64^3 16-bit block
//     (read back from the card, checked against its record, written in place), against
//     `glGetTextureImage` of the same texture plus one `pwrite` of its 524,288 bytes at the
//     record. Target: ratio <= 1.5. Run under xvfb-run.
//   - BM_MeshToMask: `ROIManager::MeshToMask` of a 128^3 mask through the closed, perturbed
//     icosphere of 81,920 triangles (one ray per voxel, crossings counted, on the store's
//     worker), until its completion ran, against Embree 3 collecting every hit of the same
//     rays on one thread. Target: ratio <= 1.5. "inside" is the voxels each side finds
//     inside (equal expected).
#include <embree3/rtcore.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchembree.h"
#include "benchgl.h"
#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "projectfileio/record.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "support/icosphere.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"

namespace {

void BM_SaveMaskBlock(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  OvTest::TempDir dir;
  ConfigManager::SetBoolVariable("maskBlank", true);
  OvTest::MemoryProject::Options options;
  options.height = 1;
  options.blockSize = glm::ivec3(64);
  options.ovkPath = (dir / "masks.ovk").string();
  auto project = OvTest::MemoryProject::Create(options);
  DenseVoxelRenderer renderer;
  renderer.SetUsesMaskOctree(true);
  OctreeDriver driver;
  OvTest::DriverRig rig;
  rig.Init(driver, project, &renderer);
  OctreeDriverTestPeer peer(driver);
  driver.ToggleMaskPreviewMode(true);
  Raster ids = Raster::ConstructEmpty(Raster::R16, glm::ivec3(64));
  uint16_t* v = reinterpret_cast<uint16_t*>(ids.GetScanLinePtr(0, 0));
  for (size_t i = 0; i < ids.GetDataSize() / 2; ++i) v[i] = uint16_t(i % 7);
  peer.MaskTexture(1).SetRaster(ids);
  driver.AppendMaskBlock(1);
  const uint64_t offset = driver.GetOctreeBlockOffsetByID(1);
  if (offset < ProjectIO::RECORD_HEADER_SIZE + 36) {
    state.SkipWithError("the block has no record");
    return;
  }
  ROIManager store;
  store.SetOctreeDriver(&driver);
  const GLuint texture = peer.MaskTexture(1).GetTextureID();
  std::vector<uint8_t> bytes(524288);
  const int fd = open(options.ovkPath.c_str(), O_RDWR | O_CLOEXEC);
  OvBench::CompareWithPeer(
      state, [&] { store.SaveMaskBlock(1, false); },
      [&] {
        glGetTextureImage(texture, 0, GL_RED, GL_UNSIGNED_SHORT, GLsizei(bytes.size()),
                          bytes.data());
        if (pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size()))
          state.SkipWithError("pwrite failed");
      });
  close(fd);
}

constexpr int kMaskGrid = 128;

struct RoiHitContext {
  RTCIntersectContext context;
  int hits = 0;
};

void RoiCountHit(const RTCFilterFunctionNArguments* args) {
  reinterpret_cast<RoiHitContext*>(args->context)->hits++;
  args->valid[0] = 0;  // reject, so the traversal reports the next hit
}

void BM_MeshToMask(benchmark::State& state) {
  OvTest::IndexedMesh sphere = OvTest::Icosphere(6, 0.02f, 7);
  if (sphere.indices.size() != 81920u * 3) state.SkipWithError("wrong triangle count");
  const std::vector<float> vertices = sphere.vertices;
  const std::vector<int32_t> indices = sphere.indices;
  QF::CollisionMesh mesh;
  mesh.Build(sphere.vertices, sphere.indices);

  // Voxel (x, y, z) of the mask sits at its centre in [-1.2, 1.2]^3.
  const float step = 2.4f / kMaskGrid;
  const glm::mat4 voxelToMesh =
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-1.2f + 0.5f * step)), glm::vec3(step));
  const Box box{glm::vec3(-1.2f), glm::vec3(1.2f)};
  auto renderer = std::make_shared<DenseVoxelRenderer>();
  renderer->SetVolumeSize(glm::ivec3(kMaskGrid));
  ROIManager store;
  store.SetMaskID(3);

  RTCDevice device = rtcNewDevice("threads=1");
  RTCScene scene = OvBench::EmbreeMeshScene(device, vertices.data(), vertices.size(),
                                            indices.data(), indices.size(), RoiCountHit);

  long oursInside = 0, peerInside = 0;
  auto ours = [&] {
    store.MeshToMask(box, box, voxelToMesh, renderer, &mesh);
    while (store.GetHasRunningTasks()) {
      store.Update(nullptr, nullptr);
      std::this_thread::yield();
    }
    const std::shared_ptr<Raster> mask = renderer->GetMaskRaster();
    const uint16_t* m = reinterpret_cast<const uint16_t*>(mask->GetScanLinePtr(0, 0));
    oursInside = 0;
    for (size_t i = 0; i < mask->GetDataSize() / 2; ++i) oursInside += m[i] != 0;
  };
  auto peer = [&] {
    peerInside = 0;
    for (int z = 0; z < kMaskGrid; ++z)
      for (int y = 0; y < kMaskGrid; ++y)
        for (int x = 0; x < kMaskGrid; ++x) {
          const glm::vec3 origin = glm::vec3(voxelToMesh * glm::vec4(x, y, z, 1.0f));
          RoiHitContext context;
          rtcInitIntersectContext(&context.context);
          RTCRayHit rayHit{};
          rayHit.ray.org_x = origin.x, rayHit.ray.org_y = origin.y, rayHit.ray.org_z = origin.z;
          rayHit.ray.dir_x = 1.0f;
          rayHit.ray.tnear = 0.0f;
          rayHit.ray.tfar = std::numeric_limits<float>::infinity();
          rayHit.ray.mask = ~0u;
          rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
          rtcIntersect1(scene, &context.context, &rayHit);
          peerInside += context.hits & 1;
        }
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["ours_inside"] = double(oursInside);
  state.counters["peer_inside"] = double(peerInside);
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
}

BENCHMARK(BM_SaveMaskBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshToMask)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
