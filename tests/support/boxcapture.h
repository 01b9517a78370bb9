// Test helper: collects the texts of every message box shown while it lives (the boxes are
// answered as the non-interactive default answers them) and puts the earlier handler back
// when it goes. One capture at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/messagebox.h"

namespace OvTest {

class BoxCapture {
 public:
  BoxCapture();
  ~BoxCapture();
  BoxCapture(const BoxCapture&) = delete;
  BoxCapture& operator=(const BoxCapture&) = delete;

  // The boxes' texts, in the order shown.
  std::vector<std::string> Texts() const;
  bool Contains(const std::string& fragment) const;

 private:
  QF::MessageBoxHandler m_saved;
};

}  // namespace OvTest
