// The tracing store's file exchange: SWC, CSV, adjacency and position exports, SWC, Vaa3D
// and graph imports into the database, and the VirurIvedo and voltage imports into memory.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include <json/json.h>
#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/numbertext.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/textexportfile.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"
#include "qfframework/qftime.h"

using ProjectIO::CoordinateFrame;

// ---------------------------------------------------------------- names and settings

std::vector<SWCTypeEntry> ReadSWCTypes() {
  // The setting is a list such as "1:soma;2:axon", which yields the entries 1 = soma and 2 = axon
  // in that order. An empty setting returns an empty list without the warning.
  const std::string value = ConfigManager::GetStringVariable("swcTypes");
  std::vector<SWCTypeEntry> entries;
  if (value.empty()) return entries;
  std::vector<std::string_view> items, pieces;
  SWCRecords::Split(value, ';', items);
  bool skipped = false;
  std::string reason;
  for (std::string_view item : items) {
    SWCRecords::Split(item, ':', pieces);
    int32_t number = 0;
    // The size test comes first because pieces[1] is read below. Only the second piece becomes the
    // name, so "3:a:b" is stored as 3 = a.
    if (pieces.size() < 2 || !SWCRecords::ToInt32(pieces[0], "type", number, reason)) {
      skipped = true;
      continue;
    }
    entries.push_back({number, std::string(pieces[1])});
  }
  if (skipped)
    PrintFunc(1,
              "The setting swcTypes holds entries that are not \"number:name\"; they are ignored");
  return entries;
}

std::string SWCManager::ProofreadingFileName(const std::string& projectName) {
  // The project name comes from the project file: it must stay one name inside the
  // application-data folder, whatever it holds.
  std::string name = projectName;
  // For example, "a/b" becomes "a_b" and the file is "a_b_proofread.json". The comparison uses the
  // unsigned value because plain char may be signed: the bytes of a UTF-8 letter would then be
  // negative, fall below 0x20 and be replaced.
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  if (name == "." || name == "..") name = "_";
  return name + "_proofread.json";
}

namespace {

// The path's text without its last four characters (its ".swc" or ".csv").
std::string WithoutExtension(const boost::filesystem::path& path) {
  // The cut is by length alone, so callers must pass a path that ends in a four-character
  // extension: "out/n.swc" gives "out/n".
  const std::string text = path.string();
  return text.size() < 4 ? text : text.substr(0, text.size() - 4);
}

// One vertex line of the SWC and CSV exports: its number, type, position and radius in the
// caller's frame, and its parent's number.
void AppendVertexLine(std::string& out, char separator, int64_t number, const SWCP::Vertex& vertex,
                      int64_t parent, const CoordinateFrame& frame) {
  // The conversion works on a copy, so the tracing keeps its stored coordinates. Positions are
  // doubles and are written with 15 digits, the float radius with 7.
  const SWCP::Vertex v = SWCRecords::ToFrame(vertex, frame);
  NumberText::AppendInt(out, static_cast<int32_t>(number));
  out += separator;
  NumberText::AppendInt(out, v.type);
  out += separator;
  NumberText::AppendGeneral(out, v.x, 15);
  out += separator;
  NumberText::AppendGeneral(out, v.y, 15);
  out += separator;
  NumberText::AppendGeneral(out, v.z, 15);
  out += separator;
  NumberText::AppendGeneral(out, v.radius, 7);
  out += separator;
  NumberText::AppendInt(out, parent);
  out += '\n';
}

// Each line up to the closing blank one starts with "#", which lets IngestSWCs pass over the block
// as comments. That importer ends its header at the blank line and then skips it as an empty data
// line.
std::string SWCHeader(const std::string& projectName) {
  std::string header = "#|\n#|  Exported from Orvanta:\n#|\n#|    Project = " + projectName +
                       "\n#|    Export Timestamp = " + QF::GetUTCTimeStamp(std::time(nullptr)) +
                       "\n#|\n#|  Type mapping:\n#| \n";
  for (const SWCTypeEntry& entry : ReadSWCTypes())
    header += "#|    " + std::to_string(entry.number) + " = " + entry.name + "\n";
  header += "#|\n\n";
  return header;
}

// Ids in the tables count from 1; the largest id wraps rather than overflowing.
int64_t PlusOne(int64_t id) {
  // The sum is made on unsigned values because overflow of a signed integer is undefined in C++.
  // Stored id 0 is written as 1. The adjacency and position tables both use this numbering, so
  // their rows can be matched by id; the SWC and CSV trees number their rows by place in the tree
  // instead.
  return static_cast<int64_t>(static_cast<uint64_t>(id) + 1);
}

// The name comes from ProofreadingFileName so that it always matches the file's real name. The SWC
// and Vaa3D imports call this only after Store has succeeded, so a failed import keeps the
// proofreading file.
void DeleteProofreadingFile(const std::string& projectName) {
  QF::FileSystem::Delete(SWCManager::ProofreadingFileName(projectName), QF::Location::LocalAppData);
}

// Fields 3 to 7 of an SWC data line: position, radius and parent, each converted whole.
bool ReadSampleFields(const std::vector<std::string_view>& fields, float& x, float& y, float& z,
                      float& radius, int64_t& parent, std::string& reason) {
  // The caller must have checked that there are at least seven fields. Conversion stops at the
  // first bad field, so reason describes that one and the outputs after it are not set.
  return SWCRecords::ToFloat(fields[2], "x coordinate", x, reason) &&
         SWCRecords::ToFloat(fields[3], "y coordinate", y, reason) &&
         SWCRecords::ToFloat(fields[4], "z coordinate", z, reason) &&
         SWCRecords::ToFloat(fields[5], "radius", radius, reason) &&
         SWCRecords::ToInteger(fields[6], "parent", parent, reason);
}

#define IMPORT_FAILED(path, line, reason) \
  SWCRecords::LogImportError(path, line, reason, __FILE__, __LINE__)

}  // namespace

