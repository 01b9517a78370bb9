// DICOM archives and the studies they hold, as the host lists them, and the archive client:
// the list of archives kept in the settings, study queries (C-FIND) and study retrieval
// (C-MOVE into the retrieval folder, pacs/retrievedicom.h), which the DICOM readers then
// open.
//
// The archive list lives in the setting "dicomServerJsonStr" as a JSON array of objects with
// the string members "name", "aeTitle", "host" and "port"; our own AE title is the setting
// "aeTitle", the port on which retrievals accept the archive's connection "dicomRetrievePort".
// `DICOMQuery` holds no state: every operation reads the settings, opens its own association
// and releases it. Failures are logged and give empty results; no exception leaves an
// operation.
// Thread safety: the operations run on the caller's thread and block until the archive has
// answered (each network wait bounded by the setting "dicomTimeoutSeconds"). One retrieval
// runs at a time per process.
#pragma once

#include <string>
#include <vector>

class DcmDataset;

// One archive (a PACS node). A plain value: copied, assigned and destroyed field by field.
struct DicomServerInfo {
  std::string name;     // display name
  std::string aeTitle;  // the archive's application entity title
  std::string host;     // host name or address
  std::string port;     // TCP port as decimal text
};

// One study found by a query. A plain value.
struct DicomEntry {
  std::string name;  // patient's name
  std::string id;    // patient ID
  std::string studyDate;
  std::string studyID;  // the study instance UID
  std::string studyDescription;
  std::string modality;  // modalities in the study
};

class DICOMQuery {
 public:
  // The archives of "dicomServerJsonStr", in order. A list that does not parse gives none;
  // a number reads as its decimal text; an array or object member reads as "" (warned).
  std::vector<DicomServerInfo> LoadServers();
  // Stores the list (an empty one as null) in "dicomServerJsonStr", which saves the settings
  // and tells the settings' change callback.
  void SaveServers(std::vector<DicomServerInfo> servers);
  // The studies the archive finds for the query's patient name, patient ID, study date and
  // modalities (the archive's matching, wildcards included); `studyID` of each answer is its
  // Study Instance UID. Empty after any failure (logged), also for a port that is not a
  // number ("Could not query %s: %s").
  std::vector<DicomEntry> Query(DicomServerInfo server, DicomEntry query);
  // Empties the retrieval folder (made anew, private to the user) and fetches the study
  // into it. Failures are logged ("Could not load study %s from %s." for a bad port).
  void Load(DicomServerInfo server, std::string patientID, std::string studyID);

 private:
  // Runs the C-FIND of `identifier` and appends the answers to `results`.
  void QueryImpl(const DicomServerInfo& server, DcmDataset& identifier,
                 std::vector<DicomEntry>* results);
};
