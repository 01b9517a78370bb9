// The window callbacks' tables: GLFW keys and actions as the framework's codes.
#include "glfwcallbacks/glfwcallbacks.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace {

TEST(GlfwCallbacks, KeyTable) {
  struct Case {
    int key;
    int32_t code;
  };
  // An expected code of 0 means that the key has no framework code.
  const Case cases[] = {
      {GLFW_KEY_W, 3},
      {GLFW_KEY_A, 4},
      {GLFW_KEY_S, 5},
      {GLFW_KEY_D, 6},
      {GLFW_KEY_Q, 7},
      {GLFW_KEY_P, 15},
      {GLFW_KEY_F, 16},
      {GLFW_KEY_L, 21},
      {GLFW_KEY_Z, 22},
      {GLFW_KEY_N, 27},
      {GLFW_KEY_M, 28},
      {GLFW_KEY_BACKSPACE, 29},
      {GLFW_KEY_LEFT_SHIFT, 30},
      {GLFW_KEY_SPACE, 31},
      {GLFW_KEY_LEFT, 32},
      {GLFW_KEY_RIGHT, 33},
      {GLFW_KEY_UP, 34},
      {GLFW_KEY_DOWN, 35},
      {GLFW_KEY_LEFT_CONTROL, 36},
      {GLFW_KEY_RIGHT_CONTROL, 37},
      {GLFW_KEY_ESCAPE, 38},
      {GLFW_KEY_COMMA, 39},
      {GLFW_KEY_PERIOD, 40},
      {GLFW_KEY_GRAVE_ACCENT, 41},
      {GLFW_KEY_PAGE_UP, 42},
      {GLFW_KEY_PAGE_DOWN, 43},
      // Keys the engine does not use.
      {GLFW_KEY_0, 0},
      {GLFW_KEY_9, 0},
      {GLFW_KEY_ENTER, 0},
      {GLFW_KEY_TAB, 0},
      {GLFW_KEY_DELETE, 0},
      {GLFW_KEY_RIGHT_SHIFT, 0},
      {GLFW_KEY_LEFT_ALT, 0},
      {GLFW_KEY_RIGHT_ALT, 0},
      {GLFW_KEY_KP_0, 0},
      {GLFW_KEY_F13, 0},
      {GLFW_KEY_UNKNOWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GlfwCallbacks::TranslateKey(c.key), c.code) << c.key;
  // The rows of the keyboard from W, A, S, D give 3 to 28 with no gap or repeat.
  const char* letters = "WASDQERTYUIOPFGHJKLZXCVBNM";
  // GLFW's letter keys have the values of the ASCII capitals, so the characters can be passed as
  // they are. P is at index 12 and gives 15, M at index 25 gives 28.
  for (int i = 0; letters[i]; ++i) EXPECT_EQ(GlfwCallbacks::TranslateKey(letters[i]), 3 + i);
  // F1 to F12 give 44 to 55; F13 in the table above is already outside the range.
  for (int f = 0; f < 12; ++f) EXPECT_EQ(GlfwCallbacks::TranslateKey(GLFW_KEY_F1 + f), 44 + f);
  // Keypad 1 to 9 give 56 to 64, while keypad 0 has no code.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(GlfwCallbacks::TranslateKey(GLFW_KEY_KP_1 + k), 56 + k);
}

TEST(GlfwCallbacks, Actions) {
  EXPECT_EQ(GlfwCallbacks::TranslateAction(GLFW_RELEASE), 2);
  EXPECT_EQ(GlfwCallbacks::TranslateAction(GLFW_PRESS), 1);
  // The values cannot be passed through: GLFW's repeat is 2, which is the framework's release, so
  // a held key would look as if it had been let go.
  EXPECT_EQ(GlfwCallbacks::TranslateAction(GLFW_REPEAT), 4);
}

TEST(GlfwCallbacks, ANullWindowIsIgnored) {
  // There is nothing to compare afterwards; the test passes when each callback returns without
  // touching the null window.
  GlfwCallbacks::OnKey(nullptr, GLFW_KEY_W, 0, GLFW_PRESS, 0);
  GlfwCallbacks::OnChar(nullptr, 'a');
  GlfwCallbacks::OnMouseButton(nullptr, 0, GLFW_PRESS, 0);
  GlfwCallbacks::OnCursorPosition(nullptr, 1.0, 2.0);
  GlfwCallbacks::OnScroll(nullptr, 1.0, 2.0);
  GlfwCallbacks::OnIconify(nullptr, 1);
  GlfwCallbacks::OnCloseReparent(nullptr);
  GlfwCallbacks::OnCloseToBackground(nullptr);
}

}  // namespace
