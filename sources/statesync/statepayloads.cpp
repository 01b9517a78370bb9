/*
 * Encodes and decodes the two stroke records field by field and writes three update payloads
 * straight to a file handle. Each reader takes its fields in the order its writer put them, so the
 * two must change together. The byte counts 84 and 36 in the header rest on these field lists.
 */
#include "statesync/statepayloads.h"

namespace QFSerialisation {

void WriteValue(Stream& s, const MaskStroke& v) {
  WriteValue(s, v.position);
  WriteFloat(s, v.radius);
  WriteUInt(s, v.flags);
  WriteValue(s, v.brushOrientation);
}
void ReadValue(Stream& s, MaskStroke& v) {
  ReadValue(s, v.position);
  ReadFloat(s, v.radius);
  ReadUInt(s, v.flags);
  ReadValue(s, v.brushOrientation);
}

void WriteValue(Stream& s, const WhiteboardStroke& v) {
  WriteValue(s, v.point1);
  WriteValue(s, v.point2);
  WriteValue(s, v.color);
  WriteFloat(s, v.radius);
}
void ReadValue(Stream& s, WhiteboardStroke& v) {
  ReadValue(s, v.point1);
  ReadValue(s, v.point2);
  ReadValue(s, v.color);
  ReadFloat(s, v.radius);
}

}  // namespace QFSerialisation

namespace StateSync {

void WriteConfetti(QF::FileHandle file, double time, bool flag) {
  // The flags are true, false for a stream that is written and false, true for one that is read.
  QFSerialisation::Stream s{std::move(file), true, false};
  QFSerialisation::WriteDouble(s, time);
  QFSerialisation::WriteBool(s, flag);
}

void WriteCutplanes(QF::FileHandle file, const std::vector<glm::vec4>& planes) {
  QFSerialisation::Write(std::move(file), planes);
}

void WriteROI(QF::FileHandle file, const glm::vec3& lower, const glm::vec3& upper) {
  QFSerialisation::Stream s{std::move(file), true, false};
  QFSerialisation::WriteValue(s, lower);
  QFSerialisation::WriteValue(s, upper);
}

}  // namespace StateSync
