// The DICOM toolkit's log in the engine's log.
//
// The toolkit logs through loggers of its own ("dcmtk.*"), which write to stderr unless told
// otherwise. `RouteDicomToolkitLog` points every one of them at the engine's log (fatal and
// error lines at error level, warnings at warning level, the rest as information), keeps the
// toolkit's own messages at warning level and above, and lets the network code's loggers
// ("dcmtk.dcmnet", "dcmtk.apps.movescu" and its ".progress") speak from information level.
// A `DicomToolkitCapture` keeps what the toolkit says on its thread while it lives (a decoder's
// complaints about the file it decodes), so that the reader reports them in its own line
// about that file instead.
// Thread safety: the first call sets the routing up; any thread may call it any number of
// times. A capture belongs to the thread that made it.
#pragma once

#include <string>
#include <vector>

void RouteDicomToolkitLog();

class DicomToolkitCapture {
 public:
  // Routes the toolkit's log (RouteDicomToolkitLog) and starts keeping this thread's lines.
  // REQUIRES: no other capture alive on this thread.
  DicomToolkitCapture();
  ~DicomToolkitCapture();
  DicomToolkitCapture(const DicomToolkitCapture&) = delete;
  DicomToolkitCapture& operator=(const DicomToolkitCapture&) = delete;

  // The toolkit's warnings and errors on this thread since the capture began, in order.
  const std::vector<std::string>& Messages() const { return m_messages; }

 private:
  friend class DicomToolkitLogAppender;
  std::vector<std::string> m_messages;
};
