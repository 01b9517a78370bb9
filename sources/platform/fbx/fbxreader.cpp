/*
 * Turns the bytes of a binary FBX file into triangle meshes with their diffuse textures. The
 * parser first copies the whole record structure into a tree of nodes, checking each length
 * against its enclosing record or list. Load then indexes the objects by ID, collects the
 * connections, and walks from each mesh model to its geometry, materials, textures and embedded
 * video content. Problems in the records are thrown as exceptions and turned into a false result
 * with a reason at the single catch in Load.
 */
#include "platform/fbx/fbxreader.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace Fbx {

namespace {

constexpr char kMagic[] = "Kaydara FBX Binary  ";
constexpr uint64_t kArrayBudget = uint64_t(1) << 30;  // bytes of inflated arrays per file
constexpr int kMaxDepth = 64;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `type` decides which one member is filled; the others keep their defaults. Reading a member that
// does not match the type therefore yields 0 or an empty container, not an error.
struct Property {
  char type = 0;
  int64_t integer = 0;
  double number = 0.0;
  std::string bytes;            // 'S' and 'R'
  std::vector<double> doubles;  // 'd', 'f'
  std::vector<int64_t> ints;    // 'i', 'l', 'b'
};

struct Node {
  std::string name;
  std::vector<Property> properties;
  std::vector<std::unique_ptr<Node>> children;
  // Answers the first child of that name, or null; later ones of the same name are reached through
  // `children`.
  const Node* Child(std::string_view name) const {
    for (const auto& c : children)
      if (c->name == name) return c.get();
    return nullptr;
  }
};

class Parser {
 public:
  // From version 7500 on, the three header numbers of a record are 64 bits wide instead of 32. The
  // bytes are viewed, not copied, so they must outlive the parser; the nodes hold copies of their
  // own.
  Parser(std::string_view bytes, uint32_t version) : m_bytes(bytes), m_wide(version >= 7500) {}

  // Reads the top-level records from `at` to the end.
  void ReadTop(size_t at, Node& root) {
    while (at < m_bytes.size()) {
      auto node = std::make_unique<Node>();
      size_t next = 0;
      if (!ReadNode(at, *node, next, 0)) break;  // the null record that ends the list
      root.children.push_back(std::move(node));
      at = next;
    }
  }

 private:
  template <typename T>
  T Get(size_t at) const {
    // Written as a subtraction after the first test, so that a huge `at` cannot wrap around and
    // pass.
    if (at > m_bytes.size() || m_bytes.size() - at < sizeof(T))
      throw Failure("record runs past the file");
    T value;
    // Values lie at arbitrary offsets, so they are copied out instead of read through a cast
    // pointer, which could be misaligned.
    std::memcpy(&value, m_bytes.data() + at, sizeof(T));
    return value;
  }
  uint64_t Offset(size_t& at) {
    if (m_wide) {
      const uint64_t v = Get<uint64_t>(at);
      at += 8;
      return v;
    }
    const uint32_t v = Get<uint32_t>(at);
    at += 4;
    return v;
  }

  // False for the null record. `next` is where the following record starts.
  bool ReadNode(size_t at, Node& node, size_t& next, int depth) {
    // Each level of nesting is a recursive call, so this bound keeps a deeply nested file from
    // exhausting the stack.
    if (depth > kMaxDepth) throw Failure("nodes nested too deep");
    const size_t start = at;
    const uint64_t end = Offset(at);
    const uint64_t count = Offset(at);
    const uint64_t listLength = Offset(at);
    const uint8_t nameLength = Get<uint8_t>(at);
    at += 1;
    // A null record is a header of zeros: 13 bytes in the narrow form (3 * 4 + 1), 25 in the wide
    // one (3 * 8 + 1).
    if (end == 0 && count == 0 && listLength == 0 && nameLength == 0) return false;
    // `end` counts from the start of the file, not of the record. It must lie past `start`, or the
    // loops over records would not move forward.
    if (end <= start || end > m_bytes.size()) throw Failure("record end outside the file");
    if (at + nameLength > end) throw Failure("record name runs past the record");
    node.name.assign(m_bytes.data() + at, nameLength);
    at += nameLength;
    const size_t propertiesEnd = at + listLength;
    // The name check above guarantees at <= end, so end - at cannot wrap.
    if (listLength > end - at) throw Failure("property list runs past the record");
    // A property takes at least its type byte, so a larger count is impossible, and refusing it
    // here bounds the loop below.
    if (count > listLength) throw Failure("more properties than bytes");
    for (uint64_t i = 0; i < count; ++i) node.properties.push_back(ReadProperty(at, propertiesEnd));
    // Continues at the declared end of the list, even if the properties read took fewer bytes.
    at = propertiesEnd;
    while (at < end) {
      auto child = std::make_unique<Node>();
      size_t childNext = 0;
      if (!ReadNode(at, *child, childNext, depth + 1)) break;
      if (childNext <= at || childNext > end) throw Failure("child record outside its parent");
      node.children.push_back(std::move(child));
      at = childNext;
    }
    // The following record starts at the declared end, also when a null record closed the child
    // list earlier.
    next = size_t(end);
    return true;
  }

