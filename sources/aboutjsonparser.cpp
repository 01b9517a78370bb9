#include "aboutjsonparser.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"

namespace {

constexpr const char* kFileName = "licenses.json";

// A member as text: "" when it is missing or not a string (asString would throw on
// objects and arrays).
std::string StringMember(const Json::Value& object, const char* key) {
  if (!object.isObject()) return "";
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : "";
}

void ParseWarning(const std::string& why, int line) {
  PrintFunc(1, "Failed to parse %s: %s", kFileName, why.c_str());
  PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, line);
}

}  // namespace

void AboutJSONParser::ParseAboutInfo() {
  m_licenses.clear();
  PrintFunc(0, "Reading Licenses JSON file: %s", kFileName);
  QF::FileHandle file =
      QF::FileSystem::OpenFile(kFileName, QF::IFile::FILE_READ, QF::Location::Resources);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(1, "Missing About JSON file: %s", kFileName);
    return;
  }
  std::string text = file.ReadToString();

  Json::Value root;
  std::string errors;
  if (!QF::ParseJson(text, root, &errors)) {
    ParseWarning(errors, __LINE__);
    return;
  }
  if (!root.isObject()) {
    ParseWarning("the document is not a JSON object", __LINE__);
    return;
  }

  LicenseJson json;
  json.version = StringMember(root, "version");
  json.revisionDate = StringMember(root, "revisionDate");
  const Json::Value& libs = root["OrvantaLibs"];
  if (!libs.isNull() && !libs.isArray()) {
    ParseWarning("\"OrvantaLibs\" is not an array", __LINE__);
    return;
  }
  for (const Json::Value& lib : libs) {
    AboutLicenseEntry entry;
    entry.license = StringMember(lib, "license");
    entry.name = StringMember(lib, "name");
    entry.website = StringMember(lib, "website");
    json.OrvantaLibs.push_back(std::move(entry));
  }
  json.isValid = true;
  m_licenses = std::move(json.OrvantaLibs);
}

std::vector<AboutJSONParser::AboutLicenseEntry> AboutJSONParser::GetLicenseList() const {
  return m_licenses;
}

AboutJSONParser::AboutLicenseEntry AboutJSONParser::GetLicenseEntry(std::string name) const {
  for (const AboutLicenseEntry& entry : m_licenses)
    if (entry.name == name) return entry;
  return {};
}
