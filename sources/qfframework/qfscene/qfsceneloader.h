// QF::SceneLoader: reads a model file into a QF::Mesh tree, with materials from a factory.
//
// The reading itself is one replaceable function: by default it yields no tree (no model
// format is read yet), so callers cope with a null root; tests and, later, the model
// formats install a function that builds the tree. The function is process-wide.
// Ownership: the root `LoadScene` returns belongs to the caller.
// Thread safety: the frame thread; install the function before loading.
#pragma once

#include <functional>
#include <string>

namespace QF {

class IMaterialFactory;
class Mesh;

class SceneLoader {
 public:
  // (path, flag, material factory) -> a new root or null.
  using LoadFunction = std::function<Mesh*(const std::string&, bool, IMaterialFactory*)>;

  SceneLoader() = default;
  explicit SceneLoader(IMaterialFactory* factory) : m_factory(factory) {}

  void SetMaterialFactory(IMaterialFactory* factory) { m_factory = factory; }
  // The tree of the file at `path`; null when the installed function gives none.
  Mesh* LoadScene(const std::string& path, bool flag) const;

  // Installs the reading function; an empty one restores the default (no tree). Returns the
  // function it replaced.
  static LoadFunction SetLoadFunction(LoadFunction function);

 private:
  IMaterialFactory* m_factory = nullptr;
};

}  // namespace QF
