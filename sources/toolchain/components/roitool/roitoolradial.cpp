// The ROI tool's radial menu, its shortcuts, the "Save surfaces?" prompt and the reset.
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// The kind the radial menu runs when the user chooses a button.
constexpr int kRadialChosen = 2;
// Mask ids above this collide with the stroke's flag bits on the wire.
constexpr uint16_t kLastMaskID = 255;

}  // namespace

// A null icon, an empty callback and an empty label blank the button. Without a radial menu the
// call does nothing.
void RoiToolLogic::SetRadialButton(int index, const std::shared_ptr<QF::Texture>& icon,
                                   std::function<void()> callback, const std::string& label) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonIcon(index, icon);
  radial->SetButtonCallback(index, kRadialChosen, std::move(callback));
  radial->SetButtonLabel(index, label);
}

// Rebuilds the buttons from the ROI manager's state. The callbacks capture the edit mode and the
// resizing flag by value, so the menu has to be rebuilt after either changes, or a button would
// act on the old state.
void RoiToolLogic::RefreshRadialMenu() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  ROIManager* roi = project ? project->GetROIManager() : nullptr;
  // Without a drawn ROI there is nothing to edit, so all four buttons are blanked to remove
  // callbacks left from an earlier state.
  if (!roi || !roi->GetIsRoiDrawn()) {
    for (int index : {0, 2, 1, 3}) SetRadialButton(index, nullptr, nullptr, "");
    return;
  }
  const int mode = roi->GetMaskEditMode();
  if (roi->GetIs2DSegmentationMode()) {
    SetRadialButton(0, m_nextIcon, Guarded([](RoiToolLogic& l) { l.NextSlice(); }), "Next Slice");
    SetRadialButton(1, m_previousIcon, Guarded([](RoiToolLogic& l) { l.PreviousSlice(); }),
                    "Previous Slice");
  } else {
    // Mode 0 is painting, 1 selecting, 2 merging and 3 deleting, as the Enter methods below set
    // them. From any mode but 0 this button leads back to painting.
    SetRadialButton(0, mode != 0 ? m_maskIcon : m_showIcon,
                    Guarded([mode](RoiToolLogic& l) { l.SwitchPaintOrProofread(mode); }),
                    mode != 0 ? "Paint Mode" : "Proofreading Modes");
    SetRadialButton(1, nullptr, nullptr, "");
  }
  if (mode == 0 || mode == 1) {
    SetRadialButton(3, m_nextIcon, Guarded([](RoiToolLogic& l) { l.SelectNextUnusedMask(); }),
                    "Next Mask");
    SetRadialButton(2, m_arrowIcon, Guarded([](RoiToolLogic& l) { l.EnterSelectMode(); }), "Select");
    const bool resizing = roi->GetEnableResizingForMaskOctree();
    // Label and action both follow the state at this moment: while resizing is on, the button
    // offers to lock the ROI, and the captured true tells ToggleMaskOctreeResizing to do that.
    SetRadialButton(1, resizing ? m_checkIcon : m_maximizeIcon,
                    Guarded([resizing](RoiToolLogic& l) { l.ToggleMaskOctreeResizing(resizing); }),
                    resizing ? "Lock ROI" : "Resize ROI");
  } else if (mode == 2 || mode == 3) {
    SetRadialButton(2, m_mergeIcon, Guarded([](RoiToolLogic& l) { l.EnterMergeMode(); }), "Merge");
    SetRadialButton(3, nullptr, nullptr, "");
    SetRadialButton(1, m_xIcon, Guarded([](RoiToolLogic& l) { l.EnterDeleteMode(); }), "Delete");
  }
}

void RoiToolLogic::NextSlice() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  ROIManager& roi = *project->GetROIManager();
  // The slice number is set first so that the segmentation call below works on the new slice.
  roi.Set2DSegmentationSlice(roi.Get2DSegmentationSliceNumber() + 1);
  roi.Perform2DSegmentationSlice();
}

void RoiToolLogic::PreviousSlice() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  ROIManager& roi = *project->GetROIManager();
  // Slice 0 is taken as 1 by the manager.
  const unsigned slice = roi.Get2DSegmentationSliceNumber();
  // The number is unsigned, so subtracting from 0 would wrap round to a huge slice. Slice 5
  // becomes 4, and 0 stays 0.
  roi.Set2DSegmentationSlice(slice > 0 ? slice - 1 : 0);
  roi.Perform2DSegmentationSlice();
}

// The argument is the mode in force when the menu was built, not the wanted one: 0 leads to
// merging (2), while 1, 2 and 3 lead back to painting (0).
void RoiToolLogic::SwitchPaintOrProofread(int mode) {
  if (VoxelProject* project = m_tool->GetCore()->GetCurrentProject())
    project->GetROIManager()->SetMaskEditMode(mode == 0 ? 2 : 0);
}

void RoiToolLogic::EnterSelectMode() {
  if (VoxelProject* project = m_tool->GetCore()->GetCurrentProject())
    project->GetROIManager()->SetMaskEditMode(1);
}

void RoiToolLogic::EnterMergeMode() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  // The selection is cleared before the mode changes, so merging does not begin with an earlier
  // selection. The action may be unset, hence the test.
  if (m_clearSelectionAction) m_clearSelectionAction();
  project->GetROIManager()->SetMaskEditMode(2);
}

void RoiToolLogic::EnterDeleteMode() {
  if (VoxelProject* project = m_tool->GetCore()->GetCurrentProject())
    project->GetROIManager()->SetMaskEditMode(3);
}

