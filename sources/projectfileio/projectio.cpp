#include "projectfileio/projectio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <leveldb/db.h>
#include <boost/filesystem/operations.hpp>

#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/databasearchive.h"
#include "projectfileio/ed25519.h"
#include "projectfileio/index.h"
#include "projectfileio/projectimplimaris.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectimplvirurivedo.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/projectsigning.h"
#include "projectfileio/sealing.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/stringconversions.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

namespace {

std::mutex& ProbeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string>& OpenLiveFolders() {
  static std::set<std::string> folders;
  return folders;
}

std::string FolderKey(const fs::path& folder) {
  boost::system::error_code error;
  fs::path canonical = fs::weakly_canonical(folder, error);
  return (error ? folder : canonical).string();
}

// The one file of `folder` with extension `extension` (exact), when there is exactly one.
bool SingleFileWithExtension(const fs::path& folder, const std::string& extension,
                             std::string& stem) {
  boost::system::error_code error;
  int found = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& p = it->path();
    if (p.extension().string() != extension) continue;
    if (!fs::is_regular_file(p, error)) continue;
    if (++found > 1) return false;
    stem = p.stem().string();
  }
  return found == 1;
}

// Implementations of this process by live database folder, with the token that expires
// when their closing has finished.
struct Holder {
  std::weak_ptr<ProjectImplInterface> impl;
  std::weak_ptr<void> closing;
};

std::mutex& HoldersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::vector<Holder>>& Holders() {
  static std::map<std::string, std::vector<Holder>> holders;
  return holders;
}

void NoteHolder(const fs::path& live, const std::shared_ptr<ProjectImplInterface>& impl,
                std::weak_ptr<void> closing) {
  std::lock_guard<std::mutex> lock(HoldersMutex());
  Holders()[FolderKey(live)].push_back(Holder{impl, std::move(closing)});
}

// The bound of every wait for a closing.
constexpr auto kClosingBound = std::chrono::seconds(60);

// The last reference to an implementation may be dropped by one of its tasks, and then it
// closes on another thread after the caller's handle is gone. Opening or replacing the
// same project meanwhile would race that closing for the live folder and the archive
// (a database opened and then deleted under it), so it waits until the closing is done.
void WaitForClosing(const fs::path& live) {
  const std::string key = FolderKey(live);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    bool closing = false;
    {
      std::lock_guard<std::mutex> lock(HoldersMutex());
      auto found = Holders().find(key);
      if (found == Holders().end()) return;
      std::vector<Holder>& list = found->second;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [](const Holder& h) { return h.closing.expired(); }),
                 list.end());
      for (const Holder& h : list) closing = closing || h.impl.expired();
      if (list.empty()) Holders().erase(found);
    }
    if (!closing) return;
    if (std::chrono::steady_clock::now() - started > kClosingBound) {
      PrintFunc(1, "A project in %s is still closing; opening it anyway.", live.string().c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Every implementation of this process that is still alive.
std::vector<std::shared_ptr<ProjectImplInterface>> LiveImplementations() {
  std::vector<std::shared_ptr<ProjectImplInterface>> live;
  std::lock_guard<std::mutex> lock(HoldersMutex());
  for (const auto& [folder, list] : Holders())
    for (const Holder& holder : list)
      if (auto impl = holder.impl.lock()) live.push_back(std::move(impl));
  return live;
}

std::atomic<int>& PendingClosings() {
  static std::atomic<int> count{0};
  return count;
}

// Runs at exit, before the shared pool and the tables closing uses are destroyed (it is
// registered after they exist): queued tasks of the shared pool may hold the last handle
// of a project, and handed-over closings are still packing databases.
void FinishPendingClosings() {
  constexpr auto kStep = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + kClosingBound;
  TaskManager* pool = TaskManager::GetInstance();
  for (;;) {
    // An implementation's own tasks may hold its last references: they finish first. A
    // reference taken here that turns out to be the last closes the implementation here.
    bool idle = true;
    for (const std::shared_ptr<ProjectImplInterface>& impl : LiveImplementations())
      if (auto* standard = dynamic_cast<ProjectImplStandard*>(impl.get()))
        idle = standard->WaitFor(kStep) && idle;
    idle = pool->WaitUntilIdleFor(kStep) && idle;
    if (idle && PendingClosings().load() == 0) return;
    if (std::chrono::steady_clock::now() > deadline) {
      PrintFunc(1, "%d project(s) still closing at exit; their databases may not be packed.",
                PendingClosings().load());
      return;
    }
  }
}

void FinishClosingsAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Everything the closings touch is built first, so that it outlives the exit handler.
    TaskManager::GetInstance();
    Profiler::GetInstance();
    ProbeMutex();
    OpenLiveFolders();
    HoldersMutex();
    Holders();
    PendingClosings();
    std::atexit(FinishPendingClosings);
  });
}

}  // namespace

void BeginPendingClosing() {
  ++PendingClosings();
}

void EndPendingClosing() {
  --PendingClosings();
}

bool LocateProjectFile(const fs::path& input, fs::path& directory, std::string& name,
                       bool& isImaris) {
  isImaris = false;
  directory = QF::FileSystem::GetAbsolutePath(input, QF::Location::WorkingDir);
  if (directory.empty()) return false;
  const std::string extension = directory.extension().string();
  if (directory.has_extension() && (extension == ".ovg" || extension == ".ims")) {
    isImaris = extension == ".ims";
    name = directory.stem().string();
    directory = directory.parent_path();
    return true;
  }
  boost::system::error_code error;
  if (!fs::is_directory(directory, error)) return false;
  const std::string own = directory.filename().string();
  if (fs::exists(directory / (own + ".ovg"), error)) {
    name = own;
    return true;
  }
  if (fs::exists(directory / (own + ".ims"), error)) {
    isImaris = true;
    name = own;
    return true;
  }
  std::string stem;
  if (SingleFileWithExtension(directory, ".ovg", stem)) {
    name = stem;
    return true;
  }
  if (SingleFileWithExtension(directory, ".ims", stem)) {
    isImaris = true;
    name = stem;
    return true;
  }
  return false;
}

