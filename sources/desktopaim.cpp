#include "desktopaim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "inputmanager/inputmanager.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/blockaccess.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Bytes of blocks kept between polls: a ray across a volume meets a few dozen small blocks or
// a handful of large ones.
constexpr uint64_t kDesktopAimBytes = uint64_t(96) << 20;
// The hands' radial menus are the virtual display's views 10 (left) and 11 (right).
constexpr int kDesktopAimRadialViews[2] = {10, 11};

std::shared_ptr<DesktopVolumeAim>& DesktopAimSlot() {
  static std::shared_ptr<DesktopVolumeAim> aim;
  return aim;
}

}  // namespace

void SetDesktopAimCore(Core* core) {
  DesktopAimSlot() = core ? std::make_shared<DesktopVolumeAim>(core) : nullptr;
}

void ClearDesktopAimCore(Core* core) {
  std::shared_ptr<DesktopVolumeAim>& aim = DesktopAimSlot();
  if (aim && aim->GetCore() == core) aim.reset();
}

Platform::OpenVR::DesktopRuntime::Aim DesktopCurrentAim() {
  return [](const glm::vec3& eye, const glm::vec3& ray) {
    const std::shared_ptr<DesktopVolumeAim> aim = DesktopAimSlot();
    return aim ? (*aim)(eye, ray) : Platform::OpenVR::DesktopAim{};
  };
}

bool DesktopTipOnNothing() {
  const std::shared_ptr<DesktopVolumeAim> aim = DesktopAimSlot();
  return aim && aim->GetTipOnNothing();
}

bool DesktopCursorRay(glm::vec3* eye, glm::vec3* ray) {
  const std::shared_ptr<DesktopVolumeAim> aim = DesktopAimSlot();
  return aim && aim->GetCursorRay(eye, ray);
}

std::function<bool()> DesktopKeysTaken() {
  return [] {
    const std::shared_ptr<DesktopVolumeAim> aim = DesktopAimSlot();
    InputManager* input = aim ? aim->GetCore()->GetInputManager() : nullptr;
    return input && input->IsTyping();
  };
}

Platform::OpenVR::DesktopAim DesktopVolumeAim::operator()(const glm::vec3& eye,
                                                          const glm::vec3& ray) {
  Platform::OpenVR::DesktopAim aim;
  m_aimed = true;
  m_eye = eye;
  m_ray = ray;
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  const bool menusOpen = menus && menus->GetAreMenusOpen();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  aim.lean = display ? Lean(*display, eye, ray, menusOpen) : 0.0f;
  m_tipOnNothing = false;
  // A panel shown with the menus shut takes clicks too (a prompt waiting for its answer, the
  // tool list, a locked tool menu, the wrist menu, the tablet): over one the pointer runs along
  // the ray, as with the menus open, so that the click lands on the panel the cursor shows,
  // never on the volume behind it.
  if (menusOpen || (display && OverPanel(*display, eye, ray))) return aim;
  aim.tip = true;
  for (int view : kDesktopAimRadialViews)
    if (display && display->IsViewVisible(view)) {
      aim.distance = m_last;
      m_tipOnNothing = !(m_last > 0.0f);
      return aim;
    }
  VoxelProject* project = m_core->GetCurrentProject();
  aim.distance = m_last = project ? Pick(*project, eye, ray) : 0.0f;
  // The runtime puts the tip at the hand's reach for a distance of 0 (or one no number).
  m_tipOnNothing = !(aim.distance > 0.0f);
  return aim;
}

bool DesktopVolumeAim::OverPanel(const VirtualDisplay& display, const glm::vec3& eye,
                                 const glm::vec3& ray) const {
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (!world) return false;
  const glm::vec3 from = world->TransformPointToWorld(eye);
  const glm::vec3 along = world->TransformPointToWorld(eye + ray) - from;
  const float perMetre = glm::length(along);
  if (!(perMetre > 1e-6f)) return false;
  const glm::vec3 unit = along / perMetre;
  // The radial menus are worked with the tip, at the depth it had when they opened.
  const int view = display.GetViewUnderRay(from, unit, false);
  if (view >= 0 && std::find(std::begin(kDesktopAimRadialViews), std::end(kDesktopAimRadialViews),
                             view) == std::end(kDesktopAimRadialViews))
    return true;
  const Tablet* tablet = m_core->GetTablet();
  return tablet && tablet->IsVisible() && tablet->GetIntersection(from, unit, 0).distance > 0.0f;
}

float DesktopVolumeAim::Lean(const VirtualDisplay& display, const glm::vec3& eye,
                             const glm::vec3& ray, bool menusOpen) const {
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (!world) return 0.0f;
  // The display stands in the world; a lean is a length in the room.
  const glm::vec3 from = world->TransformPointToWorld(eye);
  const glm::vec3 along = world->TransformPointToWorld(eye + ray) - from;
  const float perMetre = glm::length(along);
  if (!(perMetre > 1e-6f)) return 0.0f;
  const float lean = display.GetReadingLean(from, along / perMetre,
                                            Platform::OpenVR::DesktopRuntime::kTangent, menusOpen);
  return lean / perMetre;
}

