/*
 * Keeps an in-memory catalogue of narration files, folders and positions in step with the data
 * folder and with a JSON index. A typical change checks the library path, works on the disk, takes
 * a snapshot, edits the collections and then saves the index, putting the snapshot back when the
 * save fails. Loading runs the other way: a missing index is built by scanning the folder, then
 * the index text is read back and split into files and folders. Files and folders in one parent
 * share a single numbering, so adding, moving or removing an entry also means shifting its
 * siblings.
 */
#include "datalibraries/narrationlibrary.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfiles.h"
#include "foundation/qfserialisationtypes.h"
#include "platform/csharpcallback.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

const char kNarrationIndexFile[] = "narrationLibrary.json";
const char kNarrationFolder[] = "narration";

using Path = NarrationLibrary::Path;

// Turns a library path into its place on disk under the data root; LibraryPathOf goes the other
// way.
Path Absolute(const Path& libraryPath) {
  return DataLibraries::DataPath(libraryPath.string());
}

bool IsNarration(const Path& path) {
  std::string extension = path.extension().string();
  // std::toupper is undefined for negative values, so each char goes through unsigned char first.
  // "intro.Ovn" gives ".OVN" and matches.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".OVN";
}

// Removes the first match only and does nothing when the path is not listed, so callers need not
// check first.
void Erase(std::vector<Path>& list, const Path& path) {
  auto it = std::find(list.begin(), list.end(), path);
  if (it != list.end()) list.erase(it);
}

bool Contains(const std::vector<Path>& list, const Path& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

}  // namespace

// ---------------------------------------------------------------- index file

void NarrationLibrary::Restore(State state) {
  // Takes the state by value and moves it in, so a caller that still needs its copy passes an
  // lvalue.
  m_files = std::move(state.files);
  m_folders = std::move(state.folders);
  m_indexMap = std::move(state.indexMap);
}

bool NarrationLibrary::SaveLibrary() {
  // std::mutex is not recursive: a caller that already holds m_mutex would deadlock here, which is
  // why InitLibrary calls this only after its locked block.
  std::lock_guard<std::mutex> lock(m_mutex);
  const Path path = DataLibraries::DataPath(kNarrationIndexFile);
  std::string error;
  if (DataLibraries::ReplaceFileContent(path, DataLibraries::IndexText(m_indexMap), 0600, error))
    return true;
  PRINTFUNC_LOCATED(2, "Writing the narration library failed for %s: %s", path.c_str(),
                    error.c_str());
  return false;
}

// Only the three in-memory collections are rolled back. Work already done on the disk, such as a
// rename or a copy, stays done.
void NarrationLibrary::SaveOrRestore(State before) {
  if (!SaveLibrary()) Restore(std::move(before));
}

void NarrationLibrary::InitLibrary() {
  // Carries the decision out of the locked block, because SaveLibrary takes the same mutex.
  bool built = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!DataLibraries::IsDataFile(kNarrationIndexFile)) {
      std::string error;
      // Puts an empty object in place as the index before the scan; SaveLibrary below replaces it
      // with the scanned entries.
      DataLibraries::ReplaceFileContent(DataLibraries::DataPath(kNarrationIndexFile), "{}", 0600,
                                        error);
      m_files.clear();
      ScanFolder(Absolute(kNarrationFolder));
      built = true;
    }
  }
  if (built) SaveLibrary();
}

// Walks the tree depth first and gives each entry its place in the listing as its position,
// starting again at 0 in each folder. A listing of "a", "b.ovn", "c" gives 0, 1 and 2, whether an
// entry is a file or a folder.
void NarrationLibrary::ScanFolder(const Path& absoluteFolder) {
  const Path folder = LibraryPathOf(absoluteFolder);
  // An empty result means the folder is not below the data root, so no library paths could be
  // formed for its contents.
  if (folder.empty()) return;
  const std::vector<std::string> names = DataLibraries::ListNames(absoluteFolder);
  for (size_t k = 0; k < names.size(); ++k) {
    const Path path = folder / names[k];
    m_indexMap[path] = static_cast<int32_t>(k);
    if (boost::filesystem::is_directory(absoluteFolder / names[k])) {
      // The folder is recorded before the recursion, so a parent stands ahead of its sub-folders
      // in m_folders.
      m_folders.push_back(path);
      ScanFolder(absoluteFolder / names[k]);
    } else {
      m_files.push_back(path);
    }
  }
}