bool IsAProjectFile(const fs::path& path) {
  bool isImaris = false;
  return IsAProjectFile(path, &isImaris);
}

bool IsAProjectFile(const fs::path& path, bool* isImaris) {
  bool imaris = false;
  boost::system::error_code error;
  if (!fs::exists(path, error)) {
    if (isImaris) *isImaris = false;
    return false;
  }
  fs::path directory;
  std::string name;
  const bool located = LocateProjectFile(path, directory, name, imaris);
  if (isImaris) *isImaris = imaris;
  if (!located) return false;
  QF::FileHandle ovg = QF::FileSystem::OpenFile(directory / (name + ".ovg"), QF::IFile::FILE_READ,
                                                QF::Location::WorkingDir);
  uint32_t magic = 0;
  if (ovg.Valid() && ovg.ReadUInt(magic) && magic == IO_MAGIC_INT) return true;
  QF::FileHandle ims = QF::FileSystem::OpenFile(directory / (name + ".ims"), QF::IFile::FILE_READ,
                                                QF::Location::WorkingDir);
  return ims.Valid();
}

void NoteLiveDatabaseOpened(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(ProbeMutex());
  OpenLiveFolders().insert(FolderKey(folder));
}

void NoteLiveDatabaseClosed(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(ProbeMutex());
  OpenLiveFolders().erase(FolderKey(folder));
}

bool IsLiveDatabaseHeld(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(ProbeMutex());
  return OpenLiveFolders().count(FolderKey(folder)) != 0;
}

bool WasProjectFileOpened(const fs::path& path) {
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(path, directory, name, isImaris)) return false;
  const fs::path folder = GetLiveDatabaseFolder(directory, name);
  // Held under the mutex so that no database of this process opens or closes in between:
  // closing any descriptor of "LOCK" would drop this process's own lock on it.
  std::lock_guard<std::mutex> lock(ProbeMutex());
  if (OpenLiveFolders().count(FolderKey(folder))) return true;
  boost::system::error_code error;
  const fs::path lockFile = folder / "LOCK";
  if (!fs::exists(folder, error) || !fs::exists(lockFile, error)) return false;
  // The holder may remove the folder at any moment (its closing packs the database): one
  // descriptor serves the whole probe, and a "LOCK" that is gone is nobody's lock.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_SETLK, &probe) != 0;
  if (!held) {
    probe.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &probe);
  }
  ::close(fd);
  return held;
}

namespace {

// A new implementation, set up as the handle's constructor sets it up.
template <class Implementation>
std::shared_ptr<Implementation> MakeImplementation() {
  // The last reference may go on one of the implementation's own threads (a task, or a
  // handle that a caller's cancel callback held); its destructor joins those threads, so
  // it then runs on the shared pool instead.
  FinishClosingsAtExit();
  std::shared_ptr<Implementation> impl(new Implementation, [](Implementation* p) {
    if (!p->IsOwnThread()) {
      delete p;
      return;
    }
    BeginPendingClosing();
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([p](std::function<void()>&) {
      delete p;
      EndPendingClosing();
    }));
  });
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

std::shared_ptr<ProjectImplStandard> MakeStandard() {
  return MakeImplementation<ProjectImplStandard>();
}

// One component that names something inside `folder`: not empty, no "/" or NUL, not "."
// or "..". Anything else could make the recursive removal reach outside the folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The open-project table: path as given -> implementation, not owning.
std::map<fs::path, std::weak_ptr<ProjectImplInterface>>& OpenTable() {
  static std::map<fs::path, std::weak_ptr<ProjectImplInterface>> table;
  return table;
}

// The implementation already open under `path`, or null; a dead entry is dropped.
std::shared_ptr<ProjectImplInterface> FindOpen(const fs::path& path) {
  auto& table = OpenTable();
  auto found = table.find(path);
  if (found == table.end()) return nullptr;
  if (auto impl = found->second.lock()) return impl;
  table.erase(found);
  return nullptr;
}

leveldb::Options DatabaseOptions(bool createIfMissing) {
  leveldb::Options options;
  options.create_if_missing = createIfMissing;
  options.compression = leveldb::kSnappyCompression;
  return options;
}

bool IsValidArchive(const fs::path& path) {
  return InspectArchive(path) == ArchiveCondition::kWhole;
}

// Whether a database folder has the manifest its "CURRENT" names (else the database library
// refuses it, and only a repair makes a database of its tables).
bool HasManifest(const fs::path& folder) {
  std::string current;
  bool tooLarge = false;
  if (!Platform::ReadRegularFile((folder / "CURRENT").string(), 4096, current, tooLarge))
    return false;
  while (!current.empty() && (current.back() == '\n' || current.back() == '\r')) current.pop_back();
  boost::system::error_code error;
  return !current.empty() && current.find('/') == std::string::npos &&
         fs::is_regular_file(folder / current, error);
}

std::atomic<bool>& ReadingOnly() {
  static std::atomic<bool> readingOnly{false};
  return readingOnly;
}

// A project file that cannot be opened for update (a read-only folder or file system) is
// opened for reading: its database lives in the user's store and is never packed back.
bool OpenProjectFileForUse(ProjectImplStandard& impl) {
  if (impl.OpenProjectFile(QF::IFile::FILE_READ_UPDATE)) return true;
  if (!impl.OpenProjectFile(QF::IFile::FILE_READ)) return false;
  impl.SetSavesDatabase(false);
  const std::string notice = "The project folder " +
                             impl.GetPathToOvgFile().parent_path().string() +
                             " cannot be written: the project is open for reading, and changes "
                             "to it cannot be saved";
  impl.SetDatabaseNotice(notice);
  PrintFunc(0, "%s", notice.c_str());
  if (!IsReadingOnly())
    NoteDatabaseWarning("Read-only folder: changes to " + impl.GetPathToOvgFile().stem().string() +
                        " cannot be saved");
  return true;
}

// A standard implementation on the project file, opened with `mode` and nothing read yet;
// null when the path names no standard project.
std::shared_ptr<ProjectImplStandard> CommonStart(const fs::path& path, QF::IFile::MODE mode,
                                                 fs::path* directory = nullptr,
                                                 std::string* name = nullptr) {
  fs::path d;
  std::string n;
  bool isImaris = false;
  if (!LocateProjectFile(path, d, n, isImaris) || isImaris) return nullptr;
  std::shared_ptr<ProjectImplStandard> impl = MakeStandard();
  impl->SetProjectPaths(d, n);
  impl->OpenProjectFile(mode);
  if (directory) *directory = d;
  if (name) *name = n;
  return impl;
}

// The flags of an opened implementation's file, read from its first header.
bool ReadFlags(ProjectImplStandard& impl, uint32_t& flags) {
  if (!impl.ProjectFile().Valid()) return false;
  try {
    FirstHeader first;
    impl.ProjectFile().Seek(0);
    first.Read(impl.ProjectFile());
    flags = first.Flags();
    return true;
  } catch (const HeaderIOError&) {
    return false;
  }
}

// Sealing replaces the project file with a new one written beside it: a folder or a file
// that cannot be written refuses the seal before anything is read or packed, with the
// system's reason (a read-only folder is a refusal, not a fault of the engine).
bool RefusesSealing(const fs::path& project) {
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(project, directory, name, isImaris) || isImaris) return false;
  const fs::path file = directory / (name + ".ovg");
  for (const fs::path& path : {directory, file}) {
    if (::access(path.c_str(), W_OK) == 0) continue;
    const std::string why = std::strerror(errno);
    ErrorMessage("Cannot seal %s: %s cannot be written (%s)", file.string().c_str(),
                 path.string().c_str(), why.c_str());
    return true;
  }
  return false;
}

