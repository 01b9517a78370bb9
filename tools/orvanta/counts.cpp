#include "counts.h"

#include <cstdio>

#include "commands.h"
#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "ovapplication.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/projectio.h"
#include "reports.h"

namespace OrvantaHost {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// A short-lived manager over the project's database runs one file operation with the
// project's frame (its voxel size and extent; positions centred, in physical units).
int RunCounts(const std::vector<std::string>& args) {
  const char* usage =
      "usage: orvanta counts PROJECT --export F.csv|F.json | --import F.csv|F.json | "
      "--import-vaa3d F";
  if (args.size() != 3) return Fail("counts", usage, 2);
  const std::string& option = args[1];
  const std::string& file = args[2];
  const bool json = EndsWith(file, ".json");
  if (option != "--import-vaa3d" && !json && !EndsWith(file, ".csv"))
    return Fail("counts", "the file must end in .csv or .json: " + file, 2);
  if (option != "--export" && option != "--import" && option != "--import-vaa3d")
    return Fail("counts", usage, 2);
  // An export only reads: the project's archive and backup stay as they are.
  ProjectIO::SetReadingOnly(option == "--export");

  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();
  if (!ProjectIO::IsAProjectFile(args[0])) return Fail("counts", "not a project: " + args[0]);
  // The database takes one process at a time: a window (or another command) that has the
  // project open keeps it until the project is closed there.
  const std::string openElsewhere =
      "the project is open in another process (an Orvanta window or command); close it there "
      "and try again: " + args[0];
  if (ProjectIO::WasProjectFileOpened(args[0])) return Fail("counts", openElsewhere);
  ProjectIO::Project project;
  ProjectIO::DBAccessor db;
  {
    // The engine's reports of a refused opening stay in its log: the one line says why.
    HeldReports held;
    try {
      project = ProjectIO::Project(ProjectIO::OpenProjectImplementation(args[0]));
    } catch (const std::exception& e) {
      held.Discard();
      return Fail("counts", "not a project: " + args[0] + " (" + e.what() + ")");
    }
    if (project.IsEmpty() || project.GetStatus() != ProjectIO::PS_VALID) {
      held.Discard();
      return Fail("counts", "the project cannot be opened: " + args[0]);
    }
    db = project.GetDBAccessor();
    if (!db.IsOpen()) {
    const std::string& problem = project.GetImplementation()->GetDatabaseProblem();
    if (!problem.empty()) {
      held.Discard();
      return Fail("counts", problem);
    }
      held.Discard();
      // Taken by another process since the check above.
      if (ProjectIO::WasProjectFileOpened(args[0])) return Fail("counts", openElsewhere);
      return Fail("counts", "the project has no database: " + args[0]);
    }
  }

  const glm::vec3 dims(project.GetProjectDimensionsInUnitVoxels());
  const ProjectIO::CoordinateFrame frame(project.GetVoxelSize(), dims);
  CountingPointManager manager;
  manager.InjectDB(db);
  bool ok = false;
  if (option == "--export") {
    ok = json ? manager.DumpJSON(file, frame) : manager.DumpCSV(file, frame);
    if (!ok) return Fail("counts", "cannot write " + file);
  } else {
    if (option == "--import-vaa3d")
      ok = manager.IngestCSVFromVaa3D(file, dims);
    else
      ok = json ? manager.IngestJSON(file, frame) : manager.IngestCSV(file, frame);
    if (!ok) return Fail("counts", "cannot import " + file);
    manager.InjectDB(db);
    // Done only once the points are in the project's archive.
    std::string problem;
    if (!SaveProjectDatabase(project, problem)) return Fail("counts", problem);
  }
  std::printf("%d points\n", manager.GetTotalCount());
  // What opening read back from a damaged archive, or that a project cannot be saved.
  const std::string& notice = project.GetImplementation()->GetDatabaseNotice();
  if (!notice.empty() && option == "--export")
    std::fprintf(stderr, "orvanta counts: %s\n", notice.c_str());
  return 0;
}

}  // namespace OrvantaHost
