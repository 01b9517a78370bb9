// MeshCorrectorToolLogic: the logic of the mesh corrector, a tool that corrects the surface
// meshes of the current project by hand in four modes chosen on the radial menu:
//   - split: a pointed-at mesh is selected with the trigger; a disc at the controller tip
//     shows the cutting plane, and the next trigger release cuts the mesh in two;
//   - merge: two meshes selected one after the other are joined into one;
//   - delete: a selected mesh is removed after a prompt;
//   - brush: the trigger held paints the vertices of the selected mesh inside a sphere at the
//     tip (the grip held with it clears the paint); "Save Changes" removes them.
// Every change shows at once and is stored only when accepted ("Yes" of the prompt "Accept
// changes?", or "Save Changes"); rejecting restores the meshes as they were.
//
// States (`MeshCorrectorState`): 0 split idle, 1 split selected, 2 split done (results shown,
// source hidden), 3 busy, 4 merge idle, 5 merge first selected, 6 merge done, 7 delete idle,
// 8 delete selected, 9 brush idle, 10 brush editing.
//
// Results are named after their source: stem + "_p" / "_n" / "_m" + extension, directories
// dropped ("cell.obj" -> "cell_p.obj"). A name that a mesh or a pending mesh of the set
// already has gets 2, 3, ... after the suffix ("cell_p2.obj"), so a result never takes over
// another mesh's records; a name the database cannot hold refuses the operation with the
// warning "Mesh name cannot be stored: %s".
//
// Threads: the split and merge geometry runs as a task of the mesh manager's pool on copies of
// the selection and plane; the results (meshes, next ordinal, new state) come back through the
// task's completion. Only the frame thread touches the selection, the split results, the
// ordinal and the plane list; `state` is atomic. Database writes go through the mesh manager
// on the frame thread (its own saves queue their work on the pool); the brush save builds the
// new collision mesh on a worker and swaps it in on the frame thread. A completion whose tool
// has gone leaves the tool alone but still finishes the mesh it saved and lowers the task count
// of the manager, when the project is still there.
// A wrist selection that arrives while busy is kept and run by the first update after the
// state left busy and the meshes a task handed over have arrived.
// Thread safety: the frame thread, except the tasks' work described above.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/meshset/meshsplitmerge.h"
#include "toolchain/tool.h"

class MeshManager;
class MeshSet;
class SurfaceMesh;
class VoxelProject;
namespace QF {
class Texture;
}

enum MeshCorrectorState : int32_t {
  SplitIdle = 0,
  SplitSelected = 1,
  SplitDone = 2,
  Busy = 3,
  MergeIdle = 4,
  MergeFirstSelected = 5,
  MergeDone = 6,
  DeleteIdle = 7,
  DeleteSelected = 8,
  BrushIdle = 9,
  BrushEditing = 10,
};

class MeshCorrectorToolLogic : public ToolComponent {
 public:
  using MeshPtr = std::shared_ptr<SurfaceMesh>;

  explicit MeshCorrectorToolLogic(Tool* tool);
  ~MeshCorrectorToolLogic() override;

