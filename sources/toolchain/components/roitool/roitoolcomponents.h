// The region-of-interest tool. The logic turns the controller into the editor of the current
// project's region and its masks: while the region is open (or locked with resizing allowed)
// the trigger draws a new box, drags its corners and edges through handles near the tip or
// snaps it onto one octree block; while it is locked the trigger paints the current mask
// with a sphere or cube brush (the grip erases) or, in the proofreading modes, picks, merges
// and deletes mask ids under the tip, and mode 4 dilates. Its radial menu steps 2-D slices,
// picks the next unused mask, switches the modes and locks or reopens the box; after the
// menu has started a surface build every ROI tool waits for the mesh manager and then asks
// whether to keep the new surfaces. The scene draws the controller with a small screen (the
// current mask, its colour and volume) and owns the brush-size dial.
//
// The region, its handles and mask settings live in the project's ROI manager; the mask
// voxels in the project's renderer and octree driver. The components only call them.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Mesh;
class Shader;
class Texture;
}  // namespace QF

class BaseProject;
class Raster;
class DenseVoxelRenderer;
class GeometryRenderer;
class LabelTextureFactory;
class ROIManager;
class VoxelProject;

// The tool active on the other hand of `tool`'s controller, and that controller; empty when
// the toolchain or the other controller is gone.
std::shared_ptr<Tool> RoiOtherHandTool(const Tool& tool, QF::VR::IControllerPtr* otherController = nullptr);

class RoiToolLogic : public ToolComponent {
 public:
  // Handles show within this world distance of the tip and grab within the second.
  static constexpr float kHandleReach = 0.2f;
  static constexpr float kHandleGrab = 0.03f;

  explicit RoiToolLogic(Tool* tool);
  ~RoiToolLogic() override;

  void LoadParameters(const pugi::xml_node& component) override;
  // Icons and the four mask actions.
  void Start();
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;

  // The mask actions under the tip (probes of the renderer), also reachable through the
  // action members that the radial menu and the press handler share.
  void SelectMaskAtTip();
  void MergeMaskAtTip();
  void DeleteMaskAtTip();
  void ClearMaskSelection();

  // Snaps the region onto the finest octree block that holds `point` (project space), or a
  // block-sized box about the origin when the point is outside the project; locks it with
  // resizing allowed.
  void FocusRoiOnBlock(const glm::vec3& point);

  float GetBrushSize() const { return m_brushSize; }
  // The brush radius is `steps` times 0.004 world units.
  void SetBrushSize(int steps);

  // The mask count display: counting runs while the region is locked and masks are drawn
  // (not with `pauseCounting`); the screen of this hand (and with `propagate` the other's)
  // redraws.
  void UpdateMaskCounting(bool propagate, bool pauseCounting);

  // ---- Radial menu, surfaces prompt and reset (roitoolradial.cpp)
  void RefreshRadialMenu();
  void SelectNextUnusedMask();
  void ToggleMaskOctreeResizing(bool resizing);
  void NextSlice();
  void PreviousSlice();
  void SwitchPaintOrProofread(int mode);
  void EnterSelectMode();
  void EnterMergeMode();
  void EnterDeleteMode();
  // The menu started a surface build: every ROI tool waits for it and then asks.
  static void SetSurfacesPending() { s_surfacesPending = true; }
  static bool GetSurfacesPending() { return s_surfacesPending; }
  void SetSurfacePromptShown(bool shown);
  void SaveSurfaces();
  void DiscardSurfaces();
  void Reset();

  // ---- State that the other hand, the scene and tests read
  bool IsHoveringHandle() const { return m_hoveringHandle; }
  bool IsDraggingCorner() const { return m_draggingCorner; }
  bool IsDraggingEdge() const { return m_draggingEdge; }
  bool IsDrawingBox() const { return m_drawingBox; }
  bool IsTriggerHeld() const { return m_triggerHeld; }
  bool IsEraseHeld() const { return m_eraseHeld; }
  bool IsSurfacePromptShown() const { return m_surfacePromptShown; }
  // This frame's icon beside the controller: 0 none, 1 new box, 2 resize, 3 drag.
  int GetStatusIcon() const { return m_statusIcon; }
  // True while this hand hovers a handle, drags or draws a box.
  bool IsEditingBox() const {
    return m_hoveringHandle || m_draggingEdge || m_draggingCorner || m_drawingBox;
  }

  // -1 for an empty list; else the nearest point, the first among equals.
  static int FindNearestPoint(const glm::vec3& position, const std::vector<glm::vec3>& points);
  // Halves (min, max) `levels` times towards `point` (a point on a mid plane takes the lower
  // half); the result is written back into `min` and `max`.
  static void FindOctreeCell(const glm::vec3& point, glm::vec3& min, glm::vec3& max, int levels);
  // The palette index of mask `id` on the cursor: ((id - 1) mod 24) + 1, 0 for id 0.
  static int CursorPaletteIndex(int id);

