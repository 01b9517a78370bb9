/*
 * Converts tool, tracing and session data to and from a binary stream, with a WriteValue and a
 * ReadValue for each type. The stream carries no field names, so each reader has to take the
 * fields in the order and width in which its writer put them; changing one side alone, or both
 * while old data exists, shifts everything after that point. Composite members go through further
 * WriteValue and ReadValue overloads, which lets maps and lists of these types nest. The functions
 * taking a file handle pass whole values on to the generic Write and Read.
 */
#include "foundation/qfserialisationtypes.h"

namespace QFSerialisation {

// Stores type, size and then the pixel memory as one block, row padding included. The block's
// length is not stored: the reader derives it from type and size, so the padding rule is part of
// the format.
void WriteValue(Stream& s, const Raster& v) {
  WriteInt(s, static_cast<int32_t>(v.GetDataType()));
  WriteValue(s, v.GetSize());
  // A raster without data ends after its size, and no pointer to its first line is requested.
  if (v.GetDataSize() != 0 && !s.file.Write(v.GetScanLinePtr(0, 0), v.GetDataSize()))
    Fail("Write", 78);
}

void ReadValue(Stream& s, Raster& v) {
  int32_t type = 0;
  glm::ivec3 size;
  ReadInt(s, type);
  ReadValue(s, size);
  // Tested as a plain integer before the cast to the enum. A new data type has to lie between R8
  // and RGBAHF, or its rasters would be written but refused here.
  if (type < Raster::R8 || type > Raster::RGBAHF) Fail("ReadInt", 191);
  // An extent of 0 is allowed and describes an empty raster.
  if (size.x < 0 || size.y < 0 || size.z < 0) Fail("ReadInt", 191);
  const Raster::DataType rasterType = static_cast<Raster::DataType>(type);
  const uint64_t length = Raster::GetPaddedLength(rasterType, size);
  // A length of 0 for a size with voxels means they could not be addressed at all.
  if (length == 0 && size.x > 0 && size.y > 0 && size.z > 0) Fail("ReadInt", 191);
  // Compared before anything is allocated: a damaged size asking for 4096 bytes when 100 are left
  // fails here instead of reserving memory first. The code below relies on Fail not returning.
  if (length > BytesLeft(s)) Fail("ReadInt", 191);
  v = Raster::ConstructEmpty(rasterType, size);
  // The test above covers this read only as long as ConstructEmpty allocates the length that
  // GetPaddedLength reports.
  if (v.GetDataSize() != 0 && !s.file.Read(v.GetScanLinePtr(0, 0), v.GetDataSize()))
    Fail("Read", 159);
}

void WriteValue(Stream& s, const CountingPointManager::ColorPoint& v) {
  WriteValue(s, v.position);
  WriteInt(s, v.color);
  WriteInt(s, v.uniqueID);
}
void ReadValue(Stream& s, CountingPointManager::ColorPoint& v) {
  ReadValue(s, v.position);
  ReadInt(s, v.color);
  ReadInt(s, v.uniqueID);
}

// Neighbouring fields of the same type, such as aRadius and bRadius, can be swapped on one side
// without any read error; the values would simply land in the wrong members.
void WriteValue(Stream& s, const DecoratorToolManager::Arrow& v) {
  WriteValue(s, v.a);
  WriteValue(s, v.b);
  WriteValue(s, v.threshold_along);
  WriteValue(s, v.color);
  WriteValue(s, v.alternativeColor);
  WriteFloat(s, v.length);
  WriteFloat(s, v.aRadius);
  WriteFloat(s, v.bRadius);
  WriteInt(s, v.id);
}
void ReadValue(Stream& s, DecoratorToolManager::Arrow& v) {
  ReadValue(s, v.a);
  ReadValue(s, v.b);
  ReadValue(s, v.threshold_along);
  ReadValue(s, v.color);
  ReadValue(s, v.alternativeColor);
  ReadFloat(s, v.length);
  ReadFloat(s, v.aRadius);
  ReadFloat(s, v.bRadius);
  ReadInt(s, v.id);
}

void WriteValue(Stream& s, const DecoratorToolManager::Box& v) {
  WriteValue(s, v.min);
  WriteValue(s, v.max);
  WriteValue(s, v.color);
  WriteValue(s, v.alternativeColor);
  WriteFloat(s, v.edgeRadius);
  WriteInt(s, v.id);
}
void ReadValue(Stream& s, DecoratorToolManager::Box& v) {
  ReadValue(s, v.min);
  ReadValue(s, v.max);
  ReadValue(s, v.color);
  ReadValue(s, v.alternativeColor);
  ReadFloat(s, v.edgeRadius);
  ReadInt(s, v.id);
}

// The angle is stored next to its three points and is not computed again on reading.
void WriteValue(Stream& s, const MeasuringToolManager::AngleAnchor& v) {
  WriteValue(s, v.position);
  WriteValue(s, v.ref1);
  WriteValue(s, v.ref2);
  WriteFloat(s, v.angle);
}
void ReadValue(Stream& s, MeasuringToolManager::AngleAnchor& v) {
  ReadValue(s, v.position);
  ReadValue(s, v.ref1);
  ReadValue(s, v.ref2);
  ReadFloat(s, v.angle);
}

// Both lengths are restored as stored, so whoever moves an anchor has to update them before it is
// written.
void WriteValue(Stream& s, const MeasuringToolManager::Anchor& v) {
  WriteValue(s, v.position);
  WriteFloat(s, v.segmentLength);
  WriteFloat(s, v.totalLength);
}
void ReadValue(Stream& s, MeasuringToolManager::Anchor& v) {
  ReadValue(s, v.position);
  ReadFloat(s, v.segmentLength);
  ReadFloat(s, v.totalLength);
}

void WriteValue(Stream& s, const LabelManager::PlacedLabelInfo& v) {
  WriteValue(s, v.position);
  // The text is the one part of variable length. The scale is found only if the reader consumes
  // exactly the bytes that WriteString produced.
  WriteString(s, v.text);
  WriteFloat(s, v.scale);
}
void ReadValue(Stream& s, LabelManager::PlacedLabelInfo& v) {
  ReadValue(s, v.position);
  ReadStringBlock(s, v.text);
  ReadFloat(s, v.scale);
}

void WriteValue(Stream& s, const OnionTrackingManager::OnionPointSeries& v) {
  WriteValue(s, v.m_color);
  WriteValue(s, v.m_framePositions);
}
void ReadValue(Stream& s, OnionTrackingManager::OnionPointSeries& v) {
  ReadValue(s, v.m_color);
  ReadValue(s, v.m_framePositions);
}

// Written field by field, so padding in the struct never reaches the stream. A vertex takes 41
// bytes: 8 for the id, 24 for the coordinates, 4 for the radius, 1 for the flag and 4 for the
// type.
void WriteValue(Stream& s, const SWCP::Vertex& v) {
  WriteInt64(s, v.id);
  WriteDouble(s, v.x);
  WriteDouble(s, v.y);
  WriteDouble(s, v.z);
  WriteFloat(s, v.radius);
  WriteByte(s, static_cast<uint8_t>(v.visited ? 1 : 0));
  WriteInt(s, v.type);
}
void ReadValue(Stream& s, SWCP::Vertex& v) {
  // The flag is read into a byte first because its stored width is one byte, whatever the size of
  // a bool. Any value other than 0 counts as true.
  uint8_t visited = 0;
  ReadInt64(s, v.id);
  ReadDouble(s, v.x);
  ReadDouble(s, v.y);
  ReadDouble(s, v.z);
  ReadFloat(s, v.radius);
  ReadByte(s, visited);
  ReadInt(s, v.type);
  v.visited = visited != 0;
}

// The ends are stored as 64-bit ids, the width that Vertex::id has in the stream.
void WriteValue(Stream& s, const SWCP::Edge& v) {
  WriteInt64(s, v.idParent);
  WriteInt64(s, v.idChild);
}
void ReadValue(Stream& s, SWCP::Edge& v) {
  ReadInt64(s, v.idParent);
  ReadInt64(s, v.idChild);
}

void WriteValue(Stream& s, const DrawingManager::DrawingNode& v) {
  WriteValue(s, v.position);
  WriteValue(s, v.normal);
  WriteValue(s, v.color);
  WriteFloat(s, v.size);
  // Only 16 bits wide, while the two fields after it take 32; the reader has to use the matching
  // call for each.
  WriteUInt16(s, v.strokeId);
  WriteInt(s, v.kind);
  WriteInt(s, v.brushType);
}
void ReadValue(Stream& s, DrawingManager::DrawingNode& v) {
  ReadValue(s, v.position);
  ReadValue(s, v.normal);
  ReadValue(s, v.color);
  ReadFloat(s, v.size);
  ReadUInt16(s, v.strokeId);
  ReadInt(s, v.kind);
  ReadInt(s, v.brushType);
}

// From here on, plain functions on a file handle give callers a fixed signature per type, without
// a Stream of their own.
void WriteFramePositions(QF::FileHandle& file, const std::map<int, glm::vec3>& positions) {
  Write(file, positions);
}
void ReadFramePositions(QF::FileHandle& file, std::map<int, glm::vec3>& positions) {
  Read(file, positions);
}
void WriteOnionPointSeries(QF::FileHandle& file,
                           const OnionTrackingManager::OnionPointSeries& series) {
  Write(file, series);
}
void ReadOnionPointSeries(QF::FileHandle& file, OnionTrackingManager::OnionPointSeries& series) {
  Read(file, series);
}
// Each series in the map is encoded by the OnionPointSeries overload above, so a change there
// alters this format too.
void WriteOnionSeriesMap(QF::FileHandle& file,
                         const std::map<int, OnionTrackingManager::OnionPointSeries>& series) {
  Write(file, series);
}
void ReadOnionSeriesMap(QF::FileHandle& file,
                        std::map<int, OnionTrackingManager::OnionPointSeries>& series) {
  Read(file, series);
}

void WriteValue(Stream& s, const ProofSession& v) {
  // The order inside these lists is the order in the stream. The 8 integers and 6 floats take 32 +
  // 24 = 56 bytes ahead of the region data, so inserting a value moves everything behind it.
  for (int32_t value : {v.visitedRegionCount, v.regionCount, v.falseNegatives, v.falsePositives,
                        v.currentRegion, v.samplingStep, v.originalCount, v.finalCount})
    WriteInt(s, value);
  for (float value : {v.totalCountPredicted, v.totalTimeToProof, v.percentOfVolumeProofed,
                      v.sampleMean, v.sampleStandardDeviation, v.samplingError})
    WriteFloat(s, value);
  WriteValue(s, v.regionSize);
  WriteValue(s, v.lowerCorner);
  WriteValue(s, v.upperCorner);
  WriteValue(s, v.visitedRegions);
  WriteValue(s, v.regionOrigins);
  WriteValue(s, v.timePerRegion);
  WriteValue(s, v.countPerRegion);
}
void ReadValue(Stream& s, ProofSession& v) {
  // The lists hold addresses so that the loop fills the members themselves. They must name the
  // same fields in the same order as the writer's lists.
  for (int32_t* value :
       {&v.visitedRegionCount, &v.regionCount, &v.falseNegatives, &v.falsePositives,
        &v.currentRegion, &v.samplingStep, &v.originalCount, &v.finalCount})
    ReadInt(s, *value);
  for (float* value : {&v.totalCountPredicted, &v.totalTimeToProof, &v.percentOfVolumeProofed,
                       &v.sampleMean, &v.sampleStandardDeviation, &v.samplingError})
    ReadFloat(s, *value);
  ReadValue(s, v.regionSize);
  ReadValue(s, v.lowerCorner);
  ReadValue(s, v.upperCorner);
  ReadValue(s, v.visitedRegions);
  ReadValue(s, v.regionOrigins);
  ReadValue(s, v.timePerRegion);
  ReadValue(s, v.countPerRegion);
}

}  // namespace QFSerialisation
