// Replacing a file as one step: a new version is written into a private temporary file in
// the target's folder and renamed over the target only when complete, so that readers and
// crashes see either the old file or the whole new one.
//
// Thread safety: the functions keep no state; distinct files may be replaced concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// The permission bits a replacement of `target` should carry: the target's own when it
// exists, else what a new file gets under the process umask (0666 without the umask bits).
unsigned ReplacementMode(const std::string& target);

// Makes a store's folder this user's alone whatever the umask: made 0700 when missing (its
// parents as the umask gives them), else set to 0700, and the files directly in it 0600.
// False when the folder cannot be made or changed.
bool MakeOwnerOnlyFolder(const std::string& folder);

// A temporary file open for writing: its descriptor (-1 when creation failed) and path.
// The file is removed when the object goes, unless `Commit` renamed it over its target.
// Movable, not copyable.
class ReplacementFile {
 public:
  // Creates "<name of target><tag>XXXXXX" beside `target` (mkstemp), with the permission
  // bits of `mode` (umask is not applied, so the replacement keeps the target's mode). The
  // file stays locked while it is open, which tells RemoveAbandonedReplacements it is in use.
  ReplacementFile(const std::string& target, const std::string& tag, unsigned mode);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool Valid() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  // Writes all `length` bytes (retrying short writes); false on failure.
  bool WriteAll(const void* data, size_t length);
  // Flushes the file to disk, closes it, renames it over the target and flushes the
  // target's folder. False, with the temporary file removed and the target untouched, when
  // the flush, close or rename failed. With `toDisk` false both flushes are left to the
  // system: readers still see the old file or the whole new one, but a power cut may lose
  // the latest versions (for writers of many files at a time, such as stack exports).
  bool Commit(bool toDisk = true);

 private:
  std::string m_target;
  std::string m_path;
  int m_fd = -1;
  bool m_committed = false;
};

// Writes `bytes` as the new version of `target` with the permission bits `mode`: a
// replacement file ("<target>.tmpXXXXXX", tag kContentTag), renamed over the target only when
// the whole write succeeded. False leaves the target as it was.
inline constexpr const char* kContentTag = ".tmp";
bool ReplaceFileContent(const std::string& target, const std::string& bytes, unsigned mode);

// Removes the temporary files that replacements of `target` with this `tag` left when their
// process died mid-write: only names "<name of target><tag>" plus six letters or digits in
// the target's folder, only regular files of this account (never through a link), and only
// those no live writer holds (writers keep their lock until after the rename). Returns how
// many went; `removed`, when given, receives their paths.
size_t RemoveAbandonedReplacements(const std::string& target, const std::string& tag,
                                   std::vector<std::string>* removed = nullptr);

// Reads a private file whole: only a regular file, never through a link, and at most
// `bound` bytes. False when it is missing, not a regular file, a link or unreadable; then
// `tooLarge` tells whether the bound was the reason.
bool ReadRegularFile(const std::string& path, uint64_t bound, std::string& bytes, bool& tooLarge);

}  // namespace Platform
