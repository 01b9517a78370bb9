/*
 * Edits the colour and opacity points of a project's transfer function and picks colours off the
 * screen. GUI actions arrive at one dispatcher, which changes the function, adjusts the widgets
 * and calls Refresh to upload the new colour table and pass the points on to the multiplayer
 * client. Colour anchors are named by index, and that index must stay equal to the colour point's
 * index in the function. Elements dropped by handlers wait in a queue that Update empties. The
 * function is reached only through GetTransferFunction, which checks that its project is still
 * open.
 */
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfshader/qfuniform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
constexpr const char* kTfLayout = "TransferFunctionMenu.xml";
constexpr const char* kTfAnchorTemplate = "MultiSliderAnchorTemplate.xml";
constexpr const char* kTfPresetTemplate = "PresetMenuButtonTemplate.xml";
constexpr uint64_t kTfEveryGroup = 0x7FFFFFFFFFFFFFFFull;
// An opacity point nearer than this (in histogram units) to the pointer is the one edited.
constexpr float kTfNearPoint = 0.1f;
// The picker's cursor keeps this far inside the picker's edges.
constexpr float kTfPickerInset = 0.02f;
constexpr float kTfByteScale = 0.003921569f;  // 1 / 255
const glm::vec4 kTfClear(0.0f);

// A widget's shader input: kept in its material (what binding uploads; of an array its
// first element) and, when the program has the uniform, set on the program at once (the
// whole array, as far as the program declares it).
template <typename StoreFn, typename UploadFn>
void TfWidgetInput(GUIElement* widget, const char* name, StoreFn store, UploadFn upload) {
  if (!widget) return;
  const std::shared_ptr<QF::Material>& material = widget->GetRenderProxy().GetMaterial();
  if (!material) return;
  // The material's copy is written even when no GL is loaded or the shader lacks the uniform; only
  // the direct upload depends on those.
  if (QF::Parameter* parameter = material->FindParameter(name))
    store(*parameter, material->GetValues());
  QF::Shader* shader = material->GetShader();
  if (!shader || !QF::GL::IsLoaded()) return;
  const QF::Shader::Uniform uniform = shader->GetUniform(name);
  if (uniform.location == -1) return;
  // Uniform calls act on the program in use, so the shader has to be made current before the
  // upload. It stays current afterwards.
  shader->Use();
  upload(*shader, uniform.count);
}

// The overloads let both TfSetInput templates share one call: the type of the value selects the
// matching setter.
void TfStore(const QF::Parameter& p, float* values, int value) {
  p.SetInt(values, value);
}
void TfStore(const QF::Parameter& p, float* values, const glm::vec2& value) {
  p.SetVec2(values, value);
}
void TfStore(const QF::Parameter& p, float* values, const glm::vec3& value) {
  p.SetVec3(values, value);
}
void TfStore(const QF::Parameter& p, float* values, const glm::vec4& value) {
  p.SetVec4(values, value);
}

// One value (int, vec3 or vec4).
template <typename T>
void TfSetInput(GUIElement* widget, const char* name, const T& value) {
  TfWidgetInput(
      widget, name, [&](const QF::Parameter& p, float* v) { TfStore(p, v, value); },
      [&](const QF::Shader& s, int) { QF::SetUniform(s, name, value); });
}

// An array (of vec2 or vec4) from its first element's name ("u_colors[0]").
template <typename T>
void TfSetInput(GUIElement* widget, const char* name, const T* values, int count) {
  // An empty array must stop here, because the store step reads values[0].
  if (count <= 0) return;
  TfWidgetInput(
      widget, name, [&](const QF::Parameter& p, float* v) { TfStore(p, v, values[0]); },
      [&](const QF::Shader& s, int declared) {
        // The upload never exceeds what the shader declares: 300 values for an array of 256 send
        // the first 256.
        QF::SetUniform(s, name, values, std::min(count, declared));
      });
}

void TfEnableChildren(GUIElement* element, bool enabled) {
  if (element) element->ForEachChild([enabled](GUIElement* child) { child->SetEnabled(enabled); });
}

void TfShowChildren(GUIElement* element, bool visible) {
  if (element) element->ForEachChild([visible](GUIElement* child) { child->m_visible = visible; });
}

