/*
 * Draws a GUI page into an off-screen frame buffer, puts that picture on the tablet model's screen
 * and turns pointer hits into page events and whiteboard strokes. `Init` has to come first, since
 * it loads the page, model, handle and canvas the rest works on. Each frame `Update` lays out the
 * page and brings the canvas up to date, `PreDrawGUI` renders the page, and `Draw` shows the model
 * with it. Offline strokes go straight to the compute program; connected ones go to the shared
 * state and reach the canvas when `Update` reads them back.
 */
#include "virtualdisplay/tablet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/histogram.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"

namespace {

constexpr const char* kTabletModel = "models/Tablet/Tablet.bdae";
constexpr const char* kTabletLayout = "TabletMenu.xml";
// The world state's section of shared strokes.
constexpr int kTabletStrokeSection = 13;
// The page rows above the canvas (the tab bar).
constexpr float kTabletTabBarPixels = 75.0f;

// Ignores a missing element as well as one that is not a label, so callers can pass the result of
// `Find` unchecked. `utf8` switches the label's local encoding off.
void TabletSetText(GUIElement* element, const std::string& text, bool utf8) {
  auto* label = dynamic_cast<Label*>(element);
  if (!label) return;
  label->SetText(text);
  label->m_localEncoding = !utf8;
}

void TabletSetVisible(GUIElement* element, bool visible) {
  if (element) element->m_visible = visible;
}

glm::vec4 TabletColour(const char* name) {
  return GUILoader::GetInstance().GetColorVariable(name);
}

bool TabletIsConnected(const MultiplayerClient* client) {
  return client && client->GetState() == MultiplayerClient::State::Connected;
}

}  // namespace

const char* const Tablet::s_tabletTabNames[3] = {"HistogramTab", "ColocalizationTab",
                                                 "WhiteboardTab"};
const char* const Tablet::s_tabletContentNames[3] = {"HistogramContent", "ColocalizationContent",
                                                     "WhiteboardContent"};
const char* const Tablet::s_tabletChannelLabels[4] = {"#1", "#2", "#3", "#4"};

Tablet::Tablet() : Tablet(nullptr) {}

Tablet::Tablet(Core* core)
    : m_core(core),
      m_frameBuffer(std::make_unique<QF::FBO>()),
      m_scene(std::make_unique<QF::Scene>()) {}

Tablet::~Tablet() {
  // The receiver base leaves the event manager by itself.
  if (m_gui) m_gui->UnregisterEvents();
  // The registry shares the handle and would keep it grabbable after the tablet is gone.
  if (m_handleObject && m_core && m_core->GetObjectScene())
    m_core->GetObjectScene()->Remove(m_handleObject, "Default");
}

