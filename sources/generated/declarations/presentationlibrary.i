/* One presentation of the presentation library, as lists carry it. */

%{
#include "datalibraries/presentationlibrary.h"
%}

%nodefaultctor PresentationLibrary;
%nodefaultdtor PresentationLibrary;
class PresentationLibrary {
 public:
  struct PresentationEntry {
    PresentationEntry();
  };
};