bool TfIsVisible(const GUIElement* element) {
  return element && element->m_visible;
}

glm::vec3 TfToLinear(const glm::vec3& display) {
  return glm::pow(display, glm::vec3(2.2f));
}
}  // namespace

TransferFunctionMenuState::TransferFunctionMenuState(MenuStateMachine* machine)
    : MenuState(machine),
      m_anchorTemplate(GUILoader::GetInstance().LoadDOC(kTfAnchorTemplate)),
      m_presetButtonTemplate(GUILoader::GetInstance().LoadDOC(kTfPresetTemplate)),
      m_colorTable(kColorTableSize, glm::vec4(0.0f)) {
  m_project = GetCurrentProject();
  RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
  m_transferFunction = schemes ? schemes->GetTransferFunction() : nullptr;
  // Keeps the two pointers paired: a project without a transfer function is forgotten, so a set
  // m_transferFunction implies a set m_project.
  if (!m_transferFunction) m_project = nullptr;
}

TransferFunctionMenuState::~TransferFunctionMenuState() {
  if (!m_transferFunction) return;
  // Releases the lock and brings back the hidden views in case the editor goes away in the middle
  // of a drag, before the event that would have ended it.
  if (TransferFunction* function = GetTransferFunction()) function->SetLocked(false);
  SetPreviewMode(false);
}

TransferFunction* TransferFunctionMenuState::GetTransferFunction() const {
  Core* core = GetCore();
  if (!m_transferFunction || !core) return nullptr;
  // m_project may point to a project that is already gone, so it is only compared here. It is
  // dereferenced after it has matched a project the core holds open.
  const bool open = (core->GetProject() && core->GetProject()->ToVoxelProject() == m_project) ||
                    core->GetAttachedProject() == m_project;
  if (!open) return nullptr;
  // An open project at the editor's address may be another one, made where the closed one
  // was (a popped editor goes only with the menus' next update, after a project closed and
  // the next one opened): the function is the editor's only while that open project still
  // holds it. Only addresses are compared; the open project is alive.
  RenderSchemes* schemes = m_project->GetRenderSchemes();
  return schemes && schemes->GetTransferFunction() == m_transferFunction ? m_transferFunction
                                                                        : nullptr;
}

GUIElement* TransferFunctionMenuState::Find(const char* name) const {
  return m_root ? MenuElements::Find(m_root.get(), name, kTfLayout) : nullptr;
}

// An anchor's name is its index in decimal. A negative index, a missing slider or an unknown name
// gives null, which callers have to expect.
GUIElement* TransferFunctionMenuState::Anchor(int index) const {
  GUIElement* slider = Find("ColorSlider");
  return slider && index >= 0 ? slider->FindElement(std::to_string(index)) : nullptr;
}

// Takes an element once even if it is dropped twice. The pointer does not own it; the tree does
// until Update unlinks it.
void TransferFunctionMenuState::QueueRemoval(GUIElement* element) {
  if (!element) return;
  if (std::find(m_removedElements.begin(), m_removedElements.end(), element) ==
      m_removedElements.end())
    m_removedElements.push_back(element);
}

void TransferFunctionMenuState::SetPresetOptionsShown(bool shown, bool alsoEnable) {
  GUIElement* options = Find("PresetOptions");
  if (!options) return;
  options->m_visible = shown;
  if (alsoEnable) TfEnableChildren(options, shown);
}

void TransferFunctionMenuState::Enter() {
  // Without a usable function no tree is loaded. m_root then stays null, and Find and the methods
  // that test it do nothing.
  if (!GetTransferFunction()) return;
  if (QF::EventManager* events = GetEventManager())
    events->Subscribe<QF::BasicEvents::GUIAction>(this, kTfEveryGroup);
  m_root = GUILoader::GetInstance().LoadDOC(kTfLayout);
  MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), m_removeOpacityAnchorMode);
  LoadPresets();
  RebuildColorAnchors();
  ShowPresetPage(0);
  // Runs after RebuildColorAnchors because closing the colour menu also enables the buttons of the
  // anchors that exist at that moment.
  OpenColorMenu(false, false);
  OpenPresetMenu(false);
  SetPresetOptionsShown(!m_currentPreset.empty(), true);

  std::vector<glm::vec4> histogram = m_project->GetOctree()->GetHistogram();
  // An empty histogram means it has yet to be computed. One zero entry is uploaded in its place,
  // since TfSetInput ignores an empty array, and Update looks for the real one each frame.
  m_histogramPending = histogram.empty();
  if (m_histogramPending) {
    histogram.assign(1, glm::vec4(0.0f));
    m_project->CreateHistogram();
  }
  GUIElement* widget = Find("TransferFunctionHistogram");
  TfSetInput(widget, "u_histogram[0]", histogram.data(), int(histogram.size()));
  TfSetInput(widget, "u_opacityColor", GUILoader::GetInstance().GetColorVariable("AccentSolid"));
  Refresh(true);
}

