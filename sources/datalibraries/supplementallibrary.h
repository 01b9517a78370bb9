// SupplementalLibrary: the user's supplemental files (PNG pictures, saved views ".ovc" and
// other files, in folders) shown beside a project as slides, with each entry's position
// (index) among the entries of its folder, and the active directory whose files form the
// current slide list.
//
// Files lie in the folder "supplemental" below the data root. Paths are relative to the
// data root, joined with '/' ("supplemental/lesson/cell.png"); the active directory is
// relative to the supplemental folder and remembered in the setting
// "activeSupplementalDirectory". A path, prefix or folder from a caller, a file or a peer
// that is absolute (except AddFolder's, which must lie below the supplemental folder), has a
// "." or ".." component or leaves the folder is refused with "W: Invalid library path:
// <path>" and changes nothing.
// The index "supplementalLibrary.json" is a JSON array of {"index", "path"} in path order
// (null when empty), styled, replaced as one step (mode 0600). A copy, rename, delete,
// picture write or index write that fails is logged as "E: <operation> failed for <path>:
// <reason>" and leaves the lists, the index and the index file as they were. Damaged
// index elements are skipped with a warning; nothing throws out of ReloadLibrary.
// Slide-show archives (".ovSlides"): ExportSlideShow and ImportSlideShow
// (supplementalslideshow.cpp).
// Thread safety: `m_mutex` guards only reading and writing the index file; the lists are
// used by one thread at a time (Core's construction, then the host).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class SupplementalLibrary {
 public:
  using Path = boost::filesystem::path;

  // Decided by a file's extension alone.
  enum SupplementalFileFormat : int32_t {
    Unknown = 0,  // any other extension
    PNG = 1,
    OVC = 2,
    Folder = 3,  // no extension at all
  };

  // One index entry as the host sees it.
  struct SupplementalFileEntry {
    Path path;
    int32_t index = 0;
  };

  SupplementalLibrary() = default;
  SupplementalLibrary(const SupplementalLibrary&) = delete;
  SupplementalLibrary& operator=(const SupplementalLibrary&) = delete;

  // Reads "supplementalLibrary.json" (built from the folder when missing), then restores
  // the active directory from the setting. An index that does not parse logs "Failed to
  // parse supplemental library: <error>" and leaves the library as it was.
  void ReloadLibrary();
  // ".png" PNG, ".ovc" OVC in any case, no extension Folder, anything else Unknown.
  static SupplementalFileFormat GetFileFormat(const Path& path);

  // Copies a file (path as given) to "supplemental/<prefix><file name>" (a PNG re-encoded at
  // most 1080 pixels wide and high) as the last entry of the supplemental folder.
  void AddFile(const Path& source, const std::string& prefix);
  // Registers a file already in the supplemental folder as its last entry.
  void AddPath(const Path& path);
  // Creates a folder below the supplemental folder (absolute, or a library path) as the last
  // entry of its parent.
  void AddFolder(const Path& folder);
  // Removes a file or folder (with everything below it) from the disk and the library.
  void RemoveFile(const Path& path);
  // Renames a file or folder; entries keep their indices.
  void RenameFile(const Path& oldPath, const Path& newPath);
  // After a rename: closes the gap in the old folder and puts the entry at `newIndex`.
  void MoveFilePath(const Path& oldPath, const Path& newPath, int32_t newIndex);
  // Moves the entry from `oldIndex` to `newIndex` of its folder.
  void UpdateIndex(int32_t newIndex, int32_t oldIndex, const Path& path);

  // Makes `directory` (relative to the supplemental folder) the active one, rebuilds the
  // active files list and stores the setting.
  void SetActiveFilesList(const Path& directory);
  std::vector<Path> GetActiveFilesList() const { return m_activeFilesList; }
  Path GetActivePath() const { return m_activePath; }
  std::map<SupplementalFileFormat, std::vector<Path>> GetFiles() const { return m_files; }
  std::vector<Path> GetFolders() const { return m_folders; }
  std::map<Path, int32_t> GetIndexMap() const { return m_indexMap; }
  // The stored index; 0 for a path without one (nothing is entered).
  int32_t GetIndexByPath(const Path& path) const;
  // The stored path of that file name (with extension) in its format's list, or "".
  std::string GetPath(const std::string& fileName) const;
  // Whether the name's format list holds a path with the name's stem.
  bool HasFile(const std::string& fileName) const;
  bool GetIsActiveDirectoryDirty() const { return m_isActiveDirectoryDirty; }
  void SetIsActiveDirectoryDirty(bool dirty) { m_isActiveDirectoryDirty = dirty; }

  // Writes the folder (or copies the file) `source` to "<destination>.ovSlides": its
  // folders, files and an "indices.json" of their indices. A failed export leaves no
  // archive (and an older one of that name as it was).
  void ExportSlideShow(const Path& source, const Path& destination);
  // Extracts an archive into "supplemental/<archive stem>" and registers its entries with
  // their indices; the new folder becomes the last entry of the supplemental folder. The
  // folder, then every registered entry; empty when nothing was imported.
  std::vector<Path> ImportSlideShow(const Path& archive);

 private:
  // The library's folder below the data root.
  static constexpr char kFolder[] = "supplemental";

  struct State {
    std::map<SupplementalFileFormat, std::vector<Path>> files;
    std::map<Path, int32_t> indexMap;
    std::vector<Path> folders;
  };
  State Snapshot() const { return {m_files, m_indexMap, m_folders}; }
  void Restore(State state);
  bool SaveLibrary();
  // Saves, or puts `before` back when the index could not be written. True when saved.
  bool SaveOrRestore(State before);
  void EnsureLibraryFile();
  void ScanFolder(const Path& absoluteFolder);
  void BuildActiveFilesList(const Path& absoluteFolder);
  void CollectEntries(const Path& absoluteFolder, std::vector<Path>& folders,
                      std::vector<Path>& files) const;
  std::vector<Path> ListFolder(const Path& libraryFolder) const;
  Path LibraryPathOf(const Path& absolute) const;
  int32_t& Entering(const Path& path) { return m_indexMap[path]; }
  void Register(const Path& path);
  void Unregister(const Path& path);

  std::map<SupplementalFileFormat, std::vector<Path>> m_files;
  std::map<Path, int32_t> m_indexMap;
  std::vector<Path> m_activeFilesList;
  std::vector<Path> m_folders;
  Path m_activePath;
  std::mutex m_mutex;
  bool m_isActiveDirectoryDirty = false;
};
