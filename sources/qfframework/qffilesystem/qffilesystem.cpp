/*
 * Turns a name and a location into an archive member or a disk path, then opens, queries, copies,
 * deletes or lists it. Opening a resource tries the mounted archives before the search folders,
 * each in the order they were added. Working-directory names are used as given, and the remaining
 * locations go below a base folder and the product folder once names with ".." are refused. The
 * two lists are shared by the whole process and take no lock here, so fill them before other
 * threads look names up. Most queries turn disk errors into false, while some folder-creating
 * calls let Boost exceptions out.
 */
#include "qfframework/qffilesystem/qffilesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <vector>

#include "qfframework/wildcmp.h"
#include "platform/knownfolders.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfzipnames.h"

namespace fs = boost::filesystem;

namespace QF {

namespace {

constexpr const char* kProductFolder = "Orvanta";

// A function-local static is built on first use, so a folder can be registered during static
// initialisation of another source file. The order of the entries is the order of the search.
std::vector<fs::path>& SearchPaths() {
  static std::vector<fs::path> paths;
  return paths;
}

// Entries may be null, since AddArchive stores what it is given; the loops over this list
// therefore test each pointer before using it.
std::vector<ZipReaderPtr>& Archives() {
  static std::vector<ZipReaderPtr> archives;
  return archives;
}

// The base folder of a known-folder location; "." when the system cannot name it.
fs::path BaseFolder(Location::Type location) {
  using Platform::KnownFolder;
  // Stays empty for a location without a folder of its own or when the lookup fails, and the last
  // line then turns it into ".".
  std::string folder;
  switch (location) {
    case Location::RoamingAppData:
      folder = Platform::GetKnownFolder(KnownFolder::RoamingAppData);
      break;
    case Location::LocalAppData:
      folder = Platform::GetKnownFolder(KnownFolder::LocalAppData);
      break;
    case Location::UserPictures:
      folder = Platform::GetKnownFolder(KnownFolder::Pictures);
      break;
    case Location::UserVideos:
      folder = Platform::GetKnownFolder(KnownFolder::Videos);
      break;
    case Location::ProgramData:
      folder = Platform::GetKnownFolder(KnownFolder::ProgramData);
      break;
    case Location::ProgramFiles:
      folder = Platform::GetKnownFolder(KnownFolder::ProgramFiles);
      break;
    case Location::Documents:
      folder = Platform::GetKnownFolder(KnownFolder::Documents);
      break;
    case Location::Temp:
      folder = Platform::GetKnownFolder(KnownFolder::Temp);
      break;
    case Location::UserMusic:
      folder = Platform::GetKnownFolder(KnownFolder::Music);
      break;
    case Location::User:
      folder = Platform::GetKnownFolder(KnownFolder::User);
      break;
    // Two levels above the current directory: /opt/app/bin/x64 gives /opt/app. The ".." parts are
    // folded as text, without resolving links, and the answer changes if the process changes its
    // directory.
    case Location::InstallationDir: {
      boost::system::error_code ec;
      fs::path cwd = fs::current_path(ec);
      if (!ec) return (cwd / ".." / "..").lexically_normal();
      break;
    }
    case Location::Resources:
    case Location::WorkingDir:
      break;
  }
  return folder.empty() ? fs::path(".") : fs::path(folder);
}

// Base folder, then the product folder, then the name.
fs::path LocationPath(const fs::path& path, Location::Type location) {
  return BaseFolder(location) / kProductFolder / path;
}

// InstallationDir counts here too, although it is derived from the current directory, so its names
// also get the product folder and the ".." check.
bool IsKnownFolderLocation(Location::Type location) {
  return location != Location::Resources && location != Location::WorkingDir;
}

// A relative name with a ".." component would leave the product folder of a known-folder
// location; such names come from files and peers, so they are refused with a report.
bool Refused(const fs::path& path, Location::Type location) {
  if (!IsKnownFolderLocation(location) || path.is_absolute()) return false;
  // Whole components are compared, not substrings: "a..b/c" passes, while "saves/../x" is refused
  // even though it would end up inside the folder again.
  for (const fs::path& part : path) {
    if (part == "..") {
      PRINTFUNC_LOCATED(2, "Refusing the name %s: it leaves the application folder",
                        path.string().c_str());
      return true;
    }
  }
  return false;
}

// The error-code overload makes an unreadable path count as missing instead of raising. The next
// three helpers follow the same rule.
bool Exists(const fs::path& path) {
  boost::system::error_code ec;
  return fs::exists(path, ec);
}

bool IsRegularFile(const fs::path& path) {
  boost::system::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsFolder(const fs::path& path) {
  boost::system::error_code ec;
  return fs::is_directory(path, ec);
}

// One status call serves both tests. Links are followed, and pipes, sockets and devices give
// false.
bool IsFileOrFolder(const fs::path& path) {
  boost::system::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && (fs::is_regular_file(status) || fs::is_directory(status));
}

// The mounted archive that has the name as a file (or, with `folders`, as a folder too).
ZipReaderPtr ArchiveWith(const fs::path& path, bool folders) {
  // The first match wins, in the same order that OpenFile tries the archives.
  for (const ZipReaderPtr& archive : Archives())
    if (archive && (archive->FileExists(path) || (folders && archive->DirExists(path))))
      return archive;
  return nullptr;
}

// Birth time when the file system records one, else the modification time; false when
// neither can be read.
bool CreationTime(const fs::path& path, int64_t& seconds, int64_t& nanoseconds) {
  // The returned mask tells which fields the file system really filled in, so the birth time is
  // used only when its bit is set. On failure both outputs keep their old values.
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
  const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  seconds = time.tv_sec;
  nanoseconds = time.tv_nsec;
  return true;
}

}  // namespace

void FileSystem::AddArchive(ZipReaderPtr archive) {
  Archives().push_back(std::move(archive));
}

// Takes out the first equal entry only, so an archive added twice is still mounted once
// afterwards.
bool FileSystem::RemoveArchive(const ZipReaderPtr& archive) {
  auto& archives = Archives();
  const auto found = std::find(archives.begin(), archives.end(), archive);
  if (found == archives.end()) return false;
  archives.erase(found);
  return true;
}

void FileSystem::AddResourcesSearchPath(const fs::path& folder) {
  SearchPaths().push_back(folder);
}

// The result has to be tested with Valid before use: a missing resource or a refused name gives a
// handle without a file object, and a failed disk open gives one whose file object is invalid.
FileHandle FileSystem::OpenFile(const fs::path& path, IFile::MODE mode, Location::Type location) {
  if (location == Location::Resources) {
    for (const ZipReaderPtr& archive : Archives()) {
      if (!archive) continue;
      // The mode plays no part for an archive member; it only reaches the disk files below.
      FileHandle handle = archive->OpenFile(path);
      if (handle.Valid()) return handle;
    }
    for (const fs::path& folder : SearchPaths()) {
      fs::path candidate = folder / path;
      // Testing for existence first keeps a write mode from creating the file in the first search
      // folder. The first folder that has the name decides, even if opening it there fails.
      if (Exists(candidate)) return FileHandle(new DiskFile(candidate, mode), candidate);
    }
    return FileHandle();
  }
  if (location == Location::WorkingDir) return FileHandle(new DiskFile(path, mode), path);
  if (Refused(path, location)) return FileHandle();

  // The base folder may be missing on a fresh account (~/.local/share is created on
  // demand), so the whole chain to the product folder is made.
  fs::path product = BaseFolder(location) / kProductFolder;
  // These overloads raise, so a folder that cannot be made surfaces as an exception and not as an
  // invalid handle. They run for reading modes as well.
  if (!fs::exists(product)) fs::create_directories(product);
  fs::path full = product / path;
  if (full.has_parent_path() && !fs::exists(full.parent_path()))
    fs::create_directories(full.parent_path());
  FileHandle handle(new DiskFile(full, mode), full);
  // A name without an extension that opened no file names a folder. An existing file
  // without an extension is left alone, and one that the mode created stays a file.
  if (!handle.Valid() && !path.has_extension() && !fs::is_directory(full))
    fs::create_directory(full);
  // When the name was taken for a folder the handle is still invalid; what the call achieved is
  // that the folder exists.
  return handle;
}

FileHandle FileSystem::OpenFile(const std::string& path, IFile::MODE mode,
                                Location::Type location) {
  return OpenFile(fs::path(path), mode, location);
}

FileHandle FileSystem::OpenFile(const char* path, IFile::MODE mode, Location::Type location) {
  // A path cannot be built from a null pointer, so null is treated as the empty name.
  return OpenFile(fs::path(path ? path : ""), mode, location);
}

// The attempts have side effects: a mode that creates files can already succeed in the working
// directory, and the last attempt creates the product folder and the parents of the name.
FileHandle FileSystem::OpenFileAuto(const fs::path& path, IFile::MODE mode) {
  FileHandle handle = OpenFile(path, mode, Location::Resources);
  if (handle.Valid()) return handle;
  handle = OpenFile(path, mode, Location::WorkingDir);
  if (handle.Valid()) return handle;
  return OpenFile(path, mode, Location::LocalAppData);
}

fs::path FileSystem::GetAbsolutePath(const fs::path& path, Location::Type location) {
  if (path.is_absolute()) return path;
  switch (location) {
    case Location::Resources:
      // A non-empty result is therefore not proof of a file on disk; it can be the unchanged name
      // of a member.
      if (ArchiveWith(path, true)) return path;  // names an archive member
      for (const fs::path& folder : SearchPaths()) {
        fs::path candidate = folder / path;
        if (IsFileOrFolder(candidate)) return candidate;
      }
      return fs::path();
    case Location::WorkingDir: {
      if (!IsFileOrFolder(path)) return fs::path();
      return fs::absolute(path);
    }
    // Unlike the two cases above, existence is not checked, so the path of a file still to be
    // created can be asked for.
    default:
      if (Refused(path, location)) return fs::path();
      return LocationPath(path, location);
  }
}

bool FileSystem::IsFile(const fs::path& path, Location::Type location) {
  switch (location) {
    case Location::Resources:
      if (ArchiveWith(path, false)) return true;
      for (const fs::path& folder : SearchPaths())
        if (IsRegularFile(folder / path)) return true;
      return false;
    case Location::WorkingDir:
      return IsRegularFile(path);
    default:
      return !Refused(path, location) && IsRegularFile(LocationPath(path, location));
  }
}

bool FileSystem::IsDirectory(const fs::path& path, Location::Type location) {
  switch (location) {
    case Location::Resources:
      for (const ZipReaderPtr& archive : Archives())
        if (archive && archive->GetDirectory(path)) return true;
      for (const fs::path& folder : SearchPaths())
        if (IsFolder(folder / path)) return true;
      return false;
    case Location::WorkingDir:
      return IsFolder(path);
    default:
      return !Refused(path, location) && IsFolder(LocationPath(path, location));
  }
}

bool FileSystem::IsNonEmptyFile(const fs::path& path, Location::Type location) {
  if (!IsFile(path, location)) return false;
  if (location == Location::Resources && !path.is_absolute()) {
    // Members are measured through their handle, because GetAbsolutePath would return only the
    // member name, which the disk size query below cannot resolve.
    if (ZipReaderPtr archive = ArchiveWith(path, false)) {
      FileHandle member = archive->OpenFile(path);
      return member.Valid() && member.GetSize() != 0;
    }
  }
  boost::system::error_code ec;
  const uintmax_t size = fs::file_size(GetAbsolutePath(path, location), ec);
  return !ec && size != 0;
}

bool FileSystem::IsLocal(fs::path path, Location::Type location) {
  // Linux has no placeholders whose content must first be recalled from remote storage: a
  // file is at hand when it opens. Without blocking, so that a pipe's writer is not awaited.
  const fs::path resolved = GetAbsolutePath(path, location);
  // An empty path means the name was refused or not found.
  if (resolved.empty()) return false;
  // A folder can be opened read-only too, so it also counts as local. O_CLOEXEC keeps the
  // descriptor out of a program started meanwhile by another thread.
  const int descriptor = open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

void FileSystem::Copy(const fs::path& source, Location::Type sourceLocation,
                      const fs::path& destination, Location::Type destinationLocation) {
  if (Refused(destination, destinationLocation)) return;
  if (IsFile(source, sourceLocation)) {
    FileHandle in = OpenFile(source, IFile::FILE_READ, sourceLocation);
    std::string content;
    // The source is read completely before the destination is opened, because FILE_WRITE
    // truncates. A failed read leaves the destination untouched, and copying a file onto itself
    // keeps its content.
    if (!in.ReadToString(content)) return;
    FileHandle out = OpenFile(destination, IFile::FILE_WRITE, destinationLocation);
    if (out.Valid()) out.Write(content.data(), content.size());
    return;
  }
  if (!IsDirectory(source, sourceLocation)) return;
  if (destinationLocation == Location::Resources) return;  // resources are read-only
  const fs::path target = destinationLocation == Location::WorkingDir
                              ? destination
                              : LocationPath(destination, destinationLocation);
  if (!IsFolder(target)) fs::create_directory(target);  // a missing parent raises
  std::vector<std::string> names;
  // The list holds bare names, so each is joined to source and destination and goes through Copy
  // again, which tells files from folders. With "maps" holding a.txt and sub, maps/a.txt is copied
  // as a file and maps/sub is entered.
  GetFileList((GetAbsolutePath(source, sourceLocation) / "*").string(), names);
  for (const std::string& name : names)
    Copy(source / name, sourceLocation, destination / name, destinationLocation);
}

void FileSystem::Delete(const fs::path& path, Location::Type location) {
  if (location == Location::Resources || Refused(path, location)) return;
  fs::path target = location == Location::WorkingDir ? path : LocationPath(path, location);
  boost::system::error_code ec;
  // The status of the link itself is taken, so a link to a folder is removed as a link and the
  // folder it points to keeps its content.
  fs::file_status status = fs::symlink_status(target, ec);
  if (ec) return;
  if (fs::is_directory(status))
    fs::remove_all(target, ec);
  else if (fs::exists(status))
    fs::remove(target, ec);
}

bool FileSystem::Rename(const fs::path& oldPath, const fs::path& newPath, Location::Type location) {
  if (location == Location::Resources) return false;
  if (Refused(oldPath, location) || Refused(newPath, location)) return false;
  fs::path from = oldPath, to = newPath;
  if (location != Location::WorkingDir) {
    from = LocationPath(oldPath, location);
    to = LocationPath(newPath, location);
  }
  // Links are followed here, so a link whose target is gone is not renamed.
  if (!IsFileOrFolder(from)) return false;
  boost::system::error_code ec;
  // On Linux this replaces an existing destination file, and it fails between different file
  // systems. Missing parent folders of the new name are not created.
  fs::rename(from, to, ec);
  return !ec;
}

bool FileSystem::MkDir(const fs::path& path) {
  fs::path parent = path.parent_path();
  // A bare name such as "logs" has an empty parent, which canonical could not resolve; "." makes
  // it a folder in the current directory.
  if (parent.empty()) parent = ".";
  const fs::path canonical = fs::canonical(parent);  // raises when the parent is missing
  // False means the folder was already there; other failures raise.
  return fs::create_directory(canonical / path.filename());
}

// Uses exactly one source: the folder on disk, else the first archive that has it, else the first
// search folder that has it. Names are appended to the caller's list, and true means the folder
// was found, even when nothing matched.
bool FileSystem::GetFileList(const std::string& pattern, std::vector<std::string>& names,
                             bool sort) {
  std::string folder, wildcard = "*";
  if (!pattern.empty()) {
    const size_t slash = pattern.rfind('/');
    if (slash == std::string::npos) {
      wildcard = pattern;
    } else {
      // "maps/a*" splits into the folder "maps" and the wildcard "a*", while "*.txt" leaves the
      // folder empty.
      folder = pattern.substr(0, slash);
      wildcard = pattern.substr(slash + 1);
    }
  }
  // Entries before this index belong to the caller and are left out of the sort.
  const size_t first = names.size();
  fs::path listed;  // the disk folder whose entries were listed, for the sort
  bool found = false;

  auto listDisk = [&](const fs::path& directory) {
    boost::system::error_code ec;
    // An error while advancing ends the loop, and the names gathered so far are kept. Subfolders
    // are listed along with files.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (WildCmp(name.c_str(), wildcard.c_str())) names.push_back(name);
    }
  };

  // An empty folder does not mean the current directory: such a pattern goes straight to the
  // archives and search folders.
  if (!folder.empty() && IsFolder(folder)) {
    listDisk(folder);
    listed = folder;
    found = true;
  }
  if (!found) {
    for (const ZipReaderPtr& archive : Archives()) {
      const ZipReader::Directory* directory = archive ? archive->GetDirectory(folder) : nullptr;
      if (!directory) continue;
      for (const auto& entry : directory->m_files) {
        const std::string name = AnsiToUtf8(entry.first);
        if (WildCmp(name.c_str(), wildcard.c_str())) names.push_back(name);
      }
      // Set even when no member matched, so a folder of the same name in a later archive or search
      // folder is not consulted.
      found = true;
      break;
    }
  }
  if (!found) {
    for (const fs::path& search : SearchPaths()) {
      const fs::path candidate = search / folder;
      if (!IsFolder(candidate)) continue;
      listDisk(candidate);
      listed = candidate;
      found = true;
      break;
    }
  }
  if (!found) return false;

  if (sort && names.size() > first) {
    // Archive members have no time of their own: they keep their name order.
    struct Item {
      std::string name;
      bool known = false;
      int64_t seconds = 0, nanoseconds = 0;
    };
    // Times are read once, before sorting, which saves a system call per comparison and keeps the
    // order consistent if a file changes meanwhile.
    std::vector<Item> items;
    for (size_t i = first; i < names.size(); ++i) {
      Item item{names[i]};
      if (!listed.empty())
        item.known = CreationTime(listed / names[i], item.seconds, item.nanoseconds);
      items.push_back(std::move(item));
    }
    // Oldest first, with unknown times at the end. Unknown items compare equal, and the stable
    // sort keeps their order: A at 20 s, B unknown and C at 10 s become C, A, B.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.known != b.known) return a.known;
      if (!a.known) return false;
      return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
    });
    for (size_t i = 0; i < items.size(); ++i) names[first + i] = std::move(items[i].name);
  }
  return true;
}

