/*
 * Builds four grab buttons, places them around the wrist and connects each to a switch. `Update`
 * decides from the wrist's angle to the head whether the menu is shown and computes the button
 * matrices that `Draw` then uses, so it has to run after the wrist matrix is set and before
 * drawing. A grab runs one of the toggles, which changes a setting, the podium or the client first
 * and recolours the button afterwards.
 */
#include "virtualdisplay/flipmenu.h"

#include <algorithm>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/podium.h"
#include "printfunc.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"

// ---- FlipMenuButton ---------------------------------------------------------------------

FlipMenuButton::FlipMenuButton(Core* core, const std::string& modelPath)
    : m_core(core), m_handleObject(std::make_shared<InteractivePointDualTransformation>(0)) {
  QF::SceneLoader loader(core ? core->GetMaterialFactory() : nullptr);
  try {
    // A model that fails to load leaves the pointer null. The button then still has its label, its
    // sphere and a working grab handle.
    m_model.reset(loader.LoadScene(modelPath, false));
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "%s: %s", modelPath.c_str(), error.what());
  }
  if (m_model) {
    m_model->UpdateProxies(true);
    m_model->SetVisible(true);
  }
  m_handleObject->SetRadius(0.045f);
  if (core && core->GetObjectScene()) core->GetObjectScene()->Add(m_handleObject, "Default");
}

FlipMenuButton::~FlipMenuButton() {
  // The registry shares ownership of the handle, and its grab callback points into the menu.
  // Without this removal the handle could outlive both and still be grabbed.
  if (m_core && m_core->GetObjectScene())
    m_core->GetObjectScene()->Remove(m_handleObject, "Default");
}

// This overwrites any colour set before, so a special colour such as the muted red has to be set
// after it.
void FlipMenuButton::SetActive(bool active) {
  m_isActive = active;
  m_color = active ? kActiveColor : kInactiveColor;
}

void FlipMenuButton::SetLabel(const std::string& label) {
  m_label = label;
  if (!m_core || !m_core->GetLabelTextureFactory()) return;
  TextEngine& text = TextEngine::GetInstance();
  // The text engine is one instance shared by all its users, so its DPI is remembered here and put
  // back once the label is made.
  const glm::ivec2 dpi = text.GetDPI();
  text.SetDPI(72, 72);
  const int32_t style = text.GetFontStyleIndex("ControllerLabel");
  // Measured before the texture is requested, because the size is an argument of that request and
  // is used again for the billboard in `Draw`.
  m_labelSize = text.MeasureString(label, glm::ivec4(255), style);
  m_labelTexture = m_core->GetLabelTextureFactory()->GetLabelTexture(
      label, glm::vec4(255.0f), glm::vec4(0.0f), style, m_labelSize, true);
  text.SetDPI(dpi);
}

void FlipMenuButton::UpdateTransform(float facing) {
  m_handleObject->SetRotationMatrix(m_handleObject->GetPosition(), m_orientation);
  // The offset has w = 0, so the orientation turns it without adding a translation; the centre
  // supplies the position.
  const glm::vec3 p = m_center + glm::vec3(m_orientation * glm::vec4(m_offset, 0.0f));
  m_handleObject->SetPosition(p);
  // Facing 0.85 gives scale 0.5, and from 0.9 upwards the result is capped at 1. Below 0.8 it
  // turns negative, but `Update` marks the menu hidden there, so that matrix is not drawn.
  const float s = std::min((facing - 0.8f) * 10.0f, 1.0f);
  glm::mat4 placed = m_orientation;
  placed[3] = glm::vec4(p, 1.0f);
  m_world = glm::scale(placed, glm::vec3(s));
}

void FlipMenuButton::Draw(QF::Scene& scene) {
  const glm::vec3 p(m_world[3]);
  if (!m_label.empty()) {
    if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
      renderer->AddVertex(
          p + 0.04f * glm::vec3(m_orientation[1]) - 0.02f * glm::vec3(m_orientation[2]), 0.0005f,
          255, 255, 255, 255);
      renderer->SetBillboardTexture(
          m_labelTexture,
          glm::ivec4(m_labelSize.x, m_labelSize.y, m_labelSize.x / 2, m_labelSize.y / 2));
      renderer->EndBillboards();
    }
  }
  if (m_model) {
    m_model->SetLocalMatrix(m_world);
    m_model->SetDirty();
    for (const std::unique_ptr<QF::Mesh>& child : m_model->GetChildren())
      for (QF::RenderProxy& proxy : child->GetProxies())
        proxy.SetColor(glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    scene.AddMesh(m_model.get());
    scene.Draw(m_core->GetCamera());
  }
  if (PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer()) {
    // The brightening works on a copy, so it does not build up over frames: the inactive grey
    // 0.235 becomes 0.3525 while hovered and returns to 0.235 afterwards.
    glm::vec3 colour = m_color;
    if (m_handleObject->m_hoveredA || m_handleObject->m_hoveredB) colour *= 1.5f;
    spheres->DrawSphere(m_world, glm::vec4(colour, 0.275f));
  }
}

