// CardManager: the user's saved views (cards), per project.
//
// It makes a card of the current view, saves its picture to the pictures folder and the card
// to a card database of its own (LevelDB in "cards" under LocalAppData, keys
// "<project>::<card id>", values the card's binary form, cardrecord.h), lists a project's
// cards, fetches and deletes single cards, keeps cards as files (one binary card each), and
// restores a card into the scene (`RestoreState`): the card's projects are opened from the
// volume library, its render settings, frame and placements applied and the VR world turned
// and moved so that the user stands and looks as when the card was made. Inside a live
// session a card of other projects waits (`GetIsRestoringSharedCard`) until the session has
// switched and the application's project opening restores it again.
//
// Without a database (it did not open) every storage operation gives false, a default card
// or no cards. A manager without a Core offers only the storage operations. A stored value
// or card file that does not read is logged as "Card <key or path> is damaged: <error>" (a
// warning): a single read gives a default card and a listing skips it.
// Ownership: Core owns the manager; the manager owns the database, shared with the save
// tasks still running. The host's four callbacks are not owned. Jobs and completions that
// run after the manager is gone do nothing.
// Thread safety: the frame thread, except the task `SaveCard` queues (it touches only its
// copies and the database, which serialises its own writers).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster.h"
#include "presentations/cardrecord.h"

class Core;
class CSharpCallback;
class VoxelProject;
namespace leveldb {
class DB;
}

class CardManager {
 public:
  // Opens the card database; when it does not open, a manager with a Core tells the user
  // (a notification box, only in a child window not bound to SteamVR) and goes on without.
  explicit CardManager(Core* core);
  CardManager();
  ~CardManager();
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;

  // A card of the current view: the viewer's head and view, both projects' placements,
  // names, render settings and the main project's frame; titled with the local date and
  // time ("%Y%m%d%H%M%S"). REQUIRES: a current project. A default card without a Core.
  CardRecord CreateCard() const;
  // Saves `card` with `image` (a picture, depth 1) as its picture and returns at once the
  // picture's path below the pictures folder, "<project>/<date and time>.png" (the project's
  // name made one path component). A priority task writes the PNG, fills the card's full
  // image and its thumbnail (an eighth of the width and height), and stores it under a new
  // identifier; then the card-saved callback runs on the frame thread.
  std::string SaveCard(CardRecord card, Raster image);
  // Stores `card` under "<project>::<id>". False without a database or when the write fails.
  bool SaveCardToDB(const std::string& project, const std::string& id, const CardRecord& card);
  // The stored card, or a default card (no database, no such key, a damaged value).
  CardRecord GetCard(const std::string& project, const std::string& id) const;
  // Removes the card; deleting an absent card succeeds. False without a database or when the
  // deletion fails.
  bool DeleteCard(const std::string& project, const std::string& id);
  // The project's cards by identifier (the key's last ':' piece); keys of other projects,
  // those whose names begin with this one's among them, are passed over. A project name with
  // ':' finds nothing. Empty without a database.
  ProjectCards GetProjectCards(const std::string& project) const;
  // A card file: exactly one card in its binary form. Paths are used as given. Writing
  // gives false when the file did not open; reading gives a default card when it did not
  // open or does not read.
  static bool SaveCardToFile(const CardRecord& card, const boost::filesystem::path& path);
  static CardRecord GetSupplementalCard(const boost::filesystem::path& path);
  // 32 lowercase hexadecimal digits of a random version-4 UUID (the system's secure random
  // source), the card identifier.
  static std::string NewCardId();
  // Whether the card database opened.
  bool HasDatabase() const { return m_cardDatabase != nullptr; }

  // Restores `card` on a later frame. Unless `useSessionNames` is set or a narration plays,
  // a card whose project names differ from the session's is announced to the session first
  // and, while connected and not `forceLocal`, left waiting. Nothing without a Core.
  void RestoreState(CardRecord card, bool forceLocal = false, bool useSessionNames = false);
  // Restores `card` with the project named `attachedProject` (empty: none) attached, both
  // announced to the session; no session check, the card's own second project unused.
  void RestoreState(CardRecord card, const std::string& attachedProject);

  // The card waiting for the session to switch to its projects, and whether one waits.
  std::pair<bool, CardRecord> GetIsRestoringSharedCard() const { return m_restoringSharedCard; }
  // Sets the flag with a default card; a waiting card is dropped.
  void SetIsRestoringSharedCard(bool restoring) {
    m_restoringSharedCard = {restoring, CardRecord()};
  }

  // The host's callbacks (null clears one).
  void SetCardSavedCallback(CSharpCallback* callback) { m_cardSavedCallback = callback; }
  void SetRefreshProjectInfoCallback(CSharpCallback* callback) {
    m_refreshProjectInfoCallback = callback;
  }
  void SetRefreshProjectTreeViewCallback(CSharpCallback* callback) {
    m_refreshProjectTreeViewCallback = callback;
  }
  void SetRefreshPresentationTreeViewCallback(CSharpCallback* callback) {
    m_refreshPresentationTreeViewCallback = callback;
  }
  // Ask the host to reload its project or presentation lists (nothing without a callback).
  void RefreshProjectTreeView();
  void RefreshPresentationTreeView();

  // `name` as one path component: separators, "..", NUL and control characters become '_'
  // (a project's name must not choose where a picture goes).
  static std::string SafePathComponent(const std::string& name);

  // What every opener does when opening a project threw: logs "Could not open project
  // <project>: <reason>" as an error, exits and drops every menu state (the viewer's exit
  // closes a half-open project), pushes the empty base state and drops the waiting card.
  // Nothing but the log without a Core.
  void AbandonOpening(const std::string& project, const std::string& reason);
  // How many openings were abandoned since the start, and the last one's reason.
  int GetAbandonedOpenings() const { return m_abandonedOpenings; }
  const std::string& GetLastAbandonReason() const { return m_lastAbandonReason; }

 private:
  void OpenDatabase();
  // The restore jobs, on the frame thread.
  void Restore(const CardRecord& card, bool forceLocal, bool useSessionNames);
  void RestoreWithAttached(const CardRecord& card, const std::string& attachedProject);
  // Steps shared by both jobs once the main project opened: the wrist menu, the pose or
  // first frame, the narration's restoring flag and the menus. `sessionName` is the name the
  // main project takes when it goes without a pose.
  void FinishRestore(const CardRecord& card, VoxelProject& volume, const std::string& sessionName,
                     bool resetPlacement);

  Core* m_core = nullptr;
  std::shared_ptr<leveldb::DB> m_cardDatabase;
  std::pair<bool, CardRecord> m_restoringSharedCard{false, CardRecord()};
  int m_abandonedOpenings = 0;
  std::string m_lastAbandonReason;
  CSharpCallback* m_cardSavedCallback = nullptr;
  CSharpCallback* m_refreshProjectInfoCallback = nullptr;
  CSharpCallback* m_refreshProjectTreeViewCallback = nullptr;
  CSharpCallback* m_refreshPresentationTreeViewCallback = nullptr;
  // Jobs hold a weak reference: one posted before the manager went finds it expired.
  std::shared_ptr<CardManager*> m_self = std::make_shared<CardManager*>(this);
};
