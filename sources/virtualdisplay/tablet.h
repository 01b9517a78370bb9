// Tablet: the grabbable panel in the room whose screen shows the page "TabletMenu.xml" with three
// tabs: the histogram of the current project (with its average intensities and porosity), the
// colocalisation of two chosen channels, and a whiteboard that controllers draw on (shared
// through the world state in a multi-user session, and copied onto the room's TV while shown).
//
// The page renders off screen (780 x 520 from Core) and textures the model's mesh "Screen";
// controller rays hit the screen (`GetIntersection`) and the controller handling passes the
// cursor on when the tablet is nearer than the virtual display. The page receives cursor and
// button events with the mask 0x40. The whiteboard draws with the compute program
// "Whiteboard.cs" into the "Whiteboard" element's texture; without compute shaders and image
// load/store (OpenGL 4.3) or direct texture reads (4.5) it stays blank and says so once.
// While connected, only the shared strokes added since the last frame are drawn (all of them
// again when an earlier one changed); strokes of an absurd radius or far off the canvas are
// skipped. A stroke ends at the release on the tablet or when its trigger is seen up. A hidden
// tablet's page is neither laid out nor drawn.
//
// Ownership: Core owns the tablet; the tablet owns its page, frame buffer, model, canvas and
// laser quad and shares its handle with the interactive-object registry.
// Thread safety: the frame thread, which owns the GL context.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "virtualdisplay/menuviewintersection.h"
#include "virtualdisplay/whiteboardstroke.h"

class Core;
class GUIElement;
class InteractiveCuboidDualTransformation;

namespace QF::VR {
class IController;
}

namespace QF {
class FBO;
class Mesh;
class Scene;
class Shader;
class Shape;
class Texture;
}  // namespace QF

