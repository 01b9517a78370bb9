// ovApplication: opening and closing projects, the project list and help menus, and the
// multi-user servers of the local network.
#include <chrono>
#include <thread>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "capture/keyframevideo.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "ovapplication.h"
#include "presentations/cardmanager.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int kPresentationPlaying = 1;
// Replies to a discovery that count: those that arrive within this time.
constexpr std::chrono::milliseconds kDiscoveryWait{300};

// The library's entry for the project file at `path`, entered anew when the library has no
// entry of its stem or the stem is the placeholder's, which always follows the file given.
// Whether a library entry's file is the one at `path`.
bool ProjectsEntryIsFile(const VolumeLibrary::LibraryEntry& entry,
                         const boost::filesystem::path& path) {
  boost::system::error_code ec;
  return entry.path == path.string() || boost::filesystem::equivalent(entry.path, path, ec);
}

VolumeLibrary::LibraryEntry EntryFor(VolumeLibrary& library, const boost::filesystem::path& path,
                                     const char* placeholder) {
  std::string stem = path.stem().string();
  if (stem != placeholder) {
    // The library lists projects by name: another file of the same name keeps its entry,
    // and this one is listed under the first free "NAME (2)", "NAME (3)", ... rather than
    // opening the other file in its place.
    const std::string base = stem;
    for (int n = 2; library.HasEntry(stem) && n < 1000; ++n) {
      const VolumeLibrary::LibraryEntry listed = library.GetEntry(stem);
      if (ProjectsEntryIsFile(listed, path)) return listed;
      stem = base + " (" + std::to_string(n) + ")";
    }
    if (library.HasEntry(stem)) return library.GetEntry(stem);
  }
  VolumeLibrary::LibraryEntry entry;
  entry.type = VolumeLibrary::LibraryEntry::DENSE;
  entry.grade = 0;
  entry.path = path.string();
  entry.name = stem;
  entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
  entry.mandatory = false;
  entry.local = true;
  library.PutEntry(entry, "", true);
  // As stored: the path made absolute.
  return library.GetEntry(stem);
}

}  // namespace

bool ovApplication::OpenProjectByPath(const std::string& path, const std::string& attachedPath,
                                      bool placeholder) {
  // Without a window Core has no card manager and no menus to open a project into.
  if (!m_core || !m_core->GetCardManager() || !m_core->GetMenuStateMachine()) return false;
  if (KeepProjectForKeyFrameVideo(m_core)) return false;
  const boost::filesystem::path mainFile(path);
  const boost::filesystem::path attachedFile(attachedPath);
  const bool hasAttached = !attachedPath.empty();
  if (!ProjectIO::IsAProjectFile(mainFile)) return false;
  if (hasAttached && !ProjectIO::IsAProjectFile(attachedFile)) return false;

  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  const VolumeLibrary::LibraryEntry main = EntryFor(library, mainFile, "empty");
  VolumeLibrary::LibraryEntry attached;
  if (hasAttached) attached = EntryFor(library, attachedFile, "empty2");

  CardManager* cards = m_core->GetCardManager();
  const std::pair<bool, CardRecord> waiting = cards->GetIsRestoringSharedCard();
  CardRecord card = waiting.second;
  card.m_projectName = main.name;
  card.m_projectName_2 = hasAttached ? attached.name : "\n";
  card.m_has_2 = hasAttached;
  cards->RestoreState(card, waiting.first, placeholder);
  return true;
}

void ovApplication::CloseOpenedProject() {
  if (!m_core || !m_core->GetMenuStateMachine()) return;
  if (!m_core->GetProject() && !m_core->GetAttachedProject()) return;
  m_core->CloseProjects();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->PopAllStates();
  menus->PushState<EmptyMenuState>();
  m_core->GetVoiceCommandManager()->ClearStates();
  const bool narrationPlaying =
      m_core->GetNarrationPlayer()->GetState() == NarrationPlayer::Playing;
  const bool presentationPlaying =
      m_core->GetPresentationManager()->GetState() == kPresentationPlaying;
  if (!narrationPlaying && !presentationPlaying) ResetCameraTransformation();
}

bool ovApplication::CloseOpenedProjectIfSaved() {
  if (m_core && !m_core->MayCloseProjects()) return false;
  CloseOpenedProject();
  return true;
}

void ovApplication::OpenProjectList() {
  if (!m_core || !m_core->GetMenuStateMachine() || KeepProjectForKeyFrameVideo(m_core)) return;
  if (!m_core->MayCloseProjects()) return;
  if (m_core->GetProject() || m_core->GetAttachedProject()) m_core->CloseProjects();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->PopAllStates();
  menus->PushState<EmptyMenuState>();
  menus->PushState<MainMenuState>();
}

void ovApplication::OpenHelpMenu() {
  if (!m_core || !m_core->GetMenuStateMachine()) return;
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  display->SetViewVisible(0, true);
  const uint8_t base = m_core->GetProject() ? 7 : 0;
  while (menus->GetStateCount() > 1 && !menus->IsCurrentStateOfType(base)) menus->PopState();
  display->SetViewVisible(0, true);
  menus->PushState<HelpMenuState>();
  menus->SetAreMenusOpen(true);
}

std::vector<ServerInfo> ovApplication::DiscoverLocalServers() {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if (!client) return {};
  client->Init();
  client->DiscoverLocalServers();
  std::this_thread::sleep_for(kDiscoveryWait);
  // One frame's worth of the client takes in the replies.
  client->Update(0.1f);
  return client->GetLocalServerList();
}

MultiplayerServer* ovApplication::GetLocalServer() const {
  return m_core ? m_core->GetLocalServer() : nullptr;
}
