// IPCCommand: one request of the local IPC channel, run while the listener sends its replies.
//
// The listener makes a command for the request's type, calls `Execute` once on its own
// thread with the request's bytes after the type (the last byte is the text's terminator),
// then sends the replies the command queues (`PushMessage`, from any thread) until the command
// is finished and its queue is empty, and ends with the closing reply.
//
// Steps that touch the engine's state run on the frame thread (`RunOnFrameThread`), which the
// calling thread awaits with a bound; pool tasks and posted steps hold the command by shared
// pointer, so a command outlives whatever still works for it. Once the listener stops, steps
// not yet run are dropped and waits end at once.
// Thread safety: the queue and the finished flag may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Core;

namespace IPC {

// What the listener shares with its commands: whether it is stopping (any thread) and whether
// its Core still lives (set false on the frame thread when the listener goes).
struct Channel {
  std::atomic<bool> stopping{false};
  std::atomic<bool> coreAlive{true};
};

// The fields of `text` split at `separator`: adjacent separators give empty fields, a text
// without one is one field, an empty text one empty field.
std::vector<std::string> SplitFields(const std::string& text, char separator);

}  // namespace IPC

class IPCCommand : public std::enable_shared_from_this<IPCCommand> {
 public:
  explicit IPCCommand(Core* core) : m_core(core) {}
  IPCCommand(const IPCCommand&) = delete;
  IPCCommand& operator=(const IPCCommand&) = delete;
  virtual ~IPCCommand() = default;

  // Runs or starts the command; `size` counts the terminator.
  virtual void Execute(const char* data, size_t size) = 0;

  void PushMessage(const std::string& text);
  bool HasMessages();
  // REQUIRES: HasMessages() was true.
  std::string PopMessage();
  // Finished, and every reply taken.
  bool IsFinished();

  // Marks the command done (after its last reply was queued).
  void SetFinished() { m_finished = true; }
  void SetChannel(std::shared_ptr<IPC::Channel> channel) { m_channel = std::move(channel); }

 protected:
  // The request's text: all bytes but the terminator.
  static std::string Text(const char* data, size_t size);
  // Queues `text` as the last reply and finishes.
  void Finish(const std::string& text);
  bool IsStopping() const { return m_channel && m_channel->stopping; }
  // Posts `step` to the frame thread and waits until it has run: false when it had not started
  // within `bound` or the listener stopped first (it then never runs). A step that throws
  // throws here, as std::runtime_error with its message.
  bool RunOnFrameThread(std::function<void(Core&)> step,
                        std::chrono::milliseconds bound = kFrameThreadBound);
  // Queues `work` on the shared pool, holding the command; what it throws finishes the command
  // with "Command failed: <what>".
  void AddPoolTask(std::function<void()> work);
  // Sleeps `duration` in steps of 10 ms; false when the listener stopped meanwhile.
  bool SleepUnlessStopping(std::chrono::milliseconds duration);

  static constexpr std::chrono::milliseconds kFrameThreadBound{30000};

  Core* m_core;

 private:
  std::atomic<bool> m_finished{false};
  std::deque<std::string> m_messages;
  std::mutex m_messageMutex;
  std::shared_ptr<IPC::Channel> m_channel;
};
