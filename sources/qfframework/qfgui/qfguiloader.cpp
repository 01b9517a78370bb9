#include "qfframework/qfgui/qfguiloader.h"

#include "printfunc.h"

void GUILoader::RegisterActorClass(const std::string& name) {
  m_actorClasses.push_back(name);
  PrintFunc(0, "Registered GUI actor %s class", name.c_str());
}
