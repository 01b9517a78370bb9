/*
 * Turns cards into JSON and back, and into the binary stream and back. The JSON side shares small
 * vector and quaternion helpers, while the binary pair goes field by field in one fixed order, so
 * a change to the writer must be matched in the reader. The two forms meet in `m_hasPose`:
 * `FromJson` derives it from the pose it could read, and the binary writer uses it to decide
 * whether the second project's block follows. The JSON form carries neither that block nor the
 * pictures, so only the binary form keeps a whole card.
 */
#include "presentations/cardrecord.h"

#include <iostream>

#include <json/writer.h>

#include "qfframework/qfjson.h"

namespace {

Json::Value VectorJson(const glm::vec3& v) {
  Json::Value out(Json::objectValue);
  out["X"] = double(v.x);
  out["Y"] = double(v.y);
  out["Z"] = double(v.z);
  return out;
}

Json::Value QuatJson(const glm::quat& q) {
  Json::Value out(Json::objectValue);
  out["X"] = double(q.x);
  out["Y"] = double(q.y);
  out["Z"] = double(q.z);
  out["W"] = double(q.w);
  return out;
}

// A missing member reads as JSON null, which converts to 0, so {"X": 2} gives (2, 0, 0). `v` must
// be an object or null, as JsonCpp raises an error when another type is indexed by name.
glm::vec3 VectorFrom(const Json::Value& v) {
  return glm::vec3(v["X"].asFloat(), v["Y"].asFloat(), v["Z"].asFloat());
}

glm::quat QuatFrom(const Json::Value& v) {
  // glm's constructor takes w first.
  return glm::quat(v["W"].asFloat(), v["X"].asFloat(), v["Y"].asFloat(), v["Z"].asFloat());
}

// A member that is present but null counts as absent, so the caller leaves its field alone.
// `object` must already be known to be an object, because `isMember` raises an error on a string
// or a number.
bool Has(const Json::Value& object, const char* key) {
  return object.isMember(key) && !object[key].isNull();
}

// A pose object, or the JSON text of one. False when there is no object to read.
bool PoseObject(Json::Value& value) {
  // Text is parsed and put in the argument's place, so callers read one kind of value afterwards.
  // Text that parses to an array still fails the last check.
  if (value.isString()) {
    Json::Value parsed;
    if (!QF::ParseJson(value.asString(), parsed)) return false;
    value = std::move(parsed);
  }
  return value.isObject();
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Components are written by name because glm's memory order for a quaternion depends on its
// configuration; the stored order must not.
void WriteQuat(QFSerialisation::Stream& s, const glm::quat& q) {
  QFSerialisation::WriteFloat(s, q.x);
  QFSerialisation::WriteFloat(s, q.y);
  QFSerialisation::WriteFloat(s, q.z);
  QFSerialisation::WriteFloat(s, q.w);
}

void ReadQuat(QFSerialisation::Stream& s, glm::quat& q) {
  QFSerialisation::ReadFloat(s, q.x);
  QFSerialisation::ReadFloat(s, q.y);
  QFSerialisation::ReadFloat(s, q.z);
  QFSerialisation::ReadFloat(s, q.w);
}

}  // namespace

Json::Value CardRecord::ToJson() const {
  Json::Value out(Json::objectValue);
  out["title"] = m_title;
  out["description"] = m_description;
  Json::Value pose(Json::objectValue);
  pose["position"] = VectorJson(m_user_position);
  pose["rotation"] = QuatJson(m_user_rotation);
  out["pose"] = pose;
  Json::Value scene(Json::objectValue);
  scene["position"] = VectorJson(m_scene_position);
  scene["rotation"] = QuatJson(m_scene_rotation);
  scene["scale"] = VectorJson(m_scene_scale);
  out["scenePose"] = scene;
  // Settings are nested rather than quoted: the text {"a":1} becomes an object with a member "a".
  // `FromJson` makes text of it again, though the spacing may differ from what was stored.
  Json::Value settings;
  if (m_shaderSettings.empty() || !QF::ParseJson(m_shaderSettings, settings))
    settings = m_shaderSettings;  // kept as text rather than lost
  out["satelliteData"] = settings;
  out["name"] = m_projectName;
  out["frame"] = m_currentFrame;
  return out;
}

void CardRecord::FromJson(Json::Value value) {
  std::cout << value.toStyledString() << '\n';
  // Kept in a local and stored last: a document without a pose clears a flag set earlier, and a
  // conversion that throws leaves the old flag although fields read before it have changed.
  bool hasPose = false;
  if (value.isObject()) {
    if (value["title"].isString()) m_title = value["title"].asString();
    if (value["description"].isString()) m_description = value["description"].asString();
    if (value["name"].isString()) m_projectName = value["name"].asString();
    if (Has(value, "pose")) hasPose = PoseFromJson(value["pose"]);
    // Read after "pose", so its members overwrite those and its result replaces the flag; a member
    // it lacks keeps what "pose" gave.
    if (Has(value, "sceneSpec")) hasPose = PoseFromJson(value["sceneSpec"]);
    if (Has(value, "scenePose")) ScenePoseFromJson(value["scenePose"]);
    if (Has(value, "satelliteData")) {
      // A string is taken as it is, without quotes, and a number such as 5 becomes "5".
      const Json::Value& settings = value["satelliteData"];
      m_shaderSettings =
          settings.isObject() || settings.isArray() ? CompactJson(settings) : settings.asString();
    }
    if (Has(value, "frame")) m_currentFrame = value["frame"].asInt();
  }
  m_hasPose = hasPose;
}

bool CardRecord::PoseFromJson(Json::Value value) {
  // `value` is the function's own copy, so swapping text for its parsed object does not touch the
  // caller's document.
  if (!PoseObject(value)) return false;
  bool found = false;
  if (Has(value, "position")) {
    m_user_position = VectorFrom(value["position"]);
    found = true;
  }
  if (Has(value, "rotation")) {
    m_user_rotation = QuatFrom(value["rotation"]);
    found = true;
  }
  return found;
}

// Reports nothing to the caller, since `m_hasPose` speaks of the viewer's pose alone. Members that
// are absent keep the placement the card had.
void CardRecord::ScenePoseFromJson(Json::Value value) {
  if (!PoseObject(value)) return;
  if (Has(value, "position")) m_scene_position = VectorFrom(value["position"]);
  if (Has(value, "rotation")) m_scene_rotation = QuatFrom(value["rotation"]);
  if (Has(value, "scale")) m_scene_scale = VectorFrom(value["scale"]);
}

namespace QFSerialisation {

// A default card takes 68 bytes of floats, 28 for seven empty strings, 4 for the frame and 1 for
// the flag: 101. With a pose and an empty second block it takes 49 more, 150.
void WriteValue(Stream& s, const CardRecord& card) {
  WriteValue(s, card.m_user_position);
  WriteQuat(s, card.m_user_rotation);
  WriteValue(s, card.m_scene_position);
  WriteQuat(s, card.m_scene_rotation);
  WriteValue(s, card.m_scene_scale);
  WriteString(s, card.m_title);
  WriteString(s, card.m_description);
  WriteString(s, card.m_projectName);
  WriteString(s, card.m_shaderSettings);
  WriteString(s, card.m_imageFilename);
  WriteString(s, card.m_imageDataFull);
  WriteString(s, card.m_imageDataThumbnail);
  WriteInt(s, card.m_currentFrame);
  WriteBool(s, card.m_hasPose);
  // The second project's block follows every card with a pose, attached project or not.
  if (!card.m_hasPose) return;
  // The fields after this flag are written even when it is false, but the reader stops at a false
  // flag and leaves them in the stream. A card must therefore be the last thing in its stream.
  WriteBool(s, card.m_has_2);
  WriteValue(s, card.m_position_2);
  WriteQuat(s, card.m_rotation_2);
  WriteValue(s, card.m_scale_2);
  WriteString(s, card.m_shaderSettings_2);
  WriteString(s, card.m_projectName_2);
}

void ReadValue(Stream& s, CardRecord& card) {
  ReadValue(s, card.m_user_position);
  ReadQuat(s, card.m_user_rotation);
  ReadValue(s, card.m_scene_position);
  ReadQuat(s, card.m_scene_rotation);
  ReadValue(s, card.m_scene_scale);
  ReadValue(s, card.m_title);
  ReadValue(s, card.m_description);
  ReadValue(s, card.m_projectName);
  ReadValue(s, card.m_shaderSettings);
  ReadValue(s, card.m_imageFilename);
  ReadValue(s, card.m_imageDataFull);
  ReadValue(s, card.m_imageDataThumbnail);
  ReadInt(s, card.m_currentFrame);
  ReadBool(s, card.m_hasPose);
  // Cards without a pose end here (the writer puts no second project after one, so bytes
  // that follow are not this card's); so do older cards with one.
  if (!card.m_hasPose || BytesLeft(s) == 0) return;
  ReadBool(s, card.m_has_2);
  if (!card.m_has_2) return;
  ReadValue(s, card.m_position_2);
  ReadQuat(s, card.m_rotation_2);
  ReadValue(s, card.m_scale_2);
  ReadValue(s, card.m_shaderSettings_2);
  ReadValue(s, card.m_projectName_2);
}

}  // namespace QFSerialisation