void TransferFunctionMenuState::Update(float) {
  // Unlinked first, then unbound: an element that is no longer in the tree (queued twice)
  // is never touched.
  for (GUIElement* element : m_removedElements) {
    if (!m_root) break;
    // RemoveChild hands over ownership, or null if the element is not in the tree. The element is
    // destroyed at the end of this statement, well after the handler that queued it has returned.
    if (std::unique_ptr<GUIElement> taken = m_root->RemoveChild(element)) taken->UnregisterEvents();
  }
  m_removedElements.clear();
  // Polls only while a histogram is outstanding; the flag drops with the first non-empty result,
  // so it is uploaded once.
  if (!m_histogramPending || !GetTransferFunction()) return;
  const std::vector<glm::vec4> histogram = m_project->GetOctree()->GetHistogram();
  if (histogram.empty()) return;
  m_histogramPending = false;
  TfSetInput(Find("TransferFunctionHistogram"), "u_histogram[0]", histogram.data(),
             int(histogram.size()));
  Refresh(true);
}

void TransferFunctionMenuState::Close() {
  // Without the anchor template AddColorAnchor does nothing, so no anchors are created between
  // this call and the state's destruction.
  m_anchorTemplate.reset();
  m_presetButtonTemplate.reset();
  if (m_stateMachine) m_stateMachine->PopState();
}

void TransferFunctionMenuState::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  // Checked anew for each action, as the project may have closed since the last one. Action names
  // that match no branch below are ignored without a message.
  TransferFunction* function = GetTransferFunction();
  if (!function || !m_root) return;
  const std::string& name = action.action;
  if (name == "transferFunction_exit") {
    // Works as a back button: it leaves the editor from the main page, but from the colour or
    // preset page it only returns to the main page.
    if (TfIsVisible(Find("TransferFunctionMenu"))) {
      Close();
    } else {
      OpenColorMenu(false, false);
      OpenPresetMenu(false);
    }
  } else if (name == "dragHistogram") {
    DragHistogram(action);
    // The function stays locked while the drag lasts; the drag's last event carries inProgress
    // false and unlocks it.
    function->SetLocked(action.inProgress);
    if (GUIElement* window = Find("PresetWindow")) {
      window->SetEnabled(false);
      TfEnableChildren(window, false);
    }
  } else if (name == "dragColor") {
    DragColor(action);
  } else if (name == "openColorMenu") {
    OpenColorMenu(true, false);
  } else if (name == "openEditColorMenu") {
    // Stored before the menu opens, because OpenColorMenu reads this anchor's colour for the
    // preview.
    m_editColorIndex = std::atoi(action.argument.c_str());
    OpenColorMenu(true, true);
  } else if (name == "removeOpacityAnchor") {
    // Remove mode can be switched only while there is a point to remove.
    if (!function->GetOpacityPoints().empty()) {
      m_removeOpacityAnchorMode = !m_removeOpacityAnchorMode;
      MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), m_removeOpacityAnchorMode);
    }
  } else if (name == "closeMenu") {
    OpenColorMenu(false, false);
    OpenPresetMenu(false);
  } else if (name == "openPresetMenu") {
    OpenPresetMenu(true);
  } else if (name == "slide_hue") {
    SlideHue(action.value);
  } else if (name == "addColor") {
    // Closing leaves m_pickedColor alone, as OpenColorMenu resets it only when opening. The lines
    // below rely on that: the function gets the linear colour, the anchor the display colour.
    OpenColorMenu(false, false);
    function->AddColorPoint(TfToLinear(m_pickedColor));
    AddColorAnchor(m_pickedColor, 1.0f);
    Refresh(true);
  } else if (name == "editColor") {
    OpenColorMenu(false, false);
    function->SetColorPointColor(m_editColorIndex, TfToLinear(m_pickedColor));
    if (GUIElement* anchor = Anchor(m_editColorIndex))
      MenuElements::SetColor(anchor->FindElement("SliderButtonBackground"),
                             glm::vec4(m_pickedColor, 1.0f));
    Refresh(true);
  } else if (name == "removeColor") {
    RemoveColor();
  } else if (name == "colorSliderChange") {
    SetPreviewMode(action.inProgress);
    function->SetColorPointPosition(std::atoi(action.argument.c_str()), action.value);
    Refresh(true);
  } else if (name == "applyPreset") {
    ApplyPreset(action.argument, false);
    m_currentPreset = action.argument;
    // Rebuilt after the preset is applied, since the anchors are read back from the function's
    // colour points.
    RebuildColorAnchors();
    Refresh(true);
    OpenPresetMenu(false);
    SetPresetOptionsShown(true, true);
  } else if (name == "applyDefaultPreset") {
    ApplyPreset(m_currentPreset, true);
    RebuildColorAnchors();
    Refresh(true);
  } else if (name == "savePreset") {
    SavePreset(m_currentPreset);
  } else if (name == "clearPreset") {
    m_currentPreset.clear();
    function->SetPoints({}, {});
    RebuildColorAnchors();
    Refresh(true);
    SetPresetOptionsShown(false, true);
  } else if (name == "previousPresetPage") {
    if (m_presetPage >= 1) ShowPresetPage(--m_presetPage);
  } else if (name == "nextPresetPage") {
    const int count = int(m_presets.isObject() ? m_presets.size() : 0);
    // The last page is (count - 1) / k_presetsPerPage, so an exactly full page is not followed by
    // an empty one. With no presets the quotient is not above 0 and the page stays.
    if (m_presetPage < (count - 1) / k_presetsPerPage) ShowPresetPage(++m_presetPage);
  }
}

