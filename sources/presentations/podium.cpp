/*
 * Runs the presenter's podium: buttons, grab handles, labels and icons that follow the user's head
 * or stand at a fixed place, and that steer slides, scripts, recording and playback. The
 * constructor builds the buttons from one table and binds each action by name; the actions reach
 * the other subsystems through Core when pressed. `Update` rebuilds visibility each frame from the
 * mode (0 viewer, 1 recorder) and the narration's state, then places the podium, then draws, and
 * the later steps rely on the position and frame set before them. `DrawNonUI` draws the meshes
 * from the instance list `Update` has renewed.
 */
#include "presentations/podium.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/narrationlibrary.h"
#include "foundation/voxels/imagearc.h"
#include "foundation/voxels/imagerender.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "presentations/preview.h"
#include "presentations/teleprompter.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfscene/qfinstances.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "virtualdisplay/flipmenu.h"

namespace {

constexpr const char* kButtonModel = "models/Podium/Button.bdae";
constexpr const char* kTorusModel = "models/Podium/HalfSquareTorus.bdae";
constexpr const char* kPlayButtonModel = "models/PlayPauseButton/PlayButton.bdae";
constexpr float kHandleSize = 0.03f;
constexpr int kHandleColour[4] = {80, 80, 210, 255};
constexpr float kLabelVertexSize = 0.0005f;
constexpr float kIconVertexSize = 0.0001f;
// cos 60° is 0.5. `PlaceFollowing` compares it with the dot product of two unit headings, so the
// podium starts to turn only when the user looks more than 60° away from its facing.
const float kTurnLimit = std::cos(glm::radians(60.0f));

// The 20 buttons in creation order: name, label and its style ("" none), polar place, size.
struct ButtonSpec {
  // The key in `m_buttons`. Callbacks, colours and visibility all refer to it by this text, so
  // renaming a button means changing it in each of those places.
  const char* name;
  const char* label;
  const char* style;
  float angle, distance;
};
constexpr ButtonSpec kButtons[] = {
    {"prevSlide", "", "", 60, 0.6f},
    {"nextSlide", "", "", 50, 0.6f},
    {"autoScroll", "Auto Scroll OFF", "Medium", 125, 0.7f},
    {"prevScript", "", "", 130, 0.6f},
    {"nextScript", "", "", 120, 0.6f},
    {"record", "Start Recording", "Medium", 90, 0.5f},
    {"recordAccept", "Save Narration", "Medium", 80, 0.5f},
    {"recordDecline", "Delete Narration", "Medium", 100, 0.5f},
    {"minimize", "Minimize Podium", "Medium", 130, 0.5f},
    {"fullScript", "Display Full Script", "Medium", 120, 0.5f},
    {"toggleTeleprompter", "Toggle Teleprompter", "Medium", 105, 0.6f},
    {"toggleDroneCamera", "Toggle Studio Camera", "Medium", 105, 0.7f},
    {"toggleFixedPosition", "Toggle Fixed Location", "Medium", 50, 0.5f},
    {"resetPosition", "Reset Podium Position", "ControllerLabel", 0, 0.0f},
    {"showPreview", "Show Slides", "Medium", 65, 0.5f},
    {"stateSwitch", "Current Mode: Recorder", "Medium", 90, 0.7f},
    {"togglePlay", "Playing", "Medium", 90, 0.5f},
    {"stop", "Stop", "Medium", 105, 0.5f},
    {"toggleFastForward", "Fast Forward", "Medium", 80, 0.5f},
    {"resetTeleprompterPosition", "Reset Teleprompter", "Medium", 70, 0.7f},
};

// The base colour of each button by name: 'M' Malibu, 'C' Cerise, 'Y' YellowSea.
char BaseColour(const std::string& name) {
  // A name in neither list falls through to 'Y', so a new button is YellowSea until it is added
  // here. "minimize" is such a case.
  static const char* const kMalibu[] = {"nextSlide", "autoScroll", "nextScript", "recordAccept",
                                        "togglePlay"};
  static const char* const kCerise[] = {"prevSlide", "prevScript", "record", "recordDecline",
                                        "showPreview", "stop", "toggleFastForward"};
  for (const char* n : kMalibu)
    if (name == n) return 'M';
  for (const char* n : kCerise)
    if (name == n) return 'C';
  return 'Y';
}

// A model that fails to load is logged and comes back as null, so the podium goes on without it;
// code that uses a model must test the pointer first. With `instanced` one mesh serves many
// placements, as the buttons need.
std::unique_ptr<QF::Mesh> LoadModel(Core* core, const char* path, bool instanced) {
  QF::SceneLoader loader(core ? core->GetMaterialFactory() : nullptr);
  std::unique_ptr<QF::Mesh> model;
  try {
    model.reset(loader.LoadScene(path, instanced));
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "%s: %s", path, error.what());
  }
  if (model) model->UpdateProxies(true);
  return model;
}