  Property ReadProperty(size_t& at, size_t limit) {
    Property p;
    if (at >= limit) throw Failure("property runs past its list");
    p.type = m_bytes[at++];
    // Keeps a value inside its property list; Get by itself checks just against the end of the
    // file.
    auto need = [&](size_t n) {
      if (at > limit || limit - at < n) throw Failure("property runs past its list");
    };
    switch (p.type) {
      case 'Y':
        need(2);
        p.integer = Get<int16_t>(at);
        at += 2;
        break;
      case 'C':
        need(1);
        p.integer = Get<uint8_t>(at);
        at += 1;
        break;
      case 'I':
        need(4);
        p.integer = Get<int32_t>(at);
        at += 4;
        break;
      case 'F':
        need(4);
        p.number = Get<float>(at);
        at += 4;
        break;
      case 'D':
        need(8);
        p.number = Get<double>(at);
        at += 8;
        break;
      case 'L':
        need(8);
        p.integer = Get<int64_t>(at);
        at += 8;
        break;
      case 'S':
      case 'R': {
        need(4);
        const uint32_t length = Get<uint32_t>(at);
        at += 4;
        need(length);
        p.bytes.assign(m_bytes.data() + at, length);
        at += length;
        break;
      }
      case 'f':
      case 'd':
      case 'l':
      case 'i':
      case 'b':
        ReadArray(p, at, limit);
        break;
      default:
        throw Failure(std::string("unknown property type ") + p.type);
    }
    return p;
  }

  // An array is a 12-byte header (element count, encoding, stored byte count) followed by the
  // stored bytes. `at` ends up behind those stored bytes, whatever the inflated size is.
  void ReadArray(Property& p, size_t& at, size_t limit) {
    if (at > limit || limit - at < 12) throw Failure("array header runs past its list");
    const uint32_t length = Get<uint32_t>(at);
    const uint32_t encoding = Get<uint32_t>(at + 4);
    const uint32_t stored = Get<uint32_t>(at + 8);
    at += 12;
    if (limit - at < stored) throw Failure("array runs past its list");
    const size_t element = p.type == 'd' || p.type == 'l' ? 8 : p.type == 'b' ? 1 : 4;
    // Computed in 64 bits: a 32-bit count times 8 cannot overflow.
    const uint64_t raw = uint64_t(length) * element;
    // The running total does not exceed the budget, so the subtraction cannot wrap. The size is
    // charged before the buffer is allocated, because a few compressed bytes may declare a huge
    // array.
    if (raw > kArrayBudget - m_arrayBytes) throw Failure("arrays larger than 1 GiB");
    m_arrayBytes += raw;
    std::string data(size_t(raw), '\0');
    if (encoding == 0) {
      // `stored` was checked against the list, so equality also keeps the copy below inside it.
      if (stored != raw) throw Failure("array size differs from its length");
      std::memcpy(data.data(), m_bytes.data() + at, size_t(raw));
    } else if (encoding == 1) {
      // zlib takes the buffer's capacity in `out` and gives back the bytes written. An array that
      // inflates to less than declared is refused as well as one that does not fit.
      uLongf out = uLongf(raw);
      const int status = uncompress(reinterpret_cast<Bytef*>(data.data()), &out,
                                    reinterpret_cast<const Bytef*>(m_bytes.data() + at), stored);
      if (status != Z_OK || out != raw) throw Failure("array does not inflate to its length");
    } else {
      throw Failure("unknown array encoding");
    }
    at += stored;
    const char* d = data.data();
    for (uint32_t i = 0; i < length; ++i) {
      switch (p.type) {
        case 'f': {
          float v;
          std::memcpy(&v, d + 4 * i, 4);
          p.doubles.push_back(v);
          break;
        }
        case 'd': {
          double v;
          std::memcpy(&v, d + 8 * i, 8);
          p.doubles.push_back(v);
          break;
        }
        case 'l': {
          int64_t v;
          std::memcpy(&v, d + 8 * i, 8);
          p.ints.push_back(v);
          break;
        }
        case 'i': {
          int32_t v;
          std::memcpy(&v, d + 4 * i, 4);
          p.ints.push_back(v);
          break;
        }
        default:
          // Bytes are taken as unsigned, so 0xFF becomes 255 and not -1.
          p.ints.push_back(uint8_t(d[i]));
          break;
      }
    }
  }