// Opens a standard project that is to be sealed: refuses a file that cannot be read and one
// sealed before (a second seal would scramble twice, and opening descrambles once), then reads
// its index. Null after the report.
std::shared_ptr<ProjectImplStandard> OpenUnsealed(const fs::path& project, QF::IFile::MODE mode,
                                                  fs::path* directory = nullptr,
                                                  std::string* name = nullptr) {
  std::shared_ptr<ProjectImplStandard> impl = CommonStart(project, mode, directory, name);
  uint32_t flags = 0;
  if (!impl || !ReadFlags(*impl, flags)) {
    OVASSERT(false, "Project file is invalid");
    return nullptr;
  }
  if (flags & IO_ANY_SIGNATURE) {
    ErrorMessage("This project has already been signed.");
    return nullptr;
  }
  try {
    impl->CreateIndex();
  } catch (const HeaderIOError&) {
  }
  return impl;
}

// A project file found (an Imaris file as well) gives a standard handle on it, with nothing
// read; any other path is tried as a block tree's description, as opening does.
std::shared_ptr<ProjectImplInterface> OpenForImporting(const fs::path& path) {
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(path, directory, name, isImaris))
    return OpenVirurivedoImplementation(path);
  std::shared_ptr<ProjectImplStandard> impl = MakeStandard();
  impl->SetProjectPaths(directory, name);
  impl->OpenProjectFile(QF::IFile::FILE_READ_UPDATE);
  return impl;
}

// Descrambles every file of a freshly unpacked database folder with a custom key.
void DescrambleFolder(const fs::path& folder, const std::string& key) {
  for (const fs::path& p : RegularFilesIn(folder)) {
    QF::FileHandle file =
        QF::FileSystem::OpenFile(p, QF::IFile::FILE_READ_UPDATE, QF::Location::WorkingDir);
    OVASSERT(file.Valid(), "Can not decrypt zip file!");
    if (!file.Valid()) continue;
    std::string bytes;
    file.ReadToString(bytes);
    ScrambleWithKey(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
                    reinterpret_cast<const uint8_t*>(key.data()));
    file.Seek(0);
    file.Write(bytes.data(), bytes.size());
    file.Flush();
  }
}

// The line of a project whose database another process holds open.
std::string HeldElsewhere(const fs::path& path) {
  return "the project is open in another process (an Orvanta window or command); close it "
         "there and try again: " +
         path.string();
}

// "K of M entries were whole", counting what the archive held where its directory tells.
std::string WholeEntries(const ArchiveReading& reading) {
  return std::to_string(reading.whole) + " of " + std::to_string(reading.entries) +
         (reading.countKnown ? " entries were whole"
                             : " entries left were whole (the archive's end, which counts them, "
                               "is lost)");
}

// Opens the database that the whole entries of a damaged archive left in `live`: as it is
// when its manifest came through, else rebuilt by the database library from the tables that
// did (whole tables without their manifest, or the other way round).
template <class Implementation>
bool OpenWhatIsWhole(Implementation& impl, const fs::path& live, leveldb::Options& options) {
  // A first try that fails is expected here, and not reported.
  impl.SetQuietOpening(true);
  const bool opened = HasManifest(live) && impl.OpenDatabase(options);
  impl.SetQuietOpening(false);
  return opened || (leveldb::RepairDB(live.string(), DatabaseOptions(false)).ok() &&
                    impl.OpenDatabase(options));
}

