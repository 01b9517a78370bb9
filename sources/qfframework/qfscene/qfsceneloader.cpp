/*
 * Turns a model file into a tree of meshes in two stages. ReadFile copies the binary tables into
 * the loader's maps and leaves the node hierarchy as text in m_xml; LoadScene then parses that
 * text, and ParseNode builds one Mesh per node element. The tables have to be filled first,
 * because nodes refer to geometries and materials only by string id. Errors travel as exceptions,
 * and one thrown while nodes are being built makes LoadScene release the partial tree before
 * passing it on. A function installed with SetLoadFunction bypasses all of this.
 */
#include "qfframework/qfscene/qfsceneloader.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfmaterials/qfimaterialfactory.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfserialisation.h"

namespace QF {

namespace {

using QFSerialisation::Stream;

// A local static is built on first use, so a reader can be installed even during static
// initialisation elsewhere. An empty function means the file reader.
SceneLoader::LoadFunction& Installed() {
  static SceneLoader::LoadFunction function;
  return function;
}

// The fewest bytes of one table entry, so that a count is refused before anything is sized.
constexpr uint64_t kChannelBytes = 16 + 4 + 4 + 4;
// Key, ten channels of 28 bytes and the type: 4 + 280 + 4 = 288, with each string counted at its
// 4-byte minimum.
constexpr uint64_t kEffectBytes = 4 + 10 * kChannelBytes + 4;
constexpr uint64_t kGeometryBlockBytes = 9 * 4;
// Depth starts at 0 for the scene's top nodes, so levels 0 to 255 are accepted.
constexpr int kMaxNodeDepth = 256;

int32_t Int(Stream& s) {
  int32_t v = 0;
  QFSerialisation::ReadInt(s, v);
  return v;
}

std::string String(Stream& s) {
  std::string v;
  QFSerialisation::ReadStringBlock(s, v);
  return v;
}

// Follows the order in the file, not in the struct: kind is read last although it is declared
// first.
void ReadChannel(Stream& s, MaterialChannel& channel) {
  for (int i = 0; i < 4; ++i) QFSerialisation::ReadFloat(s, channel.color[i]);
  QFSerialisation::ReadFloat(s, channel.value);
  channel.texture = String(s);
  channel.kind = Int(s);
}

// `count` items of `size` bytes straight into fresh storage, after checking they are there.
template <typename T>
std::unique_ptr<T[]> ReadArray(Stream& s, int32_t count, uint64_t size) {
  // Needs a count that is not negative, which ReadGeometry checks first. Both factors are then
  // below 2^31, so the 64-bit product cannot wrap.
  const uint64_t bytes = uint64_t(count) * size;
  if (bytes > QFSerialisation::BytesLeft(s)) QFSerialisation::Fail("Read", 159);
  // The extra element rounds a partial one up and gives an empty array real storage: 6 bytes of
  // uint16_t allocate 4 elements. The contents start uninitialised because the read fills them.
  auto data = std::make_unique_for_overwrite<T[]>(bytes / sizeof(T) + 1);
  if (bytes > 0 && !s.file.Read(data.get(), bytes)) QFSerialisation::Fail("Read", 159);
  return data;
}

std::shared_ptr<MeshGeometry> ReadGeometry(Stream& s, const std::string& id,
                                           const std::string& path) {
  auto g = std::make_shared<MeshGeometry>();
  // These nine values are the 36 bytes of kGeometryBlockBytes and have to be read in this order.
  g->m_positionOffset = Int(s);
  g->m_alphaOffset = Int(s);
  g->m_colorOffset = Int(s);
  g->m_normalOffset = Int(s);
  g->m_uvOffset = Int(s);
  g->m_uv2Offset = Int(s);
  g->m_verticesCount = Int(s);
  g->m_indicesCount = Int(s);
  g->m_stride = Int(s);
  const auto bad = [&] {
    throw std::runtime_error("Bad geometry block \"" + id + "\" in " + path);
  };
  if (g->m_verticesCount < 0 || g->m_indicesCount < 0 || g->m_stride < 0) bad();
  // Each present attribute must lie inside the vertex.
  const struct {
    int32_t offset;
    int32_t size;
  } attributes[] = {{g->m_positionOffset, 12}, {g->m_alphaOffset, 4}, {g->m_colorOffset, 12},
                    {g->m_normalOffset, 3},    {g->m_uvOffset, 8},    {g->m_uv2Offset, 8}};
  // An offset of -1 marks an absent attribute; other negative ones are refused. With a stride of
  // 32, texture coordinates at 24 just fit (24 + 8 = 32) and at 28 do not. The sum is 64-bit, so a
  // huge offset cannot overflow past the check.
  for (const auto& a : attributes)
    if (a.offset != -1 && (a.offset < 0 || int64_t(a.offset) + a.size > g->m_stride)) bad();
  // The index count alone decides the width of the indices.
  if (g->m_indicesCount <= 65535)
    g->m_rawShortIndices = ReadArray<uint16_t>(s, g->m_indicesCount, 2);
  else
    g->m_rawIntIndices = ReadArray<uint32_t>(s, g->m_indicesCount, 4);
  // The vertex bytes follow the indices in the file, so this read cannot move above them.
  g->m_rawVertices = ReadArray<uint8_t>(s, g->m_verticesCount, uint64_t(g->m_stride));
  return g;
}

// Turns a reference such as "#Body" into the id "Body". Only leading hashes go; a text of nothing
// but hashes becomes empty.
std::string WithoutHashes(const char* text) {
  std::string s(text);
  const size_t first = s.find_first_not_of('#');
  return first == std::string::npos ? std::string() : s.substr(first);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One number of the node XML's format; `p` moves past it, or stays where it was when the
// text holds no number there.
float ReadNumber(const char*& p) {
  // Exponent e sits at index 20 + e: -3 is found at 17. As a whole, "-1.5e2" gives 1 + 5 / 10,
  // times the entry at 22 (100), negated to -150.
  static const float kPowers[41] = {
      1e-20f, 1e-19f, 1e-18f, 1e-17f, 1e-16f, 1e-15f, 1e-14f, 1e-13f, 1e-12f, 1e-11f, 1e-10f,
      1e-9f,  1e-8f,  1e-7f,  1e-6f,  1e-5f,  1e-4f,  1e-3f,  1e-2f,  1e-1f,  1e0f,   1e1f,
      1e2f,   1e3f,   1e4f,   1e5f,   1e6f,   1e7f,   1e8f,   1e9f,   1e10f,  1e11f,  1e12f,
      1e13f,  1e14f,  1e15f,  1e16f,  1e17f,  1e18f,  1e19f,  1e20f};
  const char* start = p;
  const char* q = p;
  while (IsBlank(*q)) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  // A digit must come first, so ".5" or a lone sign holds no number. Because p goes back to the
  // start, later calls stop at the same place and return 0 too.
  if (!IsDigit(*q)) {
    p = start;
    return 0.0f;
  }
  int32_t whole = 0;
  for (int digits = 0; IsDigit(*q); ++q)
    if (digits++ < 9) whole = whole * 10 + (*q - '0');
  float value = float(whole);
  if (*q == '.') {
    ++q;
    int32_t fraction = 0;
    int digits = 0;
    for (; IsDigit(*q); ++q)
      if (digits < 9) {
        // Nine digits at most keep the value within int32_t. The divisor counts only the digits
        // kept: ".25" is 25 / 10^2.
        fraction = fraction * 10 + (*q - '0');
        ++digits;
      }
    value += float(fraction) / std::pow(10.0f, float(digits));
  }
  if (*q == 'e' || *q == 'E') {
    ++q;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    // An exponent without digits makes the whole number 0, and here p does move on, past the 'e'
    // and its sign.
    if (!IsDigit(*q)) {
      p = q;
      return 0.0f;
    }
    int32_t exponent = 0;
    // Accumulation stops once the value reaches 100, so it never exceeds 999 however long the
    // text. The clamp to 20 then keeps the table index within 0 to 40.
    for (; IsDigit(*q); ++q)
      if (exponent < 100) exponent = exponent * 10 + (*q - '0');
    exponent = std::min(exponent, 20);
    value *= kPowers[20 + (negativeExponent ? -exponent : exponent)];
  }
  p = q;
  return negative ? -value : value;
}

}  // namespace

SceneLoader::~SceneLoader() = default;

SceneLoader::LoadFunction SceneLoader::SetLoadFunction(LoadFunction function) {
  return std::exchange(Installed(), std::move(function));
}

void SceneLoader::ParseNumbers(const char* text, float* out, int count) {
  const char* p = text ? text : "";
  // Each read continues where the last one ended. All count slots are written: "1 2" with a count
  // of 3 gives 1, 2, 0.
  for (int i = 0; i < count; ++i) out[i] = ReadNumber(p);
}

void SceneLoader::ReadFile(const std::string& path) {
  // Cleared first, so that a missing file yields an empty tree and not the nodes of the model
  // loaded before it.
  m_xml.clear();
  // Engine models are named inside the resource folders and stay there; a path from the
  // host or a test is absolute and opened as it stands.
  const boost::filesystem::path name(path);
  bool escapes = false;
  // Compares whole path components, so a name like "a..b" passes while "../a" does not. An
  // escaping path leaves the handle invalid and ends in the missing-file branch.
  for (const boost::filesystem::path& part : name) escapes = escapes || part == "..";
  FileHandle file;
  if (name.is_absolute())
    file = FileSystem::OpenFile(name, IFile::FILE_READ, Location::WorkingDir);
  else if (!escapes)
    file = FileSystem::OpenFile(name);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", path.c_str());
    return;
  }
  Stream s{file, false, true};
  for (int32_t n = QFSerialisation::ReadCount(s, "ReadInt", 191, 8); n > 0; --n) {
    // The key needs its own statement: in a single assignment the right side is evaluated first,
    // which would swap key and value.
    std::string key = String(s);
    m_stringTable[key] = String(s);
  }
  for (int32_t n = QFSerialisation::ReadCount(s, "ReadInt", 191, kEffectBytes); n > 0; --n) {
    const std::string key = String(s);
    MaterialDescription d;
    // The file keeps the channels in the alphabetical order of their names.
    for (MaterialChannel* c :
         {&d.ambient, &d.diffuse, &d.emission, &d.indexOfRefraction, &d.reflective, &d.reflectivity,
          &d.shininess, &d.specular, &d.transparency, &d.transparent})
      ReadChannel(s, *c);
    d.m_type = Int(s);
    m_effects[key] = std::move(d);
  }
  for (int32_t n = QFSerialisation::ReadCount(s, "ReadInt", 191, 8); n > 0; --n) {
    std::string key = String(s);
    m_materialEffects[key] = String(s);
  }
  for (int32_t n = QFSerialisation::ReadCount(s, "ReadInt", 191, 8); n > 0; --n) {
    const std::string key = String(s);
    // Each part takes at least 40 bytes, the 36-byte block and the 4 of an empty symbol.
    const int32_t count = QFSerialisation::ReadCount(s, "ReadInt", 191, kGeometryBlockBytes + 4);
    std::vector<MeshPart> parts;
    parts.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      MeshPart part;
      part.geometry = ReadGeometry(s, key, path);
      part.materialSymbol = String(s);
      parts.push_back(std::move(part));
    }
    // Stored only once all its parts are read, so a failure midway leaves no half-filled entry.
    m_geometries[key] = std::move(parts);
  }
  m_xml = String(s);
}