void Tablet::Init(const glm::ivec2& pageSize, const glm::ivec2& dpi) {
  // 1. The model.
  QF::SceneLoader loader(m_core ? m_core->GetMaterialFactory() : nullptr);
  try {
    m_model.reset(loader.LoadScene(kTabletModel, false));
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "%s: %s", kTabletModel, error.what());
  }
  if (m_model) m_model->UpdateProxies(true);

  // 2. The page's frame buffer: sRGB without alpha.
  m_dpi = dpi;
  m_pageSize = pageSize;
  if (QF::GL::IsLoaded()) m_frameBuffer->Init(pageSize.x, pageSize.y, false, true, false, true);

  // 3-6. Actions, the page and its option lists.
  QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr;
  // The mask has bits 0 to 62 set and only the top bit clear.
  if (events) events->Subscribe<QF::BasicEvents::GUIAction>(this, (uint64_t(1) << 63) - 1);
  // Everything below that uses `Find` depends on this page; when it is null, the lookups return
  // null and their users skip the element.
  m_gui = GUILoader::GetInstance().LoadDOC(kTabletLayout);
  const std::vector<std::string> labels(std::begin(s_tabletChannelLabels),
                                        std::end(s_tabletChannelLabels));
  // Both lists get all four labels here; `SetupColocalization` later hides those the project has
  // no channel for.
  for (const char* list : {"coloc_1_radio_button", "coloc_2_radio_button"}) {
    auto* options = dynamic_cast<RadioButton*>(Find(list));
    if (options) options->SetCheckBoxOptions({4, 1}, 0, labels, glm::vec4(-1.0f));
  }
  if (m_gui && events) m_gui->RegisterEvents(events, kPageMask);
  // Looked up once: the frame recolours them without building names.
  for (size_t i = 0; i < 3; ++i) m_tabs[i] = Find(s_tabletTabNames[i]);

  // 7. The histogram tab.
  ResetTabs();
  EnableTab("Histogram");

  // 8. The handle.
  m_handleObject = std::make_shared<InteractiveCuboidDualTransformation>();
  if (m_core && m_core->GetObjectScene()) m_core->GetObjectScene()->Add(m_handleObject, "Default");
  m_handleObject->SetExtents(glm::vec3(0.46f, 0.03f, 0.32f));
  m_handleObject->m_enabled = true;

  // 9. The laser dot.
  m_laserQuad = std::make_unique<QF::Shape>();
  m_laserQuad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
  QF::TextureManager& textures = QF::TextureManager::GetInstance();
  if (textures.HasTextureFile("LaserPointer.pvr"))
    m_laserTexture = textures.GetTexture("LaserPointer.pvr", true);
  m_spriteProgram =
      QF::ShaderManager::GetInstance().GetProgram("SpriteTextured.fs", "SpriteTextured.vs", "");
  // These values stay the same for every laser dot, so they are set once. Texture unit 0 matches
  // the `Bind(0)` in `DrawLaserPointers`.
  if (QF::GL::IsLoaded()) {
    m_spriteProgram->Use();
    const glm::mat4 identity(1.0f);
    if (m_spriteProgram->m_uWVP.location != -1)
      glUniformMatrix4fv(m_spriteProgram->m_uWVP.location, 1, GL_FALSE, glm::value_ptr(identity));
    if (m_spriteProgram->m_uTexture.location != -1)
      glUniform1i(m_spriteProgram->m_uTexture.location, 0);
    if (m_spriteProgram->m_uFocus.location != -1)
      glUniform1f(m_spriteProgram->m_uFocus.location, 0.0f);
  }

  // 10. The whiteboard: its canvas texture on the page element, the program and the raster the
  // room TV copy goes through.
  m_whiteboardImage =
      Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(kCanvasWidth, kCanvasHeight, 1));
  m_mirroredImage =
      Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(kCanvasWidth, kCanvasHeight, 1));
  // This call also fills the cached flag that `Dispatch`, `Update` and `ReadCanvas` test, so it
  // has to come before the first clear.
  if (CheckWhiteboardSupport()) {
    m_whiteboardProgram = QF::ShaderManager::GetInstance().GetComputeProgram("Whiteboard.cs");
    m_canvas = QF::Texture::Create();
    glBindTexture(GL_TEXTURE_2D, m_canvas->GetID());
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kCanvasWidth, kCanvasHeight);
    // The storage has a single level, so the filter must be one that needs no mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_canvas->SetSize(kCanvasWidth, kCanvasHeight);
    if (GUIElement* board = Find("Whiteboard"))
      if (const std::shared_ptr<QF::Material>& material = board->GetRenderProxy().GetMaterial())
        material->GetTextures().assign(1, m_canvas);
    // Fresh texture storage has undefined contents until something is written to it.
    ClearWhiteboard();
  }
}

// The answer is kept after the first test made with OpenGL loaded, so the message is printed at
// most once. A call before loading returns false without storing it, and a later call can still
// succeed.
bool Tablet::CheckWhiteboardSupport() {
  if (m_whiteboardChecked) return m_whiteboardSupported;
  if (!QF::GL::IsLoaded()) return false;
  m_whiteboardChecked = true;
  // The entry points are tested besides the version because the whiteboard calls all of them
  // directly.
  m_whiteboardSupported = QF::GL::HasVersion(4, 5) && glad_glDispatchCompute &&
                          glad_glBindImageTexture && glad_glGetTextureImage && glad_glTexStorage2D;
  if (!m_whiteboardSupported) PrintFunc(1, "The whiteboard needs OpenGL 4.5");
  return m_whiteboardSupported;
}

GUIElement* Tablet::Find(const char* name) const {
  return m_gui ? m_gui->FindElement(name) : nullptr;
}

void Tablet::SetTransform(const glm::mat4& transform) {
  if (m_handleObject) m_handleObject->SetTransform(transform);
}

// ---- Input ------------------------------------------------------------------------------

MenuViewIntersection Tablet::GetIntersection(
    const std::shared_ptr<QF::VR::IController>& controller) const {
  // The default result has distance 0 and view -1, which callers read as no hit.
  if (!controller) return {};
  glm::vec3 origin = controller->GetPointerOrigin();
  glm::mat4 pointer = controller->GetPointerMatrix();
  // The controller reports its pose in its own tracking space; with a world transform, origin and
  // direction are both moved into world space so that they can be compared with the handle.
  if (const QF::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr) {
    origin = world->TransformPointToWorld(origin);
    pointer = world->TransformMatrixToWorld(pointer);
  }
  // The pointer looks along its negative z axis. The right hand is id 0 and the left hand id 1.
  return GetIntersection(origin, -glm::normalize(glm::vec3(pointer[2])),
                         controller->GetIsRightHand() ? 0 : 1);
}

