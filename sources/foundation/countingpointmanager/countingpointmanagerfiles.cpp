// CountingPointManager: the dumps and imports of counting-point files.
#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include <json/value.h>
#include <json/writer.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/qfserialisationtypes.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"
#include "qfframework/stringconversions.h"

// What an import read of its file: the points, or the one line that says why the file is
// refused, and the warnings to give once the points are stored.
struct CountingPointManager::FileRead {
  std::vector<ColorPoint> points;
  std::string problem;  // empty when the file was read whole
  std::vector<std::string> warnings;
};

namespace {

using Frame = ProjectIO::CoordinateFrame;

// Import files are read whole; a counting file of more than this is not one.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

// The statistics block of the last proofreading session; empty when none ran.
std::string StatisticsBlock(const ProofSession& s, bool json) {
  if (!(s.totalTimeToProof > 0.0f)) return std::string();
  const char* p = json ? "* " : "# ";
  std::string text = json ? "/**\n" : "/###\n";
  text += p + std::string("Proofreading Statistics\n");
  text += p + FormatText("%d of %d Regions Proofed\n", s.visitedRegionCount, s.regionCount);
  text += p + FormatText("Percent of Volume Proofed: %f\n", double(s.percentOfVolumeProofed));
  text += p + FormatText("False Positives (Deletions): %d\n", s.falsePositives);
  text += p + FormatText("False Negatives (Additions): %d\n", s.falseNegatives);
  text += p + FormatText("Sample Mean: %f\n", double(s.sampleMean));
  text += p + FormatText("Sample Standard Deviation: %f\n", double(s.sampleStandardDeviation));
  text += p + FormatText("Sampling Error: %f\n", double(2.0f * s.samplingError));
  text += p + FormatText("Original Count: %d\n", s.originalCount);
  text += p + FormatText("Final Count: %d\n", s.finalCount);
  text +=
      p + FormatText("%f +/- %f points predicted at a 95 percent confidence level\n",
                     double(s.totalCountPredicted), double(float(s.regionCount) * s.samplingError));
  text += p + FormatText("Proofread Time (s): %f\n", double(s.totalTimeToProof));
  text += json ? "**/\n" : "###\n";
  return text;
}

ProofSession StoredSession(const ProjectIO::DBAccessor& db) {
  ProofSession session;
  std::string bytes;
  if (!db.Get(db.ExperimentKey("proofSession"), bytes)) return session;
  try {
    QFSerialisation::Read(QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), {}),
                          session);
  } catch (const std::exception&) {
    session = ProofSession();
  }
  return session;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  if (!Platform::ReplaceFileContent(path, text, Platform::ReplacementMode(path))) {
    PrintFunc(2, "Counting file %s cannot be written.", path.c_str());
    return false;
  }
  return true;
}

bool ReadWhole(const std::string& path, std::string& text) {
  QF::FileHandle file;
  try {
    file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  } catch (const std::exception&) {
  }
  if (!file.Valid()) {
    std::error_code error;
    PrintFunc(2, "Counting file %s %s", path.c_str(),
              std::filesystem::exists(path, error) ? "cannot be read" : "does not exist");
    return false;
  }
  const uint64_t size = file.GetSize();
  if (size > kMaxFileBytes) {
    PrintFunc(2, "Counting file %s is too large.", path.c_str());
    return false;
  }
  text.resize(size_t(size));
  file.Seek(0);
  uint64_t read = 0;
  if (size != 0 && !(file.Read(text.data(), size, &read) && read == size)) {
    PrintFunc(2, "Counting file %s cannot be read", path.c_str());
    return false;
  }
  // A spreadsheet's UTF-8 mark before the first line is no part of it.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return true;
}

// Lines split at any run of "\r" and "\n", each with its line number in the file.
std::vector<std::pair<int, std::string>> SplitLines(const std::string& text) {
  std::vector<std::pair<int, std::string>> lines;
  int number = 1;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != '\n' && text[i] != '\r') continue;
    if (i > start) lines.emplace_back(number, text.substr(start, i - start));
    if (!end &&
        (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))))
      ++number;
    start = i + 1;
  }
  return lines;
}

