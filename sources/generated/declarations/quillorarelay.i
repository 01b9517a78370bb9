/* `QuilloraRelay`: uploads to the data-sharing service, and the address of its explore page
 * for the logged-in user. Both pointers it holds are the host's.
 */

%{
#include "quillora/quillorarelay.h"
%}

class RoomManager;

class QuilloraRelay {
 public:
  QuilloraRelay();
  ~QuilloraRelay();
  void SetRoomManager(RoomManager* room, UserAuthenticator* account);
  std::string QuilloraAddress() const;
  std::string HandleUpload(std::string const& kind, std::string const& name,
                           std::string const& thumbnail, bool thumbnailIsPath, bool zipProject,
                           std::string const& itemPath, std::string const& notes);
};
