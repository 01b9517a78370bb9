/* `SSMHandler`: commands sent to one of the user's cloud machines. */

%{
#include "aws/ssmhandler.h"
%}

class SSMHandler {
 public:
  SSMHandler(UserAuthenticator* authenticator);
  ~SSMHandler();
  void SetCredentials();
  void ClearCredentials();
  bool SendPowerShellCommand(std::string const& instanceID, std::string const& command,
                             std::string const& workingDirectory);
};
