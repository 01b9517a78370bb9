#include "datalibraries/presentationlibrary.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include <json/value.h>
#include <stb_image.h>
#include <boost/filesystem/operations.hpp>

#include "capture/saveimage.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/presentationcipher.h"
#include "datalibraries/volumelibrary.h"
#include "narration/narrationfile.h"
#include "presentations/presentationfilewriter.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qfjson.h"
#include "qfframework/stringconversions.h"

namespace {

const char kPresentationIndexFile[] = "presentationLibrary.json";
const char kPresentationFolder[] = "presentation";

boost::filesystem::path InFolder(const std::string& fileName) {
  return boost::filesystem::path(kPresentationFolder) / fileName;
}

// The text after the last "." of the whole path (the whole text when there is none); it is
// compared with the lower-case forms only, so "x.OVP" is no presentation.
std::string LowerExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

// A PNG image (bytes) as an RGB8 raster whose first row is the image's last; empty when the
// bytes do not decode.
Raster DecodePng(const std::string& bytes) {
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                            static_cast<int>(bytes.size()), &width, &height, &channels, 3),
      stbi_image_free);
  if (!pixels || width <= 0 || height <= 0) return Raster();
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.get() + size_t(height - 1 - y) * size_t(width) * 3, size_t(width) * 3,
                raster.GetScanLinePtr(y, 0));
  return raster;
}

std::string PngBase64(const Raster& raster) {
  const std::vector<uint8_t> png = Raster2PNG(raster);
  return png.empty() ? std::string() : Base64Encode(png.data(), static_cast<unsigned>(png.size()));
}

std::string CorruptText(const char* lead, const boost::filesystem::path& path, const char* tail,
                        const char* error) {
  return std::string(lead) + "\"" + path.filename().string() + "\"" + tail + error;
}

}  // namespace

// ---------------------------------------------------------------- index

void PresentationLibrary::ReloadLibrary() {
  m_entries.clear();
  const boost::filesystem::path indexPath = DataLibraries::DataPath(kPresentationIndexFile);
  std::string text;
  if (!DataLibraries::ReadWholeFile(indexPath, text)) {
    // No index yet: every name of the folder becomes an entry, with its preview when it has one.
    std::vector<std::string> names;
    QF::FileSystem::GetFileList(DataLibraries::DataPath(kPresentationFolder).string() + "/*", names,
                                false);
    std::vector<PresentationEntry> entries;
    for (const std::string& name : names)
      entries.push_back({name, ThumbnailString(InFolder(name))});
    SaveEntries(std::move(entries));
    m_entries.clear();
    if (!DataLibraries::ReadWholeFile(indexPath, text)) return;
  }
  Json::Value document;
  std::string reason;
  if (!QF::ParseJson(text, document, &reason)) {
    PRINTFUNC_LOCATED(1, "Failed to parse presentation library: %s", reason.c_str());
    return;
  }
  if (!document.isObject()) return;
  const Json::Value& list = document["Presentations"];
  if (!list.isArray()) return;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& item = list[i];
    const char* problem = !item.isObject()               ? "not an object"
                          : !item["FileName"].isString() ? "no file name"
                                                         : nullptr;
    if (problem) {
      PrintFunc(1, "presentation library entry %u skipped: %s", i, problem);
      continue;
    }
    const Json::Value& thumbnail = item["Thumbnail"];
    m_entries.push_back(
        {item["FileName"].asString(), thumbnail.isString() ? thumbnail.asString() : ""});
  }
}

bool PresentationLibrary::SaveLibrary() {
  return SaveEntries(m_entries);
}

bool PresentationLibrary::SaveEntries(std::vector<PresentationEntry> entries) {
  Json::Value document(Json::objectValue);
  Json::Value list(Json::nullValue);
  for (const PresentationEntry& entry : entries) {
    Json::Value item(Json::objectValue);
    item["FileName"] = entry.fileName;
    item["Thumbnail"] = entry.thumbnailString;
    list.append(item);
  }
  document["Presentations"] = list;
  document["Version"] = "1.0";
  const boost::filesystem::path path = DataLibraries::DataPath(kPresentationIndexFile);
  std::string error;
  if (!DataLibraries::ReplaceFileContent(path, DataLibraries::StyledJson(document), 0600, error)) {
    PRINTFUNC_LOCATED(2, "Writing the presentation library failed for %s: %s", path.c_str(),
                      error.c_str());
    return false;
  }
  m_entries = std::move(entries);
  return true;
}

