// The supplemental library's operations on files and folders: adding (PNG pictures
// re-encoded at most 1080 pixels on a side), registering, creating folders, removing,
// renaming and re-ordering. Each changes the disk first; only when that worked are the
// index and lists changed and saved.
#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "capture/saveimage.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/voxels/readers/pngreader.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// The longest side a stored picture keeps.
constexpr int kMaxPictureSide = 1080;

using Path = SupplementalLibrary::Path;

// The picture of a PNG file as the library stores it, or an empty raster.
Raster StoredPicture(const Path& source) {
  // An unreadable size and a failed decode both end as a raster that is not Valid(), which AddFile
  // reports; nothing is logged here.
  PNGReader reader;
  reader.OpenFiles({source.string()});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) return Raster();
  // Reads a single slice (depth 1) and flips its rows before any scaling, so the size used below
  // is still that of the source.
  Raster picture = reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0).MirrorY();
  if (size.x > kMaxPictureSide || size.y > kMaxPictureSide) {
    // In single precision and truncated, as stored pictures always were: 2131 x 100 gives
    // 1079 x 50.
    const float scale = float(kMaxPictureSide) / float(std::max(size.x, size.y));
    picture =
        picture.Resize(glm::ivec3(int(float(size.x) * scale), int(float(size.y) * scale), 1), true);
  }
  return picture;
}

}  // namespace

// The prefix is glued to the file name as text, so "lesson/" with cell.png gives
// "supplemental/lesson/cell.png", while "lesson" would give "supplemental/lessoncell.png".
void SupplementalLibrary::AddFile(const Path& source, const std::string& prefix) {
  const Path path = Path(kFolder) / (prefix + source.filename().string());
  if (!DataLibraries::CheckName(source.filename().string()) ||
      !DataLibraries::CheckLibraryPath(path, kFolder))
    return;
  const SupplementalFileFormat format = GetFileFormat(source);
  // Counted before the file is written, so the count itself is the next free index: with three
  // entries at 0 to 2 the new one gets 3.
  const int32_t count = static_cast<int32_t>(ListFolder(kFolder).size());
  const Path target = DataLibraries::DataPath(path.string());
  if (format == PNG) {
    const Raster picture = StoredPicture(source);
    boost::system::error_code code;
    // The error code is not looked at here: a folder that could not be made shows up as a failed
    // picture write just below.
    boost::filesystem::create_directories(target.parent_path(), code);
    if (!picture.Valid() || !WritePngFileNow(picture, target.string())) {
      PRINTFUNC_LOCATED(2, "Storing the picture failed for %s: %s", source.c_str(),
                        picture.Valid() ? "it could not be written" : "it does not decode");
      return;
    }
  } else {
    std::string error;
    if (!DataLibraries::CopyFileReplacing(source, target, error)) {
      PRINTFUNC_LOCATED(2, "Copying the supplemental file failed for %s: %s", source.c_str(),
                        error.c_str());
      return;
    }
  }
  // The snapshot holds the lists and indices only. It is taken after the disk step, so the early
  // returns above have nothing to put back.
  const State before = Snapshot();
  m_files[format].push_back(path);
  m_indexMap[path] = count;
  if (!SaveOrRestore(before)) return;
  // Setting the same directory again rebuilds the active files list, which the steps above do not
  // touch.
  SetActiveFilesList(m_activePath);
}

void SupplementalLibrary::AddPath(const Path& path) {
  if (!DataLibraries::CheckLibraryPath(path, kFolder)) return;
  const State before = Snapshot();
  m_files[GetFileFormat(path)].push_back(path);
  // The file already lies in the folder and is counted, hence the minus one: a folder that now
  // lists four files gives index 3.
  m_indexMap[path] = static_cast<int32_t>(ListFolder(kFolder).size()) - 1;
  if (!SaveOrRestore(before)) return;
  SetActiveFilesList(m_activePath);
}