void NarrationLibrary::ReloadLibrary() {
  // Must run before the lock is taken, since InitLibrary locks m_mutex itself.
  InitLibrary();
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string text, reason;
  DataLibraries::ReadWholeFile(DataLibraries::DataPath(kNarrationIndexFile), text);
  // Entries are gathered here first, so a parse failure returns before the lists or the map have
  // been touched.
  std::vector<std::pair<Path, int32_t>> entries;
  const bool parsed = DataLibraries::ReadIndexText(
      text, "narration library", kNarrationFolder, Path(),
      [&entries](const Path& path, int32_t index) { entries.emplace_back(path, index); }, reason);
  if (!parsed) {
    PRINTFUNC_LOCATED(1, "Failed to parse narration library: %s", reason.c_str());
    return;
  }
  m_folders.clear();
  m_files.clear();
  // The disk is not consulted: a path ending in .ovn, in either case, becomes a file and any other
  // path becomes a folder.
  for (const auto& [path, index] : entries) {
    m_indexMap[path] = index;
    (IsNarration(path) ? m_files : m_folders).push_back(path);
  }
}

// ---------------------------------------------------------------- helpers

Path NarrationLibrary::LibraryPathOf(const Path& absolute) const {
  return DataLibraries::LibraryPathOf(absolute);
}

std::vector<Path> NarrationLibrary::ListFolder(const Path& libraryFolder) const {
  return DataLibraries::ListLibraryFolder(libraryFolder);
}

// Lists everything below a folder as library paths, each folder ahead of its own contents.
// RenameFile and RemoveFile call it before they touch the disk, because afterwards the old tree
// can no longer be listed.
void NarrationLibrary::CollectEntries(const Path& absoluteFolder, std::vector<Path>& folders,
                                      std::vector<Path>& files) const {
  std::vector<std::string> names;
  QF::FileSystem::GetFileList(absoluteFolder.string() + "/*", names, true);
  const Path folder = LibraryPathOf(absoluteFolder);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (boost::filesystem::is_directory(absoluteFolder / *it)) {
      folders.push_back(folder / *it);
      CollectEntries(absoluteFolder / *it, folders, files);
    } else {
      files.push_back(folder / *it);
    }
  }
}

// ---------------------------------------------------------------- changes

void NarrationLibrary::CreateFolder(const Path& folder) {
  // Both absolute and library paths are accepted. When an absolute path has no library form, the
  // check below is given the caller's own path, so the refusal concerns what was passed in.
  const Path libraryPath = folder.is_absolute() ? LibraryPathOf(folder) : folder;
  if (!DataLibraries::CheckLibraryPath(libraryPath.empty() ? folder : libraryPath,
                                       kNarrationFolder))
    return;
  const State before = Snapshot();
  // Counted before the folder is made, so the number is the next position: a parent with three
  // entries at 0 to 2 gives 3.
  const int32_t count = static_cast<int32_t>(ListFolder(libraryPath.parent_path()).size());
  DataLibraries::PrepareFolder(kNarrationFolder);  // the library's own folder, on a first start
  QF::FileSystem::MkDir(Absolute(libraryPath));
  m_indexMap[libraryPath] = count;
  m_folders.push_back(libraryPath);
  SaveOrRestore(before);
}

