// Slide-show archives (".ovSlides"): a folder of the supplemental library with the index of
// every entry below it, as a ZIP archive (stored entries, no scrambling). Entry names use
// '/' (the ZIP standard): first the folders ("sub/"), then the files ("sub/a.png"), both in
// the depth-first order of the folder walk, then "indices.json": an array of {"index",
// "path"}, files first, then folders (null for an empty folder). The exported folder itself
// has no entry.
#include <algorithm>
#include <exception>

#include <json/value.h>
#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfiles.h"
#include "datalibraries/supplementallibrary.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipnames.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "qfframework/qfjson.h"

namespace {

const char kIndices[] = "indices.json";

using Path = SupplementalLibrary::Path;

// `path` relative to the library folder `base`, with '/'.
std::string RelativeName(const Path& path, const Path& base) {
  return path.lexically_relative(base).generic_string();
}

// The components of an archive entry's name, split at '/' and at '\' (archives made on
// Windows); false when one of them is ".", ".." or empty (a trailing separator aside).
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts, bool& isFolder) {
  parts.clear();
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  isFolder = part.empty() && !parts.empty();
  if (!isFolder) parts.push_back(part);
  for (const std::string& p : parts)
    if (p.empty() || p == "." || p == ".." || p.find('\0') != std::string::npos) return false;
  return !parts.empty();
}

}  // namespace

void SupplementalLibrary::ExportSlideShow(const Path& source, const Path& destination) {
  if (!DataLibraries::CheckLibraryPath(source, kFolder)) return;
  const Path absolute = DataLibraries::DataPath(source.string());
  if (!boost::filesystem::is_directory(absolute)) {
    QF::FileSystem::Copy(source, QF::Location::ProgramData, destination, QF::Location::WorkingDir);
    return;
  }
  std::vector<Path> folders, files;
  CollectEntries(absolute, folders, files);
  // The generated index takes the place of a file of that name in the folder itself.
  files.erase(std::remove(files.begin(), files.end(), source / kIndices), files.end());

  Json::Value indices(Json::nullValue);
  for (const std::vector<Path>* list : {&files, &folders}) {
    for (const Path& path : *list) {
      Json::Value item(Json::objectValue);
      item["index"] = Entering(path);
      item["path"] = RelativeName(path, source);
      indices.append(item);
    }
  }
  const std::string indicesText = DataLibraries::StyledJson(indices);

  const Path archivePath = boost::filesystem::absolute(destination.string() + ".ovSlides");
  Platform::ReplacementFile archive(archivePath.string(), ".tmp", 0600);
  OVASSERT(archive.Valid(), "Can not create zip file!");
  if (!archive.Valid()) return;
  bool complete = true;
  {
    QF::FileHandle output(new QF::DiskFile(archive.Path(), QF::IFile::FILE_WRITE), archivePath);
    OVASSERT(output.Valid(), "Can not create zip file!");
    if (!output.Valid()) return;
    QF::ZipWriter writer(output, "");
    for (const Path& folder : folders)
      complete &= writer.AddDirectory(RelativeName(folder, source) + "/", false);
    for (const Path& file : files) {
      if (!complete) break;
      QF::FileHandle input =
          QF::FileSystem::OpenFile(file, QF::IFile::FILE_READ, QF::Location::ProgramData);
      OVASSERT(input.Valid(), "Can not create zip file!.");
      complete = input.Valid() && writer.AddFile(RelativeName(file, source), input, 0, false);
    }
    if (complete) {
      QF::FileHandle index(new QF::MemoryFileNoCopy(static_cast<const void*>(indicesText.data()),
                                                    indicesText.size()),
                           {});
      complete = writer.AddFile(std::string(kIndices), index, 0, false);
    }
    complete = writer.Finish() && complete;
    output.Flush();
  }
  if (!complete || !archive.Commit())
    PRINTFUNC_LOCATED(2, "Exporting the slide show failed for %s: %s", archivePath.c_str(),
                      complete ? "it could not be placed" : "an entry could not be written");
}

std::vector<SupplementalLibrary::Path> SupplementalLibrary::ImportSlideShow(
    const Path& archivePath) {
  QF::FileHandle file =
      QF::FileSystem::OpenFile(archivePath, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid()) return {};
  QF::ZipReader reader(file, "");
  if (!reader.IsValid()) return {};
  const std::string stem = archivePath.stem().string();
  if (!DataLibraries::CheckName(stem)) return {};
  const Path target = Path(kFolder) / stem;
  const Path absoluteTarget = DataLibraries::DataPath(target.string());

  // Extracted entry by entry: a name is split at both separators, so an archive made on
  // Windows lands in its sub-folders, and a name that would leave the target is skipped.
  boost::system::error_code code;
  boost::filesystem::create_directories(absoluteTarget, code);
  std::string indicesText;
  bool haveIndices = false;
  for (int id = 0; id < reader.GetEntryCount(); ++id) {
    const std::string name = QF::AnsiToUtf8(reader.GetEntry(id).filename);
    std::vector<std::string> parts;
    bool isFolder = false;
    if (!SplitEntryName(name, parts, isFolder)) {
      PRINTFUNC_LOCATED(1, "Skipping archive entry %s: its name leaves the target folder",
                        name.c_str());
      continue;
    }
    Path place = absoluteTarget;
    for (const std::string& part : parts) place /= part;
    if (isFolder) {
      boost::filesystem::create_directories(place, code);
      continue;
    }
    QF::FileHandle content = reader.OpenFile(id);
    if (!content.Valid()) continue;
    const std::string bytes(reinterpret_cast<const char*>(content.GetPointerConst()),
                            content.GetSize());
    if (parts.size() == 1 && parts[0] == kIndices) {
      indicesText = bytes;
      haveIndices = true;
      continue;
    }
    std::string error;
    boost::filesystem::create_directories(place.parent_path(), code);
    if (!DataLibraries::ReplaceFileContent(place, bytes, 0600, error))
      PRINTFUNC_LOCATED(2, "Extracting the slide show failed for %s: %s", place.c_str(),
                        error.c_str());
  }
  // Folder entries that the reader keeps only in its tree.
  std::function<void(const QF::ZipReader::Directory&, const Path&)> makeFolders =
      [&](const QF::ZipReader::Directory& directory, const Path& at) {
        for (const auto& [name, sub] : directory.m_subdirectories) {
          std::vector<std::string> parts;
          bool isFolder = false;
          if (!SplitEntryName(QF::AnsiToUtf8(name), parts, isFolder)) continue;
          Path place = at;
          for (const std::string& part : parts) place /= part;
          boost::filesystem::create_directories(place, code);
          makeFolders(sub, place);
        }
      };
  if (const QF::ZipReader::Directory* root = reader.GetDirectory(Path()))
    makeFolders(*root, absoluteTarget);

  const State before = Snapshot();
  std::vector<Path> result{target};
  if (haveIndices) {
    std::string reason;
    const bool parsed = DataLibraries::ReadIndexText(
        indicesText, "slide show", kFolder, target,
        [&](const Path& path, int32_t index) {
          m_indexMap[path] = index;
          Register(path);
          result.push_back(path);
        },
        reason);
    if (!parsed)
      PrintFunc(1, "Failed to parse %s of %s: %s", kIndices, archivePath.c_str(), reason.c_str());
  }
  m_folders.push_back(target);
  m_indexMap[target] = static_cast<int32_t>(ListFolder(kFolder).size()) - 1;
  if (!SaveOrRestore(before)) return {};
  return result;
}
