/* `NarrationLibrary`: the folders and files of the stored narrations, their order, their
 * thumbnails, import, export, renames and moves, and the host's saved and deleted callbacks.
 *
 * Lists, handles and records the host passes are copied before the call. The library holds
 * the callbacks it is given and never frees them.
 */

%{
#include "datalibraries/narrationlibrary.h"
%}

class NarrationLibrary {
 public:
  NarrationLibrary();
  ~NarrationLibrary();

  void CreateFolder(const boost::filesystem::path &folder);
  boost::filesystem::path CreateNarrationFile(int32_t build, std::string &name,
                                              QF::FileHandle recording, int32_t durationSeconds,
                                              std::vector< std::string > projectNames,
                                              std::vector< std::string > supplementaryFilePaths,
                                              QF::FileHandle preview);
  void ExportNarration(const boost::filesystem::path &libraryPath,
                       const boost::filesystem::path &destination);
  std::vector< std::string > GetFileNames() const;
  std::vector< boost::filesystem::path > GetFiles() const;
  std::vector< boost::filesystem::path > GetFolders() const;
  int32_t GetIndexByPath(const boost::filesystem::path &libraryPath) const;
  boost::filesystem::path GetPathFromFilename(const std::string &fileName) const;
  Raster GetThumbnailImage(boost::filesystem::path &libraryPath) const;
  bool HasCollision(const std::string &fileName) const;
  bool HasFile(const std::string &fileName) const;
  void ImportFile(const boost::filesystem::path &source, const std::string &prefix);
  void MoveFilePath(const boost::filesystem::path &oldPath,
                    const boost::filesystem::path &newPath, int32_t position);
  void NarrationDeletedFromVR();
  void ReloadLibrary();
  bool RemoveFile(const boost::filesystem::path &libraryPath);
  void RenameFile(const boost::filesystem::path &oldPath, const boost::filesystem::path &newPath);
  void SetNarrationSavedCallback(CSharpCallback *callback);
  void SetNarrationStrSavedCallback(CSharpCallback *callback);
  void SetNarrationVRDeleteCallback(CSharpCallback *callback);
  void SetThumbnailImage(boost::filesystem::path &libraryPath, Raster raster);
  void UpdateIndex(int32_t newPosition, int32_t oldPosition,
                   const boost::filesystem::path &libraryPath);
  void UpdateNarrationFile(NarrationFile record, const std::string &name);
};
