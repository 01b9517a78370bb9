/* A presentation held in memory: its header, tags, preview, the projects it needs, its
 * embedded files and narrations, its learning modules and the order in which its items
 * play. The kind of a presentation item, which lists hold as its integer value, and the
 * format of an embedded file.
 *
 * Records for the host that are no part of the file: an item of the playing order and an
 * exercise.
 *
 * Fields of a class type (the header, lists, embedded files, an exercise's object) are
 * declared for Python; the host reaches them through accessors that hand each out in place
 * and copy the host's value in (null refused, the record's own list left as it is). For the
 * host the header's format version crosses as 32 bits and is stored from the low 16, and a
 * new header or exercise record starts at zero, as every record the host makes does.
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
#ifdef SWIGCSHARP
%apply unsigned int { uint16_t formatVersion };
#endif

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
#ifdef SWIGPYTHON
    IExercise::Types type;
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

#ifdef SWIGCSHARP
%extend PresentationFile {
  OV_PLACED_FIELD(PresentationFile::PresentationFileHeader, header)
  OV_PLACED_FIELD(std::vector< std::string >, tags)
  OV_PLACED_FIELD(QF::FileHandle, preview)
  OV_PLACED_FIELD(std::vector< PresentationFile::NarrationProject >, projects)
  OV_PLACED_FIELD(std::vector< PresentationFile::SupplementaryFile >, files)
  OV_PLACED_FIELD(std::vector< PresentationFile::Narration >, narrations)
  OV_PLACED_FIELD(std::vector< LearningModule >, learningModules)
  OV_PLACED_FIELD(std::vector< PresentationFile::PresentationItemType >, presentationOrder)
}
%extend PresentationFile::PresentationFileHeader {
  PresentationFileHeader() {
    auto *header = new PresentationFile::PresentationFileHeader();
    header->formatVersion = 0;
    return header;
  }
}
%extend PresentationFile::SupplementaryFile {
  OV_PLACED_FIELD(QF::FileHandle, file)
}
%extend PresentationFile::Narration {
  OV_PLACED_FIELD(QF::FileHandle, narrationRecording)
  OV_PLACED_FIELD(QF::FileHandle, narrationThumbnail)
}
%extend PresentationFile::ExerciseInfo {
  ExerciseInfo() {
    auto *info = new PresentationFile::ExerciseInfo();
    info->type = IExercise::Types(0);
    return info;
  }
  // The kind crosses as its number, whatever the host declared of the exercises before.
  int type_get() { return int($self->type); }
  void type_set(int type) {
    if ($self) $self->type = IExercise::Types(type);
  }
  OV_PLACED_FIELD(IExercisePtr, exercise)
}
%clear uint16_t formatVersion;
#endif