float DesktopVolumeAim::Pick(VoxelProject& project, const glm::vec3& eye, const glm::vec3& ray) {
  ITransformation* placement = project.GetTransformation();
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (!placement || !world || project.GetProjectFile().IsEmpty()) return 0.0f;
  ++m_clock;
  // Another project (one may come where a closed one was) reads its own blocks.
  const std::string path = project.GetProjectFile().GetPathToOvgFile().string();
  if (&project != m_cachedProject || path != m_cachedPath) {
    m_blocks.clear();
    m_bytes = 0;
    m_cachedProject = &project;
    m_cachedPath = path;
  }
  // Voxel positions along the ray, per room metre from the eye: the model's box holds the
  // voxels, its axes along the columns, rows and pages.
  const Box box = placement->GetBoundingBox();
  auto toVoxel = [&](const glm::vec3& room) {
    const glm::vec3 m = placement->WorldToModel(world->TransformPointToWorld(room));
    return m - box.min;
  };
  const glm::vec3 start = toVoxel(eye);
  const glm::vec3 along = toVoxel(eye + ray) - start;
  const glm::vec3 size = box.max - box.min;
  // Where the ray is inside the box.
  float enter = 0.0f, leave = std::numeric_limits<float>::max();
  for (int a = 0; a < 3; ++a) {
    if (std::abs(along[a]) < 1e-9f) {
      if (start[a] < 0.0f || start[a] >= size[a]) return 0.0f;
      continue;
    }
    float t0 = -start[a] / along[a], t1 = (size[a] - start[a]) / along[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  const float perMetre = glm::length(along);
  if (!(enter < leave) || perMetre <= 0.0f) return 0.0f;

  const int frame = std::max(0, project.GetCurrentFrameId());
  const float step = 0.5f / perMetre;
  std::vector<std::pair<float, float>> samples;  // distance, value
  float best = -1.0f;
  size_t bestAt = 0;
  for (float s = enter + 0.5f * step; s < leave; s += step) {
    const glm::vec3 p = start + s * along;
    const glm::ivec3 voxel(glm::floor(p));
    if (glm::any(glm::lessThan(voxel, glm::ivec3(0))) ||
        glm::any(glm::greaterThanEqual(glm::vec3(voxel), size)))
      continue;
    const float v = Sample(project, frame, voxel);
    if (v < 0.0f) continue;
    if (v > best) {
      best = v;
      bestAt = samples.size();
    }
    samples.emplace_back(s, v);
  }
  float threshold = 1.0f / 255.0f;
  RenderSchemes* schemes = project.GetRenderSchemes();
  if (RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr) {
    ProjectIO::Project file = project.GetProjectFile();
    threshold = std::max(threshold, render->GetNativeThreshold(0, file.GetChannelCount() > 1).x);
  }
  if (samples.empty() || best <= threshold) return 0.0f;
  // The run around the brightest sample, weighted by how far each sample stands above the
  // run's floor: the noise of a flat top would otherwise pull the point anywhere along it.
  const float floor = 0.5f * (threshold + best);
  size_t first = bestAt, last = bestAt;
  while (first > 0 && samples[first - 1].second >= floor) --first;
  while (last + 1 < samples.size() && samples[last + 1].second >= floor) ++last;
  double weight = 0.0, sum = 0.0;
  for (size_t i = first; i <= last; ++i) {
    const double w = samples[i].second - floor + 1e-6;
    weight += w;
    sum += w * samples[i].first;
  }
  return float(sum / weight);
}

float DesktopVolumeAim::Sample(VoxelProject& project, int frame, const glm::ivec3& voxel) {
  ProjectIO::Project file = project.GetProjectFile();
  const glm::ivec3 blockSize = file.GetBlockSize();
  if (glm::any(glm::lessThanEqual(blockSize, glm::ivec3(0)))) return -1.0f;
  const glm::ivec3 cell = voxel / blockSize;
  const auto key = std::make_tuple(frame, cell.x, cell.y, cell.z);
  auto found = m_blocks.find(key);
  if (found == m_blocks.end()) {
    PositionedBlock block = GetBlockAtPosition(file, frame, file.GetPyramidHeight(), float(voxel.x),
                                               float(voxel.y), float(voxel.z), true);
    // The blocks used longest ago make room, but not those of this poll.
    const uint64_t bytes = block.raster.GetDataSize();
    while (!m_blocks.empty() && m_bytes + bytes > kDesktopAimBytes) {
      auto oldest = std::min_element(
          m_blocks.begin(), m_blocks.end(),
          [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      if (oldest->second.used == m_clock) break;
      m_bytes -= oldest->second.raster.GetDataSize();
      m_blocks.erase(oldest);
    }
    Cached cached;
    cached.raster = std::move(block.raster);
    cached.origin = glm::ivec3(block.origin);
    m_bytes += bytes;
    found = m_blocks.emplace(key, std::move(cached)).first;
  }
  Cached& cached = found->second;
  cached.used = m_clock;
  Raster& raster = cached.raster;
  if (!raster.Valid()) return -1.0f;
  const glm::ivec3 local = voxel - cached.origin;
  if (glm::any(glm::lessThan(local, glm::ivec3(0))) ||
      glm::any(glm::greaterThanEqual(local, raster.GetSize())))
    return -1.0f;
  const Raster::DataType type = raster.GetDataType();
  const uint32_t bytes = raster.GetBytesPerVoxel();
  const uint8_t* at = raster.GetScanLinePtr(local.y, local.z) + size_t(local.x) * bytes;
  switch (type) {
    case Raster::R8:
    case Raster::RG8:
    case Raster::RGB8:
    case Raster::RGBA8:
      return float(at[0]) / 255.0f;
    case Raster::R16:
    case Raster::RG16:
    case Raster::RGB16:
    case Raster::RGBA16: {
      uint16_t v;
      std::memcpy(&v, at, sizeof v);
      return float(v) / 65535.0f;
    }
    default:
      return -1.0f;
  }
}
