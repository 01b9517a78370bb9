#include "aws/ec2handler.h"

#include "aws/cloudcall.h"

namespace {
constexpr char kEc2Source[] = "sources/aws/ec2handler";
constexpr char kEc2Region[] = "us-east-2";
}  // namespace

void EC2Handler::MakeClient() {
  m_credentials = CloudCall::MachineCredentials(*m_userAuthenticator);
  m_client = Cloud::GetBackend().MakeMachineClient(m_credentials, kEc2Region);
}

void EC2Handler::SetCredentials() {
  if (!m_userAuthenticator) return;
  MakeClient();
  m_userID = CloudCall::UserIDOfRole(m_userAuthenticator->GetAwsRoleID());
}

void EC2Handler::ClearCredentials() {
  m_credentials = {};
  m_userID.clear();
  m_client.reset();
}

std::vector<EC2Handler::InstanceDetails> EC2Handler::DescribeInstances() {
  const auto outcome = CloudCall::SendRenewingExpiredToken(
      m_userAuthenticator,
      [&]() -> Cloud::ResultOutcome<std::vector<Cloud::Reservation>> {
        if (!m_client) return CloudCall::NoClient();
        return m_client->DescribeInstances("tag:UserID", {m_userID});
      },
      [this] { MakeClient(); });
  std::vector<InstanceDetails> instances;
  if (!outcome.success) {
    CloudCall::ReportFailure(kEc2Source, __LINE__, "EC2 error describing instances: ",
                             outcome.message);
    return instances;
  }
  for (const Cloud::Reservation& reservation : outcome.result)
    for (const Cloud::Instance& instance : reservation.instances)
      instances.push_back({instance.instanceID, instance.stateName});
  return instances;
}

bool EC2Handler::StartInstance(const std::string& instanceID) {
  return ChangeInstance(instanceID, "starting", &Cloud::MachineClient::StartInstances);
}

bool EC2Handler::StopInstance(const std::string& instanceID) {
  return ChangeInstance(instanceID, "stopping", &Cloud::MachineClient::StopInstances);
}

bool EC2Handler::ChangeInstance(
    const std::string& instanceID, const char* verb,
    Cloud::Outcome (Cloud::MachineClient::*change)(const std::vector<std::string>&)) {
  const Cloud::Outcome outcome = CloudCall::SendRenewingExpiredToken(
      m_userAuthenticator,
      [&] { return m_client ? (*m_client.*change)({instanceID}) : CloudCall::NoClient(); },
      [this] { MakeClient(); });
  if (!outcome.success)
    CloudCall::ReportFailure(kEc2Source, __LINE__,
                             std::string("EC2 error ") + verb + " instance " + instanceID + ": ",
                             outcome.message);
  return outcome.success;
}
