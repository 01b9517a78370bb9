// InputManager: binds keys, mouse buttons and the scroll wheel to actions.
//
// Other parts register handler objects under an input id (a framework key code, a mouse
// button code, or 79 for the scroll wheel); the manager receives the key, mouse-button and
// scroll events it is subscribed to and runs, in registration order, every handler whose
// action mask matches the event's action (1 press, 2 release, 4 repeat; on id 79, 8 scroll
// up and 16 scroll down, reached once the wheel has moved a whole step either way).
// Handlers carry an owner (the menu state or manager that registered them) and an enabled
// flag: an owner covered by another menu pauses its handlers, and a popped one removes them.
// Ownership: the manager owns the handlers and deletes them when they are removed or when it
// goes; a handler removed during a dispatch (by itself or another handler) is not run again
// and is deleted once the outermost dispatch has ended. Thread safety: none; the frame thread
// that polls the window.
//
// Typing: one owner at a time may take the keyboard for a line of text (`BeginTyping`).
// Until it ends, the window hands that owner every typed character and every key, and
// nothing else sees them: no handler, no built-in key, no camera flight, no desktop headset
// button. The owner ends it itself (`EndTyping`), and must before it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class InputActionHandler {
 public:
  explicit InputActionHandler(int32_t mask) : m_mask(mask) {}
  virtual ~InputActionHandler() = default;
  InputActionHandler(const InputActionHandler&) = delete;
  InputActionHandler& operator=(const InputActionHandler&) = delete;

  virtual void Execute() = 0;

  int32_t m_mask;
  // Who registered it; null for handlers nobody removes.
  const void* m_owner = nullptr;
  // A disabled handler is skipped.
  bool m_enabled = true;
};

// A handler that calls a function.
class FunctionActionHandler : public InputActionHandler {
 public:
  FunctionActionHandler(int32_t mask, std::function<void()> function)
      : InputActionHandler(mask), m_function(std::move(function)) {}
  void Execute() override {
    if (m_function) m_function();
  }

 private:
  std::function<void()> m_function;
};

// A key as typing sees it. The window system's Enter has no framework key code.
enum class TypingKey : int32_t { Enter, Escape, Backspace, Other };

// Who types: what becomes of the characters and of the keys (with their action: 1 press,
// 2 release, 4 repeat).
struct Typist {
  std::function<void(uint32_t codepoint)> character;
  std::function<void(TypingKey key, int32_t action)> key;
};

class InputManager : public QF::EventReceiver<QF::BasicEvents::OnMouseButtonEvent>,
                     public QF::EventReceiver<QF::BasicEvents::OnKeyEvent>,
                     public QF::EventReceiver<QF::BasicEvents::OnScrollEvent> {
 public:
  static constexpr int32_t kScrollId = 79;
  static constexpr int32_t kScrollUp = 8;
  static constexpr int32_t kScrollDown = 16;

  InputManager() = default;
  ~InputManager() override;
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Appends `handler` (taken over) to the list of `id`, owned by `owner`. `mask` is not
  // stored: the handler's own mask decides.
  void AddActionHandler(int id, int mask, InputActionHandler* handler,
                        const void* owner = nullptr);
  // Removes and deletes every handler of `owner` (null: none).
  void RemoveHandlersOf(const void* owner);
  // Disables (or enables again) every handler of `owner`.
  void SetHandlersPaused(const void* owner, bool paused);
  // The number of handlers registered under `id`.
  size_t GetHandlerCount(int id) const;
  // Runs every handler of `id` whose mask shares bit 0, 1 or 2 with `action`, or equals
  // `action` when that is 8 or 16.
  void Dispatch(int id, int action);

  // `owner` takes the keyboard; false (nothing changes) while another owner has it. The same
  // owner again replaces its typist.
  bool BeginTyping(const void* owner, Typist typist);
  // Gives the keyboard back when `owner` has it; otherwise nothing.
  void EndTyping(const void* owner);
  bool IsTyping() const { return m_typingOwner != nullptr; }
  bool IsTypingFor(const void* owner) const { return owner && m_typingOwner == owner; }
  // The window's character and key while someone types: handed to the typist, true (taken).
  // False when nobody types: the window goes on as usual.
  bool TypeCharacter(uint32_t codepoint);
  bool TypeKey(TypingKey key, int32_t action);

  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnKeyEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) override;

 private:
  template <typename Matches>
  void Run(int id, Matches matches);

  std::map<int32_t, std::vector<InputActionHandler*>> m_handlers;
  // Scratch of one dispatch, kept so that dispatching does not allocate.
  std::vector<InputActionHandler*> m_pending;
  // Removed while a dispatch ran; deleted when the outermost dispatch ends.
  std::vector<InputActionHandler*> m_removed;
  bool m_dispatching = false;
  float m_scroll = 0.0f;
  const void* m_typingOwner = nullptr;
  Typist m_typist;
};
