/*
 * Fetches one study with a C-MOVE and stores the images the archive sends back over separate
 * connections. RetrieveDICOM takes the single retrieval slot, fills the key data set and calls
 * Retrieve, which opens the association and hands over to MoveSCU. While MoveSCU waits in the
 * toolkit, SubOperationCallback accepts a sub-association or serves a command on it, and
 * StoreCallback turns each image into a file. A SilenceWatch thread cuts the connections when
 * nothing arrives. The Retrieval struct carries the state the callbacks share.
 */
#include "pacs/retrievedicom.h"

// clang-format off
#include <dcmtk/config/osconfig.h>
// clang-format on
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/oflog/oflog.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/dicomtoolkitlog.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// Largest protocol data unit, in bytes, that we offer to receive, on our own association and on
// the archive's sub-associations alike.
constexpr long kMaxPdu = 16384;

// The sub-association's transfer syntaxes, most preferred first: JPEG 2000, JPEG baseline
// and lossless, JPEG-LS, RLE, MPEG-2/4 and HEVC, deflated, then the uncompressed ones.
const char* kStoreTransferSyntaxes[] = {"1.2.840.10008.1.2.4.91",
                                        "1.2.840.10008.1.2.4.90",
                                        "1.2.840.10008.1.2.4.51",
                                        "1.2.840.10008.1.2.4.50",
                                        "1.2.840.10008.1.2.4.70",
                                        "1.2.840.10008.1.2.4.81",
                                        "1.2.840.10008.1.2.4.80",
                                        "1.2.840.10008.1.2.5",
                                        "1.2.840.10008.1.2.4.100",
                                        "1.2.840.10008.1.2.4.101",
                                        "1.2.840.10008.1.2.4.102",
                                        "1.2.840.10008.1.2.4.103",
                                        "1.2.840.10008.1.2.4.104",
                                        "1.2.840.10008.1.2.4.105",
                                        "1.2.840.10008.1.2.4.106",
                                        "1.2.840.10008.1.2.4.107",
                                        "1.2.840.10008.1.2.4.108",
                                        "1.2.840.10008.1.2.1.99",
                                        UID_LittleEndianExplicitTransferSyntax,
                                        UID_BigEndianExplicitTransferSyntax,
                                        UID_LittleEndianImplicitTransferSyntax};
// Computed from the array, so an added syntax is offered without touching a number; it is 21 with
// the entries above.
constexpr int kStoreTransferSyntaxCount =
    int(sizeof(kStoreTransferSyntaxes) / sizeof(kStoreTransferSyntaxes[0]));

// Created at first use, not at program start, and shared by the whole retrieval code.
OFLogger& MoveLog() {
  static OFLogger logger = OFLog::getLogger("dcmtk.apps.movescu");
  return logger;
}

// A child of the logger above by its dotted name, so it takes that logger's level unless it has
// one of its own.
OFLogger& ProgressLog() {
  static OFLogger logger = OFLog::getLogger("dcmtk.apps.movescu.progress");
  return logger;
}

// The identifier's keys, kept for the life of the process and replaced by every retrieval.
DcmDataset& KeyDataSet() {
  // Allocated and never deleted, so no static destructor touches it at exit. It has no lock of its
  // own: RetrieveDICOM changes it only while it holds the retrieval slot, and MoveSCU reads it
  // within that span.
  static DcmDataset* keys = new DcmDataset();
  return *keys;
}

// Adds "name=value" or "gggg,eeee=value" to the keys, replacing an element of that tag.
// Problems are logged as warnings and skip the key.
void AddKey(const std::string& text) {
  // Splits at the first equals sign, so the value may hold more of them: "PatientID=A=B" gives the
  // name PatientID and the value "A=B". Without any sign the whole text is the name and the value
  // is empty.
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
  unsigned group = 0, element = 0;
  DcmTagKey key;
  // Both numbers must match for the hexadecimal form. "0010,0020" gives 2 and is used as a tag;
  // "AccessionNumber" reads its first four letters as one number, stops at the "s" and gives 1, so
  // it goes to the dictionary.
  if (std::sscanf(name.c_str(), "%x,%x", &group, &element) == 2) {
    key = DcmTagKey(Uint16(group), Uint16(element));
  } else {
    // The dictionary is shared by the process, hence the read lock. The key is copied out before
    // the unlock; afterwards the entry pointer is only compared with null and not followed.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = dictionary.findEntry(name.c_str());
    if (entry != nullptr) key = entry->getKey();
    dcmDataDict.rdunlock();
    if (entry == nullptr) {
      OFLOG_WARN(MoveLog(), "bad key format or dictionary name not found in dictionary: " << name);
      return;
    }
  }
  char where[32];
  std::snprintf(where, sizeof where, "(%04x,%04x)", key.getGroup(), key.getElement());
  const DcmTag tag(key);
  if (tag.error() != EC_Normal) {
    OFLOG_WARN(MoveLog(), "unknown tag: " << where);
    return;
  }
  DcmElement* elem = DcmItem::newDicomElement(tag);
  if (elem == nullptr) {
    OFLOG_WARN(MoveLog(), "cannot create element for tag: " << where);
    return;
  }
  // An empty value leaves the element at zero length, which is still inserted as a key. On failure
  // the element belongs to nobody yet and has to be deleted here.
  if (!value.empty() && elem->putString(value.c_str()).bad()) {
    OFLOG_WARN(MoveLog(), "cannot put tag value: " << where << "=\"" << value << "\"");
    delete elem;
    return;
  }
  // With OFTrue an element of the same tag is replaced. The data set owns the new element only if
  // the insertion succeeds, so the failure branch frees it.
  if (KeyDataSet().insert(elem, OFTrue).bad()) {
    OFLOG_WARN(MoveLog(), "cannot insert tag: " << where);
    delete elem;
  }
}

