// The framework's typed publish-and-subscribe hub.
//
// Any struct can be an event type. For each type the manager keeps one channel: the
// receivers that subscribed, in order of first subscription, each with a 64-bit mask. An
// emitted event with its own mask reaches every subscribed receiver whose mask shares a bit
// with it and whose object is not paused. Delivery walks a snapshot of the receiver list:
// receivers that subscribe during a delivery are called from the next one, receivers that
// unsubscribe during it are skipped; a delivery started from a handler runs to completion
// on a snapshot of its own.
//
// Ownership: the manager owns its channels; receivers are not owned. A receiver unsubscribes
// itself when destroyed. When the manager goes first, it clears the manager pointer of every
// receiver that still points at it, so a receiver destroyed later touches nothing.
// Thread safety: none. The manager, its channels and the receivers' flags belong to the
// frame thread; another thread hands its event to the frame thread first. Only type ids
// may be asked for from any thread.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace QF {

class EventManager;

// The part shared by all receiver bases of one object: while paused, the object receives
// no event of any type.
class EventReceiverBase {
 public:
  virtual ~EventReceiverBase() = default;
  bool m_isPaused = false;
};

// The receiver of event type T. An object that receives several types derives from several.
template <typename T>
class EventReceiver : public virtual EventReceiverBase {
 public:
  EventReceiver() = default;
  // A copy points at the same manager but is not subscribed.
  EventReceiver(const EventReceiver& other);
  EventReceiver& operator=(const EventReceiver& other);
  // Unsubscribes from the manager it subscribed with, when that still exists.
  virtual ~EventReceiver();

  virtual void EventReceiver_OnEvent(const T& event) = 0;

  // The manager this receiver subscribed with; null before the first subscription and
  // after that manager was destroyed.
  EventManager* m_eventManager = nullptr;
};

class EventManager {
 public:
  class ChannelBase {
   public:
    virtual ~ChannelBase() = default;
    // Removes the receiver from the list; the mask map is left alone.
    virtual void RemoveReceiver(void* receiver) = 0;
  };

  template <typename T>
  class Channel : public ChannelBase {
   public:
    ~Channel() override;
    void RemoveReceiver(void* receiver) override;

    std::list<EventReceiver<T>*> m_receivers;
    // Each listed receiver's place in m_receivers, so that leaving the list does not scan it
    // (a menu rebuild unsubscribes thousands of buttons).
    std::map<EventReceiver<T>*, typename std::list<EventReceiver<T>*>::iterator> m_places;
    // Reused by the outermost delivery, so emitting allocates only when the list grows.
    std::vector<EventReceiver<T>*> m_snapshot;
    std::map<EventReceiver<T>*, uint64_t> m_masks;
    // Receivers whose manager pointer points at the owning manager through this channel,
    // subscribed or not; cleared when the manager goes.
    std::set<EventReceiver<T>*> m_bound;
    bool m_delivering = false;
  };

  EventManager() = default;
  ~EventManager();
  EventManager(const EventManager&) = delete;
  EventManager& operator=(const EventManager&) = delete;

  // The id of event type T: handed out by one process-wide counter at first use (0, 1, 2...
  // in order of first use) and kept for the rest of the run.
  template <typename T>
  static int GetEventTypeId();

  // The channel of T, created empty at first use; it lives as long as the manager.
  template <typename T>
  Channel<T>& GetChannel();

  // Adds the receiver at the back of T's list unless it is there already (then it keeps its
  // place) and sets its mask (inserting or overwriting).
  // REQUIRES: receiver is not null.
  template <typename T>
  void Subscribe(EventReceiver<T>* receiver, uint64_t mask);

  // Removes the receiver from T's list and its mask; an unknown receiver changes nothing else.
  template <typename T>
  void Unsubscribe(EventReceiver<T>* receiver);

  // Delivers the event to every subscribed, unpaused receiver whose mask shares a bit with
  // `mask`. A handler's exception reaches the caller; receivers after it are not called.
  template <typename T>
  void Emit(const T& event, uint64_t mask);
  // Grows with every `Emit`, delivered or not: equal counts mean no event was sent between.
  uint64_t GetEmitCount() const { return m_emitted; }

 private:
  template <typename T>
  friend class EventReceiver;
  // Takes a receiver off T's channel entirely: list, mask and binding.
  template <typename T>
  void Detach(EventReceiver<T>* receiver);
  template <typename T>
  void Bind(EventReceiver<T>* receiver);

  std::map<int, std::unique_ptr<ChannelBase>> m_channels;
  uint64_t m_emitted = 0;
};

