// Tool: an entity that a hand holds (the transform tool, the cut-plane tool, "None", ...),
// made of components created by class name from the tool list.
// ToolComponent: the base of every component: the controller events, the per-frame update and
// the queries the tool manager makes, and the controller-tip helpers.
//
// Components live in a vector indexed by a per-class type id. The seven classes behind the
// typed lookups (`GetScene` ... `GetSwipeControl`) hold fixed slots 0-6; every other class is
// numbered densely from 7 by one counter the first time it is asked for. All scene classes
// share one id, as do all menu handlers, so a tool holds at most one of each; every other
// class has an id of its own. Lookups are one bounds-checked index (a constant one for the
// typed lookups): they never grow the vector and never hand out an id (a class nobody added
// has no slot anywhere).
//
// Input dispatch: every `Always` component sees every event; then the `Queue` components, by
// descending priority, until one of them (or an `Always` one) has handled it.
// Ownership: tools are held through shared pointers (factory sets, hand slots, menus) and
// own their components; a component points back at its tool, which outlives it.
// Thread safety: the frame thread; only the first use of a type id is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfvr/qficontroller.h"

namespace pugi {
class xml_node;
}
namespace QF {
class Texture;
}

class Core;
class Tool;
class Toolchain;
class ToolScene;
class ToolMenuHandler;
class DefaultToolDevices;
class DefaultToolObjectMover;
class RadialMenuComponent;
class LinePointerComponent;
class SwipeControlComponent;

// The fixed slots of the classes behind the typed lookups; -1 for every other class.
template <typename T>
inline constexpr int kFixedComponentSlot = -1;
template <>
inline constexpr int kFixedComponentSlot<ToolScene> = 0;
template <>
inline constexpr int kFixedComponentSlot<ToolMenuHandler> = 1;
template <>
inline constexpr int kFixedComponentSlot<DefaultToolDevices> = 2;
template <>
inline constexpr int kFixedComponentSlot<DefaultToolObjectMover> = 3;
template <>
inline constexpr int kFixedComponentSlot<RadialMenuComponent> = 4;
template <>
inline constexpr int kFixedComponentSlot<LinePointerComponent> = 5;
template <>
inline constexpr int kFixedComponentSlot<SwipeControlComponent> = 6;
inline constexpr int kFixedComponentSlots = 7;

// The next component type id (7, 8, 9, ...) for `id`, once: the first caller for a class
// takes the counter's value; others wait for it. Thread-safe.
int AssignComponentTypeId(std::atomic<int>& id);

// The id of class T itself: its fixed slot, or handed out on first use and then one relaxed
// load. Until then the id reads as -1.
template <typename T>
std::atomic<int>& ComponentClassTypeIdSlot() {
  static constinit std::atomic<int> id{-1};
  return id;
}
template <typename T>
int ComponentClassTypeId() {
  if constexpr (kFixedComponentSlot<T> >= 0) {
    return kFixedComponentSlot<T>;
  } else {
    std::atomic<int>& id = ComponentClassTypeIdSlot<T>();
    const int known = id.load(std::memory_order_relaxed);
    return known >= 0 ? known : AssignComponentTypeId(id);
  }
}

// The id shared by every scene class, and the one shared by every menu handler.
int GetToolSceneTypeId();
int GetToolMenuHandlerTypeId();

namespace ToolDetail {
template <typename T, typename = void>
struct SlotGroup {
  using Type = T;
};
// Scene and menu-handler bases name their group: derived classes share its slot.
template <typename T>
struct SlotGroup<T, std::void_t<typename T::ComponentSlotGroup>> {
  using Type = typename T::ComponentSlotGroup;
};
}  // namespace ToolDetail

// The slot of class T: the shared scene or menu-handler slot, or T's own.
template <typename T>
int ComponentTypeId() {
  return ComponentClassTypeId<typename ToolDetail::SlotGroup<T>::Type>();
}
// The slot of class T as a lookup index, without handing one out: a class never asked for
// reads as the largest index, past every tool's vector (no tool can hold a component of
// it, since adding one hands out the id first).
template <typename T>
size_t ComponentLookupIndex() {
  using Group = typename ToolDetail::SlotGroup<T>::Type;
  if constexpr (kFixedComponentSlot<Group> >= 0) {
    return size_t(kFixedComponentSlot<Group>);
  } else {
    // -1 converts to the largest size_t.
    return size_t(ComponentClassTypeIdSlot<Group>().load(std::memory_order_relaxed));
  }
}

