/*
 * Lays out, sizes and draws a set of curved menu panels that hang in the world before the user.
 * Init must run first: it makes the frame buffers, the shared grid and the layout matrices. A page
 * is then drawn into a view's texture between Bind and UnBind, and Draw maps those textures onto
 * the grid. Panel positions are a placement matrix times a fixed layout per view. ResetPosition
 * merely asks for a new placement, which Place works out from the camera during a Draw with open
 * menus; after that the grab handle's transform decides it. Prompt, wrist and reading mode have
 * placements of their own.
 */
#include "virtualdisplay/virtualdisplay.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/interactivepointobject.h"
#include "menustates/menustatemachine.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfscene/qfvertexbuffer.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/displayclock.h"

namespace {

constexpr float kVirtualDisplayPi = 3.14159265358979f;
// The panels' fade-in after TrigerFadeOut.
constexpr int64_t kFadeMilliseconds = 500;

glm::mat4 Translate(const glm::vec3& v) {
  return glm::translate(glm::mat4(1.0f), v);
}
// Angles are in radians. Products of these matrices apply the rightmost factor first.
glm::mat4 Rotate(float angle, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), angle, axis);
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  // Views from 7 up, among them the prompt and the tool list, start hidden and appear after
  // SetViewVisible.
  for (int v = 7; v < kViewCount; ++v) m_views[size_t(v)].hidden = true;
  m_layout.fill(glm::mat4(1.0f));
}

// Tasks queued by SetPromptHeight hold a copy of m_self, not of this object. Clearing the pointer
// it shares lets a task that runs later see that the display is gone.
VirtualDisplay::~VirtualDisplay() {
  *m_self = nullptr;
  if (m_grid) m_grid->Release();
}