void SupplementalLibrary::AddFolder(const Path& folder) {
  // LibraryPathOf turns an absolute folder into a library path. When that comes out empty, the
  // check below gets the folder as given, so the refusal names what the caller passed.
  const Path path = folder.is_absolute() ? LibraryPathOf(folder) : folder;
  if (!DataLibraries::CheckLibraryPath(path.empty() ? folder : path, kFolder)) return;
  // The size of the parent's listing before the folder exists is the new folder's index.
  const int32_t count = static_cast<int32_t>(ListFolder(path.parent_path()).size());
  DataLibraries::PrepareFolder(kFolder);  // the library's own folder, on a first start
  boost::system::error_code code;
  // Makes one level only, so the parent folder has to exist already.
  boost::filesystem::create_directory(DataLibraries::DataPath(path.string()), code);
  const State before = Snapshot();
  m_indexMap[path] = count;
  m_folders.push_back(path);
  SaveOrRestore(before);
}

void SupplementalLibrary::RemoveFile(const Path& path) {
  if (!DataLibraries::CheckLibraryPath(path, kFolder)) return;
  // Siblings, the kind of entry and the contents of a folder are all gathered before the delete,
  // because afterwards the disk can no longer tell them.
  const std::vector<Path> siblings = ListFolder(path.parent_path());
  const Path absolute = DataLibraries::DataPath(path.string());
  const bool folder = boost::filesystem::is_directory(absolute);
  std::vector<Path> folders, files;
  if (folder) CollectEntries(absolute, folders, files);
  boost::system::error_code code;
  // A path that is already gone is no error for remove_all, so its leftover entry is still taken
  // out of the library.
  boost::filesystem::remove_all(absolute, code);
  if (code) {
    PRINTFUNC_LOCATED(2, "Deleting the supplemental file failed for %s: %s", absolute.c_str(),
                      code.message().c_str());
    return;
  }
  const State before = Snapshot();
  // Has to be read before the erase: afterwards the lookup would give 0 and siblings from index 1
  // up would shift, whatever was removed.
  const int32_t removed = GetIndexByPath(path);
  m_indexMap.erase(path);
  // Closes the gap: removing index 1 from 0, 1, 2, 3 leaves 0, 1, 2. The listing still contains
  // the removed entry, which is skipped so that Entering does not enter it again.
  for (const Path& sibling : siblings) {
    if (sibling.filename() == path.filename()) continue;
    int32_t& index = Entering(sibling);
    if (index > removed) --index;
  }
  if (folder) {
    auto it = std::find(m_folders.begin(), m_folders.end(), path);
    if (it != m_folders.end()) m_folders.erase(it);
    for (const Path& sub : folders) {
      auto found = std::find(m_folders.begin(), m_folders.end(), sub);
      if (found != m_folders.end()) m_folders.erase(found);
      m_indexMap.erase(sub);
    }
    // Files below a deleted folder leave both their format list and the index map, as otherwise
    // the saved index would keep paths that no longer exist.
    for (const Path& file : files) {
      Unregister(file);
      m_indexMap.erase(file);
    }
  } else {
    Unregister(path);
    auto it = std::find(m_activeFilesList.begin(), m_activeFilesList.end(), path);
    if (it != m_activeFilesList.end()) m_activeFilesList.erase(it);
  }
  if (!SaveOrRestore(before)) return;
  SetActiveFilesList(m_activePath);
}

