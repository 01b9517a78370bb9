// Helpers every back-end client shares: blocking calls with a deadline, path components
// from outside, and reply members read after a type test.
// Thread safety: any thread but a request worker (a blocking call there is refused).
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "online/urlrequest.h"

namespace Online {

// Runs the request and waits for its end, at most the setting "webWaitSeconds" (60). A
// deadline or a dropped request gives an ERROR response with code 0.
WebUtils::UrlResponsePtr PerformWithDeadline(WebUtils::UrlRequest request);

// A value from outside as one path component: percent-encoded. False for "", "." and "..",
// which would name no component or the one above.
bool PathComponent(const std::string& value, std::string& component);

// Reads reply members: a member of the wrong type gives the field's default, and the first
// such member of a reply logs `W: <what> reply member "<name>" has an unexpected type`.
class ReplyReader {
 public:
  explicit ReplyReader(const char* what) : m_what(what) {}
  std::string String(const Json::Value& object, const char* name);
  // A string's characters, or a number's decimal text.
  std::string Text(const Json::Value& object, const char* name);
  int32_t Int(const Json::Value& object, const char* name);
  double Number(const Json::Value& object, const char* name);
  bool Bool(const Json::Value& object, const char* name, bool fallback = false);

 private:
  // True when the member is missing (no warning) or of the wanted type.
  bool Check(const Json::Value& member, bool typeOk, const char* name);
  const char* m_what;
  bool m_warned = false;
};

// The value on one line, members in name order, followed by a line feed: the form the
// back end's documents are sent in.
std::string CompactJson(const Json::Value& value);

// A text as a number: "12.5" gives 12.5, "abc" 0.
double NumberFromText(const std::string& text);

}  // namespace Online
