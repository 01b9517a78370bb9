// Wristwatch: the small watch model worn on the wrist-hand controller, showing the local time
// of day (DisplayClock) as four seven-segment digits, hours and minutes, 24-hour.
//
// The model is "models/Wristwatch/Wristwatch.bdae": the case "WatchBody" and "WatchBody2"
// (coloured once at load) and the digit faces "segDisplay_0" (tens of the hour) to
// "segDisplay_3" (units of the minute), whose material's first texture is one of the ten digit
// textures "7_segment_<d>.pvr". A digit's texture is swapped only when that digit changes.
// The watch sits at an offset from the wrist pose that depends on the controller model and on
// the setting "isPrimaryWristHand". A model or texture that cannot be loaded is reported by
// its loader; the watch then shows what it has.
// Ownership: Core owns the watch; the watch owns its model.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>

#include <glm/glm.hpp>

class Core;

namespace QF {
class Mesh;
class Scene;
class Texture;
}  // namespace QF

class Wristwatch {
 public:
  explicit Wristwatch(Core* core);
  ~Wristwatch();
  Wristwatch(const Wristwatch&) = delete;
  Wristwatch& operator=(const Wristwatch&) = delete;

  // Loads the digit textures and the model; the two sizes are not used.
  void Init(const glm::ivec2& = glm::ivec2(0), const glm::ivec2& = glm::ivec2(0));
  // Sets the digits that changed since the last update from the local time.
  void Update(float = 0.0f);
  // Draws the model with Core's camera.
  void Draw();
  // Places the model at the wrist pose moved by the offset of the controller model.
  void SetTransform(const glm::mat4& wrist);
  glm::mat4 GetTransform() const;
  // 0-3 as the VR back end reports it; another value puts the watch on the wrist pose.
  void SetControllerModel(int model) { m_controllerModel = model; }
  int GetControllerModel() const { return m_controllerModel; }

  // Where the watch sits in the wrist pose's frame.
  static glm::vec3 GetWristOffset(int controllerModel, bool primaryWristHand);
  QF::Mesh* GetModel() const { return m_model.get(); }
  // REQUIRES: 0 <= digit <= 9.
  const std::shared_ptr<QF::Texture>& GetDigitTexture(int digit) const {
    return m_digits[size_t(digit)];
  }

 private:
  void ShowDigit(const char* node, int digit);

  Core* m_core;
  std::unique_ptr<QF::Mesh> m_model;
  std::unique_ptr<QF::Scene> m_scene;
  glm::mat4 m_transform{1.0f};
  int m_controllerModel = 0;
  std::array<std::shared_ptr<QF::Texture>, 10> m_digits;
  int m_lastHour = 0;
  int m_lastMinute = 0;
};