// glm matrices are column-major: the three axes become the first columns and the translation the
// last. A zero translation gives a pure rotation.
glm::mat4 Columns(const glm::mat3& axes, const glm::vec3& translation) {
  return glm::mat4(glm::vec4(axes[0], 0.0f), glm::vec4(axes[1], 0.0f), glm::vec4(axes[2], 0.0f),
                   glm::vec4(translation, 1.0f));
}

// x holds the distance and y the height, the order in which the constructor reads them back.
void SaveOffset(float distance, float height) {
  // Stored, saved and announced to the host.
  ConfigManager::SetVec2Variable("podiumOffset", glm::vec2(distance, height));
}

}  // namespace

Podium::Podium(Core* core) : m_core(core) {
  const glm::vec2 offset = ConfigManager::GetVec2Variable("podiumOffset");
  m_distance = offset.x;
  m_heightOffset = offset.y;
  m_torusModel = LoadModel(core, kTorusModel, false);
  m_playButtonModel = LoadModel(core, kPlayButtonModel, false);
  // Must be loaded before `CreateButtons`, which hands this one mesh to every button as a raw
  // pointer.
  m_buttonModel = LoadModel(core, kButtonModel, true);
  CreateButtons();

  m_podiumHandle = std::make_shared<InteractivePointObject>();
  m_podiumHandle->SetRadius(0.03f);
  m_teleprompterHandle = std::make_shared<InteractivePointObject>();
  m_studioCameraHandle = std::make_shared<InteractivePointObject>();
  m_resumeHandle = std::make_shared<InteractivePointDualTransformation>(0);
  m_resumeHandle->SetRadius(0.045f);
  m_resumeHandle->SetGrabStartCallback([this] {
    // Looked up at the moment of the grab, and the state is tested again, so a grab in any state
    // but Paused does nothing.
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (narration && narration->GetState() == NarrationPlayer::Paused) narration->ResumePlaying();
  });

  QF::TextureManager& textures = QF::TextureManager::GetInstance();
  m_previousIcon = textures.GetTexture("previous_icon.pvr", true);
  m_nextIcon = textures.GetTexture("next_icon.pvr", true);

  LabelTextureFactory* labels = core ? core->GetLabelTextureFactory() : nullptr;
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  // Labels are measured and made at 72 DPI so that their pixel sizes do not depend on the current
  // setting. The text engine is shared, so the old value is put back after the loop.
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyleIndex("Medium");
  // The order must match the `LabelIndex` values used to index `m_labels`: `kScripts` first,
  // `kResume` last.
  const char* const texts[6] = {"Scripts",      "Slides",       "Move Teleprompter",
                                "Move Studio Camera", "Move Podium", "Resume"};
  for (int i = 0; i < 6; ++i) {
    // The size is measured even without a label factory; only the texture then stays unset.
    m_labels[i].size = engine.MeasureString(texts[i], glm::ivec4(255), style);
    if (labels)
      m_labels[i].texture = labels->GetLabelTexture(texts[i], glm::vec4(255.0f), glm::vec4(0.0f),
                                                    style, m_labels[i].size);
  }
  engine.SetDPI(dpi);

  ConfigureButtons();
  if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr) {
    // Handles join the group "Default" and the destructor removes them from the same group; the
    // two must stay in step. `ConfigureButtons` has already run, so the handles enter the scene
    // with their buttons set up.
    for (const ButtonSpec& spec : kButtons) scene->Add(GetButton(spec.name)->GetHandle(), "Default");
    for (const std::shared_ptr<InteractiveObject>& handle : Handles()) scene->Add(handle, "Default");
  }

  // Core's preview at this moment becomes the slide preview, so it has to be installed before the
  // podium is built. The scene preview is made here, and `SetMode` swaps the two in Core.
  m_slidePreview = core ? core->GetPreview() : nullptr;
  m_scenePreview = new ScenePreview();
  m_scenePreview->SetCore(core);
  m_scenePreview->Init();
}

Podium::~Podium() {
  // Keeps a distance and height the user set by dragging the handle for the next start.
  SaveOffset(m_distance, m_heightOffset);
  m_buttonModel.reset();
  m_torusModel.reset();
  m_playButtonModel.reset();
  // The installed preview is Core's.
  Preview* installed = m_core ? m_core->GetPreview() : nullptr;
  // Of the two previews, the one not installed in Core is deleted here. After `SetMode(1)` that is
  // the scene preview, after `SetMode(0)` the slide preview. Deleting the installed one as well
  // would free Core's object.
  if (installed != m_slidePreview) delete m_slidePreview;
  if (installed != m_scenePreview) delete m_scenePreview;
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr) {
    for (const std::shared_ptr<InteractiveObject>& handle : Handles())
      scene->Remove(handle, "Default");
    for (const auto& [name, button] : m_buttons) scene->Remove(button->GetHandle(), "Default");
  }
}