// ---------------------------------------------------------------- exports

bool SWCManager::WriteTrees(const std::function<std::string(size_t)>& nameOf,
                            const std::string& header, char separator, const CoordinateFrame& frame,
                            const std::string* reportedPath) {
  // Each tree goes to a file of its own, named by nameOf(k). With no trees nothing is written and
  // the result is true. A failure at tree k stops the export, and the trees before it have already
  // been committed.
  const std::vector<ExportTree> trees = NumberTrees();
  for (size_t k = 0; k < trees.size(); ++k) {
    const std::string name = nameOf(k);
    TextExportFile file(name);
    if (!file.Valid()) {
      // DumpCSV passes the path it was given, so the message shows that path even when the file
      // that failed is a numbered one.
      PRINTFUNC_LOCATED(2, "Error cannot open file: %s",
                        (reportedPath ? *reportedPath : name).c_str());
      return false;
    }
    file.Append(header);
    const ExportTree& tree = trees[k];
    for (size_t i = 0; i < tree.order.size(); ++i) {
      // order[i] is an index into m_graph.vertices, not a vertex id. Rows are numbered from 1 in
      // that order, while parents[i] is written unchanged and so must already be in the file's own
      // numbering.
      AppendVertexLine(file.Text(), separator, static_cast<int64_t>(i + 1),
                       m_graph.vertices[static_cast<size_t>(tree.order[i])], tree.parents[i],
                       frame);
      file.Pass();
    }
    if (!file.Commit()) {
      PRINTFUNC_LOCATED(2, "Error cannot write file: %s", name.c_str());
      return false;
    }
  }
  return true;
}

bool SWCManager::DumpSWC(const boost::filesystem::path& path, const CoordinateFrame& frame,
                         const std::string& projectName) {
  const std::string base = WithoutExtension(path);
  return WriteTrees(
      [&](size_t k) {
        // The index is added to every name, including the first: "n.swc" gives "n00000.swc",
        // "n00001.swc" and so on, and no file is written under the given name itself.
        char number[32];
        std::snprintf(number, sizeof number, "%05zu", k);
        return base + number + ".swc";
      },
      SWCHeader(projectName), ' ', frame, nullptr);
}

