/* A published project, as lists carry it. */

%{
#include "online/datasuppliers/viewdatasupplier.h"
%}

struct ViewProject {
  ViewProject();
};
