/*
 * Runs the switch between desktop and headset rendering as a small state machine and keeps the
 * window's overlay in step with it. Window mouse events are converted to overlay coordinates and
 * handed to the elements; the actions these raise come back to the GUIAction handler, which
 * changes the state through TrySetState or StartOculus and then has the buttons redone. Init has
 * to come first, since it supplies the back end that later code dereferences. Update stores the
 * window sizes that Draw and the mouse handlers work from. Work that finishes in a later frame
 * reaches the selector through m_self.
 */
#include "qfframework/qfvr/vrselector.h"

#include "platform/gl/glloader.h"

#include <GLFW/glfw3.h>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "capture/saveimage.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/nativewindow.h"
#include "platform/processes.h"
#include "presentations/cardmanager.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/oculusvr/oculusvr.h"
#include "qfframework/qfvr/qfnullvr.h"
#include "qfframework/qfvr/vivevr/vivevr.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/wristwatch.h"

namespace {

// How long a red hint (a button that does nothing here) stays on the prompt.
constexpr float kVRSelectorHintSeconds = 4.0f;
// The overlay is worked by the window's own pointer alone, which the selector hands to its
// buttons itself. Its elements listen under a bit of their own, which no in-world panel's
// pointer or button events carry: a click on the prompt or a menu (the panels' events go out
// under their views' bits) never presses an overlay button that the panel's pointer, read
// in the overlay's own frame, seemed to be over. Their actions reach every receiver that
// listens to all bits, as before.
constexpr uint64_t kVRSelectorOverlayEvents = uint64_t(1) << 40;

// The values index both m_elements and kElementNames, so the order must stay the same in both:
// kSplitEye is 8 and entry 8 is "split_eye". Mouse movement is handed out from kEnable upwards, so
// an element placed before kEnable would get no pointer.
enum Element : size_t {
  kPrompt,
  kEnable,
  kOculus,
  kVive,
  kCatalogue,
  kFullscreenHover,
  kMicHover,
  kSplitHover,
  kSplitEye,
  kFullscreen,
  kMute,
};
// The layout is searched for exactly these strings, "Promt" included. Correcting a spelling here
// without changing the layout would leave that entry of m_elements null.
constexpr const char* kElementNames[11] = {
    "Promt",     "vr_enable",   "vr_oculus", "vr_vive",    "catalogue",   "fullscreen_hover",
    "mic_hover", "split_hover", "split_eye", "fullscreen", "muteButton2D"};

const glm::vec4 kAvailable(1.0f, 1.0f, 1.0f, 0.39f);
const glm::vec4 kUnavailable(0.3f, 0.3f, 0.3f, 0.1f);
const glm::vec4 kMuted(0.8f, 0.2f, 0.2f, 0.5f);
const glm::vec4 kUnmuted(1.0f);

// How long auto-bind waits outside state 3 before each attempt to start OpenVR. The local value
// applies when both auto-bind flags are set.
constexpr float kAutoBindLocalSeconds = 3.0f;
constexpr float kAutoBindSeconds = 20.0f;
constexpr float kStatusSeconds = 35.0f;
constexpr float kIdleStaleSeconds = 1200.0f;

// The picture of the view the overlay's "catalogue" button takes.
constexpr glm::ivec2 kCatalogueSize(2560, 1440);

glm::vec4 ColourVariable(const char* name) {
  return GUILoader::GetInstance().GetColorVariable(name);
}

// Layouts may lack an element, so null is accepted and ignored. The colour is set on hidden
// elements too.
void Show(GUIElement* element, bool visible, const glm::vec4& colour) {
  if (!element) return;
  element->m_visible = visible;
  element->GetRenderProxy().SetColor(colour);
}

}  // namespace

VRSelector::VRSelector(Core* core) : m_core(core) {}

// The overlay is taken off the event manager while it still exists, so that no event is sent to a
// destroyed element. The entries of m_elements dangle from the reset on.
VRSelector::~VRSelector() {
  if (m_overlay) m_overlay->UnregisterEvents();
  m_overlay.reset();
  m_vr.reset();
  m_toolchain.reset();
}

// The cached elements are tried first and the overlay's tree is searched for other names. A known
// name that the layout lacks returns its null entry without a second search.
GUIElement* VRSelector::GetElement(const std::string& name) const {
  for (size_t i = 0; i < m_elements.size(); ++i)
    if (name == kElementNames[i]) return m_elements[i];
  return m_overlay ? m_overlay->FindElement(name) : nullptr;
}

