/*
 * Offers plain functions through which a front end that is not C++ starts, steps and shuts down
 * the application and steers the open volume. LabViewFacade_Init has to come before the frame
 * updates, and LabViewFacade_Terminate allows a new start. The crosshair and region calls
 * translate between voxel indices counted from the bottom-left corner and project coordinates
 * about the centre; without an open volume the setters do nothing and the getters return 0.
 * Project creation converts a source file, waits for the result and enters it in the volume
 * library, and it also works when the application was not started.
 */
#include "labviewfacade/labviewfacade.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include <boost/filesystem/path.hpp>

#include "core.h"
#include "crosshair.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/readers/directorydescription.h"
#include "foundation/voxels/displaydefaults.h"
#include "foundation/voxels/readers/sourceformats.h"
#include "ovapplication.h"
#include "presentations/cardmanager.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

// Set by LabViewFacade_Init and cleared by LabViewFacade_Terminate. CreateProject reads it to
// decide whether it may step the driver while waiting.
bool g_initialised = false;

Core* TheCore() { return GetLabViewDriver().GetApp()->GetCore(); }

// Null when there is no core or the open project is not a volume, so callers must test the result
// on each call.
VoxelProject* CurrentVolume() {
  Core* core = TheCore();
  return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

// The volume's frame: voxel size and size in voxels of the project.
ProjectIO::CoordinateFrame FrameOf(VoxelProject& project) {
  const glm::vec3 voxelSize = project.GetProjectFile().GetVoxelSize();
  // The division is per axis: an extent of 200 with a voxel size of 0.5 gives 400 voxels.
  return ProjectIO::CoordinateFrame(voxelSize, project.GetStackSize() / voxelSize);
}

// Voxel indices from the bottom-left corner to the project's coordinates, which count voxels
// about the volume's centre (where the tools place the crosshair and the region box).
glm::vec3 FromVoxelIndices(VoxelProject& project, int x, int y, int z) {
  ProjectIO::CoordinateFrame frame = FrameOf(project);
  // Origin and units set on the frame describe the point passed in, while the arguments of
  // FromCustomFrame name the frame wanted back. CrosshairIndex uses the same call with the two
  // origins exchanged.
  frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
  frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  return frame.FromCustomFrame(glm::vec3(float(x), float(y), float(z)),
                               ProjectIO::CoordinateFrame::Center,
                               ProjectIO::CoordinateFrame::Voxels);
}

// The axis is 0, 1 or 2 for x, y or z. A result of 0 can also mean that there is no volume or no
// crosshair.
int CrosshairIndex(int axis) {
  VoxelProject* project = CurrentVolume();
  if (!project || !project->GetCrosshair()) return 0;
  ProjectIO::CoordinateFrame frame = FrameOf(*project);
  frame.SetOrigin(ProjectIO::CoordinateFrame::Center);
  frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  const glm::vec3 voxels = frame.FromCustomFrame(project->GetCrosshair()->GetPosition(),
                                                 ProjectIO::CoordinateFrame::BottomLeft,
                                                 ProjectIO::CoordinateFrame::Voxels);
  // The cast drops the fraction, so a position of 12.9 voxels is reported as index 12.
  return int(voxels[axis]);
}

}  // namespace

void LabViewFacade_Init() {
  if (g_initialised) return;
  ExecutionDriver& driver = GetLabViewDriver();
  driver.SetDecorated();
  driver.Initialize(true);
  // Set last, so an exception from Initialize leaves the flag false and a later call can try
  // again.
  g_initialised = true;
}

void LabViewFacade_Update() { GetLabViewDriver().Update(); }

void LabViewFacade_Terminate() {
  // The driver runs in Manual mode: its engine is freed here, on the frames' own thread.
  GetLabViewDriver().ShutDownManual();
  g_initialised = false;
}

bool LabViewFacade_IsGoingToClose() { return GetLabViewDriver().IsGoingToExit(); }
void LabViewFacade_ToForeground() { GetLabViewDriver().BringForeground(); }
void LabViewFacade_ToBackground() { GetLabViewDriver().BringBackground(); }

void LabViewFacade_OpenProject(const char* path) {
  Core* core = TheCore();
  if (!core || !path) return;
  core->GetCardManager()->SetIsRestoringSharedCard(true);
  GetLabViewDriver().GetApp()->OpenProjectByPath(path, "", false);
}