class Tablet : public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  static constexpr uint64_t kPageMask = 0x40;
  static constexpr int kView = 15;
  // The canvas, a multiple of 4 both ways (the program works on 4 x 4 tiles).
  static constexpr int kCanvasWidth = 736;
  static constexpr int kCanvasHeight = 444;

  static const char* const s_tabletTabNames[3];
  static const char* const s_tabletContentNames[3];
  static const char* const s_tabletChannelLabels[4];

  // In the desktop headset the page's text is drawn this many times its size (about where its
  // layout places it): the tablet, placed nearer there, shows the 16-point type 6 window pixels
  // high in a window 800 high, and the values then come out 9 or more.
  static constexpr float kDesktopTextScale = 1.7f;

  Tablet();
  explicit Tablet(Core* core);
  ~Tablet() override;
  Tablet(const Tablet&) = delete;
  Tablet& operator=(const Tablet&) = delete;

  // Loads the model and the page and builds the frame buffer, handle and whiteboard.
  void Init(const glm::ivec2& pageSize, const glm::ivec2& dpi);

  // False after construction. Setting changes nothing else at once (the handle follows in
  // `Update`).
  bool IsVisible() const { return m_isVisible; }
  void SetVisible(bool visible) { m_isVisible = visible; }
  // The handle's world matrix (position, rotation and uniform scale).
  void SetTransform(const glm::mat4& transform);

  // The controller's ray against the screen; a miss has distance 0.
  MenuViewIntersection GetIntersection(
      const std::shared_ptr<QF::VR::IController>& controller) const;
  // The same for a world-space ray of controller `id`.
  MenuViewIntersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction,
                                       int id) const;
  void CursorDown(const MenuViewIntersection& hit);
  void CursorMove(const MenuViewIntersection& hit);
  void CursorUp(const MenuViewIntersection& hit);

  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void EnableTab(const std::string& name);
  void ResetTabs();
  int32_t GetTabIndex() const { return m_tabIndex; }
  const std::string& GetCurrentTab() const { return m_currentTab; }

  void Update(float dt);
  void PreDrawGUI();
  void DrawLaserPointers();
  void Draw();

  // ---- Contents ----
  void DisplayHistogram(const std::vector<glm::vec4>& bins, const glm::vec4 colours[4]);
  void DisplayAverageIntensities(const glm::vec4& values, const glm::vec4 colours[4]);
  void DisplayPorosity(const float& porosity);
  void DisplayColocalization(const glm::vec2& coefficients);
  void ClearWhiteboard();

  // The texts the result operations write (kept as given to the page).
  static std::string AverageIntensityText(float value, const glm::vec4& colour);
  static std::string PorosityText(float porosity);
  static std::string ColocalizationText(float fraction, bool first);
  // Whether a shared stroke may be drawn: a finite radius in (0, 16] and both points within one
  // canvas size of the canvas.
  static bool IsDrawableStroke(const WhiteboardStroke& stroke);

  GUIElement* GetPage() const { return m_gui.get(); }
  QF::FBO* GetFrameBuffer() const { return m_frameBuffer.get(); }
  QF::Mesh* GetModel() const { return m_model.get(); }
  const std::shared_ptr<QF::Texture>& GetCanvas() const { return m_canvas; }
  const std::shared_ptr<InteractiveCuboidDualTransformation>& GetHandle() const {
    return m_handleObject;
  }
  const glm::vec2& GetLaserPosition(int id) const { return m_laserPositions[size_t(id == 1)]; }
  int32_t GetDrawingController() const { return m_drawingController; }
  const glm::ivec2& GetLastStrokePoint() const { return m_lastStrokePoint; }
  const Raster& GetWhiteboardImage() const { return m_whiteboardImage; }
  // Whether this context can draw on the whiteboard.
  bool HasWhiteboard() const { return m_whiteboardSupported; }
  // The canvas read back (RGBA, rows bottom first); empty without a whiteboard.
  std::vector<uint8_t> ReadCanvas() const;

 private:
  GUIElement* Find(const char* name) const;
  void SetupColocalization();
  glm::vec4 StrokeColour() const;
  void Dispatch(const WhiteboardStroke& stroke, bool clear);
  void DrawStroke(const glm::ivec2& from, const glm::ivec2& to);
  void SyncSharedStrokes();
  void EndReleasedStroke();
  bool CheckWhiteboardSupport();

  Core* m_core = nullptr;
  std::unique_ptr<QF::FBO> m_frameBuffer;
  int32_t m_savedFrameBuffer = 0;
  std::unique_ptr<QF::Mesh> m_model;
  std::unique_ptr<QF::Scene> m_scene;
  std::unique_ptr<GUIElement> m_gui;
  std::array<GUIElement*, 3> m_tabs{};
  std::array<glm::vec2, 2> m_laserPositions{glm::vec2(-1.0f), glm::vec2(-1.0f)};
  QF::Shader* m_spriteProgram = nullptr;
  std::unique_ptr<QF::Shape> m_laserQuad;
  std::shared_ptr<QF::Texture> m_laserTexture;
  std::shared_ptr<InteractiveCuboidDualTransformation> m_handleObject;
  std::string m_currentTab;
  glm::ivec2 m_dpi{72, 72};
  glm::ivec2 m_pageSize{780, 520};
  int32_t m_tabIndex = 0;
  bool m_isVisible = false;
  int32_t m_drawingController = -1;
  glm::ivec2 m_lastStrokePoint{INT_MAX, INT_MAX};
  Raster m_whiteboardImage;
  // The same mirrored along y, for the room TV.
  Raster m_mirroredImage;
  QF::Shader* m_whiteboardProgram = nullptr;
  std::shared_ptr<QF::Texture> m_canvas;
  bool m_whiteboardSupported = false;
  bool m_whiteboardChecked = false;
  // The shared strokes already on the canvas, to draw only what is new while connected.
  std::vector<WhiteboardStroke> m_drawnStrokes;
  std::vector<WhiteboardStroke> m_sharedStrokes;
};
