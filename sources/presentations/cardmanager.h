// CardManager: the saved views (cards) and their restoring.
//
// So far it restores a card that names projects: `RestoreState` compares the card's projects
// with the ones the shared session has open, tells the session when they differ, and posts a
// job for the frame thread that rebuilds the menus, opens the card's project (and the second
// one beside it) from the volume library and shows its first frame. Inside a live session a
// card of other projects waits (`GetIsRestoringSharedCard`) until the session has switched and
// the application's project opening restores it again. Cards, their store, their pictures and
// the restoring of a card's pose come with the presentations.
// Ownership: Core owns the manager; a posted job that runs after the manager is gone does
// nothing.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "foundation/voxels/raster.h"
#include "presentations/cardrecord.h"

class Core;

class CardManager {
 public:
  // A manager without a Core restores nothing.
  explicit CardManager(Core* core) : m_core(core) {}
  CardManager() = default;
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;

  // Restores `card` on a later frame. Unless `useSessionNames` is set or a narration plays,
  // a card whose project names differ from the session's is announced to the session first
  // and, while connected and not `forceLocal`, left waiting. Nothing without a Core.
  void RestoreState(CardRecord card, bool forceLocal = false, bool useSessionNames = false);

  // The card waiting for the session to switch to its projects, and whether one waits.
  std::pair<bool, CardRecord> GetIsRestoringSharedCard() const { return m_restoringSharedCard; }
  // Sets the flag with a default card; a waiting card is dropped.
  void SetIsRestoringSharedCard(bool restoring) {
    m_restoringSharedCard = {restoring, CardRecord()};
  }

  // A card of the current view: the main (and attached) project's names and frame. Cards'
  // poses and shader settings come with the presentations.
  CardRecord CreateCard() const;
  // Saves `card` with `image` as its picture: the PNG goes to the pictures folder as
  // "<project>/<date and time>.png" (the project's name made one path component), written by
  // a background task. Returns that path relative to the pictures folder.
  std::string SaveCard(CardRecord card, Raster image);
  // `name` as one path component: separators, "..", NUL and control characters become '_'
  // (a project's name must not choose where a picture goes).
  static std::string SafePathComponent(const std::string& name);

  // What every opener does when opening a project threw: logs "Could not open project
  // <project>: <reason>" as an error, exits and drops every menu state (the viewer's exit
  // closes a half-open project), pushes the empty base state and drops the waiting card.
  // Nothing but the log without a Core.
  void AbandonOpening(const std::string& project, const std::string& reason);

 private:
  // The restore job, on the frame thread.
  void Restore(const CardRecord& card, bool forceLocal, bool useSessionNames);

  Core* m_core = nullptr;
  std::pair<bool, CardRecord> m_restoringSharedCard{false, CardRecord()};
  // Jobs hold a weak reference: one posted before the manager went finds it expired.
  std::shared_ptr<CardManager*> m_self = std::make_shared<CardManager*>(this);
};
