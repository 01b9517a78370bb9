// DICOM archives and the studies they hold, as the host lists them. So far only the two
// records exist; the archive client that fills them comes with the query itself.
// Plain values: copied, assigned and destroyed field by field.
#pragma once

#include <string>

// One archive (a PACS node).
struct DicomServerInfo {
  std::string name;     // display name
  std::string aeTitle;  // the archive's application entity title
  std::string host;     // host name or address
  std::string port;     // TCP port as decimal text
};

// One study found by a query.
struct DicomEntry {
  std::string name;  // patient's name
  std::string id;    // patient ID
  std::string studyDate;
  std::string studyID;  // the study instance UID
  std::string studyDescription;
  std::string modality;  // modalities in the study
};
