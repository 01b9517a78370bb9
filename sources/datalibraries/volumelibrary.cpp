// The catalogue operations of the volume library: lookups, entries, folders, mandatory
// projects and the host's callback. Reading and writing the library file are in
// volumelibraryfile.cpp.
#include "datalibraries/volumelibrary.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfiles.h"
#include "foundation/voxels/projectdatatypes.h"
#include "platform/csharpcallback.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

using Entry = VolumeLibrary::LibraryEntry;

// Whether a display path lies in the folder: equal to it or below it.
bool LiesIn(const std::string& displayPath, const std::string& folder) {
  // The separator test keeps similar names apart: for the folder "Lab", "Lab\Cells" lies in it and
  // "Labs" does not. The size comparison comes first so that the index stays inside the text.
  return displayPath == folder ||
         (displayPath.size() > folder.size() && displayPath[folder.size()] == '\\' &&
          displayPath.compare(0, folder.size(), folder) == 0);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An entry's file as it is stored: absolute, so that the entry opens from any working
// folder. Addresses ("scheme://...") and empty paths stay as they are.
std::string StoredPath(const std::string& path) {
  if (path.empty() || path.find("://") != std::string::npos) return path;
  const boost::filesystem::path given(path);
  if (given.is_absolute()) return path;
  // Purely textual, so the file need not exist: in the working folder /data, "a/../b.ovg" becomes
  // "/data/b.ovg". A path that is already absolute was returned above without being normalised.
  return boost::filesystem::absolute(given).lexically_normal().string();
}

// The companion files a project keeps beside its project file, moved with it.
const char* const kCompanionExtensions[] = {".ovm", ".ovk", ".mib", ".bak"};

}  // namespace

std::string VolumeLibrary::LibraryEntry::GetTypeString(int type) {
  switch (type) {
    case DENSE:
      return "dense";
    case SPARSE:
      return "sparse";
    default:
      return "";
  }
}

VolumeLibrary::VolumeLibrary() = default;
VolumeLibrary::~VolumeLibrary() = default;

// ---------------------------------------------------------------- queries

std::string VolumeLibrary::MissingFileMessage(const LibraryEntry& entry) {
  // An empty path or an address names no local file, so there is nothing to look for and no
  // message.
  if (entry.path.empty() || entry.path.find("://") != std::string::npos) return std::string();
  boost::system::error_code ec;
  if (boost::filesystem::exists(entry.path, ec)) return std::string();
  return "The file of project " + entry.name + " is missing: " + entry.path;
}

// The answer holds only while the lock is held. Another thread may add or remove the entry right
// after, which is why AddMandatoryProjects tests again when it inserts.
bool VolumeLibrary::HasEntry(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_contentMutex);
  return m_entries.count(name) != 0;
}

// Hands out a copy, usable without the lock. An unknown name gives a default Entry, recognisable
// by its empty name.
Entry VolumeLibrary::GetEntry(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_contentMutex);
  auto it = m_entries.find(name);
  return it == m_entries.end() ? Entry() : it->second;
}

// Compares both the path as given and its absolute form, so a relative path finds an entry that
// was stored absolute. The absolute form is worked out before the lock is taken.
Entry VolumeLibrary::GetEntryFromPath(const std::string& path) const {
  const std::string stored = StoredPath(path);
  std::lock_guard<std::mutex> lock(m_contentMutex);
  for (const auto& [name, entry] : m_entries)
    if (entry.path == path || entry.path == stored) return entry;
  return Entry();
}

bool VolumeLibrary::HasProjectFile(const std::string& path) const {
  const std::string stored = StoredPath(path);
  std::lock_guard<std::mutex> lock(m_contentMutex);
  for (const auto& [name, entry] : m_entries)
    if (entry.path == path || entry.path == stored) return true;
  return false;
}

std::vector<Entry> VolumeLibrary::GetLibraryEntries() const {
  std::lock_guard<std::mutex> lock(m_contentMutex);
  std::vector<Entry> entries;
  entries.reserve(m_entries.size());
  for (const auto& [name, entry] : m_entries) entries.push_back(entry);
  return entries;
}

std::vector<std::string> VolumeLibrary::GetFolders(bool synced) const {
  std::lock_guard<std::mutex> lock(m_contentMutex);
  return synced ? m_syncedFolders : m_folders;
}

