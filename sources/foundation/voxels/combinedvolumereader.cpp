#include "foundation/voxels/combinedvolumereader.h"

#include <cstring>
#include <exception>

#include "foundation/voxels/ioctreecore.h"
#include "platform/memorystatus.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"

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

const char* TypeName(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8:
      return "8-Bit";
    case ProjectIO::UINT16:
      return "16-Bit";
    case ProjectIO::UINT32:
      return "32-Bit";
    case ProjectIO::HALF_FLOAT:
      return "Half-Float";
    default:
      return "Float";
  }
}

}  // namespace

CombinedVolumeReader::CombinedVolumeReader(IOctreeCore* core) {
  BaseProject* live[2] = {core ? core->GetProject() : nullptr,
                          core ? core->GetAttachedProject() : nullptr};
  VoxelProject* voxels[2] = {live[0] ? live[0]->ToVoxelProject() : nullptr,
                             live[1] ? live[1]->ToVoxelProject() : nullptr};
  if (!voxels[0] || !voxels[1] || !live[0]->GetTransformation() || !live[1]->GetTransformation())
    return;
  try {
    for (int i = 0; i < 2; ++i)
      m_sources[i].project = ProjectIO::OpenProject(voxels[i]->GetPathToProjectFile());
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "Combined volume: a project did not open: %s", error.what());
    return;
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
      PrintFunc(2, "Combined volume: %s not supported", TypeName(type));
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

Raster CombinedVolumeReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  if (!IsSupported() || glm::any(glm::lessThanEqual(size, glm::ivec3(0)))) return Raster();
  const ProjectIO::DataType type = GetDataType();
  const int channels = OutputChannels();
  Raster out = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(type, ProjectIO::Channels(channels)), size);
  const int width = type == ProjectIO::UINT8 ? 1 : type == ProjectIO::UINT16 ? 2 : 4;
  const int firstOfAttached = m_stitchMode ? 0 : m_sources[0].channels;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      uint8_t* row = out.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        const glm::vec3 world = m_worldMin + glm::vec3(offset + glm::ivec3(x, y, z)) * m_step;
        uint8_t* voxel = row + size_t(x) * size_t(channels * width);
        for (int i = 0; i < 2; ++i) {
          Source& s = m_sources[i];
          if (s.frames <= 0) continue;
          // A shorter project shows its last frame for every later one.
          const int sourceFrame = std::min(frame, s.frames - 1);
          const glm::vec3 p = glm::vec3(s.worldToLocal * glm::vec4(world, 1.0f));
          if (!glm::all(glm::lessThan(s.boundsMin, p)) || !glm::all(glm::lessThan(p, s.boundsMax)))
            continue;
          const glm::vec3 position = p / s.voxelSize;
          for (int k = 0; k < s.channels; ++k) {
            // Integer samples keep their value in a wider output.
            const uint32_t value = uint32_t(s.driver.GetValueAtPosition(sourceFrame, k, position));
            uint8_t* element = voxel + size_t((i == 0 ? k : firstOfAttached + k) * width);
            if (width == 1) {
              *element = std::max<uint8_t>(*element, uint8_t(value));
            } else if (width == 2) {
              uint16_t old;
              std::memcpy(&old, element, 2);
              const uint16_t merged = std::max<uint16_t>(old, uint16_t(value));
              std::memcpy(element, &merged, 2);
            } else {
              uint32_t old;
              std::memcpy(&old, element, 4);
              const uint32_t merged = std::max(old, value);
              std::memcpy(element, &merged, 4);
            }
          }
        }
      }
    }
  return out;
}

DataProvider GetCombinedDataProvider(IOctreeCore* core) {
  return DataProvider(std::make_shared<CombinedVolumeReader>(core));
}
