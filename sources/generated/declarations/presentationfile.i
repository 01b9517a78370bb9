/* A presentation held in memory: its header, tags, preview, the projects it needs, its
 * embedded files and narrations, its learning modules and the order in which its items
 * play. The kind of a presentation item, which lists hold as its integer value, and the
 * format of an embedded file.
 *
 * Records for the host that are no part of the file: an item of the playing order and an
 * exercise.
 *
 * Fields of a class type (the header, lists, embedded files, an exercise's object) are
 * offered to Python only.
 */

%{
#include "datalibraries/presentationfile.h"
%}

class Raster;
class LearningModule;
namespace QF {
class FileHandle;
}
// The kind of an exercise crosses as its number.
%apply int { IExercise::Types };

OV_NESTED_NAME(PresentationFile, PresentationInfo)
OV_NESTED_NAME(PresentationFile, PresentationFileHeader)
OV_NESTED_NAME(PresentationFile, SupplementaryFile)
OV_NESTED_NAME(PresentationFile, Narration)
OV_NESTED_NAME(PresentationFile, NarrationProject)
OV_NESTED_NAME(PresentationFile, ExerciseInfo)
class PresentationFile {
 public:
  enum SupplementaryFileFormat { PNG = 0, JPEG = 1, PDF = 2, OVC = 3, Unknown = 4 };
  enum PresentationItemType { NarrationItem = 0, LearningModuleItem = 1 };

  struct PresentationInfo {
    PresentationFile::PresentationItemType type;
    size_t index;
  };
  struct PresentationFileHeader {
    uint16_t formatVersion;
    uint32_t minBuildNumber;
    std::string title;
    std::string author;
    std::string creationDateString;
    std::string description;
    uint16_t GetVersion() const;
    bool IsEncrypted() const;
    void SetEncrypted(bool encrypted);
  };
  struct SupplementaryFile {
    SupplementaryFile();
    std::string name;
    PresentationFile::SupplementaryFileFormat format;
#ifdef SWIGPYTHON
    QF::FileHandle file;
#endif
  };
  struct Narration {
    Narration();
    std::string narrationName;
    int32_t narrationDurationSeconds;
#ifdef SWIGPYTHON
    QF::FileHandle narrationRecording;
    QF::FileHandle narrationThumbnail;
#endif
    Raster GetRaster() const;
  };
  struct NarrationProject {
    NarrationProject();
    std::string name;
    std::string hash;
    std::string url;
  };
  struct ExerciseInfo {
    IExercise::Types type;
#ifdef SWIGPYTHON
    IExercisePtr exercise;
#endif
  };

  PresentationFile();
#ifdef SWIGPYTHON
  PresentationFile::PresentationFileHeader header;
  std::vector< std::string > tags;
  QF::FileHandle preview;
  std::vector< PresentationFile::NarrationProject > projects;
  std::vector< PresentationFile::SupplementaryFile > files;
  std::vector< PresentationFile::Narration > narrations;
  std::vector< LearningModule > learningModules;
  std::vector< PresentationFile::PresentationItemType > presentationOrder;
#endif
};
