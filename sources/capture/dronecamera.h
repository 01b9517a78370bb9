// DroneCamera: the recording camera a presenter places in the room, apart from the viewer.
//
// A small camera model floats at the drone position looking at the focus point. While the
// drone is enabled the render camera takes its viewpoint, the capture manager holds its
// receiver (a `DroneCaptureReciever` of the capture size, made anew at each enabling) and a
// preview screen under the model shows the last captured frame; the presenter's head is drawn
// as an avatar head whose mouth opens with the voice. The drone position is read from
// "lastDronePosition" at construction and written back at destruction. Enabling is refused
// while a key-frame capture runs; disabling then keeps the receiver until the capture ends.
// Ownership: Core owns the one drone camera; it shares its receiver with the capture manager.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "capture/capturereciever.h"
#include "qfframework/qfscreenbuffersizes.h"

class Core;
class ImageQuad;
namespace QF {
class Mesh;
class Texture;
}

class DroneCamera {
 public:
  explicit DroneCamera(Core* core);
  ~DroneCamera();
  DroneCamera(const DroneCamera&) = delete;
  DroneCamera& operator=(const DroneCamera&) = delete;

  // The frame's work: visibility of model and preview, a pending enabling, the focus, the
  // render camera, the avatar head and the preview picture.
  void Update();
  glm::vec3 GetDronePosition() const { return m_dronePosition; }
  // Moves the drone; the teleprompter keeps its distance and direction relative to it.
  void SetDronePosition(const glm::vec3& position);
  glm::vec3 GetFocusPoint() const { return m_focusPoint; }
  void SetFocusPoint(const glm::vec3& point) { m_focusPoint = point; }
  // 1: the current project's origin (nothing more without a project); else the viewer's eye.
  int GetFocusMode() const { return m_focusMode; }
  void SetFocusMode(int mode);
  bool GetIsDroneEnabled() const { return m_enabled; }
  void SetDroneEnabled(bool enabled);
  // Enables the drone at the next update.
  void SetShouldEnableDrone() { m_shouldEnable = true; }
  // Columns side, up, forward (towards the focus point) and position.
  glm::mat4 GetTransform() const;
  // Empty while the drone was never enabled.
  std::shared_ptr<DroneCaptureReciever> GetCaptureReceiver() const { return m_receiver; }
  // A width or height of 0 falls back to 870 x 546 at the next update.
  void SetCaptureSize(const QF::ScreenBufferSizes& size) {
    m_captureSize = size;
    m_captureSizeChanged = true;
  }
  QF::ScreenBufferSizes GetCaptureSize() const { return m_captureSize; }
  bool GetShouldDrawAvatarMesh() const { return m_drawAvatarMesh; }
  float GetAvatarMouthOpen() const { return m_mouthOpen; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  // Whether the model and the preview screen were shown by the last update.
  bool GetIsModelVisible() const { return m_modelVisible; }
  bool GetIsPreviewVisible() const { return m_previewVisible; }
  // The preview screen's texture (filled by the first shown frame) and its size.
  std::shared_ptr<QF::Texture> GetPreviewTexture() const { return m_previewTexture; }
  glm::ivec2 GetPreviewSize() const { return m_previewSize; }
  // The camera model ("models/DroneCamera/CameraModel.bdae", read once GL is up; null
  // before or without the file), placed at the drone frame while the drone is on.
  QF::Mesh* GetNode() const { return m_model.get(); }
  // The preview screen under the model: a quad of the room's image renderer (kind 2).
  const std::shared_ptr<ImageQuad>& GetPreviewQuad() const { return m_previewQuad; }

 private:
  void UploadPreview();
  void LoadModel();
  // The presenter's head: the avatar model's flag, or the built-in head drawn.
  void DrawHead(bool narrationPlaying, bool capturing, bool recording, bool connected,
                bool paused, const glm::vec3& headPosition);

  Core* m_core;
  glm::vec3 m_dronePosition{0.0f};
  glm::vec3 m_focusPoint{0.0f, 0.0f, 2.0f};
  glm::vec3 m_savedFocusPoint{0.0f, 0.0f, 2.0f};
  glm::vec3 m_savedDronePosition{0.0f};
  int m_focusMode = 0;
  bool m_enabled = false;
  float m_settingA = 0.05f;
  float m_settingB = 0.025f;
  float m_mouthOpen = 0.0f;
  bool m_captureSizeChanged = false;
  bool m_tooClose = false;
  bool m_shouldEnable = false;
  bool m_drawAvatarMesh = false;
  std::pair<bool, bool> m_menusDirty{true, true};
  QF::ScreenBufferSizes m_captureSize;
  std::shared_ptr<DroneCaptureReciever> m_receiver;
  bool m_modelVisible = false;
  bool m_previewVisible = false;
  std::shared_ptr<QF::Texture> m_previewTexture;
  glm::ivec2 m_previewSize{0, 0};
  std::vector<uint8_t> m_previewPixels;
  std::unique_ptr<QF::Mesh> m_model;
  bool m_modelTried = false;
  std::shared_ptr<ImageQuad> m_previewQuad;
  // Where the render camera stood when the drone took it over; given back on disabling.
  bool m_viewerSaved = false;
  glm::vec3 m_viewerPosition{0.0f};
  glm::vec3 m_viewerDirection{0.0f, 1.0f, 0.0f};
  glm::vec3 m_viewerUp{0.0f, 0.0f, 1.0f};
};
