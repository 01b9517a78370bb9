// CardRecord: one card, a saved view of the current (and the attached) project: where the
// viewer stood and looked, how both projects were placed, their render settings (JSON text),
// the time frame shown, and the picture with its thumbnail (PNG bytes as Base64 text).
// A plain value: copied, assigned and destroyed field by field. Quaternions are kept and
// stored as x, y, z, w.
//
// Binary form (the card database's values and card files), no header or padding; floats
// and ints 4 bytes little-endian, bools one byte, strings an int32 byte count and the bytes:
//   user position (3 f), user rotation (4 f), scene position (3 f), scene rotation (4 f),
//   scene scale (3 f)                                                    bytes 0 .. 67
//   title, description, project name, shader settings, image file name, full image,
//   thumbnail (strings), current frame (int), has pose (bool)
//   then, only when has pose: has second (bool), position 2 (3 f), rotation 2 (4 f),
//   scale 2 (3 f), shader settings 2, project name 2 (strings).
// A default record is 101 bytes. Reading stops quietly after "has pose" when it is false or
// the data ends there, or at a zero "has second"; the fields it does not reach keep the
// destination's values, so read into a fresh record when defaults are wanted. Any other short read
// throws the serialisation error (qfserialisation.h) with the fields before it already set.
//
// JSON form (the host's): "title", "description", "name", "frame", "pose" {position,
// rotation} and "scenePose" {position, rotation, scale} with "X", "Y", "Z" ("W") members,
// and "satelliteData", the shader settings as a nested value. Conversions of members of the
// wrong type raise JsonCpp's error to the caller.
// Thread safety: none; a value.
#pragma once

#include <map>
#include <string>

#include <json/value.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "qfframework/qfserialisation.h"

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

  // The JSON form. "satelliteData" is the shader settings parsed (a text that does not
  // parse is written as a string; an empty one gives "").
  Json::Value ToJson() const;
  // Fills the fields the JSON form names (others, the second project's among them, stay).
  // The value is echoed, styled, on standard output. A non-object sets only `m_hasPose`
  // (false). The pose comes from "pose", or from "sceneSpec" when that is present;
  // `m_hasPose` tells whether either gave a position or a rotation. A "satelliteData"
  // object or array is kept as its compact JSON text.
  void FromJson(Json::Value value);
  // The viewer pose from {"position", "rotation"} or the JSON text of such an object. True
  // when a position or a rotation was read; a text that does not parse, or a value that is
  // not an object, reads nothing and gives false. A missing component reads 0 (a rotation
  // without "W" has w = 0).
  bool PoseFromJson(Json::Value value);
  // The main project's placement from {"position", "rotation", "scale"} or its JSON text.
  void ScenePoseFromJson(Json::Value value);
};

// A project's cards keyed by card identifier.
using ProjectCards = std::map<std::string, CardRecord>;

namespace QFSerialisation {
void WriteValue(Stream& s, const CardRecord& card);
void ReadValue(Stream& s, CardRecord& card);
}  // namespace QFSerialisation