MenuViewIntersection Tablet::GetIntersection(const glm::vec3& origin, const glm::vec3& d,
                                             int id) const {
  MenuViewIntersection hit;
  if (!m_handleObject) return hit;
  const glm::mat4 T = m_handleObject->GetTransform();
  const glm::vec3 X = glm::normalize(glm::vec3(T * glm::vec4(1, 0, 0, 0)));
  const glm::vec3 Z = glm::normalize(glm::vec3(T * glm::vec4(0, 0, 1, 0)));
  const glm::vec3 N = glm::normalize(glm::vec3(T * glm::vec4(0, 1, 0, 0)));
  const float s = m_handleObject->GetScale();
  // The corner the screen is measured from, shifted from the handle's origin; the shift grows with
  // the handle's scale.
  const glm::vec3 P0 = glm::vec3(T[3]) + X * 0.0225f * s + Z * 0.01f * s;
  const float denominator = glm::dot(d, N);
  // Accepts only rays that run along the normal, so pointing from the other side or parallel to
  // the screen is no hit. The bound also avoids dividing by nearly zero, and the negated form
  // rejects NaN.
  if (!(denominator > 1e-5f)) return hit;
  const float t = glm::dot(P0 - origin, N) / denominator;
  // A negative distance means that the screen lies behind the controller.
  if (!(t >= 0.0f)) return hit;
  const glm::vec3 rel = origin + d * t - P0;
  const float a = glm::dot(rel, X), b = glm::dot(rel, Z);
  const float W = 0.415f * s, H = 0.30f * s;
  // The sides have a small margin, so x can pass the nominal range: at scale 1 the largest a,
  // 0.42625, gives about 1.054. Top and bottom have none.
  if (!(a > -0.01125f && a < 0.01125f + W && b > 0.0f && b < H)) return hit;
  hit.distance = t;
  hit.normalizedPosition = {2.0f * a / W - 1.0f, 2.0f * b / H - 1.0f};
  hit.view = kView;
  hit.id = id;
  return hit;
}

void Tablet::CursorDown(const MenuViewIntersection& hit) {
  if (QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr) {
    GUIButtonEvent event;
    event.pressed = true;
    event.pointer = hit.id;
    events->Emit(event, kPageMask);
  }
  // Only this controller draws in `CursorMove`. A press by the other one takes the drawing over.
  m_drawingController = hit.id;
}

void Tablet::CursorUp(const MenuViewIntersection& hit) {
  if (QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr) {
    GUIButtonEvent event;
    event.pressed = false;
    event.pointer = hit.id;
    events->Emit(event, kPageMask);
  }
  // Forgets the end of the stroke; otherwise the next one would begin with a line from where this
  // one stopped.
  m_lastStrokePoint = glm::ivec2(INT_MAX, INT_MAX);
  m_drawingController = -1;
}

void Tablet::CursorMove(const MenuViewIntersection& hit) {
  // The id indexes the laser positions below, so anything other than 0 or 1 has to stop here.
  if (hit.distance <= 0.0f || (hit.id != 0 && hit.id != 1)) return;
  const float aspect = float(m_pageSize.x) / float(std::max(m_pageSize.y, 1));
  const glm::vec2 uv = hit.normalizedPosition;
  if (QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr) {
    GUIPointerEvent event;
    // The page's coordinates run from -1 to 1 in height and from -aspect to aspect in width. On a
    // page twice as wide as high, 0.5 across becomes x = 1.
    event.x = aspect * uv.x;
    event.y = uv.y;
    event.pointer = hit.id;
    events->Emit(event, kPageMask);
  }
  m_laserPositions[size_t(hit.id)] = {aspect * uv.x, uv.y};
  // Hover events and the laser dot serve every tab; from here on only the controller that is
  // pressed on the whiteboard matters.
  if (m_currentTab != "Whiteboard" || hit.id != m_drawingController) return;
  const float F = float(m_pageSize.y);
  // Maps the hit to canvas pixels with row 0 at the top, leaving out the tab bar. With a page 750
  // pixels high, uv.y = 0.8 gives 1 - 750/675 * 0.9 = 0, the top row, and uv.y = -1 gives the full
  // canvas height. Hits on the tab bar come out negative, above the canvas.
  const glm::ivec2 p2(
      int(float(kCanvasWidth) * (0.5f + 0.4725f * uv.x)),
      int(float(kCanvasHeight) * (1.0f - F / (F - kTabletTabBarPixels) * (uv.y + 1.0f) / 2.0f)));
  // The first move after a press has no earlier point, so both ends are the same and the stroke
  // starts as a dot.
  const glm::ivec2 p1 = m_lastStrokePoint == glm::ivec2(INT_MAX, INT_MAX) ? p2 : m_lastStrokePoint;
  DrawStroke(p1, p2);
  m_lastStrokePoint = p2;
}

