// The drawing tool: free-hand strokes painted into the volume with the trigger, a plane or
// cube brush whose size a touchpad dial sets (20 detents, 0.005 to 0.1), the grip as an
// eraser while held, and undo, redo, clear and brush swap on the radial menu (previous and
// next colour in place of undo and redo while a session or narration recording runs, which
// do not share undo). Strokes, colours and brushes live in the current project's drawing
// manager; the tool keeps only the stroke in progress, handed over at the trigger release.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class DrawingToolLogic : public ToolComponent {
 public:
  // Colour index 7 of the drawing manager is the eraser.
  static constexpr int kEraserColor = 7;

  explicit DrawingToolLogic(Tool* tool);

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node& component) override;
  // Icons, radial buttons and the dial; the radial buttons are wired as soon as the tool has
  // its radial menu.
  void Start();
  void Update(float seconds) override;

  float GetBrushSize() const { return m_brushSize; }
  float GetPreviewSize() const { return m_previewSize; }
  const DrawingManager::Stroke& GetPendingStroke() const { return m_pendingStroke; }
  uint16_t GetStrokeCounter() const { return m_strokeCounter; }
  bool IsDrawing() const { return m_drawing; }
  TouchpadDial<1>& GetDial() { return m_dial; }

 private:
  DrawingManager* Manager() const;
  bool Hand() const { return m_tool->GetIsPrimary(); }
  void WireRadial();
  void SetRadialButton(int index, const std::string& icon, const std::function<void()>& action,
                       const std::string& label);
  void HandOverStroke(DrawingManager& manager);
  void Paint(DrawingManager& manager, const glm::vec3& tip, const glm::vec3& normal, float scale);
  void Erase(DrawingManager& manager, const glm::vec3& tip, const glm::vec3& normal, float scale);
  void DrawStrokePreview(DrawingManager& manager);
  void DrawBrushPreview(DrawingManager& manager, const glm::vec3& tip, const glm::mat4& rotation);

  glm::vec3 m_lastSent{0.0f};
  DrawingManager::Stroke m_pendingStroke;
  uint16_t m_strokeCounter = 0;
  TouchpadDial<1> m_dial;
  int32_t m_lastDetent = 0;
  int32_t m_previousDetent = 0;
  float m_brushSize = 0.02f;
  float m_previewSize = 0.02f;
  int32_t m_shownBrushType = -1;
  bool m_radialWired = false;
  // The labels now on radial buttons 2 and 3, so that they are set again only on a change.
  std::string m_shownUndoLabel;
  std::function<void()> m_undo, m_redo, m_clear, m_swapBrush, m_nextColor, m_prevColor;
  bool m_drawing = false;
};

class DrawingToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DrawingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DrawingToolMenu.xml" with its colour and brush options filled.
  GUIElement* LoadMenu() override;
  // "select_count_color" and "select_brush_type"; an argument that is not a decimal integer
  // ignores the action with a warning.
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;

  int GetShownBrushType() const { return m_shownBrushType; }

 private:
  DrawingManager* Manager() const;
  bool Hand() const { return m_tool->GetIsPrimary(); }

  int32_t m_shownBrushType = 0;
};
