// MaterialFactory: the application's material factory over "Materials.xml".
//
// A model's material description is mapped onto one of five prepared kinds, whose shaders
// and parameters "Materials.xml" defines: "GlassDisplay" (transparency above 0.8),
// "LitColor" (no diffuse texture), "UnlitTexture" (an ambient texture), "LitTextureLightmap"
// (diffuse and emission textures), "LitTexture" (a diffuse texture). The material is named
// "MaterialFactory" + the kind and gets the channels' textures as PVR files (the name's last
// three characters become "pvr") on units 0 and 1. A kind the file lacks is reported once
// and "LitColor" is used instead; without "LitColor" no material is made. A texture name
// that is absolute or climbs out of the texture folder is refused (reported, no texture).
// Ownership: Core owns the factory; the definitions are shared with the materials.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qfframework/qfmaterials/qfimaterialfactory.h"

namespace QF {
class MaterialDefinition;
class Texture;
}  // namespace QF

class MaterialFactory : public QF::IMaterialFactory {
 public:
  MaterialFactory() = default;
  // Reads "Materials.xml" through the file system; a missing file is reported and leaves no
  // definitions. A later material of the same name replaces the earlier one.
  void LoadMaterialList();
  // Reads the material list from XML text (what LoadMaterialList does with the file).
  void LoadMaterialListFromText(const std::string& text);

  std::shared_ptr<QF::Material> CreateMaterial(const QF::MaterialDescription& description,
                                               const std::string& materialSymbol) override;

  // The kind a description maps onto and the texture files it takes, in unit order.
  static std::string KindOf(const QF::MaterialDescription& description,
                            std::vector<std::string>* textures = nullptr);
  // "wood.png" -> "wood.pvr"; a name shorter than three characters gets "pvr" appended.
  static std::string PvrName(const std::string& name);
  const std::map<std::string, std::shared_ptr<QF::MaterialDefinition>>& GetDefinitions() const {
    return m_definitions;
  }

 private:
  std::map<std::string, std::shared_ptr<QF::MaterialDefinition>> m_definitions;
  std::set<std::string> m_reportedKinds;
};
