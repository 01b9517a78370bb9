/*
 * Moves library data between memory and disk and checks the names and paths that lead there. Both
 * replace functions fill a temporary file and commit it last, so an early return leaves the target
 * as it was; CopyFileReplacing builds on ReplaceFileWith, WriteRecordsFile on ReplaceFileContent.
 * Reading records goes through ReadWholeFile to the caller's callback, and a failure there ends in
 * SetAside. Index files go out through IndexText and StyledJson, and come back through
 * ReadIndexText, which passes non-empty paths through CheckLibraryPath before the callback sees
 * them.
 */
#include "datalibraries/libraryfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include <json/value.h>
#include <json/writer.h>
#include <boost/filesystem/operations.hpp>

#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"
#include "qfframework/qfserialisation.h"

namespace DataLibraries {

namespace {
// A file name of the common file systems holds at most 255 bytes.
constexpr size_t kMaxNameBytes = 255;
}  // namespace

bool CheckName(const std::string& name) {
  bool valid = !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes;
  // The bytes are taken as unsigned so that UTF-8 letters (0x80 and up) pass; as signed values
  // they would be negative and fall below 0x20. The length limit counts bytes too: 128 two-byte
  // letters make 256 and are refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') valid = false;
  if (!valid) PrintFunc(1, "Invalid name: %s", name.c_str());
  return valid;
}

std::string UnpaddedHash(const std::string& hash) {
  // Only trailing NULs go, and one between other bytes stays. For 'a', 'b', NUL, NUL the last
  // other byte is at 1, so the first two bytes are kept.
  const size_t end = hash.find_last_not_of('\0');
  return end == std::string::npos ? std::string() : hash.substr(0, end + 1);
}

boost::filesystem::path DataPath(const std::string& relative) {
  return QF::FileSystem::GetAbsolutePath(relative, QF::Location::ProgramData);
}

boost::filesystem::path Rebased(const boost::filesystem::path& path,
                                const boost::filesystem::path& from,
                                const boost::filesystem::path& to) {
  const std::string text = path.generic_string(), prefix = from.generic_string();
  // The prefix is cut off by length and not compared, so the caller must know that `path` starts
  // with `from`. With "/a/b/c", "/a/b" and "/x" the rest is "/c" and the result "/x/c"; a `path`
  // shorter than `from` makes substr throw.
  return boost::filesystem::path(to.generic_string() + text.substr(prefix.size()));
}

bool ReadWholeFile(const boost::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    bytes.append(buffer, n);
    // A short read means either the end or an error, and ferror tells which. A file of exactly
    // 65536 bytes fills the buffer once and ends on a second read of 0 bytes.
    if (n < sizeof buffer) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  if (!ok) bytes.clear();
  return ok;
}

bool ReplaceFileContent(const boost::filesystem::path& path, const std::string& bytes,
                        unsigned mode, std::string& error, const char* tag) {
  boost::system::error_code code;
  // The result in `code` is not looked at here: a folder that could not be made shows up below,
  // when the temporary file can not be created in it.
  boost::filesystem::create_directories(path.parent_path(), code);
  Platform::ReplacementFile file(path.string(), tag, mode);
  if (!file.Valid()) {
    error = std::string("can not create a temporary file: ") + std::strerror(errno);
    return false;
  }
  if (!file.WriteAll(bytes.data(), bytes.size())) {
    error = std::string("can not write: ") + std::strerror(errno);
    return false;
  }
  if (!file.Commit()) {
    error = std::string("can not replace the file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReplaceFileWith(const boost::filesystem::path& path, unsigned mode,
                     const std::function<void(QF::FileHandle&)>& write, std::string& error) {
  boost::system::error_code code;
  boost::filesystem::create_directories(path.parent_path(), code);
  Platform::ReplacementFile file(path.string(), ".tmp", mode);
  if (!file.Valid()) {
    error = std::string("can not create a temporary file: ") + std::strerror(errno);
    return false;
  }
  try {
    // The handle lives only inside the try block, so it is gone before Commit puts the file in
    // place.
    QF::FileHandle handle(new QF::DiskFile(file.Path(), QF::IFile::FILE_WRITE), path);
    if (!handle.Valid()) {
      error = std::string("can not open the temporary file: ") + std::strerror(errno);
      return false;
    }
    write(handle);
    handle.Flush();
    // A buffered write that the flush could not place (a full disk) shows only as a file
    // shorter than what was written.
    const uint64_t written = handle.Tell();
    // Tell gives the position, not the length, so `write` must finish at the end of its output;
    // after a seek back the sizes differ and the replacement is refused. A failing file_size sets
    // `code`, which is tested second for that reason.
    if (boost::filesystem::file_size(file.Path(), code) != written || code) {
      error = "can not write: the file is shorter than its content";
      return false;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (!file.Commit()) {
    error = std::string("can not replace the file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool CopyFileReplacing(const boost::filesystem::path& source,
                       const boost::filesystem::path& destination, std::string& error) {
  boost::system::error_code code;
  // Checked before opening, so a folder, pipe or device is turned away without an attempt to read
  // it.
  if (!boost::filesystem::is_regular_file(source, code)) {
    error = "not a regular file";
    return false;
  }
  FILE* input = std::fopen(source.c_str(), "rb");
  if (!input) {
    error = std::strerror(errno);
    return false;
  }
  // Errors inside the callback are thrown, because that is how ReplaceFileWith learns not to
  // commit. It catches them and returns false, so `input` is still closed below.
  const bool copied = ReplaceFileWith(
      destination, 0600,
      [input](QF::FileHandle& output) {
        std::vector<char> buffer(size_t(1) << 20);
        for (;;) {
          const size_t n = std::fread(buffer.data(), 1, buffer.size(), input);
          if (n > 0 && !output.Write(buffer.data(), n))
            throw std::runtime_error(std::string("can not write: ") + std::strerror(errno));
          if (n < buffer.size()) break;
        }
        // fread also comes up short on an error, so without this test a partly read source would
        // be committed as a complete copy.
        if (std::ferror(input)) throw std::runtime_error("can not read the source");
      },
      error);
  std::fclose(input);
  return copied;
}

std::string StyledJson(const Json::Value& document) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // JsonCpp marks this writer as deprecated, hence the silenced warning. Its layout is the one the
  // index files have, so another writer could change their text.
  Json::StyledWriter writer;
#pragma GCC diagnostic pop
  return writer.write(document);
}

bool CheckLibraryPath(const boost::filesystem::path& path, const std::string& folder,
                      bool allowFolder) {
  bool valid = !path.empty() && path.is_relative() && !path.has_root_path();
  size_t components = 0;
  for (const boost::filesystem::path& part : path) {
    const std::string text = part.string();
    if (components == 0 && text != folder) valid = false;
    // Boost gives a trailing slash as a last component of "." or "", depending on the path
    // version, so "lib/" is refused either way.
    if (text.empty() || text == "." || text == ".." || text.find('\0') != std::string::npos)
      valid = false;
    ++components;
  }
  // For the folder "lib", "lib/a" has two components and passes; "lib" alone has one and passes
  // only with `allowFolder`.
  if (components < (allowFolder ? 1u : 2u)) valid = false;
  if (!valid) PrintFunc(1, "Invalid library path: %s", path.string().c_str());
  return valid;
}

std::vector<std::string> ListNames(const boost::filesystem::path& absoluteFolder) {
  std::vector<std::string> names;
  if (!absoluteFolder.empty())
    QF::FileSystem::GetFileList(absoluteFolder.string() + "/*", names, false);
  return names;
}

boost::filesystem::path LibraryPathOf(const boost::filesystem::path& absolute) {
  const boost::filesystem::path root = DataPath("");
  // The comparison works on the text alone, without following links. With the root "/data",
  // "/data/lib/a" gives "lib/a", while "/other/a" gives "../other/a" and the root itself ".", both
  // answered with an empty path.
  const boost::filesystem::path relative = absolute.lexically_normal().lexically_relative(root);
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return {};
  return relative;
}

std::vector<boost::filesystem::path> ListLibraryFolder(const boost::filesystem::path& folder) {
  std::vector<boost::filesystem::path> paths;
  for (const std::string& name : ListNames(DataPath(folder.string())))
    paths.push_back(folder / name);
  return paths;
}

std::string IndexText(const std::map<boost::filesystem::path, int32_t>& positions) {
  // The first append turns the null into an array; with no positions it stays null, which
  // ReadIndexText accepts as a document without entries.
  Json::Value document(Json::nullValue);
  for (const auto& [path, index] : positions) {
    Json::Value item(Json::objectValue);
    item["index"] = index;
    item["path"] = path.generic_string();
    document.append(item);
  }
  return StyledJson(document);
}

bool ReadIndexText(const std::string& text, const char* library, const std::string& folder,
                   const boost::filesystem::path& base,
                   const std::function<void(const boost::filesystem::path&, int32_t)>& entry,
                   std::string& reason) {
  Json::Value document;
  if (!QF::ParseJson(text, document, &reason)) return false;
  if (!document.isArray() && !document.isObject()) return true;
  unsigned n = 0;
  for (const Json::Value& item : document) {
    // Counted from 0 before any check, so the number in a warning is the element's place in the
    // file, skipped ones included.
    const unsigned number = n++;
    const char* problem = nullptr;
    if (!item.isObject()) {
      problem = "not an object";
    } else if (item.isMember("index") && !item["index"].isInt()) {
      // The types are tested up front because asInt and asString throw on values they can not
      // convert, and one bad element would then end the whole read.
      problem = "its index is not an integer";
    } else if (item.isMember("path") && !item["path"].isString()) {
      problem = "its path is not a text";
    }
    boost::filesystem::path path;
    if (!problem) {
      std::string text = item.get("path", "").asString();
      if (!base.empty()) {
        std::replace(text.begin(), text.end(), '\\', '/');
        // With the base "lib", the text "a\b" becomes "lib/a/b" and a missing path gives "lib"
        // itself. Without a base a missing path stays empty, skips the check below and reaches
        // `entry` empty.
        path = text.empty() ? base : base / text;
      } else {
        path = text;
      }
      // A path from the file must stay inside the library's folder.
      if (!path.empty() && !CheckLibraryPath(path, folder, true))
        problem = "its path leaves the folder";
    }
    if (problem) {
      PrintFunc(1, "%s entry %u skipped: %s", library, number, problem);
      continue;
    }
    entry(path, item.get("index", 0).asInt());
  }
  return true;
}

boost::filesystem::path SetAside(const boost::filesystem::path& path) {
  boost::filesystem::path kept = path;
  // Appended to the name itself: "x.bin" becomes "x.bin.corrupt", where operator/ would name a
  // child of the file.
  kept += ".corrupt";
  // rename(2) replaces an older kept file in the same step.
  if (std::rename(path.c_str(), kept.c_str()) != 0)
    PrintFunc(1, "Can not keep %s as %s: %s", path.c_str(), kept.c_str(), std::strerror(errno));
  return kept;
}

bool ReadRecordsFile(const boost::filesystem::path& path,
                     const std::function<void(QFSerialisation::Stream&)>& read) {
  std::string bytes;
  boost::system::error_code code;
  if (!boost::filesystem::is_regular_file(path, code)) return false;
  std::string error;
  if (ReadWholeFile(path, bytes)) {
    try {
      // The memory file gets a bare pointer into `bytes`, so `bytes` is declared outside the try
      // block and must not change while `read` runs.
      QFSerialisation::Stream stream{
          QF::FileHandle(
              new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()), {}),
          false, true};
      read(stream);
      return true;
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else {
    error = std::strerror(errno);
  }
  PRINTFUNC_LOCATED(1, "Failed to read %s: %s", path.c_str(), error.c_str());
  SetAside(path);
  return false;
}

bool WriteRecordsFile(const boost::filesystem::path& path,
                      const std::function<void(QFSerialisation::Stream&)>& write) {
  auto* memory = new QF::MemoryFileAppenable();
  QFSerialisation::Stream stream{QF::FileHandle(memory, {}), true, false};
  // The whole content is built in memory before the disk is touched. An exception from `write` is
  // not caught here and reaches the caller with the old file unchanged.
  write(stream);
  // Copied out while `stream` still exists, since `memory` was handed to its handle.
  const std::string bytes(reinterpret_cast<const char*>(memory->GetPointerConst()),
                          memory->GetSize());
  std::string error;
  if (ReplaceFileContent(path, bytes, 0600, error)) return true;
  PRINTFUNC_LOCATED(2, "Failed to save %s: %s", path.c_str(), error.c_str());
  return false;
}

int32_t ReadRecordCount(QFSerialisation::Stream& stream) {
  return QFSerialisation::ReadCount(stream, "ReadInt", 191);
}

void WriteRecordCount(QFSerialisation::Stream& stream, size_t count) {
  // The file holds a signed 32-bit count, so a list may have at most 2147483647 records.
  QFSerialisation::WriteInt(stream, static_cast<int32_t>(count));
}

bool PrepareFolder(const std::string& relativeFolder) {
  if (QF::FileSystem::IsDirectory(relativeFolder, QF::Location::ProgramData)) return true;
  boost::system::error_code code;
  const boost::filesystem::path folder = DataPath(relativeFolder);
  boost::filesystem::create_directories(folder, code);
  if (code) PrintFunc(1, "Can not create %s: %s", folder.c_str(), code.message().c_str());
  // False covers a folder just made as well as one that could not be made; only the warning tells
  // them apart.
  return false;
}

bool IsDataFile(const std::string& relative) {
  return QF::FileSystem::IsFile(relative, QF::Location::ProgramData);
}

std::vector<std::string> ListStems(const std::string& relativeFolder,
                                   const std::string& extension) {
  std::vector<std::string> names;
  QF::FileSystem::GetFileList(DataPath(relativeFolder).string() + "/*" + extension, names, false);
  std::vector<std::string> stems;
  stems.reserve(names.size());
  for (const std::string& name : names) {
    // The wildcard ignores case only where the file system does; the extension must match.
    if (name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    if (name.size() > extension.size())
      stems.push_back(name.substr(0, name.size() - extension.size()));
  }
  return stems;
}

}  // namespace DataLibraries