bool SWCManager::DumpCSV(const boost::filesystem::path& path, const CoordinateFrame& frame) {
  const std::string base = WithoutExtension(path), given = path.string();
  // The first tree takes the given path unchanged and later ones get a number: "n.csv", "n
  // (1).csv", "n (2).csv".
  return WriteTrees(
      [&](size_t k) { return k == 0 ? given : base + " (" + std::to_string(k) + ").csv"; },
      "id,type,x,y,z,radius,parent_id\n", ',', frame, &given);
}

bool SWCManager::DumpAdjListCSV(const boost::filesystem::path& path) {
  TextExportFile file(path.string());
  if (!file.Valid()) return false;
  file.Append("Node ID, Adjacent Node IDs\n");
  // Rows differ in length: node 0 with neighbours 1 and 4 is written as "1, 2, 5", and a node
  // without neighbours as its own number alone.
  for (const auto& [id, neighbours] : m_adjacency) {
    std::string& text = file.Text();
    NumberText::AppendInt(text, PlusOne(id));
    for (int64_t neighbour : neighbours) {
      text += ", ";
      NumberText::AppendInt(text, PlusOne(neighbour));
    }
    text += '\n';
    file.Pass();
  }
  return file.Commit();
}

bool SWCManager::DumpPositionsCSV(const boost::filesystem::path& path,
                                  const CoordinateFrame& frame) {
  TextExportFile file(path.string());
  if (!file.Valid()) return false;
  file.Append("ID, X, Y, Z, Radius, Type\n");
  for (const SWCP::Vertex& vertex : m_graph.vertices) {
    const SWCP::Vertex v = SWCRecords::ToFrame(vertex, frame);
    std::string& text = file.Text();
    NumberText::AppendInt(text, PlusOne(v.id));
    // The radius is cast to double because all values in the braced list must have one type for
    // the loop to compile.
    for (double value : {v.x, v.y, v.z, double(v.radius)}) {
      text += ", ";
      NumberText::AppendFixed(text, value, 4);
    }
    text += ", ";
    NumberText::AppendInt(text, v.type);
    text += '\n';
    file.Pass();
  }
  return file.Commit();
}

// ---------------------------------------------------------------- imports into the database

