// The onion tracker tool: builds the current project's onion series with a controller.
//
// OnionTrackerToolLogic: the trigger puts a new series point at the tip (and holds it until
// the release), grabs and moves the current frame's point of a hovered series, or recolours
// it in recolour mode; the grip held turns the trigger into an eraser of the current frame's
// point. The radial menu steps frames and shows or hides the points.
// OnionTrackerToolScene: the colour in use, the frame skip, a touchpad dial that steps
// frames by the skip, a small screen with the frame and the skip, and the tip indicator.
// OnionTrackerToolMenuHandler: "OnionTrackerToolMenu.xml" with colour, recolour mode, frame
// skip, series numbers and trails.
// All three do nothing without a current volume project.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>

#include <glm/glm.hpp>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class Camera;
class FBO;
class Mesh;
class Shader;
class Texture;
}  // namespace QF
class InteractiveObject;
class OnionTrackingManager;
class VoxelProject;

class OnionTrackerToolLogic : public ToolComponent {
 public:
  explicit OnionTrackerToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~OnionTrackerToolLogic() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Init(); }
  // Loads the icons and fills the radial menu.
  void Init();
  void Update(float seconds) override;
  // A single-frame volume project cannot be tracked through time.
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "a time series: the project has one time point";
  }

  bool GetColorSeries() const { return m_colorSeries; }
  void SetColorSeries(bool recolour) { m_colorSeries = recolour; }
  const std::shared_ptr<InteractiveObject>& GetHoveredHandle() const { return m_hoveredHandle; }
  bool IsDraggingHandle() const { return m_isDraggingHandle; }
  bool IsTriggerHeld() const { return m_isTriggerHeld; }

 private:
  VoxelProject* Project() const;
  // The tip in project coordinates and the project's scale.
  glm::vec3 TipInProject(VoxelProject* project) const;
  void Pulse(float strength) const;
  void StartDragging(OnionTrackingManager* manager);

  std::shared_ptr<InteractiveObject> m_hoveredHandle;
  glm::vec3 m_lastTickPosition{0.0f};
  bool m_isTriggerHeld = false;
  bool m_isDraggingHandle = false;
  bool m_colorSeries = false;
  // "show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr".
  std::array<std::shared_ptr<QF::Texture>, 4> m_icons;
};

class OnionTrackerToolScene : public ToolScene {
 public:
  static constexpr int kScreenWidth = 150;
  static constexpr int kScreenHeight = 75;

  explicit OnionTrackerToolScene(Tool* tool);
  ~OnionTrackerToolScene() override;

  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node& component) override;
  void Init();
  // Steps frames from the dial and redraws the screen.
  void Update(float seconds) override;
  // The controller, then the tip indicator (shared with the session's users).
  void DrawWithController(ControllerModel& model, const ControllerPtr& controller,
                          QF::Scene& scene) override;
  // The model, then its "display" part.
  void LoadControllerModel(bool primary) override;
  // The controller, then its "display" part showing the screen.
  void Draw(QF::Scene& scene, QF::Camera* camera) override;
  // The indicator alone, at the world position `tip`.
  void DrawIndicator(const glm::vec3& tip);

  int GetColorId() const { return m_colorId; }
  // Takes `id` (the previous one is kept as the saved id unless it was the eraser).
  void SetColorId(int id);
  int GetSavedColorId() const { return m_savedColorId; }
  int GetFrameSkip() const { return m_frameSkip; }
  void SetFrameSkip(int skip) { m_frameSkip = skip; }
  TouchpadDial<1>& GetDial() { return m_dial; }
  // One frame step for a dial that went from detent `before` to `after` (8 detents):
  // +1 towards lower detents (and the wrap 0 -> 7), -1 towards higher ones, 0 unchanged.
  static int DialDirection(int before, int after);

 private:
  void RedrawScreen(int frame);

  int m_colorId = 0;
  int m_savedColorId = 0;
  int m_frameSkip = 1;
  TouchpadDial<1> m_dial;
  int m_currentDetent = 0;
  int m_previousDetent = 0;
  std::unique_ptr<QF::FBO> m_screen;
  QF::Shader* m_screenProgram = nullptr;
  QF::Mesh* m_displayPart = nullptr;
};

class OnionTrackerToolMenuHandler : public ToolMenuHandler {
 public:
  explicit OnionTrackerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "OnionTrackerToolMenu.xml" with the current settings.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // Refreshes the series-numbers box when the manager asks this hand's menu to.
  void Update(float seconds) override;

 private:
  template <typename T>
  T* Element(const char* name) const;
  void ShowFrameSkip(int skip);
  // The manager's menu flags: this hand's copy is up to date, the other hand's is asked.
  void FlagMenus();
};