Path NarrationLibrary::CreateNarrationFile(int32_t build, const std::string& name,
                                           QF::FileHandle recording, int32_t durationSeconds,
                                           const std::vector<std::string>& projectNames,
                                           const std::vector<std::string>& supplementaryFilePaths,
                                           QF::FileHandle preview) {
  if (!DataLibraries::CheckName(name + ".ovn")) return {};
  std::string candidate = name;
  // Tries the plain name, then adds 2, 3 and so on: with intro.ovn and intro2.ovn in the catalogue
  // the result is "intro3". HasCollision looks through the files of all folders, so a narration in
  // a sub-folder also uses up its name.
  for (int n = 2; HasCollision(candidate + ".ovn"); ++n) candidate = name + std::to_string(n);
  // The number may have changed the name that was checked above, so the final one is checked
  // again.
  if (!DataLibraries::CheckName(candidate + ".ovn")) return {};
  const Path path = Path(kNarrationFolder) / (candidate + ".ovn");
  if (!SaveNarrationFile(build, candidate, std::move(recording), durationSeconds, projectNames,
                         supplementaryFilePaths, std::move(preview)))
    return {};
  const State before = Snapshot();
  m_files.push_back(path);
  // The new file is already on disk and is counted too. With two older entries at 0 and 1 the
  // count is 3; UpdateIndex then moves the new entry from 3 to 0 and the others become 1 and 2.
  const int32_t count = static_cast<int32_t>(ListFolder(kNarrationFolder).size());
  m_indexMap[path] = count;
  UpdateIndex(0, count, path);
  ReloadLibrary();
  // The reload rebuilds the lists from the index file. If UpdateIndex could not write that file,
  // the new path is not in it and has to be listed again before the next save.
  if (!Contains(m_files, path)) m_files.push_back(path);
  // This save decides the outcome: the host is told and the path returned only when the index is
  // on disk.
  if (!SaveLibrary()) {
    Restore(before);
    return {};
  }
  if (m_narrationStrSavedCallback)
    m_narrationStrSavedCallback->PerformVoidCallbackStringArg(path.generic_string());
  return path;
}

void NarrationLibrary::ImportFile(const Path& source, const std::string& prefix) {
  const Path path = Path(kNarrationFolder) / (prefix + source.filename().string());
  if (!DataLibraries::CheckName(source.filename().string()) ||
      !DataLibraries::CheckLibraryPath(path, kNarrationFolder))
    return;
  // Taken before the copy, so a new file is not counted and gets the position after the last
  // entry.
  const int32_t count = static_cast<int32_t>(ListFolder(kNarrationFolder).size());
  std::string error;
  if (!DataLibraries::CopyFileReplacing(source, Absolute(path), error)) {
    PRINTFUNC_LOCATED(2, "Copying the narration failed for %s: %s", source.c_str(), error.c_str());
    return;
  }
  const State before = Snapshot();
  m_files.push_back(path);
  m_indexMap[path] = count;
  SaveOrRestore(before);
}

void NarrationLibrary::ExportNarration(const Path& libraryPath, const Path& destination) {
  if (!DataLibraries::CheckLibraryPath(libraryPath, kNarrationFolder)) return;
  QF::FileSystem::Copy(libraryPath, QF::Location::ProgramData, destination,
                       QF::Location::WorkingDir);
}

// Disk first, catalogue second: a failed write returns before anything is listed. A name that is
// already known keeps its list entry and its position, and only missing ones are added.
void NarrationLibrary::UpdateNarrationFile(NarrationFile record, const std::string& name) {
  if (!DataLibraries::CheckName(name + ".ovn")) return;
  const Path path = Path(kNarrationFolder) / (name + ".ovn");
  // The new version replaces the file as one step; the entry keeps its place.
  if (!WriteNarrationFile(record, path.string())) return;
  const State before = Snapshot();
  if (!Contains(m_files, path)) m_files.push_back(path);
  // The file has just been written and is part of the listing, hence the minus one: three entries
  // including this one give position 2.
  if (!m_indexMap.count(path))
    m_indexMap[path] = static_cast<int32_t>(ListFolder(kNarrationFolder).size()) - 1;
  SaveOrRestore(before);
}

