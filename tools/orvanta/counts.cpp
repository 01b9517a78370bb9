#include "counts.h"

#include <cstdio>

#include "commands.h"
#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "interruption.h"
#include "ovapplication.h"
#include "progress.h"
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
int RunCounts(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  // Exactly one of the three operations.
  std::string option;
  for (const char* operation : {"export", "import", "import-vaa3d"}) {
    if (!call.Has(operation)) continue;
    if (!option.empty()) return FailUsage("counts");
    option = std::string("--") + operation;
  }
  if (option.empty()) return FailUsage("counts");
  const std::string file = call.Value(option.substr(2));
  const bool json = EndsWith(file, ".json");
  if (option != "--import-vaa3d" && !json && !EndsWith(file, ".csv"))
    return Fail("counts", "the file must end in .csv or .json: " + file, 2);
  // An export only reads: the project's archive and backup stay as they are.
  ProjectIO::SetReadingOnly(option == "--export");
  // Ctrl-C and SIGTERM before an import replaces the points end it with nothing changed; once
  // the points are being replaced the import is stored and saved whole (interruption.h).
  if (option != "--export") CatchInterruptions();

  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();
  if (!ProjectIO::IsAProjectFile(args[0])) return Fail("counts", "not a project: " + args[0]);
  // The database takes one process at a time: a window (or another command) that has the
  // project open keeps it until the project is closed there.
  const std::string openElsewhere =
      "the project is open in another process (an Orvanta window or command); close it there "
      "and try again: " +
      args[0];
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
  // The file operation says nothing of how far it is: the bar tells how long it runs.
  ProgressBar bar("counts");
  bar.Update(-1.0);
  if (option == "--export") {
    ok = json ? manager.DumpJSON(file, frame) : manager.DumpCSV(file, frame);
    bar.Finish();
    if (!ok) return Fail("counts", "cannot write " + file);
  } else {
    if (Interruption() != 0) {
      bar.Abandon();
      return FailInterrupted("counts");
    }
    const int kept = manager.GetTotalCount();
    std::string refusal;
    {
      // A refused file is said in the command's one line; the warnings of an import that
      // went in (points outside the volume, marker colours) are printed as they come.
      HeldReports held;
      if (option == "--import-vaa3d")
        ok = manager.IngestCSVFromVaa3D(file, dims);
      else
        ok = json ? manager.IngestJSON(file, frame) : manager.IngestCSV(file, frame);
      if (!ok) {
        refusal = held.FirstReport();
        held.Discard();
      }
    }
    bar.Finish();
    if (!ok) {
      // Nothing changed: the archive stays as it is (and the live folder this opening
      // unpacked goes with the project).
      project.GetImplementation()->SetSavesDatabase(false);
      ProjectIO::SetReadingOnly(true);
      return Fail("counts", (refusal.empty() ? "cannot import " + file : refusal) +
                                "; the project keeps its " + std::to_string(kept) + " points");
    }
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