// A live folder that was there before this opening (kept when a save failed, or by a process
// that died): what a person should hear about the records it holds.
template <class Implementation>
void NoteKeptLiveDatabase(Implementation& impl, const fs::path& live, const fs::path& ovm,
                          const std::string& shown) {
  const ArchiveOrigin& origin = impl.GetArchiveOrigin();
  std::string notice, warning;
  const fs::path folder = impl.GetPathToOvgFile().parent_path();
  if (!impl.SavesDatabase() && ::access(folder.c_str(), W_OK) != 0) {
    notice = "The project folder " + folder.string() +
             " cannot be written: the records shown are those kept in this user's store, " +
             live.string() +
             ", and changes made there (an import that could not be saved) are "
             "in no file of the project";
    warning = "Read-only folder: the records of " + impl.GetPathToOvgFile().stem().string() +
              " are kept only in this user's store (see the log)";
  } else if (origin.known && impl.SavesDatabase() && !(IdentifyArchive(ovm) == origin.archive)) {
    notice = "The records of " + shown + " are read from this user's store, " + live.string() +
             ", which was made from an earlier version of the file; another process has written "
             "it since, so saving them is refused: move " +
             ovm.filename().string() +
             " aside to save them there, or remove that folder to read the newer file";
    warning = ovm.filename().string() +
              " was written by another process: this user's records are not saved (see the log)";
  }
  if (notice.empty()) return;
  impl.SetDatabaseNotice(notice);
  PrintFunc(1, "%s", notice.c_str());
  if (!IsReadingOnly()) NoteDatabaseWarning(warning);
}

// Opens the project's live database, unpacking the database archive (else D/N.bak) when the
// folder is missing or does not open. With a custom key, the unpacked files are descrambled.
// Every entry is checked as it is unpacked. An archive that does not read whole is left as it
// is: its whole entries are read back (and the database repaired from them when it does not
// open as it is), else the backup serves; with neither the database is refused, with one line
// naming the file and the damage, and no empty database takes its place. A database that
// cannot be opened at all (another process holds it, the user's store is full, the database
// library refuses what was unpacked) is refused likewise: a project is never used without it.
template <class Implementation>
void OpenProjectDatabase(Implementation& impl, const fs::path& directory, const std::string& name,
                         const fs::path& path, const std::string& customKey) {
  leveldb::Options options = DatabaseOptions(false);
  const fs::path live = impl.GetDatabaseFolder();
  boost::system::error_code error;
  fs::create_directories(live.parent_path(), error);
  if (IsReadingOnly()) impl.SetSavesDatabase(false);
  // A signed file's archive is the one its trailer carried (unpacked to Temp on opening).
  const fs::path ovm = impl.GetArchivePath();
  const fs::path bak = directory / (name + ".bak");
  const bool ownArchive = ovm == directory / (name + ".ovm");
  const std::string shown = ownArchive ? ovm.string() : impl.GetPathToOvgFile().string();
  // What saves and seals that did not finish left beside the project (no file of the
  // project's own: a reading process removes them as well, where the folder lets it).
  RemoveStaleTemporaries(directory, name);
  const bool hadFolder = fs::exists(live, error);
  const auto refuse = [&](const std::string& problem) {
    impl.SetDatabaseProblem(problem);
    // The opener's callers refuse the project with this line.
    PrintFunc(0, "%s", problem.c_str());
    impl.DropTemporaryArchive();
  };
  const auto openUnpacked = [&] {
    if (customKey.size() >= 32) DescrambleFolder(live, customKey);
    return impl.OpenDatabase(options);
  };
  if (hadFolder && WasProjectFileOpened(path)) {
    // Another holder keeps it open: unpacking over a live database would corrupt it.
    return refuse(HeldElsewhere(path));
  }
  if (hadFolder && impl.OpenDatabase(options)) {
    // Kept by an earlier session: its records are the newest this user has.
    impl.SetArchiveOrigin(RecallOrigin(live));
    NoteKeptLiveDatabase(impl, live, ovm, shown);
  } else {
    const auto dropFolder = [&] {
      if (!hadFolder) fs::remove_all(live, error);
    };
    ArchiveReading reading = UnpackArchive(ovm, live);
    ArchiveOrigin origin{true, reading.identity, reading.condition == ArchiveCondition::kWhole,
                         reading.problem};
    const auto unwritable = [&](const ArchiveReading& read) {
      dropFolder();
      refuse("The database of " + shown + " cannot be unpacked into this user's store (" +
             read.writeFailure + "); the project is not opened");
    };
    if (!reading.writeFailure.empty()) return unwritable(reading);
    bool opened = false;
    if (reading.condition == ArchiveCondition::kWhole) {
      opened = openUnpacked();
    } else if (reading.condition == ArchiveCondition::kDamaged) {
      const std::string damage =
          "The database archive " + shown + " is damaged (" + reading.problem + ")";
      if (reading.whole > 0) {
        if (customKey.size() >= 32) DescrambleFolder(live, customKey);
        opened = OpenWhatIsWhole(impl, live, options);
      }
      if (opened) {
        const std::string notice = damage + ": " + WholeEntries(reading) +
                                   " and were read back; the file is kept as it is";
        impl.SetDatabaseNotice(notice);
        impl.SetDatabasePartial(reading.whole < reading.entries || !reading.countKnown);
        PrintFunc(0, "%s", notice.c_str());
        if (!IsReadingOnly())
          NoteDatabaseWarning(
              ovm.filename().string() + " is damaged: " + std::to_string(reading.whole) + " of " +
              std::to_string(reading.entries) + " entries read back, the file kept as it is");
      } else {
        // What the damaged archive gave goes (a folder kept from before stays: it may hold
        // records that are in no archive); the backup is unpacked in its place.
        dropFolder();
        const ArchiveReading backup =
            IsValidArchive(bak) ? UnpackArchive(bak, live) : ArchiveReading();
        if (!backup.writeFailure.empty()) return unwritable(backup);
        if (backup.condition != ArchiveCondition::kWhole || !openUnpacked()) {
          dropFolder();
          return refuse(damage +
                        " and holds no whole entry; the project is not opened, and the file "
                        "is kept as it is");
        }
        opened = true;
        const std::string notice = damage + ": the database was read from the backup " +
                                   bak.string() + "; the file is kept as it is";
        impl.SetDatabaseNotice(notice);
        PrintFunc(0, "%s", notice.c_str());
        if (!IsReadingOnly())
          NoteDatabaseWarning(ovm.filename().string() +
                              " is damaged: read from its backup, the file kept as it is");
      }
    } else {
      // No archive: the backup serves, else the project starts a new database.
      const ArchiveReading backup =
          IsValidArchive(bak) ? UnpackArchive(bak, live) : ArchiveReading();
      if (!backup.writeFailure.empty()) return unwritable(backup);
      if (backup.condition == ArchiveCondition::kWhole) {
        opened = openUnpacked();
      } else {
        options.create_if_missing = true;
        opened = impl.OpenDatabase(options);
      }
    }
    if (!opened) {
      const std::string reason = impl.GetDatabaseOpenError();
      dropFolder();
      return refuse("The database of " + shown + " does not open" +
                    (reason.empty() ? std::string() : " (" + reason + ")") +
                    "; the project is not opened, and its files are kept as they are");
    }
    impl.SetUnpackedLiveFolder(true);
    impl.SetArchiveOrigin(origin);
    // A process that only reads removes the folder again; any other may leave it behind.
    if (!IsReadingOnly()) RememberOrigin(live, origin);
  }
  // Unpacked or not, a sealed file's temporary copy of its archive has served.
  impl.DropTemporaryArchive();
  if (impl.GetDBAccessor().IsOpen()) impl.SetExperiment(impl.GetCurrentExperiment());
}

