#include "roommanager/roommanager.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>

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

void RoomManager::OpenProgressBar(std::string caption) {
  m_progressOpen = true;
  m_progressCaption = std::move(caption);
  m_progress = 0.0f;
}

void RoomManager::UpdateProgressBar(float fraction) {
  if (!m_progressOpen || !std::isfinite(fraction)) return;
  m_progress = fraction;
}

void RoomManager::CloseProgressBar() {
  m_progressOpen = false;
  m_progressCaption.clear();
  m_progressCaption.shrink_to_fit();
  m_progress = 0.0f;
}
