/*
 * Keeps three tool slots for each hand, one of them active, and passes controller events and the
 * per-frame update to the active tool's components. Tool objects come from the factory by name,
 * and SetHandTool writes them into whichever slot the hand's index points at, so code that fills
 * or switches slots moves the index first. Update measures how long a cycling button is down, and
 * the release decides from that time whether to step to the next slot. While the multiplayer
 * client is active, Update also sends the hand poses and tool names that other users need.
 * DrawRemoteTools goes the other way: it reads poses and names from the shared world state and
 * draws them through one controller object that is reposed for every hand.
 */
#include "toolchain/toolchain.h"

#include <glm/gtc/matrix_transform.hpp>

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolscene.h"
#include "usagereporter/usagereporter.h"
#include "virtualdisplay/flipmenu.h"
#include "virtualdisplay/virtualdisplay.h"
#include "virtualdisplay/wristwatch.h"

namespace {

// Equals the number of bits in the occupancy mask that DrawRemoteTools tests, so the shift by the
// user number stays in range.
constexpr int kUserSlots = 32;
// The shared sections of the left and right hands' tool names, one entry per user slot.
constexpr int kLeftToolNamesSection = 4;
constexpr int kRightToolNamesSection = 5;
// Narration player states.
constexpr int kNarrationPlaying = 2;
constexpr int kNarrationPaused = 3;

// The string is static so that NameOf and the name getters can return a reference even when there
// is no tool.
const std::string& EmptyName() {
  static const std::string empty;
  return empty;
}

// The reference points into the tool itself, so it is good only while something still holds that
// tool. No tool gives the empty string, which differs from the real tool named "None".
const std::string& NameOf(const std::shared_ptr<Tool>& tool) {
  return tool ? tool->GetName() : EmptyName();
}

// Matrices lie one after another per user, 16 floats of 4 bytes each: user 3 is read 192 bytes
// past the offset. The elements are copied in glm's column order, so elements 12 to 14 become the
// translation m[3]. The user number is not checked here.
glm::mat4 ReadMatrix(const StateSync::WorldState& state, uint32_t offset, int user) {
  const auto elements = state.GetField<std::array<float, 16>>(offset + uint32_t(user) * 64u);
  glm::mat4 m;
  std::memcpy(&m[0][0], elements.data(), sizeof m);
  return m;
}

}  // namespace

Toolchain::Toolchain(Core* core)
    : m_factory(core), m_core(core), m_controllerLabels(std::make_unique<ControllerLabels>(core)) {}

Toolchain::~Toolchain() = default;

void Toolchain::Init() {
  // The toolchain must already be owned by a shared pointer here, otherwise shared_from_this
  // throws; that is why loading cannot move into the constructor.
  const std::shared_ptr<Toolchain> self = shared_from_this();
  m_factory.LoadTools(self);
  m_controllerLabels->Load();
  // One controller object serves the remote hands of all users. DrawRemoteHand overwrites its pose
  // and hand flag before each use, so nothing may rely on its values between two hands.
  m_fakeController = std::make_shared<QF::VR::IController>();
  m_fakeController->SetName("multiplayerFakeController");
  m_fakeController->SetDeviceIndex(-1);
  m_fakeController->SetIsRightHand(false);
  for (bool primary : {true, false}) {
    if (ToolPtr remote = m_factory.GetRemoteTool("transformTool", primary))
      remote->SetController(m_fakeController);
  }
}

// ---- Controller events ----------------------------------------------------------------------

void Toolchain::Dispatch(const ControllerPtr& controller, const ControllerPtr& other,
                         QF::VR::IController::Button button, int kind) {
  // The local copy keeps the tool alive during the whole walk, even if a component reacts to the
  // event by changing what the hand holds.
  const ToolPtr tool = GetActiveTool(controller);
  Tool::DispatchInput(tool, [&](const Tool::ComponentPtr& c) {
    switch (kind) {
      case 0:
        return c->OnButtonPress(controller, other, button);
      case 1:
        return c->OnButtonUnpress(controller, other, button);
      case 2:
        return c->OnButtonTouch(controller, other, button);
      default:
        return c->OnButtonUntouch(controller, other, button);
    }
  });
}

