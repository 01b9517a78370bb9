/*
 * Swaps in a message box handler that stores each text in a global list, since a plain function
 * has no capture object to write to. The constructor empties the list, and a mutex guards it
 * between recording and reading.
 */
#include "support/boxcapture.h"

#include <mutex>

namespace OvTest {

namespace {

std::mutex g_boxMutex;
std::vector<std::string> g_texts;

int Record(QF::MessageBoxKind kind, const std::string&, const std::string& text,
           const std::vector<std::string>&) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_texts.push_back(text);
  return QF::DefaultMessageBoxAnswer(kind);
}

}  // namespace

BoxCapture::BoxCapture() : m_saved(QF::GetMessageBoxHandler()) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_texts.clear();
  QF::SetMessageBoxHandler(&Record);
}

BoxCapture::~BoxCapture() {
  QF::SetMessageBoxHandler(m_saved);
}

std::vector<std::string> BoxCapture::Texts() const {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  // The copy is made before the lock is released.
  return g_texts;
}

bool BoxCapture::Contains(const std::string& fragment) const {
  for (const std::string& text : Texts())
    if (text.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace OvTest
