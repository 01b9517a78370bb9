/* The arrow and box decorations, as lists carry them. */

%{
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
%}

%nodefaultctor DecoratorToolManager;
%nodefaultdtor DecoratorToolManager;
class DecoratorToolManager {
 public:
  struct Arrow {
    Arrow();
  };
  struct Box {
    Box();
  };
};
