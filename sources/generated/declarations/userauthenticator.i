/* `UserAuthenticator`: the account, and the records its calls take and keep. The records
 * carry passwords, tokens and keys as the host gives them; nothing here logs them.
 *
 * - `LogInWithToken` with texts takes the user's identity first, then the token.
 * - A new `UserCredentials` is of record version 1. Its two credential sets are answered in
 *   place (they live as long as the record) and set by copying all five texts.
 * - The status callback is the host's object, stored as given.
 */

%{
#include "online/userauthenticator/userauthenticator.h"
%}

OV_NESTED_NAME(UserAuthenticator, AWSCredentials)
OV_NESTED_NAME(UserAuthenticator, UserCredentials)
OV_NESTED_NAME(UserAuthenticator, LoginFields)
OV_NESTED_NAME(UserAuthenticator, NewUserFields)
OV_NESTED_NAME(UserAuthenticator, UpdatePasswordFields)

class UserAuthenticator {
 public:
  struct AWSCredentials {
    AWSCredentials();
    std::string awsTokenID;
    std::string awsTokenSecret;
    std::string awsTokenExpiration;
    std::string awsSessionToken;
    std::string awsRoleID;
  };
  struct UserCredentials {
    int32_t version;
    std::string email;
    std::string userToken;
    std::string userTokenExpiration;
    std::string adminID;
    std::string firstName;
    std::string lastName;
    std::string role;
    bool rememberMe;
  };
  struct LoginFields {
    LoginFields();
    std::string email;
    std::string password;
    bool rememberMe;
  };
  struct NewUserFields {
    NewUserFields();
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string password;
  };
  struct UpdatePasswordFields {
    UpdatePasswordFields();
    std::string oldPassword;
    std::string newPassword;
  };

  UserAuthenticator();
  ~UserAuthenticator();
  int LogIn(UserAuthenticator::LoginFields const &fields);
  int LogInWithToken();
  void LogOut();
  bool IsLoggedIn() const;
  static int CreateNewUser(UserAuthenticator::NewUserFields const &fields);
  static int ResetPassword(std::string const &email);
  int UpdatePassword(UserAuthenticator::UpdatePasswordFields const &fields);
  std::string GetEmail() const;
  std::string GetFirstName() const;
  std::string GetLastName() const;
  std::string GetAdminID() const;
  std::string GetUserToken() const;
  std::string GetAwsTokenID() const;
  std::string GetAwsTokenSecret() const;
  std::string GetAwsTokenExpiration() const;
  std::string GetAwsSessionToken() const;
  std::string GetAwsRoleID() const;
  std::string GetAwsTokenID_DYDB_S3() const;
  std::string GetAwsTokenSecret_DYDB_S3() const;
  std::string GetAwsTokenExpiration_DYDB_S3() const;
  std::string GetAwsSessionToken_DYDB_S3() const;
  std::string GetAwsRoleID_DYDB_S3() const;
  void SetLoginStatusBarCallback(CSharpCallback *callback);
};

%extend UserAuthenticator {
  int LogInWithToken(std::string const &identity, std::string const &token) {
    return $self->LogInWithToken(token, identity);
  }
}

%extend UserAuthenticator::UserCredentials {
  UserCredentials() {
    UserAuthenticator::UserCredentials* credentials = new UserAuthenticator::UserCredentials();
    credentials->version = 1;
    return credentials;
  }
  OV_PLACED_FIELD(UserAuthenticator::AWSCredentials, ec2_ssm_creds)
  OV_PLACED_FIELD(UserAuthenticator::AWSCredentials, dydb_s3_creds)
}