// The map runs from hash to name, so this direction is a linear search that ends at the first
// match.
std::string VolumeLibrary::GetHashByProject(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_contentMutex);
  for (const auto& [hash, project] : m_hashes)
    if (project == name) return hash;
  return "";
}

Entry VolumeLibrary::GetProjectByHash(const std::string& hash) const {
  std::lock_guard<std::mutex> lock(m_contentMutex);
  // Uses the same unpadded form under which PutEntry stores the key, so padded and unpadded
  // spellings find the same project.
  auto named = m_hashes.find(DataLibraries::UnpaddedHash(hash));
  if (named == m_hashes.end()) return Entry();
  auto it = m_entries.find(named->second);
  // The hash map holds names, not entries; a hash whose name is no longer in the catalogue gives
  // an empty Entry.
  return it == m_entries.end() ? Entry() : it->second;
}

// ---------------------------------------------------------------- entries

void VolumeLibrary::PutEntry(const Entry& entry, const std::string& hash, bool save) {
  // The name is the key of the catalogue, so an entry without one is dropped silently, and nothing
  // is saved either.
  if (entry.name.empty()) return;
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    // Replaces an existing entry of that name as a whole. The reference points at the copy in the
    // map, so the next line corrects the stored path and leaves the caller's entry alone.
    Entry& stored = m_entries[entry.name] = entry;
    stored.path = StoredPath(entry.path);
    const std::string key = DataLibraries::UnpaddedHash(hash);
    // Without a hash the map stays as it is, including a hash entered earlier for this name.
    if (!key.empty()) m_hashes[key] = entry.name;
    BumpLocked();
  }
  if (save) SaveLibrary();
}

void VolumeLibrary::DeleteEntry(const std::string& name) {
  OVASSERT(HasEntry(name), "No such entry in the volume library: %s", name.c_str());
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    m_entries.erase(name);
    // The erase makes the iterator invalid, so the loop has to stop right there.
    for (auto it = m_hashes.begin(); it != m_hashes.end(); ++it)
      if (it->second == name) {
        m_hashes.erase(it);
        break;
      }
    BumpLocked();
  }
  SaveLibrary();
  ReloadLibrary();
}

// Renames the entry stored under exactly this path, together with its files, and returns the new
// path, or "" when nothing was renamed. The path is compared as text and not made absolute first,
// so it must be passed as the entry holds it.
std::string VolumeLibrary::RenameEntry(const std::string& newName, const std::string& projectPath) {
  if (!DataLibraries::CheckName(newName)) return "";
  std::string newPath;
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    auto old = std::find_if(m_entries.begin(), m_entries.end(),
                            [&](const auto& item) { return item.second.path == projectPath; });
    if (old == m_entries.end()) return "";
    // An entry may keep its own name: then only a file whose name differs from it is renamed.
    if (old->first != newName && m_entries.count(newName)) {
      PRINTFUNC_LOCATED(2, "Can not rename the project %s to %s: an entry of that name exists",
                        old->first.c_str(), newName.c_str());
      return "";
    }
    // The folder is the text before the last separator of either kind; new paths take '/'.
    // An HDF5 volume file keeps its path.
    const size_t separator = projectPath.find_last_of("/\\");
    // Looks at the last three characters only, in lower case.
    const bool hdf5Volume =
        projectPath.size() >= 3 && projectPath.compare(projectPath.size() - 3, 3, "ims") == 0;
    // With the new name "cell", "/data/run.ovg" becomes "/data/cell.ovg", and a bare "run.ovg"
    // becomes "cell.ovg".
    newPath = hdf5Volume
                  ? projectPath
                  : (separator == std::string::npos ? std::string()
                                                    : projectPath.substr(0, separator) + "/") +
                        newName + ".ovg";

    // Every (old, new) file pair; nothing moves for an HDF5 volume file.
    std::vector<std::pair<boost::filesystem::path, boost::filesystem::path>> moves;
    // When the path stays the same there is nothing to move, and the check for existing targets
    // would otherwise find the project's own file and refuse.
    if (newPath != projectPath) {
      moves.emplace_back(projectPath, newPath);
      // Only the last extension is swapped. As ".ovg" was appended to the new name, a dot in that
      // name survives: "v1.2" gives "v1.2.ovm".
      for (const char* extension : kCompanionExtensions)
        moves.emplace_back(boost::filesystem::path(projectPath).replace_extension(extension),
                           boost::filesystem::path(newPath).replace_extension(extension));
      boost::system::error_code code;
      // All targets are checked before the first file moves, so a conflict with any of them leaves
      // the files and the entry as they were.
      for (const auto& [from, to] : moves)
        if (boost::filesystem::exists(to, code)) {
          PRINTFUNC_LOCATED(2, "Can not rename the project %s to %s: %s exists", old->first.c_str(),
                            newName.c_str(), to.c_str());
          return "";
        }
    }
    // Projects need not have every companion file; those that do not exist are passed over.
    for (const auto& [from, to] : moves)
      if (QF::FileSystem::IsFile(from, QF::Location::WorkingDir))
        QF::FileSystem::Rename(from, to, QF::Location::WorkingDir);

    Entry renamed;
    renamed.name = newName;
    renamed.path = newPath;
    renamed.type = old->second.type;
    renamed.displayPath = old->second.displayPath;
    renamed.notes = old->second.notes;
    renamed.voxelSize = old->second.voxelSize;
    renamed.thumbnail = old->second.thumbnail;
    renamed.creationDate = old->second.creationDate;
    renamed.dataType = old->second.dataType;
    renamed.isSigned = old->second.isSigned;
    renamed.grade = old->second.grade;
    renamed.local = old->second.local;
    // `renamed` has to be filled before this, since the erase ends the life of `old`. Erasing also
    // comes before inserting: with an unchanged name the other order would delete the new entry.
    m_entries.erase(old);
    m_entries[newName] = renamed;

    // Hashes name projects by the stem of their file.
    const std::string oldStem = boost::filesystem::path(projectPath).stem().string();
    for (auto& [hash, project] : m_hashes)
      if (project == oldStem) {
        project = newName;
        break;
      }
    BumpLocked();
  }
  SaveLibrary();
  return newPath;
}

