/*
 * Keeps the archive list in the settings, asks an archive for matching studies and starts the
 * retrieval of one. LoadServers and SaveServers are the two directions of one JSON setting. Query
 * builds the identifier and turns exceptions into an empty list; QueryImpl does the network work
 * and may throw. Ports stay text until an operation connects, so a bad one is refused there and
 * not when the list is loaded. A study found by Query is fetched by passing its id and studyID to
 * Load.
 */
#include "pacs/dicomquery.h"

// clang-format off
#include <dcmtk/config/osconfig.h>
// clang-format on
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/dicomtoolkitlog.h"
#include "pacs/retrievedicom.h"
#include "printfunc.h"
#include "qfframework/qfjson.h"

namespace {

// A port number read from the archive list; one outside 1 ... 65535 would reach another port
// (or none) once narrowed, so it is refused like one that is not a number.
template <typename Number>
Number CheckedPort(Number port, const std::string& text) {
  // Compared in the wide type, before the caller narrows it: 65640 cast to 16 bits would become
  // port 104. With std::stoul a text of "-1" wraps to a huge value, which the upper bound refuses
  // too.
  if (port < 1 || port > 65535) throw std::out_of_range("port " + text + " out of range");
  return port;
}

// A member of an archive record as text: numbers and booleans as written, nothing for a
// missing member, and "" with a warning for an array or object.
std::string MemberText(const Json::Value& record, const char* member) {
  // The object test comes first because a record may be any JSON value, such as a bare number, and
  // only an object can be asked for members.
  if (!record.isObject() || !record.isMember(member)) return std::string();
  const Json::Value& value = record[member];
  // asString throws for arrays and objects, so they are answered here; one odd member then costs
  // its own text and not the whole list.
  if (value.isArray() || value.isObject()) {
    PrintFunc(1, "DICOM server list: \"%s\" is not a text", member);
    return std::string();
  }
  return value.isNull() ? std::string() : value.asString();
}

// Reads all values of the element, joined by backslashes, so a study with two modalities gives a
// text like CT\SR. An absent element reads as "".
std::string Attribute(DcmDataset& dataSet, const DcmTagKey& key) {
  OFString value;
  if (dataSet.findAndGetOFStringArray(key, value).bad()) return std::string();
  return std::string(value.c_str());
}

}  // namespace

std::vector<DicomServerInfo> DICOMQuery::LoadServers() {
  const std::string text = ConfigManager::GetStringVariable("dicomServerJsonStr");
  Json::Value document;
  QF::ParseJson(text, document);  // null when it does not parse: no servers

  std::vector<DicomServerInfo> servers;
  // Covers the null of a failed parse, the null SaveServers stores for an empty list, and any
  // other document that is not a list.
  if (!document.isArray()) return servers;
  for (const Json::Value& record : document) {
    servers.push_back(DicomServerInfo{MemberText(record, "name"), MemberText(record, "aeTitle"),
                                      MemberText(record, "host"), MemberText(record, "port")});
  }
  return servers;
}

