// The byte encodings of the composite values that multi-user updates and the shared-state
// sections carry, and their sizes computed without encoding.
//
// Values are written with the QFSerialisation primitives, little-endian, one after another:
// strings and lists as an int32 count then the items, maps in ascending key order, mat4
// column by column. Records (fields in order; flags and handles are not sent):
//   MaskStroke        position (3 float), radius (float), flags (uint32),
//                     brushOrientation (16 float)                                   84 bytes
//   WhiteboardStroke  point1, point2 (2 int32 each), color (4 int32), radius (float) 36 bytes
// The other records (ColorPoint 20, Arrow 88, Box 72, AngleAnchor 40, Anchor 20,
// PlacedLabelInfo 20 + text, OnionPointSeries 16 + 16 per frame, DrawingNode 50, Raster
// 16 + voxel bytes) are laid out in foundation/qfserialisationtypes.h.
//
// Every write or read that cannot move its bytes throws the primitives' runtime error
// ("IO Error. Failed on <operation> in QFSerialisation line <n>"); bytes already written stay.
// Thread safety: pure functions over the caller's values and handles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qfserialisationtypes.h"
#include "foundation/roimanager/maskstroke.h"
#include "virtualdisplay/whiteboardstroke.h"

namespace QFSerialisation {
void WriteValue(Stream& s, const MaskStroke& v);
void ReadValue(Stream& s, MaskStroke& v);
void WriteValue(Stream& s, const WhiteboardStroke& v);
void ReadValue(Stream& s, WhiteboardStroke& v);
OV_QF_MINIMUM_SIZE(MaskStroke, 84)
OV_QF_MINIMUM_SIZE(WhiteboardStroke, 36)
}  // namespace QFSerialisation

namespace StateSync {

// ---- Encoded sizes: what WriteValue of the same value writes -----------------------------
inline uint64_t EncodedSize(int32_t) {
  return 4;
}
inline uint64_t EncodedSize(float) {
  return 4;
}
inline uint64_t EncodedSize(const glm::vec3&) {
  return 12;
}
inline uint64_t EncodedSize(const glm::mat4&) {
  return 64;
}
inline uint64_t EncodedSize(const std::string& v) {
  return 4 + v.size();
}
inline uint64_t EncodedSize(const CountingPointManager::ColorPoint&) {
  return 20;
}
inline uint64_t EncodedSize(const DecoratorToolManager::Arrow&) {
  return 88;
}
inline uint64_t EncodedSize(const DecoratorToolManager::Box&) {
  return 72;
}
inline uint64_t EncodedSize(const MeasuringToolManager::AngleAnchor&) {
  return 40;
}
inline uint64_t EncodedSize(const MeasuringToolManager::Anchor&) {
  return 20;
}
inline uint64_t EncodedSize(const DrawingManager::DrawingNode&) {
  return 50;
}
inline uint64_t EncodedSize(const MaskStroke&) {
  return 84;
}
inline uint64_t EncodedSize(const WhiteboardStroke&) {
  return 36;
}
inline uint64_t EncodedSize(const LabelManager::PlacedLabelInfo& v) {
  return 20 + v.text.size();
}
inline uint64_t EncodedSize(const OnionTrackingManager::OnionPointSeries& v) {
  return 16 + 16 * uint64_t(v.m_framePositions.size());
}
inline uint64_t EncodedSize(const Raster& v) {
  return 16 + v.GetDataSize();
}

template <typename A, typename B>
uint64_t EncodedSize(const std::pair<A, B>& v) {
  return EncodedSize(v.first) + EncodedSize(v.second);
}
template <typename T>
uint64_t EncodedSize(const std::vector<T>& v) {
  uint64_t size = 4;
  for (const T& item : v) size += EncodedSize(item);
  return size;
}
template <typename K, typename V>
uint64_t EncodedSize(const std::map<K, V>& v) {
  uint64_t size = 4;
  for (const auto& [key, value] : v) size += EncodedSize(key) + EncodedSize(value);
  return size;
}

// ---- Payloads of single updates that are not a stored value ------------------------------
// Confetti: the time (double), then the flag (bool).
void WriteConfetti(QF::FileHandle file, double time, bool flag);
// Cut planes: an int32 count, then each plane (vec4).
void WriteCutplanes(QF::FileHandle file, const std::vector<glm::vec4>& planes);
// Region of interest: the lower corner, then the upper corner (vec3 each).
void WriteROI(QF::FileHandle file, const glm::vec3& lower, const glm::vec3& upper);
// The bytes a counting-point colour map takes: 4 + 8 per entry.
inline uint64_t CountingPointColorMapSize(const std::map<int32_t, int32_t>& map) {
  return EncodedSize(map);
}

}  // namespace StateSync
