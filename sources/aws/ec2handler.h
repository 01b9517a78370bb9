// EC2Handler: the user's cloud machines, listed by the tag "tag:UserID", started and stopped.
//
// `SetCredentials` takes the authenticator's machine credentials (read at that moment) and
// makes a new client; `ClearCredentials` forgets them and the client, after which every
// operation fails at once. A call failing with "ExpiredToken" renews the log-in and, when that
// succeeds, is repeated once through a client rebuilt from the renewed credentials. Failures
// are logged and reported as false or an empty list; nothing throws.
// Thread safety: none; the operations block the calling thread for the service. Credentials
// must not change while an operation runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/cloudservices.h"

class UserAuthenticator;

class EC2Handler {
 public:
  // One cloud machine; a plain value.
  struct InstanceDetails {
    std::string instanceID;
    std::string instanceState;  // the state's name as text
  };

  explicit EC2Handler(UserAuthenticator* authenticator) : m_userAuthenticator(authenticator) {}
  EC2Handler(const EC2Handler&) = delete;
  EC2Handler& operator=(const EC2Handler&) = delete;

  void SetCredentials();
  void ClearCredentials();
  // Every machine tagged with the user's ID, reservation by reservation.
  std::vector<InstanceDetails> DescribeInstances();
  bool StartInstance(const std::string& instanceID);
  bool StopInstance(const std::string& instanceID);

  const std::string& GetUserID() const { return m_userID; }

 private:
  void MakeClient();
  // Starts or stops one machine; `verb` names it in the failure report.
  bool ChangeInstance(const std::string& instanceID, const char* verb,
                      Cloud::Outcome (Cloud::MachineClient::*change)(
                          const std::vector<std::string>&));

  UserAuthenticator* m_userAuthenticator;  // not owned
  Cloud::Credentials m_credentials;
  std::shared_ptr<Cloud::MachineClient> m_client;
  std::string m_userID;
};
