/* The volume library: the catalogue of projects kept in the library file, its entries, the
 * hashes that name them and its two folder lists (plain and synced), and the callback told
 * when a remote project was opened.
 *
 * One entry of the library, as lists carry it, with whether its project is signed and what
 * kind of volume it holds.
 */

%{
#include "datalibraries/volumelibrary.h"
%}

class CSharpCallback;

OV_NESTED_NAME(VolumeLibrary, LibraryEntry)
class VolumeLibrary {
 public:
  struct LibraryEntry {
    enum Signed { NOT_SIGNED = 0, SIGNED = 1, UNKNOWN = 2 };
    enum Type { DENSE = 0, SPARSE = 1 };
    LibraryEntry();
    // "dense" for 0, "sparse" for 1, "" for any other value.
    static std::string GetTypeString(VolumeLibrary::LibraryEntry::Type type);

    VolumeLibrary::LibraryEntry::Type type;
    std::string path;
    std::string displayPath;
    std::string notes;
    std::string name;
    std::string voxelSize;
    std::string thumbnail;
    std::string creationDate;
    std::string dataType;
    VolumeLibrary::LibraryEntry::Signed isSigned;
    int grade;
    bool mandatory;
    bool local;
  };

  VolumeLibrary();
  ~VolumeLibrary();
  std::string GetFilePath();
  std::vector< VolumeLibrary::LibraryEntry > GetLibraryEntries() const;
  VolumeLibrary::LibraryEntry GetEntry(std::string const &name);
  VolumeLibrary::LibraryEntry GetProjectByHash(std::string const &hash);
  std::string GetHashByProject(std::string const &name);
  VolumeLibrary::LibraryEntry GetEntryFromPath(std::string const &path);
  std::vector< std::string > GetFolders(bool synced = false) const;
  void UpdateFolder(std::string const &oldFolder, std::string const &newFolder,
                    bool synced = false);
  void AddFolder(std::string const &folder, bool synced = false, bool save = true);
  void DeleteFolder(std::string const &folder, bool const deleteEntries = true,
                    bool synced = false, bool save = true);
  bool HasEntry(std::string const &name);
  void PutEntry(VolumeLibrary::LibraryEntry const &entry, std::string const &hash = "",
                bool save = true);
  bool HasProjectFile(std::string const &path);
  std::string RenameEntry(std::string const &newName, std::string const &projectPath);
  void DeleteEntry(std::string const &name);
  void ReloadLibrary();
  void SaveLibrary();
  VolumeLibrary::LibraryEntry CreateEntryFromPath(std::string path, std::string name,
                                                  std::string folder = "", bool synced = false);
  void SetRemoteProjectOpenedCallback(CSharpCallback *callback);
  void TriggerRemoteProjectOpenedCallback(std::string const &name);
  bool ImportProject(fs::path projectFile);
  bool ImportProject(std::string projectFile);
};
