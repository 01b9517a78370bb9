/*
 * Talks to the room directory through blocking web requests and turns its replies into room
 * records, access codes or a yes or no. An operation checks or encodes its arguments, has
 * DirectoryUrl build the address, sends it with Call and tests the result with Answered. A missing
 * base address travels as an empty string and then as a null response, so it ends in the same
 * branch as a bad status. Access codes come from drawing random candidates and comparing them with
 * the directory's list. Removing the token file stands apart and makes no request.
 */
#include "multiplayer/serversecretaryrelay.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cmath>


#include "network/str2ip.h"
#include "online/backendaddress.h"
#include "online/webcall.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "statesync/istateprocessor.h"

bool ServerSecretaryRelay::IsValidAccessCode(const std::string& code) {
  return code.size() == kAccessCodeLength && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

// Random bytes become characters by remainder: byte 40 gives 40 % 36 = 4, the character '4', and
// byte 251 gives 35, 'z'. Bytes 252 to 255 would land on '0' to '3' once more and favour them,
// hence the redraw.
std::string ServerSecretaryRelay::GenerateAccessCode() {
  // sizeof counts the terminating NUL as well, so this is 37 - 1 = 36.
  constexpr unsigned kAlphabetSize = sizeof(kAccessCodeAlphabet) - 1;
  // Bytes of 252 and above are redrawn: 252 is the largest multiple of 36 below 256.
  constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
  std::string code;
  uint8_t bytes[16];
  while (code.size() < kAccessCodeLength) {
    const ssize_t got = getrandom(bytes, sizeof bytes, 0);
    // A signal may interrupt the call, and the draw is then repeated. Other errors and a result of
    // zero bytes end the function, as the loop could otherwise spin without progress.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      PrintFunc(2, "No random source for an access code");
      return "";
    }
    // Goes by the count delivered, since getrandom may return fewer bytes than asked for and the
    // rest of the array would hold no fresh data. Rejected bytes leave the code short, and the
    // outer loop then draws again.
    for (ssize_t i = 0; i < got && code.size() < kAccessCodeLength; ++i)
      if (bytes[i] < kLimit) code += kAccessCodeAlphabet[bytes[i] % kAlphabetSize];
  }
  return code;
}

std::string ServerSecretaryRelay::ChooseAccessCode(const std::vector<std::string>& inUse,
                                                   const std::function<std::string()>& draw) {
  // A failed draw gives "", which does not pass the validity check and uses up one try, so the
  // bound also ends the search when the random source stays down.
  for (int i = 0; i < kMaxAccessCodeDraws; ++i) {
    std::string code = draw();
    if (IsValidAccessCode(code) && std::find(inUse.begin(), inUse.end(), code) == inUse.end())
      return code;
  }
  PrintFunc(2, "No free access code after %d draws", kMaxAccessCodeDraws);
  return "";
}

bool ServerSecretaryRelay::DeleteTokenPath() {
  const std::string path =
      QF::FileSystem::GetAbsolutePath("token.json", QF::Location::ProgramData).string();
  struct stat info {};
  // lstat looks at a link itself and not at its target. A dangling link is therefore still found,
  // and unlink below removes the link while its target stays.
  if (lstat(path.c_str(), &info) != 0) return false;
  // Only a file or a link: a folder of that name is not the token and is not emptied.
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

namespace {

using WebUtils::UrlRequest;

// The directory's address for an action and its (already checked) arguments; "" when the
// base address may not be used.
template <typename... Parts>
std::string DirectoryUrl(const char* action, const Parts&... arguments) {
  const std::string base = Online::BackendAddress("roomDirectoryBaseUrl");
  if (base.empty()) return "";
  return base + WebUtils::JoinUrl("serverApp", action, arguments...);
}

// Runs a request without a body; null when the address may not be used.
WebUtils::UrlResponsePtr Call(UrlRequest::Method method, const std::string& url,
                              const std::string& data = "") {
  if (url.empty()) return nullptr;
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(method);
  request.SetUrl(url);
  // GetServerInfos is the one caller here that passes a body; the others put their arguments in
  // the address.
  if (!data.empty()) request.SetData(data);
  return Online::PerformWithDeadline(request);
}

bool Answered(const WebUtils::UrlResponsePtr& response) {
  return response && response->GetResponseCode() == 200;
}

// Four decimal parts of at most three digits, each 0-255.
bool IsDottedQuad(const std::string& text) {
  int parts = 0, digits = 0, value = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + (c - '0');
      if (value > 255) return false;
      ++digits;
    } else {
      return false;
    }
  }
  // No dot follows the last part, so its digits are checked here: "1.2.3." has three dots but
  // fails, and "1.2.3" fails with two.
  return parts == 3 && digits > 0;
}

// A room from one reply element; false when its address is unusable.
bool ReadRoom(const Json::Value& element, Online::ReplyReader& reader, ServerInfo& room) {
  std::string address = reader.String(element, "public_ip");
  room.name = reader.String(element, "instance_id");
  room.region = reader.String(element, "region");
  room.userCount = reader.Int(element, "usercount");
  room.procHash = reader.String(element, "proc_hash");
  // A room without an address still counts as read and keeps the default address; a text that is
  // present but malformed is refused.
  if (address.empty()) return true;
  if (!IsDottedQuad(address)) {
    PrintFunc(1, "Room directory: room \"%s\" has no usable address", room.name.c_str());
    return false;
  }
  room.address = str2ip(address);
  return true;
}

}  // namespace

