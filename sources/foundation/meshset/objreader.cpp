#include "foundation/meshset/objreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem.hpp>

#include "foundation/meshset/surfacemesh.h"
#include "printfunc.h"

namespace {

constexpr size_t kLineLimit = 8191;   // characters of one line
constexpr size_t kTokenLimit = 4095;  // characters of a name token

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Skips spaces and tabs from `at`.
size_t SkipBlanks(std::string_view line, size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

// The token from `at` to the next space, tab or '\r'.
size_t TokenEnd(std::string_view line, size_t at) {
  while (at < line.size() && !IsBlank(line[at]) && line[at] != '\r') ++at;
  return at;
}

// As a C decimal conversion: optional sign, digits up to the first other character, 0 when
// there is none; saturating instead of overflowing.
int64_t ParseInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 40);
  return negative ? -value : value;
}

// The next token of `line` from `at` as a float (0 when it does not parse); `at` moves past it.
float ParseFloat(std::string_view line, size_t& at) {
  at = SkipBlanks(line, at);
  const size_t end = TokenEnd(line, at);
  double value = 0.0;
  if (!ObjReader::ParseNumber(line.substr(at, end - at), value)) value = 0.0;
  at = end;
  return static_cast<float>(value);
}

// The first token after the keyword, at most kTokenLimit characters.
std::string FirstToken(std::string_view line, size_t at) {
  at = SkipBlanks(line, at);
  size_t end = at;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return std::string(line.substr(at, std::min(end - at, kTokenLimit)));
}

// Walks `text` line by line: one trailing '\n' then '\r' removed, leading blanks skipped,
// empty and '#' lines skipped. `handle(line)` gets the rest. A line over kLineLimit
// characters is cut, handled and ends the walk with one warning.
template <typename Handle>
void ForEachLine(std::string_view text, Handle&& handle) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    std::string_view line = text.substr(at, end - at);
    const bool tooLong = line.size() > kLineLimit;
    if (tooLong) line = line.substr(0, kLineLimit);
    at = end + 1;
    if (!tooLong && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t first = SkipBlanks(line, 0);
    line.remove_prefix(first);
    if (!line.empty() && line[0] != '#') handle(line);
    if (tooLong) {
      PRINTFUNC_LOCATED(1, "A line of more than %zu characters ends the reading.", kLineLimit);
      return;
    }
  }
}

// True when `line` starts with the keyword followed by a space or tab.
bool Keyword(std::string_view line, std::string_view keyword) {
  return line.size() > keyword.size() && line.compare(0, keyword.size(), keyword) == 0 &&
         IsBlank(line[keyword.size()]);
}

}  // namespace

bool ObjReader::ParseNumber(std::string_view token, double& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i >= token.size() || token[i] < '0' || token[i] > '9') return false;
  double mantissa = 0.0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
    mantissa = mantissa * 10.0 + (token[i] - '0');
  if (i < token.size() && token[i] == '.') {
    double scale = 0.1;
    for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i, scale *= 0.1)
      mantissa += (token[i] - '0') * scale;
  }
  int exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
      negativeExponent = token[i++] == '-';
    if (i >= token.size() || token[i] < '0' || token[i] > '9') return false;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
      exponent = std::min(exponent * 10 + (token[i] - '0'), 1000);
    if (negativeExponent) exponent = -exponent;
  }
  if (exponent != 0) {
    // mantissa × 10^e as mantissa × 5^e scaled by 2^e.
    const double five = std::pow(5.0, std::abs(exponent));
    mantissa = std::ldexp(exponent > 0 ? mantissa * five : mantissa / five, exponent);
  }
  value = negative ? -mantissa : mantissa;
  return true;
}

bool ObjReader::ReadRegularFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Non-blocking open: a FIFO would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return true;
}

void ObjReader::ReadMaterials(std::map<std::string, int>& nameMap,
                              std::vector<ObjMaterial>& materials, std::string_view text) {
  ObjMaterial current;
  auto enter = [&] {
    nameMap.emplace(current.name, static_cast<int>(materials.size()));
    materials.push_back(current);
  };
  ForEachLine(text, [&](std::string_view line) {
    if (Keyword(line, "newmtl")) {
      if (!current.name.empty()) enter();
      current = ObjMaterial();
      current.name = FirstToken(line, 6);
    } else if (Keyword(line, "map_Kd")) {
      current.diffuseTexture = std::string(line.substr(7));
    }
  });
  enter();
}

