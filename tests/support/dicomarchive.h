// Test helpers for DICOM networking: an archive run by dcmtk's dcmqrscp on a free loopback
// port, the studies the tests keep in it, and the toolkit's command-line programs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/peerprocess.h"
#include "support/tempdir.h"

namespace OvTest {

// dcmqrscp with the AE title "ARCHIVE", verbose, a child process per association. It knows one move
// destination: `destinationTitle` at 127.0.0.1:`destinationPort`.
class DcmqrscpArchive {
 public:
  DcmqrscpArchive(const std::string& destinationTitle, int destinationPort);
  DcmqrscpArchive(const DcmqrscpArchive&) = delete;
  DcmqrscpArchive& operator=(const DcmqrscpArchive&) = delete;

  // Indexes the files into the archive's storage (dcmqridx); call before Start.
  bool Index(const std::vector<std::string>& files);
  // Starts dcmqrscp with the extra options and waits until it accepts connections.
  bool Start(const std::vector<std::string>& options = {});
  int Port() const { return m_port; }
  // Everything dcmqrscp logged so far.
  std::string Log() const { return m_process ? m_process->Output() : std::string(); }

 private:
  TempDir m_dir;
  int m_port = -1;
  std::unique_ptr<PeerProcess> m_process;
};

// A Python fixture script (for PythonFixtureSuite) writing DICOM Part 10 files with pydicom
// under D, each study in a folder of its own, 16-bit unsigned CT or MR slices of 64 x 64
// with random values, plus "<study>.raw": the slices' pixels in slice order:
//   s1/  20 CT slices, patient P1 "DOE^JOHN", 20240102, "Head"
//   s2/  2 MR slices, patient P2 "DOE^JANE", 20230505, "Knee"
//   s3/  1 CT slice, patient P3 "SMITH^ANN"
//   s4/  patient P4 "BAD^UID": one good CT slice and "bad.dcm", whose SOP Instance UID is
//        "1.2.3/../../x"
//   s1j2k/ the slices of s1 compressed losslessly as JPEG 2000 (gdcmconv --j2k)
// Study Instance UIDs: kStudyUids[i] for s(i+1).
std::string DicomStudiesScript();
extern const char* const kStudyUids[4];

// The files of a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace OvTest