void SupplementalLibrary::RenameFile(const Path& oldPath, const Path& newPath) {
  if (!DataLibraries::CheckLibraryPath(oldPath, kFolder) ||
      !DataLibraries::CheckLibraryPath(newPath, kFolder))
    return;
  const Path oldAbsolute = DataLibraries::DataPath(oldPath.string());
  const bool folder = boost::filesystem::is_directory(oldAbsolute);
  // Collected under the old paths before the rename, since these are the keys the lists and the
  // index map still use.
  std::vector<Path> folders, files;
  if (folder) CollectEntries(oldAbsolute, folders, files);
  boost::system::error_code code;
  boost::filesystem::rename(oldAbsolute, DataLibraries::DataPath(newPath.string()), code);
  if (code) {
    PRINTFUNC_LOCATED(2, "Renaming the supplemental file failed for %s: %s", oldAbsolute.c_str(),
                      code.message().c_str());
    return;
  }
  const State before = Snapshot();
  // Carries an index over to the new key. A path without an index stays without one, and the value
  // is copied out first because the erase ends the iterator's life.
  auto move = [this](const Path& from, const Path& to) {
    auto it = m_indexMap.find(from);
    if (it == m_indexMap.end()) return;
    const int32_t index = it->second;
    m_indexMap.erase(it);
    m_indexMap[to] = index;
  };
  if (folder) {
    for (const Path& sub : folders) {
      // Swaps the leading folder: with "supplemental/a" renamed to "supplemental/b",
      // "supplemental/a/x.png" becomes "supplemental/b/x.png".
      const Path moved = DataLibraries::Rebased(sub, oldPath, newPath);
      move(sub, moved);
      auto it = std::find(m_folders.begin(), m_folders.end(), sub);
      if (it != m_folders.end()) {
        m_folders.erase(it);
        m_folders.push_back(moved);
      }
    }
    for (const Path& file : files) {
      const Path moved = DataLibraries::Rebased(file, oldPath, newPath);
      Unregister(file);
      m_files[GetFileFormat(file)].push_back(moved);
      move(file, moved);
    }
    // The collected lists hold only what lies below the folder, so the folder's own index and list
    // entry are moved separately.
    move(oldPath, newPath);
    auto it = std::find(m_folders.begin(), m_folders.end(), oldPath);
    if (it != m_folders.end()) m_folders.erase(it);
    m_folders.push_back(newPath);
  } else {
    Unregister(oldPath);
    m_files[GetFileFormat(oldPath)].push_back(newPath);
    move(oldPath, newPath);
  }
  if (!SaveOrRestore(before)) return;
  SetActiveFilesList(m_activePath);
}

void SupplementalLibrary::MoveFilePath(const Path& oldPath, const Path& newPath, int32_t newIndex) {
  if (!DataLibraries::CheckLibraryPath(oldPath, kFolder) ||
      !DataLibraries::CheckLibraryPath(newPath, kFolder))
    return;
  const State before = Snapshot();
  // RenameFile has already carried the old index over to `newPath`, so this is the position left
  // empty in the old folder. It must be read before `newIndex` overwrites it.
  const int32_t moved = GetIndexByPath(newPath);
  // The gap is closed before the new place is opened, which matters within one folder: moving 1 to
  // 2 among 0, 1, 2, 3 first turns the others into 0, 1, 2, then into 0, 1, 3, leaving 2 free.
  for (const Path& sibling : ListFolder(oldPath.parent_path())) {
    if (sibling.filename() == oldPath.filename()) continue;
    int32_t& index = Entering(sibling);
    if (index > moved) --index;
  }
  for (const Path& sibling : ListFolder(newPath.parent_path())) {
    if (sibling == newPath) continue;
    int32_t& index = Entering(sibling);
    if (index >= newIndex) ++index;
  }
  m_indexMap[newPath] = newIndex;
  if (!SaveOrRestore(before)) return;
  SetActiveFilesList(m_activePath);
}

// `oldIndex` is taken from the caller and not compared with the stored index. If the two differ,
// the wrong siblings shift and two entries can share a position.
void SupplementalLibrary::UpdateIndex(int32_t newIndex, int32_t oldIndex, const Path& path) {
  if (newIndex == oldIndex || !DataLibraries::CheckLibraryPath(path, kFolder)) return;
  const State before = Snapshot();
  m_indexMap[path] = newIndex;
  // Only entries between the two positions shift, by one towards the vacated place: moving 3 to 1
  // turns 1, 2 into 2, 3, and moving 1 to 3 turns 2, 3 into 1, 2.
  for (const Path& sibling : ListFolder(path.parent_path())) {
    if (sibling == path) continue;
    int32_t& index = Entering(sibling);
    if (newIndex <= index && index < oldIndex)
      ++index;
    else if (oldIndex < index && index <= newIndex)
      --index;
  }
  if (!SaveOrRestore(before)) return;
  SetActiveFilesList(m_activePath);
}
