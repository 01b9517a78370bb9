// CameraToolLogic: the camera tool. While the trigger is held a viewfinder frustum is drawn in
// front of the head; releasing it captures one 2560 x 1440 frame of the view through the
// capture manager, shows a short flash and asks (the confirmation prompt) whether to save the
// photo, show it on the room's TV or cancel; with "cameraToolSkipConfirmation" it is saved at
// once. A saved photo becomes the image of a new card of the open project
// ("<project>/<date>.png" in the pictures folder) or, without a project, the pictures
// folder's "<date>.png"; a worker then queues its upload to the user's storage folder when
// the user is logged in.
//
// Both hands share one photo-in-progress flag: only one photo at a time waits for its answer.
// Thread safety: the frame thread, except `UploadPhoto` (a worker task).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "presentations/cardrecord.h"
#include "toolchain/tool.h"

class S3Handler;

class CameraToolLogic : public ToolComponent {
 public:
  // What the upload needs to know, read on the frame thread.
  struct UploadRequest {
    std::string relative;
    std::string local;
    std::string adminId;
    std::string userFolder;
    bool loggedIn = false;
    bool autoBind = false;
  };
  // The longest wait of the upload for its file.
  static constexpr std::chrono::milliseconds kUploadWait{60000};

  explicit CameraToolLogic(Tool* tool);
  ~CameraToolLogic() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Initialize(); }
  void Initialize();
  void Update(float seconds) override;

  void DrawViewfinder(const glm::vec3& head, const glm::mat4& view);
  void OnPhotoCaptured(const Raster& frame);
  void ShowSavePrompt();
  void SavePhoto();
  void ShowOnTV();
  void CancelPhoto();
  // The upload's work: waits (at most `wait`, polling every 100 ms) for the file, then queues
  // it on `s3` as "[admin/]folder/<relative with its first separator as '_'>". False when
  // nothing was queued (not logged in, not bound, or the file never came).
  static bool UploadPhoto(const UploadRequest& request, S3Handler* s3,
                          std::chrono::milliseconds wait = kUploadWait);
  // The viewfinder's perspective projection (60 degrees, 1.6, 0.07 to 100).
  static glm::mat4 ViewfinderProjection();

  static bool GetPhotoInProgress() { return s_photoInProgress; }
  static void SetPhotoInProgress(bool inProgress) { s_photoInProgress = inProgress; }
  bool IsAiming() const { return m_aiming; }
  bool IsIdle() const { return m_idle; }
  float GetFlashTime() const { return m_flashTime; }
  const Raster& GetPhoto() const { return m_photo; }
  const std::string& GetLastSaved() const { return m_lastSaved; }

 private:
  // The trigger's release (also polled in virtual-display mode).
  void Release(const ControllerPtr& controller);
  void ShowRoiBoxes(bool shown);
  void MakePhotoTexture();

  std::array<glm::vec3, 8> m_frustumCorners{};
  glm::mat4 m_inverseProjection{1.0f};
  bool m_shutter = false;
  bool m_aiming = false;
  bool m_armCapture = false;
  bool m_busy = false;
  bool m_idle = true;
  float m_flashTime = 0.0f;
  Raster m_photo;
  CardRecord m_card;
  std::shared_ptr<QF::Texture> m_photoTexture;
  std::shared_ptr<QF::Texture> m_flashIcon;
  std::shared_ptr<QF::Texture> m_tvIcon;
  std::function<void()> m_onSave, m_onCancel, m_onShowOnTV;
  std::string m_lastSaved;
  // The capture's callback holds a weak reference: a frame after the tool went is dropped.
  std::shared_ptr<CameraToolLogic*> m_self = std::make_shared<CameraToolLogic*>(this);

  static bool s_photoInProgress;
};
