#include "qfframework/qfscene/qfsceneloader.h"

#include <utility>

namespace QF {

namespace {
SceneLoader::LoadFunction& Installed() {
  static SceneLoader::LoadFunction function;
  return function;
}
}  // namespace

Mesh* SceneLoader::LoadScene(const std::string& path, bool flag) const {
  const LoadFunction& function = Installed();
  return function ? function(path, flag, m_factory) : nullptr;
}

SceneLoader::LoadFunction SceneLoader::SetLoadFunction(LoadFunction function) {
  return std::exchange(Installed(), std::move(function));
}

}  // namespace QF
