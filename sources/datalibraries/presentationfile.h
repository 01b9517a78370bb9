// PresentationFile: a presentation held in memory, and its file form (".ovp").
//
// A value type: copies share the in-memory files (preview, embedded files, recordings,
// thumbnails) with the object they were copied from, as copies of a QF::FileHandle do. A new
// model has empty strings and lists and empty growable memory files.
//
// Layout, little-endian, no padding, magic or checksum (V: the version word without bit 15):
//    1 u16 formatVersion (bit 15: the body after the header is enciphered)
//    2 u32 minBuildNumber, 3-6 strings title, author, creationDateString, description
//    7 string list tags, 8 embedded file preview (empty, or one raster record)
//    9 i32 P, then P x {name, hash, url}
//   11 i32 F, then F x {name, i32 format, embedded file}
//   13 i32 N, then N x {name, i32 seconds, embedded recording, embedded thumbnail (V >= 2)}
//   15 i32 M, then M x {i32 version, name, i32 E, E x exercise record}          (V >= 3)
//   17 i32 K, then K x i32 PresentationItemType                                (V >= 3)
// Strings are an i32 byte count and the bytes; an embedded file a u64 byte count and the
// bytes. Fields 1-6 are the header, read and written on their own by the enciphering.
// An exercise record is i32 version, i32 type and the body of its kind (presentationfile.cpp);
// a type outside 0-5 has no body. Any V reads; V decides only which fields are present, and
// a model is written in the layout of the V its header holds, so a file read and written
// again keeps its bytes.
//
// Reading checks every count, length and embedded size against the bytes left before it
// allocates and throws the serialisation error (qfserialisation.h) at the first field that
// does not read; the model keeps what was read before it.
// Thread safety: none; one thread per model and per handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/learningmodules/learningmodule.h"
#include "foundation/voxels/raster.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qfserialisation.h"

class PresentationFile {
 public:
  // The kind of one item in playing order; stored as a 32-bit integer, unchecked. The n-th
  // NarrationItem stands for the n-th narration, the n-th LearningModuleItem for the n-th
  // module.
  enum PresentationItemType : int32_t { NarrationItem = 0, LearningModuleItem = 1 };
  // The kind of an embedded supplementary file.
  enum SupplementaryFileFormat : int32_t { PNG = 0, JPEG = 1, PDF = 2, OVC = 3, Unknown = 4 };

  struct PresentationFileHeader {
    static constexpr uint16_t kEncryptedBit = 0x8000;
    uint16_t formatVersion = 3;
    uint32_t minBuildNumber = 0;  // the lowest build that may play the presentation
    std::string title;
    std::string author;
    std::string creationDateString;  // UTC, "%Y-%m-%dT%TZ"
    std::string description;

    // The format version without the enciphered bit.
    uint16_t GetVersion() const { return formatVersion & uint16_t(~kEncryptedBit); }
    bool IsEncrypted() const { return (formatVersion & kEncryptedBit) != 0; }
    void SetEncrypted(bool encrypted) {
      formatVersion = encrypted ? uint16_t(formatVersion | kEncryptedBit) : GetVersion();
    }
  };

  // A volume project the presentation needs (named, not embedded).
  struct NarrationProject {
    std::string name;
    std::string hash;
    std::string url;
  };

  // An embedded file and its format.
  struct SupplementaryFile {
    SupplementaryFile();
    std::string name;
    SupplementaryFileFormat format = Unknown;
    QF::FileHandle file;
  };

  // An embedded narration: its recording and its thumbnail (a raster record).
  struct Narration {
    Narration();
    std::string narrationName;
    int32_t narrationDurationSeconds = 0;
    QF::FileHandle narrationRecording;
    QF::FileHandle narrationThumbnail;
    // The thumbnail's picture; an empty raster when there is none. A damaged record throws
    // the serialisation error.
    Raster GetRaster() const;
  };

  // Records for the host; neither is part of the file.
  struct PresentationInfo {
    PresentationItemType type = NarrationItem;
    size_t index = 0;
  };
  struct ExerciseInfo {
    IExercise::Types type = IExercise::Invalid;
    IExercisePtr exercise;
  };

  PresentationFile();

  PresentationFileHeader header;
  std::vector<std::string> tags;
  QF::FileHandle preview;
  std::vector<NarrationProject> projects;
  std::vector<SupplementaryFile> files;
  std::vector<Narration> narrations;
  std::vector<LearningModule> learningModules;
  std::vector<PresentationItemType> presentationOrder;
};

// The header's length in bytes when written: 2 + 4 + four strings of 4 + their bytes.
uint64_t PresentationHeaderSize(const PresentationFile::PresentationFileHeader& header);

// The whole model, or the header alone (fields 1-6, leaving the position just after them).
// `Read` and `Write` of qfserialisation.h use these; they throw the serialisation error.
namespace QFSerialisation {
void WriteValue(Stream& s, const PresentationFile::PresentationFileHeader& header);
void ReadValue(Stream& s, PresentationFile::PresentationFileHeader& header);
void WriteValue(Stream& s, const PresentationFile& model);
void ReadValue(Stream& s, PresentationFile& model);
void WriteValue(Stream& s, const LearningModule::ExerciseInfo& entry);
void ReadValue(Stream& s, LearningModule::ExerciseInfo& entry);
void WriteValue(Stream& s, const LearningModule& module);
void ReadValue(Stream& s, LearningModule& module);
OV_QF_MINIMUM_SIZE(LearningModule::ExerciseInfo, 8)
OV_QF_MINIMUM_SIZE(LearningModule, 12)
OV_QF_MINIMUM_SIZE(PresentationFile::NarrationProject, 12)
OV_QF_MINIMUM_SIZE(PresentationFile::SupplementaryFile, 16)
}  // namespace QFSerialisation
