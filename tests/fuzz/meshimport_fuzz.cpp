// Mesh imports as the mesh manager runs them: the first byte chooses the format (OBJ with
// its material library and texture pictures, binary FBX, GLB, ".ng" or STEP) and the rest is
// the file; for OBJ the rest is several named files (SplitFiles) and every ".obj" among them
// is imported from their folder, which holds the others. What an import stores goes into a
// scratch project database and is read back. A file that does not import is logged and
// stores nothing; anything else is a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  if (size < 1) return 0;
  static const char* const kExtensions[] = {".obj", ".fbx", ".glb", ".ng", ".step"};
  const int kind = data[0] % 5;
  const auto folder = OvFuzz::Scratch() / "meshes";
  std::vector<std::string> paths;
  if (kind == 0) {
    const std::vector<OvFuzz::File> files = OvFuzz::SplitFiles(data + 1, size - 1, 8);
    const auto written = OvFuzz::WriteFiles(folder, files);
    for (const auto& path : written)
      if (path.extension() == ".obj") paths.push_back(path.string());
  } else {
    OvFuzz::WriteFiles(folder, {});
    const auto path = folder / (std::string("mesh") + kExtensions[kind]);
    OvFuzz::WriteBytes(path, data + 1, size - 1);
    paths.push_back(path.string());
  }
  if (paths.empty()) return 0;
  ProjectIO::DBAccessor& db = OvFuzz::EmptyDB();
  MeshManager manager;
  manager.InjectDB(db);
  manager.ImportMeshFiles(paths);
  for (const std::string& path : paths) {
    MeshRecord record;
    std::string why;
    MeshRecords::Read(db, std::filesystem::path(path).filename().string(), record, why);
  }
  return 0;
}
