// One card: a saved view of the current (and the attached) project. So far only the record
// exists, as the host keys cards by id; the card manager and the record's binary and JSON
// forms come with the cards themselves.
// A plain value: copied, assigned and destroyed field by field.
#pragma once

#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

struct CardRecord {
  glm::vec3 m_user_position{0.0f};
  glm::quat m_user_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_scene_position{0.0f};
  glm::quat m_scene_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_scene_scale{1.0f};
  glm::vec3 m_position_2{0.0f};
  glm::quat m_rotation_2{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_scale_2{1.0f};
  std::string m_title;
  std::string m_description;
  std::string m_projectName;
  std::string m_projectName_2;
  std::string m_shaderSettings;
  std::string m_shaderSettings_2;
  std::string m_imageFilename;
  std::string m_imageDataFull;
  std::string m_imageDataThumbnail;
  int m_currentFrame = -1;
  bool m_hasPose = false;
  bool m_has_2 = false;
};
