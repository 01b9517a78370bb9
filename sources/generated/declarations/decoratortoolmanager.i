/* The arrow and box decorations, as lists carry them. */

%{
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
%}

%rename(DecoratorToolManager_Arrow) DecoratorToolManager::Arrow;
%rename(DecoratorToolManager_Box) DecoratorToolManager::Box;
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
