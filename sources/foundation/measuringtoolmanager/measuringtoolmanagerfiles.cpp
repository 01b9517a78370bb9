// MeasuringToolManager: measurement files.
//
// CSV (polylines only): the header "x1,y1,z1,...,xn,yn,zn", then one line per polyline with
// every coordinate written "%f," (so a line ends in a comma). On import a line's values are
// taken three at a time; values that do not make a full triple are dropped, so a line
// without one makes no polyline.
// JSON: {"measurements": [{"anchors": [{"x","y","z"}...], "length"}...] or null,
//        "angles": [{"position","ref1","ref2": {"x","y","z"}, "angle"}...] or null}.
// Imports read and convert the whole file before any record changes; exports replace the
// target atomically and report whether it was written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <json/value.h>
#include <json/writer.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"

namespace {

using Frame = ProjectIO::CoordinateFrame;
using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;

// A measurement file of more than this is not one.
constexpr uint64_t kMaxMeasurementFile = uint64_t(1) << 30;

// On failure `text` may already have been resized or partly filled, so callers use it only after
// true.
bool ReadMeasurementFile(const boost::filesystem::path& path, std::string& text) {
  QF::FileHandle file;
  try {
    // A failed open that throws a standard exception leaves the handle invalid, so it ends in the
    // same false as an open that merely gives no file.
    file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  } catch (const std::exception&) {
  }
  if (!file.Valid()) return false;
  const uint64_t size = file.GetSize();
  // Tested before the resize, so an oversized file costs no memory.
  if (size > kMaxMeasurementFile) return false;
  text.resize(size_t(size));
  file.Seek(0);
  uint64_t read = 0;
  // An empty file counts as read; the importers refuse it later for its content. A read that
  // delivers fewer bytes than the size is a failure.
  return size == 0 || (file.Read(text.data(), size, &read) && read == size);
}

// Reports the failure itself, so the exports just pass the result on.
bool WriteMeasurementFile(const boost::filesystem::path& path, const std::string& text) {
  const std::string target = path.string();
  if (Platform::ReplaceFileContent(target, text, Platform::ReplacementMode(target))) return true;
  PrintFunc(2, "Measurement file %s cannot be written.", target.c_str());
  return false;
}

// A whole CSV value: empty reads as 0; anything but one finite number is refused.
bool ParseCsvValue(const std::string& piece, float& value) {
  // `begin` stays valid because `piece` outlives the parsing and is not changed.
  const char* begin = piece.c_str();
  while (*begin == ' ' || *begin == '\t' || *begin == '\r') ++begin;
  // A blank value between commas therefore counts as a coordinate: "1,,3" is the point (1, 0, 3).
  if (*begin == '\0') {
    value = 0.0f;
    return true;
  }
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older ERANGE would
  // otherwise refuse a good value.
  errno = 0;
  const double parsed = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(parsed)) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  // Something is left after the number, as in "12abc" or "1 2", so the piece is not one number.
  if (*end != '\0') return false;
  value = float(parsed);
  return true;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  // A text of blanks only has no first character to cut from; without this return, substr would
  // throw for the npos start.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// There is one piece more than there are separators: "1,2,3," gives "1", "2", "3" and "", and an
// empty text gives one empty piece.
std::vector<std::string> SplitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    // Continues behind the separator. When that was the last character, the next round finds
    // nothing and adds the empty final piece.
    start = at + 1;
  }
  return pieces;
}

// A polyline through `points`; its lengths are taken between the points times `scale` (the
// voxel size for points in voxels, so that lengths are physical).
MeasuringToolManager::Polyline MakePolyline(const std::vector<glm::vec3>& points,
                                            const glm::vec3& scale = glm::vec3(1.0f)) {
  MeasuringToolManager::Polyline polyline;
  float total = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    // Only the lengths are scaled; the anchors keep the points as given. Points (0,0,0) and
    // (3,4,0) with scale 10 on each axis give a segment of 50.
    const float segment = i == 0 ? 0.0f : glm::distance(points[i - 1] * scale, points[i] * scale);
    total += segment;
    polyline.push_back({points[i], segment, total});
  }
  return polyline;
}

Json::Value PointValue(const glm::vec3& p) {
  Json::Value value(Json::objectValue);
  value["x"] = double(p.x);
  value["y"] = double(p.y);
  value["z"] = double(p.z);
  return value;
}

