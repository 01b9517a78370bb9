#include "foundation/voxels/readers/combinedvolumereader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/projectdatatypes.h"
#include "platform/memorystatus.h"
#include "platform/vectorclones.h"
#include "printfunc.h"
#include "projects/itransformation.h"

namespace {

// A placement as it stood when the reader was made: its box and matrices, and nothing that
// changes afterwards. The block access keeps a pointer to it, so it lives as long as the
// reader.
class FrozenPlacement : public ITransformation {
 public:
  explicit FrozenPlacement(ITransformation& live)
      : m_box(live.GetBoundingBox()),
        m_voxelAspect(live.GetVoxelAspect()),
        m_position(live.GetWorldPosition()),
        m_rotation(live.GetWorldRotation()),
        m_scale(live.GetScale()),
        m_roomOffset(live.GetRoomOffset()),
        m_userFrame(live.GetUserFrame()),
        m_transform(live.GetTransform()),
        m_corrected(live.GetCorrectedTransform()),
        m_inverse(live.GetInverseTransform()),
        m_inverseCorrected(live.GetInverseCorrectedTransform()),
        m_local(live.GetLocalTransform()),
        m_fitScale(live.GetFitScale()) {}

  Box GetBoundingBox() override { return m_box; }
  void SetBoundingBox(const Box&) override {}
  void SetWorldPosition(const glm::vec3&) override {}
  void SetWorldRotation(const glm::mat4&) override {}
  void SetScale(float) override {}
  void SetVoxelAspect(const glm::vec3&) override {}
  glm::vec3 GetVoxelAspect() override { return m_voxelAspect; }
  glm::vec3 GetWorldPosition() override { return m_position; }
  glm::mat4 GetWorldRotation() override { return m_rotation; }
  float GetScale() override { return m_scale; }
  glm::vec3 GetRoomOffset() override { return m_roomOffset; }
  glm::mat4 GetUserFrame() override { return m_userFrame; }
  void DrawBoundingBox(GeometryRenderer*, const glm::ivec4&) override {}
  glm::mat4 GetTransform() override { return m_transform; }
  glm::mat4 GetCorrectedTransform() override { return m_corrected; }
  void SetWorldTransform(const glm::mat4&) override {}
  void SetTransform(const glm::mat4&) override {}
  glm::mat4 GetInverseTransform() override { return m_inverse; }
  glm::mat4 GetInverseCorrectedTransform() override { return m_inverseCorrected; }
  glm::mat4 GetLocalTransform() override { return m_local; }
  void Reset() override {}
  Ray WorldRayToUserFrame(const Ray& ray) override { return ray; }
  glm::vec3 WorldToModel(const glm::vec3& p) override {
    return glm::vec3(m_inverseCorrected * glm::vec4(p, 1.0f));
  }
  glm::vec3 ModelToWorld(const glm::vec3& p) override {
    return glm::vec3(m_corrected * glm::vec4(p, 1.0f));
  }
  float WorldLengthToModel(float length) override {
    return length * glm::length(glm::vec3(m_inverseCorrected[0]));
  }
  float GetFitScale() override { return m_fitScale; }
  void ApplyRotation(const glm::mat4&) override {}
  void SetCentredAtOrigin(bool) override {}

 private:
  Box m_box;
  glm::vec3 m_voxelAspect, m_position;
  glm::mat4 m_rotation;
  float m_scale;
  glm::vec3 m_roomOffset;
  glm::mat4 m_userFrame, m_transform, m_corrected, m_inverse, m_inverseCorrected, m_local;
  float m_fitScale;
};

}  // namespace