// The order matters: radius, angle, half height and the aspects of views 9 to 11 must be set, and
// the frame buffers made, before ResetSize, which reads them all. The handle offset and
// ComputeLayout also need the half height.
void VirtualDisplay::Init(Core* core, QF::IMaterialFactory*, int columns, int rows,
                          const glm::vec2& radiusAndHalfHeight, float angle, const glm::ivec2&) {
  m_core = core;
  m_radius = radiusAndHalfHeight.x;
  m_halfHeight = radiusAndHalfHeight.y;
  m_angle = angle;
  m_wristRadius = 0.08f;
  m_wristHalfHeight = 0.02f;
  m_wristAngle = 0.667f;
  m_wristScale = 1.0f;
  // ResetSize derives the aspects of views 0 to 8 but takes these three as they are, giving 175 x
  // 50 pixels for view 9 and 400 x 400 for views 10 and 11.
  m_views[9].aspect = 3.5f;
  m_views[10].aspect = m_views[11].aspect = 1.0f;
  // The panels' grid keeps its edges in its own plane and bends its middle toward the user
  // (VirtualDisplayCurved.vs), so a radial panel centred on its hand's radial transform needs
  // no push along its normal. Pushed out by 2.4 (as for a grid curved about the user's head),
  // the panel stood 1.56 of its scale toward the user: behind the head of a desktop user, and
  // the menu showed only its four indicator discs without their captions and icons.
  m_radialPlacement = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
  m_previousView = {-1, -1};
  for (View& view : m_views) {
    view.frameBuffer = std::make_unique<QF::FBO>();
    view.locked = false;
    for (Cursor& cursor : view.cursors) cursor = Cursor{};
  }
  ResetSize();
  m_dpi = glm::ivec2(72, 72);

  QF::ShaderManager& shaders = QF::ShaderManager::GetInstance();
  m_panelShader = shaders.GetProgram("VirtualDisplay.fs", "VirtualDisplayCurved.vs", "");
  m_spriteShader = shaders.GetProgram("SpriteTextured.fs", "SpriteTextured.vs", "");
  // A location of -1 means the program has no such uniform; the drawing code then skips setting
  // it.
  m_sizeLocation = m_panelShader->GetUniform("u_size").location;
  m_angleLocation = m_panelShader->GetUniform("u_angle").location;
  m_curvedLocation = m_panelShader->GetUniform("u_curved").location;

  m_cursorQuad = std::make_unique<QF::Shape>();
  m_cursorQuad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
  // Makes the first Place put the panels before the camera instead of reading a handle that has no
  // position yet.
  m_placementRequested = true;
  QF::TextureManager& textures = QF::TextureManager::GetInstance();
  if (textures.HasTextureFile("LaserPointer.pvr"))
    m_laserTexture = textures.GetTexture("LaserPointer.pvr", true);

  // The grid: (u, v) per vertex, two triangles per cell.
  columns = std::max(columns, 2);
  // With fewer than two rows or columns there would be no cell to draw, and the divisions by rows
  // - 1 and columns - 1 below would divide by zero.
  rows = std::max(rows, 2);
  std::vector<float> vertices;
  vertices.reserve(size_t(columns * rows * 2));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // Both coordinates run from 0 to 1 inclusive: five columns give 0, 0.25, 0.5, 0.75 and 1.
      vertices.push_back(float(c) / float(columns - 1));
      vertices.push_back(float(r) / float(rows - 1));
    }
  std::vector<uint32_t> indices;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      // The cell's first corner, with `up` the vertex one row further. With 4 columns, r = 1 and c
      // = 2 give i = 6 and up = 10, so the triangles are 6, 7, 11 and 6, 11, 10.
      const uint32_t i = uint32_t(r * columns + c);
      const uint32_t up = i + uint32_t(columns);
      indices.insert(indices.end(), {i, i + 1, up + 1, i, up + 1, up});
    }
  m_grid = std::make_unique<QF::VertexBuffer>();
  if (QF::GL::IsLoaded()) {
    m_grid->Create();
    // A vertex is 8 bytes (two floats) and an index 4; DrawPanel's attribute pointer relies on the
    // same stride.
    m_grid->Upload(vertices.data(), columns * rows, 8, indices.data(), int(indices.size()), 4);
  }

  // The handle's pose relative to the panels: a half turn about y, then a tilt of 7.5 degrees,
  // then a move to 0.12 below the main panel's lower edge. Place multiplies by the inverse to get
  // the panels back from the handle, so the two must stay a pair.
  m_handleOffset = Translate({0.0f, -m_halfHeight - 0.12f, -0.9f}) *
                   Rotate(-0.1308997f, {1.0f, 0.0f, 0.0f}) *
                   Rotate(kVirtualDisplayPi, {0.0f, 1.0f, 0.0f});
  m_handleOffsetInverse = glm::inverse(m_handleOffset);
  ComputeLayout();
}

// Fills the poses relative to the placement, with the main panel at the origin. Layout 8 is not
// set here; SetToolListPrimary copies one of the two tool list poses into it.
void VirtualDisplay::ComputeLayout() {
  const float R = m_radius;
  const float h = m_halfHeight;
  const glm::vec3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f);
  m_layout[0] = glm::mat4(1.0f);
  // 0.12 is this panel's half height as Draw passes it, and 0.05 the gap. With h = 0.4 the centre
  // lies at -0.57, so before the tilt the top edge is at -0.45, just under the main panel's edge
  // at -0.4.
  m_layout[1] = Translate({0.0f, -0.12f - h - 0.05f, 0.05f}) * Rotate(0.2f, -x);
  m_layout[2] =
      Translate({0.6825938f * R, -0.08f - h - 0.03f, 0.25f}) * Rotate(-0.8f, y) * Rotate(0.2f, -x);
  m_layout[3] =
      Translate({-0.6825938f * R, -0.08f - h - 0.03f, 0.25f}) * Rotate(0.8f, y) * Rotate(0.2f, -x);
  // The side panels mirror each other: the one at +x turns by -0.8 and the one at -x by +0.8, so
  // both face inward to the user.
  m_layout[4] = Translate({0.7017544f * R, 0.0f, 0.225f}) * Rotate(-0.8f, y);
  m_layout[5] = Translate({-0.7017544f * R, 0.0f, 0.225f}) * Rotate(0.8f, y);
  m_toolListPrimary = m_layout[4];
  m_toolListSecondary = m_layout[5];
  m_layout[7] = Translate({0.0f, 0.05f, 0.05f});
  // The translation is applied before the quarter turn, so the offset (0, -0.25, 0.05) ends up as
  // (0, 0.05, 0.25) in the wrist's frame, and the panel's front faces along +y.
  m_layout[9] = Rotate(-kVirtualDisplayPi / 2.0f, x) * Translate({0.0f, -0.25f, 0.05f});
}