bool PresentationLibrary::HasFile(const std::string& fileName) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const PresentationEntry& e) { return e.fileName == fileName; });
}

// ---------------------------------------------------------------- files

boost::filesystem::path PresentationLibrary::CreatePresentationFile(
    const std::string& title, const std::string& author, const std::string& description,
    int minBuildNumber, const std::vector<PresentationFile::NarrationProject>& projects,
    const std::vector<PresentationFile::SupplementaryFile>& files,
    const std::vector<PresentationFile::PresentationItemType>& order,
    const std::vector<PresentationFile::Narration>& narrations,
    std::vector<LearningModule> learningModules) {
  if (!DataLibraries::CheckName(title + ".ovp")) return {};
  const std::string fileName = title + ".ovp";
  const boost::filesystem::path relative = InFolder(fileName);
  try {
    PresentationFileWriter::WriteFile(title, author, description,
                                      static_cast<uint32_t>(minBuildNumber), projects, files,
                                      order, narrations, std::move(learningModules));
  } catch (const std::runtime_error& error) {
    PRINTFUNC_LOCATED(2, "%s", error.what());
    return {};
  }
  // One entry per file: a title created again replaces its file, whose old thumbnail is stale.
  std::vector<PresentationEntry> entries = m_entries;
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const PresentationEntry& e) { return e.fileName == fileName; });
  if (it == entries.end())
    entries.push_back({fileName, ""});
  else
    it->thumbnailString.clear();
  SaveEntries(std::move(entries));
  return relative;
}

bool PresentationLibrary::ImportFile(const boost::filesystem::path& path) {
  const std::string fileName = path.filename().string();
  if (!DataLibraries::CheckName(fileName)) return false;
  const boost::filesystem::path target = DataLibraries::DataPath(InFolder(fileName).string());
  std::string error;
  if (!DataLibraries::CopyFileReplacing(path, target, error)) {
    PRINTFUNC_LOCATED(2, "Copying the presentation failed for %s: %s", path.c_str(), error.c_str());
    return false;
  }
  const std::string thumbnail = ThumbnailString(InFolder(fileName));
  std::vector<PresentationEntry> entries = m_entries;
  if (!HasFile(fileName)) entries.push_back({fileName, thumbnail});
  return SaveEntries(std::move(entries));
}

bool PresentationLibrary::ImportOVPIfNotImported(const boost::filesystem::path& path) {
  if (HasFile(path.filename().string())) return false;
  return ImportFile(path);
}

std::string PresentationLibrary::ImportPresentation(const std::string& path) {
  return ImportPresentation(boost::filesystem::path(path));
}

std::string PresentationLibrary::ImportPresentation(const boost::filesystem::path& path) {
  static const char kNotAPresentation[] = "File type is not a presentation";
  const std::string extension = LowerExtension(path.string());
  if (extension == "ovp")
    return ImportOVPIfNotImported(path) ? "Presentation was successfully added."
                                        : "Presentation already exists.";
  if (extension != "ovz" && extension != "zip") return kNotAPresentation;

  QF::FileHandle archive =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!archive.Valid()) return kNotAPresentation;
  boost::filesystem::path folder;
  {
    QF::ZipReader reader(archive, "");
    if (!reader.IsValid()) return kNotAPresentation;
    folder = path.parent_path() / path.stem();
    reader.UnzipTo(folder);
  }
  std::vector<std::string> names;
  QF::FileSystem::GetFileList(folder.string() + "/*", names, false);
  VolumeLibrary volumes;
  volumes.ReloadLibrary();
  bool alreadyThere = false;
  for (const std::string& name : names) {
    const std::string kind = LowerExtension(name);
    if (kind == "ovp")
      alreadyThere |= !ImportOVPIfNotImported(folder / name);
    else if (kind == "ovg")
      volumes.ImportProject(folder / name);
  }
  return alreadyThere ? "Presentation already exists." : "Presentation successfully added.";
}

