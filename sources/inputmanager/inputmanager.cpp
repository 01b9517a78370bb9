/*
 * Maps input ids to lists of handlers and turns mouse, key and scroll events into calls on them.
 * The event receivers reduce an event to an id and a match test and end in `Run`, which first
 * collects the matching handlers and then executes them. `Run` and `RemoveHandlersOf` share
 * `m_dispatching` and `m_removed`, so that a handler removed during a dispatch outlives it. Typing
 * is a separate path with a single owner, which `Run` does not consult.
 */
#include "inputmanager/inputmanager.h"

#include <algorithm>

InputManager::~InputManager() {
  for (auto& [id, handlers] : m_handlers)
    for (InputActionHandler* handler : handlers) delete handler;
  for (InputActionHandler* handler : m_removed) delete handler;
}

void InputManager::AddActionHandler(int id, int, InputActionHandler* handler, const void* owner) {
  if (!handler) return;
  handler->m_owner = owner;
  m_handlers[id].push_back(handler);
}

void InputManager::RemoveHandlersOf(const void* owner) {
  if (!owner) return;
  for (auto& [id, handlers] : m_handlers) {
    // The stable partition keeps the remaining handlers in registration order, which is the order
    // `Run` executes them in.
    auto mine = std::stable_partition(handlers.begin(), handlers.end(),
                                      [owner](InputActionHandler* h) { return h->m_owner != owner; });
    for (auto it = mine; it != handlers.end(); ++it) {
      if (m_dispatching) {
        // The running dispatch may still hold it: keep it until that ends, never run it.
        (*it)->m_enabled = false;
        m_removed.push_back(*it);
      } else {
        delete *it;
      }
    }
    handlers.erase(mine, handlers.end());
  }
}

void InputManager::SetHandlersPaused(const void* owner, bool paused) {
  if (!owner) return;
  for (auto& [id, handlers] : m_handlers)
    for (InputActionHandler* handler : handlers)
      if (handler->m_owner == owner) handler->m_enabled = !paused;
}

size_t InputManager::GetHandlerCount(int id) const {
  auto found = m_handlers.find(id);
  return found == m_handlers.end() ? 0 : found->second.size();
}

bool InputManager::BeginTyping(const void* owner, Typist typist) {
  // The owner that is already typing passes this check and replaces its typist; null is refused
  // because a null `m_typingOwner` means nobody types.
  if (!owner || (m_typingOwner && m_typingOwner != owner)) return false;
  m_typingOwner = owner;
  m_typist = std::move(typist);
  return true;
}

void InputManager::EndTyping(const void* owner) {
  if (!owner || m_typingOwner != owner) return;
  m_typingOwner = nullptr;
  m_typist = Typist{};
}

bool InputManager::TypeCharacter(uint32_t codepoint) {
  if (!m_typingOwner) return false;
  // A copy: the typist may end the typing (and so drop its functions) while it runs.
  const std::function<void(uint32_t)> character = m_typist.character;
  if (character) character(codepoint);
  return true;
}

bool InputManager::TypeKey(TypingKey key, int32_t action) {
  if (!m_typingOwner) return false;
  const std::function<void(TypingKey, int32_t)> typed = m_typist.key;
  if (typed) typed(key, action);
  return true;
}

void InputManager::Dispatch(int id, int action) {
  // Masks combine for bits 0 to 2 only: mask 5 with action 4 gives 4 and runs. The scroll values
  // are compared whole, so mask 24 matches neither 8 nor 16.
  Run(id, [action](int32_t mask) {
    return (mask & action & 7) != 0 || (mask == kScrollUp && action == kScrollUp) ||
           (mask == kScrollDown && action == kScrollDown);
  });
}

template <typename Matches>
void InputManager::Run(int id, Matches matches) {
  auto found = m_handlers.find(id);
  if (found == m_handlers.end()) return;
  // Collected first, since a handler may register handlers; a dispatch started from a handler
  // collects into its own list so that the outer one stays intact.
  std::vector<InputActionHandler*> nested;
  std::vector<InputActionHandler*>& pending = m_dispatching ? nested : m_pending;
  const bool outermost = !m_dispatching;
  pending.clear();
  for (InputActionHandler* handler : found->second)
    if (handler->m_enabled && matches(handler->m_mask)) pending.push_back(handler);
  m_dispatching = true;
  // The flag is tested again because an earlier handler in this list may have paused or removed
  // this one since it was collected.
  for (size_t i = 0; i < pending.size(); ++i)
    if (pending[i]->m_enabled) pending[i]->Execute();
  // Only the outermost dispatch deletes, since the list of an outer one may still point at a
  // handler removed during an inner one.
  if (outermost) {
    m_dispatching = false;
    m_pending.clear();
    for (InputActionHandler* handler : m_removed) delete handler;
    m_removed.clear();
  }
}

void InputManager::EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent& event) {
  // Other buttons travel as 255; their handlers are registered under -1.
  const int button = event.button == QF::BasicEvents::kOtherMouseButton ? -1 : event.button;
  Dispatch(button, event.action);
}

void InputManager::EventReceiver_OnEvent(const QF::BasicEvents::OnKeyEvent& event) {
  Dispatch(event.key, event.action);
}

void InputManager::EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) {
  m_scroll += event.delta;
  if (m_scroll >= 1.0f) {
    // The sum restarts at zero and the excess is dropped: three deltas of 0.4 run the handlers
    // once and leave 0, and so does a single delta of 3.
    m_scroll = 0.0f;
    Run(kScrollId, [](int32_t mask) { return mask == kScrollUp; });
  }
  if (m_scroll <= -1.0f) {
    m_scroll = 0.0f;
    Run(kScrollId, [](int32_t mask) { return mask == kScrollDown; });
  }
}