// Fields split at ",": a run of commas counting as one (the CSV files), or every comma
// ending a field, empty ones included (Vaa3D markers, whose name and comment are often empty).
std::vector<std::string> SplitFields(const std::string& line, bool keepEmpty) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t comma = line.find(',', start);
    if (comma == std::string::npos) comma = line.size();
    if (keepEmpty || comma > start) fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// ---- Reading the files
// Every line of a file is a point, a header, a comment or blank; any other line refuses the
// whole file, with its number and what it should hold, and so does a file without a point:
// an import replaces the stored points only by all the points its file holds.

using ColorPoint = CountingPointManager::ColorPoint;

constexpr const char* kCsvExpected = "color,x,y,z (4 fields separated by \",\")";
constexpr const char* kMarkerExpected =
    "x,y,z[,radius,shape,name,comment,color_r,color_g,color_b] (fields separated by \",\")";
// The classes a marker's colour may become: the counting colours, not the eraser.
constexpr int kMarkerClasses = 7;
// A marker colour this near a class's colour (in RGB) is that class without a word.
constexpr float kMarkerColorTolerance = 48.0f;

using FileRead = CountingPointManager::FileRead;

std::string LineProblem(const std::string& path, int line, const std::string& what) {
  return FormatText("Counting file %s, line %d: %s", path.c_str(), line, what.c_str());
}

// What was expected and what the line holds instead, with the separator it seems to use.
std::string FieldsProblem(const char* expected, size_t found, const std::string& line) {
  std::string what =
      FormatText("expected %s, found %zu field%s", expected, found, found == 1 ? "" : "s");
  if (line.find(';') != std::string::npos)
    what += "; the line is separated by \";\"";
  else if (line.find('\t') != std::string::npos)
    what += "; the line is separated by tabs";
  return what;
}

// A field as a message quotes it: cut after a few words.
std::string Quoted(const std::string& text) {
  return "\"" + (text.size() <= 40 ? text : text.substr(0, 37) + "...") + "\"";
}

// A coordinate: the whole field (blanks and a leading '+' aside) a finite number, with a
// decimal point whatever the locale.
bool ReadCoordinate(const std::string& field, char axis, float& value, std::string& why) {
  const std::string text = Trimmed(field);
  const char* begin = text.c_str() + (text.size() > 1 && text[0] == '+' && text[1] != '-');
  const char* end = text.c_str() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (text.empty() || stop != end || error == std::errc::invalid_argument) {
    why = FormatText("the %c coordinate %s is not a number", axis, Quoted(text).c_str());
    return false;
  }
  if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
    why = FormatText("the %c coordinate %s is %s", axis, Quoted(text).c_str(),
                     std::isfinite(value) ? "out of range" : "not a finite number");
    return false;
  }
  return true;
}

bool ReadCoordinates(const std::string* fields, glm::vec3& p, std::string& why) {
  return ReadCoordinate(fields[0], 'x', p.x, why) && ReadCoordinate(fields[1], 'y', p.y, why) &&
         ReadCoordinate(fields[2], 'z', p.z, why);
}

// A colour: its id (0-7) in digits, or its name in any case.
bool ReadColor(const std::string& field, int& color, std::string& why) {
  const std::string text = Trimmed(field);
  color = -1;
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    if (text.size() <= 2) color = std::atoi(text.c_str());
  } else {
    for (int id = 0; id < 8 && color < 0; ++id)
      if (strcasecmp(text.c_str(), CountingPointManager::GetColorNameByID(id)) == 0) color = id;
  }
  if (color >= 0 && color < 8) return true;
  why = FormatText("the colour %s is neither 0-7 nor one of ", Quoted(text).c_str());
  for (int id = 0; id < 8; ++id)
    why += std::string(id ? ", " : "") + CountingPointManager::GetColorNameByID(id);
  return false;
}

// Counts the points outside the volume (`extent` voxels about its centre; no extent, no
// count) into a warning; they are imported all the same.
void NoteOutside(const std::string& path, const glm::vec3& extent, const char* what,
                 FileRead& read) {
  if (!(extent.x > 0.0f && extent.y > 0.0f && extent.z > 0.0f)) return;
  const glm::vec3 half = extent * 0.5f + 1e-3f;
  size_t outside = 0;
  for (const ColorPoint& point : read.points)
    outside += glm::any(glm::greaterThan(glm::abs(point.position), half));
  if (outside == 0) return;
  read.warnings.push_back(FormatText(
      "Counting file %s: %zu of %zu %s lie outside the volume (%g x %g x %g voxels); they are "
      "kept",
      path.c_str(), outside, read.points.size(), what, double(extent.x), double(extent.y),
      double(extent.z)));
}

