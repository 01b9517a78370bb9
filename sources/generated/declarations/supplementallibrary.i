/* The format by which the supplemental library groups its files; the key of the host's
 * supplemental file map, crossing as its integer value.
 */

%{
#include "datalibraries/supplementallibrary.h"
%}

%nodefaultctor SupplementalLibrary;
%nodefaultdtor SupplementalLibrary;
class SupplementalLibrary {
 public:
  enum SupplementalFileFormat { Unknown = 0, PNG = 1, OVC = 2, Folder = 3 };
};