// An Imaris file as a project. A file that does not open leaves nothing behind: no table
// entry, no database.
std::shared_ptr<ProjectImplInterface> OpenImaris(const fs::path& path, const fs::path& directory,
                                                 const std::string& name) {
  std::shared_ptr<ProjectImplImaris> impl = MakeImplementation<ProjectImplImaris>();
  if (!impl->Open(directory, name)) return impl;
  impl->OpenMaskFile();
  WaitForClosing(impl->GetDatabaseFolder());
  NoteHolder(impl->GetDatabaseFolder(), impl, impl->GetClosingToken());
  OpenTable()[path] = impl;
  impl->CreateIndex();
  OpenProjectDatabase(*impl, directory, name, path, "");
  const glm::vec3 b(impl->GetBlockSize());
  const float f = float(1 << impl->GetPyramidHeight());
  glm::vec3 extent(0.0f);
  if (impl->GetTreeK() == 8) extent = b * f;
  if (impl->GetTreeK() == 4) extent = glm::vec3(b.x * f, b.y * f, b.z);
  CoordinateFrame frame(impl->GetVoxelSize(), extent);
  frame.SetOrigin(CoordinateFrame::BottomLeft);
  impl->SetCoordinateFrame(frame);
  // The file's spots and filaments become project records.
  const std::vector<std::vector<glm::vec3>> counts = impl->GetCountLists();
  if (std::any_of(counts.begin(), counts.end(), [](const auto& list) { return !list.empty(); }))
    impl->ImportCountLists(counts);
  SWCP::Graph graph = impl->GetSWCGraph();
  if (!graph.vertices.empty()) impl->ImportSWCGraph(graph);
  return impl;
}

// The database of a block tree lives in P/.N_meta beside the tree: opened from there when it
// exists, else unpacked from P/N.ovm (or P/N.bak); the archive goes once its content lives in
// the folder, and an archive beside an existing folder becomes the backup.
void OpenVirurivedoDatabase(ProjectImplVirurivedo& impl) {
  leveldb::Options options = DatabaseOptions(false);
  const fs::path live = impl.GetDatabaseFolder();
  const fs::path ovm = impl.GetArchivePath();
  fs::path bak = ovm;
  bak.replace_extension(".bak");
  boost::system::error_code error;
  bool opened = fs::exists(live, error) && impl.OpenDatabase(options);
  std::string damage;
  if (!opened && InspectArchive(ovm, &damage) == ArchiveCondition::kDamaged) {
    // Kept as it is: neither the backup nor a fresh database takes its place.
    const ArchiveReading reading = UnpackArchive(ovm, live);
    if (reading.whole > 0) opened = OpenWhatIsWhole(impl, live, options);
    std::string text = "The database archive " + ovm.string() + " is damaged (" + damage + ")";
    if (opened) {
      text += ": " + WholeEntries(reading) + " and were read back; the file is kept as it is";
      impl.SetDatabasePartial(reading.whole < reading.entries || !reading.countKnown);
    } else if (IsValidArchive(bak) &&
               UnpackArchive(bak, live).condition == ArchiveCondition::kWhole &&
               impl.OpenDatabase(options)) {
      opened = true;
      text +=
          ": the database was read from the backup " + bak.string() + "; the file is kept as it is";
    } else {
      text += " and holds no whole entry; the file is kept as it is";
    }
    if (opened)
      impl.SetDatabaseNotice(text);
    else
      impl.SetDatabaseProblem(text);
    PrintFunc(0, "%s", text.c_str());
    return;
  }
  if (!opened) {
    if (!IsValidArchive(ovm) && fs::exists(bak, error))
      QF::FileSystem::Rename(bak, ovm, QF::Location::WorkingDir);
    if (IsValidArchive(ovm)) UnpackArchive(ovm, live);
    options.create_if_missing = true;
    if (impl.OpenDatabase(options)) QF::FileSystem::Delete(ovm, QF::Location::WorkingDir);
  } else if (IsValidArchive(ovm)) {
    // Only an archive that reads whole becomes the backup.
    QF::FileSystem::Rename(ovm, bak, QF::Location::WorkingDir);
  }
}

}  // namespace

