/* One cloud machine (instance ID and state), as lists carry it. */

%{
#include "aws/ec2handler.h"
%}

OV_NESTED_NAME(EC2Handler, InstanceDetails)
%nodefaultctor EC2Handler;
%nodefaultdtor EC2Handler;
class EC2Handler {
 public:
  struct InstanceDetails {
    InstanceDetails();
  };
};