// Adding to and removing from the scene both use this list, so a new handle needs to be named only
// here for both.
std::array<std::shared_ptr<InteractiveObject>, 4> Podium::Handles() const {
  return {m_podiumHandle, m_teleprompterHandle, m_studioCameraHandle, m_resumeHandle};
}

// --- Buttons

void Podium::CreateButtons() {
  for (const ButtonSpec& spec : kButtons)
    m_buttons.emplace(spec.name, std::make_unique<PodiumButton>(m_core, m_buttonModel.get()));
}

// Gives null for an unknown name. The callers here use the result without a test, so they must
// pass a name from `kButtons`.
PodiumButton* Podium::GetButton(const std::string& name) const {
  const auto it = m_buttons.find(name);
  return it == m_buttons.end() ? nullptr : it->second.get();
}

void Podium::ConfigureButtons() {
  for (const ButtonSpec& spec : kButtons) {
    PodiumButton* button = GetButton(spec.name);
    // The four arrow buttons have an empty label and get an icon from `DrawRecorderIcons` instead.
    if (*spec.label) {
      button->SetHasLabel(true);
      button->SetLabel(spec.label, spec.style);
    }
    // The angle travels in x and the distance in y; the vector is not a point in space here.
    button->SetPlace(glm::vec3(spec.angle, spec.distance, 0.0f));
  }
  GetButton("minimize")->SetSize(0.015f);
  // This button sits at the secondary hand, not on the podium. It is made absolute because
  // `Update` gives it a world position each frame, which is why its table entry has angle and
  // distance 0.
  PodiumButton* reset = GetButton("resetPosition");
  reset->SetHasModel(false);
  reset->SetAbsolute(true);
  reset->SetSize(0.015f);

  const auto on = [this](const char* name, std::function<void()> action) {
    GetButton(name)->SetCallback(std::move(action));
  };
  // Asks Core at each press, since `SetMode` changes the installed preview. The callbacks copy
  // this lambda; a reference to the local would dangle once the function returns.
  const auto preview = [this]() { return m_core ? m_core->GetPreview() : nullptr; };
  on("prevSlide", [preview] {
    if (Preview* p = preview()) p->Previous();
  });
  on("nextSlide", [preview] {
    if (Preview* p = preview()) p->Next();
  });
  on("autoScroll", [this] {
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    teleprompter->ToggleAutoScroll();
    // The label is set from the state read after the toggle, so it shows the new state.
    GetButton("autoScroll")
        ->SetLabel(teleprompter->GetAutoScroll() ? "Auto Scroll ON" : "Auto Scroll OFF", "Medium");
  });
  on("prevScript", [this] { StepScript(-1); });
  on("nextScript", [this] { StepScript(1); });
  on("record", [this] { Record(); });
  on("recordAccept", [this] {
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    narration->SaveRecording();
    narration->SetHidePrompt({true, true});
  });
  on("recordDecline", [this] {
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    narration->DiscardRecording();
    narration->SetHidePrompt({true, true});
  });
  // Does nothing in demo mode. Otherwise the flip menu's "Podium" button is told the new state so
  // that both agree, and the next `Update` hides the buttons, this one included, when `m_shown` is
  // false.
  on("minimize", [this] {
    if (ConfigManager::GetBoolVariable("demoMode")) return;
    m_shown = !m_shown;
    ShowPreviewAndArc(m_shown);
    if (FlipMenu* flip = m_core->GetFlipMenu()) flip->SetButtonActive("Podium", m_shown);
  });
  on("fullScript", [this] {
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    teleprompter->SetFullScript(!teleprompter->GetFullScript());
  });
  on("toggleTeleprompter", [this] {
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    teleprompter->SetVisible(!teleprompter->IsVisible());
  });
  on("toggleDroneCamera", [this] {
    DroneCamera* drone = m_core->GetDroneCamera();
    drone->SetDroneEnabled(!drone->GetIsDroneEnabled());
  });
  on("toggleFixedPosition", [] {
    // Stored, saved and announced once.
    ConfigManager::SetBoolVariable("toggleFixedLocation",
                                   !ConfigManager::GetBoolVariable("toggleFixedLocation"));
  });
  on("resetPosition", [this] { ResetPosition(); });
  on("showPreview", [this] {
    m_previewShown = !m_previewShown;
    ShowPreviewAndArc(m_previewShown);
    // Viewer mode shows images of type 1 and recorder mode those of type 0, the same pairing as in
    // `SetMode`.
    if (ImageRender* images = m_core->GetImageRender())
      images->SetTypeVisible(m_mode == 0 ? 1 : 0, m_previewShown);
  });
  // Going back to the viewer is possible at any time, but the recorder is entered only while the
  // narration is idle, so playback or a pause is not disturbed.
  on("stateSwitch", [this] {
    if (m_mode != 0)
      SetMode(0);
    else if (m_core->GetNarrationPlayer()->GetState() == NarrationPlayer::Idle)
      SetMode(1);
  });
  on("togglePlay", [this] { TogglePlay(); });
  on("stop", [this] {
    PresentationManager* presentations = m_core->GetPresentationManager();
    // Read before the narration is stopped, so the decision rests on the state at the press.
    // Without a presentation manager the state is 0, which also keeps the call below from using a
    // null pointer.
    const int state = presentations ? presentations->GetState() : 0;
    m_core->GetNarrationPlayer()->StopPlaying();
    if (state == 1) presentations->StopPlaying(false);
  });
  on("resetTeleprompterPosition", [this] {
    const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // Normalising makes the offset exactly one unit, whatever scale the view matrix carries.
    const glm::vec3 back(world->GetRotatedViewMatrix()[2]);
    m_core->GetTeleprompter()->SetPosition(world->GetHeadWorldPosition() - glm::normalize(back));
  });
}

