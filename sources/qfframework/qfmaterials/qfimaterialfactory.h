// QF::IMaterialFactory: what scene loaders ask for when a model names a material.
//
// So far only the interface's place: the application's factory (MaterialFactory) is handed
// to the displays and loaders as this type. Creating materials from their descriptions
// comes with the material factory itself.
// Thread safety: the frame thread.
#pragma once

namespace QF {

class IMaterialFactory {
 public:
  IMaterialFactory() = default;
  virtual ~IMaterialFactory() = default;
  IMaterialFactory(const IMaterialFactory&) = delete;
  IMaterialFactory& operator=(const IMaterialFactory&) = delete;
};

}  // namespace QF