namespace Detail {
// The next value of the process-wide event type counter.
int NextEventTypeId();
}  // namespace Detail

// ---- templates ----------------------------------------------------------------------

template <typename T>
int EventManager::GetEventTypeId() {
  static const int id = Detail::NextEventTypeId();
  return id;
}

template <typename T>
EventManager::Channel<T>::~Channel() {
  for (EventReceiver<T>* receiver : m_bound) receiver->m_eventManager = nullptr;
}

template <typename T>
void EventManager::Channel<T>::RemoveReceiver(void* receiver) {
  const auto found = m_places.find(static_cast<EventReceiver<T>*>(receiver));
  if (found == m_places.end()) return;
  m_receivers.erase(found->second);
  m_places.erase(found);
}

template <typename T>
EventManager::Channel<T>& EventManager::GetChannel() {
  std::unique_ptr<ChannelBase>& slot = m_channels[GetEventTypeId<T>()];
  if (!slot) slot = std::make_unique<Channel<T>>();
  return static_cast<Channel<T>&>(*slot);
}

template <typename T>
void EventManager::Subscribe(EventReceiver<T>* receiver, uint64_t mask) {
  Channel<T>& channel = GetChannel<T>();
  auto found = channel.m_masks.find(receiver);
  if (found == channel.m_masks.end()) {
    channel.m_receivers.push_back(receiver);
    channel.m_places.emplace(receiver, std::prev(channel.m_receivers.end()));
    channel.m_masks.emplace(receiver, mask);
  } else {
    found->second = mask;
  }
  Bind(receiver);
}

template <typename T>
void EventManager::Unsubscribe(EventReceiver<T>* receiver) {
  Channel<T>& channel = GetChannel<T>();
  channel.RemoveReceiver(receiver);
  channel.m_masks.erase(receiver);
  Bind(receiver);
}

template <typename T>
void EventManager::Bind(EventReceiver<T>* receiver) {
  if (receiver->m_eventManager && receiver->m_eventManager != this)
    receiver->m_eventManager->Detach(receiver);
  GetChannel<T>().m_bound.insert(receiver);
  receiver->m_eventManager = this;
}

template <typename T>
void EventManager::Detach(EventReceiver<T>* receiver) {
  Channel<T>& channel = GetChannel<T>();
  channel.RemoveReceiver(receiver);
  channel.m_masks.erase(receiver);
  channel.m_bound.erase(receiver);
}

template <typename T>
void EventManager::Emit(const T& event, uint64_t mask) {
  ++m_emitted;
  Channel<T>& channel = GetChannel<T>();
  // The outermost delivery uses the channel's buffer; a nested one takes its own, so the
  // outer snapshot stays intact.
  std::vector<EventReceiver<T>*> ownSnapshot;
  const bool outermost = !channel.m_delivering;
  std::vector<EventReceiver<T>*>& snapshot = outermost ? channel.m_snapshot : ownSnapshot;
  snapshot.assign(channel.m_receivers.begin(), channel.m_receivers.end());

  // Restores the delivery state however the walk ends, a throwing handler included.
  struct DeliveryGuard {
    Channel<T>& channel;
    bool outermost;
    ~DeliveryGuard() {
      if (outermost) channel.m_delivering = false;
    }
  } guard{channel, outermost};
  channel.m_delivering = true;

  // Walk by index: the buffer is not touched while it is walked (nested deliveries use
  // their own), and the size is fixed for this delivery.
  const size_t count = snapshot.size();
  for (size_t i = 0; i < count; ++i) {
    EventReceiver<T>* receiver = snapshot[i];
    auto found = channel.m_masks.find(receiver);
    if (found == channel.m_masks.end()) continue;  // unsubscribed during this delivery
    if (receiver->m_isPaused) continue;
    if ((found->second & mask) == 0) continue;
    receiver->EventReceiver_OnEvent(event);
  }
}

template <typename T>
EventReceiver<T>::EventReceiver(const EventReceiver& other)
    : EventReceiverBase(other), m_eventManager(nullptr) {
  if (other.m_eventManager) other.m_eventManager->Bind(this);
}

template <typename T>
EventReceiver<T>& EventReceiver<T>::operator=(const EventReceiver& other) {
  if (this == &other) return *this;
  m_isPaused = other.m_isPaused;
  if (other.m_eventManager) {
    other.m_eventManager->Bind(this);
  } else if (m_eventManager) {
    m_eventManager->Detach(this);
    m_eventManager = nullptr;
  }
  return *this;
}

template <typename T>
EventReceiver<T>::~EventReceiver() {
  if (m_eventManager) m_eventManager->Detach(this);
}

}  // namespace QF