void Podium::StepScript(int step) {
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  const std::vector<std::string> names = teleprompter->GetScriptNames();
  const auto it = std::find(names.begin(), names.end(), teleprompter->GetCurrentScriptName());
  // Also covers an empty list, so `count` below is at least 1 and the remainder is defined.
  if (it == names.end()) return;
  // Stepping back from the end of a script first rewinds that script; a further press then selects
  // the previous one.
  if (step < 0 && teleprompter->IsScrolledToEnd()) {
    teleprompter->ResetScroll();
    return;
  }
  const int count = int(names.size());
  // Adding `count` keeps the left side from going negative, so the ends wrap: with 3 scripts,
  // index 0 and step -1 give (0 - 1 + 3) % 3 = 2, and index 2 with step 1 gives 0.
  const int index = (int(it - names.begin()) + step + count) % count;
  teleprompter->SelectScript(names[size_t(index)]);
}

void Podium::Record() {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int state = narration->GetState();
  // Tested before the session check below, so a running recording can be stopped even after a
  // session has connected.
  if (state == NarrationPlayer::Recording) {
    narration->StopRecording();
    return;
  }
  // A finished recording must be saved or deleted before a new one starts; the button only reminds
  // the user of that.
  if (state == NarrationPlayer::RecordingStopped) {
    m_core->GetHUD()->ShowMessage("Select \"Save\" or \"Delete\"", 2000);
    return;
  }
  const MultiplayerClient::State client = m_core->GetMultiplayerClient()->GetState();
  if (client == MultiplayerClient::State::Connected || client == MultiplayerClient::State::Paused)
    return;
  // The recording is named after the current script when the teleprompter is visible and has
  // scripts, otherwise after the open project, and failing both after the time.
  std::string name;
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  if (teleprompter->IsVisible() && !teleprompter->GetScriptNames().empty())
    name = teleprompter->GetCurrentScriptName();
  else if (m_core->GetProject())
    name = m_core->GetProject()->GetProjectName();
  else
    name = NarrationPlayer::GetTimeStampFilename();
  narration->RecordWithCountdown(name);
}

void Podium::TogglePlay() {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  switch (narration->GetState()) {
    case NarrationPlayer::Paused:
      narration->ResumePlaying();
      break;
    case NarrationPlayer::Playing:
      narration->PausePlaying();
      break;
    // With nothing loaded, playback starts with the last file the library lists; an empty library
    // leaves the button without effect. The recording states fall to the default and are left
    // alone.
    case NarrationPlayer::Idle: {
      const std::vector<std::string> names = m_core->GetNarrationLibrary()->GetFileNames();
      if (!names.empty()) narration->Play(names.back());
      break;
    }
    default:
      break;
  }
}

void Podium::ResetPosition() {
  // The offset is along the world's axes, not the user's gaze: 0.5 in y and 0.15 below the head.
  // The handle is moved too, because `PlaceFixed` takes the position from it and would otherwise
  // undo the reset in the next frame.
  m_position = m_core->GetVRWorldTransform()->GetHeadWorldPosition() + glm::vec3(0, 0.5f, -0.15f);
  m_podiumHandle->SetRotationMatrix(m_position, glm::mat4(1.0f));
}

void Podium::ShowButton(const char* name, bool shown) {
  GetButton(name)->SetShown(shown);
}

void Podium::SetButtonColours(const glm::vec4& malibu, const glm::vec4& cerise,
                              const glm::vec4& yellowSea) {
  // Sets the base colours each frame. `Update` calls this before `UpdateStateButtons`, whose state
  // colours for some of the same buttons would be lost in the reverse order.
  for (const auto& [name, button] : m_buttons) {
    const char kind = BaseColour(name);
    button->SetColor(kind == 'M' ? malibu : kind == 'C' ? cerise : yellowSea);
  }
}

// --- Mode, previews and visibility

