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

%define OV_CARD_ROTATION(field)
%newobject CardRecord::field;
%extend CardRecord {
  glm::quat field;
}
%{
namespace {
glm::quat* CardRecord_##field##_get(CardRecord* card) { return new glm::quat(card->field); }
void CardRecord_##field##_set(CardRecord* card, glm::quat* rotation) {
  if (!card) return;
  if (!rotation) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException,
                                           "Attempt to dereference null glm::quat", 0);
    return;
  }
  card->field = *rotation;
}
}  // namespace
%}
%enddef

OV_FIELD_BY_HANDLE(CardRecord, CardRecord, glm::vec3, m_user_position, "Attempt to dereference null glm::vec3")
OV_CARD_ROTATION(m_user_rotation)
OV_FIELD_BY_HANDLE(CardRecord, CardRecord, glm::vec3, m_scene_position, "Attempt to dereference null glm::vec3")
OV_CARD_ROTATION(m_scene_rotation)
OV_FIELD_BY_HANDLE(CardRecord, CardRecord, glm::vec3, m_scene_scale, "Attempt to dereference null glm::vec3")
OV_FIELD_BY_HANDLE(CardRecord, CardRecord, glm::vec3, m_position_2, "Attempt to dereference null glm::vec3")
OV_CARD_ROTATION(m_rotation_2)
OV_FIELD_BY_HANDLE(CardRecord, CardRecord, glm::vec3, m_scale_2, "Attempt to dereference null glm::vec3")
