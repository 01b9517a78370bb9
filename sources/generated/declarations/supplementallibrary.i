/* `SupplementalLibrary`: the supplemental files and slide folders, their positions in their
 * folders, the active folder and its files, slide-show archives; one index entry
 * (`SupplementalLibrary::SupplementalFileEntry`). The format by which the library groups its
 * files is the key of the host's supplemental file map, crossing as its integer value.
 *
 * The host's index map runs from a position to a path: entries of different folders may
 * share a position, and the first path (in path order) of each position is the one kept.
 */

%{
#include "datalibraries/supplementallibrary.h"
%}

#ifdef SWIGCSHARP
OV_NESTED_NAME(SupplementalLibrary, SupplementalFileEntry)
class SupplementalLibrary {
 public:
  enum SupplementalFileFormat { Unknown = 0, PNG = 1, OVC = 2, Folder = 3 };
  struct SupplementalFileEntry {
    int32_t index;
  };

  SupplementalLibrary();
  ~SupplementalLibrary();
  void ReloadLibrary();
  static SupplementalLibrary::SupplementalFileFormat GetFileFormat(
      boost::filesystem::path const &path);
  void AddFile(boost::filesystem::path const &source, std::string const &prefix);
  void AddPath(boost::filesystem::path const &path);
  void AddFolder(boost::filesystem::path const &folder);
  void RemoveFile(boost::filesystem::path const &path);
  void RenameFile(boost::filesystem::path const &oldPath, boost::filesystem::path const &newPath);
  void MoveFilePath(boost::filesystem::path const &oldPath,
                    boost::filesystem::path const &newPath, int32_t newIndex);
  void UpdateIndex(int32_t newIndex, int32_t oldIndex, boost::filesystem::path const &path);
  void SetActiveFilesList(boost::filesystem::path const &directory);
  std::vector< boost::filesystem::path > GetActiveFilesList() const;
  boost::filesystem::path GetActivePath() const;
  std::map< SupplementalLibrary::SupplementalFileFormat,std::vector< boost::filesystem::path > > GetFiles() const;
  std::vector< boost::filesystem::path > GetFolders() const;
  int32_t GetIndexByPath(boost::filesystem::path const &path) const;
  std::string GetPath(std::string const &fileName) const;
  bool HasFile(std::string const &fileName) const;
  bool GetIsActiveDirectoryDirty() const;
  void SetIsActiveDirectoryDirty(bool dirty);
  void ExportSlideShow(boost::filesystem::path const &source,
                       boost::filesystem::path const &destination);
  std::vector< boost::filesystem::path > ImportSlideShow(boost::filesystem::path const &archive);
};

%extend SupplementalLibrary {
  std::map< int,boost::filesystem::path > GetIndexMap() const {
    std::map< int,boost::filesystem::path > byIndex;
    for (const auto &[path, index] : $self->GetIndexMap()) byIndex.emplace(index, path);
    return byIndex;
  }
}
%extend SupplementalLibrary::SupplementalFileEntry {
  OV_PLACED_FIELD(boost::filesystem::path, path)
}
#else
%nodefaultctor SupplementalLibrary;
%nodefaultdtor SupplementalLibrary;
class SupplementalLibrary {
 public:
  enum SupplementalFileFormat { Unknown = 0, PNG = 1, OVC = 2, Folder = 3 };
};
#endif
