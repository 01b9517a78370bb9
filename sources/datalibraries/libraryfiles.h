// What the data libraries share about their files in the data root (the program-data
// location): names that callers give, whole-file reads, replacing a file as one step,
// setting a damaged file aside, and the records files of the script and setting libraries.
//
// A library file is never rewritten in place and never saved over when it did not read:
// a new version goes through a private temporary file beside it (removed on failure), and a
// file that does not read is renamed to "<file>.corrupt" (replacing an older one), so the
// user's bytes survive the library's next save.
//
// Thread safety: the functions keep no state; distinct files may be used concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace QFSerialisation {
struct Stream;
}
namespace QF {
class FileHandle;
}
namespace Json {
class Value;
}

namespace DataLibraries {

// True when `name` can be one component of a path: not empty, not "." or "..", no '/',
// '\\', NUL or other control character, at most 255 bytes. Otherwise logs
// "Invalid name: <name>" as a warning and returns false.
bool CheckName(const std::string& name);

// A project hash as the library keeps it: the project file's hash field without its NUL
// padding (a field of NULs alone gives "", no hash).
std::string UnpaddedHash(const std::string& hash);

// The absolute path of a name below the data root.
boost::filesystem::path DataPath(const std::string& relative);

// `path` with its leading `from` replaced by `to` (both a prefix of whole components).
boost::filesystem::path Rebased(const boost::filesystem::path& path,
                                const boost::filesystem::path& from,
                                const boost::filesystem::path& to);

// The whole content of a file. False (and `bytes` empty) when it does not open or read.
bool ReadWholeFile(const boost::filesystem::path& path, std::string& bytes);

// Replaces the file with `bytes` through a temporary "<file><tag>XXXXXX" beside it, with
// the permission bits `mode`; the folder is created when missing. False, with the old file
// untouched, when anything failed; `error` then says what.
bool ReplaceFileContent(const boost::filesystem::path& path, const std::string& bytes,
                        unsigned mode, std::string& error, const char* tag = ".tmp");

// Replaces the file with what `write` writes to the handle it is given (a disk file at a
// private temporary path beside it, mode `mode`), renamed over the file only when `write`
// returned and every byte reached the disk; the folder is created when missing. A `write`
// that throws or a failed write, flush or rename gives false with the old file untouched
// and the temporary file removed; `error` then says what.
bool ReplaceFileWith(const boost::filesystem::path& path, unsigned mode,
                     const std::function<void(QF::FileHandle&)>& write, std::string& error);

// Copies a regular file's bytes over `destination` as one step (ReplaceFileWith, mode
// 0600). False (with `error`) when the source is not a readable regular file or the copy
// could not be placed; the destination then stays as it was.
bool CopyFileReplacing(const boost::filesystem::path& source,
                       const boost::filesystem::path& destination, std::string& error);

// The text of a JSON document in the layout of JsonCpp's styled writer (three spaces of
// indentation, right margin 74, members in name order, a line feed at the end): the layout
// of the library index files.
std::string StyledJson(const Json::Value& document);

// ---- Folder libraries (narrations, supplemental files) ------------------------------------
// Their library paths are relative to the data root, joined with '/', and lie inside the
// library's own folder. Their index file is a JSON array of {"index", "path"} objects in path
// order (null when empty).

// True when `path` lies inside `folder`: relative, its first component `folder` (with
// `allowFolder`, `folder` itself counts), no empty, "." or ".." component. Otherwise logs
// "Invalid library path: <path>" as a warning.
bool CheckLibraryPath(const boost::filesystem::path& path, const std::string& folder,
                      bool allowFolder = false);
// The names directly in a folder (absolute), files and folders, in listing order.
std::vector<std::string> ListNames(const boost::filesystem::path& absoluteFolder);
// The library path of an absolute path below the data root, or an empty path.
boost::filesystem::path LibraryPathOf(const boost::filesystem::path& absolute);
// The entries directly in a library folder, as library paths, in listing order.
std::vector<boost::filesystem::path> ListLibraryFolder(const boost::filesystem::path& folder);
// The index text of the positions (styled; "null" when there are none).
std::string IndexText(const std::map<boost::filesystem::path, int32_t>& positions);
// Reads index text: `entry` gets each element's path (below `base` when one is given, with
// '\\' taken as a separator too) and position in order. Elements that are not objects,
// have a non-integer "index", or whose path leaves `folder` are skipped with "<library>
// entry <n> skipped: <reason>" (a warning); a missing "index" is 0. False, with `reason`,
// when the text does not parse.
bool ReadIndexText(const std::string& text, const char* library, const std::string& folder,
                   const boost::filesystem::path& base,
                   const std::function<void(const boost::filesystem::path&, int32_t)>& entry,
                   std::string& reason);

// Renames the file to "<file>.corrupt", replacing an older one; the path of the kept file.
boost::filesystem::path SetAside(const boost::filesystem::path& path);

// The records file of a library: `read` consumes the whole content as one value. A file
// that does not exist gives false and nothing else. A read that throws (cut short, a count
// beyond the bytes left) logs the warning "Failed to read <file>: <error>", sets the file
// aside and gives false; what `read` filled must then be thrown away by the caller.
bool ReadRecordsFile(const boost::filesystem::path& path,
                     const std::function<void(QFSerialisation::Stream&)>& read);
// Writes what `write` produces as the new content of the records file (mode 0600). A
// failure logs "Failed to save <file>: <error>" and gives false; the old file stays.
bool WriteRecordsFile(const boost::filesystem::path& path,
                      const std::function<void(QFSerialisation::Stream&)>& write);

// The count that opens a records file: read (checked against the bytes left) and written.
int32_t ReadRecordCount(QFSerialisation::Stream& stream);
void WriteRecordCount(QFSerialisation::Stream& stream, size_t count);

// A records file of a count and then each record (`Record::Read`, `Record::Write`). A file
// that does not read leaves `records` empty (see ReadRecordsFile). Records are appended as
// they are read, so a count is never trusted to size the list.
template <typename Record>
bool ReadRecordList(const boost::filesystem::path& path, std::vector<Record>& records) {
  records.clear();
  const bool read = ReadRecordsFile(path, [&records](QFSerialisation::Stream& stream) {
    const int32_t count = ReadRecordCount(stream);
    for (int32_t i = 0; i < count; ++i) records.emplace_back().Read(stream);
  });
  if (!read) records.clear();
  return read;
}
template <typename Record>
bool WriteRecordList(const boost::filesystem::path& path, const std::vector<Record>& records) {
  return WriteRecordsFile(path, [&records](QFSerialisation::Stream& stream) {
    WriteRecordCount(stream, records.size());
    for (const Record& record : records) record.Write(stream);
  });
}

// True when the folder below the data root exists. Otherwise creates it (with the data
// root when that is missing too) and returns false.
bool PrepareFolder(const std::string& relativeFolder);
// True when the name below the data root is a regular file.
bool IsDataFile(const std::string& relative);
// The stems of the files in the folder below the data root whose names end in `extension`
// (compared with case), in the order the file system lists them.
std::vector<std::string> ListStems(const std::string& relativeFolder, const std::string& extension);

// The index of the first record whose `m_name` is exactly `name`, or -1.
template <typename Record>
int FindFirst(const std::vector<Record>& records, const std::string& name) {
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].m_name == name) return static_cast<int>(i);
  return -1;
}

// Swaps the first record named `name` with its neighbour toward the end (`towardEnd`) or
// toward the front. False, with nothing moved, when there is no such record or it has no
// neighbour on that side.
template <typename Record>
bool SwapWithNeighbour(std::vector<Record>& records, const std::string& name, bool towardEnd) {
  const int index = FindFirst(records, name);
  if (index < 0) return false;
  const int other = towardEnd ? index + 1 : index - 1;
  if (other < 0 || other >= static_cast<int>(records.size())) return false;
  std::swap(records[size_t(index)], records[size_t(other)]);
  return true;
}

}  // namespace DataLibraries