  std::string_view m_bytes;
  bool m_wide;
  uint64_t m_arrayBytes = 0;
};

// Answers 0 for a record whose first property is not a 64-bit integer.
int64_t IdOf(const Node& node) {
  return !node.properties.empty() && node.properties[0].type == 'L' ? node.properties[0].integer
                                                                    : 0;
}

std::string StringChild(const Node& node, std::string_view name) {
  const Node* child = node.Child(name);
  if (!child || child->properties.empty()) return {};
  return child->properties[0].bytes;
}

// The pointer leads into the node and is valid as long as the tree. Null means no node or no
// property; a first property of another type gives an empty vector instead.
const std::vector<double>* Doubles(const Node* node) {
  return node && !node->properties.empty() ? &node->properties[0].doubles : nullptr;
}
const std::vector<int64_t>* Ints(const Node* node) {
  return node && !node->properties.empty() ? &node->properties[0].ints : nullptr;
}

// Builds a geometry of triangles from polygons of any size, plus one UV pair per vertex when a UV
// layer exists. Missing vertices or polygons leave the matching lists empty; a polygon naming a
// vertex that does not exist throws.
Geometry MakeGeometry(const Node& node) {
  Geometry g;
  if (const auto* v = Doubles(node.Child("Vertices"))) g.vertices = *v;
  // Drops an incomplete last point: 10 numbers become 9, or three vertices.
  g.vertices.resize(g.vertices.size() / 3 * 3);
  const int64_t vertexCount = int64_t(g.vertices.size() / 3);
  const auto* polygon = Ints(node.Child("PolygonVertexIndex"));
  std::vector<int32_t> face;
  std::vector<int64_t> polygonVertexOf;  // polygon-vertex number of each corner
  if (polygon) {
    for (size_t k = 0; k < polygon->size(); ++k) {
      int64_t value = (*polygon)[k];
      // A negative entry closes its polygon and holds the vertex as -value - 1, so -4 means vertex
      // 3. The offset by one lets vertex 0 be marked too.
      const bool last = value < 0;
      if (last) value = -value - 1;
      if (value < 0 || value >= vertexCount)
        throw Failure("a polygon names a vertex past the vertices");
      face.push_back(int32_t(value));
      polygonVertexOf.push_back(int64_t(k));
      if (!last) continue;
      // Splits the polygon into a fan around its first corner and keeps the negative end mark.
      // Entries 0, 1, 2, -4 give the triangles 0, 1, -3 and 0, 2, -4. Polygons of fewer than three
      // corners add nothing.
      for (size_t j = 2; j < face.size(); ++j)
        g.indices.insert(g.indices.end(), {face[0], face[j - 1], -(face[j] + 1)});
      face.clear();
    }
  }
  // The first UV set, per vertex.
  const Node* layer = node.Child("LayerElementUV");
  const auto* uv = layer ? Doubles(layer->Child("UV")) : nullptr;
  if (layer && uv) {
    const std::string mapping = StringChild(*layer, "MappingInformationType");
    const std::string reference = StringChild(*layer, "ReferenceInformationType");
    const auto* uvIndex = Ints(layer->Child("UVIndex"));
    const bool direct = reference == "Direct";
    // Vertices that get no valid UV below keep (0, 0).
    g.uvs.assign(size_t(2 * vertexCount), 0.0);
    // Finds the UV pair for entry k, through the index list unless the reference is "Direct". On
    // false, u and v are untouched and the caller skips the vertex, so bad UV indices do not fail
    // the load.
    auto uvAt = [&](int64_t k, double& u, double& v) {
      int64_t i = k;
      if (!direct) {
        if (!uvIndex || k < 0 || size_t(k) >= uvIndex->size()) return false;
        i = (*uvIndex)[size_t(k)];
      }
      if (i < 0 || size_t(2 * i + 1) >= uv->size()) return false;
      u = (*uv)[size_t(2 * i)];
      v = (*uv)[size_t(2 * i + 1)];
      return true;
    };
    double u = 0, v = 0;
    // Here k counts polygon corners. Several corners can share a vertex, and the last one with a
    // valid UV sets its value. Vertex numbers need no check, as the polygon loop above has refused
    // those out of range.
    if (mapping == "ByPolygonVertex" && polygon) {
      for (size_t k = 0; k < polygon->size(); ++k) {
        int64_t vertex = (*polygon)[k];
        if (vertex < 0) vertex = -vertex - 1;
        if (uvAt(int64_t(k), u, v)) {
          g.uvs[size_t(2 * vertex)] = u;
          g.uvs[size_t(2 * vertex + 1)] = v;
        }
      }
    } else {
      // Every other mapping is read as one UV entry per vertex, with k as the vertex number.
      for (int64_t k = 0; k < vertexCount; ++k)
        if (uvAt(k, u, v)) {
          g.uvs[size_t(2 * k)] = u;
          g.uvs[size_t(2 * k + 1)] = v;
        }
    }
  }
  return g;
}

}  // namespace

