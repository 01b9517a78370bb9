#include "presentations/cardmanager.h"

#include <exception>
#include <functional>
#include <memory>

#include "capture/saveimage.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/densevoxelviewerstate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// One line feed: no project in that slot.
const char* const kNoProject = "\n";
constexpr int kNarrationPlaying = 2;

// The names of the projects the shared session has open (sections 0 and 1; empty: none said).
struct SessionNames {
  std::string opened;
  std::string attached;
};

SessionNames ReadSessionNames(Core& core) {
  SessionNames names;
  if (StateSync::WorldState* shared = core.GetWorldState()) {
    shared->ReadSection(0, names.opened);
    shared->ReadSection(1, names.attached);
  }
  return names;
}

bool IsConnected(Core& core) {
  MultiplayerClient* client = core.GetMultiplayerClient();
  return client && client->GetState() == MultiplayerClient::State::Connected;
}

// The render settings of a card: the JSON text handed over as one string value.
void ApplyShaderSettings(VoxelProject& project, const std::string& settings) {
  if (settings.empty()) return;
  if (RenderSchemes* schemes = project.GetRenderSchemes())
    schemes->Deserialize(Json::Value(settings));
  project.ShareProjectSettings();
}

}  // namespace

void CardManager::RestoreState(CardRecord card, bool forceLocal, bool useSessionNames) {
  if (!m_core) return;
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool narrationPlaying = narration && narration->GetState() == kNarrationPlaying;
  const SessionNames session = ReadSessionNames(*m_core);
  const bool sessionHasThem =
      card.m_projectName == session.opened && card.m_projectName_2 == session.attached;
  if (!useSessionNames && !narrationPlaying && !sessionHasThem) {
    m_restoringSharedCard = {true, card};
    if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
      client->UpdateOpenedProject(card.m_projectName);
      client->UpdateAttachedProject(card.m_projectName_2.empty() ? kNoProject
                                                                 : card.m_projectName_2);
    }
    // The session switches first; the application's opening restores the card afterwards.
    if (IsConnected(*m_core) && !forceLocal) return;
  }
  std::weak_ptr<CardManager*> self = m_self;
  TaskManager::GetInstance()->AddMainThreadTask(
      new std::function<void()>([self, card = std::move(card), forceLocal, useSessionNames] {
        if (std::shared_ptr<CardManager*> manager = self.lock())
          (*manager)->Restore(card, forceLocal, useSessionNames);
      }));
}

void CardManager::Restore(const CardRecord& card, bool forceLocal, bool useSessionNames) {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  if (!menus || !library) return;
  // Read again: the session may have switched since the call.
  const SessionNames session = ReadSessionNames(*m_core);
  menus->PopAllStates();
  menus->PushState<EmptyMenuState>();
  if (!library->HasEntry(card.m_projectName)) {
    SetIsRestoringSharedCard(false);
    return;
  }
  const VolumeLibrary::LibraryEntry entry = library->GetEntry(card.m_projectName);
  std::string opening = entry.path;
  try {
    menus->PushState<DenseVoxelViewerState>();
    BaseProject* main = m_core->GetProject();
    VoxelProject* volume = main ? main->ToVoxelProject() : nullptr;
    if (!menus->IsProjectStateCurrent() || !volume) {
      SetIsRestoringSharedCard(false);
      return;
    }
    volume->OpenProjectFile(entry.path.c_str(), false, forceLocal);

    if (card.m_has_2 && library->HasEntry(card.m_projectName_2)) {
      const VolumeLibrary::LibraryEntry second = library->GetEntry(card.m_projectName_2);
      if (ProjectIO::IsAProjectFile(second.path)) {
        opening = second.path;
        auto owned = std::make_unique<VoxelProject>(m_core, true);
        owned->Init();
        owned->SetIsCurrent(false);
        owned->SetIsBound(true);
        VoxelProject* attached = owned.release();
        m_core->SetAttachedProject(attached);
        attached->ResetFrameHz();
        attached->OpenProjectFile(second.path.c_str(), true, true);
        if (card.m_projectName_2 == session.attached || !useSessionNames) {
          attached->SetProjectName(card.m_projectName_2);
        } else {
          library->DeleteEntry(second.name);
          attached->SetProjectName(session.attached);
        }
        ApplyShaderSettings(*attached, card.m_shaderSettings_2);
        if (card.m_hasPose) {
          attached->SetProjectDefaultScale(card.m_scale_2);
          attached->SetProjectDefaultRotation(card.m_rotation_2);
          attached->SetProjectDefaultPosition(card.m_position_2);
        }
        if (!IsConnected(*m_core) || forceLocal) attached->ResetPositionInRoom();
        attached->LoadFirstFrame();
        attached->FadeBoundingBox();
      }
    }

    // Placing a card's pose (viewpoint, scene placement, frame) comes with the presentations;
    // until then a card with a pose leaves the project as it opened.
    if (!card.m_hasPose) {
      const bool cardName = entry.name == session.opened || !useSessionNames;
      volume->SetProjectName(cardName ? card.m_projectName : session.opened);
      volume->LoadFirstFrame();
      volume->FadeBoundingBox();
    }
  } catch (const std::exception& error) {
    AbandonOpening(opening, error.what());
    return;
  }

  SetIsRestoringSharedCard(false);
  menus->PushState<DenseVoxelActionMenuState>();
  if (menus->GetAreMenusOpen()) {
    if (VirtualDisplay* display = m_core->GetVirtualDisplay()) {
      display->SetViewVisible(0, false);
      display->ResetPosition(false);
    }
  }
}

void CardManager::AbandonOpening(const std::string& project, const std::string& reason) {
  PrintFunc(2, "Could not open project %s: %s", project.c_str(), reason.c_str());
  if (!m_core) return;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    menus->PopAllStates();
    menus->PushState<EmptyMenuState>();
  }
  SetIsRestoringSharedCard(false);
}

CardRecord CardManager::CreateCard() const {
  CardRecord card;
  if (!m_core) return card;
  if (BaseProject* project = m_core->GetProject()) card.m_projectName = project->GetProjectName();
  if (VoxelProject* attached = m_core->GetAttachedProject()) {
    card.m_projectName_2 = attached->GetProjectName();
    card.m_has_2 = true;
  }
  if (VoxelProject* current = m_core->GetCurrentProject())
    card.m_currentFrame = current->GetOctree()->GetFrame();
  return card;
}

std::string CardManager::SafePathComponent(const std::string& name) {
  std::string safe = name;
  for (char& c : safe)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  for (size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at))
    safe.replace(at, 2, "__");
  return safe.empty() ? std::string("_") : safe;
}

std::string CardManager::SaveCard(CardRecord card, Raster image) {
  const std::string relative =
      SafePathComponent(card.m_projectName.empty() ? "Cards" : card.m_projectName) + "/" +
      QF::FileSystem::GenDateTimeSecStr() + ".png";
  card.m_imageFilename = relative;
  WritePngFile(std::move(image), relative, QF::Location::UserPictures);
  return relative;
}