void Toolchain::OnPress(ControllerPtr controller, ControllerPtr other,
                        QF::VR::IController::Button button) {
  if (!controller) return;
  Dispatch(controller, other, button, 0);
  // Runs whether or not a component consumed the press, because Dispatch does not report the
  // result.
  PressCycling(controller, button);
}

void Toolchain::OnUnpress(ControllerPtr controller, ControllerPtr other,
                          QF::VR::IController::Button button) {
  if (!controller) return;
  Dispatch(controller, other, button, 1);
  // Comes after the dispatch, since it may switch the active slot: the tool that was in use while
  // the button was down gets the release, not the one that follows it.
  ReleaseCycling(controller, button);
}

void Toolchain::OnTouch(ControllerPtr controller, ControllerPtr other,
                        QF::VR::IController::Button button) {
  if (controller) Dispatch(controller, other, button, 2);
}

void Toolchain::OnUntouch(ControllerPtr controller, ControllerPtr other,
                          QF::VR::IController::Button button) {
  if (controller) Dispatch(controller, other, button, 3);
}

// Alternate cycles on every device. Grip cycles only if both the selector state and the headset
// family allow it, so the answer can change with the hardware in use.
bool Toolchain::IsCyclingButton(QF::VR::IController::Button button) const {
  if (button == QF::VR::IController::Alternate) return true;
  if (button != QF::VR::IController::Grip) return false;
  VRSelector* selector = m_core->GetVRSelector();
  return selector->GetCurrentState() != 2 && selector->GetHeadsetFamily() != 3;
}

// Only starts the clock: Update adds the frame times while the flag is set, and ReleaseCycling
// judges the sum and resets it.
void Toolchain::PressCycling(const ControllerPtr& controller, QF::VR::IController::Button button) {
  if (!IsCyclingButton(button)) return;
  (controller->GetIsRightHand() ? m_rightHoldActive : m_leftHoldActive) = true;
}

void Toolchain::ReleaseCycling(const ControllerPtr& controller,
                               QF::VR::IController::Button button) {
  if (!IsCyclingButton(button)) return;
  const bool right = controller->GetIsRightHand();
  // A reference, so that the reset at the end reaches the member of the right hand.
  float& held = right ? m_rightHoldTime : m_leftHoldTime;
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  // Tests bit 1 of the trigger's state. The size check comes first because the state list may be
  // too short to have a trigger entry, which counts as not held.
  const bool triggerHeld = buttons.size() > size_t(QF::VR::IController::Trigger) &&
                           (buttons[size_t(QF::VR::IController::Trigger)] & 2) != 0;
  // Time grows in whole frames, so a press and release between two updates reads as 0 and counts
  // as short. A long hold, a held trigger or demo mode leaves the slot as it is.
  if (!ConfigManager::GetBoolVariable("demoMode") && held <= kShortPressSeconds && !triggerHeld) {
    SelectNextSlot(right);
    controller->TriggerHapticPulse(0.2f, 0);
  }
  (right ? m_rightHoldActive : m_leftHoldActive) = false;
  // Cleared on every cycling release, also when no switch took place; otherwise the next press
  // would start with the old time and could be taken for a long one.
  held = 0.0f;
}

// Fills the slots from last to first, so that the hand ends with slot 0, the transform tool,
// active. The index is set before each request because a newly chosen tool goes into the active
// slot.
void Toolchain::FillSlots(bool right) {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  size_t& slot = right ? m_primarySlot : m_secondarySlot;
  const int hand = right ? 1 : 0;
  slot = 2;
  menus->SetHandTool(hand, "None");
  slot = 1;
  menus->SetHandTool(hand, "CutplaneTool");
  slot = 0;
  menus->SetHandTool(hand, "transformTool");
}