// A tool icon from the texture folder, or null when the file is not shipped or no GL context
// is loaded (radial buttons then show the blank icon).
std::shared_ptr<QF::Texture> LoadToolIcon(const std::string& name, bool sRGB);

class ToolComponent {
 public:
  enum InputMode : int32_t { Queue = 0, Always = 1 };
  using ControllerPtr = QF::VR::IControllerPtr;
  using Button = QF::VR::IController::Button;

  explicit ToolComponent(Tool* tool) : m_tool(tool) {}
  ToolComponent(const ToolComponent&) = delete;
  ToolComponent& operator=(const ToolComponent&) = delete;

  // Controller events; true when the component consumed the event.
  virtual bool OnButtonPress(ControllerPtr, ControllerPtr /*other*/, Button) { return false; }
  virtual bool OnButtonUnpress(ControllerPtr, ControllerPtr, Button) { return false; }
  virtual bool OnButtonTouch(ControllerPtr, ControllerPtr, Button) { return false; }
  virtual bool OnButtonUntouch(ControllerPtr, ControllerPtr, Button) { return false; }
  virtual void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>&,
                                    ControllerPtr /*left*/, ControllerPtr /*right*/) {}
  virtual ~ToolComponent() = default;
  // The component's `component` element of the tool list, once after creation.
  virtual void LoadParameters(const pugi::xml_node&) {}
  virtual void Update(float /*seconds*/) {}
  // Only scenes answer false: they are set up and drawn.
  virtual bool IsSceneless() { return true; }
  // True greys the tool out in the tool-selection menus.
  virtual bool IsUnavailable() { return false; }
  // While `IsUnavailable`: what the tool needs and the project or session lacks, as a person
  // picking the tool is told ("a surface of the volume"); empty when nothing is missing.
  virtual std::string GetUnavailableReason() { return {}; }
  // The tool is put away or the project it works in is about to close: what it has made so
  // far and not yet handed to the project is kept (or, when it is no whole result, dropped).
  virtual void FinishWorkInProgress() {}

  // World position of the tool tip: 0.07 ahead of the controller along its pose's -z.
  glm::vec3 GetControllerTipPosition(ControllerPtr controller) const;
  // The tip in the current project's coordinates; zero without a project.
  glm::vec3 GetControllerTipProjectPosition(ControllerPtr controller) const;
  // While key frames are being edited and the world-state track (1) is on a key frame, that
  // key frame takes the current world state. Otherwise nothing.
  void UpdateWorldStateKeyFrame() const;

  InputMode GetInputMode() const { return m_inputMode; }
  void SetInputMode(InputMode mode) { m_inputMode = mode; }
  int32_t GetPriority() const { return m_priority; }
  void SetPriority(int32_t priority) { m_priority = priority; }
  Tool* GetTool() const { return m_tool; }

 protected:
  InputMode m_inputMode = Always;
  int32_t m_priority = 0;
  Tool* m_tool;
};

class Tool {
 public:
  using ComponentPtr = std::shared_ptr<ToolComponent>;

  Tool(Core* core, std::string name) : m_core(core), m_name(std::move(name)) {}
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  // Creates a T over this tool in T's slot (growing the vector), replacing what was there.
  // The dispatch order is not updated: call SortComponents after adding.
  template <typename T>
  T* AddComponent() {
    const size_t id = size_t(ComponentTypeId<T>());
    if (id >= m_components.size()) m_components.resize(id + 1);
    auto component = std::make_shared<T>(this);
    T* raw = component.get();
    m_components[id] = std::move(component);
    return raw;
  }
  // The component in T's slot, as T; null when the slot is empty or beyond the vector.
  template <typename T>
  T* Find() const {
    const size_t id = ComponentLookupIndex<T>();
    return id < m_components.size() ? static_cast<T*>(m_components[id].get()) : nullptr;
  }
  // The typed lookups. Templates only so that they stay one inline index while the
  // classes are declared elsewhere: call them without arguments, with the class's header
  // included.
  template <typename T = ToolScene>
  T* GetScene() const {
    return Find<T>();
  }
  template <typename T = ToolScene>
  ToolComponent* GetSceneComponent() const {
    return Find<T>();
  }
  template <typename T = ToolMenuHandler>
  T* GetMenuHandler() const {
    return Find<T>();
  }
  template <typename T = DefaultToolDevices>
  T* GetDevices() const {
    return Find<T>();
  }
  template <typename T = DefaultToolObjectMover>
  T* GetObjectMover() const {
    return Find<T>();
  }
  template <typename T = RadialMenuComponent>
  T* GetRadialMenu() const {
    return Find<T>();
  }
  template <typename T = LinePointerComponent>
  T* GetLinePointer() const {
    return Find<T>();
  }
  template <typename T = SwipeControlComponent>
  T* GetSwipeControl() const {
    return Find<T>();
  }

