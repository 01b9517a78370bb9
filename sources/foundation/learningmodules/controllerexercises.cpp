// The kinds the user fulfils with the controllers and tools: a button chord, a prompt with a
// floating Continue button, and the right tools in hand.
#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "foundation/learningmodules/exercisekinds.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/toolchain.h"

namespace {

// Shared by PromptExercise and ToolSelectionExercise through ShowMessage_Scaled;
// ControllerExercise uses ShowMessage and is not affected by it.
constexpr float kPromptScale = 0.0003f;
constexpr int kOculusState = 2;

// Null without a core, so callers test the result before showing anything.
HUD* ExerciseHud(Core* core) {
  return core ? core->GetHUD() : nullptr;
}

// The controller model the active back end reports for one hand; empty without a back end.
std::string ControllerModel(Core* core, bool right) {
  VRSelector* selector = core ? core->GetVRSelector() : nullptr;
  std::shared_ptr<QF::VR::IVR> vr = selector ? selector->GetVR() : nullptr;
  return vr ? vr->GetControllerModel(right) : std::string();
}

}  // namespace

// ---- ControllerExercise --------------------------------------------------------------------

bool ControllerExercise::IsMixedRealityModel(const std::string& model) {
  // Whole strings are compared, so a model text that differs in one character counts as another
  // controller.
  return model == "WindowsMR: 0x045E/0x066A/0/1" || model == "WindowsMR: 0x045E/0x066A/0/2";
}

// False without a core or a selector; the callers then depend on the controller model alone.
bool ControllerExercise::IsOculus() const {
  VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
  return selector && selector->GetCurrentState() == kOculusState;
}

// Words the prompt for the hardware present at this moment, replacing the stored prompt. Steps
// Grip and Trigger give "Press Grip + Trigger", or "Press A/X + Trigger" when IsOculus holds.
void ControllerExercise::Init(Core* core) {
  // Set before the call to IsOculus, which reads m_core.
  m_core = core;
  m_prompt.clear();
  const bool oculus = IsOculus();
  const bool mixedReality = IsMixedRealityModel(ControllerModel(core, true)) ||
                            IsMixedRealityModel(ControllerModel(core, false));
  // On Oculus and mixed-reality controllers the grip's part is played by the A/X or B/Y
  // button, which is also what the AdditionalButton label names there.
  const std::string swapped = oculus ? "A/X" : mixedReality ? "B/Y" : "";
  std::string labels;
  for (const ControllerInput& step : m_inputs) {
    if (!labels.empty()) labels += " + ";
    switch (step.button) {
      case QF::VR::IController::Menu:
        labels += "Menu";
        break;
      case QF::VR::IController::Alternate:
        labels += swapped;
        break;
      case QF::VR::IController::Grip:
        labels += swapped.empty() ? std::string("Grip") : swapped;
        break;
      case QF::VR::IController::Pad:
        labels += "Touchpad";
        break;
      case QF::VR::IController::Trigger:
        labels += "Trigger";
        break;
      default:
        break;
    }
  }
  m_prompt = "Press " + labels;
  // Comes after the prompt is rebuilt, because an exercise without an explanation reports that new
  // text instead.
  m_results.explanation = m_explanation.empty() ? m_prompt : m_explanation;
  m_results.possiblePoints = m_points;
}

void ControllerExercise::Update(float) {
  if (HUD* hud = ExerciseHud(m_core)) hud->ShowMessage(m_prompt, 500);
}

// Passes when no step fails on this one controller at this moment. The first failing step ends the
// test with nothing changed, and the order of the steps has no effect.
void ControllerExercise::ChordTest(const QF::VR::IControllerPtr& controller) {
  // Looks at the tested hand's own model, while Init checks both hands to word the prompt.
  const bool swapGrip =
      IsOculus() || IsMixedRealityModel(ControllerModel(m_core, controller->GetIsRightHand()));
  const std::vector<int32_t>& states = controller->GetButtonStates();
  for (const ControllerInput& step : m_inputs) {
    int32_t code = step.button;
    // Mirrors the label swap in Init: the prompt names A/X or B/Y for a grip step, so the test has
    // to read the Alternate state. Changing one side alone would make the prompt ask for a button
    // that is not tested.
    if (code == QF::VR::IController::Grip && swapGrip) code = QF::VR::IController::Alternate;
    // A code outside the controller's buttons can never be held.
    if (code < 0 || size_t(code) >= states.size() || code > QF::VR::IController::Trigger) return;
    // Just the bit of value 2 counts: a state of 3 passes, a state of 1 ends the test.
    if ((states[size_t(code)] & 2) == 0) return;
  }
  // Assigned rather than added, so a press during which both controllers hold the chord still
  // earns the points once.
  m_results.earnedPoints = m_points;
  Complete();
}

// Each controller must hold the whole chord by itself; buttons held on different hands are not
// combined. The button argument is ignored because the test reads the current states.
bool ControllerExercise::OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                                 QF::VR::IController::Button) {
  if (controller) ChordTest(controller);
  if (other) ChordTest(other);
  return false;
}

// ---- PromptExercise ------------------------------------------------------------------------

PromptExercise::PromptExercise() : IExercise(1) {}

PromptExercise::PromptExercise(Core* core, std::string prompt, std::string explanation,
                               int32_t points)
    : IExercise(core, std::move(prompt), std::move(explanation), points) {}

PromptExercise::~PromptExercise() {
  // The registry may hold the button longer than this exercise lives.
  if (m_button) m_button->m_grabEndCallback = nullptr;
}

