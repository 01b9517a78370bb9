/* `FileSystem`: the framework's static file operations over locations (resource search
 * paths, the user's folders, the working directory) and mounted archives.
 *
 * `OpenFile` by text is declared beside a `std::string` form the host cannot tell from it:
 * SWIG drops that one, so the path forms keep their numbers (`__SWIG_6` to `__SWIG_8`).
 */

%{
#include "qfframework/qffilesystem/qffilesystem.h"
%}

%warnfilter(516) QF::FileSystem::OpenFile;

%define OV_LOCATIONS
  Resources = 0,
  RoamingAppData = 1,
  LocalAppData = 2,
  UserPictures = 3,
  UserVideos = 4,
  ProgramData = 5,
  ProgramFiles = 6,
  Documents = 7,
  Temp = 8,
  WorkingDir = 9,
  UserMusic = 10,
  User = 11,
  InstallationDir = 12
%enddef

#ifdef SWIGPYTHON
/* Python knows the locations as a class of their own, `Location`, whose enumeration `Type`
 * is the file system's (the engine's is a namespace's, which has no objects).
 */
%{
namespace ovpy {
struct Location {
  using enum QF::Location::Type;
};
}  // namespace ovpy
%}
%rename(Location) ovpy::Location;
namespace ovpy {
struct Location {
  enum Type { OV_LOCATIONS };
};
}  // namespace ovpy
namespace QF {
namespace Location {
typedef ovpy::Location::Type Type;
}  // namespace Location
}  // namespace QF
#else
%apply char *buffer { unsigned char const *bytes };
%rename(Location_Type) QF::Location::Type;
namespace QF {
namespace Location {
enum Type { OV_LOCATIONS };
}  // namespace Location
}  // namespace QF
#endif

namespace QF {

typedef std::shared_ptr< QF::ZipReader > ZipReaderPtr;

class FileSystem {
 public:
  static QF::FileHandle OpenFile(char const* path, QF::IFile::MODE mode = QF::IFile::FILE_READ,
                                 QF::Location::Type location = QF::Location::Resources);
  static QF::FileHandle OpenFile(std::string const& path,
                                 QF::IFile::MODE mode = QF::IFile::FILE_READ,
                                 QF::Location::Type location = QF::Location::Resources);
  static QF::FileHandle OpenFile(boost::filesystem::path const& path,
                                 QF::IFile::MODE mode = QF::IFile::FILE_READ,
                                 QF::Location::Type location = QF::Location::Resources);
  static QF::FileHandle OpenFileAuto(boost::filesystem::path const& path,
                                     QF::IFile::MODE mode = QF::IFile::FILE_READ);
  static bool IsFile(boost::filesystem::path const& path,
                     QF::Location::Type location = QF::Location::Resources);
  static bool IsDirectory(boost::filesystem::path const& path,
                          QF::Location::Type location = QF::Location::Resources);
  static bool IsNonEmptyFile(boost::filesystem::path const& path,
                             QF::Location::Type location = QF::Location::Resources);
  static bool IsLocal(boost::filesystem::path const path,
                      QF::Location::Type location = QF::Location::Resources);
  static boost::filesystem::path GetAbsolutePath(boost::filesystem::path const& path,
                                                 QF::Location::Type location);
  static void Copy(boost::filesystem::path const& source, QF::Location::Type sourceLocation,
                   boost::filesystem::path const& destination,
                   QF::Location::Type destinationLocation = QF::Location::WorkingDir);
  static void Delete(boost::filesystem::path const& path, QF::Location::Type location);
  static int Rename(boost::filesystem::path const& oldPath,
                    boost::filesystem::path const& newPath, QF::Location::Type location);
  static int MkDir(boost::filesystem::path const& path);
  static void GetTimes(boost::filesystem::path const& path, time_t& creation, time_t& access,
                       time_t& write);
  static bool GetFileList(std::string const& directory, std::vector< std::string >& names,
                          bool recursive = false);
  static std::string GetNativePathString(boost::filesystem::path const& path);
  static std::string GetNativeParentPathString(boost::filesystem::path const& path);
  static boost::filesystem::path GetPathFromBytes(unsigned char const* bytes);
  static std::string GenDateTimeSecStr();
  static void AddArchive(QF::ZipReaderPtr archive);
  static void AddResourcesSearchPath(boost::filesystem::path const& path);
  static void GrantAllUsersFilePermission(boost::filesystem::path const& path);
  static void DumpSystemPaths();
};

}  // namespace QF