void VRSelector::Init(QF::EventManager* events, MenuStateMachine* menus,
                      std::shared_ptr<Toolchain> toolchain) {
  // The members are set before SetUpNullBackEnd because that call already uses m_menus to close
  // the menus.
  m_events = events;
  m_menus = menus;
  m_toolchain = std::move(toolchain);
  SetUpNullBackEnd();
  m_overlay = GUILoader::GetInstance().LoadDOC("VRSelector.xml");
  if (m_overlay) {
    // These are plain pointers into the tree that m_overlay owns; they are valid as long as the
    // overlay is.
    for (size_t i = 0; i < m_elements.size(); ++i)
      m_elements[i] = m_overlay->FindElement(kElementNames[i]);
    if (events) m_overlay->RegisterEvents(events, kVRSelectorOverlayEvents);
  }
  // The font index must be known before the first SetMessage, and the icons before RefreshButtons,
  // which looks them up by file name.
  m_promptFont = TextEngine::GetInstance().GetFontStyleIndex("VRPromt");
  for (const char* name : {"vr_icon_off.pvr", "vr_icon_on.pvr", "vr_icon_notselected.pvr"})
    m_enableIcons[name] = QF::TextureManager::GetInstance().GetTexture(name, true);
  SetMessage("", kWhite);
  m_state = 0;
  RefreshButtons();
}

// Leaves m_state alone, so each caller sets the state that goes with the null back end. It also
// closes the menus, returns the camera to its initial transformation and ends the standing session
// that Activate began.
void VRSelector::SetUpNullBackEnd() {
  if (m_menus) m_menus->SetAreMenusOpen(false);
  // Dropped before the new one is made, so the old runtime is shut down first. A copy still held
  // from GetVR would delay that.
  m_vr.reset();
  auto vr = std::make_shared<NullVR>();
  vr->Init(0, 0);
  m_vr = vr;
  if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr) {
    keyFrames->ResetCameraTransformation();
    keyFrames->StandInSession(false);
  }
}

void VRSelector::SetCurrentState(int state) {
  const bool changed = state != m_state;
  m_state = state;
  if (changed && m_toolchain) m_toolchain->RequestSceneInit();
}

int VRSelector::GetHeadsetFamily() const {
  if (!m_vr) return 4;
  const int family = m_vr->GetHardwareType();
  return family >= 0 && family <= 5 ? family : 4;
}

// A time of 0 means the text stays until it is replaced, because Update expires a message only
// while its time is positive. The text is stored even without a prompt label, so GetMessage works
// without an overlay.
void VRSelector::SetMessage(const std::string& text, const glm::ivec4& colour, float seconds) {
  m_message = text;
  m_messageColour = colour;
  m_messageTime = seconds;
  if (auto* prompt = dynamic_cast<Label*>(m_elements[kPrompt])) {
    prompt->SetTextAndStyle(m_message, m_promptFont);
    prompt->m_colour = m_messageColour;
  }
}

// A configured device is chosen only when a device of exactly that name is present now; otherwise
// the current choice stands. TrySetState runs this first on every call, so a device plugged in
// since the last switch is picked up.
void VRSelector::ApplyDefaultAudioDevices() {
  AudioScene* scene = m_core ? m_core->GetAudioScene() : nullptr;
  AudioDeviceSelector* devices = scene ? scene->GetDeviceSelector() : nullptr;
  if (!devices) return;
  const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
  for (const std::string& name : devices->GetAvailableInputDeviceNames())
    if (name == input) devices->SetInputDevice(name);
  const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
  for (const std::string& name : devices->GetAvailableOutputDeviceNames())
    if (name == output) devices->SetOutputDevice(name);
}

// Second half of starting a headset: m_vr must already hold an initialised back end. The caller
// refreshes the buttons afterwards.
void VRSelector::Activate(int state) {
  if (m_core) {
    m_core->ResetProjectSelection();
    m_core->GetKeyFrameManager()->SetPlayIntroSequence(false);
  }
  m_state = state;
  SetMessage("", kWhite);
  m_vr->SetSplitEyeDisplay(ConfigManager::GetBoolVariable("splitEyeDisplay"));
  m_vr->CreateBuffers();
  // Asked for without comparing states, unlike in SetCurrentState: going from state 2 to 2 still
  // brings a new back end.
  if (m_toolchain) m_toolchain->RequestSceneInit();
  m_lastHeadsetState = state;
  if (!m_core) return;
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->StandInSession(true);
  if (VoxelProject* project = m_core->GetCurrentProject()) project->SetFoveated(true);
  if (VoxelProject* attached = m_core->GetAttachedProject()) attached->SetFoveated(true);
}

