// A presentation held in memory. So far only the records the host passes in lists exist;
// the model with its file form comes with the presentation library.
// The records are plain values: a copy shares the in-memory files of the record it was
// copied from, as copies of a `QF::FileHandle` do.
#pragma once

#include <cstdint>
#include <string>

#include "qfframework/qffilesystem/qffilehandle.h"

class PresentationFile {
 public:
  // The kind of one item in playing order; stored as a 32-bit integer, unchecked.
  enum PresentationItemType : int32_t { NarrationItem = 0, LearningModuleItem = 1 };
  // The kind of an embedded supplementary file.
  enum SupplementaryFileFormat : int32_t { PNG = 0, JPEG = 1, PDF = 2, OVC = 3, Unknown = 4 };

  // A volume project the presentation needs.
  struct NarrationProject {
    std::string name;
    std::string hash;
    std::string url;
  };

  // An embedded narration: its recording and its thumbnail (a raster record).
  struct Narration {
    std::string narrationName;
    int32_t narrationDurationSeconds = 0;
    QF::FileHandle narrationRecording;
    QF::FileHandle narrationThumbnail;
  };

  // An embedded file and its format.
  struct SupplementaryFile {
    std::string name;
    SupplementaryFileFormat format = Unknown;
    QF::FileHandle file;
  };
};
