// The supplemental library's index, look-ups and active directory. The operations that
// change files and folders are in supplementallibraryfiles.cpp, the slide-show archives in
// supplementalslideshow.cpp.
#include "datalibraries/supplementallibrary.h"

#include <algorithm>
#include <cctype>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "datalibraries/libraryfiles.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {
const char kSupplementalIndexFile[] = "supplementalLibrary.json";
const char kActiveSetting[] = "activeSupplementalDirectory";
}  // namespace

// Judges by the name alone and never looks at the disk: "cell.png" and "CELL.PNG" are both PNG,
// and a name without an extension counts as Folder.
SupplementalLibrary::SupplementalFileFormat SupplementalLibrary::GetFileFormat(const Path& path) {
  const Path name = path.filename();
  std::string extension = name == "." || name == ".." ? std::string() : name.extension().string();
  // toupper is undefined for negative values, which a plain char can hold for bytes of non-ASCII
  // names; hence the cast to unsigned char.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (extension == ".PNG") return PNG;
  if (extension == ".OVC") return OVC;
  if (extension.empty()) return Folder;
  return Unknown;
}

// ---------------------------------------------------------------- index file

void SupplementalLibrary::Restore(State state) {
  // Puts back these three containers only; the active directory and its file list are not touched.
  // No lock is taken here.
  m_files = std::move(state.files);
  m_indexMap = std::move(state.indexMap);
  m_folders = std::move(state.folders);
}

bool SupplementalLibrary::SaveLibrary() {
  // lock_guard on a std::mutex, which is not recursive: a caller must not already hold m_mutex.
  std::lock_guard<std::mutex> lock(m_mutex);
  const Path path = DataLibraries::DataPath(kSupplementalIndexFile);
  std::string error;
  // Only m_indexMap is written. The file and folder lists are derived from its paths again by
  // ReloadLibrary.
  if (DataLibraries::ReplaceFileContent(path, DataLibraries::IndexText(m_indexMap), 0600, error))
    return true;
  PRINTFUNC_LOCATED(2, "Writing the supplemental library failed for %s: %s", path.c_str(),
                    error.c_str());
  return false;
}

bool SupplementalLibrary::SaveOrRestore(State before) {
  // `before` has to be captured ahead of the change being saved. If writing fails, memory returns
  // to that state and so does not run ahead of the file.
  if (SaveLibrary()) return true;
  Restore(std::move(before));
  return false;
}

void SupplementalLibrary::EnsureLibraryFile() {
  {
    // The inner block releases the mutex before SaveLibrary takes it again; holding it across that
    // call would lock up.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (DataLibraries::IsDataFile(kSupplementalIndexFile)) return;
    std::string error;
    DataLibraries::ReplaceFileContent(DataLibraries::DataPath(kSupplementalIndexFile), "{}", 0600,
                                      error);
    m_files.clear();
    ScanFolder(DataLibraries::DataPath(kFolder));
  }
  SaveLibrary();
}

void SupplementalLibrary::ScanFolder(const Path& absoluteFolder) {
  const Path folder = LibraryPathOf(absoluteFolder);
  if (folder.empty()) return;
  const std::vector<std::string> names = DataLibraries::ListNames(absoluteFolder);
  for (size_t k = 0; k < names.size(); ++k) {
    const Path path = folder / names[k];
    // The index is the position in this folder's own listing, so each subfolder starts again at 0.
    // Names "a.png" and "lesson" get 0 and 1, and the first entry inside "lesson" gets 0.
    m_indexMap[path] = static_cast<int32_t>(k);
    if (boost::filesystem::is_directory(absoluteFolder / names[k])) {
      m_folders.push_back(path);
      ScanFolder(absoluteFolder / names[k]);
    } else {
      m_files[GetFileFormat(path)].push_back(path);
    }
  }
}

void SupplementalLibrary::ReloadLibrary() {
  // Called before the lock below because it locks the same mutex itself.
  EnsureLibraryFile();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text, reason;
    DataLibraries::ReadWholeFile(DataLibraries::DataPath(kSupplementalIndexFile), text);
    // Entries are gathered aside first, so a text that fails to parse halfway leaves the lists in
    // memory as they were.
    std::vector<std::pair<Path, int32_t>> entries;
    const bool parsed = DataLibraries::ReadIndexText(
        text, "supplemental library", kFolder, Path(),
        [&entries](const Path& path, int32_t index) { entries.emplace_back(path, index); }, reason);
    if (!parsed) {
      PRINTFUNC_LOCATED(1, "Failed to parse supplemental library: %s", reason.c_str());
      return;
    }
    m_folders.clear();
    m_files.clear();
    for (const auto& [path, index] : entries) {
      m_indexMap[path] = index;
      Register(path);
    }
  }
  // Comes last because the active list is ordered by the indexes just read. A failed parse returns
  // earlier and keeps the previous active list.
  SetActiveFilesList(ConfigManager::GetStringVariable(kActiveSetting));
}

