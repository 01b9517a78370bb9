// Packing a project's live database folder into its archive (".ovm") when the project
// closes.
//
// The folder's regular files (not its subfolders) go into "<archive>.tmp" in name order,
// which is renamed over the archive only when every file was added and the archive finished;
// then the folder is removed. Any failure removes the temporary file and keeps both the
// folder (for the next opening) and the previous archive.
// Thread safety: one packing per folder at a time; the caller has closed the database.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ProjectIO {

// The regular files directly in `folder`, in name order (none when it cannot be listed).
std::vector<boost::filesystem::path> RegularFilesIn(const boost::filesystem::path& folder);

// `method` is the archive method of every entry (0 stored, 8 deflated). `transform`, when
// set, changes each file's bytes before they are added; the live files stay as they are.
// True when the archive was written and the folder removed.
bool PackDatabaseFolder(const boost::filesystem::path& folder,
                        const boost::filesystem::path& archive, int method,
                        const std::function<void(std::string&)>& transform = {});

}  // namespace ProjectIO