bool SWCManager::IngestSWCs(const std::vector<boost::filesystem::path>& paths,
                            const std::string& projectName, const CoordinateFrame& frame) {
  // Records from all files gather here and reach the database in one Store call at the end, so a
  // bad line in the last file still leaves the database without any of them.
  SWCRecords::ImportRecords records;
  std::string text, reason;
  std::vector<std::string_view> fields;
  int64_t idOffset = 0;
  for (const boost::filesystem::path& file : paths) {
    const std::string name = file.string();
    if (!SWCRecords::ReadFile(name, text)) {
      IMPORT_FAILED(name, 0, "the file cannot be read");
      return false;
    }
    // The lines and fields are views into text, which the next file overwrites. Nothing kept
    // beyond this pass may refer to them; the records hold numbers only.
    SWCRecords::Lines lines(text);
    const size_t estimate = lines.Count();
    records.vertices.reserve(records.vertices.size() + estimate);
    records.edges.reserve(records.edges.size() + estimate);

    // Header: leading comment lines; "# OFFSET x y z" shifts this file's positions.
    glm::vec3 offset(0.0f);
    std::string_view line;
    bool more = lines.Next(line);
    while (more && !line.empty() && line[0] == '#') {
      // "# OFFSET 1 2 3" splits into five fields with the numbers at indexes 2 to 4. If a header
      // has several such lines, the last one counts. The offset is declared inside the loop, so it
      // does not carry over to the next file.
      if (line.substr(0, 8) == "# OFFSET") {
        SWCRecords::Split(line, ' ', fields);
        if (fields.size() < 5) {
          IMPORT_FAILED(name, lines.Number(), "the OFFSET line does not hold three numbers");
          return false;
        }
        for (int k = 0; k < 3; ++k) {
          if (!SWCRecords::ToFloat(fields[static_cast<size_t>(2 + k)], "OFFSET value", offset[k],
                                   reason)) {
            IMPORT_FAILED(name, lines.Number(), reason);
            return false;
          }
        }
      }
      more = lines.Next(line);
    }

    int64_t count = 0;
    for (; more; more = lines.Next(line)) {
      // Blank lines are skipped, including one that holds only a carriage return. Leading blanks
      // are removed so that the sample's number is field 0 after the split.
      const size_t start = line.find_first_not_of(" \t\v\f\r");
      if (start == std::string_view::npos) continue;
      line.remove_prefix(start);
      // One tab anywhere makes the tab the separator for the whole line. Fields after the seventh
      // are ignored.
      SWCRecords::Split(line, line.find('\t') != std::string_view::npos ? '\t' : ' ', fields);
      if (fields.size() < 7) {
        IMPORT_FAILED(name, lines.Number(),
                      "the line holds " + std::to_string(fields.size()) + " of the 7 fields");
        return false;
      }
      SWCP::Vertex v;
      float x, y, z, radius;
      int64_t parent = 0;
      if (!SWCRecords::ToInt32(fields[1], "type", v.type, reason) ||
          !ReadSampleFields(fields, x, y, z, radius, parent, reason)) {
        IMPORT_FAILED(name, lines.Number(), reason);
        return false;
      }
      v.id = static_cast<int64_t>(static_cast<uint64_t>(SWCRecords::LeadingInteger(fields[0])) +
                                  static_cast<uint64_t>(idOffset));
      // The offset is in the file's own units, so it must be added before ToStoredSpace converts
      // the position.
      const glm::vec3 p = glm::vec3(x, y, z) + offset;
      v.x = p.x;
      v.y = p.y;
      v.z = p.z;
      v.radius = radius;
      v = SWCRecords::ToStoredSpace(v, frame);
      // A parent of -1 marks a root, which gets no edge. Other parents are shifted by the same
      // idOffset as the ids, so links stay within their file. The parent's line may come later, as
      // nothing is looked up here.
      if (parent != -1)
        records.edges.emplace_back(
            static_cast<int64_t>(static_cast<uint64_t>(parent) + static_cast<uint64_t>(idOffset)),
            v.id);
      records.vertices.push_back(v);
      ++count;
    }
    // If the first file holds 100 samples, sample 1 of the second becomes 101 and its parent 3
    // becomes 103. Ids stay distinct when each file numbers its samples from 1 without gaps.
    idOffset += count;
  }
  if (!SWCRecords::Store(m_db, records, true)) return false;
  DeleteProofreadingFile(projectName);
  return true;
}

