/*
 * Receives GLFW's window callbacks and passes them to the application as framework events. The
 * application is found through the window's user pointer, which holds the execution driver;
 * without a window, driver or application the input callbacks do nothing. Keys go through several
 * stages in a fixed order, namely hot key, unknown key, typing and finally translation to a
 * framework code. The close callbacks withdraw GLFW's close request, so the window survives them.
 * The hot key registration is the only state kept here, in two atomics.
 */
#include "glfwcallbacks/glfwcallbacks.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <cmath>

#include "executiondriver.h"
#include "inputmanager/inputmanager.h"
#include "ovapplication.h"
#include "platform/nativewindow.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfbasicevents.h"

namespace GlfwCallbacks {

namespace {

// The one window with a hot key, and the hot key's id.
std::atomic<GLFWwindow*> g_hotKeyWindow{nullptr};
std::atomic<int> g_hotKeyId{0};

// GLFW's API-unavailable error: no usable OpenGL.
constexpr int kApiUnavailable = 0x10006;

// The user pointer is an untyped void pointer, so it must have been set to an ExecutionDriver and
// not to some other type; the cast cannot check that.
ovApplication* AppOf(GLFWwindow* window) {
  if (!window) return nullptr;
  auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
  return driver ? driver->GetApp() : nullptr;
}

}  // namespace

// Returns 0 for a key without a framework code, which OnKey takes as a reason to send no event.
int32_t TranslateKey(int key) {
  namespace B = QF::BasicEvents;
  // The letters follow the keyboard's rows from W, A, S, D: framework codes 3 to 28.
  static const char kLetters[] = "WASDQERTYUIOPFGHJKLZXCVBNM";
  // GLFW's letter keys have the values of the ASCII capitals, so they compare directly with the
  // characters. D stands at index 3 and gives Key_W + 3, which is 6.
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
    for (int i = 0; kLetters[i]; ++i)
      if (kLetters[i] == key) return B::Key_W + i;
  }
  // This and the keypad line rely on both sides numbering the keys consecutively: F5 is
  // GLFW_KEY_F1 + 4 and becomes Key_F1 + 4. Keypad 0 is outside the range and ends up as 0.
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return B::Key_F1 + (key - GLFW_KEY_F1);
  if (key >= GLFW_KEY_KP_1 && key <= GLFW_KEY_KP_9) return B::Key_Keypad1 + (key - GLFW_KEY_KP_1);
  switch (key) {
    case GLFW_KEY_BACKSPACE: return B::Key_Backspace;
    case GLFW_KEY_LEFT_SHIFT: return B::Key_LeftShift;
    case GLFW_KEY_SPACE: return B::Key_Space;
    case GLFW_KEY_LEFT: return B::Key_Left;
    case GLFW_KEY_RIGHT: return B::Key_Right;
    case GLFW_KEY_UP: return B::Key_Up;
    case GLFW_KEY_DOWN: return B::Key_Down;
    case GLFW_KEY_LEFT_CONTROL: return B::Key_LeftControl;
    case GLFW_KEY_RIGHT_CONTROL: return B::Key_RightControl;
    case GLFW_KEY_ESCAPE: return B::Key_Escape;
    case GLFW_KEY_COMMA: return B::Key_Comma;
    case GLFW_KEY_PERIOD: return B::Key_FullStop;
    case GLFW_KEY_GRAVE_ACCENT: return B::Key_GraveAccent;
    case GLFW_KEY_PAGE_UP: return B::Key_PageUp;
    case GLFW_KEY_PAGE_DOWN: return B::Key_PageDown;
    default: return 0;
  }
}

int32_t TranslateAction(int action) {
  switch (action) {
    case GLFW_RELEASE: return QF::BasicEvents::Release;
    case GLFW_PRESS: return QF::BasicEvents::Press;
    case GLFW_REPEAT: return QF::BasicEvents::Repeat;
    default: return -1;
  }
}

void OnError(int code, const char* description) {
  // A null description is replaced because passing null to %s is undefined.
  PRINTFUNC_LOCATED(2, "GLFW Error: %d, %s", code, description ? description : "");
  if (code == kApiUnavailable)
    NotificationMessage(
        "%s%s",
        "Orvanta rendering is not supported by your graphics drivers. Make sure your drivers are "
        "up-to-date and that you are using a compatible GPU.",
        "\n\nYou may still create and manage projects, but rendering and VR will be disabled.");
}

