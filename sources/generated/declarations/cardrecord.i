/* A card (a saved view): the viewer's and both projects' poses, names, render settings, frame,
 * title, description and screenshot.
 *
 * Position and scale fields are handed out by address (writing through the handle changes
 * the card); the rotations are handed out as copies the host frees. A null card takes
 * nothing; a live card refuses a null position, scale or rotation.
 */

%{
#include "presentations/cardrecord.h"
%}

struct CardRecord {
  CardRecord();

  // The positions, scales and rotations follow below.

  std::string m_title;
  std::string m_description;
  std::string m_projectName;
  std::string m_projectName_2;
  std::string m_shaderSettings;
  std::string m_shaderSettings_2;
  std::string m_imageFilename;
  std::string m_imageDataFull;
  std::string m_imageDataThumbnail;
  int m_currentFrame;
  bool m_hasPose;
  bool m_has_2;

  Json::Value ToJson() const;
  void FromJson(Json::Value value);
  bool PoseFromJson(Json::Value value);
  void ScenePoseFromJson(Json::Value value);
};

%extend CardRecord {
  OV_PLACED_FIELD(glm::vec3, m_user_position)
  OV_VALUE_FIELD(glm::quat, m_user_rotation)
  OV_PLACED_FIELD(glm::vec3, m_scene_position)
  OV_VALUE_FIELD(glm::quat, m_scene_rotation)
  OV_PLACED_FIELD(glm::vec3, m_scene_scale)
  OV_PLACED_FIELD(glm::vec3, m_position_2)
  OV_VALUE_FIELD(glm::quat, m_rotation_2)
  OV_PLACED_FIELD(glm::vec3, m_scale_2)
}
