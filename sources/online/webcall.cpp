/*
 * Runs blocking calls under a time limit and turns outside text and JSON into plain values. A
 * client encodes what it puts in a path, performs the request, then reads the reply through one
 * reader, which tests a type before converting, so an odd reply yields defaults instead of an
 * exception. The reader keeps its warned flag between reads, so one reader serves one reply.
 */
#include "online/webcall.h"

#include <charconv>

#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "online/requestservice.h"
#include "printfunc.h"

namespace Online {

WebUtils::UrlResponsePtr PerformWithDeadline(WebUtils::UrlRequest request) {
  // Zero or a negative setting falls back to 60 seconds.
  int seconds = ConfigManager::GetIntVariable("webWaitSeconds");
  if (seconds <= 0) seconds = 60;
  return WebUtils::Service::GetInstance()->Perform(request, seconds);
}

bool PathComponent(const std::string& value, std::string& component) {
  component.clear();
  if (value.empty() || value == "." || value == "..") return false;
  return WebUtils::UrlEncode(value, component);
}

bool ReplyReader::Check(const Json::Value& member, bool typeOk, const char* name) {
  // A missing member and an explicit null both pass here, so true does not mean the member can be
  // converted: callers test the type again before converting.
  if (member.isNull() || typeOk) return true;
  if (!m_warned) PrintFunc(1, "%s reply member \"%s\" has an unexpected type", m_what, name);
  m_warned = true;
  return false;
}

std::string ReplyReader::String(const Json::Value& object, const char* name) {
  if (!object.isObject()) return "";
  const Json::Value& member = object[name];
  return Check(member, member.isString(), name) && member.isString() ? member.asString() : "";
}

std::string ReplyReader::Text(const Json::Value& object, const char* name) {
  if (!object.isObject()) return "";
  const Json::Value& member = object[name];
  const bool number = member.isNumeric() && !member.isBool();
  if (!Check(member, member.isString() || number, name)) return "";
  if (member.isString()) return member.asString();
  // Whole-valued reals count as integral, so 5.0 gives "5". Negatives fail isUInt64 and take the
  // signed branch: -2 gives "-2".
  if (member.isIntegral())
    return member.isUInt64() ? std::to_string(member.asUInt64()) : std::to_string(member.asInt64());
  if (number) {
    // The shortest text that reads back as the same value.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, member.asDouble());
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    return std::string(text, result.ptr);
  }
  return "";
}

int32_t ReplyReader::Int(const Json::Value& object, const char* name) {
  if (!object.isObject()) return 0;
  const Json::Value& member = object[name];
  // isInt tests the range too: 3000000000 warns and gives 0.
  return Check(member, member.isInt(), name) && member.isInt() ? member.asInt() : 0;
}

double ReplyReader::Number(const Json::Value& object, const char* name) {
  if (!object.isObject()) return 0.0;
  const Json::Value& member = object[name];
  return Check(member, member.isNumeric() && !member.isBool(), name) && member.isNumeric() &&
                 !member.isBool()
             ? member.asDouble()
             : 0.0;
}

bool ReplyReader::Bool(const Json::Value& object, const char* name, bool fallback) {
  if (!object.isObject()) return fallback;
  const Json::Value& member = object[name];
  return Check(member, member.isBool(), name) && member.isBool() ? member.asBool() : fallback;
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  return Json::writeString(compact, value) + "\n";
}

double NumberFromText(const std::string& text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first unusable character: "12.5x" gives 12.5, while " 12.5", "+3" and the
  // overflowing "1e999" give 0.
  return result.ec == std::errc() ? value : 0.0;
}

}  // namespace Online