// False means that the file is not a project. The entry gets its name from the file's stem and
// replaces one of the same name, so "/data/run.ovg" is listed as "run".
bool VolumeLibrary::ImportProject(boost::filesystem::path projectFile) {
  if (!ProjectIO::IsAProjectFile(projectFile)) return false;
  Entry entry;
  entry.path = StoredPath(projectFile.string());
  entry.name = projectFile.stem().string();
  entry.isSigned = ProjectIO::IsProjectSigned(projectFile) ? Entry::SIGNED : Entry::NOT_SIGNED;
  if (entry.name.empty()) return true;
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    m_entries[entry.name] = entry;
    BumpLocked();
  }
  SaveLibrary();
  return true;
}

bool VolumeLibrary::ImportProject(std::string projectFile) {
  return ImportProject(boost::filesystem::path(projectFile));
}

// Only builds the entry and makes sure that its folder is listed. The entry itself is not put into
// the catalogue; that is left to the caller.
Entry VolumeLibrary::CreateEntryFromPath(std::string path, std::string name, std::string folder,
                                         bool synced) {
  Entry entry;
  entry.path = StoredPath(path);
  entry.name = std::move(name);
  entry.displayPath = folder;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    // A folder that is already listed keeps its place, and then nothing is saved.
    if (!Contains(ListLocked(synced), folder)) {
      RemoveFolderLocked(folder, false, synced);
      ListLocked(synced).push_back(folder);
      BumpLocked();
      added = true;
    }
  }
  if (added) {
    // Runs after the lock is released, because AddMandatoryProjects takes the same mutex itself
    // and a std::mutex locked twice by one thread would deadlock.
    AddMandatoryProjects();
    SaveLibrary();
  }
  return entry;
}

// ---------------------------------------------------------------- folders

void VolumeLibrary::RemoveFolderLocked(const std::string& folder, bool deleteEntries, bool synced) {
  // The caller must hold `m_contentMutex`. Takes the folder and everything listed below it from
  // the chosen list; entries are touched only with `deleteEntries`.
  std::vector<std::string>& list = ListLocked(synced);
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& item) { return LiesIn(item, folder); }),
             list.end());
  if (!deleteEntries) return;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    // Entries are picked by display path alone. Going on from the iterator that erase returns
    // keeps the loop valid while entries disappear.
    if (!LiesIn(it->second.displayPath, folder)) {
      ++it;
    } else if (!synced && it->second.mandatory) {
      // Mandatory projects are always listed: they move to the top level.
      it->second.displayPath.clear();
      ++it;
    } else {
      it = m_entries.erase(it);
    }
  }
}

