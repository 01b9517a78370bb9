// The volume library: the user's catalogue of volume projects. One entry per project file
// that was opened, imported or created (name, path, library folder, notes, grade, signature
// state...), two lists of library folders (plain and synced), a map from project hashes to
// entry names, and the mandatory projects: the "*.ovg" files of the data root's folder
// "mandatory", which the library always lists.
//
// The catalogue is stored in "OrvantaProjectsLibrary.json" of the data root (the program-
// data location). Every change is written at once (unless the caller passes `save` false),
// by replacing the file as one step; a file that does not parse is renamed to
// "OrvantaProjectsLibrary.json.corrupt" before anything could be saved over it, and the
// library starts empty. Nothing is saved on destruction.
//
// Folder strings are library text, not paths: a folder's chain of names joined with '\\'
// ("Scans\\2019" lies below "Scans"). An entry lies in folder F when its `displayPath` is F
// or begins with F followed by '\\'. All comparisons are exact byte comparisons.
//
// Project hashes are kept as the project file gives them without the NUL padding of its
// hash field; a field of NULs alone is no hash. Lookups by hash drop the padding too.
//
// Thread safety: host threads call in concurrently. The entries, the hash map and the folder
// lists are read and changed under one content lock; the file is read and written under a
// separate file lock. A save takes its snapshot of the content with the file lock held
// (the only time both are held; the content lock is never held while the file lock is
// taken), so the file always ends with the newest snapshot; a save that finds its change
// written by another while it waited returns at once. No lock is held while project files are
// opened. Another instance over the same file (a short-lived one of another component) is not
// excluded: it must reload just before its change.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

class CSharpCallback;

class VolumeLibrary {
 public:
  // One project of the library; a plain value. The default entry is also what a lookup
  // answers when it finds nothing.
  struct LibraryEntry {
    enum Type : int32_t { DENSE = 0, SPARSE = 1 };
    enum Signed : int32_t { NOT_SIGNED = 0, SIGNED = 1, UNKNOWN = 2 };

    Type type = DENSE;
    std::string path;         // absolute path of the project file
    std::string displayPath;  // library folder the entry is shown in; "" is the top level
    std::string notes;
    std::string name;  // unique in the library
    std::string voxelSize;
    std::string thumbnail;
    std::string creationDate;
    std::string dataType;
    int32_t isSigned = UNKNOWN;
    int32_t grade = 0;
    bool mandatory = false;
    bool local = true;  // false for a remote project

    // "dense" for 0, "sparse" for 1, "" for any other value.
    static std::string GetTypeString(int type);
  };

  // Empty; the file is not touched.
  VolumeLibrary();
  ~VolumeLibrary();
  VolumeLibrary(const VolumeLibrary&) = delete;
  VolumeLibrary& operator=(const VolumeLibrary&) = delete;

  // --- The library file.
  // Replaces the content with the file's, adds the mandatory projects and writes the file
  // back as version "1.2". A missing file is prepared first: an interrupted older save's
  // ".bak" is restored, else "OrvantaLibrary.json" or the oldest "ProjectLibrary.json" is
  // copied (and converted), else "{}" is written. A file that does not parse is set aside
  // as ".corrupt" with the warning "Failed to parse volume library: ...", the library
  // starts empty and nothing is written. A record that does not read is skipped with a
  // warning naming it (the file read is kept as ".corrupt"); the others are read. Never
  // throws for what the file holds.
  void ReloadLibrary();
  // Writes the content. A failure logs "Failed to save volume library: ..." and leaves the
  // old file untouched.
  void SaveLibrary();
  // The absolute path of the library file, after preparing it as ReloadLibrary does.
  std::string GetFilePath();

  // --- Queries; none changes anything.
  bool HasEntry(const std::string& name) const;
  // What a person is told when the entry's file is not there ("" when it is, and for
  // addresses): the sentence names the project and its file.
  static std::string MissingFileMessage(const LibraryEntry& entry);
  // A copy of the entry, or the default entry.
  LibraryEntry GetEntry(const std::string& name) const;
  // The first entry, in name order, whose path is `path`; else the default entry.
  LibraryEntry GetEntryFromPath(const std::string& path) const;
  bool HasProjectFile(const std::string& path) const;
  // All entries in name order.
  std::vector<LibraryEntry> GetLibraryEntries() const;
  std::vector<std::string> GetFolders(bool synced = false) const;
  // The first hash, in hash order, that names the project; "" when none.
  std::string GetHashByProject(const std::string& name) const;
  // The entry the hash names; the default entry when the hash is not registered.
  LibraryEntry GetProjectByHash(const std::string& hash) const;