// Sets m_state itself, to 2 through Activate or to 1 on failure, but leaves the buttons to the
// caller. The failed back end is replaced by the null one, so m_vr is non-null on both ways out.
bool VRSelector::StartOculus() {
  m_vr.reset();
  auto oculus = std::make_shared<OculusVR>();
  m_vr = oculus;
  if (m_menus && m_menus->GetAreMenusOpen()) m_menus->PopState();
  // The headset is asked for only once the runtime has started, since the second call is skipped
  // when Init fails.
  if (oculus->Init(0, 0) && oculus->IsHmdAvailable()) {
    Activate(2);
    return true;
  }
  m_state = 1;
  SetMessage("No oculus detected", kRed);
  SetUpNullBackEnd();
  return false;
}

bool VRSelector::TrySetState(int state) {
  std::string error;
  return TrySetState(state, error);
}

// Success is read from the state that results. Asking for 2 without a headset ends in state 1, and
// 1 == 2 gives false. A value outside 0 to 3 returns false with state and back end unchanged,
// though the audio defaults have been applied by then.
bool VRSelector::TrySetState(int state, std::string& error) {
  ApplyDefaultAudioDevices();
  switch (state) {
    case 0:
      SetMessage("", kWhite);
      m_state = 0;
      if (m_core) m_core->GetDroneCamera()->SetDroneEnabled(false);
      SetUpNullBackEnd();
      // Only the current project: the attached one keeps its setting.
      if (VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr)
        project->SetFoveated(false);
      break;
    case 1:
      SetMessage("Select VR device:", kWhite);
      // Coming from state 0 the null back end is already running, so it is rebuilt only when a
      // headset session has to end.
      if (m_state == 2 || m_state == 3) SetUpNullBackEnd();
      m_state = 1;
      break;
    case 2:
      StartOculus();
      break;
    case 3: {
      m_vr.reset();
      auto vive = std::make_shared<ViveVR>();
      m_vr = vive;
      if (m_menus && m_menus->GetAreMenusOpen()) m_menus->PopState();
      if (vive->Init(error) && vive->IsHmdAvailable()) {
        // A new session starts with no idle time, or a long wait before it would soon be reported
        // as stale.
        m_idleTimer = 0.0f;
        Activate(3);
        RefreshButtons();
        return true;
      }
      m_state = 1;
      SetMessage("No HMD detected", kRed);
      SetUpNullBackEnd();
      break;
    }
    default:
      return false;
  }
  RefreshButtons();
  return m_state == state;
}

// Derives the look of the headset buttons from m_state alone, so it can be called at any time and
// has to be called after each state change that should show. The default branch is the one for
// state 3.
void VRSelector::RefreshButtons() {
  const glm::vec4 accent = ColourVariable("AccentBrightSolid");
  switch (m_state) {
    case 0:
      Show(m_elements[kEnable], true, kAvailable);
      m_enableIcon = "vr_icon_off.pvr";
      Show(m_elements[kOculus], false, kUnavailable);
      Show(m_elements[kVive], false, kUnavailable);
      break;
    case 1:
      Show(m_elements[kEnable], true, accent);
      m_enableIcon = "vr_icon_notselected.pvr";
      Show(m_elements[kOculus], true, kAvailable);
      Show(m_elements[kVive], true, kAvailable);
      break;
    case 2:
      Show(m_elements[kEnable], true, accent);
      m_enableIcon = "vr_icon_on.pvr";
      Show(m_elements[kOculus], false, accent);
      Show(m_elements[kVive], false, kUnavailable);
      break;
    default:
      Show(m_elements[kEnable], true, accent);
      m_enableIcon = "vr_icon_on.pvr";
      Show(m_elements[kOculus], false, kUnavailable);
      Show(m_elements[kVive], false, accent);
      break;
  }
  const auto icon = m_enableIcons.find(m_enableIcon);
  if (m_elements[kEnable] && icon != m_enableIcons.end())
    MenuElements::SetTexture(m_elements[kEnable]->FindElement("Icon"), icon->second);
  // Outside a session the split-eye box is hidden and unchecked, whatever the saved setting says.
  // The setting itself is kept and applied again by Activate.
  const bool headset = m_state == 2 || m_state == 3;
  Show(m_elements[kSplitEye], headset, headset ? ColourVariable("White") : kUnavailable);
  if (auto* split = dynamic_cast<CheckBox*>(m_elements[kSplitEye]))
    split->SetChecked(headset && m_vr && m_vr->GetSplitEyeDisplay());
  // Puts the current text back on the label with the time it has left. Passing m_messageTime
  // matters: the default of 0 would turn a passing hint into a lasting message.
  SetMessage(m_message, m_messageColour, m_messageTime);
}