void Podium::SetMode(int mode) {
  m_mode = mode;
  // Another value is stored but swaps neither the preview nor the images.
  if (mode != 0 && mode != 1) return;
  Preview* preview = mode == 1 ? m_slidePreview : m_scenePreview;
  if (m_core) m_core->SetPreview(preview);
  if (ImageRender* images = m_core ? m_core->GetImageRender() : nullptr) {
    // The old mode's image type is hidden before the new one is shown; the arc's angles then start
    // afresh for the other set of images.
    images->SetTypeVisible(mode == 1 ? 1 : 0, false);
    images->SetTypeVisible(mode == 1 ? 0 : 1, true);
  }
  if (ImageArc* arc = m_core ? m_core->GetImageArc() : nullptr) arc->ResetAngles();
}

void Podium::ShowCurrentPreview(bool shown) {
  if (Preview* preview = m_core ? m_core->GetPreview() : nullptr) preview->SetShown(shown);
}

void Podium::ShowPreviewAndArc(bool shown) {
  if (ImageArc* arc = m_core ? m_core->GetImageArc() : nullptr) arc->SetActive(shown);
  ShowCurrentPreview(shown);
}

void Podium::HideAll() {
  if (m_torusModel) m_torusModel->SetVisible(false);
  // The resume handle is left out on purpose: `UpdateResumeButton` has already set it this frame,
  // and it must stay usable while the podium is hidden.
  for (const auto& handle : {m_podiumHandle, m_teleprompterHandle, m_studioCameraHandle})
    handle->m_enabled = false;
  // Passes `m_shown` rather than false, so when only the narration asks for hiding, the preview
  // and the arc stay on.
  ShowPreviewAndArc(m_shown);
  if (Preview* preview = m_core ? m_core->GetPreview() : nullptr) preview->SetShown(m_shown);
  for (const auto& [name, button] : m_buttons) button->SetShown(false);
}

// --- Drawing helpers

glm::vec3 Podium::Polar(float angle, float distance, float height) const {
  // Uses the current `m_position` and `m_frame`, so it gives this frame's place only after the
  // placement step in `Update`.
  return PodiumButton::PolarPlace(m_position, m_frame, angle, distance, height);
}

void Podium::DrawBillboardAt(const std::shared_ptr<QF::Texture>& texture, const glm::vec3& place,
                             const glm::ivec4& rect, float vertexSize) {
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (!renderer) return;
  // A batch of a single vertex: the point goes in first, the texture and rectangle are set next,
  // and the batch is closed at once so that each billboard can have its own texture.
  renderer->AddVertex(place, vertexSize, 255, 255, 255, 255);
  renderer->SetBillboardTexture(texture, rect);
  renderer->EndBillboards();
}

void Podium::DrawIcon(const std::shared_ptr<QF::Texture>& texture, float angle, float distance) {
  DrawBillboardAt(texture, Polar(angle, distance, 0.05f), glm::ivec4(256, 256, 128, 128),
                  kIconVertexSize);
}

void Podium::DrawLabel(const LabelTexture& label, float angle, float distance, float height) {
  DrawLabelAt(label, Polar(angle, distance, height));
}

void Podium::DrawLabelAt(const LabelTexture& label, const glm::vec3& point) {
  // The rectangle is the size followed by half of it in whole pixels: a 200 by 41 label gives
  // (200, 41, 100, 20). The icons use the same pattern with 256 and 128.
  DrawBillboardAt(label.texture, point, glm::ivec4(label.size, label.size / 2), kLabelVertexSize);
}

void Podium::DrawHandleSphere(const glm::vec3& point) {
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (!renderer) return;
  renderer->AddVertex(point, kHandleSize, kHandleColour[0], kHandleColour[1], kHandleColour[2],
                      kHandleColour[3]);
  renderer->EndSpheres();
}

void Podium::DrawRecorderIcons() {
  // Angles and distances repeat those of the arrow buttons in `kButtons` and must move with them.
  // Each caption sits midway between its pair: 125 between 130 and 120, 55 between 60 and 50.
  DrawIcon(m_previousIcon, 130, 0.6f);
  DrawIcon(m_previousIcon, 60, 0.6f);
  DrawIcon(m_nextIcon, 120, 0.6f);
  DrawIcon(m_nextIcon, 50, 0.6f);
  DrawLabel(m_labels[kScripts], 125, 0.6f, 0.05f);
  DrawLabel(m_labels[kSlides], 55, 0.6f, 0.05f);
}

// --- Placement

