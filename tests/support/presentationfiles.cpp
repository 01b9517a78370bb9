/*
 * Builds narration recordings as raw bytes, wraps them in narrations, serialises whole
 * presentations to disk and starts one playing. A separate recorder logs the manager's callbacks.
 */
#include "support/presentationfiles.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "core.h"
#include "presentations/presentationmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfserialisation.h"

namespace OvTest {

// Appends a 12-byte header in host byte order, then the records: 5 bytes of records make a 17-byte
// frame. Returns itself so that calls chain.
NarrationFrames& NarrationFrames::Frame(double time, const std::string& records) {
  const int32_t length = int32_t(records.size());
  m_bytes.append(reinterpret_cast<const char*>(&time), sizeof time);
  m_bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  m_bytes += records;
  return *this;
}

PresentationFile::Narration TestNarration(const std::string& name, int32_t seconds,
                                          const NarrationFrames& frames) {
  PresentationFile::Narration narration;
  narration.narrationName = name;
  narration.narrationDurationSeconds = seconds;
  narration.narrationRecording.Write(frames.Bytes().data(), frames.Bytes().size());
  // Rewound so that reading starts at the first frame.
  narration.narrationRecording.Seek(0);
  return narration;
}

void WritePresentation(const std::filesystem::path& path, const PresentationFile& presentation) {
  QF::FileHandle file = QF::FileSystem::OpenFile(boost::filesystem::path(path.string()),
                                                 QF::IFile::FILE_WRITE, QF::Location::WorkingDir);
  // A fatal assertion returns from this function only; after a failed open the caller still
  // carries on.
  ASSERT_TRUE(file.Valid()) << path;
  QFSerialisation::Write(file, presentation);
  file.Close();
}

std::filesystem::path StartLongPresentation(Core& core, const std::filesystem::path& folder,
                                            PresentationFile presentation) {
  // Goes in front of any narrations the caller supplied, in this function's own copy. Its one
  // empty frame sits at 3600 s, the narration's full length.
  presentation.narrations.insert(presentation.narrations.begin(),
                                 TestNarration("long", 3600, NarrationFrames().Frame(3600.0)));
  const std::filesystem::path path = folder / "long.ovp";
  WritePresentation(path, presentation);
  // A refusal to play marks the test as failed, yet the path is still returned.
  EXPECT_TRUE(
      core.GetPresentationManager()->PlayPresentation(boost::filesystem::path(path.string())));
  return path;
}

PresentationCalls::PresentationCalls(PresentationManager& manager) : m_manager(manager) {
  manager.SetPlayPresentationCallback(&m_play);
  manager.SetStopPresentationCallback(&m_stop);
  manager.SetUpdateHighlightedNarrationCallback(&m_highlight);
  manager.SetUpdatePresentationOverviewCallback(&m_overview);
}

// The manager was handed pointers to this object's members, so it must outlive the recorder. The
// callbacks become null; earlier ones are not restored.
PresentationCalls::~PresentationCalls() {
  m_manager.SetPlayPresentationCallback(nullptr);
  m_manager.SetStopPresentationCallback(nullptr);
  m_manager.SetUpdateHighlightedNarrationCallback(nullptr);
  m_manager.SetUpdatePresentationOverviewCallback(nullptr);
}

}  // namespace OvTest
