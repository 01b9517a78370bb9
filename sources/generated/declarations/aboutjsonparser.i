/* The About box's list of open-source components, read from "licenses.json": the parser, a
 * licence entry (name, license, website, as lists carry it) and the file's record.
 */

%{
#include "aboutjsonparser.h"
%}

OV_SETTER_REFUSES_NULL(std::vector< AboutJSONParser::AboutLicenseEntry >, OrvantaLibs)

OV_NESTED_NAME(AboutJSONParser, AboutLicenseEntry)
OV_NESTED_NAME(AboutJSONParser, LicenseJson)
class AboutJSONParser {
 public:
  struct AboutLicenseEntry {
    AboutLicenseEntry();
    std::string name;
    std::string license;
    std::string website;
  };
  struct LicenseJson {
    LicenseJson();
    std::string version;
    std::string revisionDate;
    std::vector< AboutJSONParser::AboutLicenseEntry > OrvantaLibs;
    bool isValid;
  };

  AboutJSONParser();
  void ParseAboutInfo();
  std::vector< AboutJSONParser::AboutLicenseEntry > GetLicenseList() const;
  AboutJSONParser::AboutLicenseEntry GetLicenseEntry(std::string name) const;
};
