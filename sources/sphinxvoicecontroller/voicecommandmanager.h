// VoiceCommandManager: offline voice commands.
//
// So far it is created, initialised, given Core and advanced in the application's order;
// recognition and its command sets come with the voice code.
// Thread safety: the frame thread.
#pragma once

class Core;
class InputManager;
namespace QF {
class EventManager;
}

namespace VoiceCmd {

class VoiceCommandManager {
 public:
  VoiceCommandManager() = default;
  VoiceCommandManager(const VoiceCommandManager&) = delete;
  VoiceCommandManager& operator=(const VoiceCommandManager&) = delete;
  void Init() {}
  void SetCore(Core* core) { m_core = core; }
  // Registers the handlers of its input actions.
  void RegisterInputActions(InputManager*) {}
  void Update(float, QF::EventManager*) {}

 private:
  Core* m_core = nullptr;
};

}  // namespace VoiceCmd
