#include "aws/cloudcall.h"

#include "printfunc.h"

namespace CloudCall {

std::string UserIDOfRole(const std::string& roleID) {
  const size_t colon = roleID.rfind(':');
  return colon == std::string::npos ? roleID : roleID.substr(colon + 1);
}

Cloud::Credentials MachineCredentials(const UserAuthenticator& authenticator) {
  return {authenticator.GetAwsTokenID(), authenticator.GetAwsTokenSecret(),
          authenticator.GetAwsSessionToken()};
}

Cloud::Credentials StorageCredentials(const UserAuthenticator& authenticator) {
  return {authenticator.GetAwsTokenID_DYDB_S3(), authenticator.GetAwsTokenSecret_DYDB_S3(),
          authenticator.GetAwsSessionToken_DYDB_S3()};
}

Cloud::Outcome NoClient() {
  return Cloud::Outcome::Failure("NoCredentials", "no cloud credentials are set");
}

void ReportFailure(const char* source, int line, const std::string& prefix,
                   const std::string& message) {
  PrintFunc(2, "%s%s", prefix.c_str(), message.c_str());
  PrintFuncNoLevel("File:%s\nline:%d\n", source, line);
}

}  // namespace CloudCall