void Toolchain::OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>& devices,
                                     ControllerPtr left, ControllerPtr right) {
  // A change in the device list alone is ignored; one of the two hand controllers has to differ.
  if (left == m_leftController && right == m_rightController) return;
  m_controllers = devices;
  // Both members must be set before FillSlots, because SetHandTool leaves the slots alone for a
  // hand without a controller.
  m_leftController = left;
  m_rightController = right;
  m_core->GetVirtualDisplay()->SetControllers(right, left);
  // A change on either side refills the slots of both hands that have a controller, which replaces
  // the user's own choice of tools.
  if (left) FillSlots(false);
  if (right) FillSlots(true);
  if (right) right->SetIsRightHand(true);
  if (left) left->SetIsRightHand(false);
  // This pass is needed although SetHandTool also sets the controller: it returns early for a tool
  // that is already in its slot, which would then keep the previous controller. A hand that lost
  // its controller gets null here while its slots stay filled.
  for (size_t i = 0; i < 3; ++i) {
    if (const ToolPtr& tool = m_secondaryTools[i]) {
      if (DefaultToolDevices* devicesOf = tool->GetDevices())
        devicesOf->SetControllers(devices, left, right);
      tool->SetController(left);
    }
    if (const ToolPtr& tool = m_primaryTools[i]) {
      if (DefaultToolDevices* devicesOf = tool->GetDevices())
        devicesOf->SetControllers(devices, left, right);
      tool->SetController(right);
    }
  }
}

// ---- Selection --------------------------------------------------------------------------------

Toolchain::ToolPtr Toolchain::SetPrimaryTool(const std::string& name) {
  return SetHandTool(true, name);
}

Toolchain::ToolPtr Toolchain::SetSecondaryTool(const std::string& name) {
  return SetHandTool(false, name);
}

// Returns null only for an unknown name. A non-null result does not prove that the hand took the
// tool: without a controller it is returned but not put in a slot.
Toolchain::ToolPtr Toolchain::SetHandTool(bool right, const std::string& name) {
  ToolPtr tool = right ? m_factory.GetPrimaryTool(name) : m_factory.GetSecondaryTool(name);
  if (!tool) {
    PrintFunc(2, "Unknown tool: %s", name.c_str());
    return nullptr;
  }
  const ControllerPtr& controller = right ? m_rightController : m_leftController;
  if (!controller) return tool;
  ToolPtr& slot = right ? m_primaryTools[m_primarySlot] : m_secondaryTools[m_secondarySlot];
  // Choosing the tool already held has no side effects: no work is finished and nothing is sent to
  // other users.
  if (slot == tool) return tool;
  // Compared by display name, not by the tool's internal name, so a change of the displayed text
  // in the tool list would disable this branch.
  if (slot && slot->GetDisplayName() == "KeyFrame Tool")
    m_core->GetKeyFrameManager()->SetPlayIntroSequence(false);
  // Must run before the slot is overwritten, as the old tool is no longer reachable through the
  // slot afterwards.
  if (slot) slot->FinishWorkInProgress();
  tool->SetController(controller);
  tool->SetIsPrimary(right);
  slot = tool;

  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // Sent after the assignment so that ActiveTool already yields the new tool. The left name comes
  // first.
  client->UpdateToolNames(NameOf(ActiveTool(false)), NameOf(ActiveTool(true)));
  if (!right) client->UpdateHardwareType(uint8_t(m_core->GetVRSelector()->GetHeadsetFamily()));
  if (name == "CutplaneTool")
    client->UpdateCutplaneAngleOffset(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));
  return tool;
}

// Makes the slot active even if it is empty; the result is then null and the menus are not told.
// An index above 2 changes nothing.
Toolchain::ToolPtr Toolchain::SelectSlot(bool right, size_t index) {
  if (index > 2) return nullptr;
  ToolPtr result = right ? m_primaryTools[index] : m_secondaryTools[index];
  // Looked up before the index moves, while ActiveTool still means the old tool. If both slots
  // hold the same tool, its work goes on.
  if (const ToolPtr& before = ActiveTool(right); before && before != result)
    before->FinishWorkInProgress();
  (right ? m_primarySlot : m_secondarySlot) = index;
  // Told after the index has moved, so that a request coming back to SetHandTool meets this slot,
  // finds the tool already there and stops.
  if (result) m_core->GetMenuStateMachine()->SetHandTool(right ? 1 : 0, result->GetName());
  return result;
}

