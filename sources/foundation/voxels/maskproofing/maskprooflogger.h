// MaskProofLogger: the CSV log of one mask-proofreading session at a time.
//
// A session begins with the label count of the mask, records every merge of two labels and
// every deletion of a label, and ends with the label count again and three totals. The file
// is "<name>.csv" in the user's documents folder (the product's subfolder), created or
// replaced when the session begins; the name is reduced to one file-name component first, so
// the log always lands inside that folder. Every line is
//   <UTC time %Y-%m-%dT%H:%M:%SZ>,<KEYWORD>,<values>\n
// with the keywords BEGIN, MERGE, DELETE, END, TOTAL MERGE, TOTAL DELETE and TOTAL ADD; there
// is no header. TOTAL ADD is end count + merges + deletes - start count, signed: it is
// negative when labels vanished by other means than the logged edits.
//
// Every refusal (a second begin, an end or a record without a session, a file that does not
// open) logs an error line with the source location and returns false, changing nothing.
// The volume renderer owns one logger for its whole life and logs the merges and deletions
// of its mask edits; the proofreading tool begins and ends sessions.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "qfframework/qffilesystem/qffilehandle.h"

class MaskProofLogger {
 public:
  MaskProofLogger() = default;
  MaskProofLogger(const MaskProofLogger&) = delete;
  MaskProofLogger& operator=(const MaskProofLogger&) = delete;

  // Opens the log and writes the BEGIN line; false while a session runs or when the file
  // cannot be opened.
  bool BeginSession(const std::string& name, uint16_t labelCount);
  // Writes END and the totals, then closes the file; false without a session.
  bool EndSession(uint16_t labelCount);
  // One MERGE line (ids in the order given); false without a session or when the write fails.
  bool LogMerge(uint16_t first, uint16_t second);
  // One DELETE line; false without a session or when the write fails.
  bool LogDelete(uint16_t id);

  bool GetIsSessionActive() const { return m_sessionActive; }
  uint32_t GetMergeCount() const { return m_mergeCount; }
  uint32_t GetDeleteCount() const { return m_deleteCount; }
  // The TOTAL ADD of the last ended session.
  int64_t GetAdditionCount() const { return m_totalAdded; }
  // Seconds since the session began; 0 while idle.
  double GetSessionSeconds() const;
  // The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
  static std::string GetTimestamp();

 private:
  bool HasOpenFile() const { return m_file.Valid(); }
  bool WriteLine(const std::string& keywordAndValues);

  QF::FileHandle m_file;
  time_t m_sessionStart = 0;
  time_t m_sessionEnd = 0;
  bool m_sessionActive = false;
  uint32_t m_startLabelCount = 0;
  uint32_t m_mergeCount = 0;
  uint32_t m_deleteCount = 0;
  int64_t m_totalAdded = 0;
};
