// SSMHandler: PowerShell commands sent to one of the user's cloud machines.
//
// Credentials, their renewal on "ExpiredToken" and failure reports as in EC2Handler (the
// machine credentials, region "us-east-2"). Success means the service accepted the command;
// the handler does not wait for it to run, but keeps its ID so that its status can be read.
// Thread safety: none; the call blocks the calling thread for the service.
#pragma once

#include <memory>
#include <string>

#include "platform/cloud/cloudservices.h"

class UserAuthenticator;

class SSMHandler {
 public:
  explicit SSMHandler(UserAuthenticator* authenticator) : m_userAuthenticator(authenticator) {}
  SSMHandler(const SSMHandler&) = delete;
  SSMHandler& operator=(const SSMHandler&) = delete;

  void SetCredentials();
  void ClearCredentials();
  // Runs `command` through "AWS-RunPowerShellScript"; an empty `workingDirectory` leaves the
  // machine's default.
  bool SendPowerShellCommand(const std::string& instanceID, const std::string& command,
                             const std::string& workingDirectory);
  // The ID of the last command the service accepted ("" before one, or when the back end
  // gives none).
  const std::string& GetLastCommandID() const { return m_lastCommandID; }
  // The command's status on the machine ("Pending", "InProgress", "Success", "Failed"...);
  // "" after a logged failure.
  std::string GetCommandStatus(const std::string& commandID, const std::string& instanceID);

 private:
  void MakeClient();

  UserAuthenticator* m_userAuthenticator;  // not owned
  Cloud::Credentials m_credentials;
  std::shared_ptr<Cloud::CommandClient> m_client;
  std::string m_userID;  // kept like EC2Handler's; no command reads it
  std::string m_lastCommandID;
};