// A number member of an object: missing or null reads as 0; any other non-number is an error.
bool ReadJsonNumber(const Json::Value& object, const char* name, float& out) {
  // The const lookup yields a null value for a missing name and adds nothing to the object. It
  // needs an object or null, which ReadJsonPoint makes sure of before calling.
  const Json::Value& member = object[name];
  if (member.isNull()) {
    out = 0.0f;
    return true;
  }
  // Booleans pass as 0 or 1; strings are refused even when they spell a number.
  if (!member.isNumeric() && !member.isBool()) return false;
  out = member.asFloat();
  // Tested after the conversion, so a number that is infinite as a float is refused as well.
  return std::isfinite(out);
}

// A null point is the origin and a missing coordinate is 0, so {"x": 5} reads as (5, 0, 0). A
// value that is neither null nor an object is refused.
bool ReadJsonPoint(const Json::Value& value, glm::vec3& out) {
  if (value.isNull()) {
    out = glm::vec3(0.0f);
    return true;
  }
  return value.isObject() && ReadJsonNumber(value, "x", out.x) &&
         ReadJsonNumber(value, "y", out.y) && ReadJsonNumber(value, "z", out.z);
}

// A member that holds a list: missing or null is an empty list, an array its elements.
bool ReadJsonList(const Json::Value& object, const char* name, Json::Value& out) {
  // Anything that is not an object is treated as having no such member. A file whose root is an
  // array thus gives two empty lists, and IngestJSON refuses it as holding no measurement.
  const Json::Value& member = object.isObject() ? object[name] : Json::Value::nullSingleton();
  if (member.isNull()) {
    out = Json::Value(Json::arrayValue);
    return true;
  }
  if (!member.isArray()) return false;
  out = member;
  return true;
}

}  // namespace

bool MeasuringToolManager::DumpCSV(const boost::filesystem::path& path, const Frame& frame) {
  std::string text = "x1,y1,z1,...,xn,yn,zn\n";
  // Large enough for any float: the widest "%f," output is a sign, 39 digits, the point, six
  // decimals and the comma, 48 characters.
  char number[64];
  for (const Polyline& polyline : m_distanceMeasurements) {
    for (const Anchor& a : polyline) {
      // Positions are made physical about the centre first, which is the form the frame conversion
      // is told to expect; in a voxel project the raw positions would be in the wrong unit.
      const glm::vec3 p =
          frame.ToCustomFrame(PhysicalPosition(a.position), Frame::Center, Frame::PhysicalUnits);
      for (int c = 0; c < 3; ++c) {
        std::snprintf(number, sizeof number, "%f,", double(p[c]));
        text += number;
      }
    }
    // A polyline without anchors leaves a blank line, which IngestCSV passes over.
    text += "\n";
  }
  return WriteMeasurementFile(path, text);
}