void VRSelector::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& event) {
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  // While a high-quality capture runs, the three headset buttons are ignored, so that the back end
  // is not exchanged in the middle of it.
  const bool highQualityCapture = keyFrames && keyFrames->GetIsCapturing() &&
                                  ConfigManager::GetBoolVariable("useHighDataQuality");
  const std::string& name = event.action;
  if (highQualityCapture && (name == "vr_enable" || name == "vr_oculus" || name == "vr_vive"))
    return;
  const bool value = event.checked != 0;
  if (name == "vr_enable") {
    // The button is a toggle over all states: 0 opens the choice of headset, while 1, 2 and 3 all
    // go back to 0.
    TrySetState(m_state == 0 ? 1 : 0);
  } else if (name == "vr_oculus") {
    // State 3 is accepted as well, which allows a direct change from OpenVR to Oculus; the vr_vive
    // branch mirrors this with state 2.
    if (m_state != 1 && m_state != 3) return;
    ApplyDefaultAudioDevices();
    StartOculus();
    RefreshButtons();
    // Read after the attempt, so a failed start passes on the null back end's type.
    if (m_core) m_core->GetWristwatch()->SetControllerModel(m_vr->GetHardwareType());
  } else if (name == "vr_vive") {
    if (m_state != 1 && m_state != 2) return;
    TrySetState(3);
    if (m_core) m_core->GetWristwatch()->SetControllerModel(m_vr->GetHardwareType());
  } else if (name == "vr_tutorial") {
    if (m_state == 3) {
      SetMessage("", kWhite);
      if (m_menus) m_menus->PopToBaseState();
      Tutorial::GetInstance().Start();
    } else {
      SetMessage("No tutorial available", kRed, kVRSelectorHintSeconds);
    }
  } else if (name == "catalogue") {
    Catalogue();
  } else if (name == "split_eye") {
    m_vr->SetSplitEyeDisplay(value);
    // Saved at once; the change callback runs after.
    ConfigManager::SetBoolVariable("splitEyeDisplay", value);
  } else if (name == "fullscreen") {
    SetFullscreen(value);
    if (ConfigManager::GetBoolVariable("childWindow")) return;
  } else if (name == "mute_button") {
    if (m_core) m_core->GetMultiplayerClient()->SetIsMuted(value);
    // Coloured at once for immediate feedback; Update sets box and colour again each frame from
    // the multiplayer client.
    if (m_elements[kMute]) m_elements[kMute]->GetRenderProxy().SetColor(value ? kMuted : kUnmuted);
  } else {
    // Actions of other panels arrive here too and must not cause a refresh.
    return;
  }
  RefreshButtons();
}

void VRSelector::Catalogue() {
  if (m_state == 2 || m_state == 3) {
    // A hint, not a state: it goes, or it would stay red through every later tool.
    SetMessage("Use VR camera tool", kRed, kVRSelectorHintSeconds);
    return;
  }
  SetMessage("Saving image...", kWhite, 2.0f);
  CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr;
  if (!capture) return;
  CardManager* cards = m_core->GetCardManager();
  if (m_core->GetProject() && cards) {
    // A card of the view as it is now, saved with the picture of the next frame.
    capture->SetReciever(std::make_shared<CallbackCaptureReciever>(
        kCatalogueSize, [cards, card = cards->CreateCard()](const Raster& frame) {
          cards->SaveCard(card, frame);
        }));
    return;
  }
  // Named when asked for; written by a worker, the outcome told on the frame thread.
  const std::string path = QF::FileSystem::GenDateTimeSecStr() + ".png";
  // m_self holds a pointer to this selector, and its only lasting owner is the selector itself.
  // Once the selector is destroyed, lock() returns null and the result is dropped.
  std::weak_ptr<VRSelector*> self = m_self;
  capture->SetReciever(
      std::make_shared<CallbackCaptureReciever>(kCatalogueSize, [self, path](const Raster& frame) {
        // Shared between the worker, which sets it, and the completion, which reads it later. The
        // task captures the frame by value because the callback's reference need not outlive the
        // call.
        auto written = std::make_shared<bool>(false);
        TaskManager::GetInstance()->AddPriorityTask(
            new TaskManager::Task([frame, path, self, written](std::function<void()>& completion) {
              *written = WritePngFileNow(frame, path);
              completion = [self, path, written] {
                if (const auto selector = self.lock())
                  (*selector)->OnCatalogueWritten(path, *written);
              };
            }));
      }));
}