// A UID that can name a file: 1 to 64 digits and single dots, a digit at both ends.
bool IsPlainUid(const char* uid) {
  const size_t length = std::strlen(uid);
  // The empty case must be settled first, because the next test reads the character at length - 1.
  // With digits and dots only, a UID cannot hold a path separator or form a parent folder's name.
  if (length == 0 || length > 64) return false;
  if (!std::isdigit(static_cast<unsigned char>(uid[0])) ||
      !std::isdigit(static_cast<unsigned char>(uid[length - 1])))
    return false;
  for (size_t i = 0; i < length; ++i) {
    if (uid[i] == '.') {
      // The index i - 1 is in range: the first character is known to be a digit, so a dot is met
      // at index 1 or later. "1.2..3" is refused at index 4.
      if (uid[i - 1] == '.') return false;
    } else if (!std::isdigit(static_cast<unsigned char>(uid[i]))) {
      return false;
    }
  }
  return true;
}

// AE titles may arrive padded with spaces that carry no meaning. Both sides of a title comparison
// pass through here; inner spaces stay, so " MY PACS " becomes "MY PACS".
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

// The descriptor of an association's connection, which the toolkit keeps to itself.
struct SocketPeek : DcmTransportConnection {
  // C++ lets a derived class name a protected member of its base through its own type. The
  // resulting member pointer has the base's type, so it works on any connection, and no SocketPeek
  // object is ever created.
  static int Of(DcmTransportConnection* connection) {
    return int((connection->*(&SocketPeek::getSocket))());
  }
};

// Answers -1 when the association has no transport connection. Watch does not store that value, so
// a Forget with it erases nothing.
int SocketOf(T_ASC_Association* assoc) {
  DcmTransportConnection* connection = DUL_getTransportConnection(assoc->DULassociation);
  return connection == nullptr ? -1 : SocketPeek::Of(connection);
}

// Ends the waits of a retrieval whose archive stays silent: after `bound` without any
// traffic it shuts the watched connections down, so that the toolkit's blocking waits
// return with a failure.
class SilenceWatch {
 public:
  // Touch has to run before the thread starts: m_last is zero until then, and Run could take that
  // for a long silence and expire at once.
  explicit SilenceWatch(std::chrono::seconds bound) : m_bound(bound) {
    Touch();
    m_thread = std::thread([this] { Run(); });
  }
  // The flag is set under the mutex so that Run cannot miss it between its test and its wait.
  // After the join no thread uses the members any more. The watch must therefore be destroyed
  // while the objects it reports on are still alive.
  ~SilenceWatch() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  // The thread holds a pointer to this object, so a copy would have no thread of its own and a
  // moved object would leave that pointer dangling.
  SilenceWatch(const SilenceWatch&) = delete;
  SilenceWatch& operator=(const SilenceWatch&) = delete;

  // Lock-free, so the toolkit's callbacks can call it for each piece of traffic without waiting
  // for the watching thread.
  void Touch() { m_last.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
  // REQUIRES: `Forget` before the association's connection is closed.
  void Watch(T_ASC_Association* assoc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int fd = SocketOf(assoc);
    if (fd >= 0) m_sockets.insert(fd);
  }
  // Takes the same mutex that Run holds while it shuts sockets down. Once this returns, Run cannot
  // touch the descriptor, so the system may give its number to another connection after the close
  // without that one being cut.
  void Forget(T_ASC_Association* assoc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.erase(SocketOf(assoc));
  }
  bool Expired() const { return m_expired.load(); }

 private:
  // Wakes every 250 ms, or sooner when the destructor notifies, and compares the time since the
  // last Touch with the bound. With a bound of 60 s the cut comes about 60 to 60.25 s after the
  // last traffic.
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      m_wake.wait_for(lock, std::chrono::milliseconds(250));
      const auto last =
          std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_last.load()));
      // An expired watch stays expired: the loop goes on only to wait for m_stop, so the message
      // and the shutdown happen once.
      if (m_stop || m_expired.load() || std::chrono::steady_clock::now() - last < m_bound) continue;
      m_expired.store(true);
      OFLOG_ERROR(MoveLog(),
                  "The archive sent nothing for " << m_bound.count() << " s: ending the retrieval");
      // Shuts the connections down without closing them. The descriptors still belong to the
      // toolkit, which closes them when the associations are dropped; a close here would release
      // them twice.
      for (int fd : m_sockets) ::shutdown(fd, SHUT_RDWR);
    }
  }

  // Longest silence allowed. It limits the gap between two pieces of traffic and not the whole
  // retrieval, so a large study may take far longer.
  const std::chrono::seconds m_bound;
  std::atomic<std::chrono::steady_clock::rep> m_last{0};
  std::atomic<bool> m_expired{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Descriptors to cut on expiry: our own association and the sub-association of the moment.
  // Guarded by m_mutex, as is m_stop.
  std::set<int> m_sockets;
  bool m_stop = false;
  std::thread m_thread;
};

