// Choosing one or two projects in the main menu and opening them.
#include <exception>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/densevoxelviewerstate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/cardmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
// Runs `action` on the state while it still exists (prompt answers come in later frames).
std::function<void()> MainMenuWhileAlive(const std::shared_ptr<MainMenuState*>& self,
                                         std::function<void(MainMenuState&)> action) {
  return [weak = std::weak_ptr<MainMenuState*>(self), action = std::move(action)] {
    if (const std::shared_ptr<MainMenuState*> alive = weak.lock())
      if (*alive) action(**alive);
  };
}
}  // namespace

void MainMenuState::PromptSave(std::function<void()> open, std::function<void()> save) {
  m_stateMachine->ShowPrompt(
      "Before switching projects, if you'd like to save the visualization<n>settings, press "
      "<b>Yes</b>.",
      "Save visualization settings?", "Cancel", "No", "Yes", [] {}, std::move(open),
      std::move(save), nullptr);
}

void MainMenuState::OnProjectItem(const std::string& name) {
  if (m_twoVolumeMode) {
    OnProjectItemTwoVolume(name);
    return;
  }
  Core* core = GetCore();
  VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
  if (!library || !library->HasEntry(name)) return;
  if (!core->GetCurrentProject()) {
    OpenProjects(name, "");
    return;
  }
  PromptSave(
      MainMenuWhileAlive(m_self, [name](MainMenuState& menu) { menu.OpenProjects(name, ""); }),
      MainMenuWhileAlive(m_self, [name](MainMenuState& menu) { menu.SaveSettingsAndOpen(name); }));
}

void MainMenuState::SaveSettingsAndOpen(const std::string& name) {
  if (Core* core = GetCore()) {
    if (VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject()))
      project->SaveSettings();
    if (VoxelProject* attached = core->GetAttachedProject()) attached->SaveSettings();
    if (CaptureManager* capture = core->GetCaptureManager()) {
      capture->SetReciever(nullptr);
      capture->SetIsThumbnailCapture(false);
    }
  }
  m_stateMachine->ShowNotification("Settings saved", 1.0f);
  OpenProjects(name, "");
}

// ---- Two projects ----------------------------------------------------------------------------

void MainMenuState::Unhighlight(const std::string& name) {
  GUIElement* item = ItemElement(name);
  if (!item) return;
  MenuElements::SetColor(item->FindElement("thumbnailContainer"),
                         GUILoader::GetInstance().GetColorVariable("TransparentGray"));
  MenuElements::SetVisible(item->FindElement("Number"), false);
}

void MainMenuState::SwapSlots(const std::string& clicked, const std::string& other) {
  GUIElement* clickedItem = ItemElement(clicked);
  GUIElement* otherItem = ItemElement(other);
  auto* a = dynamic_cast<Label*>(clickedItem ? clickedItem->FindElement("Number") : nullptr);
  auto* b = dynamic_cast<Label*>(otherItem ? otherItem->FindElement("Number") : nullptr);
  if (a && b) {
    const std::string text = a->GetText();
    a->SetText(b->GetText());
    b->SetText(text);
  }
  std::swap(m_firstProject, m_secondProject);
  GUIElement* firstIcon = Find("FirstProjectIcon");
  GUIElement* secondIcon = Find("SecondProjectIcon");
  const std::shared_ptr<QF::Texture> first = FirstTexture(firstIcon);
  const std::shared_ptr<QF::Texture> second = FirstTexture(secondIcon);
  if (second) SetFirstTexture(firstIcon, second);
  if (first) SetFirstTexture(secondIcon, first);
}

void MainMenuState::OnProjectItemTwoVolume(const std::string& name) {
  // The next click fills the first slot when it is empty or chosen; clicking the project of
  // the other slot swaps the two.
  bool placed = false;
  if (m_firstProject.empty() || m_pickFirst) {
    if (name != m_secondProject) {
      if (!m_firstProject.empty()) Unhighlight(m_firstProject);
      m_firstProject = name;
      m_pickFirst = false;
      m_pickSecond = true;
      placed = true;
    } else if (m_pickFirst && ItemElement(m_firstProject)) {
      SwapSlots(name, m_firstProject);
      m_pickFirst = false;
      m_pickSecond = true;
      placed = true;
    }
  }
  if (!placed && (m_secondProject.empty() || m_pickSecond)) {
    if (name != m_firstProject) {
      if (!m_secondProject.empty()) Unhighlight(m_secondProject);
      m_secondProject = name;
      m_pickSecond = false;
      m_pickFirst = true;
    } else if (m_pickSecond && ItemElement(m_secondProject)) {
      SwapSlots(name, m_secondProject);
      m_pickSecond = false;
      m_pickFirst = true;
    }
  }
  Highlight(name);
}

