#include "roommanager/roommanager.h"

#include <cstdarg>
#include <cstdio>

void RoomManager::PushTextline(const char* format, ...) {
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  m_pendingText += '\n';
  m_pendingText += line;
}

void RoomManager::Update(float) {
  // Both blocks keep their capacity, so a frame's text allocates only while it grows.
  m_shownText.swap(m_pendingText);
  m_pendingText.clear();
}
