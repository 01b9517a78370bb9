#include "aws/ssmhandler.h"

#include "aws/cloudcall.h"

namespace {
constexpr char kSsmSource[] = "sources/aws/ssmhandler";
constexpr char kSsmRegion[] = "us-east-2";
}  // namespace

void SSMHandler::MakeClient() {
  m_credentials = CloudCall::MachineCredentials(*m_userAuthenticator);
  m_client = Cloud::GetBackend().MakeCommandClient(m_credentials, kSsmRegion);
}

void SSMHandler::SetCredentials() {
  if (!m_userAuthenticator) return;
  MakeClient();
  m_userID = CloudCall::UserIDOfRole(m_userAuthenticator->GetAwsRoleID());
}

void SSMHandler::ClearCredentials() {
  m_credentials = {};
  m_userID.clear();
  m_client.reset();
}

bool SSMHandler::SendPowerShellCommand(const std::string& instanceID, const std::string& command,
                                       const std::string& workingDirectory) {
  Cloud::CommandRequest request;
  request.instanceIDs = {instanceID};
  request.documentName = "AWS-RunPowerShellScript";
  request.parameters["commands"] = {command};
  if (!workingDirectory.empty()) request.parameters["workingDirectory"] = {workingDirectory};
  const auto outcome = CloudCall::SendRenewingExpiredToken(
      m_userAuthenticator,
      [&]() -> Cloud::ResultOutcome<std::string> {
        if (!m_client) return CloudCall::NoClient();
        return m_client->SendCommandForID(request);
      },
      [this] { MakeClient(); });
  if (!outcome.success) {
    CloudCall::ReportFailure(kSsmSource, __LINE__,
                             "SSM error running PowerShell command: ", outcome.message);
    return false;
  }
  m_lastCommandID = outcome.result;
  return true;
}

std::string SSMHandler::GetCommandStatus(const std::string& commandID,
                                         const std::string& instanceID) {
  const auto outcome = CloudCall::SendRenewingExpiredToken(
      m_userAuthenticator,
      [&]() -> Cloud::ResultOutcome<Cloud::CommandStatus> {
        if (!m_client) return CloudCall::NoClient();
        return m_client->GetCommandStatus(commandID, instanceID);
      },
      [this] { MakeClient(); });
  if (!outcome.success) {
    CloudCall::ReportFailure(kSsmSource, __LINE__,
                             "SSM error reading the command's status: ", outcome.message);
    return {};
  }
  return outcome.result.status;
}
