/*
 * Builds shader programs on first request and hands out the same object afterwards. A request
 * turns its file names and defines into a text key and looks that up in one map shared by graphics
 * and compute programs. Only on a miss does it open the files under the base path and let the new
 * Shader build itself. The base path must therefore be set before the first request: it is not
 * part of the key, so changing it later does not affect programs already cached.
 */
#include "qfframework/qfshader/qfshadermanager.h"

#include <boost/filesystem/path.hpp>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace QF {

ShaderManager& ShaderManager::GetInstance() {
  // Never destroyed: a driver that shuts down from an exit handler still retires the programs.
  static ShaderManager* instance = new ShaderManager;
  return *instance;
}

FileHandle ShaderManager::OpenShaderFile(const std::string& name) const {
  boost::filesystem::path path = boost::filesystem::path(m_basePath) / name;
  FileHandle file = FileSystem::OpenFile(path);
  if (!file.Valid()) PRINTFUNC_LOCATED(2, "Missing file: %s", path.generic_string().c_str());
  return file;
}

Shader* ShaderManager::GetProgram(const std::string& fragmentName, const std::string& vertexName,
                                  const std::string& geometryName) {
  return GetProgram(std::string(), fragmentName, vertexName, geometryName);
}

Shader* ShaderManager::GetProgram(const std::string& defines, const std::string& fragmentName,
                                  const std::string& vertexName, const std::string& geometryName) {
  // The file names "a.fs" and "a.vs" with no geometry and no defines give
  // "FS:a.fs;VS:a.vs;GS:;D:".
  std::string key =
      "FS:" + fragmentName + ";VS:" + vertexName + ";GS:" + geometryName + ";D:" + defines;
  auto found = m_programs.find(key);
  if (found != m_programs.end()) return found->second.get();

  auto shader = std::make_unique<Shader>();
  FileHandle vertexFile = OpenShaderFile(vertexName);
  FileHandle fragmentFile = OpenShaderFile(fragmentName);
  FileHandle geometryFile = geometryName.empty() ? FileHandle() : OpenShaderFile(geometryName);
  // The result is ignored on purpose of the cache: a failed build is stored too, so it is not
  // compiled again on later requests.
  shader->LoadProgram(defines, vertexFile, fragmentFile, geometryFile);
  // Taken before the move below, which leaves `shader` null.
  Shader* result = shader.get();
  m_programs.emplace(std::move(key), std::move(shader));
  return result;
}

Shader* ShaderManager::GetComputeProgram(const std::string& computeName) {
  return GetComputeProgram(std::string(), computeName);
}

Shader* ShaderManager::GetComputeProgram(const std::string& defines,
                                         const std::string& computeName) {
  // The "CS:" prefix keeps compute keys apart from the "FS:" keys in the same map.
  std::string key = "CS:" + computeName + ";D:" + defines;
  auto found = m_programs.find(key);
  if (found != m_programs.end()) return found->second.get();

  auto shader = std::make_unique<Shader>();
  shader->LoadComputeProgram(defines, OpenShaderFile(computeName));
  Shader* result = shader.get();
  m_programs.emplace(std::move(key), std::move(shader));
  return result;
}

void ShaderManager::ForgetContext() {
  // Moving only the owning pointers leaves the Shader objects at their addresses; the map then
  // holds null entries until it is cleared.
  for (auto& [key, program] : m_programs) m_retired.push_back(std::move(program));
  m_programs.clear();
}

}  // namespace QF