// Runs the same step on the current project and, if one is bound, on the attached project. Each
// search starts from that project's own mask id in its own octree, so the two can end on different
// ids.
void RoiToolLogic::SelectNextUnusedMask() {
  Core* core = m_tool->GetCore();
  auto step = [core](VoxelProject* project) {
    ROIManager* roi = project ? project->GetROIManager() : nullptr;
    if (!roi) return;
    uint16_t id = project->GetOctree()->GetNextUnusedMaskID(roi->GetMaskID());
    // Only ids that fit the menus and the wire count as free.
    if (id > kLastMaskID) id = 0;
    // An id of 0 means that nothing was found, and ids above 255 were turned into 0 just before,
    // so both cases end here. If the search returns 256 while mask 12 is selected, 12 stays
    // selected and the message is shown.
    if (id == 0) {
      id = roi->GetMaskID();
      if (HUD* hud = core->GetHUD()) hud->ShowMessage("No unused masks found.", 3000);
    }
    project->SetMaskID(id, false);
    roi->SetAreMenusDirty({true, true});
  };
  step(core->GetCurrentProject());
  if (core->HasBoundProject()) step(core->GetAttachedProject());
}

// The argument is the present state, so true means that resizing ends and the ROI is locked, and
// false means that resizing begins. Beginning caches the octree's resolution settings and ending
// restores them, so the two branches must stay mirror images.
void RoiToolLogic::ToggleMaskOctreeResizing(bool resizing) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  if (!project) return;
  ROIManager& roi = *project->GetROIManager();
  OctreeDriver& octree = *project->GetOctree();
  octree.AppendMaskOctreeIndex(true);
  if (resizing) {
    // Locking is put off while a mask block is being saved. This returns before any ROI setting
    // changes, so the user can simply try again.
    if (octree.GetIsSavingMaskBlock()) {
      if (HUD* hud = core->GetHUD())
        hud->ShowMessage("Saving mask blocks, please wait and try again later.", 3000);
      return;
    }
    roi.SetEnableResizingForMaskOctree(false);
    roi.SetSelectedRoiID(0);
    // The pair holds the fixed level and whether the resolution mode was 1. A level of 3 in mode 1
    // is cached as {3, true} and brought back here after resizing ran at level 0.
    const std::pair<int, bool> cached = roi.GetCachedMaskResolutionSettings();
    octree.SetResolutionMode(cached.second ? 1 : 0);
    // The maximum level depends on the ROI's box, which may have changed during resizing, so it is
    // updated before the cached level is applied.
    octree.UpdateMaxFixedLevelByRoi(roi.GetMin(), roi.GetMax());
    octree.UpdateFixedLevel(cached.first, cached.second);
  } else {
    // Saves the waiting mask blocks until -1 reports that none is left. This has to come before
    // ClearMaskNodes and ClearCache, which would otherwise discard nodes with unsaved edits. The
    // loop ends only because saving a block makes the octree move on to the next.
    for (int block = octree.GetNextMaskBlockToSave(); block != -1; block = octree.GetNextMaskBlockToSave())
      roi.SaveMaskBlock(block, true);
    roi.SetEnableResizingForMaskOctree(true);
    octree.ClearMaskNodes(true);
    octree.ClearCache();
    // Must be cached before the two calls below replace the mode with 1 and the level with 0, or
    // locking would restore those instead of the user's settings.
    roi.CacheMaskResolutionSettings({octree.GetFixedLevel(), octree.GetResolutionMode() == 1});
    octree.SetResolutionMode(1);
    octree.UpdateFixedLevel(0, true);
  }
  roi.SetAreMenusDirty({true, true});
}

// Showing opens the prompt, whose two callbacks follow the order of the labels, discard first and
// save second. Hiding closes nothing here; it rebuilds the radial menu if a project is open.
void RoiToolLogic::SetSurfacePromptShown(bool shown) {
  Core* core = m_tool->GetCore();
  if (!shown) {
    if (core->GetCurrentProject()) RefreshRadialMenu();
    return;
  }
  if (MenuStateMachine* menus = core->GetMenuStateMachine())
    menus->ShowPrompt("Indicate whether you'd like to save or discard the created surfaces.",
                      "Save surfaces?", "Discard", "Save", "",
                      Guarded([](RoiToolLogic& l) { l.DiscardSurfaces(); }),
                      Guarded([](RoiToolLogic& l) { l.SaveSurfaces(); }), nullptr, nullptr);
}

// The steps are reset only after the mesh set has been handed over for saving. Without a project
// it returns early and the pending state remains.
void RoiToolLogic::SaveSurfaces() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  if (MeshManager* meshes = project->GetMeshManager()) meshes->SaveMeshSet(project->GetMeshSetPtr());
  ResetSteps();
}

void RoiToolLogic::DiscardSurfaces() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  // The local shared pointer keeps the mesh set alive during the call. A project without a set
  // still has its steps reset.
  if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr()) set->DiscardUnsavedMeshes();
  ResetSteps();
}

void RoiToolLogic::Reset() {
  ResetSteps();
}

// Common end of saving, discarding and Reset. The flags are cleared before the radial menu is
// rebuilt, and RefreshRadialMenu accepts a missing project, so this can also run with none open.
void RoiToolLogic::ResetSteps() {
  m_triggerHeld = false;
  m_surfacePromptShown = false;
  s_surfacesPending = false;
  RefreshRadialMenu();
  UpdateMaskCounting(true, false);
}
