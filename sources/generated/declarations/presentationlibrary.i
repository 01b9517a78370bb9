/* One presentation of the presentation library, as lists carry it. */

%{
#include "datalibraries/presentationlibrary.h"
%}

OV_NESTED_NAME(PresentationLibrary, PresentationEntry)
%nodefaultctor PresentationLibrary;
%nodefaultdtor PresentationLibrary;
class PresentationLibrary {
 public:
  struct PresentationEntry {
    PresentationEntry();
  };
};