ObjMaterialFileReader ObjReader::FolderMaterialReader(const std::string& baseFolder) {
  return [baseFolder](const std::string& name, std::vector<ObjMaterial>& materials,
                      std::map<std::string, int>& nameMap) {
    std::string bytes;
    if (!ReadRegularFile(baseFolder + name, bytes)) bytes.clear();
    ReadMaterials(nameMap, materials, bytes);
  };
}

bool ObjReader::ReadFile(std::vector<ObjShape>& shapes, std::vector<ObjMaterial>& materials,
                         std::string& error, const std::string& path,
                         const std::string& baseFolder) {
  shapes.clear();
  std::string text;
  if (!ReadRegularFile(path, text)) {
    error = "Cannot open file [" + path + "]\n";
    return false;
  }
  return ReadStream(shapes, materials, text, FolderMaterialReader(baseFolder), error);
}

uint32_t ObjReader::AddVertex(ObjShape& shape, const ObjVertexRef& corner) {
  const int64_t positionCount = static_cast<int64_t>(m_positions.size() / 3);
  const int64_t uvCount = static_cast<int64_t>(m_uvs.size() / 2);
  if (corner.p < 0 || corner.p >= positionCount || corner.t < -1 || corner.t >= uvCount) {
    m_badCorner = true;
    return 0;
  }
  if (m_firstByPosition.size() < static_cast<size_t>(positionCount))
    m_firstByPosition.resize(static_cast<size_t>(positionCount), -1);
  for (int32_t v = m_firstByPosition[size_t(corner.p)]; v >= 0; v = m_next[size_t(v)]) {
    const ObjVertexRef& key = m_vertexKeys[size_t(v)];
    if (key.n == corner.n && key.t == corner.t) return static_cast<uint32_t>(v);
  }
  const size_t p = static_cast<size_t>(corner.p);
  shape.positions.insert(shape.positions.end(), &m_positions[3 * p], &m_positions[3 * p] + 3);
  if (m_colors.size() == m_positions.size())
    shape.colors.insert(shape.colors.end(), &m_colors[3 * p], &m_colors[3 * p] + 3);
  if (corner.t >= 0) {
    const size_t t = static_cast<size_t>(corner.t);
    shape.uvs.insert(shape.uvs.end(), &m_uvs[2 * t], &m_uvs[2 * t] + 2);
  } else if (!m_uvs.empty()) {
    shape.uvs.insert(shape.uvs.end(), {0.0f, 0.0f});
  }
  const int32_t vertex = static_cast<int32_t>(shape.positions.size() / 3 - 1);
  if (m_next.size() <= size_t(vertex)) {
    m_next.resize(size_t(vertex) + 1);
    m_vertexKeys.resize(size_t(vertex) + 1);
  }
  m_next[size_t(vertex)] = m_firstByPosition[p];
  m_vertexKeys[size_t(vertex)] = corner;
  if (m_firstByPosition[p] < 0) m_touched.push_back(corner.p);
  m_firstByPosition[p] = vertex;
  return static_cast<uint32_t>(vertex);
}

bool ObjReader::ExportFaceGroup(ObjShape& shape, int32_t material, const std::string& name) {
  if (m_faceEnds.empty()) return false;
  for (int32_t p : m_touched) m_firstByPosition[size_t(p)] = -1;
  m_touched.clear();
  size_t start = 0;
  for (size_t end : m_faceEnds) {
    const ObjVertexRef* face = m_corners.data() + start;
    for (size_t k = 2; k < end - start; ++k) {
      const uint32_t a = AddVertex(shape, face[0]);
      const uint32_t b = AddVertex(shape, face[k - 1]);
      const uint32_t c = AddVertex(shape, face[k]);
      shape.indices.insert(shape.indices.end(), {a, b, c});
      shape.materials.push_back(material);
    }
    start = end;
  }
  shape.name = name;
  return true;
}

