// MaterialFactory: the application's material factory over "Materials.xml".
//
// So far it is created and asked to load its list in Core's order; reading the list and
// creating materials come with the material factory's own code.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qfmaterials/qfimaterialfactory.h"

class MaterialFactory : public QF::IMaterialFactory {
 public:
  MaterialFactory() = default;
  // Reads "Materials.xml". So far nothing is read.
  void LoadMaterialList() {}
};
