/*
 * Writes a proofreading session as lines of a CSV file that BeginSession opens and EndSession
 * closes. LogMerge and LogDelete append one line each and count it; EndSession works out the
 * additions from those counts and the label counts at both ends. Lines go through WriteLine, which
 * puts the UTC time in front.
 */
#include "foundation/voxels/maskproofing/maskprooflogger.h"

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilename.h"
#include "qfframework/qffilesystem/qffilesystem.h"

bool MaskProofLogger::BeginSession(const std::string& name, uint16_t labelCount) {
  if (m_sessionActive || HasOpenFile()) {
    PRINTFUNC_LOCATED(
        2, "Could not begin MaskProofLogger session; another session is already running.");
    return false;
  }
  QF::FileHandle file;
  try {
    file = QF::FileSystem::OpenFile(QF::OneFileNameComponent(name) + ".csv", QF::IFile::FILE_WRITE,
                                    QF::Location::Documents);
  } catch (const std::exception&) {
    // A documents folder that cannot be created is the same refusal as a file that does not open.
  }
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Could not open log file with name %s", name.c_str());
    return false;
  }
  m_file = file;
  // Session state is set only after this first line is written, so a failed start leaves the
  // logger idle and ready for another try.
  if (!WriteLine(",BEGIN," + std::to_string(labelCount))) {
    m_file.Close();
    m_file = QF::FileHandle();
    PRINTFUNC_LOCATED(2, "Could not open log file with name %s", name.c_str());
    return false;
  }
  m_startLabelCount = labelCount;
  m_sessionActive = true;
  m_sessionStart = time(nullptr);
  m_mergeCount = 0;
  m_deleteCount = 0;
  return true;
}

bool MaskProofLogger::EndSession(uint16_t labelCount) {
  if (!m_sessionActive || !HasOpenFile()) {
    PRINTFUNC_LOCATED(2, "Could not end MaskProofLogger session; no session is currently running.");
    return false;
  }
  // Signed 64-bit terms let the result go below zero. Starting at 10 labels and ending at 12 after
  // 3 merges and 1 delete gives 12 + 3 + 1 - 10 = 6 added.
  const int64_t added = int64_t(labelCount) + int64_t(m_mergeCount) + int64_t(m_deleteCount) -
                        int64_t(m_startLabelCount);
  bool written = WriteLine(",END," + std::to_string(labelCount));
  // WriteLine stands before the && so that each remaining line is still attempted after one has
  // failed. The session ends either way; only the return value tells.
  written = WriteLine(",TOTAL MERGE," + std::to_string(m_mergeCount)) && written;
  written = WriteLine(",TOTAL DELETE," + std::to_string(m_deleteCount)) && written;
  written = WriteLine(",TOTAL ADD," + std::to_string(added)) && written;
  m_totalAdded = added;
  m_file.Flush();
  m_file.Close();
  m_file = QF::FileHandle();
  m_sessionActive = false;
  m_sessionEnd = time(nullptr);
  if (!written) PRINTFUNC_LOCATED(2, "Could not write the MaskProofLogger session's last lines.");
  return written;
}

bool MaskProofLogger::LogMerge(uint16_t first, uint16_t second) {
  if (!HasOpenFile()) {
    PRINTFUNC_LOCATED(2, "Could not log MERGE; no session is currently running.");
    return false;
  }
  // Counted only after the line is written, so the totals agree with the lines in the file.
  if (!WriteLine(",MERGE," + std::to_string(first) + "," + std::to_string(second))) return false;
  ++m_mergeCount;
  return true;
}

bool MaskProofLogger::LogDelete(uint16_t id) {
  if (!HasOpenFile()) {
    PRINTFUNC_LOCATED(2, "Could not log DELETE; no session is currently running.");
    return false;
  }
  if (!WriteLine(",DELETE," + std::to_string(id))) return false;
  ++m_deleteCount;
  return true;
}

double MaskProofLogger::GetSessionSeconds() const {
  return m_sessionActive ? difftime(time(nullptr), m_sessionStart) : 0.0;
}

std::string MaskProofLogger::GetTimestamp() {
  const time_t now = time(nullptr);
  struct tm utc {};
  // gmtime_r fills the local struct instead of the static one gmtime shares.
  gmtime_r(&now, &utc);
  char text[32];
  // The format yields 20 characters for a four-digit year, so 32 leave room for the NUL.
  const size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

bool MaskProofLogger::WriteLine(const std::string& keywordAndValues) {
  // The caller's text starts with a comma, which separates it from the time.
  const std::string line = GetTimestamp() + keywordAndValues + "\n";
  return m_file.Write(line.data(), line.size());
}
