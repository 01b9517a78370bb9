// CountingPointManager: the dumps and imports of counting-point files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  if (!file.Valid()) return false;
  const uint64_t size = file.GetSize();
  if (size > kMaxFileBytes) {
    PrintFunc(2, "Counting file %s is too large.", path.c_str());
    return false;
  }
  text.resize(size_t(size));
  file.Seek(0);
  uint64_t read = 0;
  return size == 0 || (file.Read(text.data(), size, &read) && read == size);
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

// Fields split at ",", a run of commas counting as one.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t comma = line.find(',', start);
    if (comma == std::string::npos) comma = line.size();
    if (comma > start) fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

// A float from the field's start (leading spaces skipped, trailing text ignored).
bool ParseFloat(const std::string& field, float& value) {
  const char* begin = field.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtof(begin, &end);
  return end != begin && errno != ERANGE;
}

// A colour: the leading decimal digits when the field starts with one, else a colour name.
bool ParseColor(const std::string& field, int& color) {
  if (!field.empty() && field[0] >= '0' && field[0] <= '9') {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(field.c_str(), &end, 10);
    if (errno == ERANGE || value > INT32_MAX) return false;
    color = int(value);
    return true;
  }
  color = CountingPointManager::GetColorIDByName(field);
  return color >= 0;
}

bool RefuseLine(const std::string& path, int line) {
  PrintFunc(2, "Counting file %s: line %d", path.c_str(), line);
  return false;
}

int JsonLine(const std::string& text, const Json::Value& value) {
  const size_t offset = std::min(size_t(value.getOffsetStart()), text.size());
  return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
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

bool CountingPointManager::IngestCSV(const std::string& path,
                                     const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  if (!ReadWhole(path, text)) return false;
  std::vector<ColorPoint> points;
  const std::vector<std::pair<int, std::string>> lines = SplitLines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto& [number, line] = lines[i];
    if (line[0] == '#' || line.rfind("color,x,y,z", 0) == 0) continue;
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != 4) continue;
    int color = 0;
    glm::vec3 p;
    if (!ParseColor(fields[0], color) || !ParseFloat(fields[1], p.x) ||
        !ParseFloat(fields[2], p.y) || !ParseFloat(fields[3], p.z))
      return RefuseLine(path, number);
    const int32_t id = int32_t(points.size());
    points.push_back({frame.FromCustomFrame(p, Frame::Center, Frame::Voxels), color, id});
  }
  return ReplaceStoredPoints(points);
}

bool CountingPointManager::IngestCSVFromVaa3D(const std::string& path, const glm::vec3& dims) {
  std::string text;
  if (!ReadWhole(path, text)) return false;
  std::vector<ColorPoint> points;
  for (const auto& [number, line] : SplitLines(text)) {
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() < 4 || fields[0][0] == '#') continue;
    glm::vec3 p;
    if (!ParseFloat(fields[0], p.x) || !ParseFloat(fields[1], p.y) || !ParseFloat(fields[2], p.z))
      return RefuseLine(path, number);
    // A marker counts voxels from 1 (x the image's column, y its row, z its plane), as the
    // stack's rows are kept here (row 0 first); the stored frame counts voxels about the
    // volume's centre, voxel i's centre (i from 0) at i + 0.5.
    const glm::vec3 centred = p - 0.5f - dims * 0.5f;
    points.push_back({centred, 0, int32_t(points.size())});
  }
  return ReplaceStoredPoints(points);
}

bool CountingPointManager::IngestJSON(const std::string& path,
                                      const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  if (!ReadWhole(path, text)) return false;
  Json::Value document;
  std::string reason;
  if (!QF::ParseJson(text, document, &reason)) {
    PRINTFUNC_LOCATED(2, "Error parsing json file");
    return false;
  }
  std::vector<ColorPoint> points;
  if (document.isObject() && document.isMember("countingPoints") &&
      !document["countingPoints"].isNull()) {
    PrintFunc(0, "loading: countingPoints");
    const Json::Value& list = document["countingPoints"];
    if (!list.isArray()) return RefuseLine(path, JsonLine(text, list));
    for (const Json::Value& entry : list) {
      if (!entry.isObject()) return RefuseLine(path, JsonLine(text, entry));
      const Json::Value& c = entry["color"];
      std::string colorText;
      if (c.isString())
        colorText = c.asString();
      else if (c.isIntegral())
        colorText = std::to_string(c.asInt64());
      int color = 0;
      bool good = !colorText.empty() && ParseColor(colorText, color);
      glm::vec3 p(0.0f);
      static const char* const kAxes[3] = {"x", "y", "z"};
      for (int a = 0; a < 3 && good; ++a) {
        const Json::Value& v = entry[kAxes[a]];
        good = v.isNumeric();
        if (good) p[a] = v.asFloat();
      }
      if (!good) return RefuseLine(path, JsonLine(text, entry));
      points.push_back(
          {frame.FromCustomFrame(p, Frame::Center, Frame::Voxels), color, int32_t(points.size())});
    }
  }
  return ReplaceStoredPoints(points);
}
