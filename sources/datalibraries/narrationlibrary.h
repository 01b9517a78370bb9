// NarrationLibrary: the catalogue of recorded narrations (".ovn", narration/narrationfile.h)
// in the folder "narration" below the data root and its sub-folders, with each entry's
// position among the entries of its folder.
//
// Library paths are relative to the data root, joined with '/', and always lie inside the
// folder "narration" ("narration/intro.ovn", "narration/lessons"). A path or prefix from a
// caller that is absolute, has a "." or ".." component or leaves that folder is refused with
// "W: Invalid library path: <path>" and changes nothing; a name that becomes a file name
// must be one path component ("Invalid name: <name>").
// The index file "narrationLibrary.json" is a JSON array of {"index", "path"} in path order
// (null when empty), styled; it is replaced as one step (mode 0600). A copy, rename, delete,
// narration write or index write that fails is logged as "E: <operation> failed for
// <path>: <reason>" and leaves the lists, the index and the index file as they were.
// Damaged index elements are skipped with a warning; nothing throws out of ReloadLibrary.
// Thread safety: `m_mutex` guards only reading and writing the index file; every other
// operation runs unlocked on the caller's thread, one caller at a time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/raster.h"
#include "narration/narrationfile.h"
#include "qfframework/qffilesystem/qffilehandle.h"

class CSharpCallback;

class NarrationLibrary {
 public:
  using Path = boost::filesystem::path;

  NarrationLibrary() = default;
  NarrationLibrary(const NarrationLibrary&) = delete;
  NarrationLibrary& operator=(const NarrationLibrary&) = delete;

  // Reads "narrationLibrary.json", building it from the folder first when it is missing.
  // An index that does not parse logs "Failed to parse narration library: <error>" and
  // leaves the library as it was.
  void ReloadLibrary();

  // Creates the folder (absolute, or a library path, inside "narration") as the last entry
  // of its parent. A parent that does not exist raises the file-system error.
  void CreateFolder(const Path& folder);
  // Writes a new narration "narration/<name>[n].ovn" (the first free name: intro, intro2,
  // intro3...) at position 0 of the folder, tells the host and saves. The library path, or
  // an empty path with nothing changed when the name is not one component or the file
  // could not be written.
  Path CreateNarrationFile(int32_t build, const std::string& name, QF::FileHandle recording,
                           int32_t durationSeconds, const std::vector<std::string>& projectNames,
                           const std::vector<std::string>& supplementaryFilePaths,
                           QF::FileHandle preview);
  // Copies a file (path as given) to "narration/<prefix><file name>" as the last entry of
  // the folder "narration".
  void ImportFile(const Path& source, const std::string& prefix);
  // Copies a library narration to `destination` (as given).
  void ExportNarration(const Path& libraryPath, const Path& destination);
  // Rewrites "narration/<name>.ovn" with the record; it keeps its position.
  void UpdateNarrationFile(NarrationFile record, const std::string& name);
  // Renames a file or folder (with everything below it); entries keep their positions.
  void RenameFile(const Path& oldPath, const Path& newPath);
  // After a rename from `oldPath` to `newPath`: closes the gap in the old folder and puts
  // the entry at `position` of the new one.
  void MoveFilePath(const Path& oldPath, const Path& newPath, int32_t position);
  // Removes a file or folder (with everything below it) from the disk and the library.
  // False when the path has no index entry or could not be deleted.
  bool RemoveFile(const Path& libraryPath);
  // Moves the entry from position `oldPosition` to `newPosition` of its folder.
  void UpdateIndex(int32_t newPosition, int32_t oldPosition, const Path& libraryPath);

  std::vector<Path> GetFiles() const { return m_files; }
  std::vector<Path> GetFolders() const { return m_folders; }
  // The files' names without extension.
  std::vector<std::string> GetFileNames() const;
  // The stored position; 0 for a path without one (nothing is entered).
  int32_t GetIndexByPath(const Path& libraryPath) const;
  // The first file named `fileName` (compared as paths, with case), or an empty path.
  Path GetPathFromFilename(const std::string& fileName) const;
  bool HasFile(const std::string& fileName) const { return !GetPathFromFilename(fileName).empty(); }
  // Whether a file's name equals `fileName` (with its extension) byte for byte.
  bool HasCollision(const std::string& fileName) const;

  // The narration's preview picture; an empty raster when it has none or does not open. A
  // damaged narration throws the serialisation error.
  Raster GetThumbnailImage(const Path& libraryPath) const;
  // Stores a new preview; the recording stays byte for byte.
  void SetThumbnailImage(const Path& libraryPath, const Raster& raster);

  // Host callbacks (not owned; null clears).
  void SetNarrationSavedCallback(CSharpCallback* callback) { m_narrationSavedCallback = callback; }
  void SetNarrationStrSavedCallback(CSharpCallback* callback) {
    m_narrationStrSavedCallback = callback;
  }
  void SetNarrationVRDeleteCallback(CSharpCallback* callback) {
    m_narrationVRDeleteCallback = callback;
  }
  void NarrationDeletedFromVR();

 private:
  struct State {
    std::vector<Path> files, folders;
    std::map<Path, int32_t> indexMap;
  };
  State Snapshot() const { return {m_files, m_folders, m_indexMap}; }
  void Restore(State state);
  // Writes the index; false (logged) leaves the old file.
  bool SaveLibrary();
  // Saves, or puts `before` back when the index could not be written.
  void SaveOrRestore(State before);
  void InitLibrary();
  void ScanFolder(const Path& absoluteFolder);
  void CollectEntries(const Path& absoluteFolder, std::vector<Path>& folders,
                      std::vector<Path>& files) const;
  // The entries directly in a library folder, as library paths, in listing order.
  std::vector<Path> ListFolder(const Path& libraryFolder) const;
  // The library path of an absolute path below the data root, or an empty path.
  Path LibraryPathOf(const Path& absolute) const;
  // The position of a path, entering 0 for one that has none.
  int32_t& Entering(const Path& libraryPath) { return m_indexMap[libraryPath]; }

  std::vector<Path> m_files;
  std::vector<Path> m_folders;
  std::map<Path, int32_t> m_indexMap;
  CSharpCallback* m_narrationSavedCallback = nullptr;
  CSharpCallback* m_narrationStrSavedCallback = nullptr;
  CSharpCallback* m_narrationVRDeleteCallback = nullptr;
  std::mutex m_mutex;
};
