/*
 * Carries a command's replies to the listener and its work to other threads. Replies pass through
 * a queue under a mutex, while the finished flag is a separate atomic that is raised after the
 * last reply. Work for the engine is posted as a step whose atomic state decides whether the frame
 * thread runs it or the waiting caller cancels it. Posted steps and pool tasks hold the command by
 * shared pointer until they are done.
 */
#include "ipc/ipccommand.h"

#include <stdexcept>
#include <thread>

#include "taskmanager/taskmanager.h"

namespace IPC {

std::vector<std::string> SplitFields(const std::string& text, char separator) {
  // Starting with one field makes an empty text give one empty field; "a::b" split at ':' gives
  // "a", "" and "b".
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == separator)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

}  // namespace IPC

void IPCCommand::PushMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_messageMutex);
  m_messages.push_back(text);
}

bool IPCCommand::HasMessages() {
  std::lock_guard<std::mutex> lock(m_messageMutex);
  return !m_messages.empty();
}

std::string IPCCommand::PopMessage() {
  std::lock_guard<std::mutex> lock(m_messageMutex);
  std::string text = std::move(m_messages.front());
  m_messages.pop_front();
  return text;
}

bool IPCCommand::IsFinished() {
  // The flag is read before the queue. Finish queues its text first, so once the flag is seen the
  // last reply is either still queued or already taken.
  if (!m_finished) return false;
  std::lock_guard<std::mutex> lock(m_messageMutex);
  return m_messages.empty();
}

std::string IPCCommand::Text(const char* data, size_t size) {
  return size > 1 ? std::string(data, size - 1) : std::string();
}

void IPCCommand::Finish(const std::string& text) {
  PushMessage(text);
  m_finished = true;
}

namespace {

// One posted step: pending, running, done or cancelled, and what it threw.
struct PostedStep {
  enum State { kPending, kRunning, kDone, kCancelled };
  std::atomic<int> state{kPending};
  std::string error;  // written before kDone
};

}  // namespace

bool IPCCommand::RunOnFrameThread(std::function<void(Core&)> step,
                                  std::chrono::milliseconds bound) {
  // Shared with the posted task, because a caller that gives up returns before the task is
  // dequeued.
  auto posted = std::make_shared<PostedStep>();
  std::shared_ptr<IPC::Channel> channel = m_channel;
  TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>(
      [self = shared_from_this(), channel, posted, step = std::move(step)] {
        int expected = PostedStep::kPending;
        // Fails when the waiter has cancelled already; the step must not run then, as the locals
        // it refers to may be gone.
        if (!posted->state.compare_exchange_strong(expected, PostedStep::kRunning)) return;
        if (channel && !channel->coreAlive) {
          posted->state = PostedStep::kCancelled;
          return;
        }
        try {
          step(*self->m_core);
        } catch (const std::exception& error) {
          posted->error = error.what();
          // The waiter takes an empty error for success, so an exception without a message needs a
          // text.
          if (posted->error.empty()) posted->error = "unknown error";
        }
        // Stored last: the waiter reads the error once it sees kDone.
        posted->state = PostedStep::kDone;
      }));
  // The step may refer to the caller's locals: once it started it is waited for to its end;
  // before that a timeout or a stop cancels it for good.
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const int state = posted->state;
    if (state == PostedStep::kDone) break;
    if (state == PostedStep::kCancelled) return false;
    if (state == PostedStep::kPending &&
        (IsStopping() || std::chrono::steady_clock::now() >= until)) {
      int expected = PostedStep::kPending;
      // Losing this exchange means the frame thread has just taken the step, so the loop goes back
      // to waiting for its end.
      if (posted->state.compare_exchange_strong(expected, PostedStep::kCancelled)) return false;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!posted->error.empty()) throw std::runtime_error(posted->error);
  return true;
}

void IPCCommand::AddPoolTask(std::function<void()> work) {
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([self = shared_from_this(), work = std::move(work)] {
        try {
          work();
        } catch (const std::exception& error) {
          self->Finish(std::string("Command failed: ") + error.what());
        }
      }));
}

bool IPCCommand::SleepUnlessStopping(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (IsStopping()) return false;
    // The last nap is cut to the time left: a wait of 25 ms sleeps about 10, 10 and 5.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(10),
                                                      until - std::chrono::steady_clock::now()));
  }
  return !IsStopping();
}
