/* The arrow and box decorations, as lists carry them. */

%{
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
%}

OV_NESTED_NAME(DecoratorToolManager, Arrow)
OV_NESTED_NAME(DecoratorToolManager, Box)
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
