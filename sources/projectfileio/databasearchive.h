// A project's database archive (".ovm"): packing the live database folder into it, and
// reading back what a damaged one still holds.
//
// Packing writes the folder's regular files (not its subfolders), in name order, into a
// private temporary file beside the archive ("<archive>.tmpXXXXXX"), flushes it to disk and
// renames it over the archive only when every byte was written; then, unless asked to keep
// it, the folder is removed. Any failure (a full disk, a folder that cannot be written, a
// quota) removes the temporary file and keeps both the folder and the previous archive. An
// archive that exists but does not read whole is never written over: it is the only copy of
// whatever could not be read back from it.
// Thread safety: one packing per folder at a time; the caller has closed the database.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ProjectIO {

// The regular files directly in `folder`, in name order (none when it cannot be listed).
std::vector<boost::filesystem::path> RegularFilesIn(const boost::filesystem::path& folder);

enum class ArchiveCondition { kMissing, kWhole, kDamaged };
// Whether `archive` exists and reads whole; for a damaged one `problem` receives what is
// wrong in a few words ("an empty file", "no end of central directory", ...).
ArchiveCondition InspectArchive(const boost::filesystem::path& archive,
                                std::string* problem = nullptr);

// Unpacks into `folder` (made this user's alone) the entries of a damaged archive that are
// whole, read from their local headers. Returns how many were written; `found` receives
// how many entries the headers name.
size_t RecoverArchive(const boost::filesystem::path& archive, const boost::filesystem::path& folder,
                      size_t& found);

// Replaces `backup` with a copy of `archive` (a temporary file, flushed, renamed); false
// leaves the backup as it was.
bool CopyArchive(const boost::filesystem::path& archive, const boost::filesystem::path& backup);

// `method` is the archive method of every entry (0 stored, 8 deflated). `transform`, when
// set, changes each file's bytes before they are added; the live files stay as they are.
// True when the archive was written (and, without `keepFolder`, the folder removed); on
// false `problem` receives one line naming the archive and what failed.
bool PackDatabaseFolder(const boost::filesystem::path& folder,
                        const boost::filesystem::path& archive, int method,
                        const std::function<void(std::string&)>& transform = {},
                        std::string* problem = nullptr, bool keepFolder = false);

}  // namespace ProjectIO