// The three outputs receive the same modification time. They are not touched when nothing is found
// or the time cannot be read, so the caller should set them beforehand.
void FileSystem::GetTimes(const fs::path& path, time_t& creation, time_t& access, time_t& write) {
  fs::path source;
  if (ZipReaderPtr archive = ArchiveWith(path, true)) {
    // A member reports the time of the archive file that holds it.
    source = archive->GetFilePath();
  } else {
    for (const fs::path& folder : SearchPaths())
      if (Exists(folder / path)) {
        source = folder / path;
        break;
      }
    // The name as given, relative to the current directory, is the last resort.
    if (source.empty() && Exists(path)) source = path;
  }
  if (source.empty()) return;
  boost::system::error_code ec;
  const time_t time = fs::last_write_time(source, ec);
  if (ec) return;
  creation = access = write = time;
}

void FileSystem::GrantAllUsersFilePermission(const fs::path&) {
  // Deliberately nothing: a file writable by every account would let any of them change
  // what the engine reads back.
}

// Prints the base folders as they are before the product folder is added; "." stands for one the
// system could not name.
void FileSystem::DumpSystemPaths() {
  const std::string line(74, '-');
  PrintFunc(0, "%s", line.c_str());
  PrintFunc(0, "RoamingAppData: %s", BaseFolder(Location::RoamingAppData).string().c_str());
  PrintFunc(0, "LocalAppData: %s", BaseFolder(Location::LocalAppData).string().c_str());
  PrintFunc(0, "UserPictures: %s", BaseFolder(Location::UserPictures).string().c_str());
  PrintFunc(0, "UserVideos: %s", BaseFolder(Location::UserVideos).string().c_str());
  PrintFunc(0, "ProgramData: %s", BaseFolder(Location::ProgramData).string().c_str());
  PrintFunc(0, "ProgramFiles: %s", BaseFolder(Location::ProgramFiles).string().c_str());
  PrintFunc(0, "Temp: %s", BaseFolder(Location::Temp).string().c_str());
  PrintFunc(0, "%s", line.c_str());
}

// Local time in fixed-width fields without ':', so the text fits into a file name. Two calls
// within the same second give the same text.
std::string FileSystem::GenDateTimeSecStr() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 becomes 2024 and 2 becomes 03.
  snprintf(text, sizeof text, "%04u-%02u-%02u_%02u-%02u-%02u", unsigned(local.tm_year + 1900),
           unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
           unsigned(local.tm_min), unsigned(local.tm_sec));
  return text;
}

std::string FileSystem::GetNativePathString(const fs::path& path) {
  return path.string();
}

// The result ends in '/', so a file name can be appended directly: "a/b.txt" gives "a/", "b.txt"
// gives "./" and "/b.txt" gives "/".
std::string FileSystem::GetNativeParentPathString(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return "./";
  std::string text = parent.string();
  if (text.back() != '/') text += '/';
  return text;
}

// The bytes must end with a zero byte, since the path constructor finds the length by it; null
// gives an empty path.
fs::path FileSystem::GetPathFromBytes(const uint8_t* bytes) {
  return bytes ? fs::path(reinterpret_cast<const char*>(bytes)) : fs::path();
}

}  // namespace QF