  // Grip (brushes clear) and trigger (paint) in brush editing; nothing else is consumed.
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The trigger acts by state (select, split, merge, stop the brush); a grip release in brush
  // editing paints again and stops the brush. A 1 ms pulse first whenever a project is open.
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The icons and the radial menu.
  void LoadParameters(const pugi::xml_node& component) override;
  void Update(float seconds) override;
  // True while the current project has neither meshes nor pending meshes and no mesh task.
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "surfaces of the volume: the project has none yet";
  }

  // Radial-menu callbacks and completion steps.
  void EnterSplitMode();
  void EnterMergeMode();
  void EnterDeleteMode();
  void EnterBrushMode();
  // "Save Changes" and the prompt's "Yes".
  void AcceptChanges();
  // "Reset" and the prompt's "No".
  void RejectChanges();

  // For the menu handler: a project was opened (split mode, nothing selected).
  void Reset();
  // The wrist menu's selection: drops what is selected in the previous project.
  void OnWristSelection();
  // The check box "mesh_bounded_slice": no effect.
  void SetBoundedSlice(bool) {}

  MeshCorrectorState GetState() const { return m_state.load(); }
  const std::vector<MeshPtr>& GetSelection() const { return m_selection; }
  const MeshPtr& GetPositiveResult() const { return m_splitResults[0]; }
  const MeshPtr& GetNegativeResult() const { return m_splitResults[1]; }
  const std::vector<SplitPlane>& GetPlanes() const { return m_planes; }
  int32_t GetNewMeshOrdinal() const { return m_newMeshOrdinal; }
  bool GetBrushSign() const { return m_brushSign; }
  bool GetBrushActive() const { return m_brushActive; }
  bool HasDeferredWristSelection() const { return m_wristSelectionPending; }
  // The name a result of `source` gets with `suffix` in `set` (see the file comment).
  static std::string ResultName(const std::string& source, const std::string& suffix,
                                const MeshSet& set);

 private:
  enum class Mode { Split, Merge, Delete, Brush };
  struct Context;

  // The current project with its mesh set and manager; false when any is missing.
  bool CurrentContext(Context& context) const;
  bool RunningTasks(const Context& context) const;
  void SetState(MeshCorrectorState state) { m_state.store(state); }
  // The four mode operations: a state of the mode stays; any other goes to the mode's idle
  // state, a pending result being discarded first (refused while mesh tasks run) and a
  // selection dropped; while busy only delete and brush mode set their sections.
  void EnterMode(Mode mode);
  void SetSections(Mode mode);
  void ShowAcceptPrompt();
  void ClearSelection(MeshSet* set);
  void UpdateHover(const Context& context);
  void DrawEditMarker(const Context& context, bool brush);
  void StartSplit(const Context& context);
  void StartMerge(const Context& context, const MeshPtr& second);
  // The frame-thread side of a finished split or merge.
  void FinishSplit(const std::shared_ptr<MeshSet>& set, const MeshPtr& source, MeshPtr positive,
                   MeshPtr negative, bool cut);
  void FinishMerge(const std::shared_ptr<MeshSet>& set, const MeshPtr& first, const MeshPtr& second,
                   MeshPtr merged);
  // Queues `work` on the set's manager's pool; its completion runs `apply`, then `finish`
  // while this logic lives, then lowers the count the caller raised.
  void QueueSave(const std::shared_ptr<MeshSet>& set, std::function<void()> work,
                 std::function<void()> apply, std::function<void(MeshCorrectorToolLogic&)> finish);
  // Queues the end of an accepted split, merge or delete: `commits` unsaved meshes counted as
  // stored, the selection dropped, the mode's idle state and sections, the count lowered.
  void QueueSaveEnd(const std::shared_ptr<MeshSet>& set, int commits, Mode mode);
  static MeshCorrectorState IdleOf(Mode mode);
  void RunWristSelection();
  // What "Reset" and "No" drop (`reject`), or a wrist selection: the selection, a pending
  // result (not while mesh tasks run), a delete's selection only on reject.
  void DropChanges(MeshSet* set, bool running, bool reject);
  void TakeOut(MeshSet& set, const MeshPtr& mesh);

  std::vector<SplitPlane> m_planes;
  std::vector<MeshPtr> m_selection;
  MeshPtr m_splitResults[2];
  bool m_brushSign = true;
  bool m_brushActive = false;
  bool m_wristSelectionPending = false;
  int32_t m_newMeshOrdinal = 0;
  std::atomic<MeshCorrectorState> m_state{SplitIdle};
  std::shared_ptr<QF::Texture> m_splitIcon, m_mergeIcon, m_deleteIcon, m_brushIcon, m_resetIcon,
      m_saveIcon;
  // Completions hold a weak reference: a tool destroyed while a task runs is not called.
  std::shared_ptr<MeshCorrectorToolLogic*> m_self;
};
