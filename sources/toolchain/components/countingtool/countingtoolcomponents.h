// The counting tool: a trigger press places a counting point of the current colour at the
// controller tip, recolours the point within reach (or, with a finger on the touchpad, adds
// one beside it), or erases it while the grip holds the tool in eraser mode; held for 0.5 s in
// eraser mode the trigger erases one point per frame. The same tool walks the review of an
// automatic count (the magenta/cyan choice, then "Save the results?") and a proofreading
// session's regions (the radial menu's "Next Region"/"Previous Region").
//
// The points and the proofreading state belong to the project's counting-point manager and
// count proofreader; the tool only calls them. The scene keeps the current colour (7 is the
// eraser) and shows colour and count on the controller's screen; the menu has the Manual,
// Automated and Proofread tabs of "CountingToolMenu.xml".
// Thread safety: the frame thread (drawing: with the GL context current).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "toolchain/controllerscreen.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Mesh;
class Shader;
class Texture;
}  // namespace QF

class ConfirmationPrompt;
class CountingPointManager;
class CountingToolScene;
class GeometryRenderer;
class ITransformation;
class UserGeometrySync;
class VoxelProject;

class CountingToolLogic : public ToolComponent {
 public:
  // Reach of the tip, in world units.
  static constexpr float kReach = 0.02f;
  // Seconds the trigger is held in eraser mode before every frame erases a point.
  static constexpr float kEraseHoldDelay = 0.5f;
  static constexpr int kEraserColor = 7;

  explicit CountingToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~CountingToolLogic() override;

  void LoadParameters(const pugi::xml_node& component) override;
  // Loads the radial menu's icons.
  void Start();
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;

  // The two prompts of an automatic count's review; closing either hands the radial menu a
  // touchpad release, as if the user had let go of the pad.
  void SetChoosePromptShown(bool shown);
  void SetSavePromptShown(bool shown);
  bool GetChoosePromptShown() const { return m_choosePromptShown; }
  bool GetSavePromptShown() const { return m_savePromptShown; }

  // Cursors at the tool's tip: the point of the current colour (the automatic-count kernel
  // as a sphere while the Automated tab is up), or the eraser's cross with a second cross on
  // the point the trigger would erase.
  void DrawPointCursor();
  void DrawEraserCursor();

  const glm::vec3& GetTipProject() const { return m_tipProject; }
  float GetEraseHoldTime() const { return m_eraseHoldTime; }

 private:
  CountingToolScene* Scene() const;
  // The current colour; 0 without a scene.
  int Color() const;
  // `button`'s state on `controller` (bit 0 touched, bit 1 pressed); 0 without one.
  static int ButtonState(const ControllerPtr& controller, Button button);
  // The nearest point for the eraser and the proofreading trigger: a proofreading point
  // (id -2) or a counting point; false when the manager holds neither.
  static bool NearestProofPoint(CountingPointManager& manager, glm::vec3 position,
                                std::pair<int32_t, glm::vec3>& nearest);
  void PressTrigger(const ControllerPtr& controller, VoxelProject& project,
                    CountingPointManager& manager);
  void FillRadialMenu(VoxelProject& project, CountingPointManager& manager);
  void NextRegion();
  void PreviousRegion();
  void ReleaseRadialTouchpad();
  // Stores a prompt's flag: opening gives the shared prompt to fill (null without one),
  // closing hands the radial menu the touchpad release and gives null.
  ConfirmationPrompt* SetPromptFlag(bool& flag, bool shown);
  // What both cursors draw with; false when any of it is missing.
  struct CursorContext {
    GeometryRenderer* renderer = nullptr;
    UserGeometrySync* sync = nullptr;
    ITransformation* placement = nullptr;
    CountingPointManager* manager = nullptr;
    glm::vec3 tip{0.0f};
  };
  bool GetCursorContext(CursorContext& context) const;