namespace {

// The source is inspected and opened before anything is created in the folder, so a file that is
// refused leaves no project behind. After that come conversion, display data, closing and the
// library entry, each needing the one before.
bool CreateProject(const char* name, const char* folder, const char* referenceFile, bool stack) {
  DirectoryDescription series;
  series.InspectByReferenceFile(referenceFile, false);
  if (FindSourceFormat(series.GetFileType()) == nullptr) {
    std::printf("Unsupported file type.");
    std::fflush(stdout);
    return false;
  }
  // The format table's dispatch: a file its reader refuses, opens empty or cannot read whole
  // (which would be built into planes of zeros) makes nothing.
  DataProvider reader;
  try {
    reader = OpenInspectedSource(series, stack);
  } catch (const SourceRefusal& refusal) {
    std::printf("Creating project failed: %s\n", refusal.what());
    std::fflush(stdout);
    return false;
  }
  ProjectIO::Project project = ProjectIO::CreateProject(boost::filesystem::path(folder), name, false);
  // Scanned from the source before conversion; the values are needed afterwards for the display
  // defaults.
  const SourceValues values = ScanSourceValues(reader);
  bool failed = false;
  {
    // The block ends the conversion driver's life before the project's status is read and the
    // project is closed.
    ConversionDriver driver(false);
    driver.SetInput(reader);
    driver.SetOutput(project);
    driver.StartAsynchronous();
    const bool running = g_initialised;
    while (driver.GetPercentage() < 100.0f) {
      std::printf("Creating project...\n");
      // Waiting blocks the caller's thread, so with the application running its frames are stepped
      // from here. Otherwise a short sleep keeps the loop from spinning.
      if (running)
        GetLabViewDriver().Update();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reaching 100 percent ends the wait but does not prove success, so failure is asked for
    // separately.
    failed = driver.HasFailed();
  }
  // A conversion that lost data is no project to list (as written, it was listed anyway).
  failed = failed || project.GetStatus() != ProjectIO::PS_CONVERSION_DONE;
  if (!failed) {
    StoreDisplayDefaults(project, reader, values);
    // Drawn and measured as the file says, as `convert` and the IPC creation store it.
    StoreSourceCalibration(project, reader);
    StoreSampleMapping(project, reader);
  }
  // The project file has its folder's name: folder "data" and name "scan" give data/scan/scan.ovg.
  const std::string ovg = (boost::filesystem::path(folder) / name / (std::string(name) + ".ovg")).string();
  project.Close();
  if (failed) {
    std::printf("Creating project failed.\n");
    std::fflush(stdout);
    return false;
  }
  std::printf("Finished creating project!\n");
  std::fflush(stdout);
  VolumeLibrary library;
  // The stored list is loaded before the new entry is put, so the entry joins the existing ones.
  library.ReloadLibrary();
  VolumeLibrary::LibraryEntry entry;
  entry.type = VolumeLibrary::LibraryEntry::DENSE;
  entry.name = name;
  entry.path = ovg;
  entry.isSigned = VolumeLibrary::LibraryEntry::UNKNOWN;
  entry.mandatory = false;
  entry.local = true;
  library.PutEntry(entry, "", true);
  return true;
}

}  // namespace

bool LabViewFacade_CreateProject(const char* name, const char* folder, const char* referenceFile,
                                 bool stack) {
  // A std::string built from a null pointer is undefined behaviour, so null arguments are turned
  // away before CreateProject uses them.
  if (!name || !folder || !referenceFile) return false;
  // Nothing may unwind into the front end, which is no C++.
  try {
    return CreateProject(name, folder, referenceFile, stack);
  } catch (const std::exception& error) {
    std::printf("Creating project failed: %s\n", error.what());
    std::fflush(stdout);
    return false;
  }
}

int LabViewFacade_GetCrosshairPositionX() { return CrosshairIndex(0); }
int LabViewFacade_GetCrosshairPositionY() { return CrosshairIndex(1); }
int LabViewFacade_GetCrosshairPositionZ() { return CrosshairIndex(2); }

// The indices are converted and the position is set even when the crosshair is being hidden, so it
// is in place when shown later.
void LabViewFacade_SetCrosshair(int x, int y, int z, bool visible) {
  VoxelProject* project = CurrentVolume();
  if (!project || !project->GetCrosshair()) return;
  const glm::vec3 position = FromVoxelIndices(*project, x, y, z);
  project->GetCrosshair()->SetVisible(visible);
  project->GetCrosshair()->SetPosition(position);
}

// Both corners go through the same conversion as the crosshair and are passed on in the order
// given, without sorting.
void LabViewFacade_SetROI(int x1, int y1, int z1, int x2, int y2, int z2) {
  VoxelProject* project = CurrentVolume();
  if (!project || !project->GetROIManager()) return;
  project->GetROIManager()->SetRoiBB(FromVoxelIndices(*project, x1, y1, z1),
                                     FromVoxelIndices(*project, x2, y2, z2), true);
}
