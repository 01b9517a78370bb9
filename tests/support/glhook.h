// Test helper: replaces one of the loader's GL entry points (a function pointer such as
// glad_glUseProgram) for the scope and puts the original back after it, so a test can count
// or fake calls that the code under test makes. The replacement is a plain function; it may
// call `Original` through a saved copy to pass the call on.
#pragma once

namespace OvTest {

template <typename Function>
class ScopedGLHook {
 public:
  ScopedGLHook(Function& slot, Function replacement) : m_slot(slot), m_original(slot) {
    m_slot = replacement;
  }
  ~ScopedGLHook() { m_slot = m_original; }
  ScopedGLHook(const ScopedGLHook&) = delete;
  ScopedGLHook& operator=(const ScopedGLHook&) = delete;
  Function Original() const { return m_original; }

 private:
  Function& m_slot;
  Function m_original;
};

}  // namespace OvTest