void Podium::PlaceFollowing(float dt) {
  const glm::vec3 view = m_core->GetCamera()->GetViewDirection();
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadWorldPosition();
  // z is up, so dropping it leaves the heading: looking up or down does not move the podium.
  glm::vec3 v(view.x, view.y, 0.0f);
  // Looking straight up or down has no heading: the podium keeps its facing.
  if (glm::length(v) > 0.0f)
    v = glm::normalize(v);
  else
    v = m_facing == glm::vec3(0.0f) ? glm::vec3(0.0f, 1.0f, 0.0f) : m_facing;
  // A zero facing means the podium has not been placed yet, so it snaps to the view. Later it
  // eases towards the view while more than 60° off. With facing (0, 1, 0), view (1, 0, 0) and `dt`
  // 0.1, the sum is (0.1, 0.9, 0), normalised to about (0.11, 0.99, 0).
  if (m_facing == glm::vec3(0.0f)) {
    m_facing = v;
  } else if (std::clamp(glm::dot(m_facing, v), -1.0f, 1.0f) < kTurnLimit) {
    m_facing = glm::normalize(m_facing + (v - m_facing) * dt);
  }
  // The facing turned a quarter clockwise seen from above: (0, 1, 0) gives (1, 0, 0).
  m_right = glm::normalize(glm::vec3(m_facing.y, -m_facing.x, 0.0f));
  // Dragging changes only height and distance. With the head at (0, 0, 1.7), heading (0, 1, 0) and
  // the handle at (0.3, 0.5, 1.2), the height is -0.5 and the distance 0.5; the sideways 0.3 is
  // dropped. A handle pulled behind the head gives distance 0, not a negative one.
  if (m_podiumHandle->m_grabbed) {
    const glm::vec3 handle = m_podiumHandle->GetPosition();
    m_heightOffset = handle.z - head.z;
    m_distance = std::max(0.0f, (handle.x - head.x) * v.x + (handle.y - head.y) * v.y);
  }
  m_position = head + m_distance * m_facing + glm::vec3(0.0f, 0.0f, m_heightOffset);
  const glm::vec3 x = glm::normalize(m_right), y = glm::normalize(m_facing);
  // Columns are right, forward and up; the cross product in this order keeps the frame
  // right-handed, with up along positive z.
  m_frame = glm::mat3(x, y, glm::normalize(glm::cross(x, y)));
}

void Podium::PlaceFixed() {
  // A handle still at the origin counts as never placed and takes the place `PlaceFollowing` has
  // just worked out. From then on the handle leads and the podium goes where it is.
  if (m_podiumHandle->GetPosition() == glm::vec3(0.0f))
    m_podiumHandle->SetRotationMatrix(m_position, glm::mat4(1.0f));
  else
    m_position = m_podiumHandle->GetPosition();
  const glm::mat3 r(m_podiumHandle->GetRotation());
  // A handle turned into a degenerate frame keeps the following frame.
  if (glm::length(r[0]) > 0.0f && glm::length(r[1]) > 0.0f && glm::length(r[2]) > 0.0f)
    m_frame = r;
}

void Podium::DrawPodiumHandle() {
  const bool fixed = ConfigManager::GetBoolVariable("toggleFixedLocation");
  const glm::mat3 r(m_podiumHandle->GetRotation());
  // While following, the handle is pulled back to the podium each frame. This has to come after
  // `PlaceFollowing`, which reads where the user has dragged it.
  if (!fixed) m_podiumHandle->SetRotationMatrix(m_position, glm::mat4(1.0f));
  const glm::vec3 label =
      fixed ? m_position + r * glm::vec3(0.0f, 0.0f, 0.04f) : m_position + glm::vec3(0, 0, 0.04f);
  DrawLabelAt(m_labels[kMovePodium], label);
  DrawHandleSphere(fixed ? m_podiumHandle->GetPosition() : m_position);
}

void Podium::UpdateJoystickHandle(InteractivePointObject& handle, LabelIndex label, float angle,
                                  float dt, bool teleprompter) {
  DrawLabel(m_labels[label], angle, 0.6f, 0.15f);
  const glm::vec3 rest = Polar(angle, 0.6f, 0.1f);
  if (handle.m_grabbed) {
    const glm::vec3 p = handle.GetPosition();
    // The handle works like a joystick: its displacement from rest is a velocity. Held 0.2 units
    // away, it moves its target 0.2 units per second, or 0.02 in a frame of 0.1 s.
    const glm::vec3 d = p - rest;
    if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
      renderer->AddVertexRGB(p, 0.0025f, 255, 0, 0);
      renderer->AddVertexRGB(p + d, 0.0025f, 255, 0, 0);
      renderer->EndLines();
    }
    if (teleprompter) {
      Teleprompter* prompter = m_core->GetTeleprompter();
      prompter->SetPosition(prompter->GetPosition() + d * dt);
    } else {
      DroneCamera* drone = m_core->GetDroneCamera();
      drone->SetDronePosition(drone->GetDronePosition() + d * dt);
    }
    // The handle keeps its place in the hand but loses any turn the grab gave it.
    handle.SetRotationMatrix(p, glm::mat4(1.0f));
  } else {
    // Once released, the handle returns to its rest place on the podium, which ends the movement.
    handle.SetRotationMatrix(rest, glm::mat4(1.0f));
  }
  DrawHandleSphere(handle.GetPosition());
}

// --- Per frame

