// QF::ShaderManager: the process-wide cache of shader programs.
//
// A program is built once from shader files found through the file system under the base
// path and is handed out for the same file names and define list ever after. The cache key
// is "FS:<fragment>;VS:<vertex>;GS:<geometry>;D:<defines>" ("CS:<compute>;D:<defines>" for
// compute programs): names and defines enter it unchanged, so the same defines in another
// order make another program. A program that failed to compile or link is cached and
// returned like any other and never rebuilt. A file that does not open is logged as
// "Missing file: <base path/name>" and builds from empty text.
//
// Ownership: the manager owns every program it returns; it and its programs live until the
// process ends (their GL programs are never deleted). When the GL context goes,
// `ForgetContext` retires every entry: later requests build in the next context.
// Thread safety: creating the manager is thread-safe; everything else runs on the thread
// that owns the GL context.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qfframework/qfshader/qfshader.h"

namespace QF {

class ShaderManager {
 public:
  static ShaderManager& GetInstance();

  ShaderManager(const ShaderManager&) = delete;
  ShaderManager& operator=(const ShaderManager&) = delete;

  // The folder prefixed to every shader file name ("shaders/" in the application).
  void SetBasePath(const std::string& basePath) { m_basePath = basePath; }
  const std::string& GetBasePath() const { return m_basePath; }

  // The program of these files, in the order fragment, vertex, geometry; an empty geometry
  // name means no geometry stage. Never null.
  Shader* GetProgram(const std::string& fragmentName, const std::string& vertexName,
                     const std::string& geometryName);
  Shader* GetProgram(const std::string& defines, const std::string& fragmentName,
                     const std::string& vertexName, const std::string& geometryName);
  // A compute program. Never null.
  Shader* GetComputeProgram(const std::string& computeName);
  Shader* GetComputeProgram(const std::string& defines, const std::string& computeName);

  // The context the programs were built in is gone: their names mean nothing (or another
  // object) in the next one, so they are never handed out again. The objects themselves stay,
  // so that a pointer somebody kept stays valid.
  void ForgetContext();

 private:
  ShaderManager() = default;
  // Opens base path / name; logs a file that does not open.
  FileHandle OpenShaderFile(const std::string& name) const;

  std::string m_basePath;
  std::map<std::string, std::unique_ptr<Shader>> m_programs;
  std::vector<std::unique_ptr<Shader>> m_retired;
};

}  // namespace QF
