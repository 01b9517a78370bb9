/* Reads the learning modules of an author's XML file; the lines of what it could not read
 * are kept as its error message. */

%{
#include "foundation/learningmodules/learningmoduleloader.h"
%}

class Core;

class LearningModuleLoader {
 public:
  explicit LearningModuleLoader(Core *core);
  std::vector< LearningModule > LoadFromXML(std::string const &path);
  std::string GetErrorMessage() const;
};