void NarrationLibrary::RenameFile(const Path& oldPath, const Path& newPath) {
  if (!DataLibraries::CheckLibraryPath(oldPath, kNarrationFolder) ||
      !DataLibraries::CheckLibraryPath(newPath, kNarrationFolder))
    return;
  const Path oldAbsolute = Absolute(oldPath);
  // The kind and the contents have to be read before the rename, while the old path still exists.
  const bool folder = boost::filesystem::is_directory(oldAbsolute);
  std::vector<Path> folders, files;
  if (folder) CollectEntries(oldAbsolute, folders, files);
  boost::system::error_code code;
  boost::filesystem::rename(oldAbsolute, Absolute(newPath), code);
  if (code) {
    PRINTFUNC_LOCATED(2, "Renaming the narration failed for %s: %s", oldAbsolute.c_str(),
                      code.message().c_str());
    return;
  }
  const State before = Snapshot();
  // Carries a position over to the new path. A path without an entry is left without one, and the
  // position is copied out first because the erase invalidates the iterator.
  auto move = [this](const Path& from, const Path& to) {
    auto it = m_indexMap.find(from);
    if (it == m_indexMap.end()) return;
    const int32_t index = it->second;
    m_indexMap.erase(it);
    m_indexMap[to] = index;
  };
  for (const Path& sub : folders) {
    // Swaps the renamed folder's part of the path: renaming "narration/a" to "narration/b" turns
    // "narration/a/x.ovn" into "narration/b/x.ovn".
    const Path moved = DataLibraries::Rebased(sub, oldPath, newPath);
    move(sub, moved);
    Erase(m_folders, sub);
    m_folders.push_back(moved);
  }
  for (const Path& file : files) {
    const Path moved = DataLibraries::Rebased(file, oldPath, newPath);
    Erase(m_files, file);
    move(file, moved);
    // Moved paths go to the end of the list, so the order of GetFiles and GetFileNames can change;
    // positions live in m_indexMap and do not.
    m_files.push_back(moved);
  }
  move(oldPath, newPath);
  if (folder) {
    Erase(m_folders, oldPath);
    m_folders.push_back(newPath);
  } else {
    Erase(m_files, oldPath);
    m_files.push_back(newPath);
  }
  SaveOrRestore(before);
}

void NarrationLibrary::MoveFilePath(const Path& oldPath, const Path& newPath, int32_t position) {
  if (!DataLibraries::CheckLibraryPath(oldPath, kNarrationFolder) ||
      !DataLibraries::CheckLibraryPath(newPath, kNarrationFolder))
    return;
  const State before = Snapshot();
  auto found = m_indexMap.find(newPath);
  // RenameFile has already carried the old position over to newPath, so this is the place left
  // behind in the old folder.
  const int32_t moved = found == m_indexMap.end() ? 0 : found->second;
  for (const Path& sibling : ListFolder(oldPath.parent_path())) {
    if (sibling.filename() == oldPath.filename()) continue;
    int32_t& index = Entering(sibling);
    // Closes the gap. Moving b out of a 0, b 1, c 2 brings c down to 1.
    if (index > moved) --index;
  }
  for (const Path& sibling : ListFolder(newPath.parent_path())) {
    if (sibling == newPath) continue;
    int32_t& index = Entering(sibling);
    // Opens the slot. Placing the entry at 1 in a folder with x 0 and y 1 pushes y to 2. When both
    // paths share a parent, this works on the positions already closed up above.
    if (index >= position) ++index;
  }
  m_indexMap[newPath] = position;
  SaveOrRestore(before);
}

bool NarrationLibrary::RemoveFile(const Path& libraryPath) {
  if (!DataLibraries::CheckLibraryPath(libraryPath, kNarrationFolder)) return false;
  // Listed before the deletion, so the entry itself is among the siblings and is skipped by name
  // below.
  const std::vector<Path> siblings = ListFolder(libraryPath.parent_path());
  auto found = m_indexMap.find(libraryPath);
  if (found == m_indexMap.end()) return false;
  const Path absolute = Absolute(libraryPath);
  const bool folder = boost::filesystem::is_directory(absolute);
  std::vector<Path> folders, files;
  if (folder) CollectEntries(absolute, folders, files);
  boost::system::error_code code;
  boost::filesystem::remove_all(absolute, code);
  if (code) {
    PRINTFUNC_LOCATED(2, "Deleting the narration failed for %s: %s", absolute.c_str(),
                      code.message().c_str());
    return false;
  }
  const State before = Snapshot();
  // Read before the erase, which invalidates the iterator.
  const int32_t removed = found->second;
  m_indexMap.erase(found);
  for (const Path& sibling : siblings) {
    if (sibling.filename() == libraryPath.filename()) continue;
    int32_t& index = Entering(sibling);
    // Later siblings move up by one: removing 1 from 0, 1, 2, 3 turns 2 and 3 into 1 and 2.
    if (index > removed) --index;
  }
  if (folder) {
    Erase(m_folders, libraryPath);
    // Entries below the folder have gone from the disk as well, so each one leaves both its list
    // and the map.
    for (const Path& sub : folders) {
      Erase(m_folders, sub);
      m_indexMap.erase(sub);
    }
    for (const Path& file : files) {
      Erase(m_files, file);
      m_indexMap.erase(file);
    }
  } else {
    Erase(m_files, libraryPath);
  }
  SaveOrRestore(before);
  return true;
}

