/* A licence entry of the About box (name, license, website), as lists carry it. */

%{
#include "aboutjsonparser.h"
%}

%rename(AboutJSONParser_AboutLicenseEntry) AboutJSONParser::AboutLicenseEntry;
%nodefaultctor AboutJSONParser;
%nodefaultdtor AboutJSONParser;
class AboutJSONParser {
 public:
  struct AboutLicenseEntry {
    AboutLicenseEntry();
  };
};
