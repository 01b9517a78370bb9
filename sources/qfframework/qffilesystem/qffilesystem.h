// The one place where the engine turns a name into a file.
//
// A name is resolved for a location: the resources (the mounted archives first, then the
// resource search paths, each in the order added), the working directory, or one of the
// user's and the system's known folders, under which every file of the engine lives in the
// product folder "Orvanta" (base folder, then "Orvanta", then the name: the location path).
// Paths hold UTF-8; the `std::string` and `const char*` forms take UTF-8 too.
//
// Names for the known-folder locations often come from files and peers: a relative name
// with a ".." component is reported and refused (an empty handle, an empty path, false, or
// nothing done), so it cannot leave the product folder. An absolute name names itself.
//
// Nothing found is not an error: `OpenFile` gives a handle that is not valid,
// `GetAbsolutePath` an empty path, the tests false, `GetFileList` false. Folder creation in
// `OpenFile`, `MkDir` and `Copy` raises the file-system error
// (boost::filesystem::filesystem_error) to the caller.
// Thread safety: archives and search paths are added during start-up, before other threads
// open files; after that every operation may be called from any thread (archive reads are
// serialised by each archive).
#pragma once

#include <boost/filesystem/path.hpp>
#include <ctime>
#include <string>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfzipreader.h"

namespace QF {

namespace Location {
// Where a name is resolved. The values cross the host boundary as integers.
enum Type {
  Resources = 0,       // the resource search paths
  RoamingAppData = 1,  // $XDG_CONFIG_HOME, else ~/.config
  LocalAppData = 2,    // $XDG_DATA_HOME, else ~/.local/share
  UserPictures = 3,
  UserVideos = 4,
  ProgramData = 5,   // $XDG_STATE_HOME, else ~/.local/state
  ProgramFiles = 6,  // the install's share folder
  Documents = 7,
  Temp = 8,        // $TEMP, else $TMPDIR, else /tmp
  WorkingDir = 9,  // the name as given, relative names against the working directory
  UserMusic = 10,
  User = 11,             // the home folder
  InstallationDir = 12,  // two levels above the working directory
};
}  // namespace Location

class FileSystem {
 public:
  // Mounts an archive (read-only) ahead of the search paths, after those mounted before.
  static void AddArchive(ZipReaderPtr archive);
  // Unmounts an archive mounted with AddArchive; false when it was not mounted. For a host
  // (or test) that switches data sets; the same start-up rule holds as for mounting.
  static bool RemoveArchive(const ZipReaderPtr& archive);
  // Appends a folder to the resource search paths.
  static void AddResourcesSearchPath(const boost::filesystem::path& folder);

  // Resources: the first mounted archive that has the name (an in-memory copy; the mode is
  // ignored), else the first search path under which the name exists, opened with `mode`
  // (valid or not); nothing found gives a handle without a file object and an empty path.
  // WorkingDir: the name opened as given. Other locations: the location path, after creating
  // the product folder and every missing folder on the way; when no file opens there and
  // the name has no extension, it names a folder, which is created when missing.
  static FileHandle OpenFile(const boost::filesystem::path& path,
                             IFile::MODE mode = IFile::FILE_READ,
                             Location::Type location = Location::Resources);
  static FileHandle OpenFile(const std::string& path, IFile::MODE mode = IFile::FILE_READ,
                             Location::Type location = Location::Resources);
  static FileHandle OpenFile(const char* path, IFile::MODE mode = IFile::FILE_READ,
                             Location::Type location = Location::Resources);

  // Resources, else WorkingDir when that gives no valid file, else LocalAppData.
  static FileHandle OpenFileAuto(const boost::filesystem::path& path,
                                 IFile::MODE mode = IFile::FILE_READ);

  // An absolute path is returned unchanged. Resources: the name itself when a mounted archive has
  // it as a file or folder, else the first existing search-path candidate; WorkingDir: the name
  // made absolute when it exists; otherwise empty. Other locations: the location path, existing or
  // not.
  static boost::filesystem::path GetAbsolutePath(const boost::filesystem::path& path,
                                                 Location::Type location);

  // True when the name resolves to a regular file (for Resources: an archive member first).
  static bool IsFile(const boost::filesystem::path& path,
                     Location::Type location = Location::Resources);
  // True when the name resolves to a folder (for Resources: an archive folder first).
  static bool IsDirectory(const boost::filesystem::path& path,
                          Location::Type location = Location::Resources);
  // A file whose size is not zero (an archive member: its unpacked size).
  static bool IsNonEmptyFile(const boost::filesystem::path& path,
                             Location::Type location = Location::Resources);
  // True when the resolved name opens for reading on this machine (its content is at hand).
  static bool IsLocal(boost::filesystem::path path, Location::Type location = Location::Resources);

  // Copies a file's whole content to the destination, replacing it; a folder is copied with
  // everything inside it (its destination folder is created when the parent exists).
  // Reports nothing; a source that is neither copies nothing.
  static void Copy(const boost::filesystem::path& source, Location::Type sourceLocation,
                   const boost::filesystem::path& destination,
                   Location::Type destinationLocation = Location::WorkingDir);

  // Removes a file, or a folder with everything inside it. Nothing for Resources; reports
  // nothing.
  static void Delete(const boost::filesystem::path& path, Location::Type location);

  // Renames within a location, replacing an existing target file. False for Resources and
  // when the old name is neither a file nor a folder.
  static bool Rename(const boost::filesystem::path& oldPath, const boost::filesystem::path& newPath,
                     Location::Type location);

  // Creates the folder, one level, with its parent made canonical against the working
  // directory (a missing parent raises). True when it was created, false when it existed.
  static bool MkDir(const boost::filesystem::path& path);

  // Lists the names in a folder that match a wildcard pattern (`WildCmp`): `pattern` is
  // "folder/pattern" ("*" when empty). The folder is looked for on disk, then in the mounted
  // archives (their files, in name order), then under the search paths; names are appended
  // to `names`. With `sort`, names are ordered oldest first by birth time (else modification
  // time); names whose time cannot be read keep their order at the end. False when no
  // folder was found.
  static bool GetFileList(const std::string& pattern, std::vector<std::string>& names,
                          bool sort = false);

  // Last-modification time into all three (an archive member: the archive file's); left
  // unchanged when the name is found nowhere.
  static void GetTimes(const boost::filesystem::path& path, time_t& creation, time_t& access,
                       time_t& write);

  // Files keep the mode the user's umask gives them: nothing is made writable for others.
  static void GrantAllUsersFilePermission(const boost::filesystem::path& path);

  // Logs the base folders of the user and system locations at information level.
  static void DumpSystemPaths();

  // Local date and time now as "YYYY-MM-DD_hh-mm-ss".
  static std::string GenDateTimeSecStr();

  // The path's text. The parent's text ending in "/" ("./" for a bare name).
  static std::string GetNativePathString(const boost::filesystem::path& path);
  static std::string GetNativeParentPathString(const boost::filesystem::path& path);

  // A path from NUL-terminated UTF-8 bytes.
  static boost::filesystem::path GetPathFromBytes(const uint8_t* bytes);
};

}  // namespace QF