// ---- opacity points --------------------------------------------------------------------------

void TransferFunctionMenuState::DragHistogram(const QF::BasicEvents::GUIAction& action) {
  TransferFunction* function = GetTransferFunction();
  GUIElement* widget = Find("TransferFunctionHistogram");
  if (!function || !widget) return;
  const glm::vec2 c = widget->m_center, h = widget->m_halfSize;
  // Maps a pointer coordinate to 0..1 across the widget and clamps it. With centre 0.2 and half
  // size 0.4, p = 0.4 gives (0.4 - 0.2 + 0.4) / 0.8 = 0.75. A widget without extent gives 0
  // instead of a division by zero.
  const auto along = [](float p, float centre, float half) {
    return half > 0.0f ? std::clamp((p - centre + half) / (2.0f * half), 0.0f, 1.0f) : 0.0f;
  };
  const float x = along(action.value, c.x, h.x);
  const float y = along(action.value2, c.y, h.y);
  const bool pressed = action.inProgress;

  const std::vector<TransferFunction::OpacityPoint> points = function->GetOpacityPoints();
  // With no points, best stays at 1000 and nearest at -1. The reach test then fails, so the
  // branches that use nearest unchecked always have a valid index.
  float best = 1000.0f;
  int nearest = -1;
  for (size_t i = 0; i < points.size(); ++i) {
    const float d = glm::length(glm::vec2(points[i].first - x, points[i].second - y));
    if (d < best) {
      best = d;
      nearest = int(i);
    }
  }
  const auto move = [&] {
    function->SetOpacityPointPosition(nearest, x);
    function->SetOpacityPointOpacity(nearest, y);
  };
  if (!(best < kTfNearPoint)) {
    if (pressed && m_wasPressed) {
      // A drag faster than the search radius moves the nearest point along.
      SetPreviewMode(true);
      if (nearest >= 0) move();
    } else if (pressed && !m_removeOpacityAnchorMode) {
      // The argument order is opacity, then position, the reverse of the pairs in
      // GetOpacityPoints, where first is the position.
      function->AddOpacityPoint(y, x);
    }
  } else if (!m_removeOpacityAnchorMode) {
    SetPreviewMode(pressed);
    move();
    // While the button is held only the local view follows; the release refreshes with sync set,
    // so a live session receives the final position.
    Refresh(!pressed);
  } else if (pressed) {
    // In remove mode pressing does not delete yet. The point goes on release, and the mode then
    // ends, so each switch-on removes one point.
    Refresh(false);
  } else {
    function->RemoveOpacityPoint(nearest);
    m_removeOpacityAnchorMode = false;
    MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), false);
    Refresh(true);
  }
  // Updated last, because the test above needs the previous event's state to tell a continuing
  // drag from a fresh press.
  m_wasPressed = pressed;
}

