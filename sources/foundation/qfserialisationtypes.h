// The QFSerialisation layouts of the engine's own types: rasters and the records of the
// annotation and tracing managers. Include this header (it includes the framework's) wherever
// such values are written or read; vectors and maps of them follow the container layouts.
//
// Raster: int32 type, int32 size x, y, z, then the voxel bytes as held (its byte length).
// Records, fields in order (flags and handles are not stored):
//   ColorPoint        position (3 float), color, uniqueID (int32)                 20 bytes
//   Arrow             a, b (4 float each), threshold_along (2 float), color,
//                     alternativeColor (4 int32 each), length, aRadius, bRadius, id 88 bytes
//   Box               min, max (4 float each), color, alternativeColor (4 int32),
//                     edgeRadius, id                                               72 bytes
//   AngleAnchor       10 float                                                      40 bytes
//   Anchor            5 float                                                       20 bytes
//   PlacedLabelInfo   position (3 float), text (string), scale (float)   20 + text length
//   OnionPointSeries  m_color (3 int32), m_framePositions (map int32 -> vec3)
//                                                                   16 + 16 per frame
//   SWCP::Vertex      the tracing's vertex record: id (int64), x, y, z (double),
//                     radius (float), visited (uint8 0 or 1), type (int32); note that
//                     visited comes before type, unlike in the struct      41 bytes
//   SWCP::Edge        idParent, idChild (int64)                             16 bytes
//   DrawingNode       position, normal, color (3 float each), size (float),
//                     strokeId (uint16), kind, brushType (int32)                   50 bytes
//   ProofSession      visitedRegionCount, regionCount, falseNegatives, falsePositives,
//                     currentRegion, samplingStep, originalCount, finalCount (int32),
//                     totalCountPredicted, totalTimeToProof, percentOfVolumeProofed,
//                     sampleMean, sampleStandardDeviation, samplingError (float),
//                     regionSize, lowerCorner, upperCorner (3 float each)     92 bytes, then
//                     visitedRegions (vector int32), regionOrigins (vector vec3),
//                     timePerRegion (map int32 -> float), countPerRegion (map int32 -> int32)
#pragma once

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/swcmanager/swcp.h"
#include "foundation/voxels/raster.h"
#include "qfframework/qfserialisation.h"

namespace QFSerialisation {

// A raster header with a type outside 0..19, a negative size, a size whose voxels could not
// be addressed, or a padded length beyond the bytes left throws the ReadInt error before
// anything is allocated.
void WriteValue(Stream& s, const Raster& v);
void ReadValue(Stream& s, Raster& v);
void WriteValue(Stream& s, const CountingPointManager::ColorPoint& v);
void ReadValue(Stream& s, CountingPointManager::ColorPoint& v);
void WriteValue(Stream& s, const DecoratorToolManager::Arrow& v);
void ReadValue(Stream& s, DecoratorToolManager::Arrow& v);
void WriteValue(Stream& s, const DecoratorToolManager::Box& v);
void ReadValue(Stream& s, DecoratorToolManager::Box& v);
void WriteValue(Stream& s, const MeasuringToolManager::AngleAnchor& v);
void ReadValue(Stream& s, MeasuringToolManager::AngleAnchor& v);
void WriteValue(Stream& s, const MeasuringToolManager::Anchor& v);
void ReadValue(Stream& s, MeasuringToolManager::Anchor& v);
void WriteValue(Stream& s, const LabelManager::PlacedLabelInfo& v);
void ReadValue(Stream& s, LabelManager::PlacedLabelInfo& v);
void WriteValue(Stream& s, const OnionTrackingManager::OnionPointSeries& v);
void ReadValue(Stream& s, OnionTrackingManager::OnionPointSeries& v);
void WriteValue(Stream& s, const SWCP::Vertex& v);
void ReadValue(Stream& s, SWCP::Vertex& v);
void WriteValue(Stream& s, const SWCP::Edge& v);
void ReadValue(Stream& s, SWCP::Edge& v);
void WriteValue(Stream& s, const DrawingManager::DrawingNode& v);
void ReadValue(Stream& s, DrawingManager::DrawingNode& v);
void WriteValue(Stream& s, const ProofSession& v);
void ReadValue(Stream& s, ProofSession& v);

// The fixed parts of the layouts above, for the container readers' count checks.
OV_QF_MINIMUM_SIZE(Raster, 16)
OV_QF_MINIMUM_SIZE(CountingPointManager::ColorPoint, 20)
OV_QF_MINIMUM_SIZE(DecoratorToolManager::Arrow, 88)
OV_QF_MINIMUM_SIZE(DecoratorToolManager::Box, 72)
OV_QF_MINIMUM_SIZE(MeasuringToolManager::AngleAnchor, 40)
OV_QF_MINIMUM_SIZE(MeasuringToolManager::Anchor, 20)
OV_QF_MINIMUM_SIZE(LabelManager::PlacedLabelInfo, 20)
OV_QF_MINIMUM_SIZE(OnionTrackingManager::OnionPointSeries, 16)
OV_QF_MINIMUM_SIZE(SWCP::Vertex, 41)
OV_QF_MINIMUM_SIZE(SWCP::Edge, 16)
OV_QF_MINIMUM_SIZE(DrawingManager::DrawingNode, 50)
OV_QF_MINIMUM_SIZE(ProofSession, 108)

// Tracking series under the names their callers use. A series record is its colour (three
// int32) then its frame positions; a series map record an int32 count, then per series the
// int32 number and a series record. Readers set entries one by one: positions and series
// already held and absent from the record stay; a series read over one already held
// replaces it whole (its grab handle goes and it is marked dirty). Counts are checked as
// for every container; a record that ends early throws with the entries read so far kept.
void WriteFramePositions(QF::FileHandle& file, const std::map<int, glm::vec3>& positions);
void ReadFramePositions(QF::FileHandle& file, std::map<int, glm::vec3>& positions);
void WriteOnionPointSeries(QF::FileHandle& file,
                           const OnionTrackingManager::OnionPointSeries& series);
void ReadOnionPointSeries(QF::FileHandle& file, OnionTrackingManager::OnionPointSeries& series);
void WriteOnionSeriesMap(QF::FileHandle& file,
                         const std::map<int, OnionTrackingManager::OnionPointSeries>& series);
void ReadOnionSeriesMap(QF::FileHandle& file,
                        std::map<int, OnionTrackingManager::OnionPointSeries>& series);

}  // namespace QFSerialisation