CombinedVolumeReader::CombinedVolumeReader(IOctreeCore* core) {
  IProjectView* live[2] = {ProjectViewOf(core ? core->GetProject() : nullptr),
                           ProjectViewOf(core ? core->GetAttachedProject() : nullptr)};
  IVolumeView* voxels[2] = {live[0] ? VolumeViewOf(live[0]->ToVoxelProject()) : nullptr,
                            live[1] ? VolumeViewOf(live[1]->ToVoxelProject()) : nullptr};
  if (!voxels[0] || !voxels[1] || !live[0]->GetTransformation() || !live[1]->GetTransformation())
    return;
  // Handles of their own on the projects' files (an opened file is shared by its handles).
  for (int i = 0; i < 2; ++i) {
    m_sources[i].project = voxels[i]->GetProjectFile();
    if (m_sources[i].project.IsEmpty()) return;
  }
  const Platform::SystemMemoryStatus memory = Platform::GetSystemMemoryStatus();
  for (int i = 0; i < 2; ++i) {
    Source& s = m_sources[i];
    ITransformation& placement = *live[i]->GetTransformation();
    s.placement = std::make_unique<FrozenPlacement>(placement);
    s.driver.Init(s.project, s.placement.get(), nullptr, nullptr, core, false);
    const Box box = s.placement->GetBoundingBox();
    s.boundsMin = box.min;
    s.boundsMax = box.max;
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 point((corner & 1) ? box.max.x : box.min.x,
                            (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z);
      const glm::vec3 world = placement.ModelToWorld(point);
      m_worldMin = glm::min(m_worldMin, world);
      m_worldMax = glm::max(m_worldMax, world);
    }
    s.voxelSize = s.project.GetVoxelSize();
    s.channels = int(s.project.GetChannelCount());
    s.frames = s.project.GetFrameCount();
    s.type = s.project.GetDataType();
    s.worldToLocal = s.placement->GetInverseCorrectedTransform();
    m_sampleMagnitude = std::max(m_sampleMagnitude, glm::length((box.max - box.min) / s.voxelSize));
    s.project.GetReserver().SetLimit(memory.availablePhysical / 6);
  }
  const glm::vec3 extent = glm::abs(m_worldMax - m_worldMin);
  const float length = glm::length(extent);
  m_direction = length > 0.0f ? extent / length : glm::vec3(0.0f);
  m_valid = true;
  SetSampleMagnitude(m_sampleMagnitude);
}

CombinedVolumeReader::~CombinedVolumeReader() {
  if (!m_valid) return;
  const uint64_t total = Platform::GetSystemMemoryStatus().totalPhysical;
  for (Source& s : m_sources) s.project.GetReserver().SetLimit(total / 4);
}

void CombinedVolumeReader::SetSampleMagnitude(float magnitude) {
  m_sampleMagnitude = magnitude;
  for (int i = 0; i < 3; ++i) {
    const float cells = magnitude * m_direction[i];
    m_step[i] = cells != 0.0f ? (m_worldMax[i] - m_worldMin[i]) / cells : 0.0f;
  }
}

int CombinedVolumeReader::OutputChannels() const {
  const int a = m_sources[0].channels, b = m_sources[1].channels;
  return m_stitchMode ? std::max(a, b) : a + b;
}

ProjectIO::DataType CombinedVolumeReader::GetDataType() const {
  return m_valid ? std::max(m_sources[0].type, m_sources[1].type) : ProjectIO::UINT8;
}

bool CombinedVolumeReader::IsSupported() const {
  if (!m_valid) return false;
  const ProjectIO::DataType type = GetDataType();
  if (type != ProjectIO::UINT8 && type != ProjectIO::UINT16 && type != ProjectIO::UINT32) {
    if (!m_reportedType.exchange(true))
      PrintFunc(2, "Combined volume: %s not supported",
                ProjectIO::GetDataTypeAsString(type).c_str());
    return false;
  }
  const int channels = OutputChannels();
  if (channels < 1 || channels > 4) {
    if (!m_reportedChannels.exchange(true)) {
      const std::string what = std::to_string(channels) + " channels";
      PrintFunc(2, "Combined volume: %s not supported", what.c_str());
    }
    return false;
  }
  return true;
}

glm::ivec3 CombinedVolumeReader::GetSize() const {
  if (!IsSupported()) return glm::ivec3(0);
  return glm::ivec3(m_sampleMagnitude * m_direction);
}

int CombinedVolumeReader::GetFrameCount() const {
  return m_valid ? std::max(m_sources[0].frames, m_sources[1].frames) : 0;
}

ProjectIO::Channels CombinedVolumeReader::GetChannelsCount() const {
  return ProjectIO::Channels(IsSupported() ? OutputChannels() : 0);
}