  // --- Changes.
  // Inserts or replaces the entry of `entry.name` and maps a non-empty hash to it (an
  // earlier mapping of the same hash is replaced). An empty name changes and writes nothing.
  void PutEntry(const LibraryEntry& entry, const std::string& hash = "", bool save = true);
  // Removes the entry and the first hash mapping to it, saves and reloads (so a mandatory
  // project comes back at once). A name without entry is reported by an assertion first.
  void DeleteEntry(const std::string& name);
  // Renames the entry whose path is `projectPath` to `newName` and moves its files
  // (N.ovg, N.ovm, N.ovk, N.mib, N.bak) in their folder; an HDF5 volume file (".ims")
  // keeps its path. The first hash that named the old file's stem names the new entry. The
  // new entry is not mandatory. Returns the new path; "" with nothing changed when no entry
  // has that path, when `newName` is not one path component ("Invalid name: ..."), when
  // another entry is already called `newName`, or when one of the target files exists.
  std::string RenameEntry(const std::string& newName, const std::string& projectPath);
  // Enters a project file under its stem (replacing an entry of that name) with its
  // signature state, and saves. False, with nothing changed, when it is not a project file;
  // true (nothing stored) for an empty stem.
  bool ImportProject(boost::filesystem::path projectFile);
  bool ImportProject(std::string projectFile);
  // A new, unstored entry shown in `folder`; a folder not yet in the chosen list is added
  // (its sub-folders leave the list first) and the library saved.
  LibraryEntry CreateEntryFromPath(std::string path, std::string name, std::string folder = "",
                                   bool synced = false);
  // Appends the folder to the chosen list after removing it and its sub-folders from it.
  void AddFolder(const std::string& folder, bool synced = false, bool save = true);
  // Removes the folder and its sub-folders from the chosen list; with `deleteEntries`, the
  // entries lying in it go too, except that a mandatory entry moves to the top level when
  // the list is the plain one. Hashes and project files are not touched.
  void DeleteFolder(const std::string& folder, bool deleteEntries = true, bool synced = false,
                    bool save = true);
  // Renames a listed folder, its sub-folders and the display paths below it, and saves.
  // Nothing happens (nothing is saved) when `newFolder` is listed already or `oldFolder` is
  // not listed.
  void UpdateFolder(const std::string& oldFolder, const std::string& newFolder,
                    bool synced = false);

  // --- Host notification. The callback is not owned; null clears it.
  void SetRemoteProjectOpenedCallback(CSharpCallback* callback);
  // Calls the callback's string operation with `name` on this thread, when one is set.
  void TriggerRemoteProjectOpenedCallback(const std::string& name);

 private:
  struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = -1;
    bool operator==(const FileIdentity&) const = default;
  };

  // Prepares the library file. REQUIRES: m_fileMutex held.
  void InitLibrary();
  // Enters the mandatory projects not yet listed; saves once when any was added.
  void AddMandatoryProjects();
  // Content changes without saving. REQUIRES: m_contentMutex held.
  void RemoveFolderLocked(const std::string& folder, bool deleteEntries, bool synced);
  void BumpLocked() { ++m_generation; }
  std::vector<std::string>& ListLocked(bool synced) { return synced ? m_syncedFolders : m_folders; }
  // The library file's text for the content. REQUIRES: m_contentMutex held.
  std::string StyledTextLocked() const;
  static FileIdentity IdentityOf(const std::string& path);

  mutable std::mutex m_contentMutex;
  std::map<std::string, LibraryEntry> m_entries;
  std::map<std::string, std::string> m_hashes;
  std::vector<std::string> m_folders;
  std::vector<std::string> m_syncedFolders;
  // Counts content changes; the file holds the content of m_writtenGeneration when its
  // identity is still m_writtenIdentity (else something else replaced it).
  uint64_t m_generation = 1;

  std::mutex m_fileMutex;
  // Set when the file was copied from the oldest name: its layout is converted by the next
  // reload, even when a `GetFilePath` prepared the file before it.
  bool m_oldestLayoutPending = false;
  uint64_t m_writtenGeneration = 0;
  FileIdentity m_writtenIdentity;

  std::atomic<CSharpCallback*> m_remoteProjectOpenedCallback{nullptr};
};