void PromptExercise::Init(Core* core) {
  // A run started again without a stop leaves the earlier button behind.
  if (m_button) {
    // Cleared first, so that another holder of the old button cannot complete the new run through
    // it.
    m_button->m_grabEndCallback = nullptr;
    // Goes before InitCommon, so the removal still uses the core of the earlier run.
    RemoveButton();
  }
  InitCommon(core);
  m_button = std::make_shared<InteractivePointDualTransformation>(0);
  m_button->SetRadius(0.05f);
  m_button->m_enabled = true;
  // The object mover calls this when the user lets go of the button after taking hold.
  m_button->SetGrabEndCallback([this] { Complete(); });
  if (ObjectScene* objects = core ? core->GetObjectScene() : nullptr)
    objects->Add(m_button, GetRegistryKey());

  TextEngine& text = TextEngine::GetInstance();
  // The text engine is a shared instance: the label is measured and its texture requested at 72
  // DPI, then the earlier setting is put back for other users of the engine.
  const glm::ivec2 savedDpi = text.GetDPI();
  text.SetDPI(72, 72);
  const int style = text.GetFontStyleIndex("Medium");
  const glm::ivec4 white(255);
  m_labelSize = text.MeasureString("Continue", white, style);
  if (LabelTextureFactory* labels = core ? core->GetLabelTextureFactory() : nullptr)
    m_label =
        labels->GetLabelTexture("Continue", glm::vec4(white), glm::vec4(0.0f), style, m_labelSize);
  text.SetDPI(savedDpi);
}

void PromptExercise::Update(float) {
  if (!m_core) return;
  if (HUD* hud = m_core->GetHUD()) hud->ShowMessage_Scaled(m_prompt, 500, kPromptScale);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  // Without a world transform the prompt is still shown, but the button is neither placed nor
  // drawn.
  if (!world || !m_button) return;
  const glm::vec3 head = world->GetHeadWorldPosition();
  const glm::mat4 view = world->GetRotatedViewMatrix();
  // A zero column is kept as it is, since normalizing it would divide by zero.
  const glm::vec4 forward = glm::length(view[2]) > 0.0f ? glm::normalize(view[2]) : view[2];
  // Recomputed each frame, so the button follows the head. With the head at the origin and an
  // identity view the sum is (0, 0, -0.4) + (0, -0.125, -0.1) + (0, 0, 0) = (0, -0.125, -0.5).
  const glm::vec3 position = head - 0.4f * glm::vec3(forward) +
                             glm::vec3(view * glm::vec4(0.0f, -0.125f, -0.1f, 1.0f)) +
                             glm::vec3(view[3]);
  // The interactive point gets the same position as the sphere and label drawn below, so the user
  // grabs what is seen.
  m_button->SetRotationMatrix(position, glm::mat4(1.0f));

  const bool hovered = m_button->m_hoveredA || m_button->m_hoveredB;
  const float scale = hovered ? 0.9f : 0.8f;
  const glm::vec4 colour =
      hovered ? glm::vec4(0.0f, 1.0f, 0.0f, 0.275f) : glm::vec4(0.235f, 0.235f, 0.235f, 0.275f);
  const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), position), glm::vec3(scale));
  if (PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer())
    spheres->DrawSphere(model, colour);
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
    renderer->AddVertex(position, 0.0005f, 255, 255, 255, 255);
    renderer->SetBillboardTexture(m_label, glm::ivec4(m_labelSize, m_labelSize / 2));
    renderer->EndBillboards();
  }
}

// Takes away the scene's entry while m_button stays set, which is how Init recognizes a leftover.
// The key contains the prompt, so the prompt must not change between Init and this call.
void PromptExercise::RemoveButton() {
  if (ObjectScene* objects = m_core ? m_core->GetObjectScene() : nullptr)
    objects->RemoveAll(GetRegistryKey());
}

// Can run inside the button's own callback; m_button still shares ownership, so leaving the scene
// does not destroy the button during the call.
void PromptExercise::Complete() {
  RemoveButton();
  m_results.earnedPoints = m_points;
  m_completed = true;
}

// Leaves earnedPoints and m_completed as they are, so stopping does not score.
void PromptExercise::Stop() {
  RemoveButton();
  m_stopped = true;
}

// ---- ToolSelectionExercise -----------------------------------------------------------------

void ToolSelectionExercise::Init(Core* core) {
  m_core = core;
  m_results.explanation = m_explanation.empty() ? m_prompt : m_explanation;
  // The kind's record carries no points, so there is nothing to earn.
  m_results.possiblePoints = 0;
}

void ToolSelectionExercise::Update(float) {
  // Without a toolchain the exercise keeps showing its prompt and cannot complete here.
  if (m_toolchain) {
    const std::string& primary = m_toolchain->GetPrimaryToolName();
    const std::string& secondary = m_toolchain->GetSecondaryToolName();
    // With tools "A" and "B", the slots A/B and B/A both pass. With an empty second name, "A" in
    // either slot is enough, whatever the other slot holds.
    if ((m_firstTool == primary && (m_secondTool.empty() || m_secondTool == secondary)) ||
        (m_firstTool == secondary && (m_secondTool.empty() || m_secondTool == primary))) {
      Complete();
      return;
    }
  }
  if (HUD* hud = ExerciseHud(m_core)) hud->ShowMessage_Scaled(m_prompt, 500, kPromptScale);
}
