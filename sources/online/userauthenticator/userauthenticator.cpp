#include "online/userauthenticator/userauthenticator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include <json/value.h>

#include "online/backendaddress.h"
#include "online/webcall.h"
#include "platform/csharpcallback.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/stringconversions.h"

namespace {

using WebUtils::UrlRequest;

constexpr const char kJsonApi[] = "application/vnd.api+json";
// A cache holds a handful of short texts; anything larger is not one.
constexpr uint64_t kMaxCacheBytes = 1 << 20;

// The strings of the cache in their order: the 13 of the first group, then the 4 of the
// second (whose order differs from the record's).
template <typename Credentials, typename Visit>
void ForEachCachedString(Credentials& c, Visit visit) {
  for (auto* s : {&c.email, &c.userToken, &c.userTokenExpiration}) visit(*s);
  for (auto* set : {&c.ec2_ssm_creds, &c.dydb_s3_creds})
    for (auto* s : {&set->awsTokenID, &set->awsTokenSecret, &set->awsTokenExpiration,
                    &set->awsSessionToken, &set->awsRoleID})
      visit(*s);
  for (auto* s : {&c.firstName, &c.lastName, &c.role, &c.adminID}) visit(*s);
}

// A reply member as text; a member of another type reads as empty (logged once per reply).
void ReadCloudCredentials(const Json::Value& reply, Online::ReplyReader& reader,
                          UserAuthenticator::UserCredentials& c) {
  const auto set = [&](UserAuthenticator::AWSCredentials& creds, const std::string& suffix) {
    creds.awsTokenID = reader.String(reply, ("aws_key_id" + suffix).c_str());
    creds.awsTokenSecret = reader.String(reply, ("aws_key_secret" + suffix).c_str());
    creds.awsTokenExpiration = reader.String(reply, ("aws_key_expiration" + suffix).c_str());
    creds.awsSessionToken = reader.String(reply, ("aws_session_token" + suffix).c_str());
    creds.awsRoleID = reader.String(reply, ("aws_role_id" + suffix).c_str());
  };
  set(c.ec2_ssm_creds, "");
  set(c.dydb_s3_creds, "_dydb_s3");
  c.adminID = reader.String(reply, "admin_id");
}

// A POST to the account service with its two headers; a secret request, as its body or
// path carries a password, an e-mail or a token.
WebUtils::UrlResponsePtr AccountServiceCall(const std::string& url, const Json::Value& body,
                                            const std::string& bearer = "") {
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::POST);
  request.SetUrl(url);
  request.SetSecret(true);
  request.AddHeader("Accept", kJsonApi);
  request.AddHeader("Content-Type", kJsonApi);
  if (!bearer.empty()) request.AddHeader("Authorization", "Bearer " + bearer);
  request.SetData(Online::CompactJson(body));
  return Online::PerformWithDeadline(request);
}

bool HasErrors(const Json::Value& reply) {
  if (!reply.isObject()) return false;
  const Json::Value& errors = reply["errors"];
  return !errors.isNull() && !(errors.isArray() && errors.empty()) &&
         !(errors.isObject() && errors.empty());
}

// The log-in service's address of a path, or "" when "accountBaseUrl" may not be used.
template <typename... Parts>
std::string LogInUrl(const Parts&... parts) {
  const std::string base = Online::BackendAddress("accountBaseUrl");
  return base.empty() ? "" : base + WebUtils::JoinUrl(parts...);
}

// The last piece of a role text split at ":" (adjacent separators count as one).
std::string LastRolePiece(const std::string& role) {
  std::string last, piece;
  for (char c : role + ":") {
    if (c != ':') {
      piece += c;
    } else if (!piece.empty()) {
      last = piece;
      piece.clear();
    }
  }
  return last;
}

}  // namespace

std::string UserAuthenticator::CachePath() {
  return QF::FileSystem::GetAbsolutePath(kCacheFileName, QF::Location::ProgramData).string();
}