bool SWCManager::IngestSWCFromVaa3D(const boost::filesystem::path& path, glm::vec3 volumeSize,
                                    const std::string& projectName) {
  const std::string name = path.string();
  std::string text, reason;
  if (!SWCRecords::ReadFile(name, text)) {
    IMPORT_FAILED(name, 0, "the file cannot be read");
    return false;
  }
  // The scale is read from the database because file positions are divided by the voxel size to
  // become voxel counts. This import takes no CoordinateFrame and does not go through
  // ToStoredSpace.
  const SWCRecords::Scale scale = SWCRecords::ReadScale(m_db);
  const glm::vec3& vs = scale.voxelSize;
  SWCRecords::Lines lines(text);
  SWCRecords::ImportRecords records;
  records.vertices.reserve(lines.Count());
  records.edges.reserve(lines.Count());
  std::string_view line;
  bool more = lines.Next(line);
  while (more && !line.empty() && line[0] == '#') more = lines.Next(line);
  std::vector<std::string_view> fields;
  for (; more; more = lines.Next(line)) {
    // An empty line fails the whole import here, whereas IngestSWCs skips it.
    if (line.empty()) {
      IMPORT_FAILED(name, lines.Number(), "the line is empty");
      return false;
    }
    SWCRecords::Split(line, ' ', fields);
    if (fields.size() < 7) {
      IMPORT_FAILED(name, lines.Number(),
                    "the line holds " + std::to_string(fields.size()) + " of the 7 fields");
      return false;
    }
    float x, y, z, radius;
    int64_t parent = 0;
    if (!ReadSampleFields(fields, x, y, z, radius, parent, reason)) {
      IMPORT_FAILED(name, lines.Number(), reason);
      return false;
    }
    SWCP::Vertex v;
    v.id = SWCRecords::LeadingInteger(fields[0]);
    v.type = static_cast<int32_t>(SWCRecords::LeadingInteger(fields[1]));
    // Vaa3D places a sample at its voxel's index from 0 (the first voxel's centre), x the
    // image's column and y its row, as the stack's rows are kept here (row 0 first); the
    // stored frame counts voxels about the volume's centre, voxel i's centre at i + 0.5.
    v.x = x / vs.x + 0.5f - volumeSize.x * 0.5f;
    // With a voxel size of 2 and a volume 100 voxels high, y = 20 gives 10 + 0.5 - 50 = -39.5, and
    // y = 0 gives -49.5, the centre of the first row.
    v.y = y / vs.y + 0.5f - volumeSize.y * 0.5f;
    v.z = z / vs.z + 0.5f - volumeSize.z * 0.5f;
    // A radius has no axis of its own, so it is divided by the mean scale rather than by one
    // component of the voxel size.
    v.radius = radius / scale.mean;
    v.visited = false;
    if (parent != -1) records.edges.emplace_back(parent, v.id);
    records.vertices.push_back(v);
  }
  if (!SWCRecords::Store(m_db, records, true)) return false;
  DeleteProofreadingFile(projectName);
  return true;
}

bool SWCManager::IngestSWCGraph(const SWCP::Graph& graph, const CoordinateFrame& frame) {
  SWCRecords::ImportRecords records;
  records.vertices.reserve(graph.vertices.size());
  for (const SWCP::Vertex& v : graph.vertices)
    records.vertices.push_back(SWCRecords::ToStoredSpace(v, frame));
  // Ids and edges are taken over unchanged; only the vertices are converted. The graph's rootIDs
  // and meta are not used, and the proofreading file is left in place.
  records.edges = graph.edges;
  return SWCRecords::Store(m_db, records, false);
}

// ---------------------------------------------------------------- imports into memory

bool SWCManager::ImportDragAndDroppedVirurIvedoJSON(const std::string& path) {
  std::string text;
  if (!SWCRecords::ReadFile(path, text)) {
    PRINTFUNC_LOCATED(2, "Cannot read the neuron file %s", path.c_str());
    return false;
  }
  // The neurons are read into a graph of their own, which replaces the tracing only when the
  // whole file was read: a bad file leaves the tracing as it was.
  SWCP::Graph neurons;
  // JsonCpp throws when a value has the wrong type, for example text where asFloat expects a
  // number. The handler below turns that into a logged failure, and m_graph has not been touched
  // by then.
  try {
    Json::Value root;
    std::string errors;
    if (!QF::ParseJson(text, root, &errors)) {
      PRINTFUNC_LOCATED(2, "The neuron file %s is not valid JSON: %s", path.c_str(),
                        errors.c_str());
      return false;
    }
    // Positions are moved by the origin of the atlas the files are made in.
    auto position = [](const Json::Value& item) {
      // A missing coordinate counts as 0 before the shift. An x of 6000 becomes 100.
      return glm::vec3(item.get("x", 0).asFloat() - 5900.0f, item.get("y", 0).asFloat() - 4000.0f,
                       item.get("z", 0).asFloat() - 6800.0f);
    };
    int64_t offset = 0, count = 0;
    if (root.isObject() && root.isMember("neurons")) {
      for (const Json::Value& neuron : root["neurons"]) {
        if (!neuron.isObject()) continue;
        for (const std::string& member : neuron.getMemberNames()) {
          const Json::Value& value = neuron[member];
          if (member == "axon" || member == "dendrite") {
            // The file's own radii are not read: axon samples get 10, dendrite samples 14 and the
            // soma 22.
            const float radius = member == "axon" ? 10.0f : 14.0f;
            for (const Json::Value& sample : value) {
              const glm::vec3 p = position(sample);
              SWCP::Vertex vertex(sample.get("sampleNumber", 0).asInt() + offset,
                                  sample.get("structureIdentifier", 0).asInt(), p.x, p.y, p.z,
                                  radius);
              const int parent = sample.get("parentNumber", 0).asInt();
              if (parent != -1) neurons.edges.emplace_back(parent + offset, vertex.id);
              neurons.vertices.push_back(vertex);
              ++count;
            }
            offset += count;
          } else if (member == "soma") {
            const glm::vec3 p = position(value);
            // Type 1 is the SWC code for a soma. It is added as a single vertex without an edge.
            neurons.vertices.emplace_back(offset, 1, p.x, p.y, p.z, 22.0f);
            ++count;
            ++offset;
          }
        }
      }
    }
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "The neuron file %s cannot be read: %s", path.c_str(), error.what());
    return false;
  }
  {
    // Reading the file needs no lock, so the mutex is held only for the swap. RebuildIndices
    // belongs under the same lock: otherwise another thread that takes the mutex could find new
    // vertices with indices built for the old ones.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices = std::move(neurons.vertices);
    m_graph.edges = std::move(neurons.edges);
    RebuildIndices();
  }
  ComputeComponents();
  return true;
}

