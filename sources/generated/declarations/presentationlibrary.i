/* The presentation library: the presentations kept on this machine, their index and cached
 * thumbnails, import of presentation files and archives, export, enciphering and the key.
 * One presentation of the library, as lists carry it.
 */

%{
#include "datalibraries/presentationlibrary.h"
%}

class Raster;
class LearningModule;

OV_NESTED_NAME(PresentationLibrary, PresentationEntry)
class PresentationLibrary {
 public:
  struct PresentationEntry {
    PresentationEntry();
    std::string fileName;
    std::string thumbnailString;
  };

  PresentationLibrary();
  ~PresentationLibrary();
  void ReloadLibrary();
  bool SaveLibrary();
  std::vector< PresentationLibrary::PresentationEntry > GetEntries() const;
  bool HasFile(std::string const &fileName) const;
  boost::filesystem::path CreatePresentationFile(
      std::string const &title, std::string const &author, std::string const &description,
      int minBuildNumber, std::vector< PresentationFile::NarrationProject > const &projects,
      std::vector< PresentationFile::SupplementaryFile > const &files,
      std::vector< PresentationFile::PresentationItemType > const &order,
      std::vector< PresentationFile::Narration > const &narrations,
      std::vector< LearningModule > learningModules);
  bool ImportFile(boost::filesystem::path const &path);
  bool ImportOVPIfNotImported(boost::filesystem::path const &path);
  std::string ImportPresentation(std::string path);
  std::string ImportPresentation(boost::filesystem::path path);
  void RemoveFile(boost::filesystem::path const &path);
  void ExportPresentation(boost::filesystem::path const &source,
                          boost::filesystem::path const &destination);
  PresentationFile GetPresentationFile(std::string const &fileName) const;
  Raster GetThumbnailImage(boost::filesystem::path const &path) const;
  void SetThumbnailImage(boost::filesystem::path const &path, Raster const &raster);
  static PresentationFile::SupplementaryFileFormat GetFileFormat(boost::filesystem::path const &path);
  bool EncryptPresentationFile(std::string const &fileName);
  bool EncryptPresentationFileByPath(std::string const &path);
  void SetEncryptionKey(std::string const &key);
  std::string GetEncryptionKey() const;
};
