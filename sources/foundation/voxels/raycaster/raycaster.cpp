#include "foundation/voxels/raycaster/raycaster.h"

#include "platform/gl/glloader.h"

#include <chrono>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/raycaster/iraycasterhost.h"
#include "projects/itransformation.h"

RayCaster::RayCaster(Core* core)
    : m_host(RayCasterHostOf(core)),
      m_profileHistogram(256, glm::vec4(0.0f)),
      m_meanProfile(256, 0.0f),
      m_rayProfiles(1, std::vector<float>(256, 0.0f)) {
  if (QF::GL::IsLoaded()) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    m_mapTexture = texture;
  }
}

RayCaster::~RayCaster() {
  if (m_mapTexture && QF::GL::IsLoaded()) {
    const GLuint texture = m_mapTexture;
    glDeleteTextures(1, &texture);
  }
}

VoxelProject* RayCaster::CurrentProject() const {
  return m_host ? m_host->GetCurrentProject() : m_project;
}

bool RayCaster::SessionLiveOrNarrating() const {
  return m_host && m_host->IsSessionLiveOrNarrating();
}

void RayCaster::SetDistanceThresholds(const glm::vec2& thresholds) {
  m_startThreshold = thresholds.x;
  m_endThreshold = thresholds.y;
  m_resultsChanged = true;
}

glm::vec3 RayCaster::GetBoxDimensions() const {
  return 2.0f * glm::vec3(glm::length(glm::vec3(m_transform[0])),
                          glm::length(glm::vec3(m_transform[1])),
                          glm::length(glm::vec3(m_transform[2])));
}

void RayCaster::ClearCurrentCast() {
  m_profileHistogram.assign(256, glm::vec4(0.0f));
  m_hasResults = false;
  m_resultsChanged = false;
  m_transform = glm::mat4(0.0f);
}

void RayCaster::SetPreMarginTransform(bool active, const glm::mat4& transform) {
  m_marginActive = active;
  m_preMarginTransform = transform;
}

bool RayCaster::HasColorMap() const {
  return m_hasResults && m_mapRaster && m_mapMode != 3;
}

void RayCaster::BindColorMap() {
  if (!HasColorMap() || !QF::GL::IsLoaded() || !m_mapTexture) return;
  const glm::ivec3 size = m_mapRaster->GetSize();
  if (m_mapMode < 0 || m_mapMode >= size.z) return;
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, m_mapTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               m_mapRaster->GetScanLinePtr(0, m_mapMode));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
}

// ---- Per frame ------------------------------------------------------------------------------

void RayCaster::Update(float) {
  VoxelProject* project = CurrentProject();
  // 1. The current cast.
  if (m_hasResults) {
    if (!project || *m_exportPending) {
      ClearCurrentCast();
    } else {
      DrawCurrentBox(m_transform, nullptr);
      if (m_resultsChanged) DetectSurfaces();
      if (m_skipPreview && !SessionLiveOrNarrating()) {
        if (m_host && m_host->IsSessionRecording()) m_host->ShareIsRayCasterSaved(true);
        const glm::mat4 transform = m_transform;
        SaveSite();
        CreateSiteLabels(transform);
        ClearCurrentCast();
        RefreshMenus();
      }
      if (m_showRays && m_hasResults) DrawThicknessRays();
    }
  }
  // 2. The export: the CSV once per request, the flag until the snapshot is written.
  if (*m_exportPending) ExportCSV();
  // 3. The shared state.
  if (SessionLiveOrNarrating()) FollowSharedState();
  // 4. The cast on launch.
  CastOnLaunch(project);
  // 5. The saved sites.
  if (IProjectView* view = ProjectViewOf(project)) {
    GeometryRenderer* front = view->GetGrFront();
    for (const auto& [number, site] : m_sites) DrawBox(front, nullptr, site.transform, 0.003f);
    // The labels are read over the volume: drawn with it, an object nearer the eye hid them.
    DrawLabels(view->GetGrMarkers());
  }
}