bool ObjReader::ReadStream(std::vector<ObjShape>& shapes, std::vector<ObjMaterial>& materials,
                           std::string_view text, const ObjMaterialFileReader& materialReader,
                           std::string& error) {
  m_positions.clear();
  m_colors.clear();
  m_uvs.clear();
  m_normalCount = 0;
  m_corners.clear();
  m_faceEnds.clear();
  m_firstByPosition.clear();
  m_touched.clear();
  m_badCorner = false;
  std::map<std::string, int> nameMap;
  ObjShape shape;
  int32_t material = -1;
  std::string name;
  auto finishShape = [&] {
    ExportFaceGroup(shape, material, name);
    if (!shape.indices.empty()) shapes.push_back(std::move(shape));
    m_corners.clear();
    m_faceEnds.clear();
    shape = ObjShape();
  };
  auto corner = [&](std::string_view token) {
    ObjVertexRef ref;
    int32_t* parts[3] = {&ref.p, &ref.t, &ref.n};
    const int64_t counts[3] = {int64_t(m_positions.size() / 3), int64_t(m_uvs.size() / 2),
                               int64_t(m_normalCount)};
    size_t at = 0;
    for (int part = 0; part < 3 && at <= token.size(); ++part) {
      const size_t slash = std::min(token.find('/', at), token.size());
      if (slash > at) {
        const int64_t k = ParseInteger(token.substr(at, slash - at));
        const int64_t value = k > 0 ? k - 1 : k == 0 ? 0 : counts[part] + k;
        // Out of range stays out of range (caught when the corner is resolved).
        *parts[part] = int32_t(std::clamp<int64_t>(value, -2, int64_t(1) << 30));
      }
      at = slash + 1;
    }
    return ref;
  };
  ForEachLine(text, [&](std::string_view line) {
    if (Keyword(line, "v")) {
      size_t at = 1;
      float xyz[3];
      for (float& c : xyz) c = ParseFloat(line, at);
      m_positions.insert(m_positions.end(), xyz, xyz + 3);
      const std::string_view rest = line.substr(std::min(at, line.size()));
      if (rest.size() > 5) {
        const bool decimal = rest.find('.') != std::string_view::npos;
        size_t r = 0;
        for (int k = 0; k < 3; ++k) {
          if (decimal) {
            const float scaled = ParseFloat(rest, r) * 255.0f;
            m_colors.push_back(std::isfinite(scaled) && std::fabs(scaled) < 2e9f
                                   ? uint8_t(int64_t(scaled) & 0xFF)
                                   : 0);
          } else {
            r = SkipBlanks(rest, r);
            const size_t end = TokenEnd(rest, r);
            m_colors.push_back(uint8_t(ParseInteger(rest.substr(r, end - r)) & 0xFF));
            r = end;
          }
        }
      }
    } else if (Keyword(line, "vn")) {
      ++m_normalCount;
    } else if (Keyword(line, "vt")) {
      size_t at = 2;
      const float u = ParseFloat(line, at);
      const float v = ParseFloat(line, at);
      m_uvs.insert(m_uvs.end(), {u, v});
    } else if (Keyword(line, "f")) {
      size_t at = 1;
      while (true) {
        at = SkipBlanks(line, at);
        if (at >= line.size() || line[at] == '\r') break;
        const size_t end = TokenEnd(line, at);
        m_corners.push_back(corner(line.substr(at, end - at)));
        at = end;
      }
      m_faceEnds.push_back(m_corners.size());
    } else if (Keyword(line, "usemtl")) {
      auto found = nameMap.find(FirstToken(line, 6));
      const int32_t number = found == nameMap.end() ? -1 : found->second;
      if (number != material) {
        ExportFaceGroup(shape, material, name);
        m_corners.clear();
        m_faceEnds.clear();
        material = number;
      }
    } else if (Keyword(line, "mtllib")) {
      if (materialReader) materialReader(FirstToken(line, 6), materials, nameMap);
    } else if (Keyword(line, "g")) {
      finishShape();
      size_t at = SkipBlanks(line, 1);
      size_t end = at;
      while (end < line.size() && !IsBlank(line[end])) ++end;
      name = std::string(line.substr(at, end - at));
    } else if (Keyword(line, "o")) {
      finishShape();
      name = FirstToken(line, 1);
    }
  });
  finishShape();
  if (m_badCorner) {
    shapes.clear();
    error = "a face corner names a vertex or texture coordinate not read yet";
    return false;
  }
  return true;
}

