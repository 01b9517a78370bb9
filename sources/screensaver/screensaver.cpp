#include "screensaver/screensaver.h"

#include <algorithm>

#include <boost/algorithm/string.hpp>

#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "keyframes/keyframemanager.h"
#include "presentations/cardmanager.h"
#include "presentations/cardrecord.h"
#include "projectfileio/projectio.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

void ScreenSaver::SetIsExhibitMode(bool exhibit) {
  m_exhibitMode = exhibit;
  if (!exhibit) return;
  if (m_toolchain) m_toolchain->ResetHandsToTransformTool();
  if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr) {
    display->SetViewVisible(1, false);
    display->SetViewVisible(4, false);
  }
}

glm::vec3 ScreenSaver::CurrentHeadPosition() const {
  VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
  std::shared_ptr<QF::VR::IVR> vr = selector ? selector->GetVR() : nullptr;
  return vr ? vr->GetHeadPosition() : m_headPosition;
}

float ScreenSaver::GetHeadDistance() const {
  return glm::distance(CurrentHeadPosition(), m_headPosition);
}

void ScreenSaver::SwitchOn() {
  m_headPosition = CurrentHeadPosition();
  if (DroneCamera* drone = m_core->GetDroneCamera()) drone->SetDroneEnabled(false);
  if (BaseProject* project = m_core->GetProject()) project->ResetPositionInRoom();
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
    keyFrames->SetPlayIntroSequence(true);
  m_cycleTimer = 0.0f;
  m_on = true;
  if (VoxelProject* project = m_core->GetCurrentProject()) project->SetFoveated(false);
}

void ScreenSaver::SwitchOff() {
  m_headPosition = CurrentHeadPosition();
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
    keyFrames->SetPlayIntroSequence(false);
  m_cycleTimer = 0.0f;
  m_idleTimer = 0.0f;
  m_on = false;
  if (VoxelProject* project = m_core->GetCurrentProject()) project->SetFoveated(true);
}

void ScreenSaver::Update(float seconds) {
  if (!m_core) return;
  VRSelector* selector = m_core->GetVRSelector();
  std::shared_ptr<QF::VR::IVR> vr = selector ? selector->GetVR() : nullptr;
  const bool worn = vr && vr->IsHmdMounted();
  if (worn && !m_headsetWorn) {
    if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
      keyFrames->ResetCameraTransformation();
  }
  m_headsetWorn = worn;

  if (m_on) {
    if (GetHeadDistance() > kWakeMovement) {
      SwitchOff();
      return;
    }
    m_cycleTimer += seconds;
    if (m_cycleTimer >= kCycleSeconds || !m_core->GetProject()) {
      m_cycleTimer = 0.0f;
      OpenNextProject();
    }
    return;
  }
  if (!selector || !selector->ShouldUseVirtualDisplay()) return;
  if (GetHeadDistance() > kIdleMovement) {
    m_headPosition = CurrentHeadPosition();
    m_idleTimer = 0.0f;
    return;
  }
  m_idleTimer += seconds;
  if (m_idleTimer >= kIdleSeconds) SwitchOn();
}

std::vector<std::string> ScreenSaver::Keywords(const std::string& text) {
  std::vector<std::string> keywords;
  boost::split(keywords, text, boost::is_any_of(","), boost::token_compress_on);
  for (std::string& keyword : keywords) boost::trim(keyword);
  return keywords;
}

int ScreenSaver::NextExhibitEntry(const std::vector<VolumeLibrary::LibraryEntry>& entries,
                                  const std::string& openName,
                                  const std::vector<std::string>& keywords,
                                  const std::function<bool(const std::string&)>& isProject) {
  std::vector<std::string> candidates;
  for (const std::string& keyword : keywords)
    for (const VolumeLibrary::LibraryEntry& entry : entries)
      if (entry.notes.find(keyword) != std::string::npos &&
          std::find(candidates.begin(), candidates.end(), entry.name) == candidates.end())
        candidates.push_back(entry.name);
  if (entries.empty() || (candidates.empty() && openName.empty())) return -1;

  // The walk starts after the open project's entry (or at the first entry when none is
  // open) and covers the library once; an open project the library does not list opens
  // nothing.
  size_t first = 0;
  size_t steps = entries.size();
  if (!openName.empty()) {
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& entry) { return entry.name == openName; });
    if (at == entries.end()) return -1;
    first = size_t(at - entries.begin()) + 1;
    steps = entries.size() - 1;
  }
  for (size_t step = 0; step < steps; ++step) {
    const size_t index = (first + step) % entries.size();
    const VolumeLibrary::LibraryEntry& entry = entries[index];
    if (std::find(candidates.begin(), candidates.end(), entry.name) != candidates.end() &&
        isProject(entry.path))
      return int(index);
  }
  return -1;
}

void ScreenSaver::OpenNextProject() {
  if (!m_core) return;
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  if (!library) return;
  const std::vector<VolumeLibrary::LibraryEntry> entries = library->GetLibraryEntries();
  BaseProject* open = m_core->GetProject();
  const int next = NextExhibitEntry(
      entries, open ? open->GetProjectName() : std::string(),
      Keywords(ConfigManager::GetStringVariable("exhibitModeKeywords")),
      [](const std::string& path) { return ProjectIO::IsAProjectFile(path); });
  if (next < 0) return;
  CardRecord card;
  card.m_projectName = entries[size_t(next)].name;
  if (CardManager* cards = m_core->GetCardManager()) cards->RestoreState(card, false, false);
  if (BaseProject* project = m_core->GetProject()) project->ResetPositionInRoom();
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
    keyFrames->SetPlayIntroSequence(true);
}
