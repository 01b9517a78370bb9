/* The records of a presentation that lists carry (needed projects, narrations, embedded
 * files) and the kind of a presentation item, which lists hold as its integer value.
 */

%{
#include "datalibraries/presentationfile.h"
%}

%rename(PresentationFile_NarrationProject) PresentationFile::NarrationProject;
%rename(PresentationFile_Narration) PresentationFile::Narration;
%rename(PresentationFile_SupplementaryFile) PresentationFile::SupplementaryFile;
%nodefaultctor PresentationFile;
%nodefaultdtor PresentationFile;
class PresentationFile {
 public:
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