void VolumeLibrary::AddFolder(const std::string& folder, bool synced, bool save) {
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    // Removing first avoids a duplicate. It also means that adding a listed folder again moves it
    // to the end and drops its sub-folders from the list.
    RemoveFolderLocked(folder, false, synced);
    ListLocked(synced).push_back(folder);
    BumpLocked();
  }
  AddMandatoryProjects();
  if (save) SaveLibrary();
}

void VolumeLibrary::DeleteFolder(const std::string& folder, bool deleteEntries, bool synced,
                                 bool save) {
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    // Without `deleteEntries` the entries stay in the catalogue and keep the display path of the
    // removed folder.
    RemoveFolderLocked(folder, deleteEntries, synced);
    BumpLocked();
  }
  if (save) SaveLibrary();
}

void VolumeLibrary::UpdateFolder(const std::string& oldFolder, const std::string& newFolder,
                                 bool synced) {
  {
    std::lock_guard<std::mutex> lock(m_contentMutex);
    std::vector<std::string>& list = ListLocked(synced);
    // Refuses a new name that is already listed, which would merge two folders, and an old name
    // that is not; both leave without saving.
    if (Contains(list, newFolder) || !Contains(list, oldFolder)) return;
    // Only the leading part changes, so sub-folders follow: renaming "Lab" to "Bio" turns
    // "Lab\Cells" into "Bio\Cells" and leaves "Labs" alone.
    for (std::string& item : list)
      if (LiesIn(item, oldFolder)) item.replace(0, oldFolder.size(), newFolder);
    for (auto& [name, entry] : m_entries)
      if (LiesIn(entry.displayPath, oldFolder))
        entry.displayPath.replace(0, oldFolder.size(), newFolder);
    BumpLocked();
  }
  SaveLibrary();
}

// ---------------------------------------------------------------- mandatory projects

void VolumeLibrary::AddMandatoryProjects() {
  // Must be called without `m_contentMutex` held, since HasEntry and the insertion below both lock
  // it.
  const boost::filesystem::path folder = DataLibraries::DataPath("mandatory");
  std::vector<std::string> files;
  QF::FileSystem::GetFileList(folder.string() + "/*.ovg", files, false);
  bool added = false;
  for (const std::string& file : files) {
    const std::string name = boost::filesystem::path(file).stem().string();
    // Names already in the catalogue are skipped before the project is opened, so repeated calls
    // cost little more than listing the folder.
    if (name.empty() || HasEntry(name)) continue;
    Entry entry;
    entry.name = name;
    entry.path = (folder / file).string();
    entry.isSigned = Entry::SIGNED;
    entry.mandatory = true;
    std::string hash;
    {
      // Opened without the lock, so other threads can use the catalogue meanwhile; the inner block
      // closes the project before the lock is taken.
      ProjectIO::Project project = ProjectIO::OpenProject(entry.path);
      if (project.GetStatus() == ProjectIO::PS_VALID) {
        entry.creationDate = project.GetProjectCreationTime();
        entry.dataType = ProjectIO::GetDataTypeAsString(project.GetDataType());
        hash = DataLibraries::UnpaddedHash(project.GetProjectHash());
      } else {
        // Only a warning: the project is still listed, but without creation date, data type and
        // hash.
        PRINTFUNC_LOCATED(1, "Mandatory project %s does not open", entry.path.c_str());
      }
    }
    std::lock_guard<std::mutex> lock(m_contentMutex);
    // Another thread may have entered the name meanwhile; its entry stays.
    if (!m_entries.emplace(name, entry).second) continue;
    if (!hash.empty()) m_hashes[hash] = name;
    BumpLocked();
    added = true;
  }
  // One save for all additions, made after the lock of the last round has been released.
  if (added) SaveLibrary();
}

// ---------------------------------------------------------------- host notification

void VolumeLibrary::SetRemoteProjectOpenedCallback(CSharpCallback* callback) {
  // Null switches the notification off. The pointer is only kept, not owned, by the code here, so
  // the callback must outlive its registration.
  m_remoteProjectOpenedCallback = callback;
}

void VolumeLibrary::TriggerRemoteProjectOpenedCallback(const std::string& name) {
  // The pointer is loaded once, so the null test and the call use the same value even when another
  // thread sets a new callback in between.
  if (CSharpCallback* callback = m_remoteProjectOpenedCallback.load())
    callback->PerformVoidCallbackStringArg(name);
}