  glm::vec3 m_tipProject{0.0f};
  bool m_savePromptShown = false;
  bool m_choosePromptShown = false;
  float m_eraseHoldTime = 0.0f;
  // "show.pvr", "hide.pvr", "Counting_SHOWOutsideROI.pvr", "Counting_HIDEOutsideROI.pvr",
  // "next_icon.pvr", "previous_icon.pvr", "checkMarkCyan.pvr", "checkMarkMagenta.pvr".
  std::array<std::shared_ptr<QF::Texture>, 8> m_icons;
};

class CountingToolScene : public ToolScene {
 public:
  explicit CountingToolScene(Tool* tool);
  ~CountingToolScene() override;

  // The controller model, then Start.
  void LoadParameters(const pugi::xml_node& component) override;
  // The screen's frame buffer and shader; colour 0.
  void Start();
  // Redraws the screen while a project is open.
  void Update(float seconds) override;
  // The model, then its "trackpad", "arrow" and "display" parts.
  void LoadControllerModel(bool primary) override;
  // The dial parts at rest, then the model at the controller.
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;
  // The model and the highlight, then the display node with the screen's image.
  void Draw(QF::Scene& scene, QF::Camera* camera) override;

  // The colour id: the counter modulo 8 (7 the eraser).
  int GetColor() const { return m_color % 8; }
  // Remembers the colour it replaces and returns it.
  int SetColor(int color);
  // Back to the colour before the last SetColor.
  void RestoreColor() { m_color = m_previousColor; }

  // The lines of the last screen image.
  const std::vector<ControllerScreenLine>& GetScreenLines() const { return m_lines; }
  void DrawScreen();

 private:
  int m_color = 0;
  int m_previousColor = 0;
  int m_screenWidth = 150;
  int m_screenHeight = 75;
  std::unique_ptr<QF::FBO> m_screen;
  QF::Shader* m_screenProgram = nullptr;
  QF::Mesh* m_trackpadNode = nullptr;
  QF::Mesh* m_arrowNode = nullptr;
  QF::Mesh* m_displayNode = nullptr;
  std::vector<ControllerScreenLine> m_lines;
};

class CountingToolMenuHandler : public ToolMenuHandler {
 public:
  enum Tab : int { Manual = 0, Automated = 1, Proofread = 2 };

  explicit CountingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  ~CountingToolMenuHandler() override;

  // "CountingToolMenu.xml" with its option lists, boxes and the current tab.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  bool AcceptsBroadcastActions() override { return true; }
  // The tab buttons' colours; this hand's tab again when the other hand flagged a change.
  void Update(float seconds) override;

  void ResetTabs();
  void ShowCurrentTab();
  // Enables "start_proofread", "calculate_subregions" and "save_session" by the session's
  // state.
  void UpdateProofreadButtons();
  int GetTab() const { return m_tab; }

 private:
  bool Hand() const { return m_tool->GetIsPrimary(); }
  CountingToolScene* Scene() const;
  GUIElement* Element(const char* name) const;
  void SetLabel(const char* name, const std::string& text, bool readOut);
  void SetChecked(const char* name, bool checked);
  void SetColor(GUIElement* element, const char* variable);
  void SetSlider(const char* name, float value, const float* minimum = nullptr,
                 const float* maximum = nullptr);
  // This hand's flag cleared, the other hand's set.
  void FlagOtherMenu(CountingPointManager& manager);
  void SelectTab(int tab);
  void ShowKernel(VoxelProject* project);
  void ShowStride(VoxelProject* project);
  void CreateRoiWithPoints(VoxelProject& project);
  void SetStride(VoxelProject& project, float value);
  void SetupProofreading(VoxelProject& project);
  void ResumeProofreading(VoxelProject& project);
  // "%d of %d regions": the region total of a table whose largest stride is `maxStride`,
  // divided by `divisor`; empty without regions.
  void SetRegionCount(bool hasRegions, int maxStride, int divisor);

  int m_tab = Manual;
};