void VRSelector::OnCatalogueWritten(const std::string& path, bool written) {
  if (written) {
    // Made absolute for the message because the file name is relative to the working folder.
    const std::string where = boost::filesystem::absolute(path).string();
    PrintFunc(0, "Saved image %s", where.c_str());
    if (m_core && m_core->GetHUD()) m_core->GetHUD()->ShowMessage("Saved image " + where, 5000);
    return;
  }
  // The writer has logged why.
  SetMessage("Could not save image", kRed);
  if (m_core && m_core->GetHUD()) m_core->GetHUD()->ShowWarning("Could not save image", 4000);
}

bool VRSelector::IsDrawn(size_t index) const {
  const GUIElement* element = index < m_elements.size() ? m_elements[index] : nullptr;
  if (!m_overlay || !m_overlay->m_visible || !element || !element->m_visible) return false;
  // A check box stays marked visible while Draw hides the area around it, so the area has to be
  // asked as well: kMute goes by kMicHover. Other elements map to themselves and the second test
  // is skipped. A check box whose area is missing from the layout counts as not drawn.
  const size_t area = index == kSplitEye     ? kSplitHover
                      : index == kFullscreen ? kFullscreenHover
                      : index == kMute       ? kMicHover
                                             : index;
  return area == index || (m_elements[area] && m_elements[area]->m_visible);
}

// Press and release are passed on without a position. Which element is meant follows from the
// pointer position the mouse-move handler last gave each of them.
void VRSelector::EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent& event) {
  if (event.button != 0) return;
  GUIButtonEvent button;
  button.pressed = event.action == QF::BasicEvents::Press;
  // A hidden button (the whole overlay hidden while the menus are open at the monitor, a
  // headset kind not offered) takes no click: the click belongs to what is drawn there.
  for (size_t i : {kEnable, kOculus, kVive, kCatalogue, kSplitEye, kFullscreen, kMute}) {
    GUIElement* element = IsDrawn(i) ? m_elements[i] : nullptr;
    if (auto* b = dynamic_cast<Button*>(element))
      b->OnButton(button);
    else if (auto* c = dynamic_cast<CheckBox*>(element))
      c->OnButton(button);
  }
}

void VRSelector::EventReceiver_OnEvent(const QF::BasicEvents::OnMouseMoveEvent& event) {
  const float w = float(m_sizes.m_windowWidth);
  const float h = float(m_sizes.m_windowHeight);
  // The height is 0 until the first Update has stored the window's size. The negated form also
  // rejects NaN.
  if (!(h > 0.0f)) return;
  GUIPointerEvent pointer;
  // Gives y from 1 at the top to -1 at the bottom, with x on the same scale, as in Draw's
  // projection. In a 1600 x 900 window the centre (800, 450) becomes (0, 0) and the top right
  // corner (1600, 0) becomes (1.78, 1).
  pointer.x = (2.0f * event.x - w) / h;
  pointer.y = 1.0f - 2.0f * event.y / h;
  // A button not drawn is not under the pointer.
  GUIPointerEvent away = pointer;
  // Hidden elements still get an event, with a position far outside the layout, so that one hidden
  // under the pointer loses its hover.
  away.x = away.y = std::numeric_limits<float>::max();
  for (size_t i = kEnable; i < m_elements.size(); ++i) {
    GUIElement* element = m_elements[i];
    const GUIPointerEvent& at = IsDrawn(i) ? pointer : away;
    if (auto* b = dynamic_cast<Button*>(element))
      b->OnPointer(at);
    else if (auto* c = dynamic_cast<CheckBox*>(element))
      c->OnPointer(at);
  }
}