// Precondition: `view` is a valid index; it is not tested here.
void VirtualDisplay::ResizeView(int view, int width, int height) {
  View& v = m_views[size_t(view)];
  // Kept here too: without GL the frame buffer has no size, and the menus still lay out.
  v.width = width;
  v.height = height;
  if (v.frameBuffer && QF::GL::IsLoaded())
    v.frameBuffer->Init(width, height, false, true, true, false);
}

// An aspect is the panel's arc (radius times angle) over its half height. The factors 0.612, 0.4,
// 0.65 and 0.52 and the half heights repeat those Draw passes to DrawPanel; changing one side
// alone stretches the page.
void VirtualDisplay::ResetSize() {
  const float R = m_radius, a = m_angle, h = m_halfHeight, p = m_promptHalfHeight;
  std::array<View, kViewCount>& v = m_views;
  v[0].aspect = R * a / h;
  v[1].aspect = 0.612f * R * a / 0.12f;
  v[2].aspect = v[3].aspect = 0.4f * R * a / 0.08f;
  v[4].aspect = v[5].aspect = R * a;
  v[6].aspect = 0.9f * R * a / 0.08f;
  v[7].aspect = 0.65f * R * a / p;
  v[8].aspect = 0.52f * R * a / 0.4f;
  const int w0 = int(1024.0f * v[0].aspect);
  // Gives a panel the main panel's pixel density. With R * a = 0.75 and h = 0.5, w0 is 1536; view
  // 2 takes 0.4 of it, 614 pixels, and its aspect of 3.75 makes it 163 high.
  const auto share = [&](float k, float aspect) {
    const int w = int(k * float(w0));
    return glm::ivec2(w, int(float(w) / aspect));
  };
  ResizeView(0, w0, 1024);
  const glm::ivec2 sizes[] = {share(0.612f, v[1].aspect), share(0.4f, v[2].aspect),
                              share(0.4f, v[3].aspect)};
  for (int i = 0; i < 3; ++i) ResizeView(i + 1, sizes[i].x, sizes[i].y);
  ResizeView(4, int(1295.0f * v[4].aspect), 1295);
  ResizeView(5, int(1295.0f * v[5].aspect), 1295);
  const glm::ivec2 podium = share(0.9f, v[6].aspect);
  ResizeView(6, podium.x, podium.y);
  const glm::ivec2 prompt = share(0.65f, v[7].aspect);
  ResizeView(7, prompt.x, prompt.y);
  ResizeView(8, int(1295.0f * v[8].aspect), 1295);
  ResizeView(9, int(50.0f * v[9].aspect), 50);
  ResizeView(10, int(400.0f * v[10].aspect), 400);
  ResizeView(11, int(400.0f * v[11].aspect), 400);
}

QF::FBO* VirtualDisplay::GetFrameBuffer(int view) const {
  return InRange(view) ? m_views[size_t(view)].frameBuffer.get() : nullptr;
}

// A view out of range or not yet sized yields the default surface, which callers can tell by its
// width.
VirtualDisplay::ViewSurface VirtualDisplay::GetSurface(int view) const {
  ViewSurface surface;
  if (!InRange(view) || m_views[size_t(view)].width <= 0) return surface;
  surface.width = m_views[size_t(view)].width;
  surface.height = m_views[size_t(view)].height;
  surface.aspect = surface.height > 0 ? float(surface.width) / float(surface.height) : 1.0f;
  // At 72 dpi a pixel is one point, at 144 half a point. The max keeps a zero dpi from dividing by
  // zero.
  surface.pointsPerPixel =
      glm::vec2(72.0f / float(std::max(m_dpi.x, 1)), 72.0f / float(std::max(m_dpi.y, 1)));
  return surface;
}