// ---- FlipMenu ---------------------------------------------------------------------------

FlipMenu::FlipMenu(Core* core) : m_core(core) {
  struct Spec {
    const char* name;
    const char* model;
    glm::vec3 offset;
    const char* label;
    void (FlipMenu::*action)();
  };
  // The offsets are in the turned wrist frame. All have y = 0, so the buttons lie in one plane,
  // 0.1 from the centre, and that plane's normal is the axis tested against the head.
  const Spec specs[] = {{"GrabMove",
                         "models/FlipMenu/Hand.bdae",
                         {0.0f, 0.0f, -0.1f},
                         "Grab-To-Move",
                         &FlipMenu::ToggleGrabMove},
                        {"Podium",
                         "models/FlipMenu/Podium.bdae",
                         {0.0f, 0.0f, 0.1f},
                         "Podium",
                         &FlipMenu::TogglePodium},
                        {"CutSurfaces",
                         "models/FlipMenu/Cut.bdae",
                         {0.1f, 0.0f, 0.0f},
                         "Cut Surfaces",
                         &FlipMenu::ToggleCutSurfaces},
                        {"Mute",
                         "models/Microphone/Microphone.bdae",
                         {-0.1f, 0.0f, 0.0f},
                         "Mute/Unmute",
                         &FlipMenu::ToggleMute}};
  for (const Spec& spec : specs) {
    auto* button = new FlipMenuButton(core, spec.model);
    m_buttons.emplace(spec.name, button);
    button->SetOffset(spec.offset);
    const std::string name = spec.name;
    bool active = false;
    if (name == "GrabMove")
      active = ConfigManager::GetBoolVariable("grabMove") && !IsMirrorMode();
    else if (name == "Podium")
      active = core && core->GetPodium() && core->GetPodium()->IsShown();
    else if (name == "CutSurfaces")
      active = ConfigManager::GetBoolVariable("cutMesh");
    else
      active = IsMuted();
    button->SetActive(active);
    button->SetLabel(spec.label);
    // The member pointer is copied into the callback because the table it comes from ends with the
    // constructor.
    button->GetHandle()->SetGrabStartCallback([this, action = spec.action] { (this->*action)(); });
  }
  // `SetActive` has just given a muted button the ordinary active colour, so the red is applied
  // last.
  if (IsMuted()) m_buttons.at("Mute")->SetColor(FlipMenuButton::kMutedColor);
}

FlipMenu::~FlipMenu() {
  // The map holds plain owning pointers. Deleting a button also takes its handle out of the
  // registry.
  for (auto& [name, button] : m_buttons) delete button;
}

FlipMenuButton* FlipMenu::GetButton(const std::string& name) const {
  auto it = m_buttons.find(name);
  return it == m_buttons.end() ? nullptr : it->second;
}

// Counts as off without a world state or with an invalid block; the validity test comes first so
// that the field is not read from such a block.
bool FlipMenu::IsMirrorMode() const {
  const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  return world && world->GetFixedBlock().Valid() &&
         world->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled);
}

bool FlipMenu::IsMuted() const {
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return client && client->GetIsMuted();
}

// Swaps two child meshes of the grab-move model so that one is visible at a time. A missing model
// or child is skipped.
void FlipMenu::ShowHand(bool closed) {
  FlipMenuButton* hand = GetButton("GrabMove");
  QF::Mesh* model = hand ? hand->GetModel() : nullptr;
  if (!model) return;
  if (QF::Mesh* open = model->FindByName("Open")) open->SetVisible(!closed);
  if (QF::Mesh* shut = model->FindByName("Closed")) shut->SetVisible(closed);
}

void FlipMenu::RefreshGrabMove() {
  const bool active = ConfigManager::GetBoolVariable("grabMove") && !IsMirrorMode();
  SetButtonActive("GrabMove", active);
  ShowHand(active);
}

