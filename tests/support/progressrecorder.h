// Test helper: the host's three progress-bar callbacks, recording what the room reports, and
// installed in a room for as long as the helper lives.
#pragma once

#include <string>
#include <vector>

#include "platform/csharpcallback.h"
#include "roommanager/roommanager.h"

namespace OvTest {

class ProgressRecorder : public CSharpCallback {
 public:
  explicit ProgressRecorder(RoomManager& room) : m_room(room) {
    room.SetProgressBarCallback(this);
    room.SetUpdateProgressBarCallback(this);
    room.SetCloseProgressBarCallback(this);
  }
  ~ProgressRecorder() override {
    m_room.SetProgressBarCallback(nullptr);
    m_room.SetUpdateProgressBarCallback(nullptr);
    m_room.SetCloseProgressBarCallback(nullptr);
  }
  // "open <caption>", "update <percent>" and "close", in order.
  std::vector<std::string> calls;

  void PerformVoidCallback() override { calls.push_back("close"); }
  void PerformVoidCallbackStringArg(const std::string& caption) override {
    calls.push_back("open " + caption);
  }
  void PerformVoidCallbackFloatArg(float percent) override {
    calls.push_back("update " + std::to_string(percent));
  }

 private:
  RoomManager& m_room;
};

}  // namespace OvTest
