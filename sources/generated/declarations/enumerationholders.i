/* Classes without data that carry enumerations for the host: where the file system resolves
 * a name (`QF::Location::Type`, exported as `Location`) and the log levels (`LogType`). Each
 * crosses as its integer value wherever it is used; the objects are empty.
 */

%{
namespace OvHost {
struct Location {};
struct LogType {};
}  // namespace OvHost
%}

%rename(Location) OvHost::Location;
%rename(LogType) OvHost::LogType;

namespace OvHost {

struct Location {
  enum Type {
    Resources = 0, RoamingAppData = 1, LocalAppData = 2, UserPictures = 3, UserVideos = 4,
    ProgramData = 5, ProgramFiles = 6, Documents = 7, Temp = 8, WorkingDir = 9,
    UserMusic = 10, User = 11, InstallationDir = 12
  };
};

// The levels of the engine's log lines ("I: ", "W: ", "E: ", "GL: ").
struct LogType {
  enum Type { Info = 0, Warning = 1, Error = 2, GL = 3 };
};

}  // namespace OvHost
