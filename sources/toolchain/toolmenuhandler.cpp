/*
 * Loads menu trees and hands them out as raw pointers that the handler never frees.
 */
#include "toolchain/toolmenuhandler.h"

#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "toolchain/toolconstants.h"

GUIElement* ToolMenuHandler::LoadDetachedMenu() {
  // `LoadMenu` overwrites `menu`, so the current root is saved and put back.
  GUIElement* kept = menu;
  GUIElement* detached = LoadMenu();
  menu = kept;
  return detached;
}

std::vector<glm::vec4> ToolMenuHandler::GetColors() {
  return ToolColors;
}

std::vector<std::string> ToolMenuHandler::GetColorNames() {
  return ToolColorNames;
}

GUIElement* ToolMenuHandler::LoadLayout(const char* layout) {
  menu = GUILoader::GetInstance().LoadDOC(layout).release();
  return menu;
}
