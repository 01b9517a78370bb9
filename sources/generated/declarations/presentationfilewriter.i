/* Writes a new presentation file into the presentation folder from its parts. */

%{
#include "presentations/presentationfilewriter.h"
%}

class PresentationFileWriter {
 public:
  static void WriteFile(std::string const &title, std::string const &author,
                        std::string const &description, uint32_t minBuildNumber,
                        std::vector< PresentationFile::NarrationProject > const &projects,
                        std::vector< PresentationFile::SupplementaryFile > const &files,
                        std::vector< PresentationFile::PresentationItemType > const &order,
                        std::vector< PresentationFile::Narration > const &narrations,
                        std::vector< LearningModule > learningModules);
};