// Clears `scene` first and leaves it empty on each false return; `why` is written just in those
// cases. A file with objects but no mesh models still succeeds, with no meshes.
bool Load(std::string_view bytes, Scene& scene, std::string& why) {
  scene = Scene();
  // The header is 27 bytes: the text compared here fills the first 20, the version is read at 23,
  // and the records begin at 27.
  if (bytes.size() < 27 || std::memcmp(bytes.data(), kMagic, 20) != 0) {
    why = "not a binary FBX file";
    return false;
  }
  uint32_t version = 0;
  std::memcpy(&version, bytes.data() + 23, 4);
  if (version < 7000 || version >= 8000) {
    why = "FBX version " + std::to_string(version) + " is not read";
    return false;
  }
  try {
    Node root;
    Parser(bytes, version).ReadTop(27, root);
    const Node* objects = root.Child("Objects");
    const Node* connections = root.Child("Connections");
    if (!objects) {
      why = "no objects";
      return false;
    }
    // The map and the model list point into `root`, which must stay alive and unchanged while they
    // are used.
    std::map<int64_t, const Node*> byId;
    std::vector<const Node*> models;
    for (const auto& child : objects->children) {
      byId[IdOf(*child)] = child.get();
      if (child->name == "Model" && child->properties.size() >= 3 &&
          child->properties[2].bytes == "Mesh")
        models.push_back(child.get());
    }
    // Connections in file order: child, parent and, for 'OP', the property name.
    struct Link {
      int64_t child, parent;
      std::string property;
    };
    std::vector<Link> links;
    if (connections)
      for (const auto& c : connections->children) {
        // The first property is the connection's kind, followed by the child and parent IDs, hence
        // the minimum of three.
        if (c->name != "C" || c->properties.size() < 3) continue;
        links.push_back({c->properties[1].integer, c->properties[2].integer,
                         c->properties.size() > 3 ? c->properties[3].bytes : std::string()});
      }
    // Answers the objects of one record name connected below `parent`, in file order, each with
    // its link's property name. Links to IDs that no object has are skipped.
    auto childrenOf = [&](int64_t parent, std::string_view kind) {
      std::vector<std::pair<const Node*, std::string>> out;
      for (const Link& link : links) {
        if (link.parent != parent) continue;
        auto found = byId.find(link.child);
        if (found != byId.end() && found->second->name == kind)
          out.emplace_back(found->second, link.property);
      }
      return out;
    };
    for (const Node* model : models) {
      Mesh mesh;
      const auto geometries = childrenOf(IdOf(*model), "Geometry");
      if (geometries.empty()) continue;
      // A model with several geometries takes the first one connected; one without any adds no
      // mesh.
      mesh.geometry = MakeGeometry(*geometries[0].first);
      for (const auto& [material, unused] : childrenOf(IdOf(*model), "Material")) {
        Material m;
        for (const auto& [texture, property] : childrenOf(IdOf(*material), "Texture")) {
          // The first texture linked to the diffuse colour is used, and the break at the end of
          // the loop ignores the rest. A material without one is still added below, so materials
          // keep their connection order.
          if (property != "DiffuseColor") continue;
          m.diffuse.present = true;
          m.diffuse.relativeFileName = StringChild(*texture, "RelativeFilename");
          m.diffuse.fileName = StringChild(*texture, "FileName");
          for (const auto& [video, none] : childrenOf(IdOf(*texture), "Video")) {
            const Node* content = video->Child("Content");
            if (content && !content->properties.empty()) {
              const std::string& raw = content->properties[0].bytes;
              const uint32_t length = uint32_t(raw.size());
              // The content starts with its own length in four bytes, followed by the data: 5
              // bytes of image give 9 bytes here.
              m.diffuse.content.assign(reinterpret_cast<const char*>(&length), 4);
              m.diffuse.content += raw;
            }
            break;
          }
          break;
        }
        mesh.materials.push_back(std::move(m));
      }
      scene.meshes.push_back(std::move(mesh));
    }
  } catch (const std::exception& e) {
    // Meshes finished before the failure are dropped, so a caller does not see half a scene.
    scene = Scene();
    why = e.what();
    return false;
  }
  return true;
}

}  // namespace Fbx