// Steps forward with wrap-around and passes over "None". With transformTool, CutplaneTool and None
// in slots 0 to 2, slot 0 leads to 1, and slot 1 skips 2 and leads to 0. An empty slot has an
// empty name, so it is not skipped.
Toolchain::ToolPtr Toolchain::SelectNextSlot(bool right) {
  const size_t current = right ? m_primarySlot : m_secondarySlot;
  const auto& slots = right ? m_primaryTools : m_secondaryTools;
  size_t j = current;
  for (int i = 0; i < 3; ++i) {
    j = (j + 1) % 3;
    if (NameOf(slots[j]) != "None") break;
  }
  // The third step lands on the starting slot again, so this is reached when the other two hold
  // "None".
  if (j == current) return ActiveTool(right);
  return SelectSlot(right, j);
}

// SetHandTool does nothing for a tool that is already active, so the detour through CutplaneTool
// makes the second request a real change even for a hand that holds the transform tool. Only the
// active slot of each hand is concerned.
void Toolchain::ResetHandsToTransformTool() {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  if (m_leftController) {
    menus->SetHandTool(0, "CutplaneTool");
    menus->SetHandTool(0, "transformTool");
  }
  if (m_rightController) {
    menus->SetHandTool(1, "CutplaneTool");
    menus->SetHandTool(1, "transformTool");
  }
}

// Covers all slots of both hands, not just the active ones, since a tool in an inactive slot may
// still hold unfinished work.
void Toolchain::FinishWorkInProgress() {
  for (const auto* slots : {&m_primaryTools, &m_secondaryTools})
    for (const ToolPtr& tool : *slots)
      if (tool) tool->FinishWorkInProgress();
}

// ---- Queries -----------------------------------------------------------------------------------

Toolchain::ToolPtr Toolchain::GetActiveTool(const ControllerPtr& controller) const {
  // The hand is taken from the controller's own flag, not by comparing it with the stored
  // controllers, so OnControllersChanged has to keep that flag right.
  if (!controller) return nullptr;
  return ActiveTool(controller->GetIsRightHand());
}

Toolchain::ToolPtr Toolchain::GetSlotTool(bool right, size_t index) const {
  if (index > 2) return nullptr;
  return right ? m_primaryTools[index] : m_secondaryTools[index];
}

// The controller is checked because the slots keep their tools after a controller is gone; the
// name is then empty all the same.
const std::string& Toolchain::GetPrimaryToolName() const {
  return m_rightController ? NameOf(ActiveTool(true)) : EmptyName();
}

const std::string& Toolchain::GetSecondaryToolName() const {
  return m_leftController ? NameOf(ActiveTool(false)) : EmptyName();
}

// Rebuilds the list of display names from the right hand's tool objects, which stand for both
// hands.
void Toolchain::RefreshUnavailableTools() {
  m_unavailableTools.clear();
  const bool headset = m_core->GetVRSelector()->ShouldUseVirtualDisplay();
  for (const auto& [name, order] : m_factory.GetToolList()) {
    const ToolPtr tool = m_factory.GetPrimaryTool(name);
    if (!tool) continue;
    tool->SetSceneInitPending(!headset);
    for (const Tool::ComponentPtr& c : tool->GetComponents()) {
      if (c && c->IsUnavailable()) {
        m_unavailableTools.push_back(tool->GetDisplayName());
        // One unavailable component is enough; going on could list the same tool twice.
        break;
      }
    }
  }
}

// The first unavailable component in slot order supplies the text, with a general phrase if it
// gives none. An empty result therefore means that the tool is available or the name is unknown.
std::string Toolchain::GetUnavailableReason(const std::string& name) {
  const ToolPtr tool = m_factory.GetPrimaryTool(name);
  if (!tool) return {};
  for (const Tool::ComponentPtr& c : tool->GetComponents()) {
    if (!c || !c->IsUnavailable()) continue;
    const std::string reason = c->GetUnavailableReason();
    return reason.empty() ? std::string("what the current project lacks") : reason;
  }
  return {};
}