bool UserAuthenticator::IsExpired(const std::string& utcTime) {
  std::tm stored{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const int read = std::sscanf(utcTime.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour,
                               &minute, &second);
  if (read < 3) return true;
  stored.tm_year = year - 1900;
  stored.tm_mon = month - 1;
  stored.tm_mday = day;
  stored.tm_hour = hour;
  stored.tm_min = minute;
  stored.tm_sec = second;
  // timegm reads the fields as UTC whatever the local zone (two mktime calls are an hour
  // off across a daylight-saving change). Fields it had to normalise were no valid date.
  std::tm check = stored;
  const time_t storedTime = timegm(&check);
  if (check.tm_year != stored.tm_year || check.tm_mon != stored.tm_mon ||
      check.tm_mday != stored.tm_mday || check.tm_hour != stored.tm_hour ||
      check.tm_min != stored.tm_min || check.tm_sec != stored.tm_sec)
    return true;
  return std::time(nullptr) - storedTime >= 0;
}

std::string UserAuthenticator::EncodeCache(const UserCredentials& credentials) {
  auto* memory = new QF::MemoryFileAppenable();
  QFSerialisation::Stream stream{QF::FileHandle(memory, {}), true, false};
  QFSerialisation::WriteInt(stream, credentials.version);
  ForEachCachedString(credentials,
                      [&](const std::string& s) { QFSerialisation::WriteString(stream, s); });
  QFSerialisation::WriteByte(stream, uint8_t(credentials.rememberMe ? 1 : 0));
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

bool UserAuthenticator::DecodeCache(const std::string& bytes, UserCredentials& credentials) {
  QFSerialisation::Stream stream{
      QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                     {}),
      false, true};
  try {
    QFSerialisation::ReadInt(stream, credentials.version);
    ForEachCachedString(credentials,
                        [&](std::string& s) { QFSerialisation::ReadStringBlock(stream, s); });
    uint8_t remember = 0;
    QFSerialisation::ReadByte(stream, remember);
    credentials.rememberMe = remember != 0;
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

std::string UserAuthenticator::EncodeLogin(const std::string& email, const std::string& password) {
  const std::string credentials = email + ":" + password;
  std::string encoded = Base64Encode(reinterpret_cast<const unsigned char*>(credentials.data()),
                                     unsigned(credentials.size()));
  for (char& c : encoded) {
    if (c == '/') c = '_';
    if (c == '+') c = '-';
  }
  return encoded;
}

UserAuthenticator::UserAuthenticator() {
  m_credentials.version = 1;
  LoadCache();
}

void UserAuthenticator::LoadCache() {
  const std::string path = CachePath();
  std::string bytes;
  bool tooLarge = false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  UserCredentials cached;
  if (!Platform::ReadRegularFile(path, kMaxCacheBytes, bytes, tooLarge) ||
      !DecodeCache(bytes, cached)) {
    DeleteCache();
    PrintFunc(1, "Credential cache is damaged and was removed");
    return;
  }
  m_credentials = cached;
  if (IsExpired(m_credentials.ec2_ssm_creds.awsTokenExpiration) ||
      IsExpired(m_credentials.dydb_s3_creds.awsTokenExpiration))
    LogInWithToken();
}

void UserAuthenticator::DeleteCache() {
  const std::string path = CachePath();
  struct stat info {};
  // Only the file (or a link in its place) goes: a folder of that name is not the cache.
  if (lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) unlink(path.c_str());
}

void UserAuthenticator::ClearAccount() {
  m_credentials = UserCredentials();
  DeleteCache();
}

UserAuthenticator::Result UserAuthenticator::SendLogInRequest(const std::string& url,
                                                              bool fullUpdate) {
  Result result = NO_REPLY;
  if (!url.empty()) {
    UrlRequest request = UrlRequest::Create();
    request.SetMethod(UrlRequest::POST);
    request.SetUrl(url);
    request.SetSecret(true);  // the credentials travel in the path
    request.AddHeader("Accept", kJsonApi);
    const WebUtils::UrlResponsePtr response = Online::PerformWithDeadline(request);
    // The body decides, not the status: a refusal comes as 4xx with a JSON body.
    const Json::Value reply = response->ParseJson();
    if (!reply.isNull()) {
      const Json::Value& token = reply.isObject() ? reply["user_token"] : Json::Value::null;
      if (token.isString() && !token.asString().empty()) {
        Online::ReplyReader reader("Log-in");
        UserCredentials& c = m_credentials;
        if (fullUpdate) {
          c.userToken = token.asString();
          c.userTokenExpiration = reader.String(reply, "user_token_expiration");
          c.firstName = reader.String(reply, "first_name");
          c.lastName = reader.String(reply, "last_name");
          c.role = reader.String(reply, "user_role");
          c.email = reader.String(reply, "user_email");
        }
        ReadCloudCredentials(reply, reader, c);
        result = OK;
      } else {
        result = REJECTED;
      }
    }
  }
  if (result != OK || !m_credentials.rememberMe) {
    DeleteCache();
  } else {
    const std::string path = CachePath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (!Platform::ReplaceFileContent(path, EncodeCache(m_credentials), 0600))
      PrintFunc(1, "Credential cache could not be written");
  }
  return result;
}

UserAuthenticator::Result UserAuthenticator::LogIn(const LoginFields& fields) {
  m_credentials.email = fields.email;
  m_credentials.rememberMe = fields.rememberMe;
  return SendLogInRequest(LogInUrl("login", EncodeLogin(fields.email, fields.password)), true);
}

UserAuthenticator::Result UserAuthenticator::LogInWithToken(const std::string& token,
                                                            const std::string& identifier) {
  std::string tokenPart, identifierPart;
  if (!Online::PathComponent(token, tokenPart) ||
      !Online::PathComponent(identifier, identifierPart)) {
    PrintFunc(1, "Token log-in refused: the token or its identifier is empty");
    return NO_REPLY;
  }
  const Result result =
      SendLogInRequest(LogInUrl("loginWithToken", tokenPart, identifierPart), true);
  if (result == OK && m_loginStatusCallback) m_loginStatusCallback->PerformVoidCallback();
  return result;
}

UserAuthenticator::Result UserAuthenticator::LogInWithToken() {
  if (IsExpired(m_credentials.userTokenExpiration)) {
    ClearAccount();
    return NOT_LOGGED_IN;
  }
  std::string tokenPart, identifierPart;
  if (!Online::PathComponent(m_credentials.userToken, tokenPart) ||
      !Online::PathComponent(LastRolePiece(m_credentials.ec2_ssm_creds.awsRoleID),
                             identifierPart)) {
    PrintFunc(1, "Cloud credentials cannot be refreshed: no token or role is held");
    return NO_REPLY;
  }
  return SendLogInRequest(LogInUrl("loginWithToken", tokenPart, identifierPart), false);
}

int UserAuthenticator::LogOut() {
  ClearAccount();
  return 0;
}

UserAuthenticator::Result UserAuthenticator::CreateNewUser(const NewUserFields& fields) {
  const std::string base = Online::BackendAddress("accountServiceUrl");
  if (base.empty()) return NO_REPLY;
  Json::Value body;
  body["data"]["type"] = "users";
  Json::Value& attributes = body["data"]["attributes"];
  attributes["firstName"] = fields.firstName;
  attributes["lastName"] = fields.lastName;
  attributes["email"] = fields.email;
  attributes["password"] = fields.password;
  const Json::Value reply =
      AccountServiceCall(base + WebUtils::JoinUrl("users"), body)->ParseJson();
  if (reply.isNull()) return NO_REPLY;
  if (!HasErrors(reply)) return OK;
  const Json::Value& errors = reply["errors"];
  const Json::Value& first = errors.isArray() ? errors[0] : Json::Value::null;
  const Json::Value& code = first.isObject() ? first["code"] : Json::Value::null;
  if (code.isString() && code.asString() == "EMAIL_INVALID") return EMAIL_INVALID;
  if (code.isString() && code.asString() == "EMAIL_TAKEN") return EMAIL_TAKEN;
  return NO_REPLY;
}

int UserAuthenticator::ResetPassword(const std::string& email) {
  const std::string base = Online::BackendAddress("accountServiceUrl");
  if (base.empty()) return 0;
  Json::Value body;
  body["meta"]["email"] = email;
  body["meta"]["deliver"] = true;
  AccountServiceCall(base + WebUtils::JoinUrl("passwords"), body);
  return 0;
}

UserAuthenticator::Result UserAuthenticator::UpdatePassword(const UpdatePasswordFields& fields) {
  if (m_credentials.userToken.empty()) return NOT_LOGGED_IN;
  const std::string base = Online::BackendAddress("accountServiceUrl");
  std::string emailPart;
  if (base.empty() || !Online::PathComponent(m_credentials.email, emailPart)) return NO_REPLY;
  Json::Value body;
  body["meta"]["oldPassword"] = fields.oldPassword;
  body["meta"]["newPassword"] = fields.newPassword;
  const Json::Value reply =
      AccountServiceCall(base + WebUtils::JoinUrl("users", emailPart, "actions", "update-password"),
                         body, m_credentials.userToken)
          ->ParseJson();
  if (reply.isNull()) return NO_REPLY;
  return HasErrors(reply) ? REJECTED : OK;
}