// One retrieval's state, handed to the toolkit's callbacks.
struct Retrieval {
  // Set by Retrieve and dropped by its Network guard; the callbacks only borrow it.
  T_ASC_Network* net = nullptr;
  std::string folder;
  // Both titles are stored trimmed, because AcceptSubAssociation compares them with trimmed titles
  // from the wire.
  std::string peerTitle;
  std::string ownTitle;
  int timeoutSeconds = 60;
  // Not owned. Retrieve sets it before it requests the association, so the callbacks use it
  // without a null test.
  SilenceWatch* watch = nullptr;
};

// One C-STORE being received.
struct Store {
  Retrieval* retrieval = nullptr;
  // Points at a local of StoreSCP, which outlives the toolkit call that runs StoreCallback.
  DcmFileFormat* file = nullptr;
  // File name inside the retrieval folder, modality and instance UID joined by a dot, as in
  // "CT.1.2.3". It is built from the request before the UID is checked, so IsPlainUid has to pass
  // before the name is used as a path.
  std::string name;
  std::string dots;
};

// Called by the toolkit at the begin, during and at the end of one incoming image. Only the end
// call stores anything. A refusal is made by setting the response's status, which reaches the
// archive as the answer to this image; the sub-association stays open for the next one.
void StoreCallback(void* data, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* request,
                   char* /*imageFileName*/, DcmDataset** dataSet, T_DIMSE_C_StoreRSP* response,
                   DcmDataset** statusDetail) {
  Store& store = *static_cast<Store*>(data);
  // Done for every progress call, so one large image on a slow line does not look like silence.
  store.retrieval->watch->Touch();
  // Draws one progress line per image, and only when the level is exactly information. Three
  // progress calls between begin and end log "RECV: ...".
  if (ProgressLog().getChainedLogLevel() == OFLogger::INFO_LOG_LEVEL) {
    switch (progress->state) {
      case DIMSE_StoreBegin:
        store.dots = "RECV: ";
        break;
      case DIMSE_StoreEnd:
        OFLOG_INFO(ProgressLog(), store.dots);
        break;
      default:
        store.dots += '.';
        break;
    }
  }
  // Earlier calls see a data set that is still arriving, so nothing below may run for them.
  if (progress->state != DIMSE_StoreEnd) return;
  *statusDetail = nullptr;
  if (dataSet == nullptr || *dataSet == nullptr) return;

  if (!IsPlainUid(request->AffectedSOPInstanceUID)) {
    OFLOG_ERROR(MoveLog(), "Store request refused: its SOP Instance UID cannot name a file");
    response->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    return;
  }
  char sopClass[128] = {};
  char sopInstance[128] = {};
  // Reads the identity from the data set itself, to compare it with what the request announced. A
  // data set without a class or instance UID is refused.
  if (!DU_findSOPClassAndInstanceInDataSet(*dataSet, sopClass, sizeof sopClass, sopInstance,
                                           sizeof sopInstance)) {
    OFLOG_FATAL(MoveLog(), "bad DICOM file: " << store.name);
    response->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    return;
  }
  // The file name comes from the request and the contents from the data set. A mismatch would file
  // an image under another image's UID.
  if (std::strcmp(sopClass, request->AffectedSOPClassUID) != 0 ||
      std::strcmp(sopInstance, request->AffectedSOPInstanceUID) != 0) {
    response->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
    return;
  }

  const boost::filesystem::path folder(store.retrieval->folder);
  const boost::filesystem::path path = folder / store.name;
  // Written under a hidden name, such as ".CT.1.2.3.part", and renamed when complete. Both names
  // lie in one folder, so the rename replaces the target in one step and a reader never meets a
  // half-written file under the final name.
  const boost::filesystem::path temporary = folder / ("." + store.name + ".part");
  // Holds only if the name is a single path component: one with a separator would change the
  // parent folder or the last component.
  if (path.parent_path() != folder || path.filename().string() != store.name) {
    response->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    return;
  }
  boost::system::error_code error;
  if (boost::filesystem::exists(path, error))
    OFLOG_WARN(MoveLog(), "DICOM file already exists, overwriting: " << path.string());
  // The syntax in which the image arrived, so it is saved in that encoding and compressed pixel
  // data is not recoded.
  const E_TransferSyntax xfer = (*dataSet)->getOriginalXfer();
  const OFCondition written =
      store.file->saveFile(temporary.string().c_str(), xfer, EET_ExplicitLength, EGL_recalcGL,
                           EPD_withoutPadding, 0, 0, EWM_fileformat);
  // The rename is tried only after a good write. If either step fails, the archive is told that we
  // lack resources and the partial file is removed.
  if (written.bad() || std::rename(temporary.c_str(), path.c_str()) != 0) {
    OFLOG_ERROR(MoveLog(), "cannot write DICOM file: " << path.string());
    response->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    ::unlink(temporary.c_str());
  }
}