std::vector<ServerInfo> ServerSecretaryRelay::GetServerInfos() {
  std::vector<ServerInfo> rooms;
  Json::Value body(Json::objectValue);
  body["Processor hash"] = StateProcessorRegister::GetProcessorHash();
  const auto response =
      Call(UrlRequest::POST, DirectoryUrl("prepareAndSendRooms"), Online::CompactJson(body));
  if (!Answered(response)) return rooms;
  const Json::Value reply = response->ParseJson();
  if (!reply.isArray()) return rooms;
  Online::ReplyReader reader("Room directory");
  for (const Json::Value& element : reply) {
    ServerInfo room;
    // One unusable element costs just that room; the rest of the list is kept.
    if (ReadRoom(element, reader, room)) rooms.push_back(std::move(room));
  }
  return rooms;
}

ServerInfo ServerSecretaryRelay::FindPrivateRoom(const std::string& accessCode) {
  ServerInfo room;
  // Set first so that each early return below reports "DNE"; the record is reset once the
  // directory has answered with 200.
  room.name = "DNE";
  if (!IsValidAccessCode(accessCode)) return room;
  const auto response = Call(UrlRequest::POST, DirectoryUrl("findPrivateInstance", accessCode));
  if (!Answered(response)) return room;
  room = ServerInfo();
  Online::ReplyReader reader("Room directory");
  ReadRoom(response->ParseJson(), reader, room);
  return room;
}

std::string ServerSecretaryRelay::GetAccessCode() const {
  std::vector<std::string> inUse;
  const auto response = Call(UrlRequest::GET, DirectoryUrl("getAccessCodes"));
  if (Answered(response)) {
    const Json::Value reply = response->ParseJson();
    if (reply.isArray())
      for (const Json::Value& code : reply)
        if (code.isString()) inUse.push_back(code.asString());
  }
  return ChooseAccessCode(inUse, &GenerateAccessCode);
}

bool ServerSecretaryRelay::SchedulePrivateInstance(const PrivateRoomInfo& info) const {
  std::string owner;
  if (!IsValidAccessCode(info.accessCode) || !Online::PathComponent(m_ownerKey, owner))
    return false;
  // Rounded up before the conversion, which alone would cut off the fraction: 1.25 is sent as 2,
  // and 2.0 stays 2.
  const int16_t duration = int16_t(std::ceil(info.duration));
  // These values are told apart by their position in the path, so their order is part of the
  // request. The access code goes in unencoded because the check above admits just digits and
  // lower-case letters.
  const auto response =
      Call(UrlRequest::POST, DirectoryUrl("schedulePrivateInstance", std::to_string(info.year),
                                          std::to_string(info.month), std::to_string(info.day),
                                          std::to_string(info.hour), std::to_string(info.minute),
                                          info.accessCode, owner, std::to_string(duration),
                                          StateProcessorRegister::GetProcessorHash()));
  return Answered(response);
}

std::vector<PrivateRoomInfo> ServerSecretaryRelay::GetPrivateRooms() const {
  std::vector<PrivateRoomInfo> rooms;
  std::string owner;
  if (!Online::PathComponent(m_ownerKey, owner)) return rooms;
  const auto response = Call(UrlRequest::POST, DirectoryUrl("getScheduledRoomsForKey", owner));
  if (!Answered(response)) return rooms;
  const Json::Value reply = response->ParseJson();
  if (!reply.isArray()) return rooms;
  Online::ReplyReader reader("Room directory");
  for (const Json::Value& element : reply) {
    PrivateRoomInfo room;
    room.year = reader.Int(element, "year");
    room.month = reader.Int(element, "month");
    room.day = reader.Int(element, "day");
    room.hour = reader.Int(element, "hour");
    room.minute = reader.Int(element, "minute");
    room.accessCode = reader.String(element, "accessCode");
    rooms.push_back(std::move(room));
  }
  return rooms;
}

bool ServerSecretaryRelay::DeleteScheduledRoom(const std::string& room) {
  std::string component;
  if (!Online::PathComponent(room, component)) return false;
  // Success rests on the status alone; the reply's body is not read.
  return Answered(Call(UrlRequest::POST, DirectoryUrl("cancelScheduledRoom", component)));
}

bool ServerSecretaryRelay::checkValidRoomHash(const std::string& roomHash) {
  std::string component;
  if (!Online::PathComponent(roomHash, component)) return false;
  const auto response = Call(UrlRequest::GET, DirectoryUrl("checkValidRoomHash", component));
  if (!Answered(response)) return false;
  std::string text;
  response->GetDataAsString(text);
  // Status 200 means just that the question was answered; the verdict is in the text. The
  // comparison is exact, so "true", or "True" followed by a line break, counts as false.
  return text == "True";
}