namespace {

// One row's voxels in one project, as OctreeDriver::GetValueVoxel finds them: the position
// (m0 wx + m1 wy) + (m2 wz + m3) over the voxel size, shifted to the tree's corner and
// truncated; x is -1 strictly outside the box (a point on a face takes nothing) or the tree.
// `Reciprocal`: the voxel size is a power of two on every axis, and multiplying by its
// reciprocal is then exactly the division. An AVX2 copy, chosen when the library loads, runs
// the loop on wider registers; both compute the same values (no fused multiply-add).
struct RowPlacement {
  glm::vec3 column, termY, termZ, lo, hi, voxel, reciprocal, shift;
  glm::ivec3 tree;
};
template <bool Reciprocal>
OV_VECTOR_CLONES void PlaceRow(const RowPlacement& r, const float* __restrict worldX, size_t n,
                               int* __restrict vx, int* __restrict vy, int* __restrict vz) {
  for (size_t x = 0; x < n; ++x) {
    const float px = (r.column.x * worldX[x] + r.termY.x) + r.termZ.x;
    const float py = (r.column.y * worldX[x] + r.termY.y) + r.termZ.y;
    const float pz = (r.column.z * worldX[x] + r.termY.z) + r.termZ.z;
    const float qx = (Reciprocal ? px * r.reciprocal.x : px / r.voxel.x) + r.shift.x;
    const float qy = (Reciprocal ? py * r.reciprocal.y : py / r.voxel.y) + r.shift.y;
    const float qz = (Reciprocal ? pz * r.reciprocal.z : pz / r.voxel.z) + r.shift.z;
    const int ix = int(std::clamp(qx, -1.0f, 1e9f));
    const int iy = int(std::clamp(qy, -1.0f, 1e9f));
    const int iz = int(std::clamp(qz, -1.0f, 1e9f));
    const bool take = (r.lo.x < px) & (r.lo.y < py) & (r.lo.z < pz) & (px < r.hi.x) &
                      (py < r.hi.y) & (pz < r.hi.z) & (qx >= 0.0f) & (qy >= 0.0f) & (qz >= 0.0f) &
                      (ix < r.tree.x) & (iy < r.tree.y) & (iz < r.tree.z);
    vx[x] = take ? ix : -1;
    vy[x] = iy;
    vz[x] = iz;
  }
}

// The voxel index along one axis of a placement without rotation, as PlaceRow finds it for
// `local`, the position on that axis; -1 when the voxel takes nothing.
int AxisVoxel(float local, float lo, float hi, float voxel, float shift, int tree) {
  const float q = local / voxel + shift;
  const int index = int(std::clamp(q, -1.0f, 1e9f));
  return lo < local && local < hi && q >= 0.0f && index < tree ? index : -1;
}

// True when `v` is a power of two (its reciprocal exact).
bool IsPowerOfTwo(float v) {
  int exponent = 0;
  return v > 0.0f && std::frexp(v, &exponent) == 0.5f;
}

// The samples of one row from one project (`Uniform`: every voxel of the row has the y and z
// of vy[0] and vz[0]): every voxel with vx >= 0 reads its channels from
// the block holding it (fetched when the voxel leaves the one held) and keeps, per output
// element, the larger of what is there and the sample (`Max`; without it the element is known
// to hold zero, from which the sample is always the larger). `In` is the project's sample
// type, `Out` the output's; integer samples keep their value in a wider output.
template <typename In, typename Out, bool Max, bool Uniform>
void SampleRow(OctreeDriver& driver, int frame, int sourceChannels, const int* vx, const int* vy,
               const int* vz, size_t n, OctreeDriver::ValueBlock& block, bool& holding,
               uint8_t* row, int outputChannels, int firstChannel) {
  // The row of the held block that the last voxel read from: the next voxel mostly reads
  // the same row, which then needs four comparisons.
  const uint8_t* line = nullptr;
  int lineY = -1, lineZ = -1, lineX0 = 0, lineX1 = 0;
  const size_t stride = size_t(sourceChannels) * sizeof(In);
  for (size_t x = 0; x < n; ++x) {
    const int ix = vx[x];
    if (ix < 0) continue;
    const int iy = vy[Uniform ? 0 : x], iz = vz[Uniform ? 0 : x];
    if (iy != lineY || iz != lineZ || ix < lineX0 || ix >= lineX1) {
      const glm::ivec3 voxel(ix, iy, iz);
      if (!holding || !block.Contains(voxel)) {
        holding = driver.GetValueBlock(frame, voxel, block) && block.Contains(voxel);
        if (!holding) {
          line = nullptr;
          lineY = -1;
          continue;
        }
      }
      line = block.bytes + size_t(iz - block.origin.z) * block.slice +
             size_t(iy - block.origin.y) * block.row;
      lineY = iy;
      lineZ = iz;
      lineX0 = block.origin.x;
      lineX1 = block.end.x;
    }
    // This voxel and those that follow on the same row of the same block.
    auto keep = [](const uint8_t* sample, uint8_t* element) {
      In in;
      std::memcpy(&in, sample, sizeof(In));
      const Out value = Out(uint32_t(in));
      if constexpr (Max) {
        Out old;
        std::memcpy(&old, element, sizeof(Out));
        if (value <= old) return;
      }
      std::memcpy(element, &value, sizeof(Out));
    };
    const uint32_t lineWidth = uint32_t(lineX1 - lineX0);
    const size_t step = size_t(outputChannels) * sizeof(Out);
    uint8_t* element = row + (x * size_t(outputChannels) + size_t(firstChannel)) * sizeof(Out);
    if (sourceChannels == 1) {
      for (; x < n; ++x, element += step) {
        const uint32_t at = uint32_t(vx[x] - lineX0);  // a voxel taking nothing wraps past
        if (at >= lineWidth || (!Uniform && (vy[x] != iy || vz[x] != iz))) break;
        keep(line + size_t(at) * sizeof(In), element);
      }
    } else {
      for (; x < n; ++x, element += step) {
        const uint32_t at = uint32_t(vx[x] - lineX0);
        if (at >= lineWidth || (!Uniform && (vy[x] != iy || vz[x] != iz))) break;
        const uint8_t* sample = line + size_t(at) * stride;
        for (int k = 0; k < sourceChannels; ++k)
          keep(sample + size_t(k) * sizeof(In), element + size_t(k) * sizeof(Out));
      }
    }
    --x;  // the outer loop's increment comes back to the voxel that ended the run
  }
}

template <typename Out, bool Max, bool Uniform>
void SampleRowFrom(ProjectIO::DataType sourceType, OctreeDriver& driver, int frame,
                   int sourceChannels, const int* vx, const int* vy, const int* vz, size_t n,
                   OctreeDriver::ValueBlock& block, bool& holding, uint8_t* row, int outputChannels,
                   int firstChannel) {
  switch (sourceType) {
    case ProjectIO::UINT8:
      return SampleRow<uint8_t, Out, Max, Uniform>(driver, frame, sourceChannels, vx, vy, vz, n,
                                                   block, holding, row, outputChannels,
                                                   firstChannel);
    case ProjectIO::UINT16:
      return SampleRow<uint16_t, Out, Max, Uniform>(driver, frame, sourceChannels, vx, vy, vz, n,
                                                    block, holding, row, outputChannels,
                                                    firstChannel);
    case ProjectIO::UINT32:
      return SampleRow<int32_t, Out, Max, Uniform>(driver, frame, sourceChannels, vx, vy, vz, n,
                                                   block, holding, row, outputChannels,
                                                   firstChannel);
    default:
      return;  // no integer values (the combination is refused before)
  }
}

}  // namespace

