#include "qfframework/qfjson.h"

#include <json/reader.h>

#include <exception>
#include <memory>

namespace QF {

bool ParseJson(const char* begin, const char* end, Json::Value& out, std::string* reason) {
  out = Json::Value();
  std::string errors;
  bool parsed = false;
  try {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // The reader counts the values open around the one it reads, the root included.
    builder["stackLimit"] = kMaxJsonDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    parsed = reader->parse(begin, end, &out, &errors);
  } catch (const Json::RuntimeError& e) {
    // The reader's message for its stack limit names a function, not the fault.
    errors = std::string(e.what()).find("stackLimit") != std::string::npos
                 ? "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                 : e.what();
  } catch (const std::exception& e) {
    errors = e.what();
  } catch (...) {
    errors = "the reader failed";
  }
  if (parsed) return true;
  out = Json::Value();
  if (reason) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    *reason = errors.empty() ? std::string("not JSON") : errors;
  }
  return false;
}

bool ParseJson(const std::string& text, Json::Value& out, std::string* reason) {
  return ParseJson(text.data(), text.data() + text.size(), out, reason);
}

}  // namespace QF