// ---- Page actions and tabs --------------------------------------------------------------

void Tablet::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  // Without a project every page action is dropped, including those of the whiteboard.
  if (!project) return;
  // Puts the room display back to state 0 when no supplemental image is named for it. The
  // whiteboard tab does not use this, because `Update` then sends the canvas to that display.
  const auto roomDisplayRule = [&] {
    SupplementalFileManager* files = m_core->GetSupplementalFileManager();
    if ((!files || files->GetDisplayImageName().empty()) && m_core->GetRoom())
      m_core->GetRoom()->SetDisplayState(0);
  };
  const std::string& name = action.action;
  if (name == "histogramTab") {
    ResetTabs();
    EnableTab("Histogram");
    roomDisplayRule();
  } else if (name == "colocalizationTab") {
    // With fewer than two channels the current tab stays, though the room display rule still runs.
    if (project->GetChannelCount() > 1) {
      ResetTabs();
      EnableTab("Colocalization");
    }
    roomDisplayRule();
  } else if (name == "whiteboardTab") {
    ResetTabs();
    EnableTab("Whiteboard");
  } else if (name == "select_coloc_1" || name == "select_coloc_2") {
    const int k = name == "select_coloc_1" ? 0 : 1;
    int value = 0;
    // `std::stoi` throws for text that is not a number and for one out of range; either way the
    // action is dropped before a channel is changed.
    try {
      value = std::stoi(action.argument);
    } catch (const std::exception&) {
      return;
    }
    if (ROIManager* rois = project->GetROIManager()) rois->SetColocChannels(k, value);
    project->CalculateColoc();
    // The previous project gets the same choice, but only the current one is recalculated.
    if (VoxelProject* previous = m_core->GetPreviousProject())
      if (ROIManager* rois = previous->GetROIManager()) rois->SetColocChannels(k, value);
  } else if (name == "clearWhiteboard") {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    // While connected only the shared request is raised; `SyncSharedStrokes` does the clearing
    // when it sees the flag.
    if (TabletIsConnected(client))
      client->UpdateShouldClearWhiteboard(true);
    else
      ClearWhiteboard();
  }
}

// Hides all contents and takes the bold markup off the labels. The tab colours are left to
// `Update`, which repaints them each frame.
void Tablet::ResetTabs() {
  for (const char* content : s_tabletContentNames) TabletSetVisible(Find(content), false);
  const std::pair<const char*, const char*> labels[] = {
      {"HistogramTabLabel", "Histogram"},
      {"ColocalizationTabLabel", "Colocalization"},
      {"WhiteboardTabLabel", "Whiteboard"}};
  for (const auto& [element, text] : labels) TabletSetText(Find(element), text, false);
}

// The name is a stem from which the element names are built: "Histogram" leads to "HistogramTab",
// "HistogramTabLabel" and "HistogramContent". Other tabs are not touched, so `ResetTabs` has to
// run before it.
void Tablet::EnableTab(const std::string& name) {
  m_currentTab = name;
  if (GUIElement* tab = Find((name + "Tab").c_str())) {
    tab->GetRenderProxy().SetColor(TabletColour("Background"));
    TabletSetText(tab->FindElement(name + "TabLabel"), "<b>" + name + "</b>", false);
  }
  TabletSetVisible(Find((name + "Content").c_str()), true);
  // The index follows the order of `s_tabletTabNames`, by which `Update` picks the tab to
  // highlight. A name that is neither of the first two counts as the whiteboard.
  m_tabIndex = name == "Colocalization" ? 1 : name == "Histogram" ? 0 : 2;
  if (m_tabIndex == 1) SetupColocalization();
}

