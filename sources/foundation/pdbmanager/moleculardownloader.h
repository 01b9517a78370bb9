// MolecularDownloader: turns a protein structure file into the stored form projects use. It
// downloads a structure by identifier from the public structure archive (the setting
// "pdbArchiveAddress"; identifier + ".pdb", else + ".cif" after a 404) into `Documents`, or
// takes a local file, reads it with the reader of its extension (".pdb", ".ent", ".brk":
// PDB; ".cif": MMCIF; compared exactly) and stores the structure as the upper-cased stem +
// ".bin" in `ProgramData`.
//
// An identifier is 4 letters or digits, or "pdb_" and 8 more; anything else is refused
// before a request is made. A reply is kept only when it is a 200 with a body: it is
// written to a temporary file and renamed into place, so a failed download leaves an
// earlier file as it was. A failure deletes only the files the call itself wrote. The wait
// for a reply is bounded by "webWaitSeconds"; `Cancel` ends it within a third of a second.
//
// Thread safety: `DownloadPDB` and `LoadPDB` block the calling thread; `Cancel`, `GetState`
// and the percentages may be called from any other thread meanwhile.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "online/urlrequest.h"

class MolecularFileReader;
struct MolecularStructure;

class MolecularDownloader {
 public:
  enum State : int {
    Idle = 0,
    Downloading = 1,
    Parsing = 2,
    Loaded = 3,
    Failed = 4,
    Cancelled = 5
  };

  MolecularDownloader();
  ~MolecularDownloader();
  MolecularDownloader(const MolecularDownloader&) = delete;
  MolecularDownloader& operator=(const MolecularDownloader&) = delete;

  // Downloads and loads the structure; true when it was read and stored. Failures notify
  // "Failed to download <id> Response: <status>" (or "Invalid structure identifier: <id>").
  bool DownloadPDB(const std::string& identifier);
  // Reads a local file and stores it; true when it was read and stored.
  bool LoadPDB(const std::string& path);
  void Cancel();
  int GetState() const { return m_state.load(); }
  int GetDownloadPercentage() const { return m_downloadPercentage.load(); }
  // The current reader's progress; 0 without a reader.
  int GetParsingPercentage() const;
  // One GET of the archive address + `fileName`, kept as `fileName` in `Documents` when the
  // reply is a 200 with a body. Returns the HTTP status, 0 when no reply arrived.
  int DownloadFile(const std::string& fileName);

  // The ".bin" path the last successful load wrote.
  const std::string& GetStoredPath() const { return m_storedPath; }
  // The structure of the last successful load (owned by the reader), or null.
  const MolecularStructure* GetStructure() const;

  // True for 4 letters or digits, or "pdb_" followed by 8 letters or digits.
  static bool IsValidIdentifier(const std::string& identifier);

 private:
  WebUtils::UrlRequest m_request;  // the running download's, for a cancel
  std::mutex m_requestMutex;
  std::unique_ptr<MolecularFileReader> m_reader;
  mutable std::mutex m_readerMutex;  // guards the pointer against a cancel from another thread
  std::atomic<int> m_state{Idle};
  std::atomic<int> m_downloadPercentage{0};
  std::atomic<bool> m_cancelRequested{false};
  bool m_inDownload = false;  // DownloadPDB runs (the working thread only)
  std::string m_storedPath;
  std::string m_lastFile;  // the Documents file the last DownloadFile wrote
};