void Toolchain::RequestSceneInit() {
  for (const auto& [name, order] : m_factory.GetToolList()) {
    for (const ToolPtr& tool : {m_factory.GetPrimaryTool(name), m_factory.GetSecondaryTool(name)}) {
      if (tool) tool->SetSceneInitPending(true);
    }
  }
}

// ---- Frame
// ---------------------------------------------------------------------------------------

glm::mat4 Toolchain::WorldHandTransform(const ControllerPtr& controller) const {
  const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::vec3 position = world->TransformPointToWorld(controller->GetPosition());
  const glm::mat4 rotation = world->TransformMatrixToWorld(controller->GetOrientation());
  // With the translation on the left, the orientation turns the hand about its own position; the
  // reverse order would swing the position round the world origin.
  return glm::translate(glm::mat4(1.0f), position) * rotation;
}

// Without a controller the transform keeps the caller's value. Update passes in the identity,
// which DrawRemoteHand reads as no hand.
void Toolchain::UpdateHand(bool right, float seconds, glm::mat4& transform) {
  const ControllerPtr& controller = right ? m_rightController : m_leftController;
  if (!controller) return;
  transform = WorldHandTransform(controller);
  const ToolPtr& tool = ActiveTool(right);
  if (tool) {
    // Walks the vector indexed by type id, which has null gaps for classes this tool does not use.
    for (const Tool::ComponentPtr& c : tool->GetComponents()) {
      if (c) c->Update(seconds);
    }
  }
  if (m_core->GetVRSelector()->ShouldUseVirtualDisplay())
    m_controllerLabels->Update(controller, tool.get());
}

// Builds one key for the pair of tools, such as "transformToolR_CutplaneToolL", or
// "NoToolR_transformToolL" without a right controller. The reference is to a member that the next
// call overwrites.
const std::string& Toolchain::GetUsageKey() {
  m_usageKey.clear();
  const ToolPtr& right = ActiveTool(true);
  const ToolPtr& left = ActiveTool(false);
  if (m_rightController && right) {
    m_usageKey.append(right->GetName()).append("R");
  } else {
    m_usageKey.append("NoToolR");
  }
  m_usageKey.append("_");
  if (m_leftController && left) {
    m_usageKey.append(left->GetName()).append("L");
  } else {
    m_usageKey.append("NoToolL");
  }
  return m_usageKey;
}

void Toolchain::Update(float seconds) {
  glm::mat4 right(1.0f);
  glm::mat4 left(1.0f);
  UpdateHand(true, seconds, right);
  UpdateHand(false, seconds, left);
  if (m_usageReporter) m_usageReporter->UpdateLogTime(GetUsageKey(), seconds);

  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const bool active = client->IsActiveState();
  if (active) {
    StateSync::WorldState* state = m_core->GetWorldState();
    if (state->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled)) {
      const glm::vec3 origin = m_core->GetAvatarManager()->GetSeatOrigin();
      // Changes only the translation column; the 0 in the fourth component keeps its w at 1. Other
      // users' hands are put at a seat again in DrawRemoteHand.
      right[3] -= glm::vec4(origin, 0.0f);
      left[3] -= glm::vec4(origin, 0.0f);
    }
    client->UpdateHandleTransforms(left, right);
  }
  m_scene.Tick();
  if (active) {
    StateSync::WorldState* state = m_core->GetWorldState();
    m_remoteRightNames.clear();
    m_remoteLeftNames.clear();
    state->ReadSection(kRightToolNamesSection, m_remoteRightNames);
    state->ReadSection(kLeftToolNamesSection, m_remoteLeftNames);
    const int own = client->GetUserId();
    // A list without an entry for this user counts as a missing name.
    const auto missing = [own](const std::vector<std::string>& names) {
      // With user number 3 and a list of three names, 3 >= 3 holds and the name counts as missing.
      return names.empty() || size_t(own) >= names.size() || names[size_t(own)].empty();
    };
    // Both names are sent again each frame until both lists have an entry for this user. The test
    // against -1 keeps a client without a user number from sending.
    if (own != -1 && (missing(m_remoteRightNames) || missing(m_remoteLeftNames)))
      client->UpdateToolNames(NameOf(ActiveTool(false)), NameOf(ActiveTool(true)));
  }
  if (m_rightHoldActive) m_rightHoldTime += seconds;
  if (m_leftHoldActive) m_leftHoldTime += seconds;
}