  std::function<void()> m_selectAction;
  std::function<void()> m_mergeAction;
  std::function<void()> m_clearSelectionAction;
  std::function<void()> m_deleteAction;

 private:
  struct Target {
    VoxelProject* project = nullptr;
    ROIManager* roi = nullptr;
    std::shared_ptr<DenseVoxelRenderer> renderer;
  };
  Target Current() const;
  bool UsesMaskOctree(const Target& target) const;
  // The other hand's controller and the logic of the ROI tool it holds (null for another
  // tool).
  ControllerPtr OtherController() const;
  RoiToolLogic* OtherHandLogic() const;
  class RoiToolScene* Scene() const;
  void Pulse(const ControllerPtr& controller, float milliseconds) const;
  // Probes the renderer at the tip with `kind` (0 select, 1 merge, 2 delete).
  void ProbeAtTip(const Target& target, int kind);
  glm::mat4 BrushOrientation(const ControllerPtr& controller, VoxelProject& project) const;
  void Paint(const Target& target, const ControllerPtr& controller);
  void DrawCursor(const Target& target, const ControllerPtr& controller, const glm::ivec4& colour);
  void EditBox(const Target& target, const ControllerPtr& controller, bool locked, bool resizing);
  void DrawHandle(const glm::vec3& world, float distance, bool corner, int index, ROIManager& roi);
  void DrawStatusIcon(const ControllerPtr& controller);
  void DrawRoiDataSize(LabelTextureFactory& labels, GeometryRenderer& renderer, VoxelProject& project);
  void DrawLabel(const std::string& text, const glm::vec3& position, float size);
  void SetRadialButton(int index, const std::shared_ptr<QF::Texture>& icon,
                       std::function<void()> callback, const std::string& label);
  // Runs `run` with this component while it lives (callbacks outlive nothing).
  std::function<void()> Guarded(std::function<void(RoiToolLogic&)> run);
  void ResetSteps();

  glm::vec3 m_dragPoint{0.0f};
  glm::vec3 m_boxEndPoint{0.0f};
  bool m_triggerHeld = false;
  bool m_drawingBox = false;
  bool m_boxFinished = false;
  bool m_draggingCorner = false;
  bool m_draggingEdge = false;
  bool m_hoveringHandle = false;
  bool m_surfacePromptShown = false;
  bool m_eraseHeld = false;
  int32_t m_statusIcon = 0;
  float m_brushSize = 0.02f;
  std::shared_ptr<QF::Texture> m_maskIcon, m_showIcon, m_maximizeIcon, m_newIcon, m_nextIcon,
      m_previousIcon, m_resetMeshIcon, m_checkIcon, m_xIcon, m_arrowIcon, m_mergeIcon;
  // Shared by both hands' ROI tools: a surface build was started and not yet answered.
  inline static bool s_surfacesPending = false;
  // Callbacks handed out (radial buttons, the prompt) hold this weakly.
  std::shared_ptr<RoiToolLogic*> m_self;
};

class RoiToolScene : public ToolScene {
 public:
  static constexpr int kDialDetents = 16;

  explicit RoiToolScene(Tool* tool);
  ~RoiToolScene() override;

  // The controller model, then Start.
  void LoadParameters(const pugi::xml_node& component) override;
  // The dial, the screen buffer and its program.
  void Start();
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  // The model, then its "display" node.
  void LoadControllerModel(bool primary) override;
  void Draw(QF::Scene& scene, QF::Camera* camera) override;

  // The screen redraws at the next update, showing the mask line when `show`; with
  // `propagate` the other hand's ROI tool screen too.
  void MarkScreenDirty(bool show, bool propagate);
  bool IsScreenDirty() const { return m_screenDirty; }
  bool GetShowMaskInfo() const { return m_showMaskInfo; }
  TouchpadDial<1>& GetDial() { return m_brushDial; }

  // One text of the last screen image.
  struct ScreenLine {
    std::string text;
    glm::vec2 position{0.0f};
    std::string style;
    int32_t flags = 0;
    bool fromCodePage = false;
  };
  const std::vector<ScreenLine>& GetScreenLines() const { return m_lines; }
  // How often the screen was redrawn.
  int GetRedrawCount() const { return m_redraws; }
  void RedrawScreen();

 private:
  TouchpadDial<1> m_brushDial;
  int32_t m_screenWidth = 150;
  int32_t m_screenHeight = 75;
  std::unique_ptr<QF::FBO> m_screenBuffer;
  QF::Shader* m_screenShader = nullptr;
  QF::Mesh* m_displayNode = nullptr;
  bool m_screenDirty = true;
  bool m_showMaskInfo = false;
  std::vector<ScreenLine> m_lines;
  int m_redraws = 0;
};

// A supervoxel run is under way (both hands' menus show it); the frame thread only.
inline bool g_supervoxelsRunning = false;

class RoiToolMenuHandler : public ToolMenuHandler {
 public:
  // Rows of the region and mask lists are this far apart (points).
  static constexpr float kRowPitch = 90.0f;

