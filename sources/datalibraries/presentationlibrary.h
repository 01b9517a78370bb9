// PresentationLibrary: the catalogue of the presentations kept on this machine.
//
// The presentations are the ".ovp" files (presentationfile.h) of the folder "presentation"
// below the data root (the program-data location); the index "presentationLibrary.json"
// beside it keeps one entry per file: its name and a cached preview thumbnail (Base64 of a
// PNG). {"Presentations": [{"FileName", "Thumbnail"}...] or null, "Version": "1.0"}, in
// JsonCpp's styled layout.
//
// Every change rewrites the index as one step (a private temporary file renamed over it,
// mode 0600); a copy, write, delete or index write that fails is logged as
// "E: <operation> failed for <path>: <reason>" and leaves the entries and the index as they
// were. Names from callers that become file names must be one path component, and paths
// resolved in the data root must lie in the folder "presentation" ("W: Invalid library
// path: <path>" otherwise, nothing done).
// The encryption key (presentationcipher.h) is kept in memory only and never logged.
// Thread safety: no lock; one thread at a time (Core's construction, then the host).
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/presentationfile.h"
#include "foundation/voxels/raster.h"

class PresentationLibrary {
 public:
  // One presentation; a plain value.
  struct PresentationEntry {
    std::string fileName;         // inside the folder "presentation", with its extension
    std::string thumbnailString;  // Base64 of a PNG; empty when nothing is cached
  };

  PresentationLibrary() = default;
  PresentationLibrary(const PresentationLibrary&) = delete;
  PresentationLibrary& operator=(const PresentationLibrary&) = delete;

  // Replaces the entries with the index file's, building the index from the folder first
  // when it is missing. An index that does not parse logs "Failed to parse presentation
  // library: <error>" and leaves no entries; damaged elements are skipped with a warning.
  void ReloadLibrary();
  // Writes the index from the entries. False (logged) leaves the old index.
  bool SaveLibrary();

  std::vector<PresentationEntry> GetEntries() const { return m_entries; }
  bool HasFile(const std::string& fileName) const;

  // Writes "<title>.ovp" (format 3, created now) into the folder "presentation", enters it
  // (one entry per file name; an entry there before loses its cached thumbnail) and saves.
  // Returns "presentation/<title>.ovp", or an empty path with nothing written when the title
  // is not one path component or the file could not be written.
  boost::filesystem::path CreatePresentationFile(
      const std::string& title, const std::string& author, const std::string& description,
      int minBuildNumber, const std::vector<PresentationFile::NarrationProject>& projects,
      const std::vector<PresentationFile::SupplementaryFile>& files,
      const std::vector<PresentationFile::PresentationItemType>& order,
      const std::vector<PresentationFile::Narration>& narrations,
      std::vector<LearningModule> learningModules);

  // Copies the file (path as given) into the folder, caches its thumbnail, enters it when
  // no entry has its name, saves. False (logged) when its name is not one component or the
  // copy failed; nothing changes then.
  bool ImportFile(const boost::filesystem::path& path);
  // ImportFile unless an entry has the file's name already (then false, nothing done).
  bool ImportOVPIfNotImported(const boost::filesystem::path& path);
  // One ".ovp" file, or every presentation and project of a ".zip"/".ovz" archive
  // (extracted beside it into a folder named after it). "Presentation was successfully
  // added.", "Presentation successfully added." (archive), "Presentation already exists."
  // or "File type is not a presentation".
  std::string ImportPresentation(const boost::filesystem::path& path);
  std::string ImportPresentation(const std::string& path);

  // Drops the first entry of the path's file name, deletes the file (resolved in the data
  // root) and saves. A delete that fails changes nothing.
  void RemoveFile(const boost::filesystem::path& path);
  // Copies `source` (resolved in the data root) to `destination` (as given).
  void ExportPresentation(const boost::filesystem::path& source,
                          const boost::filesystem::path& destination);

  // A library presentation by file name, deciphered when needed. A name not listed gives a
  // default model and no message; a file that does not open, or is enciphered while no key
  // is set, an error and a default model; a damaged file an error and what was read.
  PresentationFile GetPresentationFile(const std::string& fileName) const;
  // The cached thumbnail, else the preview stored in the file (resolved in the data root);
  // an empty raster when there is none.
  Raster GetThumbnailImage(const boost::filesystem::path& path) const;
  // Stores a new preview in a plain (not enciphered) presentation; the cached thumbnail
  // stays. A file that does not read or cannot be replaced stays as it was.
  void SetThumbnailImage(const boost::filesystem::path& path, const Raster& raster);

  // By extension: ".png" PNG, ".jpg" JPEG, ".pdf" PDF, ".ovc" OVC, in any case; else Unknown.
  static PresentationFile::SupplementaryFileFormat GetFileFormat(
      const boost::filesystem::path& path);

  // Enciphers the library presentation of that file name (messages in the log).
  bool EncryptPresentationFile(const std::string& fileName);
  // Enciphers the file at the path (as given) without messages; false when it does not
  // open, no key is set or it is enciphered already. A damaged header throws the
  // serialisation error.
  bool EncryptPresentationFileByPath(const std::string& path);
  void SetEncryptionKey(const std::string& key) { m_encryptionKey = key; }
  std::string GetEncryptionKey() const { return m_encryptionKey; }

 private:
  // The Base64 PNG of a presentation's preview, or "".
  std::string ThumbnailString(const boost::filesystem::path& path) const;
  // Writes the index for `entries`; the entries are taken only when it was written.
  bool SaveEntries(std::vector<PresentationEntry> entries);
  // Enciphers the whole file at an absolute path; `error` is set when the file could not
  // be replaced. Throws the serialisation error for a damaged header.
  enum class EncipherResult { Enciphered, NotOpened, AlreadyEnciphered, NotReplaced };
  EncipherResult EncipherFile(const boost::filesystem::path& path, std::string& error) const;

  std::vector<PresentationEntry> m_entries;
  std::string m_encryptionKey;
};