void Toolchain::UpdateWristDisplay() {
  const bool leftWrist = ConfigManager::GetBoolVariable("isPrimaryWristHand");
  const ControllerPtr& controller = leftWrist ? m_leftController : m_rightController;
  if (!controller) return;
  glm::mat4 m = WorldHandTransform(controller);
  if (controller == m_rightController) {
    // The angles are radians: 240, -70 and -60 degrees here, -90 and 20 for the left hand. Each
    // glm::rotate turns about the axes left by the one before, so the order cannot be changed
    // freely.
    m = glm::rotate(m, 4.1887903f, glm::vec3(0, 1, 0));
    m = glm::rotate(m, -1.2217305f, glm::vec3(1, 0, 0));
    m = glm::rotate(m, -1.0471976f, glm::vec3(0, 0, 1));
  } else {
    m = glm::rotate(m, -1.5707964f, glm::vec3(1, 0, 0));
    m = glm::rotate(m, 0.34906584f, glm::vec3(0, 1, 0));
  }
  Wristwatch* watch = m_core->GetWristwatch();
  watch->SetTransform(m);
  // Reads the transform back from the watch, so it must follow the watch's SetTransform or the
  // menu would lag behind it.
  m_core->GetFlipMenu()->SetTransform(watch->GetTransform());
}

void Toolchain::Draw(QF::Camera* camera) {
  // Comes before the early return, so that a skipped draw does not leave the previous contents in
  // the scene.
  m_scene.Clear();
  if (m_core->GetNarrationPlayer()->GetState() == kNarrationPlaying &&
      m_core->GetKeyFrameManager()->GetIsCapturing())
    return;
  for (bool right : {true, false}) {
    if (!(right ? m_rightController : m_leftController)) continue;
    const ToolPtr& tool = ActiveTool(right);
    ToolScene* scene = tool ? tool->GetScene() : nullptr;
    if (scene && !scene->IsSceneless()) scene->Draw(m_scene, camera);
  }
}

void Toolchain::DrawRemoteTools(QF::Camera* camera) {
  m_scene.Clear();
  const int narration = m_core->GetNarrationPlayer()->GetState();
  const bool replaying = narration == kNarrationPlaying || narration == kNarrationPaused;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const auto clientState = client->GetState();
  if (!(clientState == MultiplayerClient::State::Connected ||
        clientState == MultiplayerClient::State::Paused || replaying))
    return;
  StateSync::WorldState* state = m_core->GetWorldState();
  const int own = client->GetUserId();
  const uint32_t occupied = client->GetClientSlots();
  // Seated round the meeting room's table (mirror mode) the hands go to their owner's seat, as
  // the heads do; the room merely shown leaves them where their owner holds them.
  const bool seated = state->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled);
  m_remoteLeftNames.clear();
  m_remoteRightNames.clear();
  state->ReadSection(kLeftToolNamesSection, m_remoteLeftNames);
  state->ReadSection(kRightToolNamesSection, m_remoteRightNames);
  for (int n = 0; n < kUserSlots; ++n) {
    const bool replayed = replaying && n == 0;
    // Draws occupied slots other than this user's own. With own number 0 and mask binary 101, only
    // user 2 is drawn; slot 0 joins in during a replay, whatever the mask says.
    if (!replayed && !(n != own && (occupied >> n & 1u) != 0)) continue;
    // Seated drawing ends after user 10. Since n only grows, returning here skips no lower slot.
    if (n > 10 && seated) return;
    DrawRemoteHand(n, false, replayed, seated, own, m_remoteLeftNames, camera);
    DrawRemoteHand(n, true, replayed, seated, own, m_remoteRightNames, camera);
  }
}

