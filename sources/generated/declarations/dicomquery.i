/* DICOM archives, the studies found on them, and the archive client.
 *
 * The records are plain values of text fields, as lists carry them. `DICOMQuery` keeps
 * nothing between calls: it reads and writes the configured archive list, queries one
 * archive and retrieves one study from it.
 */

%{
#include "pacs/dicomquery.h"
%}

struct DicomServerInfo {
  DicomServerInfo();
  std::string name;
  std::string aeTitle;
  std::string host;
  std::string port;
};

struct DicomEntry {
  DicomEntry();
  std::string name;
  std::string id;
  std::string studyDate;
  std::string studyID;
  std::string studyDescription;
  std::string modality;
};

class DICOMQuery {
 public:
  DICOMQuery();
  void Load(DicomServerInfo server, std::string patientID, std::string studyID);
  std::vector< DicomServerInfo > LoadServers();
  std::vector< DicomEntry > Query(DicomServerInfo server, DicomEntry const & query);
  void SaveServers(std::vector< DicomServerInfo > servers);
};