// Replaces the polylines in the records and in memory; the angles stay as they are. Each `return
// false` comes before the first deletion, so a refused file leaves the stored measurements
// untouched.
bool MeasuringToolManager::IngestCSV(const boost::filesystem::path& path) {
  std::string text;
  if (!ReadMeasurementFile(path, text)) {
    PrintFunc(1,
              "Path provided to MeasuringToolManager::IngestCSV could not be used to open file.");
    PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  std::vector<Polyline> polylines;
  std::vector<std::string> lines = SplitKeepingEmpty(text, '\n');
  // Starts behind the header line, whose content is not checked. `l` counts from 0, so the
  // messages add 1.
  for (size_t l = 1; l < lines.size(); ++l) {
    std::vector<glm::vec3> points;
    // Trimming takes off the carriage return of a Windows line ending, so that the last piece of
    // such a line is seen as empty.
    const std::vector<std::string> pieces = SplitKeepingEmpty(Trim(lines[l]), ',');
    std::vector<float> values(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
      if (!ParseCsvValue(pieces[i], values[i])) {
        PrintFunc(1, "Measurement file %s: line %zu holds \"%s\", which is not a number.",
                  path.string().c_str(), l + 1, pieces[i].c_str());
        return false;
      }
    // Each anchor is "x,y,z," (the export ends a line on a comma): whole triples only.
    size_t count = values.size();
    // "1,2,3," splits into four pieces, of which three count. A blank line is one empty piece and
    // ends up with none.
    if (count > 0 && Trim(pieces.back()).empty()) --count;
    // One bad line refuses the whole file: "1,2," leaves 2 numbers, and guessing the third would
    // shift or invent an anchor.
    if (count % 3 != 0) {
      PrintFunc(1,
                "Measurement file %s: line %zu holds %zu numbers, which are no whole x,y,z "
                "anchors; nothing is imported.",
                path.string().c_str(), l + 1, count);
      return false;
    }
    for (size_t i = 0; i + 3 <= count; i += 3)
      points.emplace_back(values[i], values[i + 1], values[i + 2]);
    if (!points.empty()) polylines.push_back(MakePolyline(points));
  }
  // A file without a measurement would replace every stored one by none.
  if (polylines.empty()) {
    PrintFunc(1, "Measurement file %s holds no measurement; nothing is imported.",
              path.string().c_str());
    return false;
  }

  // The old records go first, because a shorter list or a shorter polyline would overwrite only
  // part of them. The label positions belong to the old polylines and go with them.
  m_db.DeleteExperimentPrefix("distanceMeasurements::");
  m_db.DeleteExperimentPrefix("measurementsLabelPos::");
  // Set to zero and raised after each polyline's anchors are written, so the stored number does
  // not run ahead of the records it stands for.
  m_db.WriteInt("numberOfMeasurements", 0);
  m_distanceMeasurements.clear();
  const glm::vec3 voxel = ReadVoxelSize();
  for (Polyline& polyline : polylines) {
    // Polylines and anchors are numbered from 1 in the records, while the lists count from 0.
    const int n = int(m_distanceMeasurements.size()) + 1;
    for (size_t i = 0; i < polyline.size(); ++i)
      WriteAnchorRecord(n, int(i) + 1, polyline[i], voxel);
    // The move empties the source, so the anchor records have to be written before it.
    m_distanceMeasurements.push_back(std::move(polyline));
    m_db.WriteInt("numberOfMeasurements", n);
  }
  return true;
}

bool MeasuringToolManager::DumpJSON(const boost::filesystem::path& path, const Frame& frame) {
  Json::Value root(Json::objectValue);
  // append turns the null into an array. With no polylines the member stays null in the file, and
  // ReadJsonList reads that as an empty list.
  Json::Value measurements(Json::nullValue);
  for (const Polyline& polyline : m_distanceMeasurements) {
    std::vector<glm::vec3> points;
    for (const Anchor& a : polyline)
      points.push_back(
          frame.ToCustomFrame(PhysicalPosition(a.position), Frame::Center, Frame::PhysicalUnits));
    // The length is taken again from the exported points, so it agrees with the coordinates beside
    // it. They are already physical, so no scale is passed.
    const Polyline converted = MakePolyline(points);
    Json::Value measurement(Json::objectValue);
    Json::Value anchors(Json::arrayValue);
    for (const glm::vec3& p : points) anchors.append(PointValue(p));
    measurement["anchors"] = anchors;
    measurement["length"] = double(converted.empty() ? 0.0f : converted.back().totalLength);
    measurements.append(measurement);
  }
  Json::Value angles(Json::nullValue);
  for (const AngleAnchor& a : m_angleMeasurements) {
    const glm::vec3 position =
        frame.ToCustomFrame(PhysicalPosition(a.position), Frame::Center, Frame::PhysicalUnits);
    const glm::vec3 ref1 =
        frame.ToCustomFrame(PhysicalPosition(a.ref1), Frame::Center, Frame::PhysicalUnits);
    const glm::vec3 ref2 =
        frame.ToCustomFrame(PhysicalPosition(a.ref2), Frame::Center, Frame::PhysicalUnits);
    Json::Value angle(Json::objectValue);
    angle["position"] = PointValue(position);
    angle["ref1"] = PointValue(ref1);
    angle["ref2"] = PointValue(ref2);
    // Recomputed from the converted points for the same reason, instead of copying the angle in
    // memory.
    angle["angle"] = double(ComputeAngle(ref1, position, ref2));
    angles.append(angle);
  }
  root["measurements"] = measurements;
  root["angles"] = angles;
  return WriteMeasurementFile(path, Json::StyledWriter().write(root));
}

// Replaces the records of both polylines and angles but leaves the lists in memory alone. The
// "length" and "angle" members of the file are not read; both are computed from the points.
bool MeasuringToolManager::IngestJSON(const boost::filesystem::path& path, const Frame& frame) {
  std::string text;
  if (!ReadMeasurementFile(path, text)) {
    PrintFunc(1, "Measurement file %s cannot be read.", path.string().c_str());
    return false;
  }
  Json::Value root;
  std::string reason;
  if (!QF::ParseJson(text, root, &reason)) {
    PrintFunc(2, "Error parsing json file\n");
    PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // Always gives false, so each check can report its reason and leave the function in one
  // statement.
  auto refuse = [&path](const char* what) {
    PrintFunc(1, "Measurement file %s: %s; nothing is imported.", path.string().c_str(), what);
    return false;
  };
  // Everything is converted before the first record changes.
  Json::Value list;
  // `list` holds a copy and is used again for the angles, so the loop over the measurements has to
  // be finished by then.
  if (!ReadJsonList(root, "measurements", list)) return refuse("\"measurements\" is not a list");
  std::vector<Polyline> polylines;
  for (const Json::Value& element : list) {
    Json::Value anchors;
    if (!(element.isObject() || element.isNull()) || !ReadJsonList(element, "anchors", anchors))
      return refuse("a measurement is not an object with a list of anchors");
    std::vector<glm::vec3> points;
    for (const Json::Value& anchor : anchors) {
      glm::vec3 p;
      if (!ReadJsonPoint(anchor, p)) return refuse("an anchor is not a point of numbers");
      // Turns the file's coordinates into voxels about the centre, the form in which the records
      // keep positions.
      points.push_back(frame.FromCustomFrame(p, Frame::Center, Frame::Voxels));
    }
    // The records hold voxels, their lengths and angles physical units.
    polylines.push_back(MakePolyline(points, frame.GetVoxelSize()));
  }
  if (!ReadJsonList(root, "angles", list)) return refuse("\"angles\" is not a list");
  std::vector<AngleAnchor> angles;
  for (const Json::Value& element : list) {
    AngleAnchor a;
    if (!(element.isObject() || element.isNull()) ||
        !ReadJsonPoint(element.isObject() ? element["position"] : Json::Value(), a.position) ||
        !ReadJsonPoint(element.isObject() ? element["ref1"] : Json::Value(), a.ref1) ||
        !ReadJsonPoint(element.isObject() ? element["ref2"] : Json::Value(), a.ref2))
      return refuse("an angle is not three points of numbers");
    a.position = frame.FromCustomFrame(a.position, Frame::Center, Frame::Voxels);
    a.ref1 = frame.FromCustomFrame(a.ref1, Frame::Center, Frame::Voxels);
    a.ref2 = frame.FromCustomFrame(a.ref2, Frame::Center, Frame::Voxels);
    const glm::vec3 voxel = frame.GetVoxelSize();
    // Voxels with unequal sides distort angles, so the points are scaled first: with voxel (1, 1,
    // 2) a leg (0, 1, 1) is really (0, 1, 2), which is 63.4 degrees from the y axis and not 45.
    a.angle = ComputeAngle(a.ref1 * voxel, a.position * voxel, a.ref2 * voxel);
    angles.push_back(a);
  }
  // One filled list is enough. The other is then replaced by nothing: a file with only angles
  // removes the stored polylines.
  if (polylines.empty() && angles.empty()) return refuse("it holds no measurement");

  m_db.DeleteExperimentPrefix("distanceMeasurements::");
  m_db.DeleteExperimentPrefix("measurementsLabelPos::");
  int count = 0;
  for (const Polyline& polyline : polylines) {
    ++count;
    // The positions are already in voxels, so the voxel size passed on is 1 and the division
    // leaves them unchanged.
    for (size_t i = 0; i < polyline.size(); ++i)
      WriteAnchorRecord(count, int(i) + 1, polyline[i], glm::vec3(1.0f));
  }
  m_db.WriteInt("numberOfMeasurements", count);
  m_db.DeleteExperimentPrefix("angleMeasurements::");
  int k = 0;
  // The increment comes before the call, so angle numbers start at 1 and `k` ends as the newest
  // number, or 0 without angles.
  for (const AngleAnchor& a : angles) WriteAngleRecord(++k, a);
  m_db.WriteInt("numberOfAngles", k);
  return true;
}
