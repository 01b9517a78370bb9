// UserAuthenticator: the signed-in user's account.
//
// It holds the user's identity, session token and two sets of temporary cloud credentials,
// logs a user in with e-mail and password or with a token, refreshes the cloud credentials,
// creates accounts and resets and changes passwords, and remembers the account across runs
// in the owner-only credential cache "UserAuth_1_8_0.bin" (per-user program data). Log-ins
// go to the setting "accountBaseUrl", the account service to "accountServiceUrl"; an unset
// or refused address sends nothing and gives the call's failure value. Every call blocks
// its caller until the reply, at most "webWaitSeconds".
//
// Secrets: the log-in, token log-in and password change are secret requests (their paths
// and headers never reach the log), and no password, token or key is formatted into a log
// line. The cache is written through a replacement file of mode 0600 and read without
// following a link; a damaged cache is removed and the account starts logged out.
//
// Thread safety: one thread at a time calls the methods; the record has no lock, so no
// other thread reads it while a call is under way. The status callback is the host's and
// is neither owned nor freed.
#pragma once

#include <cstdint>
#include <string>

class CSharpCallback;

class UserAuthenticator {
 public:
  struct AWSCredentials {
    std::string awsTokenID;
    std::string awsTokenSecret;
    std::string awsTokenExpiration;
    std::string awsSessionToken;
    std::string awsRoleID;
    bool operator==(const AWSCredentials&) const = default;
  };

  struct UserCredentials {
    int32_t version = 0;
    std::string email;
    std::string userToken;
    std::string userTokenExpiration;  // "YYYY-MM-DDThh:mm:ss", UTC
    AWSCredentials ec2_ssm_creds;
    AWSCredentials dydb_s3_creds;
    std::string adminID;
    std::string firstName;
    std::string lastName;
    std::string role;
    bool rememberMe = false;
    bool operator==(const UserCredentials&) const = default;
  };

  struct LoginFields {
    std::string email;
    std::string password;
    bool rememberMe = false;
  };
  struct NewUserFields {
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string password;
  };
  struct UpdatePasswordFields {
    std::string oldPassword;
    std::string newPassword;
  };

  enum Result : int32_t {
    OK = 0,
    NOT_LOGGED_IN = 1,  // no user token held, or it has expired
    REJECTED = 2,       // a JSON reply without a token, or with errors
    EMAIL_INVALID = 3,
    EMAIL_TAKEN = 4,
    NO_REPLY = 5,  // no usable JSON reply, or an unlisted error code
  };

  static constexpr const char kCacheFileName[] = "UserAuth_1_8_0.bin";

  // Loads the cache when there is one and refreshes stale cloud credentials (which waits
  // for the back end). Never throws: a damaged cache is removed with a warning.
  UserAuthenticator();
  UserAuthenticator(const UserAuthenticator&) = delete;
  UserAuthenticator& operator=(const UserAuthenticator&) = delete;

  // Stores the e-mail and `rememberMe`, then logs in with both credentials. On OK with
  // `rememberMe` the cache is rewritten; otherwise it is deleted.
  Result LogIn(const LoginFields& fields);
  // Logs in with a token and its identifier; on OK calls the status callback's
  // `PerformVoidCallback` once, when one is set. NO_REPLY without a request when a
  // component is "", "." or "..".
  Result LogInWithToken(const std::string& token, const std::string& identifier);
  // The refresh: only the cloud credentials and the admin identifier change. An expired
  // user token logs out (cache removed, no request) and gives NOT_LOGGED_IN.
  Result LogInWithToken();
  // Clears the account (the status callback stays) and removes the cache. Always 0.
  int LogOut();
  static Result CreateNewUser(const NewUserFields& fields);
  // Asks the service to mail a reset link. Always 0, whatever the answer.
  static int ResetPassword(const std::string& email);
  // NOT_LOGGED_IN without a request while no user token is held.
  Result UpdatePassword(const UpdatePasswordFields& fields);
  bool IsLoggedIn() const { return !m_credentials.userToken.empty(); }
  void SetLoginStatusBarCallback(CSharpCallback* callback) { m_loginStatusCallback = callback; }

  std::string GetEmail() const { return m_credentials.email; }
  std::string GetUserToken() const { return m_credentials.userToken; }
  std::string GetFirstName() const { return m_credentials.firstName; }
  std::string GetLastName() const { return m_credentials.lastName; }
  std::string GetAdminID() const { return m_credentials.adminID; }
  std::string GetAwsTokenID() const { return m_credentials.ec2_ssm_creds.awsTokenID; }
  std::string GetAwsTokenSecret() const { return m_credentials.ec2_ssm_creds.awsTokenSecret; }
  std::string GetAwsTokenExpiration() const {
    return m_credentials.ec2_ssm_creds.awsTokenExpiration;
  }
  std::string GetAwsSessionToken() const { return m_credentials.ec2_ssm_creds.awsSessionToken; }
  std::string GetAwsRoleID() const { return m_credentials.ec2_ssm_creds.awsRoleID; }
  std::string GetAwsTokenID_DYDB_S3() const { return m_credentials.dydb_s3_creds.awsTokenID; }
  std::string GetAwsTokenSecret_DYDB_S3() const {
    return m_credentials.dydb_s3_creds.awsTokenSecret;
  }
  std::string GetAwsTokenExpiration_DYDB_S3() const {
    return m_credentials.dydb_s3_creds.awsTokenExpiration;
  }
  std::string GetAwsSessionToken_DYDB_S3() const {
    return m_credentials.dydb_s3_creds.awsSessionToken;
  }
  std::string GetAwsRoleID_DYDB_S3() const { return m_credentials.dydb_s3_creds.awsRoleID; }
  const UserCredentials& GetCredentials() const { return m_credentials; }

  // True when the UTC time "YYYY-MM-DDThh:mm:ss" has passed, and for a text that is no
  // valid date (empty, "2024-13-45T99:99:99").
  static bool IsExpired(const std::string& utcTime);
  // The cache's bytes: int32 version, 13 strings (e-mail, token, its expiration, the five
  // fields of each credential set), 4 strings (first, last name, role, admin), 1 byte.
  static std::string EncodeCache(const UserCredentials& credentials);
  // False, leaving `credentials` unspecified, for bytes that end early or hold a string
  // longer than the bytes left.
  static bool DecodeCache(const std::string& bytes, UserCredentials& credentials);
  // The log-in component: Base64 of "email:password", "/" as "_" and "+" as "-".
  static std::string EncodeLogin(const std::string& email, const std::string& password);
  static std::string CachePath();

 private:
  // Sends a log-in (url "" sends nothing) and keeps or removes the cache by its outcome.
  Result SendLogInRequest(const std::string& url, bool fullUpdate);
  void LoadCache();
  void ClearAccount();
  static void DeleteCache();

  UserCredentials m_credentials;
  CSharpCallback* m_loginStatusCallback = nullptr;  // the host's
};