// ---------------------------------------------------------------- helpers

SupplementalLibrary::Path SupplementalLibrary::LibraryPathOf(const Path& absolute) const {
  return DataLibraries::LibraryPathOf(absolute);
}

std::vector<SupplementalLibrary::Path> SupplementalLibrary::ListFolder(const Path& folder) const {
  return DataLibraries::ListLibraryFolder(folder);
}

void SupplementalLibrary::Register(const Path& path) {
  const SupplementalFileFormat format = GetFileFormat(path);
  if (format == Folder)
    m_folders.push_back(path);
  else
    m_files[format].push_back(path);
}

void SupplementalLibrary::Unregister(const Path& path) {
  // Chooses the list by the same rule as Register, so it looks where Register put the path. One
  // occurrence is removed, an unlisted path changes nothing, and m_indexMap keeps its entry.
  std::vector<Path>& list =
      GetFileFormat(path) == Folder ? m_folders : m_files[GetFileFormat(path)];
  auto it = std::find(list.begin(), list.end(), path);
  if (it != list.end()) list.erase(it);
}

void SupplementalLibrary::CollectEntries(const Path& absoluteFolder, std::vector<Path>& folders,
                                         std::vector<Path>& files) const {
  const Path folder = LibraryPathOf(absoluteFolder);
  if (folder.empty()) return;
  for (const std::string& name : DataLibraries::ListNames(absoluteFolder)) {
    // A folder is added before its contents: read forwards, `folders` gives parents first, read
    // backwards, children first. The starting folder itself is not included.
    if (boost::filesystem::is_directory(absoluteFolder / name)) {
      folders.push_back(folder / name);
      CollectEntries(absoluteFolder / name, folders, files);
    } else {
      files.push_back(folder / name);
    }
  }
}

// ---------------------------------------------------------------- active directory

void SupplementalLibrary::SetActiveFilesList(const Path& directory) {
  // The setting comes from a file: a directory that would leave the folder counts as none.
  Path active = directory;
  if (!active.empty() && !DataLibraries::CheckLibraryPath(Path(kFolder) / active, kFolder))
    active.clear();
  m_activeFilesList.clear();
  m_activePath = active;
  // An empty `active` makes this the library folder itself, so every file below it becomes a
  // slide.
  BuildActiveFilesList(DataLibraries::DataPath((Path(kFolder) / active).string()));
  // Stores the checked value, so a rejected setting is replaced by an empty one.
  ConfigManager::SetStringVariable(kActiveSetting, active.generic_string());
  // SupplementalFileManager::Update sees this flag, resets its slide index and clears the flag.
  m_isActiveDirectoryDirty = true;
}

void SupplementalLibrary::BuildActiveFilesList(const Path& absoluteFolder) {
  // Appends to m_activeFilesList without clearing it, as the recursion needs; SetActiveFilesList
  // empties it beforehand.
  const Path folder = LibraryPathOf(absoluteFolder);
  if (folder.empty()) return;
  // A later name with the same index replaces an earlier one.
  std::map<int32_t, Path> byIndex;
  for (const std::string& name : DataLibraries::ListNames(absoluteFolder)) {
    const Path path = folder / name;
    byIndex[Entering(path)] = path;
  }
  // The map runs in index order and a folder's files go in at the folder's place. With a.png 0,
  // lesson 1 (holding x.png and y.png) and b.png 2, the slides are a, x, y, b.
  for (const auto& [index, path] : byIndex) {
    if (GetFileFormat(path) == Folder)
      BuildActiveFilesList(DataLibraries::DataPath(path.string()));
    else
      m_activeFilesList.push_back(path);
  }
}

// ---------------------------------------------------------------- look-ups

int32_t SupplementalLibrary::GetIndexByPath(const Path& path) const {
  auto it = m_indexMap.find(path);
  // 0 is also the index of a first entry, so the result does not tell whether the path is listed.
  return it == m_indexMap.end() ? 0 : it->second;
}

std::string SupplementalLibrary::GetPath(const std::string& fileName) const {
  auto list = m_files.find(GetFileFormat(fileName));
  if (list == m_files.end()) return {};
  // The whole name must match, including case: "cell.PNG" searches the PNG list but does not find
  // "cell.png". The first match wins.
  for (const Path& path : list->second)
    if (path.filename().string() == fileName) return path.generic_string();
  return {};
}

bool SupplementalLibrary::HasFile(const std::string& fileName) const {
  auto list = m_files.find(GetFileFormat(fileName));
  if (list == m_files.end()) return false;
  // Compares stems within one format, so here "cell.PNG" does match a listed "cell.png", unlike in
  // GetPath. A "cell.ovc" does not, as it sits in another list.
  const Path stem = Path(fileName).stem();
  return std::any_of(list->second.begin(), list->second.end(),
                     [&](const Path& path) { return path.stem() == stem; });
}