void NarrationLibrary::UpdateIndex(int32_t newPosition, int32_t oldPosition,
                                   const Path& libraryPath) {
  if (newPosition == oldPosition || !DataLibraries::CheckLibraryPath(libraryPath, kNarrationFolder))
    return;
  const State before = Snapshot();
  m_indexMap[libraryPath] = newPosition;
  for (const Path& sibling : ListFolder(libraryPath.parent_path())) {
    if (sibling == libraryPath) continue;
    int32_t& index = Entering(sibling);
    // Only entries between the two positions shift, towards the place that was vacated. Moving 3
    // to 1 turns 1 and 2 into 2 and 3; moving 1 to 3 turns 2 and 3 into 1 and 2.
    if (newPosition <= index && index < oldPosition)
      ++index;
    else if (oldPosition < index && index <= newPosition)
      --index;
  }
  SaveOrRestore(before);
}

// ---------------------------------------------------------------- look-ups

std::vector<std::string> NarrationLibrary::GetFileNames() const {
  std::vector<std::string> names;
  names.reserve(m_files.size());
  for (const Path& file : m_files) names.push_back(file.stem().string());
  return names;
}

int32_t NarrationLibrary::GetIndexByPath(const Path& libraryPath) const {
  auto it = m_indexMap.find(libraryPath);
  // 0 is also the first real position, so the result alone does not show whether the path is
  // known.
  return it == m_indexMap.end() ? 0 : it->second;
}

Path NarrationLibrary::GetPathFromFilename(const std::string& fileName) const {
  const Path name(fileName);
  for (const Path& file : m_files)
    if (file.filename() == name) return file;
  return {};
}

// Compares bare file names across all folders, not only the top one, which keeps names made by
// CreateNarrationFile distinct throughout the catalogue.
bool NarrationLibrary::HasCollision(const std::string& fileName) const {
  for (const Path& file : m_files)
    if (file.filename().string() == fileName) return true;
  return false;
}

Raster NarrationLibrary::GetThumbnailImage(const Path& libraryPath) const {
  if (!DataLibraries::CheckLibraryPath(libraryPath, kNarrationFolder)) return Raster();
  QF::FileHandle file =
      QF::FileSystem::OpenFile(libraryPath, QF::IFile::FILE_READ, QF::Location::ProgramData);
  if (!file.Valid()) return Raster();
  NarrationFile record;
  QFSerialisation::Read(file, record);
  return ReadPreviewRaster(record.preview);
}

void NarrationLibrary::SetThumbnailImage(const Path& libraryPath, const Raster& raster) {
  if (!DataLibraries::CheckLibraryPath(libraryPath, kNarrationFolder)) return;
  // The whole record is read and written back, so everything but the preview is carried over. The
  // inner block ends the read handle's life before the same file is rewritten.
  NarrationFile record;
  {
    QF::FileHandle file =
        QF::FileSystem::OpenFile(libraryPath, QF::IFile::FILE_READ, QF::Location::ProgramData);
    if (!file.Valid()) return;
    QFSerialisation::Read(file, record);
  }
  record.preview = PreviewFromRaster(raster);
  WriteNarrationFile(record, libraryPath.string());
}

// Only passes the event on to the host; the catalogue and the disk are not touched.
void NarrationLibrary::NarrationDeletedFromVR() {
  if (m_narrationVRDeleteCallback) m_narrationVRDeleteCallback->PerformVoidCallback();
}
