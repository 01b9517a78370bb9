// The settings loader over any bytes: a document merged into a store, one variable reset
// from it, every kind of variable read back and the store saved again.
#include <cstdint>
#include <string>

#include "configsettings/variableconfigurations.h"
#include "fuzzsupport.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  VariableConfigurations store;
  store.LoadFromFile(QF::FileHandle(new QF::MemoryFile(data, size), ""));
  store.ResetVariableFromFile(QF::FileHandle(new QF::MemoryFile(data, size), ""), "MSAA");
  // Names the seeds use, of every type.
  for (const char* name : {"MSAA", "skyboxID", "podiumOffset", "remoteVolumeToken", "x"}) {
    store.GetBoolVariable(name);
    store.GetIntVariable(name);
    store.GetFloatVariable(name);
    store.GetVec2Variable(name);
    store.GetVec3Variable(name);
    store.GetStringVariable(name);
  }
  QF::FileHandle out(new QF::MemoryFileAppenable(), "");
  store.SaveToFile(out);
  return 0;
}
