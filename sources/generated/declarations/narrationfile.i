/* `NarrationFile`: a stored narration in memory, with its header and its recording
 * (`NarrationFile::NarrationFileHeader`, `NarrationFile::Narration`).
 *
 * The header is packed (six bytes). Its format version is handed out widened to 32 bits and
 * stored from the low 16 bits of the host's value. Lists, records and file handles of a
 * record are handed out in place; setting one copies the host's value (null is refused).
 */

%{
#include "narration/narrationfile.h"
%}

OV_NESTED_NAME(NarrationFile, NarrationFileHeader)
OV_NESTED_NAME(NarrationFile, Narration)

%apply unsigned int { uint16_t formatVersion };

class NarrationFile {
 public:
  struct NarrationFileHeader {
    uint16_t formatVersion;
    uint32_t minBuildNumber;
  };
  struct Narration {
    Narration();
    ~Narration();
    int32_t narrationDurationSeconds;
  };

  NarrationFile();
  ~NarrationFile();
};

%extend NarrationFile {
  OV_PLACED_FIELD(NarrationFile::NarrationFileHeader, header)
  OV_PLACED_FIELD(std::vector< std::string >, projectNames)
  OV_PLACED_FIELD(std::vector< std::string >, supplementaryFilePaths)
  OV_PLACED_FIELD(NarrationFile::Narration, narration)
  OV_PLACED_FIELD(QF::FileHandle, preview)
}
%extend NarrationFile::Narration {
  OV_PLACED_FIELD(QF::FileHandle, recording)
}

%clear uint16_t formatVersion;
