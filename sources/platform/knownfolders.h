// The user's and the system's well-known folders, in their XDG forms.
//
//   RoamingAppData  $XDG_CONFIG_HOME, else ~/.config
//   LocalAppData    $XDG_DATA_HOME,   else ~/.local/share
//   ProgramData     $XDG_STATE_HOME,  else ~/.local/state   (per user, apart from LocalAppData)
//   Pictures/Videos/Music/Documents   as xdg-user-dir answers: the user-dirs.dirs entry,
//                   else the XDG_<NAME>_DIR environment variable, else ~
//   ProgramFiles    the install's share folder: PREFIX/share beside the engine's library
//                   PREFIX/lib when it holds Orvanta's data, else the configured one
//   User            ~
//   Temp            $TEMP, else $TMPDIR, else /tmp
//
// ~ is $HOME when it is absolute, else the password entry's home, else ".". A relative
// XDG_*_HOME is ignored, as the XDG base-directory rules ask. Folders are returned without
// the product folder name and without a trailing slash; nothing is created.
// Thread safety: reads the environment and files only; callable from any thread.
#pragma once

#include <string>

namespace Platform {

enum class KnownFolder {
  RoamingAppData,
  LocalAppData,
  ProgramData,
  Pictures,
  Videos,
  Music,
  Documents,
  ProgramFiles,
  User,
  Temp,
};

std::string GetKnownFolder(KnownFolder folder);

// The user's home folder as described above.
std::string GetHomeFolder();
// The process user's login name: the password entry's, else $USER; empty when neither.
std::string GetUserName();

}  // namespace Platform
