/*
 * Gets the encoder table by passing the module's file and symbol names to `EngineModuleTable`.
 */
#include "platform/videoencoders.h"

#include "platform/enginemodule.h"

namespace Platform {

const VideoModule::Table* VideoEncoders() {
  return EngineModuleTable<VideoModule::Table>(kVideoModuleFile, "OrvantaVideoModule");
}

}  // namespace Platform
