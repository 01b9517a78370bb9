/*
 * Stores a narration as one record in the data library, together with its recording, its preview
 * picture and the lists that go with it. SaveNarrationFile fills the record and WriteNarrationFile
 * streams it through WriteValue; ReadValue is the counterpart for loading. Previews are kept as
 * in-memory files, which PreviewFromRaster and ReadPreviewRaster convert from and to a Raster.
 */
#include "narration/narrationfile.h"

#include <exception>

#include "datalibraries/libraryfiles.h"
#include "foundation/qfserialisationtypes.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

NarrationFile::Narration::Narration() : recording(NewMemoryFileHandle()) {}
NarrationFile::Narration::~Narration() = default;
NarrationFile::NarrationFile() : preview(NewMemoryFileHandle()) {}
NarrationFile::~NarrationFile() = default;

QF::FileHandle NewMemoryFileHandle() {
  // The path is empty because the data lives in memory and has no place on disk.
  return QF::FileHandle(new QF::MemoryFileAppenable(), boost::filesystem::path());
}

Raster ReadPreviewRaster(const QF::FileHandle& previewConst) {
  // Works on a copy of the handle, since the parameter is const and the calls below move the
  // position.
  QF::FileHandle preview = previewConst;
  if (!preview.Valid() || preview.GetSize() == 0) return Raster();
  preview.Seek(0);
  Raster raster;
  QFSerialisation::Read(preview, raster);
  preview.Seek(0);
  return raster;
}

QF::FileHandle PreviewFromRaster(const Raster& raster) {
  QF::FileHandle preview = NewMemoryFileHandle();
  QFSerialisation::Write(preview, raster);
  // Writing leaves the position at the end; a reader that does not seek first needs it back at the
  // start.
  preview.Seek(0);
  return preview;
}

namespace QFSerialisation {

// No names or tags are written between the fields here, so ReadValue must take them in this same
// order and width. A change on one side alone would shift what follows.
void WriteValue(Stream& s, const NarrationFile& record) {
  WriteUInt16(s, record.header.formatVersion);
  WriteUInt(s, record.header.minBuildNumber);
  WriteValue(s, record.projectNames);
  WriteValue(s, record.supplementaryFilePaths);
  WriteInt(s, record.narration.narrationDurationSeconds);
  WriteValue(s, record.narration.recording);
  WriteValue(s, record.preview);
}

void ReadValue(Stream& s, NarrationFile& record) {
  // The header is packed: its second field is not aligned, so no reference may bind to it.
  uint16_t formatVersion = 0;
  uint32_t minBuildNumber = 0;
  ReadUInt16(s, formatVersion);
  ReadUInt(s, minBuildNumber);
  record.header.formatVersion = formatVersion;
  record.header.minBuildNumber = minBuildNumber;
  ReadValue(s, record.projectNames);
  ReadValue(s, record.supplementaryFilePaths);
  ReadInt(s, record.narration.narrationDurationSeconds);
  ReadValue(s, record.narration.recording);
  ReadValue(s, record.preview);
}

}  // namespace QFSerialisation

bool SaveNarrationFile(int32_t build, const std::string& name, QF::FileHandle recording,
                       int32_t durationSeconds, const std::vector<std::string>& projectNames,
                       const std::vector<std::string>& supplementaryFilePaths,
                       QF::FileHandle preview) {
  NarrationFile record;
  record.header.formatVersion = 1;
  record.header.minBuildNumber = static_cast<uint32_t>(build);
  record.projectNames = projectNames;
  record.supplementaryFilePaths = supplementaryFilePaths;
  record.narration.narrationDurationSeconds = durationSeconds;
  // The handles passed in replace the empty memory files that the constructors made.
  record.narration.recording = std::move(recording);
  record.preview = std::move(preview);
  // The name "intro" becomes "narration/intro.ovn".
  return WriteNarrationFile(record, "narration/" + name + ".ovn");
}

bool WriteNarrationFile(const NarrationFile& record, const std::string& libraryPath) {
  const boost::filesystem::path path = DataLibraries::DataPath(libraryPath);
  std::string error;
  // Mode 0600 lets just the owner read and write the file. The record is streamed inside the
  // callback, and a failure comes back as false with its reason in error.
  const bool written = DataLibraries::ReplaceFileWith(
      path, 0600, [&record](QF::FileHandle& file) { QFSerialisation::Write(file, record); }, error);
  if (!written)
    PrintFunc(2, "Writing the narration failed for %s: %s", path.c_str(), error.c_str());
  return written;
}
