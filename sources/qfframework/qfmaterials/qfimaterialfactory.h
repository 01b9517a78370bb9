// QF::IMaterialFactory: what scene loaders ask for when a model binds a material to a part.
//
// The description is the model's ten-channel material (QF::MaterialDescription, with its
// instanced flag set from the node); the symbol is the part's material symbol. The result
// may be null when no material can be made; the part then draws nothing.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <memory>
#include <string>

namespace QF {

class Material;
struct MaterialDescription;

class IMaterialFactory {
 public:
  IMaterialFactory() = default;
  virtual ~IMaterialFactory() = default;
  IMaterialFactory(const IMaterialFactory&) = delete;
  IMaterialFactory& operator=(const IMaterialFactory&) = delete;

  virtual std::shared_ptr<Material> CreateMaterial(const MaterialDescription& description,
                                                   const std::string& materialSymbol) = 0;
};

}  // namespace QF
