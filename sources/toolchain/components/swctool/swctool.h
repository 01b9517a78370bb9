// The SWC tool: traces neurons into the current project's SWCManager with a controller.
//
// SWCToolLogic: the tool's state machine. The trigger places skeleton nodes and links them
// into segments, continues from, moves, retypes and deletes nodes, sets the Sholl origin and
// drags its shell step, and in the linking mode (states 8 and 9) joins the project's
// counting points along shortest paths of the helper graph. With the hand's
// "assistedTracingCh" channel set, every new node snaps to the neurite under the controller
// (SWCPatchAnalysis). It draws the cursor and highlights every frame, lays out the radial
// menu per state and keeps no skeleton data of its own.
// SWCToolScene: the touchpad as a radius dial (50 detents of 0.003 world units) with a label
// of the radius next to the controller while the pad is touched.
// SWCToolMenuHandler: "SWCToolMenu.xml" with its Manual and Assisted tabs; the per-hand
// settings ("...R" for the right hand, "...L" for the left) are saved at every change.
//
// Background work. The helper-graph job runs on a thread of the logic's own, which the
// destructor joins; it holds the state mutex for its whole run, so state changes asked for
// meanwhile are dropped. Path previews run as asynchronous tasks; the destructor sets a
// cancel flag and waits for them. Both hold the project's SWCManager by a shared handle,
// so closing the project while they run is safe. Their results reach the frame thread
// through atomics and through functions posted to the task manager's frame-thread list.
// Thread safety: everything else on the frame thread (the patch analysis inside the GL
// context of the frame).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Mesh;
class Texture;
}  // namespace QF
class GUIElement;
class SWCManager;
class SWCPatchAnalysis;
class VoxelProject;

class SWCToolLogic : public ToolComponent {
 public:
  enum State : int {
    NewSegment = 0,
    NodeHovered = 1,
    Delete = 2,
    Extend = 3,
    MoveNode = 4,
    Hidden = 5,
    EditType = 6,
    Sholl = 7,
    Linking = 8,
    LinkingPath = 9,
  };

  // Reads "swcTypes": the first valid entry's type is the initial type (0 without one).
  explicit SWCToolLogic(Tool* tool);
  // Cancels the path previews and waits for them and for the helper-graph job.
  ~SWCToolLogic() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Init(); }
  // The off-screen target (with GL), the icons, the radial centre "Cancel" and state 0.
  void Init();
  // Hover test, drawing, the state's per-frame work and the hand's cut plane.
  void Update(float seconds) override;

  int GetState() const { return m_state; }
  // The state change with its radial layout; dropped while the helper-graph job runs.
  void SetState(int newState);
  int GetCurrentType() const { return m_currentType; }
  void SetCurrentType(int type) { m_currentType = type; }
  bool IsComputing() const { return m_computing.load(); }
  // Starts the helper-graph job over the project's counting points, once per reset; nothing
  // without a project or while an earlier job still runs.
  void StartHelperGraphJob();
  // Forgets the helper graph (nodes, edges, traces) and returns ClearHelperGraph's result
  // (0 without a project); the state goes to 0.
  int ResetHelperGraph();

  // Radial actions.
  void ToggleLinkingMode();
  void FinishCurrentSegment();
  void AcceptCurrentTrace();
  void DeleteCurrentTrace();
  void UndoTraceStep();
  void ToggleDirectLinking();
  void ToggleGraph();
  void ToggleSWCs();

  // The patch analysis' answer for this frame: where the next node goes and how large it is.
  // A radius that is not finite refuses new nodes until a later frame finds one.
  void TakeAssistedResult(const glm::vec3& position, float radius);

  int64_t GetActiveNode() const { return m_activeNode; }
  int64_t GetHoveredNode() const { return m_hoveredNode; }
  float GetRadius() const { return m_radius; }
  glm::vec3 GetAssistedPosition() const { return m_assistedPosition; }
  bool GetLinkingMode() const { return m_linkingMode; }
  bool GetPathNotFound() const { return m_pathNotFound.load(); }
  const std::vector<int64_t>& GetPathNodes() const { return m_pathNodes; }
  // True while the helper-graph job has not ended (also before it took the state lock).
  bool IsJobRunning() const;
  // Blocks until every path preview started so far has ended (tests, shutdown).
  void WaitForPathPreviews();

 private:
  VoxelProject* Project() const;
  SWCManager* Manager() const;
  bool IsRightHand() const;
  const char* HandVariable(const char* right, const char* left) const;
  bool IsAssisted() const;
  // s: the project's world scale; b: the mean scale of the manager's transform.
  float WorldScale() const;
  float TransformScale() const;
  // The controller pose in project coordinates (columns X, Y, Z, position).
  glm::mat4 ControllerPoseInProject(const ControllerPtr& controller) const;
  void DialSync();
  void Pulse() const;
  // The hover test at the controller's tip (at the patch's centre when assisted): the
  // nearest skeleton node, or helper node in the linking states, within reach.
  void FindHoveredNode(const ControllerPtr& controller);
  // A line on the HUD for a few seconds: what a click did that the picture may not show.
  void Say(const std::string& text) const;
  void Draw(const ControllerPtr& controller);
  void DrawShollRadius(const ControllerPtr& controller);
  void StartPathPreview();
  void ApplyCutPlane(const ControllerPtr& controller);
  void LayOutRadial(int newState);
  void SetMenuControlsEnabled(bool enabled);
  bool TriggerPressed(const ControllerPtr& controller) const;

  bool m_triggerHeld = false;
  // How long the trigger has been seen down: from the reading that found it pressed to the
  // last reading that still found it down.
  float m_triggerHoldTime = 0.0f;
  // The latest frame's time, which counts once the next reading still finds the trigger down.
  float m_triggerFrameSeconds = 0.0f;
  int64_t m_activeNode = -1;
  int64_t m_hoveredNode = -1;
  float m_radius = 0.01f;
  std::vector<int64_t> m_pathNodes;
  int m_state = NewSegment;
  int m_previousState = NewSegment;
  glm::vec3 m_assistedPosition{0.0f};
  bool m_touchpadTouched = false;
  bool m_helperGraphStarted = false;
  int64_t m_lastHoveredNode = -1;
  int64_t m_pathStartNode = -1;
  std::unique_ptr<QF::FBO> m_patchTarget;
  int m_currentType = 0;
  // "show.pvr", "hide.pvr", "checkMark.pvr", "next_icon.pvr", "previous_icon.pvr", "x.pvr",
  // "spin.pvr", "blank.pvr", "Decorator_Arrow.pvr", "Decorator_ArrowX.pvr".
  std::array<std::shared_ptr<QF::Texture>, 10> m_icons;
  std::atomic<bool> m_pathNotFound{false};
  bool m_linkingMode = false;
  std::atomic<bool> m_computing{false};
  std::mutex m_stateMutex;
  std::atomic<int64_t> m_connectionsFound{0};
  std::list<std::future<void>> m_pathTasks;

  std::unique_ptr<SWCPatchAnalysis> m_patchAnalysis;
  std::thread m_job;
  std::atomic<bool> m_jobDone{true};
  std::atomic<bool> m_cancel{false};
  // Functions posted for the frame thread reach the component through this; the
  // destructor (on the frame thread) lets go of it first.
  std::shared_ptr<SWCToolLogic*> m_self;
};