void VRSelector::Update(const QF::ScreenBufferSizes& sizes, const glm::vec2& pointsPerPixel,
                        float seconds) {
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  // Holding the timer at 0 keeps the caption at full strength during the intro; the fade starts
  // when the intro ends.
  if (keyFrames && keyFrames->GetPlayIntroSequence())
    m_overlayTimer = 0.0f;
  else
    m_overlayTimer += seconds;
  // A project opened into a window that is already shown plays no intro: its caption
  // shows from the moment it has its name.
  const VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
  const std::string name = current ? current->GetProjectName() : std::string();
  // The pointer is only compared, never followed, so a project that is gone does no harm here. The
  // name is compared too, because a project may get its name after it was opened.
  if (current != m_captionProject || name != m_captionName) {
    m_captionProject = current;
    m_captionName = name;
    if (current) m_overlayTimer = 0.0f;
  }

  if (m_core && m_elements[kMute]) {
    const bool muted = m_core->GetMultiplayerClient()->GetIsMuted();
    if (auto* box = dynamic_cast<CheckBox*>(m_elements[kMute])) box->SetChecked(muted);
    m_elements[kMute]->GetRenderProxy().SetColor(muted ? kMuted : kUnmuted);
  }

  m_sizes = sizes;
  m_pointsPerPixel = pointsPerPixel;
  // A minimised window can have a framebuffer of size 0, which would make the aspect ratio a
  // division by zero.
  if (m_overlay && sizes.m_framebufferWidth > 0 && sizes.m_framebufferHeight > 0) {
    GUIScreenInfo screen;
    screen.aspect = float(sizes.m_framebufferWidth) / float(sizes.m_framebufferHeight);
    screen.widthPixels = sizes.m_framebufferWidth;
    screen.heightPixels = sizes.m_framebufferHeight;
    screen.pointsPerPixel = pointsPerPixel;
    m_overlay->Layout(screen, seconds, true);
  }

  // Checked before the time is reduced further down: with 0.01 s left and a frame of 0.016 s the
  // message goes now. After that the time is 0 or less, which this test ignores.
  if (m_messageTime > 0.0f && m_messageTime <= seconds) {
    SetMessage("", m_messageColour);
    RefreshButtons();
  }
  UpdateAutoBind(seconds);
  if (auto* box = dynamic_cast<CheckBox*>(m_elements[kFullscreen]))
    box->SetChecked(GetFullscreen());
  m_messageTime -= seconds;
  // Zero means no switch-off is pending. The timer is put back to 0 before TrySetState, so it
  // fires once.
  if (m_vrOffTimer > 0.0f) {
    m_vrOffTimer -= seconds;
    if (m_vrOffTimer <= 0.0f) {
      m_vrOffTimer = 0.0f;
      TrySetState(0);
    }
  }
}

