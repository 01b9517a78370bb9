/* The records of a presentation that lists carry (needed projects, narrations, embedded
 * files), the kind of a presentation item, which lists hold as its integer value, and the
 * format of an embedded file.
 */

%{
#include "datalibraries/presentationfile.h"
%}

OV_NESTED_NAME(PresentationFile, NarrationProject)
OV_NESTED_NAME(PresentationFile, Narration)
OV_NESTED_NAME(PresentationFile, SupplementaryFile)
%nodefaultctor PresentationFile;
%nodefaultdtor PresentationFile;
class PresentationFile {
 public:
  enum SupplementaryFileFormat { PNG = 0, JPEG = 1, PDF = 2, OVC = 3, Unknown = 4 };
  enum PresentationItemType { NarrationItem = 0, LearningModuleItem = 1 };

  struct NarrationProject {
    NarrationProject();
  };
  struct Narration {
    Narration();
  };
  struct SupplementaryFile {
    SupplementaryFile();
  };
};