// Called with true while something is dragged, to clear the view down to the histogram, and with
// false to bring the menu back. The collapse runs down the nesting: Background keeps body, body
// keeps TransferFunctionMenu, and that keeps the histogram. Both values close the colour and
// preset pages.
void TransferFunctionMenuState::SetPreviewMode(bool on) {
  if (!m_root) return;
  const GUILoader& loader = GUILoader::GetInstance();
  if (GUIElement* background = Find("Background"))
    background->SetCollapsed("body", on, on ? kTfClear : loader.GetColorVariable("Background"));
  if (GUIElement* body = Find("body")) body->SetCollapsed("TransferFunctionMenu", on, kTfClear);
  MenuElements::SetVisible(Find("TransferFunctionColorMenu"), false);
  MenuElements::SetVisible(Find("TransferFunctionPresetMenu"), false);
  TfShowChildren(Find("PresetOptions"), !m_currentPreset.empty());
  GUIElement* histogram = Find("TransferFunctionHistogram");
  if (GUIElement* menu = Find("TransferFunctionMenu"))
    menu->SetCollapsed("TransferFunctionHistogram", on, kTfClear);
  // The colour slider follows the histogram's visibility, so this has to come after the collapse
  // that may change it.
  MenuElements::SetVisible(Find("ColorSlider"), TfIsVisible(histogram));
  MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), m_removeOpacityAnchorMode);
  Core* core = GetCore();
  if (VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr) {
    display->SetViewVisible(1, !on);
    display->SetViewVisible(4, !on);
  }
}

void TransferFunctionMenuState::Refresh(bool sync) {
  TransferFunction* function = GetTransferFunction();
  if (!function) return;
  RefreshKeyFrame();

  const Raster raster = function->GetRaster();
  const bool white = function->GetColorPoints().empty();
  // Guards the raw reads below: four bytes are taken from each scan line, and lines up to kRows -
  // 1 are addressed. If the raster does not fit, the entries become zero.
  const bool rows = raster.Valid() && raster.GetBytesPerVoxel() == 4 && raster.GetSize().x >= 1 &&
                    raster.GetSize().y >= TransferFunction::kRows;
  for (int i = 0; i < TransferFunction::kRows; ++i) {
    glm::vec4 entry(0.0f);
    if (rows) {
      const uint8_t* texel = raster.GetScanLinePtr(TransferFunction::kRows - 1 - i, 0, false);
      entry = glm::vec4(texel[0], texel[1], texel[2], texel[3]) * kTfByteScale;
    }
    // Without colour points the colours become white (255 times the byte scale is 1), while the
    // opacity from the raster is kept.
    if (white) entry = glm::vec4(glm::vec3(255.0f * kTfByteScale), entry.a);
    m_colorTable[size_t(i)] = entry;
  }
  // The last entry repeats its neighbour. It is copied after the loop so that it takes the value
  // of this refresh.
  m_colorTable[kColorTableSize - 1] = m_colorTable[kColorTableSize - 2];

  GUIElement* histogram = Find("TransferFunctionHistogram");
  TfSetInput(histogram, "u_colors[0]", m_colorTable.data(), kColorTableSize);
  const std::vector<TransferFunction::OpacityPoint> points = function->GetOpacityPoints();
  const int shown = std::min(int(points.size()), kShownOpacityAnchors);
  // Sent even when it is 0, so the shader stops drawing anchors that no longer exist; the array
  // itself can then be left as it was.
  TfSetInput(histogram, "u_numOpacityAnchors", shown);
  if (shown > 0) {
    std::vector<glm::vec2> anchors;
    anchors.reserve(size_t(shown));
    for (int i = 0; i < shown; ++i)
      anchors.emplace_back(points[size_t(i)].first, points[size_t(i)].second);
    TfSetInput(histogram, "u_opacityAnchors[0]", anchors.data(), shown);
  }
  TfSetInput(Find("ColorSlider"), "u_colors[0]", m_colorTable.data(), kColorTableSize);

  // Recording a narration keeps every change, drags included; a live session gets the
  // finished ones; a narration that plays (or is paused) owns the transfer function.
  Core* core = GetCore();
  MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
  NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
  if (!client) return;
  const int n = narration ? narration->GetState() : 0;
  const bool connected = client->GetState() == MultiplayerClient::State::Connected;
  // Without a narration player n is 0, which blocks nothing. A drag step (sync false) passes only
  // when n is 1; a finished change with n at 0 passes only if connected; with n at 2 or 3 nothing
  // is sent.
  if ((sync && connected && n != 2 && n != 3) || n == 1) {
    client->UpdateTransferFunctionColors(function->GetColorPoints());
    client->UpdateTransferFunctionOpacity(points);
  }
}

