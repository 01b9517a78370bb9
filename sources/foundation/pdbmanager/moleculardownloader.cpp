#include "foundation/pdbmanager/moleculardownloader.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <locale>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/mmcif.h"
#include "foundation/pdbmanager/pdb.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

bool AllAlphanumeric(const std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// What the request's finished callback hands to the waiting thread; shared, so that a
// callback arriving after the wait gave up writes into memory that still exists.
struct Reply {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  WebUtils::UrlResponsePtr response;
};

// Writes `bytes` as the file `name` of `location`, through a temporary file renamed into
// place; false when it could not be written.
bool WriteLocationFile(const std::string& name, QF::Location::Type location, const void* bytes,
                       size_t size, std::string* writtenPath = nullptr) {
  const boost::filesystem::path target = QF::FileSystem::GetAbsolutePath(name, location);
  if (target.empty()) return false;
  boost::system::error_code error;
  boost::filesystem::create_directories(target.parent_path(), error);
  Platform::ReplacementFile file(target.string(), Platform::kContentTag,
                                 Platform::ReplacementMode(target.string()));
  if (!file.Valid() || !file.WriteAll(bytes, size) || !file.Commit()) return false;
  if (writtenPath) *writtenPath = target.string();
  return true;
}

}  // namespace

MolecularDownloader::MolecularDownloader() = default;

MolecularDownloader::~MolecularDownloader() = default;

bool MolecularDownloader::IsValidIdentifier(const std::string& identifier) {
  if (identifier.size() == 4) return AllAlphanumeric(identifier, 0);
  return identifier.size() == 12 && identifier.compare(0, 4, "pdb_") == 0 &&
         AllAlphanumeric(identifier, 4);
}

int MolecularDownloader::GetParsingPercentage() const {
  std::lock_guard<std::mutex> guard(m_readerMutex);
  return m_reader ? m_reader->GetProgress() : 0;
}

const MolecularStructure* MolecularDownloader::GetStructure() const {
  std::lock_guard<std::mutex> guard(m_readerMutex);
  return m_reader && m_state.load() == Loaded ? m_reader->GetStructure() : nullptr;
}

int MolecularDownloader::DownloadFile(const std::string& fileName) {
  m_lastFile.clear();
  const std::string base = Online::BackendAddress("pdbArchiveAddress");
  if (base.empty() || m_cancelRequested.load()) return 0;

  auto reply = std::make_shared<Reply>();
  // A request of its own per download: a cancelled transfer may still be winding down on a
  // worker when the next one starts.
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::GET);
  request.SetUrl(base + fileName);
  request.SetProgressCallback([this](int percent) { m_downloadPercentage.store(percent); });
  request.SetCallback([reply](WebUtils::UrlResponsePtr response) {
    std::lock_guard<std::mutex> guard(reply->mutex);
    reply->response = std::move(response);
    reply->finished = true;
    reply->done.notify_all();
  });
  {
    std::lock_guard<std::mutex> guard(m_requestMutex);
    m_request = request;
  }
  m_state.store(Downloading);
  WebUtils::Service* service = WebUtils::Service::GetInstance();
  service->AddRequest(request);

  int seconds = ConfigManager::GetIntVariable("webWaitSeconds");
  if (seconds <= 0) seconds = 60;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  bool cancelled = false;
  Clock::time_point cancelledAt;
  std::unique_lock<std::mutex> lock(reply->mutex);
  while (!reply->finished) {
    reply->done.wait_for(lock, std::chrono::milliseconds(50));
    if (reply->finished) break;
    if (!cancelled && (m_cancelRequested.load() || Clock::now() > deadline)) {
      if (!m_cancelRequested.load())
        PrintFunc(1, "No reply for %s within %d s", fileName.c_str(), seconds);
      cancelled = true;
      cancelledAt = Clock::now();
      lock.unlock();
      service->Cancel(request);
      lock.lock();
    }
    // A stalled transfer may notice its cancel only at its next progress report: the
    // caller does not wait for that.
    if (cancelled && Clock::now() - cancelledAt > std::chrono::milliseconds(300)) return 0;
  }
  const WebUtils::UrlResponsePtr response = reply->response;
  lock.unlock();
  if (!response || cancelled) return 0;
  // A transfer that broke off after its headers has the status of a reply it never finished.
  const int status = response->GetResponseCode();
  if (response->IsError() && status < 400) return 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  response->GetData(data, size);
  if (status == 200 && size > 0) {
    if (!WriteLocationFile(fileName, QF::Location::Documents, data, size)) {
      PrintFunc(2, "Cannot write the downloaded %s", fileName.c_str());
      return 0;
    }
    m_lastFile = fileName;
  }
  return status;
}