Mesh* SceneLoader::LoadScene(const std::string& path, bool instanced) {
  // Asked before the extension test, so an installed reader receives paths of any format.
  if (const LoadFunction& function = Installed())
    return function(path, instanced, m_materialFactory);
  // Other formats are not this reader's: no tree, as before any reader was installed.
  if (boost::filesystem::path(path).extension() != ".bdae") return nullptr;
  ReadFile(path);
  pugi::xml_document document;
  document.load_buffer(m_xml.data(), m_xml.size());
  auto* root = new Mesh("root", instanced);
  root->m_localTransforms.assign(1, glm::mat4(1.0f));
  root->m_dirty = true;
  root->SetInstanced(instanced);

  // pugixml returns empty nodes for missing elements, so without any XML the loops below do not
  // run and the bare root is returned.
  const pugi::xml_node top = document.first_child();
  const std::string sceneId =
      WithoutHashes(top.child("scene").child("instance_visual_scene").attribute("url").as_string());
  try {
    for (pugi::xml_node scene : top.child("library_visual_scenes").children("visual_scene")) {
      if (scene.attribute("id").as_string() != sceneId) continue;
      for (pugi::xml_node node : scene.children("node")) ParseNode(node, root, root, 0);
    }
  } catch (...) {
    // The caller has not received the root yet, so nobody else could free it.
    root->Destroy();
    delete root;
    throw;
  }
  return root;
}