void Podium::UpdateResumeButton(bool useVD, int narrationState) {
  // The button exists only while a narration is paused and the virtual display is in use;
  // otherwise the model is hidden and its handle disabled, so that it cannot be grabbed unseen.
  const bool paused = useVD && narrationState == NarrationPlayer::Paused;
  if (m_playButtonModel) m_playButtonModel->SetVisible(paused);
  m_resumeHandle->m_enabled = paused;
  if (!paused) return;
  const glm::mat4& m = m_secondaryHandMatrix;
  // The offset is given in the hand's axes, so the button turns with the hand.
  const glm::vec3 p =
      m_secondaryHandPosition + glm::vec3(m * glm::vec4(0.1f, 0.0f, -0.05f, 1.0f));
  const glm::mat4 placed = Columns(glm::mat3(m), p);
  if (m_playButtonModel) {
    m_playButtonModel->SetLocalMatrix(placed);
    m_playButtonModel->SetDirty();
  }
  // Position and rotation are passed apart, hence the zero translation in the matrix.
  m_resumeHandle->SetRotationMatrix(p, Columns(glm::mat3(m), glm::vec3(0.0f)));
  DrawLabelAt(m_labels[kResume], glm::vec3(placed[3]) - 0.1f * glm::vec3(placed[2]));
}

void Podium::UpdateStateButtons(const glm::vec4& malibu, const glm::vec4& cerise) {
  const int state = m_core->GetNarrationPlayer()->GetState();
  PodiumButton* record = GetButton("record");
  // Replaces the base colour set earlier in the frame, so the button shows whether a press would
  // start or stop.
  record->SetColor(state == NarrationPlayer::Recording ? malibu : cerise);
  record->SetLabel(state == NarrationPlayer::Recording ? "Stop Recording" : "Start Recording",
                   "Medium");
  PodiumButton* play = GetButton("togglePlay");
  play->SetColor(state == NarrationPlayer::Playing ? malibu : cerise);
  play->SetLabel(state == NarrationPlayer::Playing ? "Playing" : "Paused", "Medium");
  GetButton("autoScroll")->SetColor(m_core->GetTeleprompter()->GetAutoScroll() ? malibu : cerise);
  // Save and delete are offered only between the end of a recording and the user's choice.
  const bool deciding = state == NarrationPlayer::RecordingStopped;
  ShowButton("recordAccept", deciding);
  ShowButton("recordDecline", deciding);
}