void MainMenuState::Highlight(const std::string& name) {
  GUIElement* item = ItemElement(name);
  if (!item || name.empty() || (name != m_firstProject && name != m_secondProject)) return;
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("Accent");
  GUIElement* container = item->FindElement("thumbnailContainer");
  MenuElements::SetColor(container, accent);
  auto* number = dynamic_cast<Label*>(item->FindElement("Number"));
  MenuElements::SetVisible(number, true);
  const bool first = name == m_firstProject;
  const std::string digit = first ? "1" : "2";
  if (number) {
    if (ConfigManager::GetBoolVariable("useProjectGridView"))
      number->SetTextAndStyle(digit, StyleIndex("Heading2"));
    else
      number->SetText(digit);
  }
  if (std::shared_ptr<QF::Texture> picture = FirstTexture(item->FindElement("thumbnail")))
    SetFirstTexture(Find(first ? "FirstProjectIcon" : "SecondProjectIcon"), picture);
  MenuElements::SetColor(container, accent);
}

void MainMenuState::ConfirmSelection() {
  if (m_firstProject.empty() || m_secondProject.empty()) return;
  if (!GetCurrentProject()) {
    OpenProjects(m_firstProject, m_secondProject);
    return;
  }
  // The names are read when the answer comes.
  PromptSave(MainMenuWhileAlive(m_self,
                                [](MainMenuState& menu) {
                                  menu.OpenProjects(menu.m_firstProject, menu.m_secondProject);
                                }),
             MainMenuWhileAlive(m_self, [](MainMenuState& menu) {
               if (Core* core = menu.GetCore()) {
                 if (VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject()))
                   project->SaveSettings();
                 if (VoxelProject* attached = core->GetAttachedProject()) attached->SaveSettings();
               }
               menu.m_stateMachine->ShowNotification("Settings Saved", 2.0f);
               menu.OpenProjects(menu.m_firstProject, menu.m_secondProject);
             }));
}

// ---- Opening ---------------------------------------------------------------------------------

void MainMenuState::OpenProjects(std::string first, std::string second) {
  Core* core = GetCore();
  if (!core) return;
  if (CardManager* cards = core->GetCardManager()) cards->SetIsRestoringSharedCard(true);
  MultiplayerClient* client = core->GetMultiplayerClient();
  if (client) {
    client->UpdateOpenedProject(first);
    if (!second.empty()) client->UpdateAttachedProject(second);
    // In a live session the server opens the projects for everybody.
    if (client->GetState() == MultiplayerClient::State::Connected) return;
  }
  MenuStateMachine* menus = m_stateMachine;
  VolumeLibrary* library = core->GetVolumeLibrary();
  std::string opening = first;
  try {
    menus->PushState<DenseVoxelViewerState>();
    if (!menus->IsProjectStateCurrent() || !library) return;
    const VolumeLibrary::LibraryEntry entry = library->GetEntry(first);
    VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject());
    if (!project) return;
    project->SetProjectName(first);
    project->OpenProjectFile(entry.path.c_str(), false, true);
    project->ShareProjectSettings();
    const int channels = project->GetChannelCount();
    menus->RefreshToolsForProject(channels);
    project->LoadFirstFrame();
    project->FadeBoundingBox();

    if (!second.empty()) {
      opening = second;
      const VolumeLibrary::LibraryEntry secondEntry = library->GetEntry(second);
      // Core takes the project only once it is initialised: a throwing Init leaks nothing.
      auto owned = std::make_unique<VoxelProject>(core, true);
      owned->Init();
      owned->SetIsCurrent(false);
      owned->SetIsBound(true);
      VoxelProject* attached = owned.release();
      core->SetAttachedProject(attached);
      attached->ResetFrameHz();
      attached->SetProjectName(second);
      attached->OpenProjectFile(secondEntry.path.c_str(), true, true);
      attached->ShareProjectSettings();
      menus->RefreshToolsForProject(channels);
      attached->ResetPositionInRoom();
      attached->LoadFirstFrame();
      attached->FadeBoundingBox();
    }
  } catch (const std::exception& error) {
    // Empties the menus down to a new base state, which deletes this one: nothing of it is
    // touched afterwards.
    if (CardManager* cards = core->GetCardManager())
      cards->AbandonOpening(library ? library->GetEntry(opening).path : opening, error.what());
    return;
  }
  menus->PushState<DenseVoxelActionMenuState>();
  if (VirtualDisplay* display = core->GetVirtualDisplay()) {
    display->SetViewVisible(0, false);
    display->ResetPosition(true);
  }
}
