// Files that people write or hand around and the engine reads whole: the first byte chooses
// a learning-module file, a shader-settings file (one length-prefixed JSON text, as IPC
// command 2 and the settings exports write it) applied to the shipped render schemes, a
// transfer-function presets file, counting points as CSV, JSON or a Vaa3D marker table, or an
// in-world GUI layout with the colour variables beside it (the rest is named files:
// SplitFiles, "layout.xml" and "_ColorVariables.xml"). Readers report what they refuse;
// anything else is a fault.
#include <cstdint>
#include <cstring>
#include <string>

#include <json/value.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/learningmodules/learningmoduleloader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "fuzzsupport.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "projectfileio/coordinateframe.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfjson.h"

namespace {

void ShaderSettings(const std::string& bytes) {
  uint32_t length = 0;
  if (bytes.size() < 4) return;
  std::memcpy(&length, bytes.data(), 4);
  if (length > bytes.size() - 4) return;
  Json::Value document;
  if (!QF::ParseJson(bytes.data() + 4, bytes.data() + 4 + length, document)) return;
  RenderSchemes schemes;
  schemes.Deserialize(document);
  schemes.Serialize();
}

void Presets(const std::string& text) {
  Json::Value presets;
  if (!QF::ParseJson(text, presets) || !presets.isObject()) return;
  for (const std::string& name : presets.getMemberNames()) {
    std::vector<TransferFunction::ColorPoint> colors;
    std::vector<TransferFunction::OpacityPoint> opacities;
    TransferFunctionMenuState::ReadPresetPoints(presets[name], colors, opacities);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    OvFuzz::FuzzSetUp();
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    // Layouts are read from the resources: the input's layout is one of them.
    QF::FileSystem::AddResourcesSearchPath((OvFuzz::Scratch() / "authored").string());
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto folder = OvFuzz::Scratch() / "authored";
  const auto file = folder / "input";
  switch (data[0] % 7) {
    case 0: {
      OvFuzz::WriteBytes(file, data + 1, size - 1);
      LearningModuleLoader loader(nullptr);
      loader.LoadFromXML(file.string());
      break;
    }
    case 1:
      ShaderSettings(rest);
      break;
    case 2:
      Presets(rest);
      break;
    case 3:
    case 4:
    case 5: {
      OvFuzz::WriteBytes(file, data + 1, size - 1);
      CountingPointManager points;
      const ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(64.0f));
      if (data[0] % 7 == 3) points.IngestCSV(file.string(), frame);
      if (data[0] % 7 == 4) points.IngestJSON(file.string(), frame);
      if (data[0] % 7 == 5) points.IngestCSVFromVaa3D(file.string(), glm::vec3(64.0f));
      break;
    }
    default: {
      OvFuzz::WriteFiles(folder / "fuzzgui", OvFuzz::SplitFiles(data + 1, size - 1, 4));
      GUILoader& loader = GUILoader::GetInstance();
      loader.SetGUIFolder("fuzzgui/");
      loader.LoadDOC("layout.xml");
      break;
    }
  }
  return 0;
}
