// The user's cloud machines. So far only the record of one machine exists, as the host
// lists them.
#pragma once

#include <string>

class EC2Handler {
 public:
  // One cloud machine; a plain value.
  struct InstanceDetails {
    std::string instanceID;
    std::string instanceState;  // the state's name as text
  };
};
