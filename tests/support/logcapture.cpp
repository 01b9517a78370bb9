#include "support/logcapture.h"

#include <cstdio>
#include <mutex>

namespace OvTest {
namespace {

std::mutex g_logMutex;
std::string g_text;

void Collect(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string piece(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(piece.data(), piece.size() + 1, format, args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_text += piece;
}

}  // namespace

LogCapture::LogCapture() : m_saved(LoggingFunc.load()) {
  Clear();
  LoggingFunc = Collect;
}

LogCapture::~LogCapture() {
  LoggingFunc = m_saved;
}

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_text;
}

std::vector<std::string> LogCapture::Lines() const {
  std::string text = Text();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool LogCapture::Contains(const std::string& fragment) const {
  return Text().find(fragment) != std::string::npos;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_text.clear();
}

}  // namespace OvTest