// ---- The OBJ import of a surface mesh -----------------------------------------------------------

void SurfaceMesh::ImportOBJ(const std::string& path, MeshManager* manager) {
  m_vertexCount = m_indexCount = 0;
  std::string base = boost::filesystem::path(path).parent_path().string();
  if (!base.empty() && base.back() != '/') base += '/';
  std::vector<ObjShape> shapes;
  std::vector<ObjMaterial> materials;
  std::string error;
  ObjReader reader;
  if (!reader.ReadFile(shapes, materials, error, path, base))
    PRINTFUNC_LOCATED(1, "Error reading OBJ file: %s ; %s", m_name.c_str(), error.c_str());

  uint64_t indexTotal = 0, vertexTotal = 0, uvTotal = 0;
  for (const ObjShape& shape : shapes) {
    indexTotal += shape.indices.size();
    vertexTotal += shape.positions.size() / 3;
    uvTotal += shape.uvs.size();
  }
  m_hasTexture = vertexTotal > 0 && uvTotal / 2 == vertexTotal;
  if (m_hasTexture) PrintFunc(0, "Texture mapping found.");
  PrintFunc(0, "Has %d materials.", static_cast<int>(materials.size()));
  if (shapes.empty()) return;
  if (vertexTotal > uint64_t(INT32_MAX) / 8 || indexTotal > uint64_t(INT32_MAX)) {
    PRINTFUNC_LOCATED(1, "Error reading OBJ file: %s ; %s", m_name.c_str(), "too many vertices");
    return;
  }
  const size_t V = static_cast<size_t>(vertexTotal);
  std::vector<glm::vec3> positions(V);
  std::vector<uint8_t> colors(3 * V, 255);
  std::vector<float> uvs(m_hasTexture ? 2 * V : 0);
  std::vector<uint8_t> materialNumbers(materials.size() > 1 ? V : 0, 0);
  std::vector<uint32_t> indices;
  indices.reserve(static_cast<size_t>(indexTotal));
  m_hasVertexColors = false;
  size_t vertexBase = 0;
  for (const ObjShape& shape : shapes) {
    for (size_t i = 0; i < shape.indices.size(); ++i) {
      const uint32_t vertex = shape.indices[i] + static_cast<uint32_t>(vertexBase);
      indices.push_back(vertex);
      if (!materialNumbers.empty() && i / 3 < shape.materials.size())
        materialNumbers[vertex] = static_cast<uint8_t>(shape.materials[i / 3] & 0xFF);
    }
    std::memcpy(static_cast<void*>(&positions[vertexBase]), shape.positions.data(),
                shape.positions.size() * 4);
    if (shape.colors.size() == shape.positions.size()) {
      m_hasVertexColors = true;
      std::memcpy(&colors[3 * vertexBase], shape.colors.data(), shape.colors.size());
    }
    if (m_hasTexture) std::memcpy(&uvs[2 * vertexBase], shape.uvs.data(), shape.uvs.size() * 4);
    vertexBase += shape.positions.size() / 3;
  }
  SetImportIndices(indices, static_cast<int32_t>(V));
  StoreImport(manager, positions, colors, uvs, materialNumbers);

  if (materials.empty()) return;
  std::vector<std::string> entries;
  for (const ObjMaterial& material : materials) {
    if (material.diffuseTexture.empty()) {
      entries.emplace_back();
      continue;
    }
    // Only a regular file counts: a FIFO or device is never opened for reading.
    const std::string texture = base + material.diffuseTexture;
    struct stat info {};
    if (::stat(texture.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      PrintFunc(0, "Image file %s found", material.diffuseTexture.c_str());
      entries.push_back(texture);
    }
  }
  ImportTextureImages(entries, manager);
}
