// VirtualDisplay: the curved in-world display that carries the menus in the headset: fourteen
// views (off-screen frame buffers) that the menus render into, drawn as panels in the scene,
// picked by controller rays, with a cursor per controller, the radial menus on the hands, the
// wrist menu and the opening and closing tool menus.
//
// Views: 0 main menu, 1 navigation bar, 2/3 right/left toolbar, 4/5 right/left tool menu,
// 6 viewer podium panel (never drawn or picked here), 7 prompt, 8 tool list, 9 wrist menu,
// 10/11 left/right radial menu, 12/13 left/right radial indicators. The geometry follows from
// the radius R, the main panel's half-height h and the arc half-angle a given to `Init`; every
// panel is a quad of half-width R·sin(k·a) for its share k of the main arc.
//
// Placement: the display is placed 1.25 in front of the camera on the first draw with the menus
// open after `ResetPosition` (and after `Init`); afterwards it follows its grab handle. The
// prompt (view 7) has a placement of its own, made again whenever its height changes.
//
// Reading view (the monitor): the display's panels 1.25 away show the usual 16-point type
// about 5 window pixels high, too small to read. While the reading view is on, every panel is
// drawn and picked at a placement of its own instead: `kReadingDistance` before the camera,
// facing it, where that type is at least 9 pixels high at any window size (the panels keep
// their share of the window). The main panel and the navigation bar below it are then taller
// than the window: the display moves with the pointer vertically (and across, when a narrow
// window cuts the main panel's sides), but only at the window's edges, so that a button stays
// where the pointer goes to it: the pointer in the band along the top edge (the outer
// `kReadingEdgeBand` of the half-window) shows the main panel's top, in the band along the
// bottom edge the navigation bar's lower edge; elsewhere the panels hold still where they
// are. The grab-handle placement is kept meanwhile.
//
// Cursors: per view and controller a hidden flag, a position, a button-down and a hovering flag;
// the cursor operations send `QF::BasicEvents::GUIPointerEvent` and `GUIButtonEvent` through
// Core's event manager, addressed with the view's location bit (`GetMask`). Controller 0 is the
// right hand (it carries the wrist menu), controller 1 the left.
//
// Time: fades and the radial scale-in read DisplayClock's millisecond counter.
// Ownership: the display owns its frame buffers, grid mesh and cursor quad (the shader manager
// owns the programs); it shares the handle with the interactive-object registry and the controllers
// with the tool framework. Core owns two displays: the local one and the observer display. Thread
// safety: the frame thread, which owns the GL context. Without GL entry points the frame buffers
// stay empty and drawing does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "qfframework/qfscreenbuffersizes.h"
#include "virtualdisplay/menuviewintersection.h"

class Core;
class InteractivePointObject;

namespace QF::VR {
class IController;
}  // namespace QF::VR

namespace QF {
class Camera;
class FBO;
class IMaterialFactory;
class Shader;
class Shape;
class Texture;
class VertexBuffer;
}  // namespace QF

class VirtualDisplay {
 public:
  static constexpr int kViewCount = 14;
  // What queries report for a ray that misses a view.
  static constexpr float kMiss = -3.4028235e38f;

  using Intersection = MenuViewIntersection;

  // A view's drawing surface: a scale that is always 1, the aspect (width / height of its frame
  // buffer), its size in pixels and the pixel scale (72 / the display's DPI).
  struct ViewSurface {
    float scale = 1.0f;
    float aspect = 1.0f;
    int width = 1;
    int height = 1;
    glm::vec2 pointsPerPixel{1.0f};
  };
  using Surface = ViewSurface;

  // One view's cursor for one controller.
  struct Cursor {
    bool hidden = true;
    glm::vec2 position{0.0f};
    bool buttonDown = false;
    bool hovering = false;
  };

  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Builds the display of radius `radiusAndHalfHeight.x`, main half-height `.y` and arc
  // half-angle `angle` (radians) over a grid of `columns` x `rows` vertices. The material
  // factory and the window size are accepted and not used.
  void Init(Core* core, QF::IMaterialFactory* factory, int columns, int rows,
            const glm::vec2& radiusAndHalfHeight, float angle, const glm::ivec2& windowSize);
  // Recomputes the aspects and (re)creates the frame buffers of views 0-11.
  void ResetSize();
  // The tool menus' opening and closing (dt in seconds).
  void Update(float dt);
  // Draws the views into the current render target; `remote` draws the observer display
  // (no stencil). REQUIRES: `camera` is not null.
  void Draw(QF::Camera* camera, bool menusOpen, bool remote = false);

