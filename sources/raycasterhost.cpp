// RayCasterHost: the ray caster's services, answered from Core (see
// foundation/voxels/raycaster/iraycasterhost.h).
#include <array>
#include <cstring>
#include <utility>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "core.h"
#include "foundation/voxels/raycaster/iraycasterhost.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"

namespace {

class RayCasterHost final : public IRayCasterHost {
 public:
  explicit RayCasterHost(Core* core) : m_core(core) {}

  VoxelProject* GetCurrentProject() const override { return m_core->GetCurrentProject(); }
  bool HasAttachedProject() const override { return m_core->GetAttachedProject() != nullptr; }

  bool IsSessionLiveOrNarrating() const override {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    return (client && client->GetState() == MultiplayerClient::State::Connected) ||
           (narration && narration->GetState() == NarrationPlayer::Playing);
  }
  bool IsSessionRecording() const override {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    return client && client->GetState() == MultiplayerClient::State::Recording;
  }
  void ShareRayCasterTransform(const glm::mat4& transform) override {
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
      client->UpdateRayCasterTransform(transform);
  }
  void ShareIsRayCasterSaved(bool saved) override {
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
      client->UpdateIsRayCasterSaved(saved);
  }
  bool GetSharedRayCaster(glm::mat4& transform, bool& saved) const override {
    StateSync::WorldState* world = m_core->GetWorldState();
    if (!world) return false;
    const auto elements =
        world->GetField<std::array<float, 16>>(StateSync::RecordOffset::RayCasterTransform);
    std::memcpy(static_cast<void*>(&transform), elements.data(), sizeof transform);
    saved = world->GetField<bool>(StateSync::RecordOffset::IsRayCasterSaved);
    return true;
  }

  GeometryRenderer* GetGeometryRenderer() const override { return m_core->GetGeometryRenderer(); }
  LabelTextureFactory* GetLabelTextureFactory() const override {
    return m_core->GetLabelTextureFactory();
  }
  int GetEyeDepthTexture() const override {
    const std::shared_ptr<QF::VR::IVR> vr = VR();
    return vr ? int(vr->GetEyeDepthTexture(0)) : 0;
  }
  bool IsEyeBufferMultisampled() const override {
    const std::shared_ptr<QF::VR::IVR> vr = VR();
    return vr ? vr->IsEyeBufferMultisampled() : false;
  }
  QF::Camera* GetCamera() const override { return m_core->GetCamera(); }

  void CaptureNextFrame(const glm::ivec2& size,
                        std::function<void(const Raster&)> received) override {
    CaptureManager* capture = m_core->GetCaptureManager();
    if (!capture) return;
    capture->SetReciever(std::make_shared<CallbackCaptureReciever>(
        size, [received = std::move(received)](const Raster& frame) { received(frame); }));
    capture->SetIsThumbnailCapture(true);
  }
  void EndThumbnailCapture() override {
    if (CaptureManager* capture = m_core->GetCaptureManager())
      capture->SetIsThumbnailCapture(false);
  }
  void ShowMessage(const std::string& text, int milliseconds) override {
    if (HUD* hud = m_core->GetHUD()) hud->ShowMessage(text, milliseconds);
  }

 private:
  std::shared_ptr<QF::VR::IVR> VR() const {
    VRSelector* selector = m_core->GetVRSelector();
    return selector ? selector->GetVR() : nullptr;
  }

  Core* m_core;
};

}  // namespace

std::unique_ptr<IRayCasterHost> RayCasterHostOf(Core* core) {
  if (!core) return nullptr;
  return std::make_unique<RayCasterHost>(core);
}