void DICOMQuery::SaveServers(std::vector<DicomServerInfo> servers) {
  // Starts as null and becomes an array at the first append.
  Json::Value list;
  for (const DicomServerInfo& server : servers) {
    Json::Value record(Json::objectValue);
    record["name"] = server.name;
    record["aeTitle"] = server.aeTitle;
    record["host"] = server.host;
    record["port"] = server.port;
    list.append(record);
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The styled writer's layout (indentation 3, right margin 74) is the one stored so far.
  Json::StyledWriter writer;
#pragma GCC diagnostic pop
  ConfigManager::SetStringVariable("dicomServerJsonStr", writer.write(list));
}

std::vector<DicomEntry> DICOMQuery::Query(DicomServerInfo server, DicomEntry query) {
  // Has to precede the first toolkit call that logs, or its lines would go to the toolkit's own
  // output.
  RouteDicomToolkitLog();
  std::vector<DicomEntry> results;
  DcmDataset identifier;
  identifier.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
  // A zero-length key in a C-FIND identifier matches everything and asks the archive to return the
  // attribute. The same holds for the query's fields below when they are empty, so an empty name
  // does not narrow the search.
  identifier.putAndInsertString(DCM_StudyInstanceUID, "");
  identifier.putAndInsertString(DCM_PatientName, query.name.c_str());
  identifier.putAndInsertString(DCM_PatientID, query.id.c_str());
  identifier.putAndInsertString(DCM_StudyDate, query.studyDate.c_str());
  identifier.putAndInsertString(DCM_StudyID, "");
  identifier.putAndInsertString(DCM_StudyDescription, "");
  identifier.putAndInsertString(DCM_ModalitiesInStudy, query.modality.c_str());
  try {
    QueryImpl(server, identifier, &results);
  } catch (const std::exception& e) {
    // Reached for a port that std::stoi or CheckedPort refuses, among others. Entries appended
    // before the exception are dropped, so the caller gets no partial list.
    PRINTFUNC_LOCATED(1, "Could not query %s: %s", server.host.c_str(), e.what());
    results.clear();
  }
  return results;
}

// Network failures are logged and leave the results without new entries; a bad port throws before
// any connection is tried.
void DICOMQuery::QueryImpl(const DicomServerInfo& server, DcmDataset& identifier,
                           std::vector<DicomEntry>* results) {
  const int port = CheckedPort(std::stoi(server.port), server.port);

  DcmSCU scu;
  scu.setAETitle(ConfigManager::GetStringVariable("aeTitle").c_str());
  scu.setPeerHostName(server.host.c_str());
  scu.setPeerPort(Uint16(port));
  scu.setPeerAETitle(server.aeTitle.c_str());
  scu.setACSETimeout(kAcseTimeoutSeconds);
  // The archive's answers are awaited at most this long each.
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  // The floor of 1 keeps the cast meaningful: a setting of -5 would otherwise become 4294967291
  // seconds.
  scu.setDIMSETimeout(Uint32(std::max(1, ConfigManager::GetIntVariable("dicomTimeoutSeconds"))));

  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, syntaxes);
  scu.addPresentationContext(UID_MOVEStudyRootQueryRetrieveInformationModel, syntaxes);
  scu.addPresentationContext(UID_MOVEPatientRootQueryRetrieveInformationModel, syntaxes);
  scu.addPresentationContext(UID_VerificationSOPClass, syntaxes);

  // Each step goes on after a failure: the find reports what it all came to.
  OFCondition cond = scu.initNetwork();
  if (cond.bad()) DCMNET_ERROR("Unable to set up the network: " << cond.text());
  cond = scu.negotiateAssociation();
  if (cond.bad()) DCMNET_ERROR("Unable to negotiate association: " << cond.text());
  // Passing 0 leaves the choice of the presentation context to the toolkit.
  cond = scu.sendECHORequest(0);
  if (cond.bad()) DCMNET_ERROR("Could not process C-ECHO with the server: " << cond.text());

  T_ASC_PresentationContextID presID = 0;
  // An archive accepts one transfer syntax per context, so each is tried in turn; the lookup
  // answers 0 for a syntax that was not accepted.
  for (const char* syntax :
       {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
        UID_LittleEndianImplicitTransferSyntax}) {
    presID = scu.findPresentationContextID(UID_FINDStudyRootQueryRetrieveInformationModel, syntax);
    if (presID != 0) break;
  }
  if (presID == 0)
    DCMNET_ERROR("There is no uncompressed presentation context for Study Root FIND");

  // The toolkit fills this list with heap objects that belong to this function; the loop at the
  // end frees them whether or not the find succeeded.
  OFList<QRResponse*> responses;
  cond = scu.sendFINDRequest(presID, &identifier, &responses);
  if (cond.good()) {
    DCMNET_INFO("There are " << responses.size() << " studies available");
    for (QRResponse* response : responses) {
      // The response that closes a find carries a status and no data set, so it yields no entry.
      if (response->m_dataset == nullptr) continue;
      DcmDataset& answer = *response->m_dataset;
      DicomEntry entry;
      entry.name = Attribute(answer, DCM_PatientName);
      entry.id = Attribute(answer, DCM_PatientID);
      entry.studyDate = Attribute(answer, DCM_StudyDate);
      // The instance UID and not the Study ID attribute, because Load passes this value on as the
      // StudyInstanceUID key of the retrieval.
      entry.studyID = Attribute(answer, DCM_StudyInstanceUID);
      entry.studyDescription = Attribute(answer, DCM_StudyDescription);
      entry.modality = Attribute(answer, DCM_ModalitiesInStudy);
      results->push_back(entry);
      DCMNET_INFO(entry.name);
    }
  } else {
    DCMNET_ERROR("Unable to retrieve all studies: " << cond.text());
  }
  for (QRResponse* response : responses) delete response;
  if (scu.isConnected()) scu.releaseAssociation();
}

// The folder is emptied before the ports are checked, so a refused port leaves an empty folder and
// not the previous study. RetrieveDICOM logs its own failures, and its result is not used here.
void DICOMQuery::Load(DicomServerInfo server, std::string patientID, std::string studyID) {
  // Emptied first, so that what the readers later find there is this study only; never while
  // another retrieval writes there.
  if (!EmptyRetrievalFolder()) return;

  try {
    const std::string ownTitle = ConfigManager::GetStringVariable("aeTitle");
    const unsigned long port = CheckedPort(std::stoul(server.port), server.port);
    const int listenPort = ConfigManager::GetIntVariable("dicomRetrievePort");
    // Zero is refused here although RetrieveDICOM accepts it, since without a listening port the
    // archive could not deliver the images to this process.
    if (listenPort <= 0 || listenPort > 65535) {
      PRINTFUNC_LOCATED(2, "The DICOM retrieval port %d is not a port", listenPort);
      return;
    }
    RetrieveDICOM(server.host, unsigned(port), server.aeTitle, unsigned(listenPort), ownTitle,
                  patientID, studyID);
  } catch (const std::exception&) {
    PRINTFUNC_LOCATED(1, "Could not load study %s from %s.", studyID.c_str(), server.host.c_str());
  }
}