// Receives one image into memory and lets StoreCallback check and save it. The result tells only
// whether the exchange worked: an image refused by the callback still gives a good condition,
// while a bad one makes ServeSubAssociation abort.
OFCondition StoreSCP(Retrieval& retrieval, T_ASC_Association* assoc, T_DIMSE_Message& message,
                     T_ASC_PresentationContextID presID) {
  T_DIMSE_C_StoreRQ* request = &message.msg.CStoreRQ;
  const char* modality = dcmSOPClassUIDToModality(request->AffectedSOPClassUID);
  // Stands in for storage classes the toolkit has no modality for, so the name always has a
  // prefix.
  if (modality == nullptr) modality = "OT";
  Store store;
  store.retrieval = &retrieval;
  store.name = std::string(modality) + "." + request->AffectedSOPInstanceUID;

  if (MoveLog().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFString dump;
    OFLOG_INFO(MoveLog(), "Received Store Request");
    OFLOG_DEBUG(MoveLog(), DIMSE_dumpMessage(dump, *request, DIMSE_INCOMING, nullptr, presID));
  } else {
    OFLOG_INFO(MoveLog(),
               "Received Store Request (MsgID " << request->MessageID << ", " << modality << ")");
  }

  DcmFileFormat file;
  store.file = &file;
  const std::string calling = Trimmed(assoc->params->DULparams.callingAPTitle);
  // Records the sender in the file's meta header. It is set before the data arrives, because
  // StoreCallback saves the file within the call below.
  if (!calling.empty())
    file.getMetaInfo()->putAndInsertString(DCM_SourceApplicationEntityTitle, calling.c_str());
  // Points into the local file object, so the toolkit fills that object and there is no separate
  // data set to free.
  DcmDataset* dataSet = file.getDataset();
  const OFCondition cond =
      DIMSE_storeProvider(assoc, presID, request, nullptr, OFTrue, &dataSet, StoreCallback, &store,
                          DIMSE_NONBLOCKING, retrieval.timeoutSeconds);
  if (cond.bad()) {
    OFString text;
    OFLOG_ERROR(MoveLog(), "Store SCP Failed: " << DimseCondition::dump(text, cond));
    // A failed exchange may come after the callback has finished the file, for instance when the
    // response cannot be sent, so the final name is removed too. The UID is tested again because
    // this path is reached without the callback's checks.
    if (IsPlainUid(request->AffectedSOPInstanceUID)) {
      const boost::filesystem::path path = boost::filesystem::path(retrieval.folder) / store.name;
      ::unlink(path.c_str());
    }
  }
  return cond;
}

// Answers the archive's connection test. The result has the same meaning as that of StoreSCP: a
// bad one ends the sub-association.
OFCondition EchoSCP(T_ASC_Association* assoc, T_DIMSE_Message& message,
                    T_ASC_PresentationContextID presID) {
  if (MoveLog().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFString dump;
    OFLOG_INFO(MoveLog(), "Received Echo Request");
    OFLOG_DEBUG(MoveLog(),
                DIMSE_dumpMessage(dump, message.msg.CEchoRQ, DIMSE_INCOMING, nullptr, presID));
  } else {
    OFLOG_INFO(MoveLog(), "Received Echo Request (MsgID " << message.msg.CEchoRQ.MessageID << ")");
  }
  const OFCondition cond =
      DIMSE_sendEchoResponse(assoc, presID, &message.msg.CEchoRQ, STATUS_Success, nullptr);
  if (cond.bad()) {
    OFString text;
    OFLOG_ERROR(MoveLog(), "Echo SCP Failed: " << DimseCondition::dump(text, cond));
  }
  return cond;
}

// Closes and frees a sub-association that was not released in the regular way. Forget comes first,
// while the descriptor is still open. The null left behind makes SubOperationCallback accept a new
// connection at its next call.
void EndSubAssociation(Retrieval& retrieval, T_ASC_Association** subAssoc) {
  retrieval.watch->Forget(*subAssoc);
  ASC_dropAssociation(*subAssoc);
  ASC_destroyAssociation(subAssoc);
  *subAssoc = nullptr;
}

// Takes the waiting connection, checks who calls, settles the presentation contexts and
// acknowledges. On return the pointer is set only for a sub-association ready for commands; after
// a refusal or failure it is null.
void AcceptSubAssociation(Retrieval& retrieval, T_ASC_Association** subAssoc) {
  OFCondition cond = ASC_receiveAssociation(retrieval.net, subAssoc, kMaxPdu, nullptr, nullptr,
                                            OFFalse, DUL_NOBLOCK, retrieval.timeoutSeconds);
  if (cond.good()) {
    retrieval.watch->Watch(*subAssoc);
    OFLOG_INFO(MoveLog(), "Sub-Association Received");
    OFString dump;
    OFLOG_DEBUG(
        MoveLog(),
        "Parameters:" << OFendl << ASC_dumpParameters(dump, (*subAssoc)->params, ASC_ASSOC_RQ));
    const std::string calling = Trimmed((*subAssoc)->params->DULparams.callingAPTitle);
    const std::string called = Trimmed((*subAssoc)->params->DULparams.calledAPTitle);
    // Both directions must fit: the caller has to be the archive we asked, and it has to address
    // us by the title we gave as the move's destination. Case and inner spaces count.
    if (calling != retrieval.peerTitle || called != retrieval.ownTitle) {
      // Only the archive we asked may store into our folder.
      OFLOG_ERROR(MoveLog(), "Sub-Association from \"" << calling << "\" to \"" << called
                                                       << "\" rejected: calling AE title "
                                                          "not recognized");
      T_ASC_RejectParameters reject = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                       ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED};
      ASC_rejectAssociation(*subAssoc, &reject);
      EndSubAssociation(retrieval, subAssoc);
      return;
    }
    const char* verification[] = {UID_VerificationSOPClass};
    // The contexts are accepted in two passes over the same proposal, first connection tests and
    // then the image storage classes. For each one the first syntax of our list that the archive
    // also offers is taken.
    cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
        (*subAssoc)->params, verification, 1, kStoreTransferSyntaxes, kStoreTransferSyntaxCount);
    if (cond.good()) {
      cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
          (*subAssoc)->params, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs,
          kStoreTransferSyntaxes, kStoreTransferSyntaxCount);
    }
    // Sent only after both passes, since the acknowledgement carries the list of accepted
    // contexts.
    if (cond.good()) cond = ASC_acknowledgeAssociation(*subAssoc);
    if (cond.good()) {
      OFLOG_INFO(MoveLog(), "Sub-Association Acknowledged (Max Send PDV: "
                                << (*subAssoc)->sendPDVLength << ")");
      if (ASC_countAcceptedPresentationContexts((*subAssoc)->params) == 0)
        OFLOG_INFO(MoveLog(), "    (but no valid presentation contexts)");
      OFLOG_DEBUG(MoveLog(), ASC_dumpParameters(dump, (*subAssoc)->params, ASC_ASSOC_AC));
    }
  }
  if (cond.bad()) {
    OFString text;
    OFLOG_ERROR(MoveLog(), DimseCondition::dump(text, cond));
    // The toolkit may hand back an association even when receiving it failed, so it is freed here
    // whenever there is one.
    if (*subAssoc != nullptr) EndSubAssociation(retrieval, subAssoc);
  }
}

