// The basic event records that travel through the event manager: keyboard, characters,
// mouse, scroll, joystick and GUI actions, and the framework's own key codes.
//
// The window layer maps the window system's keys to the key codes below (keys outside the
// table produce no key event) and emits these records with the mask
// `QF::BasicEvents::kAllReceivers`. Plain data; no thread rules of their own.
#pragma once

#include <cstdint>
#include <string>

namespace QF::BasicEvents {

// Every bit but the top one: the mask of the basic input events and of their receivers.
inline constexpr uint64_t kAllReceivers = 0x7FFFFFFFFFFFFFFFull;

// Key and button actions.
enum Action : int32_t { Press = 1, Release = 2, Repeat = 4 };

// The framework's key codes. Codes 0 to 2 are never produced by the window layer.
enum KeyCode : int32_t {
  // The letters, W = 3 to M = 28, in this order.
  Key_W = 3,
  Key_A,
  Key_S,
  Key_D,
  Key_Q,
  Key_E,
  Key_R,
  Key_T,
  Key_Y,
  Key_U,
  Key_I,
  Key_O,
  Key_P,
  Key_F,
  Key_G,
  Key_H,
  Key_J,
  Key_K,
  Key_L,
  Key_Z,
  Key_X,
  Key_C,
  Key_V,
  Key_B,
  Key_N,
  Key_M,
  Key_Backspace = 29,
  Key_LeftShift = 30,
  Key_Space = 31,
  Key_Left = 32,
  Key_Right = 33,
  Key_Up = 34,
  Key_Down = 35,
  Key_LeftControl = 36,
  Key_RightControl = 37,
  Key_Escape = 38,
  Key_Comma = 39,
  Key_FullStop = 40,
  Key_GraveAccent = 41,
  Key_PageUp = 42,
  Key_PageDown = 43,
  Key_F1 = 44,
  Key_F2,
  Key_F3,
  Key_F4,
  Key_F5,
  Key_F6,
  Key_F7,
  Key_F8,
  Key_F9,
  Key_F10,
  Key_F11,
  Key_F12,
  Key_Keypad1 = 56,
  Key_Keypad2,
  Key_Keypad3,
  Key_Keypad4,
  Key_Keypad5,
  Key_Keypad6,
  Key_Keypad7,
  Key_Keypad8,
  Key_Keypad9,
};

struct OnKeyEvent {
  int32_t key = 0;        // framework key code
  int32_t nativeKey = 0;  // the window system's own code
  int32_t action = 0;     // Press, Release or Repeat
  // Free for other senders (the controllers); 0 when the event comes from the window.
  int32_t param1 = 0;
  int32_t param2 = 0;
  int32_t param3 = 0;
};

struct OnCharEvent {
  uint32_t codepoint = 0;  // Unicode code point of the typed character
};

struct OnMouseMoveEvent {
  float x = 0, y = 0;  // window coordinates from the top-left corner
  int32_t windowWidth = 0, windowHeight = 0;
};

// Buttons: 0 left, 1 right, 2 middle, 255 any other.
inline constexpr uint8_t kOtherMouseButton = 255;

struct OnMouseButtonEvent {
  uint8_t button = 0;
  int32_t action = 0;  // Press, Release, or -1 for any other
};

struct OnScrollEvent {
  float delta = 0;           // the vertical wheel offset for the mouse wheel
  bool namesPointer = true;  // true from the mouse wheel and the controllers' scrolling
  int32_t pointer = 0;       // 0 from the mouse wheel; the controllers put their own
};

// Filled by the host only.
struct OnJoystickMoveEvent {
  float axes[4] = {0, 0, 0, 0};
};

struct GUIAction {
  std::string action;      // the action name menus look their handler up by
  std::string argument;    // for example "refresh"
  int32_t checked = 0;     // the new state of a check box
  float value = 0;         // for example a slider position
  float value2 = 0;        // for example a position on a touch surface
  bool inProgress = true;  // false for the final event of a drag or value change
  int32_t pointer = 0;     // the pointer (hand) that acted
  bool pressed = false;    // a button went down (false: up, or not a button)
};

}  // namespace QF::BasicEvents