Raster CombinedVolumeReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  if (!IsSupported() || glm::any(glm::lessThanEqual(size, glm::ivec3(0)))) return Raster();
  const ProjectIO::DataType type = GetDataType();
  const int channels = OutputChannels();
  Raster out = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(type, ProjectIO::Channels(channels)), size);
  const int width = type == ProjectIO::UINT8 ? 1 : type == ProjectIO::UINT16 ? 2 : 4;
  const int firstOfAttached = m_stitchMode ? 0 : m_sources[0].channels;
  // One row's world x, and per project the row's positions in it and the voxels sampled
  // (x -1 where a voxel takes nothing). Kept apart per axis, the loops over them run on
  // vector registers; each element still takes the very operations of one voxel's product.
  const size_t n = size_t(size.x);
  std::vector<float> worldX(n);
  std::vector<int> vx(n), vy(n), vz(n);
  for (size_t x = 0; x < n; ++x) worldX[x] = m_worldMin.x + float(offset.x + int(x)) * m_step.x;
  // A placement without rotation (the off-diagonal terms zero) keeps each axis to itself:
  // (m0 wx + m1 wy) + (m2 wz + m3) is m0.x wx + m3.x on x, with the same rounding, since
  // adding a zero product changes nothing. Its voxels then follow per axis, once per block.
  bool aligned[2];
  std::vector<int> alignedX[2], alignedY[2], alignedZ[2];
  for (int i = 0; i < 2; ++i) {
    const Source& s = m_sources[i];
    const glm::mat4& m = s.worldToLocal;
    aligned[i] = m[1][0] == 0.0f && m[2][0] == 0.0f && m[0][1] == 0.0f && m[2][1] == 0.0f &&
                 m[0][2] == 0.0f && m[1][2] == 0.0f;
    if (!aligned[i] || s.frames <= 0) continue;
    const glm::vec3 shift = s.driver.GetValueShift();
    const glm::ivec3 tree = s.driver.GetValueTreeSize();
    alignedX[i].resize(n);
    alignedY[i].resize(size_t(size.y));
    alignedZ[i].resize(size_t(size.z));
    for (size_t x = 0; x < n; ++x)
      alignedX[i][x] = AxisVoxel(m[0][0] * worldX[x] + m[3][0], s.boundsMin.x, s.boundsMax.x,
                                 s.voxelSize.x, shift.x, tree.x);
    for (int y = 0; y < size.y; ++y) {
      const float wy = m_worldMin.y + float(offset.y + y) * m_step.y;
      alignedY[i][size_t(y)] = AxisVoxel(m[1][1] * wy + m[3][1], s.boundsMin.y, s.boundsMax.y,
                                         s.voxelSize.y, shift.y, tree.y);
    }
    for (int z = 0; z < size.z; ++z) {
      const float wz = m_worldMin.z + float(offset.z + z) * m_step.z;
      alignedZ[i][size_t(z)] = AxisVoxel(m[2][2] * wz + m[3][2], s.boundsMin.z, s.boundsMax.z,
                                         s.voxelSize.z, shift.z, tree.z);
    }
  }
  // The block each project's samples came from last: neighbouring voxels mostly share it.
  OctreeDriver::ValueBlock blocks[2];
  bool holding[2] = {false, false};
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      uint8_t* row = out.GetScanLinePtr(y, z);
      // A voxel's world position is worldMin + (o + (x, y, z)) * step and its place in a
      // project worldToLocal * (world, 1) = (m0 wx + m1 wy) + (m2 wz + m3). The terms of y and
      // z are the same along a row; computed once, they keep the roundings of the product.
      const float wy = m_worldMin.y + float(offset.y + y) * m_step.y;
      const float wz = m_worldMin.z + float(offset.z + z) * m_step.z;
      for (int i = 0; i < 2; ++i) {
        Source& s = m_sources[i];
        if (s.frames <= 0) continue;
        const int* xs = vx.data();
        const int* ys = vy.data();
        const int* zs = vz.data();
        if (aligned[i]) {
          if (alignedY[i][size_t(y)] < 0 || alignedZ[i][size_t(z)] < 0) continue;
          xs = alignedX[i].data();
          ys = &alignedY[i][size_t(y)];
          zs = &alignedZ[i][size_t(z)];
        } else {
          const glm::mat4& m = s.worldToLocal;
          RowPlacement r;
          r.column = glm::vec3(m[0]);
          r.termY = glm::vec3(m[1]) * wy;
          r.termZ = glm::vec3(m[2]) * wz + glm::vec3(m[3]);
          r.lo = s.boundsMin;
          r.hi = s.boundsMax;
          r.voxel = s.voxelSize;
          r.reciprocal = 1.0f / s.voxelSize;
          r.shift = s.driver.GetValueShift();
          r.tree = s.driver.GetValueTreeSize();
          if (IsPowerOfTwo(r.voxel.x) && IsPowerOfTwo(r.voxel.y) && IsPowerOfTwo(r.voxel.z))
            PlaceRow<true>(r, worldX.data(), n, vx.data(), vy.data(), vz.data());
          else
            PlaceRow<false>(r, worldX.data(), n, vx.data(), vy.data(), vz.data());
        }
        // A shorter project shows its last frame for every later one.
        const int sourceFrame = std::min(frame, s.frames - 1);
        const int first = i == 0 ? 0 : firstOfAttached;
        // Channels of their own start at zero; only a stitched second project meets samples
        // already stored.
        const bool max = m_stitchMode && i == 1;
        auto sample = [&](auto out, auto keepMax, auto uniform) {
          SampleRowFrom<decltype(out), decltype(keepMax)::value, decltype(uniform)::value>(
              s.type, s.driver, sourceFrame, s.channels, xs, ys, zs, n, blocks[i], holding[i], row,
              channels, first);
        };
        auto sampleInto = [&](auto out, auto uniform) {
          if (max)
            sample(out, std::true_type(), uniform);
          else
            sample(out, std::false_type(), uniform);
        };
        auto sampleRow = [&](auto uniform) {
          if (width == 1)
            sampleInto(uint8_t(), uniform);
          else if (width == 2)
            sampleInto(uint16_t(), uniform);
          else
            sampleInto(uint32_t(), uniform);
        };
        if (aligned[i])
          sampleRow(std::true_type());
        else
          sampleRow(std::false_type());
      }
    }
  return out;
}

DataProvider GetCombinedDataProvider(IOctreeCore* core) {
  return DataProvider(std::make_shared<CombinedVolumeReader>(core));
}