void PresentationLibrary::RemoveFile(const boost::filesystem::path& path) {
  if (!DataLibraries::CheckLibraryPath(path, kPresentationFolder)) return;
  const boost::filesystem::path absolute = DataLibraries::DataPath(path.string());
  boost::system::error_code code;
  boost::filesystem::remove_all(absolute, code);
  if (code) {
    PRINTFUNC_LOCATED(2, "Deleting the presentation failed for %s: %s", absolute.c_str(),
                      code.message().c_str());
    return;
  }
  std::vector<PresentationEntry> entries = m_entries;
  const std::string fileName = path.filename().string();
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const PresentationEntry& e) { return e.fileName == fileName; });
  if (it != entries.end()) entries.erase(it);
  SaveEntries(std::move(entries));
}

void PresentationLibrary::ExportPresentation(const boost::filesystem::path& source,
                                             const boost::filesystem::path& destination) {
  if (!DataLibraries::CheckLibraryPath(source, kPresentationFolder)) return;
  QF::FileSystem::Copy(source, QF::Location::ProgramData, destination, QF::Location::WorkingDir);
}

// ---------------------------------------------------------------- reading

PresentationFile PresentationLibrary::GetPresentationFile(const std::string& fileName) const {
  PresentationFile model;
  if (!HasFile(fileName) || !DataLibraries::CheckName(fileName)) return model;
  QF::FileHandle file =
      QF::FileSystem::OpenFile(InFolder(fileName), QF::IFile::FILE_READ, QF::Location::ProgramData);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Failed to open selected ovp file");
    return model;
  }
  try {
    if (!ReadPresentationDeciphered(file, m_encryptionKey, model)) {
      PRINTFUNC_LOCATED(2, "Cannot open encrypted presentation %s without key.", fileName.c_str());
      return PresentationFile();
    }
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "%s",
                      CorruptText("Failed to open the presentation ", fileName,
                                  " because its file is corrupt: ", e.what())
                          .c_str());
  }
  return model;
}

Raster PresentationLibrary::GetThumbnailImage(const boost::filesystem::path& path) const {
  const std::string fileName = path.filename().string();
  for (const PresentationEntry& entry : m_entries) {
    if (entry.thumbnailString.empty() || entry.fileName != fileName) continue;
    Raster cached = DecodePng(Base64Decode(entry.thumbnailString));
    if (cached.Valid()) return cached;
    break;  // a cached text that does not decode: the file's own preview
  }
  if (!DataLibraries::CheckLibraryPath(path, kPresentationFolder)) return Raster();
  QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::ProgramData);
  if (!file.Valid()) return Raster();
  PresentationFile model;
  try {
    if (!ReadPresentationDeciphered(file, m_encryptionKey, model)) {
      PRINTFUNC_LOCATED(2, "Cannot open encrypted presentation %s without key.",
                        path.stem().string().c_str());
      return Raster();
    }
    return ReadPreviewRaster(model.preview);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "%s",
                      CorruptText("Ignoring the thumbnail for presentation ", path,
                                  " because its file is corrupt: ", e.what())
                          .c_str());
    return Raster();
  }
}

std::string PresentationLibrary::ThumbnailString(const boost::filesystem::path& path) const {
  const Raster thumbnail = GetThumbnailImage(path);
  return thumbnail.Valid() ? PngBase64(thumbnail) : std::string();
}