void Tablet::SetupColocalization() {
  auto* first = dynamic_cast<RadioButton*>(Find("coloc_1_radio_button"));
  auto* second = dynamic_cast<RadioButton*>(Find("coloc_2_radio_button"));
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  const int channels = project ? project->GetChannelCount() : 0;
  if (channels > 1) {
    const ROIManager* rois = project->GetROIManager();
    // Without a region manager the first two channels are preselected.
    const glm::ivec2 chosen = rois ? rois->GetColocChannels() : glm::ivec2(0, 1);
    // Two channels hide the last two of the four options, three hide one, and four or more hide
    // none.
    const int hidden = std::max(0, 4 - channels);
    if (first) {
      first->SelectCheckBoxOption(chosen.x);
      first->HideLastOptions(hidden);
    }
    if (second) {
      second->SelectCheckBoxOption(chosen.y);
      second->HideLastOptions(hidden);
    }
    project->CalculateColoc();
  } else {
    // A comparison needs two channels, so with fewer all options disappear and nothing is
    // calculated.
    if (first) first->HideLastOptions(4);
    if (second) second->HideLastOptions(4);
  }
}

// ---- Frame ------------------------------------------------------------------------------

void Tablet::Update(float dt) {
  for (int i = 0; i < 3; ++i)
    if (GUIElement* tab = m_tabs[size_t(i)])
      tab->GetRenderProxy().SetColor(TabletColour(i == m_tabIndex ? "Background" : "Transparent"));
  // A hidden page is not drawn, so it is laid out only while shown.
  if (m_gui && m_isVisible) {
    GUIScreenInfo screen;
    screen.halfHeight = 1.0f;
    screen.aspect = float(m_pageSize.x) / float(std::max(m_pageSize.y, 1));
    screen.widthPixels = m_pageSize.x;
    screen.heightPixels = m_pageSize.y;
    // Converts pixels to points of 1/72 inch: 144 dpi gives 0.5 points per pixel. The lower bound
    // of 1 prevents a division by zero.
    screen.pointsPerPixel =
        glm::vec2(72.0f / float(std::max(m_dpi.x, 1)), 72.0f / float(std::max(m_dpi.y, 1)));
    m_gui->Layout(screen, dt, true);
  }
  // A hidden tablet must not be grabbed by its handle.
  if (m_handleObject) m_handleObject->m_enabled = m_isVisible;
  // Placed before the whiteboard test so that a released trigger also ends its stroke after the
  // tab has changed.
  EndReleasedStroke();
  if (m_currentTab != "Whiteboard" || !m_whiteboardSupported || !m_canvas) return;

  // Comes before the read-back so that strokes arriving in this frame are already in the copy for
  // the TV.
  SyncSharedStrokes();
  glGetTextureImage(m_canvas->GetID(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    GLsizei(m_whiteboardImage.GetDataSize()),
                    m_whiteboardImage.GetScanLinePtr(0, 0));
  // The TV wants the rows the other way up; the copy reuses one raster every frame.
  const size_t row = size_t(kCanvasWidth) * 4;
  for (int y = 0; y < kCanvasHeight; ++y)
    std::copy_n(m_whiteboardImage.GetScanLinePtr(y, 0), row,
                m_mirroredImage.GetScanLinePtr(kCanvasHeight - 1 - y, 0));
  if (RoomManager* room = m_core ? m_core->GetRoom() : nullptr) {
    room->ClearFrameBuffer();
    room->DisplayRaster(m_mirroredImage, false);
  }
}

void Tablet::PreDrawGUI() {
  if (!m_isVisible || !QF::GL::IsLoaded()) return;
  glDisable(GL_CULL_FACE);
  // The caller may be drawing into a frame buffer of its own, so its binding is remembered and
  // restored after the page is done.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_savedFrameBuffer);
  m_frameBuffer->Bind();
  glViewport(0, 0, m_pageSize.x, m_pageSize.y);
  glClear(GL_COLOR_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  text.SetScreenSize(m_pageSize);
  text.SetDPI(m_dpi);
  const VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr;
  // The scale belongs to the shared text engine, so it is set back to 1 after the page's text for
  // the other users.
  text.SetTextScale(display && display->GetIsDesktopHeadset() ? kDesktopTextScale : 1.0f);
  glm::mat4 projection(1.0f);
  // Brings the page's width of -aspect to aspect into clip space. For a page twice as wide as high
  // the factor is 0.5, and x = 2 lands on the right edge at 1.
  projection[0][0] = float(m_pageSize.y) / float(std::max(m_pageSize.x, 1));
  if (m_gui) m_gui->Draw(projection, true);
  DrawLaserPointers();
  // Has to run while the page's frame buffer is still bound, or the text would go to the caller's
  // target.
  text.Render();
  text.SetTextScale(1.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_savedFrameBuffer));
  if (!m_model) return;
  if (QF::Mesh* screen = m_model->FindByName("Screen"))
    for (QF::RenderProxy& proxy : screen->GetProxies())
      if (const std::shared_ptr<QF::Material>& material = proxy.GetMaterial())
        material->GetTextures().assign(1, m_frameBuffer->GetColorTexture());
  // The model takes its place from the handle, so moving the handle moves the tablet.
  if (m_handleObject) m_model->SetLocalMatrix(m_handleObject->GetTransform());
  m_model->SetDirty();
}

// Draws a dot for each controller that pointed at the page since the last call and then discards
// its position. A dot therefore vanishes once `CursorMove` stops being called for it.
void Tablet::DrawLaserPointers() {
  const float aspect = float(m_pageSize.x) / float(std::max(m_pageSize.y, 1));
  for (glm::vec2& p : m_laserPositions) {
    if (p == glm::vec2(-1.0f)) continue;
    if (m_spriteProgram && QF::GL::IsLoaded()) {
      const QF::Shader& sprite = *m_spriteProgram;
      sprite.Use();
      if (m_laserTexture) m_laserTexture->Bind(0);
      // Dividing by the aspect undoes the page's wide x range and keeps the dot as wide as it is
      // high. The factor 0.945 is twice the 0.4725 in `CursorMove`, so dot and stroke share the
      // same horizontal mapping. The last column holds the position.
      const glm::mat3 transform(glm::vec3(0.1f / aspect, 0.0f, 0.0f), glm::vec3(0.0f, 0.1f, 0.0f),
                                glm::vec3(0.945f * p.x / aspect, p.y, 1.0f));
      const glm::mat4 identity(1.0f);
      if (sprite.m_uLocal2dTransform.location != -1)
        glUniformMatrix3fv(sprite.m_uLocal2dTransform.location, 1, GL_FALSE,
                           glm::value_ptr(transform));
      if (sprite.m_uColor.location != -1)
        glUniform4f(sprite.m_uColor.location, 0.5f, 0.5f, 0.5f, 0.5f);
      if (sprite.m_uWVP.location != -1)
        glUniformMatrix4fv(sprite.m_uWVP.location, 1, GL_FALSE, glm::value_ptr(identity));
      if (sprite.m_uUV0.location != -1) glUniform2f(sprite.m_uUV0.location, 0.0f, 0.0f);
      if (sprite.m_uUVT.location != -1) glUniform2f(sprite.m_uUVT.location, 1.0f, 1.0f);
      m_laserQuad->Draw(sprite);
    }
    // Marks the position as used; the test at the top of the loop skips it until the next move.
    p = glm::vec2(-1.0f);
  }
}

void Tablet::Draw() {
  if (!m_isVisible || !m_model || !m_core) return;
  // The scene is kept between frames, so it is emptied first; otherwise the model would be added
  // once more with each draw.
  m_scene->Clear();
  m_scene->AddMesh(m_model.get());
  m_scene->Draw(m_core->GetCamera());
}

// ---- Contents ---------------------------------------------------------------------------

void Tablet::DisplayHistogram(const std::vector<glm::vec4>& bins, const glm::vec4 colours[4]) {
  auto* histogram = dynamic_cast<Histogram*>(Find("HistogramContent"));
  if (!histogram) return;
  // Each channel's colour becomes one column of the matrix, so `colours` must hold four entries.
  histogram->SetColorMatrix(glm::mat4(colours[0], colours[1], colours[2], colours[3]));
  histogram->SetBins(bins);
}

// Makes a coloured marker followed by the first six characters of the number. The digits are cut,
// not rounded: 12.3456 prints as "12.345600" and becomes "12.345". A negative or NaN value gives
// an empty text.
std::string Tablet::AverageIntensityText(float value, const glm::vec4& colour) {
  if (!(value >= 0.0f)) return "";
  // Holds eight hexadecimal digits and the terminator. Each component is cut to a whole number and
  // masked to one byte, so 0.5 becomes 127, "7f".
  char hex[9];
  const auto byte = [](float c) { return unsigned(c * 255.0f) & 0xFFu; };
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", byte(colour.r), byte(colour.g), byte(colour.b),
                byte(colour.a));
  char number[64];
  std::snprintf(number, sizeof number, "%f", double(value));
  return std::string("<c#") + hex + ">\xE2\x96\xA0</c>" + std::string(number).substr(0, 6);
}