FileRead ReadCsvPoints(const std::string& path, const std::string& text, const Frame& frame) {
  FileRead read;
  const std::vector<std::pair<int, std::string>> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = lines[i].first;
    const std::string line = Trimmed(lines[i].second);
    if (line.empty() || line[0] == '#' || line.rfind("color,x,y,z", 0) == 0) continue;
    const std::vector<std::string> fields = SplitFields(line, false);
    int color = 0;
    glm::vec3 p;
    std::string why;
    const bool point = fields.size() == 4 && ReadColor(fields[0], color, why) &&
                       ReadCoordinates(&fields[1], p, why);
    // The first line is the header (or the statistics block's first), whatever it holds,
    // unless it is a point.
    if (i == 0 && !point) continue;
    if (!point) {
      read.problem =
          LineProblem(path, number,
                      fields.size() != 4 ? FieldsProblem(kCsvExpected, fields.size(), line) : why);
      return read;
    }
    read.points.push_back({frame.FromCustomFrame(p, Frame::Center, Frame::Voxels), color,
                           int32_t(read.points.size())});
  }
  if (read.points.empty())
    read.problem = FormatText(
        "Counting file %s holds no counting point: expected lines of %s after its header",
        path.c_str(), kCsvExpected);
  else
    NoteOutside(path, frame.GetExtent(), "points", read);
  return read;
}

// The counting class nearest to a marker's colour.
int NearestMarkerClass(const glm::ivec3& rgb, float& distance) {
  int best = 0;
  distance = std::numeric_limits<float>::max();
  for (int id = 0; id < kMarkerClasses; ++id) {
    const float d = glm::length(glm::vec3(rgb - CountingPointManager::GetColorByID(id)));
    if (d < distance) {
      distance = d;
      best = id;
    }
  }
  return best;
}

// A Vaa3D point cloud starts "##n,orderinfo,name,comment,z,x,y, ..." and orders its fields
// otherwise than a marker file.
bool IsPointCloud(const std::string& path, const std::vector<std::pair<int, std::string>>& lines) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (strcasecmp(extension.c_str(), ".apo") == 0) return true;
  for (const auto& [number, line] : lines) {
    const std::string text = Trimmed(line);
    if (text.empty()) continue;
    return strncasecmp(text.c_str(), "##n,orderinfo", 13) == 0;
  }
  return false;
}

