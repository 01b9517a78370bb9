/* A licence entry of the About box (name, license, website), as lists carry it. */

%{
#include "aboutjsonparser.h"
%}

OV_NESTED_NAME(AboutJSONParser, AboutLicenseEntry)
%nodefaultctor AboutJSONParser;
%nodefaultdtor AboutJSONParser;
class AboutJSONParser {
 public:
  struct AboutLicenseEntry {
    AboutLicenseEntry();
  };
};