bool MolecularDownloader::DownloadPDB(const std::string& identifier) {
  if (m_state.load() != Idle) {
    m_state.store(Idle);
    m_downloadPercentage.store(0);
  }
  m_cancelRequested.store(false);
  if (!IsValidIdentifier(identifier)) {
    m_state.store(Failed);
    NotificationMessage("Invalid structure identifier: %s", identifier.c_str());
    return false;
  }
  struct InDownload {
    bool& flag;
    explicit InDownload(bool& f) : flag(f) { flag = true; }
    ~InDownload() { flag = false; }
  } inDownload(m_inDownload);
  int status = DownloadFile(identifier + ".pdb");
  if (status == 404 && m_state.load() != Cancelled) status = DownloadFile(identifier + ".cif");
  // A 200 without a body stored nothing: it fails like any other reply.
  if (status == 200 && !m_lastFile.empty()) {
    const std::string written = m_lastFile;
    bool loaded = false;
    if (m_state.load() != Cancelled) {
      const boost::filesystem::path path =
          QF::FileSystem::GetAbsolutePath(written, QF::Location::Documents);
      loaded = LoadPDB(path.string());
    }
    if (loaded) return true;
    // Only what this call wrote goes: the downloaded file (the ".bin" is written last, so
    // a failed load never wrote one).
    m_state.store(Failed);
    QF::FileSystem::Delete(written, QF::Location::Documents);
    return false;
  }
  m_state.store(Failed);
  NotificationMessage("Failed to download %s Response: %d", identifier.c_str(), status);
  return false;
}

bool MolecularDownloader::LoadPDB(const std::string& path) {
  // Called on its own, a load forgets a cancel of earlier work; within a download it keeps
  // one that came since the download began.
  if (!m_inDownload) m_cancelRequested.store(false);
  m_state.store(Parsing);
  const boost::filesystem::path file(path);
  std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  {
    std::lock_guard<std::mutex> guard(m_readerMutex);
    m_reader.reset();
  }
  std::unique_ptr<MolecularFileReader> reader;
  if (extension == ".pdb" || extension == ".ent" || extension == ".brk")
    reader = std::make_unique<PDB>();
  else if (extension == ".cif")
    reader = std::make_unique<MMCIF>();
  if (!reader || stem.empty() || stem == "." || stem == "..") {
    m_state.store(Failed);
    return false;
  }
  MolecularFileReader* loading = reader.get();
  {
    std::lock_guard<std::mutex> guard(m_readerMutex);
    m_reader = std::move(reader);
    // A cancel that came while no reader was there still counts.
    if (m_cancelRequested.load()) m_reader->Cancel();
  }
  const MolecularStructure* structure = loading->Load(path);
  if (!structure) {
    m_state.store(Failed);
    return false;
  }
  // A file that parses but holds no atom would be stored as an empty structure and shown
  // as nothing at all.
  const bool hasAtoms = std::any_of(structure->m_chains.begin(), structure->m_chains.end(),
                                    [](const Chain& chain) { return !chain.m_atoms.empty(); });
  if (!hasAtoms) {
    NotificationMessage("The file %s holds no atom records.", path.c_str());
    m_state.store(Failed);
    return false;
  }
  const std::locale locale;
  for (char& c : stem) c = std::toupper(c, locale);
  const std::string bytes = EncodeMolecularStructure(*structure);
  std::string written;
  if (!WriteLocationFile(stem + ".bin", QF::Location::ProgramData, bytes.data(), bytes.size(),
                         &written)) {
    PrintFunc(2, "Cannot write the structure %s.bin", stem.c_str());
    m_state.store(Failed);
    return false;
  }
  // A cancel that came during the write undoes it.
  int expected = Parsing;
  if (!m_state.compare_exchange_strong(expected, Loaded)) {
    QF::FileSystem::Delete(stem + ".bin", QF::Location::ProgramData);
    m_state.store(Failed);
    return false;
  }
  m_storedPath = written;
  return true;
}

void MolecularDownloader::Cancel() {
  m_cancelRequested.store(true);
  const int state = m_state.load();
  if (state == Downloading) {
    WebUtils::UrlRequest request;
    {
      std::lock_guard<std::mutex> guard(m_requestMutex);
      request = m_request;
    }
    WebUtils::Service::GetInstance()->Cancel(request);
  } else if (state == Parsing) {
    std::lock_guard<std::mutex> guard(m_readerMutex);
    if (m_reader) m_reader->Cancel();
  }
  m_state.store(Cancelled);
}
