/* A learning module, as lists carry it. */

%{
#include "foundation/learningmodules/learningmodule.h"
%}

struct LearningModule {
  LearningModule();
};