void Tablet::DisplayAverageIntensities(const glm::vec4& values, const glm::vec4 colours[4]) {
  for (int i = 0; i < 4; ++i) {
    const std::string text = AverageIntensityText(values[i], colours[i]);
    // A text that is not empty contains the marker's multi-byte character, so it is passed on as
    // UTF-8.
    TabletSetText(Find(("AverageIntenText_" + std::to_string(i)).c_str()), text, !text.empty());
  }
}

// Keeps the first five characters of the percentage: 0.25 prints as "25.000000" and shows
// "25.00%", while 1.0 shows "100.0%". NaN leaves the caption without a number.
std::string Tablet::PorosityText(float porosity) {
  std::string s;
  if (!std::isnan(porosity)) {
    char number[64];
    std::snprintf(number, sizeof number, "%f", double(porosity * 100.0f));
    s = std::string(number).substr(0, 5) + "%";
  }
  return "<b><c#3C3C3C46>POROSITY </c></b> " + s;
}

void Tablet::DisplayPorosity(const float& porosity) {
  TabletSetText(Find("PorosityText"), PorosityText(porosity), false);
}

std::string Tablet::ColocalizationText(float fraction, bool first) {
  char text[128];
  // Unlike the cut texts above, `printf` rounds here to two decimals: 0.125 shows as 12.50%.
  std::snprintf(text, sizeof text,
                first ? "<b><c#e89c38ff>%1.2f%%</c></b> of the 1st channel's volume"
                      : "<b><c#e89c38ff>%1.2f%%</c></b> of the 2nd channel's volume",
                double(fraction * 100.0f));
  return text;
}