  // Brackets the GUI rendering of a view: Bind saves the current frame buffer, binds the view's,
  // sets the viewport, clears and tells the text engine the size and DPI; UnBind flushes the text
  // engine and binds the saved frame buffer again.
  void Bind(int view);
  void UnBind();
  // Null for a number outside 0-13.
  QF::FBO* GetFrameBuffer(int view) const;
  // A view outside 0-13 answers a 1 x 1 surface.
  ViewSurface GetSurface(int view) const;
  // Identity with [0][0] = height / width of the view's frame buffer.
  glm::mat4 GetProjectionMatrix(int view) const;
  const glm::ivec2& GetDPI() const { return m_dpi; }
  void SetScreenSize(const QF::ScreenBufferSizes& sizes) { m_sizes = sizes; }
  const QF::ScreenBufferSizes& GetScreenSize() const { return m_sizes; }

  // The GUI location bit of a view's menus; 0 for views 10-13 and any other number.
  static uint64_t GetMask(int view) {
    constexpr uint64_t kMasks[10] = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32};
    return view >= 0 && view < 10 ? kMasks[view] : 0;
  }
  bool IsViewVisible(int view) const;
  // Whether the view's own flag shows it, whatever the controllers (the podium draws view 6,
  // which the display never does).
  bool IsViewShown(int view) const { return InRange(view) && !m_views[size_t(view)].hidden; }
  // Hiding view 8 (the tool list) also releases the tool list's drop-down buttons.
  void SetViewVisible(int view, bool visible);
  bool IsViewLocked(int view) const { return InRange(view) && m_views[size_t(view)].locked; }
  void SetViewLocked(int view, bool locked) {
    if (InRange(view)) m_views[size_t(view)].locked = locked;
  }
  // Whether something stays on the hands while the menus are closed.
  bool HasHandleMenu() const;

  // Asks for a new placement in front of the camera at the next draw with the menus open, and
  // with `levelHeading` also a horizontal viewing direction. False (and nothing asked) while
  // the location is locked.
  bool ResetPosition(bool levelHeading = false);
  bool GetIsLocationLocked() const { return m_locationLocked; }
  void SetIsLocationLocked(bool locked) { m_locationLocked = locked; }
  bool IsPlacementPending() const { return m_placementRequested; }
  // The tool list at the right (primary) or the left tool menu's place.
  void SetToolListPrimary(bool primary);
  bool GetIsToolListPrimary() const;
  // Resizes the prompt to half-height `height`; it is placed again, and not drawn, until the
  // next frame's main-thread tasks ran.
  void SetPromptHeight(float height);
  float GetPromptHeight() const { return m_promptHalfHeight; }
  bool IsPromptPlacementPending() const { return m_promptPlacementPending; }
  // Views 0-5 fade in over 500 ms from now.
  void TrigerFadeOut();
  // The alpha of views 0-5 now: 1 once 500 ms have passed since the fade started.
  float GetFade() const;

  // ---- Reading view (the monitor; see above) ------------------------------------------------
  // The distance of the reading placement before the camera: the main panel's 16-point type
  // (cap height 11.7 of its 1280 pixels a unit) comes out 9.6 pixels high in a window 800
  // high seen through 60 degrees, and the main panel 1182 pixels wide.
  static constexpr float kReadingDistance = 0.66f;
  // The share of each half of the window, along its edges, where the pointer moves the panels.
  static constexpr float kReadingEdgeBand = 0.3f;
  void SetReadingView(bool on) { m_reading = on; }
  bool GetIsReadingView() const { return m_reading; }

  // ---- Desktop headset (the monitor's simulated headset) ------------------------------------
  // Through its 80 degrees in a window 800 high the display 1.25 away shows the 16-point type
  // 3.5 pixels high. There the display is placed `kDesktopDistance` ahead with its centre
  // `kDesktopLift` above the eye, where the main panel and the navigation bar below it fill
  // the window's height, whole, with the room to their sides; and every view draws its text
  // `kDesktopTextScale` times its size (about the place its layout gives it), so that
  // type is 9 pixels high or more. Turning it on or off places the display again.
  static constexpr float kDesktopDistance = 0.69f;
  static constexpr float kDesktopLift = 0.17f;
  static constexpr float kDesktopTextScale = 1.55f;
  // A caption too wide for its box at that scale is drawn smaller, down to these, which keep
  // the smallest type of the panels, of the navigation bar as one stands and of the radial
  // menus at the hand's reach 9 pixels high.
  static constexpr float kDesktopLeastTextScale = 1.44f;
  static constexpr float kDesktopLeastBarScale = 1.25f;
  static constexpr float kDesktopLeastRadialScale = 1.22f;
  void SetDesktopHeadset(bool on);
  bool GetIsDesktopHeadset() const { return m_desktopHeadset; }
  // The pointer in the window, x and y in -1..1 (y up); in an edge band the reading placement
  // goes at once to that edge's end, for the camera of the last draw.
  void SetReadingPointer(const glm::vec2& pointer);
  // The placement the panels are drawn and picked at now: the reading placement while the
  // reading view is on and a draw placed it, else `GetPlacement`.
  const glm::mat4& GetShownPlacement() const;

  // ---- Leaning in (the desktop headset) ---------------------------------------------------
  // The share of the window's height the usual 16-point type's capitals take once a lean has
  // brought its panel near: 10.5 pixels of an 800-pixel window.
  static constexpr float kLeanTypeShare = 10.5f / 800.0f;
  // How far an eye at `eye` moves along the unit `ray` (world) to bring the panel the ray meets
  // first to where its 16-point type's capitals are `kLeanTypeShare` of the view's height, seen
  // with `tangent` the tangent of the view's vertical half-angle; 0 when the ray meets no panel
  // drawn now (the main panel and the navigation bar only with the menus open; a hand's radial
  // menu at its full size) or the panel is that near already. Touches no cursor.
  float GetReadingLean(const glm::vec3& eye, const glm::vec3& ray, float tangent,
                       bool menusOpen) const;
  // The view that a ray from `eye` along the unit `ray` (world) meets first among those drawn
  // now (as for `GetReadingLean`), -1 for none; `distance`, when given, gets how far along the
  // ray (`kMiss` for none). Touches no cursor.
  int GetViewUnderRay(const glm::vec3& eye, const glm::vec3& ray, bool menusOpen,
                      float* distance = nullptr) const;

  // The display placement W (the one of the last draw with the menus open), the prompt's head
  // placement H, and the world matrix a view is picked with (W·M, H·M7 or C0·M9).
  const glm::mat4& GetPlacement() const { return m_placement; }
  const glm::mat4& GetPromptPlacement() const { return m_promptPlacement; }
  glm::mat4 GetViewWorldMatrix(int view) const;
  // A view's half-width and half-height in its world matrix's units (the flat rectangle it is
  // drawn and picked on); zero for views 6 and 10-13.
  glm::vec2 GetViewHalfSize(int view) const { return PickSize(view); }
  // The layout matrix of a view relative to the placement.
  const glm::mat4& GetLayout(int view) const { return m_layout[size_t(InRange(view) ? view : 0)]; }

  // ---- Pointing ---------------------------------------------------------------------------
  // The full query of a ray for `controller` (0 or 1).
  Intersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction, int controller,
                               bool menusOpen, bool remote = false);
  // A controller's pointer ray; a controller that is neither stored one is reported and
  // answers a miss without touching any cursor.
  Intersection GetIntersection(const std::shared_ptr<QF::VR::IController>& controller,
                               bool menusOpen = true);
  // Views 1, 0 and 9 only.
  Intersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction, int controller);
  // The controller's previous view; -1 when none.
  int GetPrevIntersection(int controller) const {
    return controller == 0 || controller == 1 ? m_previousView[size_t(controller)] : -1;
  }
  // REQUIRES: `hit` is the result of a query made just before for the same controller.
  void CursorDown(const Intersection& hit);
  void CursorMove(const Intersection& hit);
  void CursorUp(const Intersection& hit);
  // Releases every view this controller holds pressed and forgets its previous view.
  void ReleaseCursor(int controller);
  void HideCursor(int controller);
  // Draws both controllers' cursors into the bound view (between Bind and UnBind).
  void DrawCursor(int view);
  const Cursor& GetCursor(int view, int controller) const {
    return m_views[size_t(InRange(view) ? view : 0)].cursors[size_t(controller == 1)];
  }
  // Controller 0 is the right hand, controller 1 the left.
  void SetControllers(std::shared_ptr<QF::VR::IController> controller0,
                      std::shared_ptr<QF::VR::IController> controller1);
  const std::shared_ptr<QF::VR::IController>& GetController(bool right) const {
    return m_controllers[right ? 0 : 1];
  }

  // ---- Radial menus -----------------------------------------------------------------------
  void SetRadialTransform(const glm::mat4& transform, bool right) {
    m_radial[Hand(right)].transform = transform;
  }
  const glm::mat4& GetRadialTransform(bool right) const { return m_radial[Hand(right)].transform; }
  void SetActiveRadialSections(bool right, int mask) { m_radial[Hand(right)].sections = mask; }
  int GetActiveRadialSections(bool right) const { return m_radial[Hand(right)].sections; }
  void SetSelectedRadial(int section, bool right) { m_radial[Hand(right)].selected = section; }
  int GetSelectedRadial(bool right) const { return m_radial[Hand(right)].selected; }
  // The hand's radial menu panel (view 10 left, 11 right) as drawn at `scale` of its size: its
  // world matrix and its flat half-size in that matrix's units.
  glm::mat4 GetRadialWorldMatrix(bool right, float scale = 1.0f) const;
  static glm::vec2 GetRadialHalfSize();
  // Restarts the hand's scale-in: 0 now, 1 after 200 ms.
  void StartScaleTimer(bool right);
  float GetRadialScale(bool right) const;

  // ---- Wrist menu and tool menus ----------------------------------------------------------
  // The wrist menu at `x` times its standard width.
  void ChangeWristMenuWidthHeight(float x);
  float GetWristMenuWidth() const { return m_wristScale; }
  // State 0 closes the menu from fully open, 1 opens it from nothing and shows it, any other
  // value only stores the tool index.
  void TransitionRightToolMenu(int state, int tool) { Transition(0, state, tool); }
  void TransitionLeftToolMenu(int state, int tool) { Transition(1, state, tool); }
  // Right (view 4) or left (view 5): the state, the progress 0-1 and the tool index.
  int GetToolMenuState(bool right) const { return m_toolMenus[right ? 0 : 1].state; }
  float GetToolMenuProgress(bool right) const { return m_toolMenus[right ? 0 : 1].t; }
  int GetToolMenuSlot(bool right) const { return m_toolMenus[right ? 0 : 1].tool; }

  // ---- Handle -----------------------------------------------------------------------------
  // Stores the handle, gives it the radius 0.1 and disables it until the display is placed.
  void SetHandleObject(std::shared_ptr<InteractivePointObject> handle);
  const std::shared_ptr<InteractivePointObject>& GetHandleObject() const { return m_handle; }
  // Where the handle sits relative to the placement.
  const glm::mat4& GetHandleOffset() const { return m_handleOffset; }
  // Moves the display (its handle) there and cancels a pending re-placement.
  void SetHandleObjectTransform(const glm::mat4& transform);
  glm::mat4 GetHandleObjectTransform() const;
  // Runs the handle's grab callback when a drag starts and its end callback when it ends.
  void SetIsHandleObjectDragged(bool dragged);
  bool GetIsHandleObjectDragged() const;
  bool GetEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled);

 private:
  struct View {
    std::unique_ptr<QF::FBO> frameBuffer;
    bool hidden = false;
    bool locked = false;
    float aspect = 1.0f;
    int width = 0;
    int height = 0;
    std::array<Cursor, 2> cursors;
  };
  struct Radial {
    glm::mat4 transform{1.0f};
    int sections = 0;
    int selected = 0;
    int64_t scaleStart = 0;
    int64_t scaleElapsed = 0;
  };
  struct ToolMenuTransition {
    int state = 1;
    float t = 1.0f;
    int tool = 0;
  };

  static bool InRange(int view) { return view >= 0 && view < kViewCount; }
  static size_t Hand(bool right) { return right ? 0 : 1; }
  void Transition(size_t side, int state, int tool);
  void ComputeLayout();
  void RebuildToolMenuMatrix(size_t side);
  void ResizeView(int view, int width, int height);
  // The camera's frame moved 1.25 ahead and 0.1 down; in the desktop headset
  // `kDesktopDistance` ahead and `kDesktopLift` up.
  static glm::mat4 PlaceBefore(const QF::Camera& camera, bool level, bool desktop);
  void Place(const QF::Camera& camera);
  // C0: the world pose of controller 0 while both controllers are set.
  void UpdateWristPose();

  // Picking.
  struct RayHit {
    int view = -1;
    float distance = kMiss;
    glm::mat4 placement{1.0f};
    glm::vec2 half{0.0f};
  };
  // The nearest view drawn now that the ray meets, with its pick placement and half-size.
  RayHit NearestDrawnView(const glm::vec3& eye, const glm::vec3& ray, bool menusOpen) const;
  glm::vec2 PickSize(int view) const;
  float TestView(int view, const glm::vec3& origin, const glm::vec3& direction, int controller);
  // True when the view became the best.
  bool Compete(Intersection& best, int view, const glm::vec3& origin, const glm::vec3& direction,
               int controller);
  void Emit(uint64_t mask, bool pressed, int controller) const;
  void EmitMove(uint64_t mask, float x, float y, int controller) const;

  // Drawing.
  void DrawPanel(int view, const glm::mat4& viewProjection, const glm::mat4& model,
                 const glm::vec2& size, float angle) const;
  void DrawRadial(bool right, const glm::mat4& viewProjection, int panelView, int indicatorView);
  void DrawIndicators(bool right, const glm::mat4& K, const glm::vec3& push, bool largeSelected);

  Core* m_core = nullptr;
  float m_radius = 1.175f;
  float m_halfHeight = 0.4f;
  float m_angle = 0.5f;
  float m_promptHalfHeight = 0.175f;
  // The wrist menu: radius, half-height, angle and the width factor it was last given.
  float m_wristRadius = 0.08f;
  float m_wristHalfHeight = 0.02f;
  float m_wristAngle = 0.667f;
  float m_wristScale = 1.0f;

  std::array<View, kViewCount> m_views;
  std::array<glm::mat4, kViewCount> m_layout;
  glm::mat4 m_toolListPrimary{1.0f};
  glm::mat4 m_toolListSecondary{1.0f};
  glm::mat4 m_radialPlacement{1.0f};
  glm::mat4 m_handleOffset{1.0f};
  glm::mat4 m_handleOffsetInverse{1.0f};
  glm::mat4 m_placement{1.0f};
  glm::mat4 m_promptPlacement{1.0f};
  glm::mat4 m_wristPose{1.0f};
  // The handle's matrix as last given, and what the handle reported right after.
  glm::mat4 m_handleTransform{1.0f};
  glm::mat4 m_handleSetAs{1.0f};

  // The reading view: the camera's frame and the tangents of its half-angles (x, y) at the
  // last draw, the pointer, and the placement made from them.
  void UpdateReadingPlacement();
  bool m_reading = false;
  bool m_desktopHeadset = false;
  bool m_readingPlaced = false;
  glm::mat4 m_readingCamera{1.0f};
  glm::vec2 m_readingTangents{1.0f};
  glm::vec2 m_readingPointer{0.0f};
  // The end each axis shows: -1 (bottom, left), 0 (the middle, before the pointer reached an
  // edge band) or 1 (top, right).
  glm::vec2 m_readingEnds{0.0f};
  glm::mat4 m_readingPlacement{1.0f};
  bool m_placementRequested = false;
  bool m_levelRequested = false;
  bool m_locationLocked = false;
  bool m_promptPlacementPending = false;
  bool m_enabled = false;
  int64_t m_fadeStart = 0;
  glm::ivec2 m_dpi{72, 72};
  QF::ScreenBufferSizes m_sizes{};
  int32_t m_savedFrameBuffer = 0;

  QF::Shader* m_panelShader = nullptr;
  QF::Shader* m_spriteShader = nullptr;
  int32_t m_sizeLocation = -1;
  int32_t m_angleLocation = -1;
  int32_t m_curvedLocation = -1;
  std::unique_ptr<QF::VertexBuffer> m_grid;
  std::unique_ptr<QF::Shape> m_cursorQuad;
  std::shared_ptr<QF::Texture> m_laserTexture;

  std::shared_ptr<InteractivePointObject> m_handle;
  // The display outlives nothing it posts: a prompt placement queued before it went is
  // dropped.
  std::shared_ptr<VirtualDisplay*> m_self = std::make_shared<VirtualDisplay*>(this);
  std::array<std::shared_ptr<QF::VR::IController>, 2> m_controllers;
  std::array<int, 2> m_previousView{-1, -1};
  std::array<Radial, 2> m_radial;
  // Right (view 4) then left (view 5).
  std::array<ToolMenuTransition, 2> m_toolMenus;
};
