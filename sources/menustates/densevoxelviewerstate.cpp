/*
 * Creates the volume project on entry, turns it while rotation keys are held and closes it on
 * exit. Rotation handlers only set and clear bits in a per-axis mask; Update reads that mask and
 * changes the transform, so the turning speed follows elapsed time and not key events. Frame
 * stepping skips the mask and acts straight from its release handler. A flag set in Enter tells
 * Exit whether there is a voice state to pop.
 */
#include "menustates/densevoxelviewerstate.h"

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace {
constexpr int kViewerPressed = 1;
constexpr int kViewerReleased = 2;
}  // namespace

void DenseVoxelViewerState::Enter() {
  Core* core = GetCore();
  if (!core || !m_stateMachine->IsProjectStateCurrent()) return;
  // Core takes the project only once it is initialised: a throwing Init leaks nothing.
  auto project = std::make_unique<VoxelProject>(core, false);
  project->Init();
  // After release the smart pointer no longer deletes the project; the raw pointer is kept so the
  // playback rate can be reset once Core has it.
  VoxelProject* raw = project.release();
  core->SetProject(raw);
  raw->ResetFrameHz();

  ScreenSaver* saver = core->GetScreenSaver();
  NarrationPlayer* narration = core->GetNarrationPlayer();
  const bool narrating = narration && (narration->GetState() == 1 || narration->GetState() == 2 ||
                                       narration->GetIsRestoringState());
  // A missing screen saver or narration player counts as inactive, so the camera is still reset.
  if (!(saver && saver->GetIsScreenSaverOn()) && !narrating)
    if (KeyFrameManager* keyFrames = core->GetKeyFrameManager())
      keyFrames->ResetCameraTransformation();

  RegisterKeys();
  if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) {
    voice->PushState(2);
    m_voiceStatePushed = true;
  }
}

void DenseVoxelViewerState::RegisterKeys() {
  InputManager* input = GetInputManager();
  if (!input) return;
  auto add = [&](int key, int trigger, std::function<void()> function) {
    input->AddActionHandler(key, trigger, new FunctionActionHandler(trigger, std::move(function)),
                            this);
  };
  // The project is looked up when the key fires, not when it is registered, so the handler holds
  // no pointer to a project that has since been closed.
  add(kPreviousFrameKey, kViewerReleased, [this] {
    if (VoxelProject* project = GetCurrentProject()) project->LoadPreviousFrame();
  });
  add(kNextFrameKey, kViewerReleased, [this] {
    if (VoxelProject* project = GetCurrentProject()) project->LoadNextFrame();
  });
  for (int axis = 0; axis < 3; ++axis)
    for (int direction = 0; direction < 2; ++direction) {
      const int bit = direction == 0 ? 1 : 2;
      const int key = kRotationKeys[axis][direction];
      add(key, kViewerPressed, [this, axis, bit] { m_rotationKeys[size_t(axis)] |= bit; });
      // Clears only its own direction: with both keys down the mask is 3, and releasing the
      // negative key leaves 2.
      add(key, kViewerReleased, [this, axis, bit] { m_rotationKeys[size_t(axis)] &= ~bit; });
    }
}

void DenseVoxelViewerState::Update(float seconds) {
  Core* core = GetCore();
  BaseProject* project = core ? core->GetProject() : nullptr;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  if (!transformation || m_rotationKeys == std::array<int, 3>{0, 0, 0}) return;
  glm::mat4 m = transformation->GetTransform();
  const glm::vec3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  // Each rotation is multiplied on the right of the matrix, so a later axis turns within the frame
  // already turned by the earlier ones.
  for (size_t axis = 0; axis < 3; ++axis) {
    if (m_rotationKeys[axis] & 1) m = glm::rotate(m, -seconds, axes[axis]);
    if (m_rotationKeys[axis] & 2) m = glm::rotate(m, seconds, axes[axis]);
  }
  transformation->SetTransform(m);
}

void DenseVoxelViewerState::Exit() {
  Core* core = GetCore();
  if (!core) return;
  // An entry that failed before its voice state leaves the voice stack alone.
  if (m_voiceStatePushed)
    if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) voice->PopState();
  // Cleared even when no voice manager is found, so a repeated exit does not pop again.
  m_voiceStatePushed = false;
  m_stateMachine->RebuildWristMenu(0, false);
  core->CloseProjects();
}