glm::mat4 VirtualDisplay::GetProjectionMatrix(int view) const {
  const ViewSurface surface = GetSurface(view);
  glm::mat4 projection(1.0f);
  // Shrinks x so that units are square: on 1536 x 1024 the factor is 0.667, and x from -1.5 to 1.5
  // fills the width.
  if (surface.width > 0) projection[0][0] = float(surface.height) / float(surface.width);
  return projection;
}

// Pairs with UnBind. There is a single slot for the saved frame buffer, so pairs must not nest.
// Culling, the viewport and the text engine's size and dpi are left changed afterwards.
void VirtualDisplay::Bind(int view) {
  QF::FBO* fbo = GetFrameBuffer(view);
  if (!fbo || !QF::GL::IsLoaded()) return;
  glDisable(GL_CULL_FACE);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
  fbo->Bind();
  const int width = m_views[size_t(view)].width, height = m_views[size_t(view)].height;
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  text.SetScreenSize(glm::ivec2(width, height));
  text.SetDPI(m_dpi);
  text.SetTextScale(m_desktopHeadset ? kDesktopTextScale : 1.0f);
}

void VirtualDisplay::UnBind() {
  if (!QF::GL::IsLoaded()) return;
  // The text must be rendered while the view's frame buffer is still bound and before the scale
  // goes back to 1, or it would land in the wrong target at the wrong size.
  TextEngine::GetInstance().Render();
  TextEngine::GetInstance().SetTextScale(1.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_savedFrameBuffer));
}

// Combines the hidden flag with the controllers a view hangs on: slot 0 is the right hand and slot
// 1 the left. The wrist menu needs both.
bool VirtualDisplay::IsViewVisible(int view) const {
  if (!InRange(view) || m_views[size_t(view)].hidden) return false;
  const bool right = m_controllers[0] != nullptr, left = m_controllers[1] != nullptr;
  switch (view) {
    case 6:
      return false;
    case 9:
      return right && left;
    case 10:
    case 12:
      return left;
    case 11:
    case 13:
      return right;
    default:
      return true;
  }
}

void VirtualDisplay::SetViewVisible(int view, bool visible) {
  if (!InRange(view)) return;
  m_views[size_t(view)].hidden = !visible;
  if (view == 8 && !visible && m_core)
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
      menus->ClearToolListDropdownHighlights();
}

// Views 9 to 11 count as hidden while a controller they need is absent. With the left controller
// alone, an unhidden view 10 gives true but an unhidden view 9 does not. Views 0, 1 and 8 are not
// considered.
bool VirtualDisplay::HasHandleMenu() const {
  const auto hidden = [&](int v) { return m_views[size_t(v)].hidden; };
  const bool right = m_controllers[0] != nullptr, left = m_controllers[1] != nullptr;
  const bool none = hidden(2) && hidden(3) && hidden(4) && hidden(5) && hidden(7) &&
                    (hidden(9) || !right || !left) && (hidden(10) || !left) &&
                    (hidden(11) || !right);
  return !none;
}

bool VirtualDisplay::ResetPosition(bool levelHeading) {
  if (m_locationLocked) return false;
  m_placementRequested = true;
  // A request for a level heading is kept until Place uses it; a later call with false does not
  // cancel it.
  if (levelHeading) m_levelRequested = true;
  return true;
}

void VirtualDisplay::SetToolListPrimary(bool primary) {
  m_layout[8] = primary ? m_toolListPrimary : m_toolListSecondary;
}

bool VirtualDisplay::GetIsToolListPrimary() const {
  // Exact matrix comparison works because SetToolListPrimary copies the stored matrix unchanged.
  return m_layout[8] == m_toolListPrimary;
}

void VirtualDisplay::SetDesktopHeadset(bool on) {
  if (on == m_desktopHeadset) return;
  m_desktopHeadset = on;
  m_placementRequested = true;
}