void SWCManager::ImportVoltageData() {
  boost::filesystem::path folder = ConfigManager::GetStringVariable("voltageFolder");
  if (folder.empty())
    folder = QF::FileSystem::GetAbsolutePath("voltages", QF::Location::LocalAppData);
  boost::system::error_code error;
  // The error_code overload reports a missing or unreadable folder without throwing. The return
  // comes before any voltage field is changed.
  if (!boost::filesystem::is_directory(folder, error)) {
    PrintFunc(0, "No voltage data: the folder %s does not exist", folder.string().c_str());
    return;
  }
  // The bounds start at the opposite ends of the float range, so the first voltage read replaces
  // both.
  m_minVoltage = 3.4028235e38f;
  m_maxVoltage = -3.4028235e38f;
  std::string text, reason;
  for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!boost::filesystem::is_regular_file(it->status())) continue;
    const std::string fileName = it->path().filename().string();
    char* numberEnd = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // name.
    errno = 0;
    const long number = std::strtol(fileName.c_str(), &numberEnd, 10);
    // "12.txt" gives 12, while "a12.txt" has no leading digits and leaves numberEnd at the start.
    // The explicit limits matter where long has 64 bits, because the number is later cast to int.
    if (numberEnd == fileName.c_str() || errno == ERANGE || number < INT32_MIN ||
        number > INT32_MAX) {
      PrintFunc(1, "Voltage file %s skipped: its name does not start with a number",
                fileName.c_str());
      continue;
    }
    if (!SWCRecords::ReadFile(it->path().string(), text)) {
      PrintFunc(1, "Voltage file %s skipped: it cannot be read", fileName.c_str());
      continue;
    }
    SWCRecords::Lines lines(text);
    std::string_view line;
    for (size_t i = 0; lines.Next(line); ++i) {
      float voltage = 0.0f;
      // Values read before the bad line stay in the frames and in the bounds.
      if (!SWCRecords::ToFloat(line, "voltage", voltage, reason)) {
        PrintFunc(1, "Voltage file %s, line %d: %s; the rest of the file is skipped",
                  fileName.c_str(), lines.Number(), reason.c_str());
        break;
      }
      m_maxVoltage = std::max(m_maxVoltage, voltage);
      m_minVoltage = std::min(m_minVoltage, voltage);
      // Line i of a file belongs to frame i. As i rises by one from 0, adding a single frame is
      // enough to make index i valid. The third line of "12.txt" is stored in m_voltageFrames[2]
      // under 12.
      if (m_voltageFrames.size() <= i) m_voltageFrames.emplace_back();
      m_voltageFrames[i][static_cast<int>(number)] = voltage;
    }
  }
  m_hasVoltageData = true;
}