void PresentationLibrary::SetThumbnailImage(const boost::filesystem::path& path,
                                            const Raster& raster) {
  if (!DataLibraries::CheckLibraryPath(path, kPresentationFolder)) return;
  QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::ProgramData);
  if (!file.Valid()) return;
  PresentationFile model;
  try {
    QFSerialisation::Read(file, model.header);
    if (model.header.IsEncrypted()) {
      PRINTFUNC_LOCATED(2, "Cannot change thumbnail of encrypted project.");
      return;
    }
    file.Seek(0);
    QFSerialisation::Read(file, model);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "%s",
                      CorruptText("Unable to set the thumbnail for presentation ", path,
                                  " because the presentation file is corrupt: ", e.what())
                          .c_str());
    return;
  }
  file.Close();
  model.preview = PreviewFromRaster(raster);
  const boost::filesystem::path absolute = file.GetPath();
  std::string error;
  if (!DataLibraries::ReplaceFileWith(
          absolute, 0600, [&model](QF::FileHandle& out) { QFSerialisation::Write(out, model); },
          error))
    PRINTFUNC_LOCATED(2, "Writing the presentation failed for %s: %s", absolute.c_str(),
                      error.c_str());
}

PresentationFile::SupplementaryFileFormat PresentationLibrary::GetFileFormat(
    const boost::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (extension == ".PNG") return PresentationFile::PNG;
  if (extension == ".JPG") return PresentationFile::JPEG;
  if (extension == ".PDF") return PresentationFile::PDF;
  if (extension == ".OVC") return PresentationFile::OVC;
  return PresentationFile::Unknown;
}

// ---------------------------------------------------------------- enciphering

PresentationLibrary::EncipherResult PresentationLibrary::EncipherFile(
    const boost::filesystem::path& path, std::string& error) const {
  std::string bytes;
  if (!DataLibraries::ReadWholeFile(path, bytes)) return EncipherResult::NotOpened;
  if (!EncipherPresentationBytes(bytes, m_encryptionKey)) return EncipherResult::AlreadyEnciphered;
  // A new version replaces the old one whole: a crash leaves the plain or the enciphered file.
  if (!DataLibraries::ReplaceFileContent(path, bytes, 0600, error))
    return EncipherResult::NotReplaced;
  return EncipherResult::Enciphered;
}

bool PresentationLibrary::EncryptPresentationFile(const std::string& fileName) {
  if (!HasFile(fileName) || !DataLibraries::CheckName(fileName)) {
    PRINTFUNC_LOCATED(2, "Could not find OVP with name %s in library.", fileName.c_str());
    return false;
  }
  const boost::filesystem::path path = DataLibraries::DataPath(InFolder(fileName).string());
  boost::system::error_code code;
  if (!boost::filesystem::is_regular_file(path, code)) {
    PRINTFUNC_LOCATED(2, "Failed to open selected OVP with name %s.", fileName.c_str());
    return false;
  }
  if (m_encryptionKey.empty()) {
    PRINTFUNC_LOCATED(2, "Cannot encrypt presentation; no encryption key available.");
    return false;
  }
  std::string error;
  try {
    switch (EncipherFile(path, error)) {
      case EncipherResult::NotOpened:
        PRINTFUNC_LOCATED(2, "Failed to open selected OVP with name %s.", fileName.c_str());
        return false;
      case EncipherResult::AlreadyEnciphered:
        PRINTFUNC_LOCATED(2, "Presentation %s is already encrypted.", fileName.c_str());
        return false;
      case EncipherResult::NotReplaced:
        PRINTFUNC_LOCATED(2, "Enciphering the presentation failed for %s: %s", path.c_str(),
                          error.c_str());
        return false;
      case EncipherResult::Enciphered:
        break;
    }
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "%s",
                      CorruptText("Failed to open the presentation ", path,
                                  " because its file is corrupt: ", e.what())
                          .c_str());
    return false;
  }
  PRINTFUNC_LOCATED(0, "Encrypted the presentation %s.", fileName.c_str());
  return true;
}

bool PresentationLibrary::EncryptPresentationFileByPath(const std::string& path) {
  const boost::filesystem::path absolute = boost::filesystem::absolute(path);
  boost::system::error_code code;
  if (!boost::filesystem::is_regular_file(absolute, code) || m_encryptionKey.empty()) return false;
  std::string error;
  const EncipherResult result = EncipherFile(absolute, error);
  if (result == EncipherResult::NotReplaced)
    PRINTFUNC_LOCATED(2, "Enciphering the presentation failed for %s: %s", absolute.c_str(),
                      error.c_str());
  return result == EncipherResult::Enciphered;
}