namespace {
std::mutex& DatabaseWarningMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& DatabaseWarning() {
  static std::string line;
  return line;
}
std::string& FailedSave() {
  static std::string line;
  return line;
}
}  // namespace

void NoteDatabaseWarning(const std::string& line) {
  std::lock_guard<std::mutex> lock(DatabaseWarningMutex());
  DatabaseWarning() = line;
}

void NoteFailedSave(const std::string& line) {
  std::lock_guard<std::mutex> lock(DatabaseWarningMutex());
  FailedSave() = line;
}

std::string TakeFailedSave() {
  std::lock_guard<std::mutex> lock(DatabaseWarningMutex());
  std::string line;
  line.swap(FailedSave());
  return line;
}

void WaitForPendingClosings() {
  FinishPendingClosings();
}

std::string TakeDatabaseWarning() {
  std::lock_guard<std::mutex> lock(DatabaseWarningMutex());
  std::string line;
  line.swap(DatabaseWarning());
  return line;
}

void SetReadingOnly(bool readingOnly) {
  ReadingOnly() = readingOnly;
}

bool IsReadingOnly() {
  return ReadingOnly();
}

Project::Project() : m_impl(MakeStandard()) {}

Project Project::CreateImaris() {
  return Project(MakeImplementation<ProjectImplImaris>());
}

Project Project::CreateVirurivedo() {
  return Project(MakeImplementation<ProjectImplVirurivedo>());
}

Project OpenVirurivedo(const fs::path& path) {
  return Project(OpenVirurivedoImplementation(path));
}

std::shared_ptr<ProjectImplInterface> OpenVirurivedoImplementation(const fs::path& path) {
  std::shared_ptr<ProjectImplVirurivedo> impl = MakeImplementation<ProjectImplVirurivedo>();
  // Nothing is written, and nothing enters the table, before the description checks out.
  if (!impl->ReadDescription(path)) return impl;
  OpenTable()[path] = impl;
  WaitForClosing(impl->GetDatabaseFolder());
  NoteHolder(impl->GetDatabaseFolder(), impl, impl->GetClosingToken());
  OpenVirurivedoDatabase(*impl);
  if (impl->GetDBAccessor().IsOpen()) impl->SetExperiment(impl->GetCurrentExperiment());
  impl->WriteVoxelSize();
  impl->CreateIndex();
  return impl;
}

Project Project::CreateTestProject() {
  return Project();
}

Project CreateProject(const fs::path& folder, const std::string& name, bool isMaskMode) {
  std::shared_ptr<ProjectImplStandard> impl = MakeStandard();
  Project project(impl);
  const fs::path target = folder / name;
  // A refusal touches nothing and hands back the handle without a project file, whose
  // writing and reading operations all fail cleanly.
  auto refuse = [&](const std::string& reason) {
    const bool created = false;
    OVASSERT(created, "Can not create %s: %s", target.string().c_str(), reason.c_str());
    return project;
  };
  if (!IsPlainName(name)) return refuse("the name is not one path component");
  if (!isMaskMode) WaitForClosing(GetLiveDatabaseFolder(target, name));
  boost::system::error_code error;
  const fs::file_status existing = fs::symlink_status(target, error);
  if (fs::exists(existing)) {
    // Only what this function made before is removed: an empty folder, a project folder
    // whose project is not in use, or (in mask mode) a file.
    if (isMaskMode && !fs::is_regular_file(existing))
      return refuse("something other than a mask file is in the way");
    if (!isMaskMode) {
      if (!fs::is_directory(existing))
        return refuse("something that is not a folder is in the way");
      const bool empty = fs::is_empty(target, error);
      if (!empty) {
        if (!fs::is_regular_file(target / (name + ".ovg"), error))
          return refuse("the folder holds files that are not a project");
        if (WasProjectFileOpened(target / (name + ".ovg")))
          return refuse("the project in it is in use");
      }
    }
    error.clear();
    fs::remove_all(target, error);
    if (error) {
      OVASSERT(false,
               "Couldn't overwrite project, it may be opened by other instance. Failed with "
               "error: %s",
               error.message().c_str());
      return project;
    }
  }
  impl->SetMaskMode(isMaskMode);
  if (isMaskMode) {
    impl->SetProjectPaths(folder, name);
  } else {
    OVASSERT(!fs::exists(target, error), "Can not erase %s", target.string().c_str());
    fs::create_directories(target, error);
    OVASSERT(fs::is_directory(target, error), "Can not create %s", target.string().c_str());
    impl->SetProjectPaths(target, name);
    NoteHolder(impl->GetDatabaseFolder(), impl, impl->GetClosingToken());
    leveldb::Options options = DatabaseOptions(true);
    options.error_if_exists = true;
    const fs::path live = impl->GetDatabaseFolder();
    if (fs::is_directory(live, error)) fs::remove_all(live, error);
    fs::create_directories(live.parent_path(), error);
    OVASSERT(impl->OpenDatabase(options), "Can not init DB in %s", target.string().c_str());
    // A new project has no archive yet: its first save writes one where none has appeared.
    impl->SetArchiveOrigin(ArchiveOrigin{true, ArchiveIdentity{}, true, ""});
    RememberOrigin(live, impl->GetArchiveOrigin());
  }
  impl->OpenProjectFile(QF::IFile::FILE_APPEND_PLUS);
  return project;
}

