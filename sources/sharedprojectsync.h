// The shared project sync: which projects to close and open so that the local user sees the
// projects a multi-user session (or a played narration) names.
//
// The session names the current and the attached project (a name of one line feed, "\n",
// means none; an empty name means the session says nothing). While a presentation plays, a
// name of one of its items is replaced by the local library's project with the item's hash,
// so a presentation made elsewhere opens the local copy. A name the library does not know
// opens the placeholder projects instead ("empty.ovg", with "empty2.ovg" beside it when the
// attached project is known), made absolute in the state folder.
// Thread safety: a pure decision; the frame thread applies it.
#pragma once

#include <string>

class BaseProject;
class VolumeLibrary;
class PresentationManager;

struct SharedProjectSync {
  enum Action { None, Close, Open };
  // Open closes the opened projects first.
  Action action = None;
  std::string mainPath;
  std::string attachedPath;
  bool placeholder = false;
};

// `project` and `attachedProject` are the open ones (null when none).
SharedProjectSync DecideSharedProjectSync(std::string currentName, std::string attachedName,
                                          const BaseProject* project,
                                          const BaseProject* attachedProject,
                                          bool narrationPlaying, const VolumeLibrary& library,
                                          const PresentationManager& presentations);