// Returns the camera's pose moved `distance` along its view and lowered by `drop`, with z up in
// the world. From an eye at (0, 0, 1.7) looking along +y without desktop mode, the panels' origin
// is (0, 1.25, 1.6).
glm::mat4 VirtualDisplay::PlaceBefore(const QF::Camera& camera, bool level, bool desktop) {
  const glm::vec3 e = camera.GetPosition();
  glm::vec3 f = camera.GetViewDirection();
  // Looking straight up or down leaves no horizontal part to normalise, so the direction is then
  // kept as it is.
  if (level && (f.x != 0.0f || f.y != 0.0f)) f = glm::normalize(glm::vec3(f.x, f.y, 0.0f));
  const glm::mat4 M = glm::lookAt(e, e + f, glm::vec3(0.0f, 0.0f, 1.0f));
  const float distance = desktop ? kDesktopDistance : 1.25f;
  const float drop = desktop ? -kDesktopLift : 0.1f;
  return glm::inverse(M * Translate(-distance * f + glm::vec3(0.0f, 0.0f, drop)));
}

void VirtualDisplay::Place(const QF::Camera& camera) {
  if (m_placementRequested) {
    const bool level = m_levelRequested;
    m_levelRequested = false;
    m_placement = m_promptPlacement = PlaceBefore(camera, level, m_desktopHeadset);
    m_placementRequested = false;
    // The handle must be moved before the placement is read back from it below; otherwise its old
    // pose would undo the new placement.
    SetHandleObjectTransform(m_placement * m_handleOffset);
    if (m_handle) m_handle->m_enabled = true;
  }
  // Read on each call, so dragging the handle carries the panels along. The prompt's placement is
  // not updated here and stays where it was.
  m_placement = GetHandleObjectTransform() * m_handleOffsetInverse;
  if (m_reading) {
    const glm::mat4& projection = camera.GetProjectionMatrix();
    // The inverses are the tangents of the half view angles: an entry of 2 gives 0.5, half the
    // visible height at distance 1. Without a usable projection the last reading placement stays.
    if (projection[0][0] > 0.0f && projection[1][1] > 0.0f) {
      m_readingCamera = camera.GetInverseViewMatrix();
      m_readingTangents = {1.0f / projection[0][0], 1.0f / projection[1][1]};
      m_readingPlaced = true;
      UpdateReadingPlacement();
    }
  }
}

void VirtualDisplay::SetReadingPointer(const glm::vec2& pointer) {
  m_readingPointer = glm::clamp(pointer, glm::vec2(-1.0f), glm::vec2(1.0f));
  // Following the pointer everywhere moved a button while the pointer went to it; the panels
  // move only when the pointer reaches an edge, to show what lies beyond it.
  for (int axis = 0; axis < 2; ++axis) {
    const float p = m_readingPointer[axis];
    // An end stays chosen until the pointer reaches the opposite edge. With a band of 0.1, 0.9
    // selects 1 and -0.9 selects -1, while 0.5 changes nothing.
    if (p >= 1.0f - kReadingEdgeBand) m_readingEnds[axis] = 1.0f;
    if (p <= kReadingEdgeBand - 1.0f) m_readingEnds[axis] = -1.0f;
  }
  // Before the first placement there are no tangents to work with; the ends are kept and Place
  // uses them.
  if (m_readingPlaced) UpdateReadingPlacement();
}

const glm::mat4& VirtualDisplay::GetShownPlacement() const {
  return m_reading && m_readingPlaced ? m_readingPlacement : m_placement;
}

