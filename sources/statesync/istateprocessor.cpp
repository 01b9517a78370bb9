#include "statesync/istateprocessor.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "qfframework/qfassert.h"
#include "qfframework/sha256.h"
#include "statesync/elementprocessors.h"
#include "statesync/payloadreader.h"
#include "statesync/recordprocessors.h"
#include "statesync/sectionprocessors.h"
#include "statesync/slotprocessors.h"
#include "statesync/worldstate.h"

using namespace StateSync;

namespace {

// The one processor object of class P; never destroyed, so that no exit-time destructor
// can run while another thread still dispatches.
template <typename P>
IStateProcessor* Instance() {
  static P* const processor = new P();
  return processor;
}

// What dispatch needs of a registered type, fixed at registration: its processor, the
// reader entry of a built-in processor that has one (null: through UpdateState) and its
// scope.
struct Entry {
  IStateProcessor* processor;
  void (*apply)(WorldState&, PayloadReader&);
  bool global;
};

template <typename P>
const Entry* BuiltIn() {
  static const Entry* const entry = [] {
    void (*apply)(WorldState&, PayloadReader&) = nullptr;
    if constexpr (requires { &P::Apply; }) apply = &P::Apply;
    return new Entry{Instance<P>(), apply, std::is_base_of_v<IStateProcessorGlobal, P>};
  }();
  return entry;
}

// The built-in entries, in the table's order.
constexpr std::array<const Entry* (*)(), kStateItemTypes.size()> kEntryOf = {
#define OV_STATE_ITEM_ENTRY(name, number, scope) &BuiltIn<name##Processor>,
    OV_STATE_ITEM_TYPES(OV_STATE_ITEM_ENTRY)
#undef OV_STATE_ITEM_ENTRY
};

// Each class's scope must be the table's: the server's diversion depends on it.
#define OV_STATE_ITEM_SCOPE(name, number, scope)                            \
  static_assert(std::is_base_of_v<IStateProcessor##scope, name##Processor>, \
                #name " has the wrong scope");
OV_STATE_ITEM_TYPES(OV_STATE_ITEM_SCOPE)
#undef OV_STATE_ITEM_SCOPE

struct Table {
  std::mutex lock;  // guards registration; dispatch only reads `direct`
  std::array<std::atomic<const Entry*>, StateProcessorRegister::kTypeLimit> direct{};
  // Entries of processors registered by hand. Kept (never erased) for the process's life:
  // a dispatch on another thread may still hold one that a later registration replaced.
  std::deque<Entry> registered;
  std::map<uint32_t, IStateProcessor*> processors;  // for iteration
  std::map<uint32_t, std::string> names;
  std::vector<uint32_t> order;  // first registration of each type
  std::string hashSource;
  std::string hash;
  WorldState discard;  // receives diverted global items; nothing reads it

  Table() { RegisterAll(); }

  // REQUIRES: `lock` held, or the table under construction.
  void Put(uint32_t kind, std::string_view name, const Entry* entry) {
    if (processors.find(kind) == processors.end()) order.push_back(kind);
    processors[kind] = entry->processor;
    names[kind] = std::string(name);
    // A processor registered by hand replaces the reader entry first, so that a dispatch
    // never pairs the new type with the old processor's reader once it sees the new entry.
    Detail::g_applyByType[kind].store(nullptr, std::memory_order_release);
    direct[kind].store(entry, std::memory_order_release);
    Detail::g_applyByType[kind].store(entry->apply, std::memory_order_release);
  }
  void Rehash() {
    hashSource.clear();
    for (uint32_t kind : order) hashSource += names[kind];
    hashSource += "11";
    hash = sha256(hashSource);
  }
  void RegisterAll() {
    for (size_t i = 0; i < kStateItemTypes.size(); ++i)
      Put(kStateItemTypes[i].number, kStateItemTypes[i].name, kEntryOf[i]());
    Rehash();
    discard.Initialize();
  }
};

// Built on first use (thread-safe), never destroyed: processors and the discard state stay
// valid for callers on any thread until the process ends.
Table& GetTable() {
  static Table* const table = new Table();
  return *table;
}

}  // namespace

StateProcessorRegister::StateProcessorRegister() {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  table.RegisterAll();
}

void StateProcessorRegister::Register(int32_t kind, const std::string& name,
                                      IStateProcessor* processor) {
  OVASSERT(kind >= 0 && kind < kTypeLimit, "State processor type %d is out of range", kind);
  if (kind < 0 || kind >= kTypeLimit) return;
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  table.registered.push_back(Entry{processor, nullptr, processor->IsGlobalState()});
  table.Put(uint32_t(kind), name, &table.registered.back());
  table.Rehash();
}

std::string StateProcessorRegister::GetProcessorHash() {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.hash;
}

std::string StateProcessorRegister::GetProcessorHashSource() {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.hashSource;
}

size_t StateProcessorRegister::GetProcessorCount() {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.processors.size();
}

IStateProcessor* StateProcessorRegister::GetProcessor(int32_t kind) {
  if (kind < 0 || kind >= kTypeLimit) return nullptr;
  const Entry* entry = GetTable().direct[size_t(kind)].load(std::memory_order_acquire);
  return entry ? entry->processor : nullptr;
}

constinit std::array<std::atomic<Detail::ApplyFunction>, StateProcessorRegister::kTypeLimit>
    Detail::g_applyByType{};

bool StateProcessorRegister::ProcessEntry(WorldState& state, const QF::FileHandle& stream,
                                          bool divertGlobal, uint32_t number, PayloadReader& in) {
  Table& table = GetTable();
  const Entry* entry = number < uint32_t(kTypeLimit)
                           ? table.direct[number].load(std::memory_order_acquire)
                           : nullptr;
  if (!entry) {
    // The location is part of the report that logs have always carried.
    static std::atomic<bool> ignored{false};
    if (!ignored.load(std::memory_order_relaxed))
      QF::Detail::AssertFailed(ignored, "sources/statesync/istateprocessor", 160,
                               "it != m_processors.end()", "Unknown state processor type");
    return false;
  }
  WorldState& target = divertGlobal && entry->global ? table.discard : state;
  if (entry->apply) {
    entry->apply(target, in);
  } else {
    in.Release();
    entry->processor->UpdateState(&target, stream);
  }
  if (&target == &state) state.SetChanged(true);
  return true;
}