  explicit RoiToolMenuHandler(Tool* tool);
  ~RoiToolMenuHandler() override;

  // "RoiToolMenu.xml" on its General tab, filled from the current state.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  bool AcceptsBroadcastActions() override { return true; }
  bool AcceptsMainMenuActions() override { return true; }
  // Rebuilds when asked (by an action of this menu or the other hand's), once after the
  // project closed, and keeps the tab buttons coloured.
  void Update(float seconds) override;
  // The menus' reset reaches the tool's logic.
  void Reset() override;

  // Rebuilds every widget of the current tab from the current state.
  void RefreshMenu();
  void ResetTabs();
  // Asks the other hand's menu to rebuild (clearing this hand's request).
  void MarkOtherMenuDirty();
  // ---- Surfaces, AutoSeg and Proof tabs (roitoolmenutasks.cpp)
  // Builds surfaces from the masks of the locked region with the sliders' settings.
  void CreateSurfaces();
  void SetLoggingButtons(bool active);
  // A session's time: "s" seconds, "m:s" or "h:m:s", unpadded.
  static std::string SessionTimeText(int64_t seconds);
  // The mask file next to the project file: its folder / (stem + ".ovk").
  static std::string SessionMaskFile(VoxelProject& project);
  // Reads the locked region's image and its voxels inside the render's threshold window, and
  // hands them to the superpixel segmentation on the shared pool.
  void CreateSupervoxels();
  // The box CreateSupervoxels reads: the region's lower corner and extent in the file's
  // voxels at full resolution (the project's space counts voxels about the volume's centre).
  static std::pair<glm::vec3, glm::vec3> SupervoxelReadBox(VoxelProject& project);
  // On the frame thread: labels of the renderer's mask size replace its mask; anything else
  // keeps the mask ("W: Supervoxels: no labels; the mask is kept.").
  void ApplySupervoxels(const std::weak_ptr<DenseVoxelRenderer>& renderer, const Raster& labels);
  // 1 (R8) where one of the voxel's `channels` samples lies strictly inside `window` (0-1,
  // scaled to the sample's range; float samples compare as they are).
  static Raster SelectForeground(const Raster& image, int channels, glm::vec2 window);
  // The octree level a depth setting builds at: round(depth * height * 0.5 + 1).
  static int SurfaceDepthLevel(float depth, int pyramidHeight);

  int GetCurrentTab() const { return m_currentTab; }
  bool GetNeedsRefresh() const { return m_needsRefresh; }
  // How often the widgets were rebuilt.
  int GetRefreshCount() const { return m_refreshes; }

 private:
  bool Hand() const { return m_tool->GetIsPrimary(); }
  GUIElement* Element(const char* name) const;
  void SetColour(GUIElement* element, const char* variable) const;
  void SetColour(const char* name, const char* variable) const { SetColour(Element(name), variable); }
  void SetShown(const char* name, bool shown) const;
  void SetEnabled(const char* name, bool enabled) const;
  void SetChecked(const char* name, bool checked) const;
  void SelectTab(int tab);
  void FillRoiList(VoxelProject& project);
  void FillMaskList(VoxelProject& project);
  void FinishList(GUIElement* container, size_t rows) const;
  void RefreshGeneral(VoxelProject* project);
  void SaveAllMaskBlocks(VoxelProject& project) const;
  // The General tab's actions; false for an action of another tab.
  bool HandleGeneral(const QF::BasicEvents::GUIAction& action, VoxelProject* project);
  void SelectRoi(int id, VoxelProject& project);
  void DeselectRoi(VoxelProject& project);
  void DeleteRoi(int id);
  void DeleteMask(int id);
  // Asks with "Cancel" and `word`; the answer runs `run` while this handler lives.
  void Ask(const char* title, const char* text, const char* word,
           std::function<void(RoiToolMenuHandler&)> run);
  void RefreshMultivariate(VoxelProject& project) const;
  // The action's argument as a decimal int; anything else is reported ("W:") and false.
  static bool ParseId(const QF::BasicEvents::GUIAction& action, int& value);
  bool HandleSurfaces(const QF::BasicEvents::GUIAction& action, VoxelProject* project);
  bool HandleAutoSeg(const QF::BasicEvents::GUIAction& action);
  bool HandleProof(const QF::BasicEvents::GUIAction& action, VoxelProject* project);
  void RefreshSurfaces(VoxelProject* project);
  void ShowMeshCount(VoxelProject& project);
  void ShowProofStatistics(VoxelProject& project);
  void ShowDepth(float depth, VoxelProject* project);

  std::unique_ptr<GUIElement> m_roiItemTemplate;
  std::unique_ptr<GUIElement> m_maskItemTemplate;
  bool m_needsRefresh = false;
  bool m_noProjectHandled = false;
  bool m_meshCountShown = false;
  int32_t m_currentTab = 0;
  int m_refreshes = 0;
  std::shared_ptr<RoiToolMenuHandler*> m_self;
};