// ---- colour anchors --------------------------------------------------------------------------

void TransferFunctionMenuState::AddColorAnchor(const glm::vec3& color, float value) {
  auto* slider = dynamic_cast<MultiSlider*>(Find("ColorSlider"));
  if (!slider || !m_anchorTemplate) return;
  std::unique_ptr<GUIElement> copy = m_anchorTemplate->Clone();
  GUIElement* found = copy->FindElement("SliderAnchor");
  if (!found) return;
  // The anchor may be the template's root or lie inside it. In the first case the copy itself is
  // taken, in the second the anchor is detached and the rest of the copy is dropped on return.
  std::unique_ptr<GUIElement> anchor =
      found == copy.get() ? std::move(copy) : copy->RemoveChild(found);
  // The current count is the new anchor's index. It serves as the name that Anchor searches for
  // and as the argument that openEditColorMenu turns back into an index.
  const std::string id = std::to_string(m_colorAnchorCount);
  anchor->SetName(id);
  anchor->RemoveChildByName("SliderValue");
  if (GUIElement* button = anchor->FindElement("SliderButton")) {
    MenuElements::SetAction(button, "openEditColorMenu");
    MenuElements::SetArgument(button, id);
  }
  MenuElements::SetColor(anchor->FindElement("SliderButtonBackground"), glm::vec4(color, 1.0f));
  // Ownership moves to the slider in the next step, so the plain pointer is kept for registering
  // the events once the anchor is in the tree.
  GUIElement* raw = anchor.get();
  slider->AddHandle(std::move(anchor), value);
  if (QF::EventManager* events = GetEventManager()) raw->RegisterEvents(events, 1);
  ++m_colorAnchorCount;
}

void TransferFunctionMenuState::SetAnchorButtonsEnabled(bool enabled) {
  for (int i = 0; i < m_colorAnchorCount; ++i)
    if (GUIElement* anchor = Anchor(i))
      if (GUIElement* button = anchor->FindElement("SliderButton")) button->SetEnabled(enabled);
}

void TransferFunctionMenuState::RebuildColorAnchors() {
  auto* slider = dynamic_cast<MultiSlider*>(Find("ColorSlider"));
  // Goes from the last anchor to the first, so that removing handle n does not shift the handles
  // still to be removed. The count reaches 0, and the new anchors are numbered from 0 in the order
  // of the function's points.
  for (int n = m_colorAnchorCount - 1; n >= 0; --n) {
    if (GUIElement* anchor = Anchor(n)) {
      // Nameless until it is unlinked, so the new anchor n is the one found by its name.
      anchor->SetName("");
      QueueRemoval(anchor);
    }
    if (slider) slider->RemoveHandle(n);
    --m_colorAnchorCount;
  }
  if (TransferFunction* function = GetTransferFunction())
    for (const TransferFunction::ColorPoint& point : function->GetColorPoints())
      AddColorAnchor(point.second, point.first);
}