  // Rebuilds the dispatch order: `Always` first, then by descending priority; ties keep
  // slot order.
  void SortComponents();
  // Offers one event to the tool's components (see the file comment); an empty tool gives
  // false without calling anything. `event` takes a `const ComponentPtr&` and returns bool.
  template <typename F>
  static bool DispatchInput(const std::shared_ptr<Tool>& tool, F&& event) {
    if (!tool) return false;
    bool handled = false;
    for (const ComponentPtr& c : tool->m_sortedComponents) {
      const ToolComponent::InputMode mode = c->GetInputMode();
      if (mode == ToolComponent::Always) {
        handled = event(c) || handled;
      } else if (mode == ToolComponent::Queue) {
        if (handled) return true;
        handled = event(c);
      }
    }
    return handled;
  }
  // First-use scene set-up: while pending and the tool has a scene that is not sceneless,
  // gives it the material factory, loads its controller model for this hand and clears
  // the flag.
  void InitScene();

  void SetIcons(const std::string& icon, const std::string& displayName,
                const std::string& description) {
    m_icon = icon;
    m_displayName = displayName;
    m_description = description;
  }
  // Icon, display name and description.
  void GetTexts(std::string& icon, std::string& displayName, std::string& description) const;
  std::vector<std::string> GetTextList() const { return {m_icon, m_displayName, m_description}; }

  // Each component's FinishWorkInProgress.
  void FinishWorkInProgress() {
    for (const ComponentPtr& c : m_components)
      if (c) c->FinishWorkInProgress();
  }

  const std::vector<ComponentPtr>& GetComponents() const { return m_components; }
  const std::vector<ComponentPtr>& GetSortedComponents() const { return m_sortedComponents; }
  const QF::VR::IControllerPtr& GetController() const { return m_controller; }
  void SetController(QF::VR::IControllerPtr controller) { m_controller = std::move(controller); }
  std::shared_ptr<Toolchain> GetToolchain() const { return m_toolchain.lock(); }
  void SetToolchain(std::weak_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  Core* GetCore() const { return m_core; }
  const std::string& GetName() const { return m_name; }
  const std::string& GetIcon() const { return m_icon; }
  const std::string& GetDisplayName() const { return m_displayName; }
  const std::string& GetDescription() const { return m_description; }
  const std::string& GetVoiceCommand() const { return m_voiceCommand; }
  void SetVoiceCommand(const std::string& command) { m_voiceCommand = command; }
  int32_t GetOrder() const { return m_order; }
  void SetOrder(int32_t order) { m_order = order; }
  int32_t GetLabelState() const { return m_labelState; }
  void SetLabelState(int32_t state) { m_labelState = state; }
  bool GetIsPrimary() const { return m_isPrimary; }
  void SetIsPrimary(bool primary) { m_isPrimary = primary; }
  // The tool erases with its trigger (the label tool's delete mode).
  bool GetEraseMode() const { return m_eraseMode; }
  void SetEraseMode(bool erase) { m_eraseMode = erase; }
  bool GetSceneInitPending() const { return m_sceneInitPending; }
  void SetSceneInitPending(bool pending) { m_sceneInitPending = pending; }

 private:
  std::vector<ComponentPtr> m_components;
  std::vector<ComponentPtr> m_sortedComponents;
  QF::VR::IControllerPtr m_controller;
  std::weak_ptr<Toolchain> m_toolchain;
  Core* m_core;
  std::string m_name;
  std::string m_icon;
  std::string m_displayName;
  std::string m_description;
  std::string m_voiceCommand;
  int32_t m_order = 0;
  int32_t m_labelState = 0;
  bool m_isPrimary = false;
  bool m_sceneInitPending = true;
  bool m_eraseMode = false;
};
