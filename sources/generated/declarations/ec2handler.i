/* `EC2Handler`: the user's cloud machines (listed, started, stopped), and one machine's
 * instance ID and state as lists carry it. The handler keeps the authenticator it was made
 * with, which must outlive it.
 */

%{
#include "aws/ec2handler.h"
%}

// Known by its handle only. The cloud handlers read their credentials through the account
// they are made with: a null one is refused.
class UserAuthenticator;
%typemap(in, canthrow=1) UserAuthenticator *authenticator %{
  $1 = ($1_ltype)$input;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null UserAuthenticator", 0);
    return $null;
  }
%}

OV_NESTED_NAME(EC2Handler, InstanceDetails)
class EC2Handler {
 public:
  struct InstanceDetails {
    InstanceDetails();
    std::string instanceID;
    std::string instanceState;
  };

  EC2Handler(UserAuthenticator* authenticator);
  ~EC2Handler();
  void SetCredentials();
  void ClearCredentials();
  std::vector< EC2Handler::InstanceDetails > DescribeInstances();
  bool StartInstance(std::string const& instanceID);
  bool StopInstance(std::string const& instanceID);
};