void TransferFunctionMenuState::RemoveColor() {
  OpenColorMenu(false, false);
  TransferFunction* function = GetTransferFunction();
  if (!function) return;
  function->RemoveColorPoint(m_editColorIndex);
  // A stale index names no anchor: the anchors stay as they are.
  if (m_editColorIndex >= 0 && m_editColorIndex < m_colorAnchorCount) {
    if (GUIElement* anchor = Anchor(m_editColorIndex)) {
      anchor->SetName("");
      QueueRemoval(anchor);
    }
    if (auto* slider = dynamic_cast<MultiSlider*>(Find("ColorSlider")))
      slider->RemoveHandle(m_editColorIndex);
    // Closes the gap by moving each later anchor down one index, in both name and argument. With
    // four anchors and index 1 removed, 2 becomes 1 and 3 becomes 2. Ascending order matters: each
    // name is free before it is given out, so Anchor never meets two with the same one.
    for (int k = m_editColorIndex; k + 1 < m_colorAnchorCount; ++k) {
      GUIElement* next = Anchor(k + 1);
      if (!next) continue;
      next->SetName(std::to_string(k));
      MenuElements::SetArgument(next->FindElement("SliderButton"), std::to_string(k));
    }
    --m_colorAnchorCount;
  }
  Refresh(true);
}

// ---- colour picking ------------------------------------------------------------------------

glm::vec3 TransferFunctionMenuState::HueColor(float hue) {
  // The circle is split into six sectors of 60 degrees. It does not matter which side a boundary
  // belongs to: 60 gives yellow (1, 1, 0) by either sector's rule.
  const int sector = hue <= 60.0f    ? 0
                     : hue <= 120.0f ? 1
                     : hue <= 180.0f ? 2
                     : hue <= 240.0f ? 3
                     : hue <= 300.0f ? 4
                                     : 5;
  const float f = std::fmod(hue * 0.016666668f, 2.0f);
  // i is the channel at full strength, j the one that rises or falls, and the third stays 0. Hue
  // 90 lies in sector 1: i is 1 (green), j is 0 (red), f is 1.5, and the result is (0.5, 1, 0).
  const int i = ((sector + 1) / 2) % 3;
  const int j = (i + 1 + (sector % 2)) % 3;
  glm::vec3 colour(0.0f);
  colour[i] = 1.0f;
  colour[j] = 1.0f - std::fabs(f - 1.0f);
  return colour;
}

void TransferFunctionMenuState::OpenColorMenu(bool open, bool edit) {
  if (!m_root) return;
  MenuElements::SetVisible(Find("TransferFunctionColorMenu"), open);
  TfEnableChildren(Find("ColorMenuBackground"), open);
  GUIElement* editButtons = Find("EditSliderButtons");
  TfEnableChildren(editButtons, open);
  GUIElement* menu = Find("TransferFunctionMenu");
  MenuElements::SetVisible(menu, !open);
  TfEnableChildren(menu, !open);
  SetAnchorButtonsEnabled(!open);
  // Closing ends here, with the main page restored and the picked colour untouched. Everything
  // below prepares a fresh pick.
  if (!open) return;

  // Picked colour, picker shader, cursor and hue slider must agree at the start: hue 0 is pure
  // red, and the cursor goes to the picker's top right corner, just inside the inset.
  m_pickedColor = glm::vec3(1.0f, 0.0f, 0.0f);
  GUIElement* picker = Find("ColorPicker");
  TfSetInput(picker, "u_color", m_pickedColor);
  if (picker) PlacePickerCursor(picker->m_center + picker->m_halfSize - glm::vec2(kTfPickerInset));
  if (GUIElement* cursor = Find("ColorPickerCursor")) cursor->SetEnabled(false);
  if (auto* hue = dynamic_cast<Slider*>(Find("HueSlider"))) hue->SetValue(0.0f);
  MenuElements::SetColor(Find("ColorPreview"), glm::vec4(m_pickedColor, 1.0f));
  MenuElements::SetVisible(Find("EditColorPreview"), edit);
  MenuElements::SetVisible(Find("EditColorLabels"), edit);
  // The edit buttons were enabled above along with the menu; now they are limited to edit mode,
  // where they take the place of the add button.
  MenuElements::SetVisible(editButtons, edit);
  TfEnableChildren(editButtons, edit);
  if (GUIElement* add = Find("AddButton")) {
    add->m_visible = !edit;
    add->SetEnabled(!edit);
  }
  if (edit)
    if (GUIElement* anchor = Anchor(m_editColorIndex))
      if (GUIElement* background = anchor->FindElement("SliderButtonBackground"))
        if (!background->GetRenderProxy().GetColors().empty())
          MenuElements::SetColor(Find("EditColorPreview"), background->GetRenderProxy().GetColor());
}

