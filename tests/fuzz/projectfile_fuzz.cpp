// The project file opener over any ".ovg" and, beside it, any database archive ".ovm": the
// input is a length-prefixed project file followed by the archive (fuzzsupport.h; the top
// bit of the length asks for sealing). An archive that does not read whole must be byte for
// byte the same after the opening and closing. The opened project serves its blocks and records; a
// whole unsealed one is then, when asked, sealed (which reads every experiment of its
// database) and opened again.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzzsupport.h"
#include "projectfileio/databasearchive.h"
#include "projectfileio/index.h"
#include "projectfileio/projectio.h"

namespace {

// Reads what a viewer reads first: blocks of the first time point and the records shown
// with a project. Any of them may be refused; none may crash or throw.
void Browse(ProjectIO::Project& project) {
  const int height = std::clamp(project.GetPyramidHeight(), 0, 2);
  const int blocks = std::min(ProjectIO::BlocksPerFrame(8, height), 73);
  for (int block = 0; block < blocks; ++block)
    project.GetBlockSynchronous(0, block, MemoryReservation(), false);
  for (int block = 0; block < std::min(blocks, 9); ++block) project.GetBlock(0, block, true);
  project.Wait();
  project.GetVoxelSize();
  project.GetVoxelUnit();
  project.GetCurrentExperiment();
  project.GetMeshColors("default");
  project.GetMeshNamesAndSizes("default");
  project.GetCutplanes("default");
  project.GetTags("default");
  project.GetLabels("default");
  project.GetCitation();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  // Sealing is slow: only inputs that ask for it take that road.
  const bool seal = size >= 4 && (data[3] & 0x80) != 0;
  const OvFuzz::Split input = OvFuzz::SplitInput(data, size);
  const std::filesystem::path folder = OvFuzz::Scratch() / "p";
  std::filesystem::create_directories(folder);
  OvFuzz::Empty(folder);
  OvFuzz::WriteBytes(folder / "p.ovg", reinterpret_cast<const uint8_t*>(input.first.data()),
                     input.first.size());
  if (!input.second.empty())
    OvFuzz::WriteBytes(folder / "p.ovm", reinterpret_cast<const uint8_t*>(input.second.data()),
                       input.second.size());
  // An archive that does not read whole is never written over.
  const bool damaged =
      !input.second.empty() && ProjectIO::InspectArchive((folder / "p.ovm").string()) ==
                                   ProjectIO::ArchiveCondition::kDamaged;
  const auto keptAsItWas = [&] {
    if (!damaged) return;
    std::ifstream in(folder / "p.ovm", std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (now != input.second) __builtin_trap();
  };
  bool sealable = false;
  try {
    ProjectIO::Project project = ProjectIO::OpenProject(folder.string());
    Browse(project);
    sealable =
        project.GetStatus() == ProjectIO::PS_VALID && !ProjectIO::IsProjectSigned(folder.string());
    project.Close();
  } catch (const ProjectIO::HeaderIOError&) {
    // A file that ends within its headers is refused by throwing, by contract.
    keptAsItWas();
    return 0;
  }
  keptAsItWas();
  if (seal && sealable && ProjectIO::Sign(folder.string())) {
    ProjectIO::Project sealed = ProjectIO::OpenProject(folder.string());
    Browse(sealed);
    sealed.Close();
  }
  return 0;
}
