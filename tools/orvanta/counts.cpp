#include "counts.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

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
  ProjectIO::Project project;
  if (!OpenProjectDatabaseFor("counts", args[0], project)) return 1;
  ProjectIO::DBAccessor db = project.GetDBAccessor();

  const glm::vec3 dims(project.GetProjectDimensionsInUnitVoxels());
  const ProjectIO::CoordinateFrame frame(project.GetVoxelSize(), dims);
  CountingPointManager manager;
  manager.InjectDB(db);
  bool ok = false;
  // The file operation says nothing of how far it is: the bar tells how long it runs.
  ProgressBar bar("counts");
  bar.Update(-1.0);
  if (option == "--export") {
    // An export of a damaged archive holds only what was read: it may go to a new file, but
    // never over one that exists (the points a person exported earlier, perhaps all of them).
    std::error_code error;
    if (project.GetImplementation()->IsDatabasePartial() &&
        std::filesystem::symlink_status(file, error).type() !=
            std::filesystem::file_type::not_found) {
      bar.Abandon();
      return Fail("counts", project.GetImplementation()->GetDatabaseNotice() + "; " + file +
                                " is kept as it is (export to a new file to keep the " +
                                std::to_string(manager.GetTotalCount()) +
                                " points that were read)");
    }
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
  // What opening read back from a damaged archive, or that a project cannot be saved.
  const std::string& notice = project.GetImplementation()->GetDatabaseNotice();
  // Points lost with a damaged entry: the export holds what was read, and says so.
  if (project.GetImplementation()->IsDatabasePartial())
    return Fail("counts", notice + "; " + file + " holds only the " +
                              std::to_string(manager.GetTotalCount()) + " points that were read");
  std::printf("%d points\n", manager.GetTotalCount());
  if (!notice.empty() && option == "--export")
    std::fprintf(stderr, "orvanta counts: %s\n", notice.c_str());
  return 0;
}

}  // namespace OrvantaHost