void FlipMenu::SetButtonActive(const std::string& name, bool active) {
  if (FlipMenuButton* button = GetButton(name)) button->SetActive(active);
}

void FlipMenu::ToggleGrabMove() {
  // Refused before the setting is touched, so the stored choice survives mirror mode and
  // `RefreshGrabMove` can apply it again afterwards.
  if (IsMirrorMode()) return;
  const bool on = !ConfigManager::GetBoolVariable("grabMove");
  // Stored, then saved and announced once.
  ConfigManager::m_variables.SetBoolVariable("grabMove", on);
  ConfigManager::Changed();
  SetButtonActive("GrabMove", on);
  ShowHand(on);
}

void FlipMenu::TogglePodium() {
  Podium* podium = m_core ? m_core->GetPodium() : nullptr;
  if (!podium) return;
  podium->SetShown(!podium->IsShown());
  // The state is read back from the podium instead of assumed, so the button matches what the
  // podium accepted.
  SetButtonActive("Podium", podium->IsShown());
}

void FlipMenu::ToggleCutSurfaces() {
  const bool on = !ConfigManager::GetBoolVariable("cutMesh");
  // Stored, then saved and announced once.
  ConfigManager::m_variables.SetBoolVariable("cutMesh", on);
  ConfigManager::Changed();
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateCutMeshes(on);
  SetButtonActive("CutSurfaces", on);
}

void FlipMenu::ToggleMute() {
  // In demo mode a grab leaves the microphone as it is.
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if (!client) return;
  client->SetIsMuted(!client->GetIsMuted());
  FlipMenuButton* mute = GetButton("Mute");
  mute->SetActive(client->GetIsMuted());
  // Has to follow `SetActive`, which would otherwise leave a muted button in the ordinary active
  // colour.
  mute->SetColor(client->GetIsMuted() ? FlipMenuButton::kMutedColor
                                      : FlipMenuButton::kInactiveColor);
}

void FlipMenu::Update(float) {
  FlipMenuButton* mute = GetButton("Mute");
  mute->SetColor(IsMuted() ? FlipMenuButton::kMutedColor : FlipMenuButton::kInactiveColor);
  SetButtonActive("CutSurfaces", ConfigManager::GetBoolVariable("cutMesh"));
  // `m_isShown` still holds the previous update's result at this point, so the handles follow the
  // menu's visibility one update later.
  for (auto& [name, button] : m_buttons) button->GetHandle()->m_enabled = m_isShown && m_isEnabled;
  const VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
  if (!m_isEnabled || !selector || !selector->ShouldUseVirtualDisplay()) {
    m_isShown = false;
    return;
  }
  glm::mat4 r = m_wristMatrix;
  // The translation is removed so that the matrix is a pure orientation; the wrist position comes
  // back in through `centre`.
  r[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  r = glm::rotate(glm::rotate(r, glm::radians(90.0f), glm::vec3(0, 0, 1)), glm::radians(180.0f),
                  glm::vec3(0, 1, 0));
  // The turned frame's y axis is the menu's normal. With an identity wrist matrix the two
  // rotations make it (-1, 0, 0), the wrist's negative x axis.
  const glm::vec3 n = glm::normalize(glm::vec3(r[1]));
  const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::vec3 e =
      world ? glm::normalize(glm::vec3(world->GetRotatedViewMatrix()[2])) : glm::vec3(0, 0, 1);
  const float facing = glm::dot(e, n);
  // Both vectors have unit length, so this is the cosine of the angle between them: 0.8 lets the
  // menu show within about 37 degrees.
  m_isShown = facing > 0.8f;
  const glm::vec3 centre = glm::vec3(m_wristMatrix[3]) + 0.031f * n;
  for (auto& [name, button] : m_buttons) {
    button->SetFrame(r, centre);
    button->UpdateTransform(facing);
  }
}

void FlipMenu::Draw(QF::Scene& scene) {
  if (!m_isShown || !m_isEnabled) return;
  // The sign on the microphone model is set at draw time from the client's current state, so it
  // also follows a mute made elsewhere.
  if (FlipMenuButton* mute = GetButton("Mute"))
    if (QF::Mesh* model = mute->GetModel())
      if (QF::Mesh* sign = model->FindByName("MicSign")) sign->SetVisible(IsMuted());
  for (auto& [name, button] : m_buttons) button->Draw(scene);
}
