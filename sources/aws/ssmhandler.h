// SSMHandler: commands to the user's cloud machines.
//
// So far it is created over the authenticator in Core's order; the commands come with the
// online services.
// Thread safety: the frame thread.
#pragma once

class UserAuthenticator;

class SSMHandler {
 public:
  explicit SSMHandler(UserAuthenticator*) {}
  SSMHandler(const SSMHandler&) = delete;
  SSMHandler& operator=(const SSMHandler&) = delete;
};
