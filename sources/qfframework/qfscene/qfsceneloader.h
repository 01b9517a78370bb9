// QF::SceneLoader: reads a model file (".bdae") into a QF::Mesh tree whose proxies carry
// their geometries and materials.
//
// A model file is four tables written with the serialisation primitives (strings, effects
// with their ten-channel material descriptions, material-to-effect ids, geometries) followed
// by the node hierarchy as XML text in the element names of the COLLADA visual-scene schema.
// The tables are kept across loads (a later entry of the same key replaces an earlier one;
// trees already built keep their geometries) and a material factory makes one material per
// bound geometry part.
// Outside input: every count, length and array is checked against the bytes left before
// anything is sized, and each geometry's attribute offsets against its stride; a damaged
// file throws the serialisation error ("IO Error. Failed on ReadInt in QFSerialisation line
// N") or `Bad geometry block "<id>" in <path>`, leaving the entries read before it in the
// tables; nodes nested more than 256 deep are refused the same way. A missing file is
// logged ("Missing file: %s") and gives an empty root "root".
// A process-wide replacement reader can be installed (tests build trees in code with it).
// Ownership: the root `LoadScene` returns belongs to the caller; the factory to its owner.
// Thread safety: one thread per loader; the thread that owns the GL context.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace pugi {
class xml_node;
}

namespace QF {

class IMaterialFactory;
class Mesh;
class MeshGeometry;

// One channel of a material description: a texture (kind 2) or a colour/value (kind 1).
struct MaterialChannel {
  int32_t kind = 0;
  glm::vec4 color{0.0f};
  float value = 0.0f;
  std::string texture;
};

struct MaterialDescription {
  int32_t m_type = 0;
  MaterialChannel emission, ambient, diffuse, specular, shininess, reflective, reflectivity,
      transparent, transparency, indexOfRefraction;
  bool m_instanced = false;  // not stored in the file; set from the node that binds it
};

// One part of a geometry entry: the geometry and the symbol a node binds a material to.
struct MeshPart {
  std::shared_ptr<MeshGeometry> geometry;
  std::string materialSymbol;
};

class SceneLoader {
 public:
  // (path, instanced, material factory) -> a new root or null.
  using LoadFunction = std::function<Mesh*(const std::string&, bool, IMaterialFactory*)>;

  SceneLoader() = default;
  explicit SceneLoader(IMaterialFactory* factory) : m_materialFactory(factory) {}
  ~SceneLoader();
  SceneLoader(const SceneLoader&) = delete;
  SceneLoader& operator=(const SceneLoader&) = delete;

  void SetMaterialFactory(IMaterialFactory* factory) { m_materialFactory = factory; }
  // Null for a path not ending in ".bdae" (another format). Otherwise the tree of the
  // model file at `path`: a relative path through the file system's resource
  // folders (one that climbs out with ".." counts as missing), an absolute one as it stands;
  // `instanced` marks every node. Throws on a damaged file (see above).
  Mesh* LoadScene(const std::string& path, bool instanced);

  // Installs a replacement reader; an empty one restores the file reader. Returns the one it
  // replaced.
  static LoadFunction SetLoadFunction(LoadFunction function);

  const std::map<std::string, std::vector<MeshPart>>& GetGeometries() const { return m_geometries; }
  const std::map<std::string, MaterialDescription>& GetEffects() const { return m_effects; }
  const std::map<std::string, std::string>& GetStringTable() const { return m_stringTable; }
  const std::map<std::string, std::string>& GetMaterialEffects() const { return m_materialEffects; }

  // Reads up to `count` numbers of the node XML's number format into `out` (missing ones 0).
  static void ParseNumbers(const char* text, float* out, int count);

 private:
  void ReadFile(const std::string& path);
  void ParseNode(const pugi::xml_node& element, Mesh* parent, Mesh* root, int depth);

  std::map<std::string, std::vector<MeshPart>> m_geometries;
  std::map<std::string, MaterialDescription> m_effects;
  std::map<std::string, std::string> m_stringTable;
  std::map<std::string, std::string> m_materialEffects;
  IMaterialFactory* m_materialFactory = nullptr;
  std::string m_xml;
};

}  // namespace QF
