// MeshReviewMenuState: the mesh review menu (not a side panel): the current project's meshes
// with their review grades ("Unreviewed", "Good", "Bad"), how many are reviewed, sorting by
// name or grade, picking the mesh to review, and leaving review mode.
//
// The meshes are the project mesh manager's review tags, copied at entry (meshes made or
// deleted later show when the menu is entered again; grade changes after
// "meshReview_update"). The list is rebuilt by the next update after any change. Its
// receiver hears the GUI actions of every group: "meshReview_update", "mesh_action" (select
// the mesh named by the argument), "sort_name", "sort_type" and "meshReview_return"; any
// other action is reported as an unknown event.
// Ownership: the machine owns the state; the state owns its tree and the row template, and
// shares the project's mesh set. Thread safety: the frame thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class VoxelProject;
class MeshSet;
struct MeshTag;

class MeshReviewMenuState : public MenuState, public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  // Points between two rows.
  static constexpr float kRowPitch = 60.0f;
  // A name wider than this (pixels, in the "Large" style) is cut ...
  static constexpr int kMaxNameWidth = 540;
  // ... to at most this width, the ellipsis then added.
  static constexpr int kCutNameWidth = 509;

  explicit MeshReviewMenuState(MenuStateMachine* machine);
  ~MeshReviewMenuState() override;

  // Loads "MeshReviewMenu.xml" and subscribes; with a current project also takes its mesh
  // set and meshes and the row template, and asks for the list.
  void Enter() override;
  void Update(float seconds) override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 0; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // Pops this menu and the one beneath it.
  void Close();

  // The grade's text: "Unreviewed" (0), "Good" (1), "Bad" (2); other grades "Unreviewed".
  static std::string GradeText(int32_t grade);
  // The name as it fits a row: unchanged up to kMaxNameWidth; else whole code points are
  // removed from the end until it measures kCutNameWidth or less, and "…" is added.
  std::string FitLabelText(const std::string& name) const;
  static std::string FitLabelText(const std::string& name,
                                  const std::function<int(const std::string&)>& width);
  // The rows in list order: (name, grade text), sorted by `column` (0 name, upper-cased;
  // 1 grade text) ascending or, with `descending`, descending.
  static std::vector<std::pair<std::string, std::string>> SortedRows(
      const std::map<std::string, std::shared_ptr<MeshTag>>& meshes, int column, bool descending);

 private:
  void RebuildList();
  void SelectMesh(const std::string& name);

  bool m_needsRefresh = false;
  int32_t m_fontStyle = -1;
  int32_t m_sortDescending = 0;
  int32_t m_sortColumn = 0;
  std::shared_ptr<MeshSet> m_meshSet;
  // The project whose mesh set is shown: selections look names up in its meshes.
  VoxelProject* m_project = nullptr;
  std::map<std::string, std::shared_ptr<MeshTag>> m_meshes;
  std::unique_ptr<GUIElement> m_buttonTemplate;
  std::map<std::string, std::function<void(const QF::BasicEvents::GUIAction&)>> m_eventHandlers;
};
