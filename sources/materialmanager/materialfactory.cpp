/*
 * Turns a model's material description into a material in two steps: KindOf picks a kind and its
 * textures from the description alone, then CreateMaterial looks that kind up among the loaded
 * definitions and attaches the textures. The list has to be loaded first, or CreateMaterial finds
 * neither the kind nor its fallback and returns null.
 */
#include "materialmanager/materialfactory.h"

#include <pugixml.hpp>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmaterialdefinition.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace {

// A texture name from a model file stays inside the texture folder: relative, no "..".
bool IsInsideTextureFolder(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    // Whole path parts are compared, so "a/../b" is refused while "a..b/c" passes. After the last
    // separator the search gives npos, which min turns into the length: the last part is still
    // checked, and start then passes the end and stops the loop.
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

void MaterialFactory::LoadMaterialList() {
  PrintFunc(0, "Reading material list: %s", "Materials.xml");
  const QF::FileHandle file = QF::FileSystem::OpenFile("Materials.xml");
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", "Materials.xml");
    return;
  }
  LoadMaterialListFromText(file.ReadToString());
}

void MaterialFactory::LoadMaterialListFromText(const std::string& text) {
  pugi::xml_document document;
  document.load_buffer(text.data(), text.size());
  // Without a "materials" element the node is null and has no children, so the loop does nothing.
  // Definitions from earlier calls stay unless their name comes up again.
  for (pugi::xml_node material : document.child("materials").children("material"))
    m_definitions[material.attribute("name").as_string()] =
        QF::MaterialLibrary::GetInstance().LoadDefinition(material);
}

std::string MaterialFactory::PvrName(const std::string& name) {
  return (name.size() < 3 ? name : name.substr(0, name.size() - 3)) + "pvr";
}

std::string MaterialFactory::KindOf(const QF::MaterialDescription& d,
                                    std::vector<std::string>* textures) {
  std::vector<std::string> names;
  std::string kind;
  // The order of the tests decides. A description with diffuse, ambient and emission textures
  // becomes "UnlitTexture", because ambient is tested before emission, and one with transparency
  // kind 1 and value 0.9 becomes "GlassDisplay" and takes no textures at all.
  if (d.transparency.kind == 1 && d.transparency.value > 0.8f) {
    kind = "GlassDisplay";
  } else if (d.diffuse.kind != 2) {
    kind = "LitColor";
  } else if (d.ambient.kind == 2) {
    kind = "UnlitTexture";
    names = {d.ambient.texture};
  } else if (d.emission.kind == 2) {
    kind = "LitTextureLightmap";
    names = {d.diffuse.texture, d.emission.texture};
  } else {
    kind = "LitTexture";
    names = {d.diffuse.texture};
  }
  if (textures) *textures = std::move(names);
  return kind;
}

std::shared_ptr<QF::Material> MaterialFactory::CreateMaterial(
    const QF::MaterialDescription& description, const std::string&) {
  std::vector<std::string> textures;
  std::string kind = KindOf(description, &textures);
  auto definition = m_definitions.find(kind);
  // A null definition counts as a missing one. The fallback kind takes no textures, so the names
  // chosen for the first kind are dropped with it.
  if (definition == m_definitions.end() || !definition->second) {
    if (m_reportedKinds.insert(kind).second)
      PRINTFUNC_LOCATED(2, "Material kind %s is not defined", kind.c_str());
    kind = "LitColor";
    textures.clear();
    definition = m_definitions.find(kind);
    if (definition == m_definitions.end() || !definition->second) return nullptr;
  }
  std::shared_ptr<QF::Material> material =
      definition->second->CreateMaterial("MaterialFactory" + kind);
  if (!material) return nullptr;
  for (const std::string& texture : textures) {
    const std::string name = PvrName(texture);
    // The check is made on the converted name, because that is the one handed to the texture
    // manager.
    if (!IsInsideTextureFolder(name)) {
      PRINTFUNC_LOCATED(2, "Refused texture outside the texture folder: %s", name.c_str());
      continue;
    }
    material->GetTextures().push_back(QF::TextureManager::GetInstance().GetTexture(name, true));
  }
  return material;
}