// Handles at most one command per call and leaves the sub-association open for the next, unless it
// was released, aborted or failed; then the pointer is null on return.
void ServeSubAssociation(Retrieval& retrieval, T_ASC_Association** subAssoc) {
  // Called without data only after the move has ended, while the archive is about to
  // release: wait for that a little rather than spin.
  if (!ASC_dataWaiting(*subAssoc, 1)) {
    if (retrieval.watch->Expired()) {
      ASC_abortAssociation(*subAssoc);
      EndSubAssociation(retrieval, subAssoc);
    }
    return;
  }
  T_DIMSE_Message message;
  T_ASC_PresentationContextID presID = 0;
  OFCondition cond = DIMSE_receiveCommand(*subAssoc, DIMSE_NONBLOCKING, retrieval.timeoutSeconds,
                                          &presID, &message, nullptr);
  if (cond == EC_Normal) {
    switch (message.CommandField) {
      case DIMSE_C_STORE_RQ:
        cond = StoreSCP(retrieval, *subAssoc, message, presID);
        break;
      case DIMSE_C_ECHO_RQ:
        cond = EchoSCP(*subAssoc, message, presID);
        break;
      default: {
        char field[8];
        std::snprintf(field, sizeof field, "%04x", unsigned(message.CommandField));
        OFLOG_ERROR(MoveLog(),
                    "Expected C-ECHO or C-STORE request but received DIMSE command 0x" << field);
        OFString dump;
        OFLOG_DEBUG(MoveLog(), DIMSE_dumpMessage(dump, message, DIMSE_INCOMING, nullptr, presID));
        // Turns an unexpected command into a failure, so that the code below aborts the
        // sub-association as it does for a broken exchange.
        cond = DIMSE_BADCOMMANDTYPE;
        break;
      }
    }
  }
  // The regular end: the archive has sent its images and asks to close. The release is
  // acknowledged before the connection is dropped, and the watch forgets the descriptor before it
  // is closed.
  if (cond == DUL_PEERREQUESTEDRELEASE) {
    ASC_acknowledgeRelease(*subAssoc);
    retrieval.watch->Forget(*subAssoc);
    ASC_dropSCPAssociation(*subAssoc);
    ASC_destroyAssociation(subAssoc);
    *subAssoc = nullptr;
    return;
  }
  // The archive has already ended the connection, so there is nobody to send an abort to; only the
  // cleanup below remains.
  if (cond == DUL_PEERABORTEDASSOCIATION) {
  } else if (cond != EC_Normal) {
    OFString text;
    OFLOG_ERROR(MoveLog(),
                "DIMSE failure (aborting sub-association): " << DimseCondition::dump(text, cond));
    ASC_abortAssociation(*subAssoc);
  }
  if (cond != EC_Normal) EndSubAssociation(retrieval, subAssoc);
}

// The toolkit calls this during the move when something waits on the listening port or on the
// sub-association. The toolkit keeps the pointer between calls, and null in it means that no
// sub-association is open, so one is served at a time.
void SubOperationCallback(void* data, T_ASC_Network* net, T_ASC_Association** subAssoc) {
  Retrieval& retrieval = *static_cast<Retrieval*>(data);
  if (net == nullptr) return;
  retrieval.watch->Touch();
  if (*subAssoc == nullptr) {
    AcceptSubAssociation(retrieval, subAssoc);
  } else {
    ServeSubAssociation(retrieval, subAssoc);
  }
}

void MoveCallback(void* data, T_DIMSE_C_MoveRQ* /*request*/, int responseCount,
                  T_DIMSE_C_MoveRSP* response) {
  // Interim responses count as traffic, so an archive that reports progress keeps the retrieval
  // alive while it prepares the next image.
  static_cast<Retrieval*>(data)->watch->Touch();
  if (MoveLog().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFString dump;
    OFLOG_INFO(MoveLog(), "Received Move Response " << responseCount);
    OFLOG_DEBUG(MoveLog(), DIMSE_dumpMessage(dump, *response, DIMSE_INCOMING));
  } else {
    OFLOG_INFO(MoveLog(), "Received Move Response " << responseCount << " ("
                                                    << DU_cmoveStatusString(response->DimseStatus)
                                                    << ")");
  }
}

