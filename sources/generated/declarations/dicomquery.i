/* A DICOM archive and a study found on one, as lists carry them. */

%{
#include "pacs/dicomquery.h"
%}

struct DicomServerInfo {
  DicomServerInfo();
};

struct DicomEntry {
  DicomEntry();
};
