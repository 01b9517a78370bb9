// Podium: the presenter's desk in the headset: a half ring floating in front of the user with
// 20 buttons (recording and playing narrations, stepping slides and teleprompter scripts,
// switching the studio camera, the teleprompter and the previews), grab handles that move the
// podium, the teleprompter and the studio camera, and a "Resume" button on the secondary
// hand while a narration is paused.
//
// The podium follows the head at the stored distance and height ("podiumOffset"), turning
// towards the view once it has drifted more than 60 degrees; with "toggleFixedLocation" it
// stays where its handle was put, turned like the handle. Places on the podium are polar in
// the podium frame (X right, Y facing, Z up): P(a, d, h) = position - 0.6 Y + d R(a, Z) X +
// h Z, degrees. In recorder mode (1) Core shows the slide preview, in viewer mode (0) the
// scene preview the podium creates; each switch installs the matching one in Core.
// Nothing is visible or active unless the podium is shown and the VR selector uses the
// virtual display.
// Ownership: Core owns the podium; the podium owns its models, buttons and handles (shared
// with the interactive-object registry) and whichever preview Core has not installed.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "presentations/podiumbutton.h"

class Core;
class Preview;
class InteractiveObject;
class InteractivePointObject;
class InteractivePointDualTransformation;

namespace QF {
class Mesh;
class Scene;
class Texture;
}  // namespace QF

class Podium {
 public:
  explicit Podium(Core* core);
  ~Podium();
  Podium(const Podium&) = delete;
  Podium& operator=(const Podium&) = delete;

  // Once per frame, after the controllers stored the hand poses.
  void Update(float dt);
  // Draws the desk and every queued button instance (only while the button model shows).
  void DrawNonUI(QF::Scene& scene);

  bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }
  // 0 viewer, 1 recorder; 0 and 1 install the matching preview in Core.
  int GetMode() const { return m_mode; }
  void SetMode(int mode);
  QF::Mesh* GetPlayButtonMesh() const { return m_playButtonModel.get(); }
  Preview* GetSlidePreview() const { return m_slidePreview; }
  Preview* GetScenePreview() const { return m_scenePreview; }

  // World poses of the hand controllers, stored by the controller layer every frame.
  void SetSecondaryHandPosition(const glm::vec3& position) { m_secondaryHandPosition = position; }
  void SetSecondaryHandMatrix(const glm::mat4& matrix) { m_secondaryHandMatrix = matrix; }
  void SetPrimaryHandPosition(const glm::vec3& position) { m_primaryHandPosition = position; }
  void SetPrimaryHandMatrix(const glm::mat4& matrix) { m_primaryHandMatrix = matrix; }

  // Hides the desk, handles, buttons, the image arc and Core's preview.
  void HideAll();

  // Readable state.
  PodiumButton* GetButton(const std::string& name) const;
  const glm::vec3& GetFacing() const { return m_facing; }
  const glm::vec3& GetPosition() const { return m_position; }
  float GetDistance() const { return m_distance; }
  float GetHeightOffset() const { return m_heightOffset; }
  bool IsPreviewShown() const { return m_previewShown; }
  // The podium frame of the last placement (X, Y, Z).
  const glm::mat3& GetFrame() const { return m_frame; }
  const std::shared_ptr<InteractivePointObject>& GetPodiumHandle() const { return m_podiumHandle; }
  const std::shared_ptr<InteractivePointObject>& GetTeleprompterHandle() const {
    return m_teleprompterHandle;
  }
  const std::shared_ptr<InteractivePointObject>& GetStudioCameraHandle() const {
    return m_studioCameraHandle;
  }
  const std::shared_ptr<InteractivePointDualTransformation>& GetResumeHandle() const {
    return m_resumeHandle;
  }
  QF::Mesh* GetTorusMesh() const { return m_torusModel.get(); }
  QF::Mesh* GetButtonMesh() const { return m_buttonModel.get(); }

 private:
  // The six labels the podium draws itself.
  enum LabelIndex { kScripts, kSlides, kMoveTeleprompter, kMoveStudioCamera, kMovePodium, kResume };
  struct LabelTexture {
    std::shared_ptr<QF::Texture> texture;
    glm::ivec2 size{0};
  };

  // The podium, teleprompter, studio camera and resume handles.
  std::array<std::shared_ptr<InteractiveObject>, 4> Handles() const;
  void CreateButtons();
  void ConfigureButtons();
  void SetButtonColours(const glm::vec4& malibu, const glm::vec4& cerise,
                        const glm::vec4& yellowSea);
  void ShowButton(const char* name, bool shown = true);
  void UpdateResumeButton(bool useVD, int narrationState);
  // Places the podium and sets the podium frame and the desk's matrix.
  void PlaceFollowing(float dt);
  void PlaceFixed();
  void DrawPodiumHandle();
  void DrawRecorderIcons();
  void UpdateJoystickHandle(InteractivePointObject& handle, LabelIndex label, float angle,
                            float dt, bool teleprompter);
  void UpdateStateButtons(const glm::vec4& malibu, const glm::vec4& cerise);
  // Core's current preview alone, and with it the image arc.
  void ShowCurrentPreview(bool shown);
  void ShowPreviewAndArc(bool shown);
  void ResetPosition();
  void StepScript(int step);
  void Record();
  void TogglePlay();

  glm::vec3 Polar(float angle, float distance, float height) const;
  void DrawIcon(const std::shared_ptr<QF::Texture>& texture, float angle, float distance);
  void DrawLabel(const LabelTexture& label, float angle, float distance, float height);
  void DrawBillboardAt(const std::shared_ptr<QF::Texture>& texture, const glm::vec3& place,
                       const glm::ivec4& rect, float vertexSize);
  void DrawLabelAt(const LabelTexture& label, const glm::vec3& point);
  void DrawHandleSphere(const glm::vec3& point);

  std::unique_ptr<QF::Mesh> m_buttonModel;
  Core* m_core;
  std::unordered_map<std::string, std::unique_ptr<PodiumButton>> m_buttons;
  std::shared_ptr<InteractivePointObject> m_podiumHandle;
  std::shared_ptr<InteractivePointObject> m_teleprompterHandle;
  std::shared_ptr<InteractivePointObject> m_studioCameraHandle;
  std::shared_ptr<InteractivePointDualTransformation> m_resumeHandle;
  glm::vec3 m_facing{0.0f};
  glm::vec3 m_right{0.0f};
  glm::vec3 m_position{0.0f};
  glm::vec3 m_secondaryHandPosition{0.0f};
  glm::mat4 m_secondaryHandMatrix{1.0f};
  glm::vec3 m_primaryHandPosition{0.0f};
  glm::mat4 m_primaryHandMatrix{1.0f};
  LabelTexture m_labels[6];
  std::shared_ptr<QF::Texture> m_previousIcon;
  std::shared_ptr<QF::Texture> m_nextIcon;
  bool m_previewShown = false;
  std::unique_ptr<QF::Mesh> m_torusModel;
  std::unique_ptr<QF::Mesh> m_playButtonModel;
  float m_distance = 0.0f;
  float m_heightOffset = 0.0f;
  int m_mode = 1;
  Preview* m_slidePreview = nullptr;
  Preview* m_scenePreview = nullptr;
  bool m_shown = false;
  // The frame of the placement in force.
  glm::mat3 m_frame{1.0f};
  // The button instances' matrices and colours as the geometry uploads them (storage kept).
  std::vector<glm::mat4> m_instanceMatrices;
  std::vector<glm::vec4> m_instanceColors;
};