// One C-MOVE of the key data set on the established association. `problem` is set when the
// final status is neither success nor cancel.
OFCondition MoveSCU(Retrieval& retrieval, T_ASC_Association* assoc, bool& problem) {
  const DIC_US messageId = assoc->nextMsgID++;
  DcmDataset identifier;
  DcmDataset& keys = KeyDataSet();
  for (unsigned long i = 0; i < keys.card(); ++i) {
    // The identifier deletes its elements when it goes out of scope, so it gets clones; the
    // originals stay with the key data set.
    DcmElement* element = keys.getElement(i);
    identifier.insert(static_cast<DcmElement*>(element->clone()), OFTrue);
  }
  // The identifier the archive accepted for this model, or 0 if it refused it; no request is sent
  // in that case.
  const T_ASC_PresentationContextID presID = ASC_findAcceptedPresentationContextID(
      assoc, UID_MOVEPatientRootQueryRetrieveInformationModel);
  if (presID == 0) return DIMSE_NOVALIDPRESENTATIONCONTEXTID;

  T_DIMSE_C_MoveRQ request;
  // Zeroed first, so the optional fields not set below have defined values. strlcpy cuts a text
  // that is too long and ends it with a null.
  std::memset(&request, 0, sizeof request);
  request.MessageID = messageId;
  OFStandard::strlcpy(request.AffectedSOPClassUID, UID_MOVEPatientRootQueryRetrieveInformationModel,
                      sizeof request.AffectedSOPClassUID);
  request.Priority = DIMSE_PRIORITY_MEDIUM;
  request.DataSetType = DIMSE_DATASET_PRESENT;
  // A C-MOVE names its destination by title only. The archive looks up the host and port for that
  // title in its own configuration, so our entry there must match this machine and the listening
  // port.
  OFStandard::strlcpy(request.MoveDestination, retrieval.ownTitle.c_str(),
                      sizeof request.MoveDestination);

  OFString dump;
  if (MoveLog().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFLOG_INFO(MoveLog(), "Sending Move Request");
    OFLOG_DEBUG(MoveLog(), DIMSE_dumpMessage(dump, request, DIMSE_OUTGOING, nullptr, presID));
  } else {
    OFLOG_INFO(MoveLog(), "Sending Move Request (MsgID " << messageId << ")");
  }
  OFLOG_INFO(MoveLog(), "Request Identifiers:" << OFendl << DcmObject::PrintHelper(identifier));

  T_DIMSE_C_MoveRSP response;
  std::memset(&response, 0, sizeof response);
  DcmDataset* statusDetail = nullptr;
  DcmDataset* responseIdentifiers = nullptr;
  // Blocking: the toolkit waits in one select for responses and sub-associations; the
  // silence watch bounds those waits.
  const OFCondition cond =
      DIMSE_moveUser(assoc, presID, &request, &identifier, MoveCallback, &retrieval, DIMSE_BLOCKING,
                     0, retrieval.net, SubOperationCallback, &retrieval, &response, &statusDetail,
                     &responseIdentifiers, OFTrue);
  if (cond.bad()) {
    OFString text;
    OFLOG_ERROR(MoveLog(), "Move Request Failed: " << DimseCondition::dump(text, cond));
  } else {
    const Uint16 status = response.DimseStatus;
    // A cancelled move is not counted as a problem. Every other status is, including the warning
    // that some images failed, although the images that did arrive stay in the folder.
    if (status != STATUS_Success && status != STATUS_MOVE_Cancel) {
      problem = true;
      if (status == STATUS_MOVE_Warning_SubOperationsCompleteOneOrMoreFailures) {
        OFLOG_WARN(MoveLog(),
                   "Move response with warning status (" << DU_cmoveStatusString(status) << ")");
      } else {
        OFLOG_WARN(MoveLog(),
                   "Move response with error status (" << DU_cmoveStatusString(status) << ")");
      }
    }
    if (MoveLog().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
      OFLOG_INFO(MoveLog(), "Received Final Move Response");
      OFLOG_DEBUG(MoveLog(), DIMSE_dumpMessage(dump, response, DIMSE_INCOMING));
      if (responseIdentifiers != nullptr)
        OFLOG_DEBUG(MoveLog(), "Response Identifiers:"
                                   << OFendl << DcmObject::PrintHelper(*responseIdentifiers));
    } else {
      OFLOG_INFO(MoveLog(),
                 "Received Final Move Response (" << DU_cmoveStatusString(status) << ")");
    }
  }
  // The toolkit allocates both of these for the caller, possibly also when the move failed, so
  // they are freed on every path from here.
  if (statusDetail != nullptr) {
    OFLOG_DEBUG(MoveLog(), "Status Detail:" << OFendl << DcmObject::PrintHelper(*statusDetail));
    delete statusDetail;
  }
  delete responseIdentifiers;
  return cond;
}

// True while a retrieval runs or the folder is being emptied. It protects the folder and the key
// data set; RunningRetrieval is what sets and clears it.
std::atomic<bool> s_running{false};

