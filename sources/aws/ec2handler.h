// The user's cloud machines. So far the record of one machine, as the host lists them, and a
// handler created over the authenticator in Core's order; the requests come with the online
// services.
#pragma once

#include <string>

class UserAuthenticator;

class EC2Handler {
 public:
  explicit EC2Handler(UserAuthenticator*) {}
  EC2Handler(const EC2Handler&) = delete;
  EC2Handler& operator=(const EC2Handler&) = delete;

  // One cloud machine; a plain value.
  struct InstanceDetails {
    std::string instanceID;
    std::string instanceState;  // the state's name as text
  };
};