void Toolchain::DrawRemoteHand(int user, bool right, bool replayed, bool seated, int own,
                               const std::vector<std::string>& names, QF::Camera* camera) {
  StateSync::WorldState* state = m_core->GetWorldState();
  namespace Offset = StateSync::RecordOffset;
  glm::mat4 m =
      ReadMatrix(*state, right ? Offset::SecondHandTransform : Offset::FirstHandTransform, user);
  const int family = state->GetField<uint8_t>(Offset::HardwareType + uint32_t(user));
  // Has to come before the seat transform, which could turn an identity matrix into one that looks
  // like a real hand.
  if (m == glm::mat4(1.0f) || family == 5) return;
  if (seated) GetSeatHandTransform(m, user, own, m_core->GetRoom());

  const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  glm::mat4 pose = m;
  // Drops the translation so that only the orientation goes through the matrix conversion; the
  // position is converted separately as a point. Together they undo WorldHandTransform.
  pose[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  m_fakeController->SetPosition(world->TransformPointFromWorld(glm::vec3(m[3])));
  m_fakeController->SetOrientation(world->TransformMatrixFromWorld(pose));
  m_fakeController->SetIsRightHand(right);

  const glm::mat4 head = ReadMatrix(*state, Offset::HeadTransform, user);
  const glm::vec3 eye = world->GetHeadWorldPosition();
  const glm::vec3 headPosition(head[3]);
  const glm::vec3 forward(head[2]);
  // Hides the hands of a user whose head nearly coincides with the local eye. An eye 0.3 from the
  // head on the side of its +z axis gives a positive dot product and a length below 0.4, so
  // nothing is drawn; at 0.3 on the opposite side the hand stays visible.
  if (glm::dot(eye - headPosition, forward) > 0.0f && glm::length(headPosition - eye) < 0.4f &&
      !replayed && !seated)
    return;

  // Tool names are read separately from the poses, so a user may have a pose while the list is
  // still too short or the entry empty.
  if (size_t(user) >= names.size() || names[size_t(user)].empty()) return;
  const std::string& name = names[size_t(user)];
  // A name this installation's tool list lacks is skipped.
  const ToolPtr tool = m_factory.GetRemoteTool(name, right);
  if (!tool) return;
  tool->SetController(m_fakeController);
  ToolScene* scene = tool->GetScene();
  if (scene && !scene->IsSceneless()) {
    // Set before Draw so that the scene already sees the right hand side.
    tool->SetIsPrimary(right);
    scene->Draw(m_scene, camera);
  }
  // These tools have parts to place or draw beyond their scene, so this runs even if the scene is
  // absent or sceneless.
  if (name == "transformTool") {
    if (auto* logic = tool->Find<TransformationTool>()) logic->DrawPointer(user);
  } else if (name == "CutplaneTool") {
    if (auto* cut = tool->Find<CutPlane>()) {
      // Selects the raw or the pointer pose for matrix and position alike; mixing the two would
      // put the plane's turn and place in different frames.
      const bool raw = family == 1 || family == 6;
      const glm::mat4 matrix =
          raw ? m_fakeController->GetOrientation() : m_fakeController->GetPointerMatrix();
      const glm::vec3 position =
          raw ? m_fakeController->GetPosition() : m_fakeController->GetPointerOrigin();
      const float offset =
          state->GetField<float>(Offset::CutplaneAngleOffset + uint32_t(user) * 4u);
      cut->PlaceRemote(offset, matrix, position, uint8_t(m_fakeController->GetIsRightHand()));
    }
  } else if (name == "MeshSelectorTool") {
    if (auto* selector = tool->Find<MeshSelectorToolLogic>()) {
      VoxelProject* projects[2] = {BaseProject::ToVoxelProject(m_core->GetProject()),
                                   m_core->GetAttachedProject()};
      // Index 0 is the open project and index 1 the attached one. Either may be null, and one
      // without a selected mesh is passed over.
      for (int index = 0; index < 2; ++index) {
        MeshManager* meshes = projects[index] ? projects[index]->GetMeshManager() : nullptr;
        if (!meshes || !meshes->GetSelectedMesh()) continue;
        // Selects this project's mesh before the label is drawn, as the same selector component
        // serves both projects in turn.
        selector->SelectMesh(index == 1, true);
        selector->DrawLabel(index == 1);
      }
    }
  }
}