Project OpenProject(const fs::path& path) {
  return Project(OpenProjectImplementation(path));
}

std::shared_ptr<ProjectImplInterface> OpenProjectImplementation(const fs::path& path) {
  PrintFunc(0, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
  if (auto open = FindOpen(path)) return open;
  std::shared_ptr<ProjectImplStandard> impl = MakeStandard();
  std::shared_ptr<ProjectImplInterface> project = impl;
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(path, directory, name, isImaris))
    return OpenVirurivedoImplementation(path);
  if (isImaris) return OpenImaris(path, directory, name);
  impl->SetProjectPaths(directory, name);
  WaitForClosing(impl->GetDatabaseFolder());
  NoteHolder(impl->GetDatabaseFolder(), impl, impl->GetClosingToken());
  if (!OpenProjectFileForUse(*impl))
    throw HeaderIOError("Can not open project file " + impl->GetPathToOvgFile().string());
  FirstHeader first;
  impl->ProjectFile().Seek(0);
  first.Read(impl->ProjectFile());
  // A custom-keyed project opens fully only with its key.
  if (first.version & IO_SIGNED_CUSTOM_KEY) return OpenForImporting(path);
  OpenTable()[path] = impl;
  impl->CreateIndex();
  // A file that failed its signature check is refused before its database is touched.
  if (!impl->IsSigned() || impl->GetStatus() == PS_VALID)
    OpenProjectDatabase(*impl, directory, name, path, "");
  impl->DropTemporaryArchive();
  PrintFunc(0, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
  return project;
}

// ---------------------------------------------------------------------------------------
// Signing and keyed opening

namespace {

// The project key pair: Ed25519 from the project hash taken as seed.
bool ProjectKeyPair(ProjectImplStandard& impl, uint8_t* publicKey, uint8_t* privateKey,
                    std::string& hash) {
  hash = Base64Decode(impl.GetProjectHashBase64());
  if (hash.size() != 32) return false;
  Ed25519::CreateKeyPairFromSeed(publicKey, privateKey,
                                 reinterpret_cast<const unsigned char*>(hash.data()));
  return true;
}

std::string ToBase64(const void* data, size_t length) {
  return Base64Encode(static_cast<const unsigned char*>(data), unsigned(length));
}

// Wipes key material that lived in a string.
void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
}

}  // namespace

std::string GenerateKey(const fs::path& project, const fs::path& folder) {
  fs::path directory;
  std::string name;
  std::shared_ptr<ProjectImplStandard> impl =
      CommonStart(project, QF::IFile::FILE_READ, &directory, &name);
  if (impl && impl->ProjectFile().Valid()) {
    try {
      impl->CreateIndex();
    } catch (const HeaderIOError&) {
    }
  }
  // Only a whole, readable project has a hash worth signing.
  if (!impl || impl->GetStatus() != PS_VALID) {
    OVASSERT(false, "Project file is invalid");
    return "";
  }
  uint8_t publicKey[32], privateKey[64];
  std::string hash;
  if (!ProjectKeyPair(*impl, publicKey, privateKey, hash)) return "";
  std::fill(std::begin(privateKey), std::end(privateKey), 0);
  const std::string line = ToBase64(hash.data(), 32) + ":" + ToBase64(publicKey, 32);
  fs::path out = QF::FileSystem::GetAbsolutePath(folder, QF::Location::WorkingDir);
  if (out.empty()) out = folder;
  QF::FileHandle file = QF::FileSystem::OpenFile(out / (name + "_request.txt"),
                                                 QF::IFile::FILE_WRITE, QF::Location::WorkingDir);
  if (!file.Valid() || !file.WriteString(line)) {
    PrintFunc(2, "Can not write the request file in %s", out.string().c_str());
    return "";
  }
  file.Flush();
  return line;
}

