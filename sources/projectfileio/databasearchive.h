// A project's database archive (".ovm"): packing the live database folder into it, and
// unpacking it, every entry checked against its CRC and its headers.
//
// Packing writes the folder's regular files (not its subfolders), in name order, into a
// private temporary file beside the archive ("<archive>.tmpXXXXXX"), flushes it to disk and
// renames it over the archive only when every byte was written; then, unless asked to keep
// it, the folder is removed. Any failure (a full disk, a folder that cannot be written, a
// quota) removes the temporary file and keeps both the folder and the previous archive. An
// archive that exists but does not read whole is never written over: it is the only copy of
// whatever could not be read back from it. Given the archive's origin (what the records were
// read from), a save also refuses an archive another process has written since, and the
// archive it replaces becomes the backup only when it was read whole and the save succeeded.
// Thread safety: one packing per folder at a time; the caller has closed the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ProjectIO {

// The regular files directly in `folder`, in name order (none when it cannot be listed).
std::vector<boost::filesystem::path> RegularFilesIn(const boost::filesystem::path& folder);

enum class ArchiveCondition { kMissing, kWhole, kDamaged };
// Whether `archive` exists and reads whole (its directory, and every entry unpacked and
// checked); for a damaged one `problem` receives what is wrong in a few words, naming the
// entries at fault ("an empty file", "no end of central directory", "entry CURRENT: its CRC
// does not match", ...).
ArchiveCondition InspectArchive(const boost::filesystem::path& archive,
                                std::string* problem = nullptr);

// An archive's content as one process saw it: whether there was a file, its size and the
// XXH64 of its bytes.
struct ArchiveIdentity {
  bool exists = false;
  uint64_t size = 0;
  uint64_t hash = 0;
  bool operator==(const ArchiveIdentity&) const = default;
};
// What `archive` is now (not existing when it cannot be read at all).
ArchiveIdentity IdentifyArchive(const boost::filesystem::path& archive);

// The archive a live database was made from. `known` is false for a live folder kept by a
// build that did not note it: its saves check only that the archive reads whole.
struct ArchiveOrigin {
  bool known = false;
  ArchiveIdentity archive;
  // The live database holds the whole archive: it may be written over, and backed up.
  bool readWhole = false;
  // What was wrong with an archive that was not read whole.
  std::string damage;
};
// An origin lives beside its live folder ("<folder>.origin"), so that a folder kept after a
// failed save still knows what it was made from. Saving it is best effort: a store that
// cannot take it leaves the next opening with an unknown origin.
void RememberOrigin(const boost::filesystem::path& liveFolder, const ArchiveOrigin& origin);
ArchiveOrigin RecallOrigin(const boost::filesystem::path& liveFolder);
void ForgetOrigin(const boost::filesystem::path& liveFolder);

// What unpacking an archive gave.
struct ArchiveReading {
  ArchiveCondition condition = ArchiveCondition::kMissing;
  ArchiveIdentity identity;  // of the bytes that were read
  size_t whole = 0;          // entries written whole into the folder
  size_t entries = 0;        // entries the archive holds, as far as can be told
  bool countKnown = true;    // false: the archive's end is lost; `entries` counts what is left
  std::string problem;       // for a damaged archive: what is wrong, naming the entries
  // A file the folder refused (a full disk): "cannot write FILE: REASON"; "" for none.
  std::string writeFailure;
};
// Unpacks `archive` into `folder` (made this user's alone). A whole archive is unpacked
// entry by entry through its directory; of a damaged one the entries that are whole are
// written, read through its directory where it has one, else from their local headers.
ArchiveReading UnpackArchive(const boost::filesystem::path& archive,
                             const boost::filesystem::path& folder);

// `method` is the archive method of every entry (0 stored, 8 deflated). `transform`, when
// set, changes each file's bytes before they are added; the live files stay as they are.
// True when the archive was written (and, without `keepFolder`, the folder removed); on
// false `problem` receives one line naming the archive and what failed.
// With `origin` the archive may be written over only when it is missing, or is still the one
// the records were read from and was read whole; otherwise (an unknown origin, or none given)
// only when it reads whole. With `backup`, the archive replaced, when it was read whole,
// becomes the backup, and only once the new archive is in place. On success `origin` becomes
// the archive written.
bool PackDatabaseFolder(const boost::filesystem::path& folder,
                        const boost::filesystem::path& archive, int method,
                        const std::function<void(std::string&)>& transform = {},
                        std::string* problem = nullptr, bool keepFolder = false,
                        ArchiveOrigin* origin = nullptr,
                        const boost::filesystem::path& backup = {});

// Removes what saves and seals of the project D/N left beside it when their process died
// ("N.ovm.tmpXXXXXX", "N.bak.tmpXXXXXX", "N.ovg.sealing-XXXXXX"): only this account's files
// that no live writer holds. Returns the names of those removed.
std::vector<std::string> RemoveStaleTemporaries(const boost::filesystem::path& directory,
                                                const std::string& name);

}  // namespace ProjectIO
