// The tracing readers over any files (fuzzsupport.h SplitFiles): the SWC text parser, the
// SWC imports (plain and Vaa3D), the hoc reader and import, the VirurIvedo JSON import and
// the voltage tables (the files' folder as "voltageFolder"). The tracing store has no
// database behind it, so imports parse everything and then fail to store; nothing of the
// input may crash or throw.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/hocio.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcparser.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path folder = OvFuzz::Scratch() / "tracing";
  const std::vector<OvFuzz::File> files = OvFuzz::SplitFiles(data, size, 4);
  std::vector<std::string> paths;
  std::vector<boost::filesystem::path> boostPaths;
  for (const std::filesystem::path& path : OvFuzz::WriteFiles(folder, files)) {
    paths.push_back(path.string());
    boostPaths.emplace_back(path.string());
  }
  if (paths.empty()) return 0;

  for (const OvFuzz::File& file : files) {
    SWCP::Graph graph;
    SWCP::Parser parser;
    parser.ReadSWC(file.bytes.c_str(), graph);
  }
  {
    SWCP::Graph graph;
    HocReader hoc(&graph);
    hoc.Read(boostPaths);
  }
  const ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(64.0f));
  SWCManager manager;
  manager.IngestSWCs(boostPaths, "p", frame);
  manager.IngestSWCFromVaa3D(boostPaths[0], glm::vec3(64.0f), "p");
  manager.IngestHOCs(paths, "p", frame);
  manager.ImportDragAndDroppedVirurIvedoJSON(paths[0]);
  ConfigManager::m_variables.SetStringVariable("voltageFolder", folder.string());
  manager.ImportVoltageData();
  return 0;
}