void TransferFunctionMenuState::PlacePickerCursor(const glm::vec2& p) {
  // Remembered even if the widgets are missing, because SlideHue samples again at this position.
  m_pickerCursor = p;
  GUIElement* picker = Find("ColorPicker");
  GUIElement* cursor = Find("ColorPickerCursor");
  if (!picker || !cursor) return;
  // The cursor lies in the picker: its edges count from the picker's top-left corner.
  const glm::vec2 corner(picker->m_center.x - picker->m_halfSize.x,
                         picker->m_center.y + picker->m_halfSize.y);
  // Layout y grows upwards while the Top edge counts downwards, hence the swapped subtraction; the
  // half size centres the cursor on p. With the corner at (-0.5, 0.5), p at (0.1, 0.2) and a half
  // size of 0.05, Left is 0.55 and Top is 0.25.
  cursor->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs,
                              p.x - corner.x - cursor->m_halfSize.x);
  cursor->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Abs,
                              corner.y - p.y - cursor->m_halfSize.y);
}

void TransferFunctionMenuState::DragColor(const QF::BasicEvents::GUIAction& action) {
  GUIElement* picker = Find("ColorPicker");
  if (!picker) return;
  const glm::vec2 c = picker->m_center, h = picker->m_halfSize;
  const auto inside = [](float p, float centre, float half) {
    // With centre 0 and half size 0.5 the range is -0.48 to 0.48. In a picker narrower than two
    // insets the lower limit exceeds the upper; std::clamp would be undefined there, while this
    // form yields the upper limit.
    return std::min(std::max(p, centre - half + kTfPickerInset), centre + half - kTfPickerInset);
  };
  const glm::vec2 p(inside(action.value, c.x, h.x), inside(action.value2, c.y, h.y));
  Core* core = GetCore();
  if (VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr)
    display->HideCursor(action.pointer);
  PlacePickerCursor(p);
  PickColorAt(p);
}

void TransferFunctionMenuState::SlideHue(float hue) {
  TfSetInput(Find("ColorPicker"), "u_color", HueColor(hue));
  PickColorAt(m_pickerCursor);
}

// Takes the colour from the pixel drawn at p in the display's frame buffer instead of computing
// it. If there is no display, layout size or frame buffer, the previous colour stays.
void TransferFunctionMenuState::PickColorAt(const glm::vec2& p) {
  Core* core = GetCore();
  VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
  if (!m_root || !display) return;
  const glm::vec2 half = m_root->m_halfSize;
  if (!(half.x > 0.0f && half.y > 0.0f)) return;
  // Shifts p from coordinates centred on the menu to 0..1. With a half width of 1, p.x = 0.5 gives
  // u = 0.75, which is column 768 on a surface 1024 wide.
  const float u = (p.x + half.x) / (2.0f * half.x);
  const float v = (p.y + half.y) / (2.0f * half.y);
  const VirtualDisplay::Surface surface = display->GetSurface(0);
  QF::FBO* frameBuffer = display->GetFrameBuffer(0);
  // Nothing has been drawn into a frame buffer that was never made.
  if (!QF::GL::IsLoaded() || !frameBuffer || frameBuffer->GetFramebufferID() == uint32_t(-1))
    return;
  int width = 0, height = 0;
  frameBuffer->GetSize(width, height);
  // u = 1 would give a column just past the edge, so the result is held to the last one. The inner
  // max keeps the clamp's limits in order when the buffer reports a size of 0.
  const int x = std::clamp(int(float(surface.width) * u), 0, std::max(0, width - 1));
  const int y = std::clamp(int(float(surface.height) * v), 0, std::max(0, height - 1));
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  // glReadPixels reads from the bound frame buffer, so the display's buffer must be bound for
  // exactly this call.
  frameBuffer->Bind();
  glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, rgb);
  frameBuffer->Unbind();
  m_pickedColor = glm::vec3(rgb[0], rgb[1], rgb[2]);
  MenuElements::SetColor(Find("ColorPreview"), glm::vec4(m_pickedColor, 1.0f));
}