void RayCaster::FollowSharedState() {
  glm::mat4 shared;
  bool saved = false;
  if (!m_host->GetSharedRayCaster(shared, saved)) return;
  if (shared == glm::mat4(1.0f)) {
    m_sites.clear();
    m_resultLabels.clear();
    m_siteNumberLabels.clear();
    m_nextSiteNumber = 0;
    ClearCurrentCast();
    RefreshMenus();
  } else if (shared != m_transform &&
             (m_sites.empty() || shared != m_sites.rbegin()->second.transform) && !m_marginActive) {
    m_transform = shared;
    if (!m_host->HasAttachedProject()) FollowerCast(CurrentProject());
  }
  if (saved && m_castPending) {
    SaveSite();
    CreateSiteLabels(shared);
    ClearCurrentCast();
    RefreshMenus();
  }
}

void RayCaster::FollowerCast(VoxelProject* project) {
  m_castPending = true;
  m_lastFollowerPasses = 0;
  IVolumeView* volume = VolumeViewOf(project);
  if (!volume) return;
  OctreeDriver* octree = volume->GetOctree();
  octree->SetCreateHistogram(true, 0, false);
  octree->SetGetIntenVsDis(true);
  const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
  ConfigManager::SetIntVariable("maxLevel", 1);
  ConfigManager::Changed();
  // A peer's box must not freeze the frame loop: at most 8 passes or 250 ms. A cast the
  // driver has not served stays pending; the next ordinary draw serves it and the next
  // update measures it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFollowerMilliseconds);
  while (octree->GetGetIntenVsDis() && m_lastFollowerPasses < kFollowerPasses &&
         std::chrono::steady_clock::now() < deadline) {
    ++m_lastFollowerPasses;
    octree->Update();
    octree->Draw(m_host->GetEyeDepthTexture(), m_host->IsEyeBufferMultisampled(),
                 m_host->GetCamera());
  }
  if (!octree->GetGetIntenVsDis() && m_hasResults) DetectSurfaces();
  ConfigManager::SetIntVariable("maxLevel", maxLevel);
  ConfigManager::Changed();
  RefreshMenus();
}

glm::mat4 RayCaster::LaunchBoxTransform(ITransformation& t) {
  // The box lives where the intensity pass and the measurement read it, in the volume's own
  // object space (finest voxels about the centre): from the top face straight down through
  // the volume, as wide as its narrower side. The placement's rotation, room scale and the
  // voxels' aspect belong to the way from object space into the room; with them the box
  // shrank to a few thousandths of a voxel, its rays got no interval and nothing was found.
  const Box box = t.GetBoundingBox();
  const glm::vec3 mn = box.min, mx = box.max;
  glm::mat4 y(1.0f);
  y[1] = glm::vec4(0, 0, 1, 0);
  y[2] = glm::vec4(0, -1, 0, 0);
  y[3] = glm::vec4((mn.x + mx.x) / 2, (mn.y + mx.y) / 2, mx.z, 1.0f);
  const float w = std::min(0.5f * (mx.x - mn.x), 0.5f * (mx.y - mn.y));
  const float d = 0.5f * (mx.z - mn.z);
  glm::mat4 scale(1.0f);
  scale[0][0] = w;
  scale[1][1] = d;
  scale[2][2] = w;
  glm::mat4 down(1.0f);
  down[3] = glm::vec4(0, -1, 0, 1);
  return y * (scale * down);
}

void RayCaster::CastOnLaunch(VoxelProject* project) {
  if (!ConfigManager::GetBoolVariable("rayCastOnLaunch")) {
    m_launchCastDone = true;
    return;
  }
  if (m_launchCastDone || !project) return;
  if (ITransformation* t = ProjectViewOf(project)->GetTransformation())
    m_transform = LaunchBoxTransform(*t);
  m_castPending = true;
  VolumeViewOf(project)->CastRays();
  RefreshMenus();
  m_launchCastDone = true;
}