void Tablet::DisplayColocalization(const glm::vec2& coefficients) {
  TabletSetText(Find("coloc_result_1"), ColocalizationText(coefficients.x, true), false);
  TabletSetText(Find("coloc_result_2"), ColocalizationText(coefficients.y, false), false);
}

// ---- Whiteboard -------------------------------------------------------------------------

glm::vec4 Tablet::StrokeColour() const {
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if (client &&
      (client->IsActiveState() || client->GetState() == MultiplayerClient::State::Paused)) {
    const uint32_t argb = uint32_t(ConfigManager::GetIntVariable("avatarColorARGB"));
    // Unpacks the avatar colour and replaces its alpha with full opacity: 0x80FF8000 gives (255,
    // 128, 0, 255).
    return glm::vec4(float((argb >> 16) & 0xFFu), float((argb >> 8) & 0xFFu), float(argb & 0xFFu),
                     255.0f);
  }
  // Going through integers cuts the fractions, so a component of 0.5 becomes 127.
  return glm::vec4(glm::ivec4(TabletColour("AccentSolid") * 255.0f));
}

// Filters strokes read from the shared list. The radius must be finite, above 0 and at most 16,
// and both ends may lie at most one canvas size outside any edge. A line can thus still enter from
// outside, while extreme values do not reach the program.
bool Tablet::IsDrawableStroke(const WhiteboardStroke& stroke) {
  if (!std::isfinite(stroke.radius) || !(stroke.radius > 0.0f) || stroke.radius > 16.0f)
    return false;
  for (const glm::ivec2& p : {stroke.point1, stroke.point2})
    if (p.x < -kCanvasWidth || p.x > 2 * kCanvasWidth || p.y < -kCanvasHeight ||
        p.y > 2 * kCanvasHeight)
      return false;
  return true;
}

