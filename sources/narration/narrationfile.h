// NarrationFile: the record of one narration file (".ovn") and its binary form.
//
// Layout, little-endian, nothing padded, no magic and no checksum:
//   u16 formatVersion, u32 minBuildNumber            (the header, 6 bytes)
//   string list projectNames                         (i32 count, then i32 length + bytes each)
//   string list supplementaryFilePaths
//   i32 narrationDurationSeconds
//   embedded file recording                          (u64 byte count, then the bytes)
//   embedded file preview                            (empty, or one raster record)
// The recording's content belongs to the narration player and is carried opaque.
//
// A record is a value: copies copy the lists and share the recording's and preview's files
// (as copies of a QF::FileHandle do). A new record has empty lists and two new empty growable
// memory files; the header and duration are set by whoever fills it.
// Reading checks every count, length and embedded size against the bytes left before it
// allocates, and throws the serialisation error (qfserialisation.h) at the first field that
// does not read; the record then holds what was read and is to be thrown away.
// Thread safety: none; one thread per record and per handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/raster.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qfserialisation.h"

class NarrationFile {
 public:
#pragma pack(push, 1)
  struct NarrationFileHeader {
    uint16_t formatVersion = 0;   // 1 for every record the narration player writes
    uint32_t minBuildNumber = 0;  // the build that recorded the narration
  };
#pragma pack(pop)
  static_assert(sizeof(NarrationFileHeader) == 6);

  struct Narration {
    Narration();
    ~Narration();
    int32_t narrationDurationSeconds = 0;
    QF::FileHandle recording;
  };

  NarrationFile();
  ~NarrationFile();

  NarrationFileHeader header;
  std::vector<std::string> projectNames;
  std::vector<std::string> supplementaryFilePaths;
  Narration narration;
  QF::FileHandle preview;
};

// A handle over a new, empty growable memory file with an empty path: the empty embedded
// file of new records.
QF::FileHandle NewMemoryFileHandle();

// The picture an embedded preview holds: an empty raster when the handle is not valid or the
// file is empty. A damaged record throws the serialisation error.
Raster ReadPreviewRaster(const QF::FileHandle& preview);
// A new memory file holding the raster record of `raster`.
QF::FileHandle PreviewFromRaster(const Raster& raster);

namespace QFSerialisation {
void WriteValue(Stream& s, const NarrationFile& record);
void ReadValue(Stream& s, NarrationFile& record);
OV_QF_MINIMUM_SIZE(NarrationFile, 34)
}  // namespace QFSerialisation

// Builds a record of format version 1 with the build number, lists, duration and the two
// handles (shared, not copied) and writes it as "narration/<name>.ovn" below the data root,
// replacing a file there only once the whole record is written. False (logged) when the
// file could not be written; `path` then stays empty.
bool SaveNarrationFile(int32_t build, const std::string& name, QF::FileHandle recording,
                       int32_t durationSeconds, const std::vector<std::string>& projectNames,
                       const std::vector<std::string>& supplementaryFilePaths,
                       QF::FileHandle preview);
// Writes the record as the file at `libraryPath` below the data root, through a temporary
// file renamed over it. False (logged as "E: Writing the narration failed for <path>:
// <reason>") leaves the old file.
bool WriteNarrationFile(const NarrationFile& record, const std::string& libraryPath);