void SceneLoader::ParseNode(const pugi::xml_node& element, Mesh* parent, Mesh* root, int depth) {
  // Each level is a call: a file nested deeper than any model is refused before the stack is.
  if (depth >= kMaxNodeDepth)
    throw std::runtime_error("Model nodes nested deeper than " + std::to_string(kMaxNodeDepth));
  std::string name = element.attribute("name").as_string();
  // An unnamed node is numbered by the children its parent already has, so the third child of
  // "arm" becomes "arm-2". This must run before AddChild changes the count.
  if (!element.attribute("name"))
    name = parent->GetName() + "-" + std::to_string(parent->GetChildCount());
  auto* node = new Mesh(name, root);
  node->SetInstanced(parent->GetInstanced());
  // Attached right away, so that if anything below throws, the node is already part of the tree
  // LoadScene releases.
  parent->AddChild(node);

  const pugi::xml_node instance = element.child("instance_geometry");
  const auto entry = m_geometries.find(WithoutHashes(instance.attribute("url").as_string()));
  // Without a known geometry the node gets no proxies but still keeps its transform and children.
  if (instance && entry != m_geometries.end()) {
    std::map<std::string, std::string> bindings;
    for (pugi::xml_node material :
         instance.child("bind_material").child("technique_common").children("instance_material"))
      bindings[material.attribute("symbol").as_string()] =
          WithoutHashes(material.attribute("target").as_string());
    for (const MeshPart& part : entry->second) {
      RenderProxy proxy;
      proxy.SetMeshGeometry(part.geometry);
      const auto bound = bindings.find(part.materialSymbol);
      if (bound != bindings.end() && m_materialFactory) {
        // Follows symbol to material id to effect id to description. The description is a copy, so
        // marking it instanced does not alter the table that other nodes read. operator[] adds an
        // entry for an unknown id, so an unknown effect gives a default description.
        MaterialDescription description = m_effects[m_materialEffects[bound->second]];
        description.m_instanced = node->GetInstanced();
        proxy.SetMaterial(m_materialFactory->CreateMaterial(description, part.materialSymbol));
      }
      node->m_proxies.push_back(std::move(proxy));
    }
  }

  glm::mat4 local(1.0f);
  if (const pugi::xml_node matrix = element.child("matrix")) {
    float v[16];
    ParseNumbers(matrix.child_value(), v, 16);
    // The text lists the matrix row by row while glm indexes columns first: v[3], the end of the
    // first row, goes to local[3][0], the x translation.
    for (int i = 0; i < 16; ++i) local[i % 4][i / 4] = v[i];
  } else {
    // These defaults apply when an element is absent. A present one overwrites all its values,
    // with 0 for numbers it lacks.
    float t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 0}, sc[3] = {1, 1, 1};
    if (const pugi::xml_node translate = element.child("translate"))
      ParseNumbers(translate.child_value(), t, 3);
    if (const pugi::xml_node scale = element.child("scale"))
      ParseNumbers(scale.child_value(), sc, 3);
    glm::mat4 rotation(1.0f);
    if (const pugi::xml_node rotate = element.child("rotate")) {
      ParseNumbers(rotate.child_value(), r, 4);
      const glm::vec3 axis(r[0], r[1], r[2]);
      // glm::rotate normalises the axis, and one of zero length would fill the matrix with NaN.
      // The angle is in degrees: 90 becomes 90 / 180 * pi, about 1.5708.
      if (glm::length(axis) > 1.1920929e-7f)
        rotation = glm::rotate(glm::mat4(1.0f), r[3] * 0.0055555557f * 3.1415927f, axis);
    }
    // Applied to a point from right to left: scale, then rotation, then translation, so the node's
    // own scale does not stretch its offset.
    local = glm::translate(glm::mat4(1.0f), glm::vec3(t[0], t[1], t[2])) * rotation *
            glm::scale(glm::mat4(1.0f), glm::vec3(sc[0], sc[1], sc[2]));
  }
  node->m_localTransforms.assign(1, local);
  node->SetDirty();

  // Children come last, as they take their instanced flag, and a name if they have none, from this
  // node.
  for (pugi::xml_node child : element.children("node")) ParseNode(child, node, root, depth + 1);
}

}  // namespace QF