// Runs the retrieval; the caller holds `s_running`.
bool Retrieve(const std::string& peerHost, unsigned peerPort, const std::string& peerTitle,
              unsigned listenPort, const std::string& ownTitle) {
  OFStandard::initializeNetwork();
  // Pairs the set-up above with its shutdown on every return. Declared before the other guards, so
  // it is destroyed after them, when no connection is left.
  struct NetworkLayer {
    ~NetworkLayer() { OFStandard::shutdownNetwork(); }
  } networkLayer;

  Retrieval retrieval;
  retrieval.folder = GetRetrievalFolder();
  retrieval.peerTitle = Trimmed(peerTitle);
  retrieval.ownTitle = Trimmed(ownTitle);
  // A setting of 0 or below counts as 1 s; the value bounds the toolkit's waits and the watch's
  // silence.
  retrieval.timeoutSeconds = std::max(1, ConfigManager::GetIntVariable("dicomTimeoutSeconds"));

  if (!dcmDataDict.isDictionaryLoaded())
    OFLOG_WARN(MoveLog(), "no data dictionary loaded, check environment variable: "
                              << DCM_DICT_ENVIRONMENT_VARIABLE);
  // The folder is tested before the archive is contacted, so an unusable one costs no network
  // traffic. Port 0 means that nothing will be received, and the folder is not needed.
  if (listenPort != 0) {
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(retrieval.folder, error)) {
      OFLOG_FATAL(MoveLog(), "specified output directory does not exist");
      return true;
    }
    if (::access(retrieval.folder.c_str(), W_OK) != 0) {
      OFLOG_FATAL(MoveLog(), "specified output directory is not writeable");
      return true;
    }
  }

  OFCondition cond = ASC_initializeNetwork(listenPort != 0 ? NET_ACCEPTORREQUESTOR : NET_REQUESTOR,
                                           int(listenPort), kAcseTimeoutSeconds, &retrieval.net);
  if (cond.bad()) {
    OFString text;
    OFLOG_FATAL(MoveLog(), "cannot create network: " << DimseCondition::dump(text, cond));
    return true;
  }
  // Drops the network on every later return. It is made only after the network was opened, and
  // holds a reference because ASC_dropNetwork takes the address of the pointer.
  struct Network {
    T_ASC_Network*& net;
    ~Network() {
      const OFCondition dropped = ASC_dropNetwork(&net);
      if (dropped.bad()) {
        OFString text;
        OFLOG_FATAL(MoveLog(), DimseCondition::dump(text, dropped));
      }
    }
  } network{retrieval.net};

  T_ASC_Parameters* params = nullptr;
  cond = ASC_createAssociationParameters(&params, kMaxPdu);
  if (cond.good())
    cond =
        ASC_setAPTitles(params, retrieval.ownTitle.c_str(), retrieval.peerTitle.c_str(), nullptr);
  if (cond.good()) {
    // The toolkit expects host and port in one text, such as "archive:104".
    const std::string peer = peerHost + ":" + std::to_string(peerPort);
    cond = ASC_setPresentationAddresses(params, "localhost", peer.c_str());
  }
  const char* syntaxes[3] = {UID_LittleEndianExplicitTransferSyntax,
                             UID_BigEndianExplicitTransferSyntax,
                             UID_LittleEndianImplicitTransferSyntax};
  // The machine's own byte order goes first among the explicit syntaxes, as the order proposed is
  // the order of preference.
  if (gLocalByteOrder == EBO_BigEndian) std::swap(syntaxes[0], syntaxes[1]);
  // Context identifiers must be odd in the DICOM protocol, hence 1 and 3.
  if (cond.good())
    cond = ASC_addPresentationContext(params, 1, UID_FINDPatientRootQueryRetrieveInformationModel,
                                      syntaxes, 3);
  if (cond.good())
    cond = ASC_addPresentationContext(params, 3, UID_MOVEPatientRootQueryRetrieveInformationModel,
                                      syntaxes, 3);
  if (cond.bad()) {
    OFString text;
    OFLOG_FATAL(MoveLog(), DimseCondition::dump(text, cond));
    // Until an association exists the parameters belong to this function.
    if (params != nullptr) ASC_destroyAssociationParameters(&params);
    return true;
  }
  OFString dump;
  OFLOG_DEBUG(MoveLog(),
              "Request Parameters:" << OFendl << ASC_dumpParameters(dump, params, ASC_ASSOC_RQ));

  // Declared after the network guard, so it is destroyed first: its thread has ended before the
  // network is dropped.
  SilenceWatch watch(std::chrono::seconds(retrieval.timeoutSeconds));
  retrieval.watch = &watch;

  OFLOG_INFO(MoveLog(), "Requesting Association");
  T_ASC_Association* assoc = nullptr;
  cond = ASC_requestAssociation(retrieval.net, params, &assoc);
  if (cond.bad()) {
    OFString text;
    if (cond == DUL_ASSOCIATIONREJECTED) {
      T_ASC_RejectParameters reject;
      ASC_getRejectParameters(params, &reject);
      OFLOG_FATAL(MoveLog(),
                  "Association Rejected:" << OFendl << ASC_printRejectParameters(text, &reject));
    } else {
      OFLOG_FATAL(MoveLog(), "Association Request Failed: " << DimseCondition::dump(text, cond));
    }
    // An association that was created has taken over the parameters and frees them with itself.
    // Freeing both would release them twice, and with no association they must be freed alone.
    if (assoc != nullptr) {
      ASC_destroyAssociation(&assoc);
    } else {
      ASC_destroyAssociationParameters(&params);
    }
    return true;
  }
  watch.Watch(assoc);
  bool problem = false;
  OFLOG_DEBUG(MoveLog(), "Association Parameters Negotiated:"
                             << OFendl << ASC_dumpParameters(dump, assoc->params, ASC_ASSOC_AC));
  if (ASC_countAcceptedPresentationContexts(assoc->params) == 0) {
    OFLOG_FATAL(MoveLog(), "No Acceptable Presentation Contexts");
    ASC_abortAssociation(assoc);
    problem = true;
  } else {
    OFLOG_INFO(MoveLog(), "Association Accepted (Max Send PDV: " << assoc->sendPDVLength << ")");
    cond = MoveSCU(retrieval, assoc, problem);
    OFString text;
    // Only a completed exchange is closed by a release. After a protocol error or a failed move
    // the association is aborted, and one the archive aborted needs no message.
    if (cond == EC_Normal) {
      OFLOG_INFO(MoveLog(), "Releasing Association");
      cond = ASC_releaseAssociation(assoc);
      if (cond.bad())
        OFLOG_FATAL(MoveLog(),
                    "Association Release Failed:" << OFendl << DimseCondition::dump(text, cond));
    } else if (cond == DUL_PEERREQUESTEDRELEASE) {
      OFLOG_ERROR(MoveLog(), "Protocol Error: Peer requested release (Aborting)");
      OFLOG_INFO(MoveLog(), "Aborting Association");
      cond = ASC_abortAssociation(assoc);
      if (cond.bad())
        OFLOG_FATAL(MoveLog(), "Association Abort Failed: " << DimseCondition::dump(text, cond));
    } else if (cond == DUL_PEERABORTEDASSOCIATION) {
      OFLOG_INFO(MoveLog(), "Peer Aborted Association");
    } else {
      OFLOG_ERROR(MoveLog(), "Move SCU Failed: " << DimseCondition::dump(text, cond));
      OFLOG_INFO(MoveLog(), "Aborting Association");
      cond = ASC_abortAssociation(assoc);
      if (cond.bad())
        OFLOG_FATAL(MoveLog(), "Association Abort Failed: " << DimseCondition::dump(text, cond));
    }
  }
  // Has to come before the association is destroyed, as that closes the descriptor.
  watch.Forget(assoc);
  cond = ASC_destroyAssociation(&assoc);
  if (cond.bad()) {
    OFString text;
    OFLOG_FATAL(MoveLog(), DimseCondition::dump(text, cond));
  }
  return problem;
}

}  // namespace

