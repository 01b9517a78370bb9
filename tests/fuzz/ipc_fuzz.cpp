// IPC command payloads as the listener hands them to a command: the first byte chooses the
// command (open projects, refresh the lists, play a presentation, confetti, a heads-up
// message, close the projects) and the rest, with the listener's terminator, is its request.
// The command runs on its own thread as on the listener's while this thread is the frame
// thread of a full engine core; it must finish with its replies. Commands that reach the
// network, write files or end the application are left out. Anything but replies is a fault.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core.h"
#include "fuzzsupport.h"
#include "ipc/ipccommand.h"
#include "ipc/nnglistener.h"
#include "taskmanager/taskmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  static Core* const core = new Core(glm::ivec2(72, 72), true);
  if (size < 1) return 0;
  static const int32_t kTypes[] = {0, 4, 5, 7, 8, 11};
  const int32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
  request.push_back('\0');
  const std::shared_ptr<IPCCommand> command = NNGListener::CreateCommand(type, core);
  if (!command) return 0;
  command->SetChannel(std::make_shared<IPC::Channel>());
  std::thread listener([&] { command->Execute(request.data(), request.size()); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (bool done = false; !done;) {
    TaskManager::GetInstance()->Update();
    while (command->HasMessages()) command->PopMessage();
    done = command->IsFinished();
    if (!done && std::chrono::steady_clock::now() > until) __builtin_trap();  // never finished
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  listener.join();
  TaskManager::GetInstance()->Update();
  return 0;
}
