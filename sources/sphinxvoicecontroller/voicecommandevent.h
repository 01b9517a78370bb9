// VoiceCmd::VoiceCommandEvent: a recognised voice command, delivered through the event
// manager's voice channel: the id of the command whose expression matched and the match
// (element 0 the whole phrase, then the captured groups in order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VoiceCmd {

struct VoiceCommandEvent {
  int32_t m_id = 0;
  std::vector<std::string> m_groups;
};

}  // namespace VoiceCmd