// The single source of the path, so the folder that is emptied is the one Retrieve stores into.
std::string GetRetrievalFolder() {
  return QF::FileSystem::GetAbsolutePath("TempDCM", QF::Location::LocalAppData).string();
}

namespace {

// Holds the one retrieval's place for as long as it lives; `Taken` is false (logged) when a
// retrieval already runs.
class RunningRetrieval {
 public:
  // The exchange reads and sets the flag in one step, so of two threads arriving together exactly
  // one sees false and gets the slot.
  RunningRetrieval() : m_taken(!s_running.exchange(true)) {
    if (!m_taken) PRINTFUNC_LOCATED(2, "A DICOM retrieval is already running");
  }
  ~RunningRetrieval() {
    // A refused object must not clear the flag, as that would free the slot of the retrieval still
    // running.
    if (m_taken) s_running.store(false);
  }
  // A copy would clear the flag a second time, possibly while another retrieval holds it.
  RunningRetrieval(const RunningRetrieval&) = delete;
  RunningRetrieval& operator=(const RunningRetrieval&) = delete;
  bool Taken() const { return m_taken; }

 private:
  bool m_taken;
};

}  // namespace

// Holds the slot only for the length of this call, and RetrieveDICOM takes it anew. Calling this
// while the same thread holds the slot would be refused.
bool EmptyRetrievalFolder() {
  const RunningRetrieval running;
  if (!running.Taken()) return false;
  const boost::filesystem::path folder(GetRetrievalFolder());
  boost::system::error_code error;
  boost::filesystem::remove_all(folder, error);
  // Only the parent is made this way; the last level is made by mkdir, which can set owner-only
  // access at creation. The errors of these two steps are not examined, since a missing parent
  // makes mkdir fail and that is reported.
  boost::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    PRINTFUNC_LOCATED(2, "Could not create the DICOM retrieval folder %s", folder.c_str());
    return false;
  }
  return true;
}

// Takes the slot before it touches the shared keys. A result of true reports trouble, including a
// retrieval that is already running.
bool RetrieveDICOM(const std::string& peerHost, unsigned peerPort, const std::string& peerTitle,
                   unsigned listenPort, const std::string& ownTitle, const std::string& patientID,
                   const std::string& studyID) {
  RouteDicomToolkitLog();
  const RunningRetrieval running;
  if (!running.Taken()) return true;

  // Removes the previous retrieval's keys, so that this request carries exactly the three added
  // below.
  KeyDataSet().clear();
  AddKey("QueryRetrieveLevel=STUDY");
  AddKey("PatientID=" + patientID);
  AddKey("StudyInstanceUID=" + studyID);
  try {
    return Retrieve(peerHost, peerPort, peerTitle, listenPort, ownTitle);
  } catch (const std::exception& e) {
    // Turned into the same result as a set-up failure, so standard exceptions do not reach the
    // caller. The slot is freed by its guard in either case.
    PRINTFUNC_LOCATED(2, "DICOM retrieval failed: %s", e.what());
    return true;
  }
}
