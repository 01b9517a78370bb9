// The audio scene's view of the application: `Core`'s managers behind IAudioSceneContext.
// Managers made after the scene (the narration player, the client, the world state) are
// looked up at each call.
#include <memory>

#include "audio/audiorecorder.h"
#include "audio/audioscenecontext.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

// Both `m_core` and the manager asked of it may be null. The getters then answer null, 0, false or
// the origin, which the scene takes as nothing to do, and the calls that hand samples on drop
// them.
class CoreAudioSceneContext final : public IAudioSceneContext {
 public:
  explicit CoreAudioSceneContext(Core* core) : m_core(core) {}

  MultiplayerClient* GetClient() override {
    return m_core ? m_core->GetMultiplayerClient() : nullptr;
  }
  StateSync::WorldState* GetWorldState() override {
    return m_core ? m_core->GetWorldState() : nullptr;
  }
  AudioRecorder* GetRecorder() override { return m_core ? m_core->GetAudioRecorder() : nullptr; }
  // State 0 is idle, so a scene without a narration player neither records nor plays narration.
  int GetNarrationState() override {
    NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr;
    return player ? player->GetState() : 0;
  }
  bool GetIsRedubbingAudio() override {
    NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr;
    return player && player->GetIsRedubbingAudio();
  }
  void RedubAudio(const int16_t* samples, uint64_t byteCount, double time) override {
    if (NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr)
      player->UpdateAudioBuffer(samples, byteCount, time);
  }
  bool GetIsDroneEnabled() override {
    DroneCamera* drone = m_core ? m_core->GetDroneCamera() : nullptr;
    return drone && drone->GetIsDroneEnabled();
  }
  bool GetIsKeyFrameCapturing() override {
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing();
  }
  // PlayUser calls this for each block it newly plays, and also for those held back during a
  // key-frame capture; nothing is filtered here.
  void PushCaptureAudio(const void* samples, int byteCount) override {
    if (CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr)
      capture->PushAudioBuffer(samples, byteCount);
  }
  glm::vec3 GetHeadWorldPosition() override {
    QF::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    // PlayUser then compares the voices' positions with the origin.
    return world ? world->GetHeadWorldPosition() : glm::vec3(0.0f);
  }
  void PlaceUser(glm::mat4& pose, int slot, int ownSlot) override {
    // Changes `pose` in place. Unlike the other methods it goes ahead without a core, passing a
    // null room.
    GetSeatHeadTransform(pose, slot, ownSlot, m_core ? m_core->GetRoom() : nullptr);
  }

 private:
  // Not owned.
  Core* m_core;
};

}  // namespace

// The caller owns the result; AudioScene keeps it in m_ownContext for as long as it uses it.
std::unique_ptr<IAudioSceneContext> MakeCoreAudioSceneContext(Core* core) {
  return std::make_unique<CoreAudioSceneContext>(core);
}