void Tablet::Dispatch(const WhiteboardStroke& stroke, bool clear) {
  if (!m_whiteboardSupported || !m_canvas || !m_whiteboardProgram) return;
  const QF::Shader& program = *m_whiteboardProgram;
  // The RGBA8 texture is bound under an unsigned integer format of the same size, so the program
  // reads and writes bytes from 0 to 255 directly.
  glBindImageTexture(0, m_canvas->GetID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8UI);
  program.Use();
  const int32_t id = program.GetProgramID();
  const auto location = [&](const char* name) { return glGetUniformLocation(GLuint(id), name); };
  if (clear) {
    // A clear sets only this flag; the contents of `stroke` are not passed on.
    glUniform1i(location("u_clear"), 1);
  } else {
    glUniform2i(location("u_lineSegmentPoint1"), stroke.point1.x, stroke.point1.y);
    glUniform2i(location("u_lineSegmentPoint2"), stroke.point2.x, stroke.point2.y);
    glUniform1f(location("u_radius"), stroke.radius);
    glUniform4i(location("u_color"), stroke.color.r, stroke.color.g, stroke.color.b,
                stroke.color.a);
    glUniform1i(location("u_clear"), 0);
  }
  // Starts one group for every four pixels along each side. The integer division drops a
  // remainder, so the canvas sides should stay multiples of four.
  glDispatchCompute(GLuint(kCanvasWidth / 4), GLuint(kCanvasHeight / 4), 1);
  // Makes these writes visible to the next dispatch, which reads and writes the same image.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

void Tablet::DrawStroke(const glm::ivec2& from, const glm::ivec2& to) {
  WhiteboardStroke stroke;
  stroke.point1 = from;
  stroke.point2 = to;
  stroke.color = glm::ivec4(StrokeColour());
  stroke.radius = 1.0f;
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  // A connected stroke is only sent, not drawn here. It reaches the canvas through
  // `SyncSharedStrokes`, in the list's order along with everyone else's and not twice.
  if (TabletIsConnected(client))
    client->UpdateWhiteboardStrokes(stroke);
  else
    Dispatch(stroke, false);
}

void Tablet::ClearWhiteboard() {
  Dispatch(WhiteboardStroke{}, true);
}

void Tablet::EndReleasedStroke() {
  // The controller handling sends the release only for a trigger released on the tablet; a
  // stroke whose trigger came up elsewhere ends here, wherever the ray points.
  if (m_drawingController != 0 && m_drawingController != 1) return;
  MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
  const std::shared_ptr<Toolchain> tools = menus ? menus->GetToolchain() : nullptr;
  if (!tools) return;
  const QF::VR::IControllerPtr hand =
      m_drawingController == 0 ? tools->GetPrimaryController() : tools->GetSecondaryController();
  if (!hand) return;
  const std::vector<int32_t>& buttons = hand->GetButtonStates();
  const size_t trigger = QF::VR::IController::Trigger;
  // The stroke goes on while this bit of the trigger's state is set. A controller that reports too
  // few buttons counts as released.
  if (buttons.size() > trigger && (buttons[trigger] & 2)) return;
  MenuViewIntersection release;
  release.view = kView;
  release.id = m_drawingController;
  // Sends the page its release event as well and sets the drawing controller to -1, so the same
  // release is not handled again in the next frame.
  CursorUp(release);
}

void Tablet::SyncSharedStrokes() {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!TabletIsConnected(client) || !world) return;
  // `m_sharedStrokes` and `m_drawnStrokes` trade places at the end, so clearing keeps their
  // storage for reuse from frame to frame.
  m_sharedStrokes.clear();
  world->ReadSection(kTabletStrokeSection, m_sharedStrokes);
  // Only what is new since the last frame, unless the earlier part changed.
  size_t first = m_drawnStrokes.size();
  // With five strokes drawn and seven in the list, only the last two are drawn if the first five
  // still match. The size test has to come first, because the comparison reads as many shared
  // strokes as were drawn.
  if (m_sharedStrokes.size() < m_drawnStrokes.size() ||
      !std::equal(m_drawnStrokes.begin(), m_drawnStrokes.end(), m_sharedStrokes.begin(),
                  [](const WhiteboardStroke& a, const WhiteboardStroke& b) {
                    // NaN is not equal to itself. Without the extra test one stroke with a NaN
                    // radius would make the lists differ in every frame and have everything drawn
                    // again.
                    return a.point1 == b.point1 && a.point2 == b.point2 && a.color == b.color &&
                           (a.radius == b.radius || (std::isnan(a.radius) && std::isnan(b.radius)));
                  })) {
    // Drawn again on top, as a redraw of the whole list would.
    first = 0;
  }
  for (size_t i = first; i < m_sharedStrokes.size(); ++i)
    if (IsDrawableStroke(m_sharedStrokes[i])) Dispatch(m_sharedStrokes[i], false);
  m_drawnStrokes.swap(m_sharedStrokes);
  if (world->GetFixedBlock().Valid() &&
      world->GetField<bool>(StateSync::RecordOffset::ShouldClearWhiteboard)) {
    // Comes after the drawing so that it also wipes the strokes of this frame. Forgetting the
    // drawn strokes makes the next call start from the beginning of the list, and lowering the
    // flag ends the request.
    ClearWhiteboard();
    m_drawnStrokes.clear();
    client->UpdateShouldClearWhiteboard(false);
  }
}

// Returns four bytes per pixel, row after row as the texture stores them, or an empty vector when
// there is no whiteboard.
std::vector<uint8_t> Tablet::ReadCanvas() const {
  std::vector<uint8_t> pixels;
  if (!m_whiteboardSupported || !m_canvas) return pixels;
  pixels.resize(size_t(kCanvasWidth) * kCanvasHeight * 4);
  glGetTextureImage(m_canvas->GetID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(pixels.size()),
                    pixels.data());
  return pixels;
}
