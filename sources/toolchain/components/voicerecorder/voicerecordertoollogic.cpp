/*
 * Runs the recorder's radial section and tip meter from one per-frame Update: late initialization
 * first, then the drawing, then the binding of section 0 to the recorder's current state. The
 * radial callbacks only act on the recorder; the new icon and label follow at the next Update,
 * which reads the state back. The recorder is looked up through the core at each use and never
 * kept.
 */
#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "printfunc.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/voicerecorder/levelmeter.h"
#include "toolchain/components/voicerecorder/voicerecordercomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

constexpr const char* kVoiceRecorderLogicSource =
    "sources/toolchain/components/voicerecorder/voicerecordertoollogic";
// Radial callbacks run when their section is chosen.
constexpr int32_t kVoiceRecorderChosenKind = 2;

}  // namespace

VoiceRecorderToolLogic::VoiceRecorderToolLogic(Tool* tool) : ToolComponent(tool) {
  Initialize();
}

VoiceRecorderToolLogic::~VoiceRecorderToolLogic() = default;

AudioRecorder* VoiceRecorderToolLogic::Recorder() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetAudioRecorder() : nullptr;
}

// Called from the constructor and again from each Update, because the radial menu may not exist at
// construction. The flag is set only once a menu is found, so the icons are loaded a single time.
void VoiceRecorderToolLogic::Initialize() {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (m_initialized || !radial) return;
  m_initialized = true;
  m_icons = {LoadToolIcon("captureIcon.pvr", true), LoadToolIcon("stopIcon.pvr", true)};
  m_callbacks[0] = [this] {
    if (AudioRecorder* recorder = Recorder()) recorder->StartRecording();
  };
  // The state is read again when the section is chosen, as recording may have ended since Stop was
  // bound. The menus are marked dirty after the stop, so a rebuild lists the finished file.
  m_callbacks[1] = [this] {
    AudioRecorder* recorder = Recorder();
    if (!recorder || recorder->GetState() != 1) return;
    recorder->StopRecording();
    recorder->SetAreMenusDirty({true, true});
  };
  radial->SetButtonLabel(4, "Cancel");
}

void VoiceRecorderToolLogic::SetRecordSection(int recorderState) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  // Rejected before m_boundState changes: the section keeps its last valid binding, and the state
  // also serves as index into the two-element icon and callback arrays.
  if (recorderState != 0 && recorderState != 1) {
    PrintFunc(2, "Unhandled state in VoiceRecorderToolLogic::Update()");
    PrintFuncNoLevel("File:%s\nline:%d\n", kVoiceRecorderLogicSource, __LINE__);
    return;
  }
  if (recorderState == m_boundState) return;
  m_boundState = recorderState;
  const size_t k = size_t(recorderState);
  radial->SetButtonIcon(0, m_icons[k]);
  radial->SetButtonCallback(0, kVoiceRecorderChosenKind, m_callbacks[k]);
  radial->SetButtonLabel(0, recorderState == 0 ? "Record" : "Stop");
}

void VoiceRecorderToolLogic::DrawMeter(float seconds) {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (!controller || !renderer || !world) return;
  const glm::vec3 tip = GetControllerTipPosition(controller);
  const glm::mat4 pose = world->TransformMatrixToWorld(controller->GetOrientation());
  const glm::vec3 x(pose[0]);
  const glm::vec3 z(pose[2]);

  const AudioScene* audio = core->GetAudioScene();
  const int32_t amplitude = audio ? audio->GetCaptureAmplitude() : 0;
  // Bar i starts (i - 2) * 0.025 along the controller's x axis, so bar 0 sits at -0.05 and bar 2
  // at the tip. For amplitude 1000 bar 2 gets 1000 * 0.00005 + 0.001 = 0.051; for 3000 it would be
  // 0.151 and is cut to 0.1.
  for (size_t i = 0; i < m_levels.size(); ++i) {
    const float target = LevelMeter::BarTarget(amplitude, i);
    const float kept = m_levels[i] > target ? m_levels[i] - 0.001f * seconds : target;
    const float height = std::min(kept, LevelMeter::kBarCap);
    const glm::vec3 base = tip + (float(i) - 2.0f) * LevelMeter::kBarSpacing * x;
    renderer->AddVertex(base, 0.01f, 255, 128, 0, 255);
    renderer->AddVertex(base - height * z, 0.01f, 100, 0, 200, 255);
    renderer->EndLines();
  }

  const AudioRecorder* recorder = Recorder();
  if (recorder && recorder->GetState() == 1) {
    m_phase += 2.0f * seconds;
    // The sine is shifted to 0..2 before scaling, which keeps red within 0..254 and never
    // negative. The phase isn't reset by a stop, so the next recording's blink goes on from there.
    const int red = int((std::sin(m_phase) + 1.0f) * 127.0f);
    renderer->AddVertex(tip - 0.1f * x - 0.005f * z, 0.01f, red, 0, 0, 255);
    renderer->EndPoints();
  }
}

void VoiceRecorderToolLogic::Update(float seconds) {
  // Must come before SetRecordSection: that binds m_icons and m_callbacks and then skips repeats
  // of the same state, so entries bound while still empty would stay bound.
  Initialize();
  DrawMeter(seconds);
  if (const AudioRecorder* recorder = Recorder()) SetRecordSection(recorder->GetState());
}