bool Sign(const fs::path& project, const fs::path& signatureFile) {
  const bool selfSign = signatureFile.empty();
  std::string fields[4];
  if (!selfSign) {
    QF::FileHandle file =
        QF::FileSystem::OpenFile(signatureFile, QF::IFile::FILE_READ, QF::Location::WorkingDir);
    if (!file.Valid()) {
      ErrorMessage("No such signature file could be found.");
      return false;
    }
    std::string text = file.ReadToString();
    if (std::count(text.begin(), text.end(), ':') != 3) {
      Wipe(text);
      ErrorMessage("The specified file is not a valid signature.");
      return false;
    }
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t colon = i < 3 ? text.find(':', from) : text.size();
      fields[i] = Base64Decode(text.substr(from, colon - from));
      from = colon + 1;
    }
    Wipe(text);
    // The content key must hold a whole block key (its first 32 bytes are used).
    if (fields[0].size() != 32 || fields[1].size() != 32 || fields[2].size() != 64 ||
        fields[3].size() < 32) {
      Wipe(fields[3]);
      ErrorMessage("The specified file is not a valid signature.");
      return false;
    }
  }
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(project, directory, name, isImaris)) {
    Wipe(fields[3]);
    OVASSERT(false, "Project file is invalid");
    return false;
  }
  if (isImaris) {
    Wipe(fields[3]);
    ErrorMessage("Imaris projects cannot be signed.");
    return false;
  }

  // Every check runs on a first, read-only look at the file, before the database step
  // changes anything.
  uint8_t publicKey[32], privateKey[64];
  auto checked = [&]() -> std::shared_ptr<ProjectImplStandard> {
    std::shared_ptr<ProjectImplStandard> impl = OpenUnsealed(project, QF::IFile::FILE_READ);
    if (!impl) return nullptr;
    if (impl->GetStatus() != PS_VALID) {
      const bool result = false;
      OVASSERT(result, "Specified file is corrupted.");
      return nullptr;
    }
    if (selfSign) return impl;
    std::string hash;
    if (!ProjectKeyPair(*impl, publicKey, privateKey, hash)) return nullptr;
    if (fields[0] != hash || std::memcmp(fields[1].data(), publicKey, 32) != 0) {
      ErrorMessage("The specified signature is not for this project.");
      return nullptr;
    }
    std::array<uint8_t, 32> authority{};
    uint8_t contentKey[32];
    const bool good =
        GetAuthorityPublicKey(authority) &&
        Ed25519::VerifySignature(reinterpret_cast<const unsigned char*>(fields[2].data()),
                                 reinterpret_cast<const unsigned char*>(fields[0].data()), 32,
                                 authority.data()) == 1 &&
        // The content key must be the key every opener derives, or nobody could open it.
        Ed25519::ComputeSharedSecret(contentKey, authority.data(), privateKey) == 1 &&
        std::memcmp(contentKey, fields[3].data(), 32) == 0;
    std::fill(std::begin(contentKey), std::end(contentKey), 0);
    if (!good) {
      ErrorMessage("The specified signature is broken.");
      return nullptr;
    }
    return impl;
  };
  std::shared_ptr<ProjectImplStandard> first = checked();
  if (!first || !first->CanSeal() || RefusesSealing(project)) {
    Wipe(fields[3]);
    std::fill(std::begin(privateKey), std::end(privateKey), 0);
    return false;
  }
  first.reset();

  // Embed the molecules of every experiment; closing packs the database archive. The
  // database comes with the file: a record that does not read refuses the seal before the
  // file changes, instead of throwing out of a function that answers false.
  try {
    Project opened = OpenProject(project);
    const std::vector<std::string> experiments = opened.GetDBAccessor().GetDirectories();
    for (const std::string& experiment : experiments) opened.EmbedPDBs(experiment);
    opened.Close();
  } catch (const std::exception& error) {
    Wipe(fields[3]);
    std::fill(std::begin(privateKey), std::end(privateKey), 0);
    PrintFunc(2, "Can not seal %s: its database does not read (%s)", project.string().c_str(),
              error.what());
    return false;
  }

  std::shared_ptr<ProjectImplStandard> impl = CommonStart(project, QF::IFile::FILE_READ_UPDATE);
  bool sealed = false;
  if (impl && impl->ProjectFile().Valid()) {
    try {
      impl->CreateIndex();
      sealed = selfSign ? impl->SelfSign()
                        : impl->ApplySignature(fields[3], privateKey,
                                               reinterpret_cast<const uint8_t*>(fields[2].data()));
    } catch (const HeaderIOError&) {
      sealed = false;
    }
  }
  Wipe(fields[3]);
  std::fill(std::begin(privateKey), std::end(privateKey), 0);
  return sealed;
}

bool SignWithCustomKey(const fs::path& project) {
  fs::path directory;
  std::string name;
  if (RefusesSealing(project)) return false;
  std::shared_ptr<ProjectImplStandard> impl =
      OpenUnsealed(project, QF::IFile::FILE_READ_UPDATE, &directory, &name);
  if (!impl || !impl->EncryptWithKeyFile()) return false;
  // The database comes back only around a sealed file; the implementation packs it,
  // scrambled with the key, when it closes.
  OpenProjectDatabase(*impl, directory, name, project, "");
  return true;
}

bool IsProjectSigned(const fs::path& project) {
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(project, directory, name, isImaris)) {
    const bool imaris = false;
    OVASSERT(imaris, "Project file is invalid");
    return false;
  }
  if (isImaris) return false;
  std::shared_ptr<ProjectImplStandard> impl = CommonStart(project, QF::IFile::FILE_READ);
  uint32_t flags = 0;
  return impl && ReadFlags(*impl, flags) && (flags & IO_ANY_SIGNATURE) != 0;
}

bool IsCustomKeyFileValid() {
  std::string key;
  const bool valid = ReadCustomKeyFile(key) == CustomKeyFile::Exact;
  Wipe(key);
  return valid;
}

Project OpenProjectForImportingEncrypted(const fs::path& project) {
  return Project(OpenForImporting(project));
}

Project OpenProjectWithKey(const fs::path& project, const std::string& key) {
  return Project(OpenProjectWithKeyImplementation(project, key));
}

std::shared_ptr<ProjectImplInterface> OpenProjectWithKeyImplementation(const fs::path& path,
                                                                       const std::string& key) {
  fs::path directory;
  std::string name;
  bool isImaris = false;
  if (!LocateProjectFile(path, directory, name, isImaris) || isImaris)
    return OpenProjectImplementation(path);
  if (key.size() < 32) {
    OVASSERT(false, "The encryption key is invalid.");
    return MakeStandard();
  }
  PrintFunc(0, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
  if (auto open = FindOpen(path)) return open;
  std::shared_ptr<ProjectImplStandard> impl = MakeStandard();
  impl->SetProjectPaths(directory, name);
  WaitForClosing(impl->GetDatabaseFolder());
  NoteHolder(impl->GetDatabaseFolder(), impl, impl->GetClosingToken());
  if (!OpenProjectFileForUse(*impl))
    throw HeaderIOError("Can not open project file " + impl->GetPathToOvgFile().string());
  OpenTable()[path] = impl;
  impl->OpenWithKey(key);
  const bool customKey = impl->GetFlags() & IO_SIGNED_CUSTOM_KEY;
  // With a wrong key nothing is unpacked, descrambled or packed again.
  if (impl->GetStatus() == PS_VALID || !impl->IsSigned())
    OpenProjectDatabase(*impl, directory, name, path, customKey ? key : std::string());
  impl->DropTemporaryArchive();
  PrintFunc(0, "WasProjectFileOpened: %s", WasProjectFileOpened(path) ? "Yes" : "No");
  return impl;
}

}  // namespace ProjectIO