void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
  ovApplication* app = AppOf(window);
  if (!app) return;
  const bool hotKeyWindow = window == g_hotKeyWindow.load();
  const int hotKeyId = g_hotKeyId.load();
  // Alt+P on the registered window is the hot key, never the P key.
  if (hotKeyWindow && key == GLFW_KEY_P && (mods & GLFW_MOD_ALT)) {
    // Only the press fires the hot key. Repeats and a release with Alt still held are swallowed by
    // the return, so they do not reach the typing or key handlers.
    if (action == GLFW_PRESS) app->OnHotKey(hotKeyId);
    return;
  }
  // A key GLFW cannot name is reported by its scancode in place of a hot key id. On the registered
  // window a scancode equal to the registered id is ignored, so it is not taken for that hot key.
  if (key == GLFW_KEY_UNKNOWN) {
    if (hotKeyWindow && scancode == hotKeyId) return;
    app->OnHotKey(scancode);
    return;
  }
  // While someone types, every key is theirs, Enter among them (it has no framework code).
  const TypingKey typing = key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER ? TypingKey::Enter
                           : key == GLFW_KEY_ESCAPE                          ? TypingKey::Escape
                           : key == GLFW_KEY_BACKSPACE ? TypingKey::Backspace
                                                       : TypingKey::Other;
  // Has to come before the translation, since Enter would otherwise be dropped for its code 0.
  // When the application answers true the key is used up and no key event follows.
  if (app->OnTypingKey(typing, TranslateAction(action))) return;
  const int32_t code = TranslateKey(key);
  if (code == 0) return;
  QF::BasicEvents::OnKeyEvent event;
  event.key = code;
  event.nativeKey = key;
  event.action = TranslateAction(action);
  app->OnKeyPressed(event);
}

void OnChar(GLFWwindow* window, unsigned int codepoint) {
  ovApplication* app = AppOf(window);
  if (!app) return;
  QF::BasicEvents::OnCharEvent event;
  event.codepoint = codepoint;
  app->OnCharEvent(event);
}

void OnMouseButton(GLFWwindow* window, int button, int action, int) {
  ovApplication* app = AppOf(window);
  if (!app) return;
  QF::BasicEvents::OnMouseButtonEvent event;
  // GLFW numbers left, right and middle 0 to 2. Higher buttons share one value, so receivers
  // cannot tell them apart.
  event.button = button >= 0 && button <= 2 ? static_cast<uint8_t>(button)
                                            : QF::BasicEvents::kOtherMouseButton;
  event.action = action == GLFW_RELEASE ? 2 : action == GLFW_PRESS ? 1 : -1;
  app->OnMousePressed(event);
}

void OnCursorPosition(GLFWwindow* window, double x, double y) {
  ovApplication* app = AppOf(window);
  if (!app) return;
  QF::BasicEvents::OnMouseMoveEvent event;
  event.x = static_cast<float>(x);
  event.y = static_cast<float>(y);
  // GLFW gives the cursor position and the window size in the same screen coordinates, so
  // receivers can relate them: x 400 in a window 800 wide is the middle.
  glfwGetWindowSize(window, &event.windowWidth, &event.windowHeight);
  app->OnMouseMove(event);
}

void OnScroll(GLFWwindow* window, double, double yOffset) {
  ovApplication* app = AppOf(window);
  // A wheel value that is no number would stay in every accumulator it reached.
  if (!app || !std::isfinite(yOffset)) return;
  QF::BasicEvents::OnScrollEvent event;
  event.delta = static_cast<float>(yOffset);
  event.namesPointer = true;
  event.pointer = 0;
  app->OnScrollEvent(event);
}

void OnIconify(GLFWwindow* window, int iconified) {
  if (ovApplication* app = AppOf(window)) app->OnIconifyEvent(iconified == 1);
}

void OnFileDrop(GLFWwindow*, int, const char**) {}

void OnCloseReparent(GLFWwindow* window) {
  if (!window) return;
  Platform::ReparentIntoHostWindow(window);
  // GLFW sets the close flag before it calls this; clearing it refuses the close and keeps the
  // window alive after it has been moved into its host.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void OnCloseToBackground(GLFWwindow* window) {
  if (!window) return;
  auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
  // A project whose save fails stays open, and the window with it.
  if (driver && driver->GetApp()->CloseOpenedProjectIfSaved()) driver->BringBackground();
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void RegisterHotKey(GLFWwindow* window, int id) {
  // The id is stored before the window, and OnKey loads them the other way round, so a reader that
  // sees a newly registered window also sees its id. A second registration replaces the first.
  g_hotKeyId.store(id);
  g_hotKeyWindow.store(window);
}

void UnregisterHotKey(GLFWwindow* window) {
  // Clears the registration only if it still belongs to this window, so a late call for an old
  // window leaves a newer one in place. The local copy is needed because a failed exchange
  // overwrites `expected`.
  GLFWwindow* expected = window;
  g_hotKeyWindow.compare_exchange_strong(expected, nullptr);
}

}  // namespace GlfwCallbacks