void Podium::Update(float dt) {
  const bool useVD = m_core->GetVRSelector() && m_core->GetVRSelector()->ShouldUseVirtualDisplay();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int state = narration->GetState();
  // Runs ahead of the early returns below, so a paused narration can be resumed even with the
  // podium hidden.
  UpdateResumeButton(useVD, state);
  if (!m_shown || narration->InterfacesShouldHide()) {
    HideAll();
    return;
  }
  // During a key frame capture only the preview is hidden; visibility, placement and labels are
  // not updated until it ends.
  if (m_core->GetKeyFrameManager()->GetIsCapturing()) {
    ShowCurrentPreview(false);
    return;
  }
  // Playback belongs to the viewer, so a narration that starts while the recorder is open switches
  // the mode.
  if (state == NarrationPlayer::Playing && m_mode != 0) SetMode(0);

  const GUILoader& gui = GUILoader::GetInstance();
  const glm::vec4 malibu = gui.GetColorVariable("Malibu");
  const glm::vec4 cerise = gui.GetColorVariable("Cerise");
  const glm::vec4 yellowSea = gui.GetColorVariable("YellowSea");
  SetButtonColours(malibu, cerise, yellowSea);

  if (m_torusModel) m_torusModel->SetVisible(useVD);
  m_podiumHandle->m_enabled = useVD;
  ShowCurrentPreview(useVD);
  m_teleprompterHandle->m_enabled = false;
  m_studioCameraHandle->m_enabled = false;
  // Visibility is rebuilt from nothing each frame: everything off, the common buttons on, then
  // those of the mode. A button that no later step names stays hidden.
  for (const auto& [name, button] : m_buttons) button->SetShown(false);
  for (const char* name :
       {"toggleFixedPosition", "showPreview", "stateSwitch", "minimize", "resetPosition"})
    ShowButton(name);
  const bool viewer = m_mode == 0;
  GetButton("stateSwitch")
      ->SetLabel(viewer ? "Current Mode: Viewer" : "Current Mode: Recorder", "Medium");
  GetButton("showPreview")->SetLabel(viewer ? "Show Scenes" : "Show Slides", "Medium");
  if (viewer) {
    for (const char* name : {"togglePlay", "toggleFastForward", "stop"}) ShowButton(name);
  } else {
    for (const char* name : {"toggleDroneCamera", "toggleTeleprompter", "prevSlide", "nextSlide",
                             "autoScroll", "prevScript", "nextScript", "fullScript", "record"})
      ShowButton(name);
    m_teleprompterHandle->m_enabled = true;
    m_studioCameraHandle->m_enabled = true;
  }
  // Everything below places or draws the podium in space and has no use without the virtual
  // display.
  if (!useVD) return;

  const bool fixed = ConfigManager::GetBoolVariable("toggleFixedLocation");
  // Runs in fixed mode too, because `PlaceFixed` falls back on this position while its handle is
  // unplaced, and on this frame when the handle's rotation is degenerate.
  PlaceFollowing(dt);
  glm::vec3 torus = m_position - glm::vec3(0.0f, 0.0f, 0.02f);
  if (fixed) {
    PlaceFixed();
    // The offset is turned with the handle so that the base stays attached when the podium is
    // tilted.
    torus = m_position + glm::mat3(m_podiumHandle->GetRotation()) * glm::vec3(0.0f, 0.05f, -0.02f);
  }
  if (m_torusModel) {
    m_torusModel->SetLocalMatrix(Columns(m_frame, torus));
    m_torusModel->SetDirty();
  }
  // Shown with the common buttons above, then limited to fixed mode here, the mode in which the
  // handle decides the position.
  ShowButton("resetPosition", fixed);
  if (!viewer) DrawRecorderIcons();
  if (m_previewShown) {
    if (ImageArc* arc = m_core->GetImageArc()) {
      const ImageRender* images = m_core->GetImageRender();
      const int count = images ? int(images->GetQuadsOfType(0).size()) : 0;
      // At most five slots: 8 images give 5, 3 give 3, and without an image renderer there are
      // none.
      arc->SetSlotCount(std::min(count, 5));
      arc->SetCenter(m_position);
      arc->SetArcTransform(Columns(m_frame, glm::vec3(0.0f)));
      arc->SetRadius(0.6f);
    }
  }
  UpdateStateButtons(malibu, cerise);
  // Gives every button the podium's frame. The reset button gets the hand's frame further down,
  // which has to come after this loop to survive.
  for (const auto& [name, button] : m_buttons) button->SetFrame(Columns(m_frame, glm::vec3(0.0f)));

  PodiumButton* reset = GetButton("resetPosition");
  reset->SetPlace(m_secondaryHandPosition +
                  glm::vec3(m_secondaryHandMatrix * glm::vec4(0.1f, -0.01f, 0.05f, 1.0f)));
  reset->SetFrame(m_secondaryHandMatrix);

  DrawPodiumHandle();
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  if (teleprompter->IsVisible())
    UpdateJoystickHandle(*m_teleprompterHandle, kMoveTeleprompter, 75, dt, true);
  if (m_core->GetDroneCamera()->GetIsDroneEnabled() && !viewer)
    UpdateJoystickHandle(*m_studioCameraHandle, kMoveStudioCamera, 90, dt, false);

  PodiumButton* fastForward = GetButton("toggleFastForward");
  // Works while held, not as a toggle: the grab is read each frame and the factor of 3 is set
  // again for the next step, so no callback is bound to this button.
  if (fastForward->GetHandle()->m_grabbed) {
    fastForward->SetColor(malibu);
    narration->SetNextTimeMultiplier(3.0f);
    narration->SetFastForwardPressed(true);
  } else {
    fastForward->SetColor(cerise);
  }
  ShowButton("resetTeleprompterPosition", teleprompter->IsVisible());

  if (m_buttonModel) {
    // The mesh is shared by all buttons, so last frame's transforms and colours are dropped before
    // the buttons draw. Otherwise instances would pile up from frame to frame.
    m_buttonModel->m_localTransforms.clear();
    for (const char* node : {"Sphere", "Cylinder", "Cylinder.001"})
      if (QF::Mesh* part = m_buttonModel->FindByName(node))
        for (QF::RenderProxy& proxy : part->m_proxies) proxy.ClearColors();
  }
  // Comes last because places, frames, colours, labels and visibility must be final for this
  // frame.
  for (const auto& [name, button] : m_buttons) button->Draw(m_position);
}

void Podium::DrawNonUI(QF::Scene& scene) {
  // Without a visible button model nothing is drawn, the torus included.
  if (!m_buttonModel || !m_buttonModel->GetVisible()) return;
  QF::Camera* camera = m_core->GetCamera();
  if (m_torusModel) {
    scene.AddMesh(m_torusModel.get());
    scene.Draw(camera);
  }
  const std::vector<glm::mat4>& instances = m_buttonModel->m_localTransforms;
  if (instances.empty()) return;
  for (const std::unique_ptr<QF::Mesh>& child : m_buttonModel->GetChildren()) {
    // Only a child's first proxy is drawn. Children without one, or without geometry, are skipped.
    if (child->m_proxies.empty()) continue;
    QF::RenderProxy& proxy = child->m_proxies.front();
    const std::shared_ptr<QF::MeshGeometry>& geometry = proxy.GetMeshGeometry();
    if (!geometry) continue;
    // Sends one matrix and colour set per child mesh: the instance list is common to all children,
    // while the local matrix and the colours are the child's own. It must precede the draw call
    // that uses them.
    QF::UploadInstances(*geometry, instances, child->GetLocalMatrix(), proxy.GetColors(),
                        m_instanceMatrices, m_instanceColors);
    scene.AddMesh(child.get());
    scene.Draw(camera);
  }
}