FileRead ReadMarkers(const std::string& path, const std::string& text, const glm::vec3& dims) {
  FileRead read;
  const std::vector<std::pair<int, std::string>> lines = SplitLines(text);
  if (IsPointCloud(path, lines)) {
    read.problem = FormatText(
        "Counting file %s is a Vaa3D point cloud (.apo), which is not read: counting points "
        "are read from Vaa3D marker files (%s), CSV and JSON files",
        path.c_str(), kMarkerExpected);
    return read;
  }
  // Marker colours that are no class's, with the class each became and how many markers.
  std::map<std::array<int, 3>, std::pair<int, size_t>> taken;
  for (const auto& [number, raw] : lines) {
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = SplitFields(line, true);
    if (fields.size() < 3) {
      read.problem = LineProblem(path, number, FieldsProblem(kMarkerExpected, fields.size(), line));
      return read;
    }
    glm::vec3 p;
    std::string why;
    if (!ReadCoordinates(fields.data(), p, why)) {
      read.problem = LineProblem(path, number, why);
      return read;
    }
    // The colour is the marker's class; a marker without one is of the first.
    int color = 0;
    if (fields.size() >= 10 &&
        !(Trimmed(fields[7]).empty() && Trimmed(fields[8]).empty() && Trimmed(fields[9]).empty())) {
      glm::ivec3 rgb;
      for (int c = 0; c < 3; ++c) {
        const std::string channel = Trimmed(fields[size_t(7 + c)]);
        const bool whole = !channel.empty() && channel.size() <= 3 &&
                           channel.find_first_not_of("0123456789") == std::string::npos;
        rgb[c] = whole ? std::atoi(channel.c_str()) : -1;
        if (rgb[c] < 0 || rgb[c] > 255) {
          read.problem = LineProblem(
              path, number,
              FormatText("the marker colour \"%s,%s,%s\" is not three whole numbers from 0 to 255",
                         Trimmed(fields[7]).c_str(), Trimmed(fields[8]).c_str(),
                         Trimmed(fields[9]).c_str()));
          return read;
        }
      }
      float distance = 0.0f;
      color = NearestMarkerClass(rgb, distance);
      if (distance > kMarkerColorTolerance)
        ++taken.try_emplace({rgb.x, rgb.y, rgb.z}, color, 0).first->second.second;
    }
    // A marker counts voxels from 1 (x the image's column, y its row, z its plane), as the
    // stack's rows are kept here (row 0 first); the stored frame counts voxels about the
    // volume's centre, voxel i's centre (i from 0) at i + 0.5.
    const glm::vec3 centred = p - 0.5f - dims * 0.5f;
    read.points.push_back({centred, color, int32_t(read.points.size())});
  }
  if (read.points.empty()) {
    read.problem = FormatText("Counting file %s holds no marker: expected lines of %s",
                              path.c_str(), kMarkerExpected);
    return read;
  }
  if (!taken.empty()) {
    std::string list;
    size_t shown = 0;
    for (const auto& [rgb, classAndCount] : taken) {
      if (shown++ == 4) {
        list += FormatText(" and %zu more", taken.size() - 4);
        break;
      }
      const size_t markers = classAndCount.second;
      list +=
          FormatText("%s%d,%d,%d as %s (%zu marker%s)", list.empty() ? "" : ", ", rgb[0], rgb[1],
                     rgb[2], CountingPointManager::GetColorNameByID(classAndCount.first), markers,
                     markers == 1 ? "" : "s");
    }
    read.warnings.push_back(FormatText(
        "Counting file %s: marker colours of no counting class were taken as the nearest: %s",
        path.c_str(), list.c_str()));
  }
  NoteOutside(path, dims, "markers", read);
  return read;
}

int JsonLine(const std::string& text, const Json::Value& value) {
  const size_t offset = std::min(size_t(value.getOffsetStart()), text.size());
  return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
}

FileRead ReadJsonPoints(const std::string& path, const std::string& text,
                        const Json::Value& document, const Frame& frame) {
  FileRead read;
  const Json::Value none;
  const Json::Value& list = document.isObject() ? document["countingPoints"] : none;
  if (!list.isArray()) {
    read.problem =
        list.isNull() ? FormatText("Counting file %s has no \"countingPoints\" list", path.c_str())
                      : LineProblem(path, JsonLine(text, list), "\"countingPoints\" is not a list");
    return read;
  }
  PrintFunc(0, "loading: countingPoints");
  static const char* const kAxes[3] = {"x", "y", "z"};
  for (const Json::Value& entry : list) {
    std::string why;
    int color = 0;
    glm::vec3 p(0.0f);
    if (!entry.isObject()) {
      why = "expected an object of \"color\", \"x\", \"y\" and \"z\"";
    } else {
      const Json::Value& c = entry["color"];
      if (c.isString() || c.isIntegral())
        ReadColor(c.isString() ? c.asString() : std::to_string(c.asInt64()), color, why);
      else
        why = "the colour is not a name or a number";
      for (int a = 0; a < 3 && why.empty(); ++a) {
        const Json::Value& v = entry[kAxes[a]];
        if (!v.isNumeric())
          why = FormatText("the %s coordinate is not a number", kAxes[a]);
        else if (!std::isfinite(p[a] = v.asFloat()))
          why = FormatText("the %s coordinate is not a finite number", kAxes[a]);
      }
    }
    if (!why.empty()) {
      read.problem = LineProblem(path, JsonLine(text, entry), why);
      return read;
    }
    read.points.push_back({frame.FromCustomFrame(p, Frame::Center, Frame::Voxels), color,
                           int32_t(read.points.size())});
  }
  if (read.points.empty())
    read.problem =
        FormatText("Counting file %s holds no counting point: its \"countingPoints\" list is empty",
                   path.c_str());
  else
    NoteOutside(path, frame.GetExtent(), "points", read);
  return read;
}

}  // namespace