// Has two parts: starting OpenVR, for either flag, and reporting to the concierge, for m_autoBind
// alone. With both flags off, none of its timers advance.
void VRSelector::UpdateAutoBind(float seconds) {
  if (!m_autoBind && !m_autoBindLocal) return;
  CloudXRConcierge* concierge = m_core ? m_core->GetCloudXRConcierge() : nullptr;
  if (m_state != 3) {
    m_autoBindTimer += seconds;
    if (m_autoBindTimer >= (m_autoBindLocal ? kAutoBindLocalSeconds : kAutoBindSeconds)) {
      std::string error;
      TrySetState(3, error);
      // Restarted after success and failure alike, so a failed start is tried again after another
      // full wait of 3 or 20 seconds.
      m_autoBindTimer = 0.0f;
      if (m_autoBindLocal && m_core) {
        // The reset runs in a later frame: through the weak reference, so that a selector
        // (and its Core) gone by then is not reached.
        std::weak_ptr<VRSelector*> self = m_self;
        TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([self] {
          if (const std::shared_ptr<VRSelector*> selector = self.lock())
            if (Core* core = (*selector)->m_core; core && core->GetKeyFrameManager())
              core->GetKeyFrameManager()->ResetCameraTransformation();
        }));
      }
      if (concierge) concierge->SetErrorMessage(error.c_str());
    }
  }
  if (!m_autoBind) return;
  m_statusTimer += seconds;
  // The first expiry, after about 35 s, restarts the monitor; status reports begin with the
  // second, after about 70 s.
  if (m_statusTimer >= kStatusSeconds) {
    if (!m_runtimeRestarted) {
      // The OpenVR monitor of a cloud machine is restarted once so that it sees the headset.
      const std::vector<pid_t> ended = Platform::TerminateOwnProcessesNamed("vrmonitor");
      std::string pids;
      for (pid_t pid : ended) pids += " " + std::to_string(pid);
      PrintFunc(0, "task kill vrmonitor.exe (ended:%s)", pids.empty() ? " none" : pids.c_str());
      if (concierge) {
        concierge->SetErrorMessage("task kill vrmonitor.exe");
        concierge->AcceptMacAddress();
      }
      m_runtimeRestarted = true;
    } else if (concierge) {
      // Staleness is tested first, so even an active session is reported as stale once its idle
      // time reaches 1200 s, which is 20 minutes.
      const auto status = m_idleTimer >= kIdleStaleSeconds ? CloudXRConcierge::Stale
                          : m_state == 3                   ? CloudXRConcierge::Active
                                                           : CloudXRConcierge::Ready;
      concierge->AcceptServerStatus(status);
    }
    m_statusTimer = 0.0f;
  }
  if (m_state == 3) {
    // During a session idle time grows only while the headset's flag is down. The change from up
    // to down starts it again at 0 and resets the key, so separate pauses do not add up: 15
    // minutes, some use, then 10 minutes counts as 10.
    if (m_vr && !m_vr->GetHmdStateFlag()) {
      if (m_vr->GetPreviousHmdStateFlag()) {
        m_idleTimer = 0.0f;
        if (concierge) concierge->ResetKey("");
      }
      m_idleTimer += seconds;
    }
  } else {
    m_idleTimer += seconds;
  }
}

// Switching this on also opens the first project of the volume library, by restoring a card that
// has nothing but the project name filled in. Without a core or with an empty library just the
// flag changes.
void VRSelector::SetAutoBindSteamVRLocal(bool on) {
  m_autoBindLocal = on;
  if (!on || !m_core) return;
  const std::vector<VolumeLibrary::LibraryEntry> entries =
      m_core->GetVolumeLibrary()->GetLibraryEntries();
  if (entries.empty()) return;
  CardRecord card;
  card.m_projectName = entries.front().name;
  m_core->GetCardManager()->RestoreState(card);
}

// The tests run from the outside in, so their order matters: "Medium" covers 250000 up to 1000000
// and "Large" the rest up to 1200000. A 1920 x 1080 framebuffer at 96 dpi is 1440 x 810 points, or
// 1166400, and gets "Large".
const char* VRSelector::TitleStyle(double areaPoints) {
  if (areaPoints > 1200000.0) return "Heading2";
  if (areaPoints < 150000.0) return "Small";
  if (areaPoints < 250000.0) return "Regular";
  if (areaPoints < 1000000.0) return "Medium";
  return "Large";
}

// Fades quickly at first, then more slowly: 200 at 0 s, 125 at 0.25 s, 50 at 1 s and 0 from about
// 1.78 s. The lower bound on the time keeps the square root defined.
int VRSelector::TitleAlpha(float overlaySeconds) {
  const int alpha = int(200.0f - 150.0f * std::sqrt(std::max(0.0f, overlaySeconds)));
  return alpha < 1 ? 0 : alpha;
}

