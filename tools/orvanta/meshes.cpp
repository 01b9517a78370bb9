#include "meshes.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "commands.h"
#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "interruption.h"
#include "ovapplication.h"
#include "progress.h"
#include "projectfileio/projectio.h"

namespace OrvantaHost {

namespace {

// Runs one job of the manager on a thread of its own with its progress on stderr (the files
// it has started, and their rate); returns the job's result.
bool RunWithProgress(MeshManager& manager, const char* label, std::function<bool()> job) {
  auto result = std::async(std::launch::async, std::move(job));
  ProgressBar bar(label, "files");
  while (true) {
    const bool done = result.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    bar.Update(manager.GetMeshIOPercentage(), manager.GetMeshIOItemizedProgress().x);
    if (done) break;
  }
  bar.Finish();
  return result.get();
}

// A stored mesh by its name, or by its name without the extension when that names one
// mesh; "" when none does. `why` says what was wrong then.
std::string FindMesh(const std::vector<std::string>& stored, const std::string& name,
                     std::string& why) {
  std::vector<std::string> matches;
  for (const std::string& candidate : stored) {
    if (candidate == name) return candidate;
    const size_t dot = candidate.rfind('.');
    if (dot != std::string::npos && dot > 0 && candidate.compare(0, dot, name) == 0 &&
        dot == name.size())
      matches.push_back(candidate);
  }
  if (matches.size() == 1) return matches[0];
  std::string list;
  for (const std::string& m : matches.empty() ? stored : matches)
    list += (list.empty() ? "" : ", ") + m;
  why = matches.empty() ? "no mesh of that name (stored: " + (list.empty() ? "none" : list) + ")"
                        : "it names several meshes: " + list;
  return std::string();
}

}  // namespace

// A short-lived manager over the project's database runs one import or export job; `list`
// reads the names only.
int RunMeshes(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  // --voxel-units: files in the volume's voxels from its corner, as earlier builds wrote
  // them, instead of the project's unit from the first voxel's centre.
  const bool voxelUnits = call.Has("voxel-units");
  const std::string& action = args[1];
  if (!(action == "list" && args.size() == 2) && !(action == "import" && args.size() >= 3) &&
      !(action == "export" && args.size() == 4))
    return FailUsage("meshes");

  // Listing and exporting only read: the project's archive and backup stay as they are.
  ProjectIO::SetReadingOnly(action != "import");
  // Ctrl-C and SIGTERM before an import stores its first mesh end it with nothing changed; once
  // meshes are being stored the import is stored and saved whole (interruption.h).
  if (action == "import") CatchInterruptions();
  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();
  ProjectIO::Project project;
  if (!OpenProjectDatabaseFor("meshes", args[0], project)) return 1;
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  // Meshes lost with a damaged entry of the archive: a list or export cannot be the whole.
  const auto partial = [&]() {
    return Fail("meshes", project.GetImplementation()->GetDatabaseNotice() +
                              "; what is shown is only what was read");
  };

  std::vector<std::string> stored;
  for (const auto& [name, sizes] : project.GetMeshNamesAndSizes(project.GetCurrentExperiment()))
    stored.push_back(name);
  if (action == "list") {
    for (const std::string& name : stored) std::printf("%s\n", name.c_str());
    return project.GetImplementation()->IsDatabasePartial() ? partial() : 0;
  }
  MeshManager manager;
  manager.InjectDB(db);
  if (voxelUnits) manager.SetFileFrame(MeshManager::FileFrame::Voxels);
  if (action == "import") {
    if (Interruption() != 0) return FailInterrupted("meshes");
    const std::vector<std::string> files(args.begin() + 2, args.end());
    // Each file skipped is named, with why, in a warning line as the job reaches it.
    RunWithProgress(manager, "meshes", [&] { return manager.ImportMeshFiles(files); });
    const int imported = manager.GetMeshesImported();
    if (imported == 0) {
      // Nothing changed: the archive stays as it is (and the live folder this opening
      // unpacked goes with the project).
      project.GetImplementation()->SetSavesDatabase(false);
      ProjectIO::SetReadingOnly(true);
      return Fail("meshes", "no mesh was imported from the " + std::to_string(files.size()) +
                                (files.size() == 1 ? " file given" : " files given"));
    }
    // Done only once the meshes are in the project's archive.
    std::string problem;
    if (!SaveProjectDatabase(project, problem)) return Fail("meshes", problem);
    std::printf("%d meshes\n", imported);
    return 0;
  }
  std::string why;
  const std::string found = FindMesh(stored, args[2], why);
  if (found.empty()) return Fail("meshes", "cannot export " + args[2] + ": " + why);
  const std::vector<std::string> names{found}, paths{args[3]};
  if (!RunWithProgress(manager, "meshes", [&] { return manager.WriteMeshOBJs(names, paths); }))
    return Fail("meshes", "cannot export " + found + " to " + args[3]);
  return project.GetImplementation()->IsDatabasePartial() ? partial() : 0;
}

}  // namespace OrvantaHost
