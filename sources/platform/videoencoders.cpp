#include "platform/videoencoders.h"

#include "platform/enginemodule.h"
#include "printfunc.h"

namespace Platform {
namespace {

void LogFromVideoModule(int level, const char* text) {
  PrintFunc(level, "%s", text);
}

}  // namespace

const VideoModule::Table* VideoEncoders() {
  static const VideoModule::Table* const table = [] {
    const auto* loaded =
        EngineModuleTable<VideoModule::Table>(kVideoModuleFile, "OrvantaVideoModule");
    if (loaded) loaded->setLog(LogFromVideoModule);
    return loaded;
  }();
  return table;
}

}  // namespace Platform
