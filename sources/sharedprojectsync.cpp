/*
 * Compares the names a session gives with the projects that are open and returns the step that
 * brings them in line, changing nothing itself. Names pass through the hash lookup first, so the
 * comparison and the library lookup both see the local name. Once one of the two names differs,
 * both are looked up, because opening replaces both projects.
 */
#include "sharedprojectsync.h"

#include "datalibraries/volumelibrary.h"
#include "presentations/presentationmanager.h"
#include "projects/baseproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// A single line feed: the session has no project in that slot.
const char* const kNoProject = "\n";

// The local library's name for a project that a playing presentation names.
void PreferLocalCopy(std::string& name, const VolumeLibrary& library,
                     const PresentationManager& presentations) {
  // An item whose hash the library cannot resolve leaves the name as it was, so it is then looked
  // up by name.
  const PresentationFile playing = presentations.GetCurrentPresentation();
  for (const PresentationFile::NarrationProject& project : playing.projects) {
    if (project.name != name) continue;
    const VolumeLibrary::LibraryEntry entry = library.GetProjectByHash(project.hash);
    if (!entry.name.empty()) name = entry.name;
  }
}

// With nothing open, "\n" counts as unchanged, while an empty name counts as changed, so the
// caller has to test for emptiness itself.
bool Changed(const BaseProject* open, const std::string& name) {
  return open ? open->GetProjectName() != name : name != kNoProject;
}

std::string Placeholder(const char* file) {
  return QF::FileSystem::GetAbsolutePath(file, QF::Location::ProgramData).string();
}

}  // namespace

SharedProjectSync DecideSharedProjectSync(std::string currentName, std::string attachedName,
                                          const BaseProject* project,
                                          const BaseProject* attachedProject,
                                          bool narrationPlaying, const VolumeLibrary& library,
                                          const PresentationManager& presentations) {
  SharedProjectSync sync;
  if (presentations.GetState() == 1) {
    PreferLocalCopy(currentName, library, presentations);
    PreferLocalCopy(attachedName, library, presentations);
  }
  const bool mainChanged = Changed(project, currentName);
  const bool attachedChanged = Changed(attachedProject, attachedName);
  if ((!currentName.empty() && mainChanged) || (!attachedName.empty() && attachedChanged)) {
    const VolumeLibrary::LibraryEntry main = library.GetEntry(currentName);
    const VolumeLibrary::LibraryEntry attached = library.GetEntry(attachedName);
    const bool missing =
        (main.path.empty() && currentName != kNoProject) ||
        (attached.path.empty() && !attachedName.empty() && attachedName != kNoProject);
    if (missing) {
      sync.action = SharedProjectSync::Open;
      sync.mainPath = Placeholder("empty.ovg");
      if (!attached.path.empty()) sync.attachedPath = Placeholder("empty2.ovg");
      sync.placeholder = true;
    } else if (!main.path.empty()) {
      sync.action = SharedProjectSync::Open;
      sync.mainPath = main.path;
      sync.attachedPath = attached.path;
    } else {
      // Reached only when the main name is "\n": any other name without a path was caught as
      // missing above.
      sync.action = SharedProjectSync::Close;
    }
  } else if (currentName.empty() && project && !narrationPlaying) {
    sync.action = SharedProjectSync::Close;
  }
  return sync;
}