void VRSelector::Draw(int dpi) {
  const bool menusOpen = m_menus && m_menus->GetAreMenusOpen();
  if (m_hidden || (menusOpen && m_state != 2 && m_state != 3)) {
    // Marking the overlay invisible also makes IsDrawn false for its elements, so undrawn buttons
    // take no clicks.
    if (m_overlay) m_overlay->m_visible = false;
    return;
  }
  if (!QF::GL::IsLoaded()) return;
  const float width = float(m_sizes.m_framebufferWidth);
  const float height = float(m_sizes.m_framebufferHeight);
  if (!(width > 0.0f) || !(height > 0.0f)) return;
  TextEngine& text = TextEngine::GetInstance();
  if (m_overlay) {
    m_overlay->m_visible = true;
    // In a headset the menus' display stays where it was placed: looking down brings its
    // navigation bar to the window's bottom, under the row of buttons left of the headset
    // button. While the menus are open only the headset button shows.
    const bool row = !menusOpen;
    for (size_t i : {kCatalogue, kSplitHover, kFullscreenHover, kMicHover})
      if (m_elements[i]) m_elements[i]->m_visible = row;
    glEnable(GL_FRAMEBUFFER_SRGB);
    glm::mat4 projection(1.0f);
    // Scales x so that one unit is equally long both ways: at 1600 x 900 the factor is 0.5625,
    // which brings x = 1.78 to the right edge. The mouse-move handler relies on the same scale.
    projection[0][0] = height / width;
    // The overlay is laid out in its own points (`m_pointsPerPixel`), the text engine counts
    // points at `dpi`: the prompt is queued at its box's pixel in the engine's points, or it
    // lands right of and below the window (past the edge for any text of its box).
    auto* prompt = dpi > 0 ? dynamic_cast<Label*>(m_elements[kPrompt]) : nullptr;
    const bool promptShown = prompt && prompt->m_visible;
    // Hidden while the overlay draws, since its text is queued separately below and would
    // otherwise appear twice. The flag is restored right after.
    if (prompt) prompt->m_visible = false;
    m_overlay->Draw(projection, true);
    if (prompt) prompt->m_visible = promptShown;
    if (promptShown && !prompt->m_text.empty() && m_pointsPerPixel.x > 0.0f &&
        m_pointsPerPixel.y > 0.0f) {
      // Dividing by the layout's points per pixel gives pixels, which are then turned into the
      // text engine's points. At 0.75 points per pixel, position 60 is pixel 80, and at 144 dpi
      // that is 40 engine points.
      const glm::vec2 pixels = prompt->GetTextPosition() / m_pointsPerPixel;
      text.DrawString(prompt->m_text, prompt->m_colour, prompt->m_fontStyle,
                      pixels * (72.0f / float(dpi)), prompt->m_alignment, prompt->m_localEncoding);
    }
  }
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  if (project && dpi > 0) {
    std::string title = "<b>" + project->GetProjectName() + "</b>";
    std::string citation = project->GetCitation();
    // Trims the citation. One that is empty or all white space gives npos and adds nothing to the
    // title.
    const size_t first = citation.find_first_not_of(" \t\r\n");
    const size_t last = citation.find_last_not_of(" \t\r\n");
    citation = first == std::string::npos ? "" : citation.substr(first, last - first + 1);
    if (!citation.empty()) title += "<n>" + citation;
    const float widthPoints = width * 72.0f / float(dpi);
    const float heightPoints = height * 72.0f / float(dpi);
    const int style = text.GetFontStyleIndex(TitleStyle(double(widthPoints) * heightPoints));
    const glm::ivec4 colour(255, 255, 255, TitleAlpha(m_overlayTimer));
    // The caption hangs from the window's top, 2.5 % below it. The text engine counts y down
    // from the top and places a string by its first line's baseline, which lies about one
    // glyph extent below the text's top.
    float extent = 0.0f;
    text.MeasureString(title, colour, style, &extent);
    const float pointsPerPixel = 72.0f / float(dpi);
    text.DrawString(title, colour, style,
                    glm::vec2(0.05f * widthPoints, 0.025f * heightPoints + extent * pointsPerPixel),
                    0, false);
  }
  // Runs without a project too, since the prompt may have been queued above.
  text.Render();
}

namespace {
// The application's window: the frame thread's current context.
GLFWwindow* ApplicationWindow() {
  // GLFW keeps the current context per thread, so a call from a thread without one gives null, and
  // the callers fall back to m_fullscreen.
  return QF::GL::IsLoaded() ? glfwGetCurrentContext() : nullptr;
}
}  // namespace

// Asks the platform about the real window, so a change made outside this class is seen as well;
// Update copies the answer to the check box each frame.
bool VRSelector::GetFullscreen() const {
  GLFWwindow* window = ApplicationWindow();
  if (!window) return m_fullscreen;
  return Platform::IsWindowFullscreen(window, ConfigManager::GetBoolVariable("childWindow"));
}

void VRSelector::SetFullscreen(bool fullscreen) {
  m_fullscreen = fullscreen;
  GLFWwindow* window = ApplicationWindow();
  if (window)
    Platform::SetWindowFullscreen(window, fullscreen,
                                  ConfigManager::GetBoolVariable("childWindow"));
}
