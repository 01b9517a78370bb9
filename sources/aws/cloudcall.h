// What the three cloud handlers share: the user's ID from a role ID, the expired-token rule
// and the two-line failure report.
#pragma once

#include <string>

#include "online/userauthenticator/userauthenticator.h"
#include "platform/cloud/cloudservices.h"

namespace CloudCall {

// The text after the role ID's last colon; the whole ID when it has none ("a:" and "" give "").
std::string UserIDOfRole(const std::string& roleID);

// The authenticator's machine set (EC2, SSM) and storage set (S3) of credentials.
Cloud::Credentials MachineCredentials(const UserAuthenticator& authenticator);
Cloud::Credentials StorageCredentials(const UserAuthenticator& authenticator);

// The outcome of an operation tried without a client (before the first `SetCredentials`, or
// after `ClearCredentials`).
Cloud::Outcome NoClient();

// Sends the request (`send()` reads the handler's client anew each time). A failure named
// exactly "ExpiredToken" renews the log-in; only when that succeeds does `renew()` rebuild
// the client from the renewed credentials and `send()` run once more.
template <class Send, class Renew>
auto SendRenewingExpiredToken(UserAuthenticator* authenticator, Send send, Renew renew) {
  auto outcome = send();
  if (!outcome.success && outcome.exceptionName == "ExpiredToken" && authenticator &&
      authenticator->LogInWithToken() == UserAuthenticator::OK) {
    renew();
    outcome = send();
  }
  return outcome;
}

// An error line `prefix` + `message`, then the location line naming `source` and `line`.
void ReportFailure(const char* source, int line, const std::string& prefix,
                   const std::string& message);

}  // namespace CloudCall