class SWCToolScene : public ToolScene {
 public:
  static constexpr int kRadiusSteps = 50;
  static constexpr float kRadiusStep = 0.003f;

  explicit SWCToolScene(Tool* tool);
  ~SWCToolScene() override;

  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The controller model, then Init.
  void LoadParameters(const pugi::xml_node& component) override;
  // The dial: ring 0 four free-spinning detents, ring 1 the radius (50 detents, no wrap),
  // at the middle of step 7; ring 1 becomes active after the switch animation.
  void Init();
  void Update(float seconds) override;
  // The model, then its "trackpad" and "arrow" parts.
  void LoadControllerModel(bool primary) override;
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;

  // Ring 1's detent plus 1 (1 to 50).
  int GetRadiusStep() const { return m_dial.index[1] + 1; }
  // Ring 1 to the middle of detent step - 1, its detent with it (the step is kept within 1
  // to 50).
  void SetRadiusStep(int step);
  TouchpadDial<2>& GetDial() { return m_dial; }
  bool IsDialing() const { return m_dialing; }

 private:
  void DrawRadiusLabel(const ControllerPtr& controller);
  bool RadiusLocked() const;

  TouchpadDial<2> m_dial;
  QF::Mesh* m_trackpadPart = nullptr;
  QF::Mesh* m_arrowPart = nullptr;
  float m_touchTime = 0.0f;
  ControllerPtr m_dialController;
  bool m_dialing = false;
};

class SWCToolMenuHandler : public ToolMenuHandler {
 public:
  explicit SWCToolMenuHandler(Tool* tool)
      : ToolMenuHandler(tool), m_self(std::make_shared<SWCToolMenuHandler*>(this)) {}

  // The tab buttons' colours and the counting points' check box when their menu is dirty.
  void Update(float seconds) override;
  // Assistance off for both hands, then the logic's ResetHelperGraph.
  void Reset() override;
  bool AcceptsBroadcastActions() override { return true; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // "SWCToolMenu.xml" filled from the settings, the project and the logic.
  GUIElement* LoadMenu() override;

  // The helper-graph controls; nothing before the panel is built.
  void SetControlsEnabled(bool enabled);
  // The type, Sholl and linking check boxes from the logic's state.
  void SyncModeCheckBoxes();
  int GetCurrentTab() const { return m_currentTab; }

 private:
  SWCToolLogic* Logic() const;
  VoxelProject* Project() const;
  bool IsRightHand() const;
  const char* HandVariable(const char* right, const char* left) const;
  GUIElement* Element(const char* name) const;
  void SetChecked(const char* name, bool checked) const;
  void SetText(const char* name, const std::string& text) const;
  void ResetTabs();
  void ShowCurrentTab();
  void SelectTab(int tab);
  void FillTypes();

  int m_currentTab = 0;
  // The prompt's answer reaches the handler through this while it lives.
  std::shared_ptr<SWCToolMenuHandler*> m_self;
};