void VirtualDisplay::UpdateReadingPlacement() {
  const float d = kReadingDistance;
  const glm::vec2 t = m_readingTangents;
  // What must come into the window: across, the main panel; down, from the main panel's top
  // edge to the navigation bar's middle (which leans towards the eye): its buttons fill the
  // bar's upper half, and the empty lower half need not come into view.
  const float across = m_radius * std::sin(m_angle);
  const float top = m_halfHeight;
  const glm::vec3 low(m_layout[1] * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  // The shift that puts the top at the window's top edge, and the one that puts the lower
  // edge at its bottom edge; the end shown picks one (the middle before any). When both fit,
  // they stay centred.
  const float upper = t.y * d - top;
  // The bar's middle lies low.z nearer the eye than the main panel, so the window's edge is
  // measured at that smaller depth.
  const float lower = -t.y * (d - low.z) - low.y;
  const float k = 0.5f * (m_readingEnds.y + 1.0f);
  // With d = 1, h = 0.4 and a tangent of 0.4, upper is 0 and lower 0.19: the page does not fit,
  // and the ends 1, 0 and -1 give 0, 0.095 and 0.19. With a tangent of 0.5 they are 0.1 and 0.095,
  // so it fits and y is 0.0975.
  const float y = upper >= lower ? 0.5f * (upper + lower) : lower + (upper - lower) * k;
  // Across: a side at the window's side when that end is shown.
  const float spare = t.x * d - across;
  // When the panel is 0.2 too wide on each side, end 1 moves it by -0.2, which brings its right
  // side to the window's right side.
  const float x = spare >= 0.0f ? 0.0f : m_readingEnds.x * spare;
  m_readingPlacement = m_readingCamera * Translate({x, y, -d});
}

void VirtualDisplay::SetPromptHeight(float height) {
  m_promptHalfHeight = height;
  m_views[7].aspect = 0.65f * m_radius * m_angle / height;
  const int w0 = int(1024.0f * (m_radius * m_angle / m_halfHeight));
  const int w = int(0.65f * float(w0));
  ResizeView(7, w, int(float(w) / m_views[7].aspect));
  // Draw leaves the prompt out until the task has run, so it is not seen at its old place.
  m_promptPlacementPending = true;
  const std::shared_ptr<VirtualDisplay*> self = m_self;
  TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([self] {
    VirtualDisplay* display = *self;
    if (!display) return;
    if (display->m_core && display->m_core->GetCamera())
      display->m_promptPlacement =
          PlaceBefore(*display->m_core->GetCamera(), false, display->m_desktopHeadset);
    // Cleared even without a camera; the prompt then shows at its previous placement rather than
    // staying away.
    display->m_promptPlacementPending = false;
  }));
}

// Restarts the fade: the panels' alpha drops to 0 and GetFade brings it back to 1.
void VirtualDisplay::TrigerFadeOut() {
  m_fadeStart = DisplayClock::GetMilliseconds();
}

float VirtualDisplay::GetFade() const {
  const int64_t elapsed = DisplayClock::GetMilliseconds() - m_fadeStart;
  // 0.002 is one over kFadeMilliseconds, so the two must change together; after 250 ms the result
  // is 0.5.
  return elapsed > kFadeMilliseconds ? 1.0f : float(elapsed) * 0.002f;
}

// Without both controllers or a world transform the last pose is kept.
void VirtualDisplay::UpdateWristPose() {
  if (!m_controllers[0] || !m_controllers[1]) return;
  if (const QF::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr)
    m_wristPose = world->TransformPoseToWorld(m_controllers[0]->GetOrientation(),
                                              m_controllers[0]->GetPosition());
}

// View 9 uses the pose from the last UpdateWristPose, which Draw therefore calls before drawing.
glm::mat4 VirtualDisplay::GetViewWorldMatrix(int view) const {
  const bool reading = m_reading && m_readingPlaced;
  if (view == 7) return (reading ? m_readingPlacement : m_promptPlacement) * m_layout[7];
  if (view == 9) return m_wristPose * m_layout[9];
  return GetShownPlacement() * GetLayout(view);
}

// ---- Drawing ----------------------------------------------------------------------------

