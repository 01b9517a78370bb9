// Test helper: counts the frames the application runs: a function on the frame thread's queue
// that puts itself back for the next frame until the counter is stopped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "taskmanager/taskmanager.h"

namespace OvTest {

class FrameCounter {
 public:
  FrameCounter() : m_state(std::make_shared<State>()) { Post(m_state); }
  ~FrameCounter() { m_state->stopped = true; }
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;
  int Frames() const { return m_state->frames.load(); }

 private:
  struct State {
    std::atomic<int> frames{0};
    std::atomic<bool> stopped{false};
  };
  static void Post(std::shared_ptr<State> state) {
    TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([state] {
      if (state->stopped) return;
      ++state->frames;
      Post(state);
    }));
  }
  std::shared_ptr<State> m_state;
};

}  // namespace OvTest