bool CountingPointManager::DumpCSV(const std::string& path,
                                   const ProjectIO::CoordinateFrame& frame) const {
  std::string text = StatisticsBlock(StoredSession(m_db), false);
  text += "color,x,y,z\n";
  for (const ColorPoint& point : m_countPoints) {
    const glm::vec3 p =
        frame.ToCustomFrame(PhysicalPosition(point.position), Frame::Center, Frame::PhysicalUnits);
    text += FormatText("%s,%f,%f,%f\n", GetColorNameByID(point.color), double(p.x), double(p.y),
                       double(p.z));
  }
  return WriteWhole(path, text);
}

bool CountingPointManager::DumpJSON(const std::string& path,
                                    const ProjectIO::CoordinateFrame& frame) const {
  Json::Value document(Json::objectValue);
  Json::Value& list = document["countingList"] = Json::Value(Json::arrayValue);
  for (const auto& [id, count] : m_countMap) {
    Json::Value entry(Json::objectValue);
    entry["color"] = GetColorNameByID(id);
    entry["count"] = count;
    list.append(entry);
  }
  Json::Value& points = document["countingPoints"] = Json::Value(Json::arrayValue);
  for (const ColorPoint& point : m_countPoints) {
    const glm::vec3 p =
        frame.ToCustomFrame(PhysicalPosition(point.position), Frame::Center, Frame::PhysicalUnits);
    Json::Value entry(Json::objectValue);
    entry["color"] = GetColorNameByID(point.color);
    entry["x"] = double(p.x);
    entry["y"] = double(p.y);
    entry["z"] = double(p.z);
    points.append(entry);
  }
  Json::StyledWriter writer;
  return WriteWhole(path, StatisticsBlock(StoredSession(m_db), true) + writer.write(document));
}

bool CountingPointManager::ReplaceStoredPoints(const std::vector<ColorPoint>& points) {
  ProjectIO::DBWriteBatch batch;
  m_db.DeleteExperimentPrefix("countingPoints::", batch);
  for (const ColorPoint& point : points) {
    std::string bytes(20, '\0');
    std::memcpy(bytes.data(), &point.position, 12);
    std::memcpy(bytes.data() + 12, &point.color, 4);
    std::memcpy(bytes.data() + 16, &point.uniqueID, 4);
    batch.Put(m_db.ExperimentKey("countingPoints::" + std::to_string(point.uniqueID)), bytes);
  }
  const int32_t next = int32_t(points.size());
  batch.Put(m_db.ExperimentKey("countUniqueID"),
            leveldb::Slice(reinterpret_cast<const char*>(&next), 4));
  if (!m_db.Write(batch)) {
    PrintFunc(2, "Counting points: the imported points could not be stored.");
    return false;
  }
  m_db.DeleteExperimentKey("proofSession");
  ResetCountMap();
  for (const ColorPoint& point : points) ++m_countMap[point.color];
  m_totalCount = int(points.size());
  SetShowCount(true);
  return true;
}

// A file read whole replaces the stored points; a refused one changes nothing.
bool CountingPointManager::StoreRead(const std::string& path, const FileRead& read) {
  if (!read.problem.empty()) {
    PrintFunc(2, "%s", read.problem.c_str());
    return false;
  }
  if (!ReplaceStoredPoints(read.points)) return false;
  for (const std::string& warning : read.warnings) PrintFunc(1, "%s", warning.c_str());
  PrintFunc(0, "Counting file %s: %zu points imported", path.c_str(), read.points.size());
  return true;
}

bool CountingPointManager::IngestCSV(const std::string& path,
                                     const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  return ReadWhole(path, text) && StoreRead(path, ReadCsvPoints(path, text, frame));
}

bool CountingPointManager::IngestCSVFromVaa3D(const std::string& path, const glm::vec3& dims) {
  std::string text;
  return ReadWhole(path, text) && StoreRead(path, ReadMarkers(path, text, dims));
}

bool CountingPointManager::IngestJSON(const std::string& path,
                                      const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  if (!ReadWhole(path, text)) return false;
  Json::Value document;
  std::string reason;
  if (!QF::ParseJson(text, document, &reason)) {
    PRINTFUNC_LOCATED(2, "Error parsing json file %s: %s", path.c_str(), reason.c_str());
    return false;
  }
  return StoreRead(path, ReadJsonPoints(path, text, document, frame));
}