void VirtualDisplay::DrawPanel(int view, const glm::mat4& viewProjection, const glm::mat4& model,
                               const glm::vec2& size, float angle) const {
  // Expects the program in use and the grid bound, as Draw leaves them. The texture goes to unit
  // 0, which Draw assigned to the sampler.
  const QF::Shader& shader = *m_panelShader;
  const glm::mat4 mvp = viewProjection * model;
  if (shader.m_uWVP.location != -1)
    glUniformMatrix4fv(shader.m_uWVP.location, 1, GL_FALSE, glm::value_ptr(mvp));
  m_views[size_t(view)].frameBuffer->BindColorTexture(0);
  if (m_sizeLocation != -1) glUniform2f(m_sizeLocation, size.x, size.y);
  if (m_angleLocation != -1) glUniform1f(m_angleLocation, angle);
  if (shader.m_aPos.location != -1) {
    glEnableVertexAttribArray(GLuint(shader.m_aPos.location));
    glVertexAttribPointer(GLuint(shader.m_aPos.location), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  }
  m_grid->Draw();
  if (shader.m_aPos.location != -1) glDisableVertexAttribArray(GLuint(shader.m_aPos.location));
}

void VirtualDisplay::Draw(QF::Camera* camera, bool menusOpen, bool remote) {
  if (!camera || !QF::GL::IsLoaded() || !m_panelShader || !m_grid) return;
  const glm::mat4 vp = camera->GetProjectionMatrix() * camera->GetViewMatrix();
  const float b = ConfigManager::GetFloatVariable("menuBrightness");
  const float R = m_radius, a = m_angle, h = m_halfHeight;
  const auto shown = [&](int v) { return !m_views[size_t(v)].hidden; };
  const auto locked = [&](int v) { return m_views[size_t(v)].locked; };
  const bool bothControllers = m_controllers[0] && m_controllers[1];

  // 1. The wrist pose.
  UpdateWristPose();

  // 2. Shared state.
  const QF::Shader& shader = *m_panelShader;
  shader.Use();
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  m_grid->Bind();
  if (shader.m_uTexture.location != -1) glUniform1i(shader.m_uTexture.location, 0);
  if (m_curvedLocation != -1) glUniform1i(m_curvedLocation, 0);
  // The prompt and the tool list mark their pixels with 1, and the later panels are then rejected
  // there. The stencil test and operation are not set here; they come from the caller's state. A
  // remote pass leaves the stencil alone.
  if (!remote) {
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilMask(0xFF);
  }
  const auto colour = [&](float alpha) {
    if (shader.m_uColor.location != -1) glUniform4f(shader.m_uColor.location, b, b, b, alpha);
  };
  colour(1.0f);

  // 3, 4. Prompt and tool list, which hide what lies behind them.
  if (shown(7) && !m_promptPlacementPending)
    DrawPanel(7, vp, GetViewWorldMatrix(7), {R, m_promptHalfHeight}, 0.65f * a);
  // A locked side panel keeps the tool list on screen with the menus closed.
  if (shown(8) && (menusOpen || locked(2) || locked(3) || locked(4) || locked(5)))
    DrawPanel(8, vp, GetViewWorldMatrix(8), {R, 0.4f}, 0.4f * 1.3f * a);
  if (!remote) {
    glStencilMask(0);
    glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
  }

  // 6-9. The faded panels.
  colour(GetFade());
  if (menusOpen) {
    // With the menus closed Draw does not place anything: a pending request waits, and locked
    // panels keep their last placement.
    Place(*camera);
    if (shown(0)) DrawPanel(0, vp, GetViewWorldMatrix(0), {R, h}, a);
    if (shown(1)) DrawPanel(1, vp, GetViewWorldMatrix(1), {R, 0.12f}, 0.612f * a);
  }
  // Locking either panel of a side shows both, unless one is hidden.
  if (menusOpen || locked(4) || locked(2)) {
    if (shown(4)) DrawPanel(4, vp, GetViewWorldMatrix(4), {R, 0.4f}, 0.4f * a);
    if (shown(2)) DrawPanel(2, vp, GetViewWorldMatrix(2), {R, 0.08f}, 0.4f * a);
  }
  if (menusOpen || locked(5) || locked(3)) {
    if (shown(5)) DrawPanel(5, vp, GetViewWorldMatrix(5), {R, 0.4f}, 0.4f * a);
    if (shown(3)) DrawPanel(3, vp, GetViewWorldMatrix(3), {R, 0.08f}, 0.4f * a);
  }

  // 10. The wrist menu.
  if (shown(9) && bothControllers) {
    // Undoes the fade, which does not apply to the wrist menu.
    colour(1.0f);
    DrawPanel(9, vp, m_wristPose * m_layout[9], {m_wristRadius, m_wristHalfHeight}, m_wristAngle);
  }

  // 11. The radial menus.
  if (m_curvedLocation != -1) glUniform1i(m_curvedLocation, 1);
  DrawRadial(false, vp, 10, 12);
  DrawRadial(true, vp, 11, 13);

  // 12. Back to the scene's state.
  m_grid->Unbind();
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  if (!remote) {
    // The mask must be open again, as a zero mask would also stop glClear from clearing the
    // stencil.
    glStencilMask(0xFF);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
  }
}
