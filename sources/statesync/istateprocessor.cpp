#include "statesync/istateprocessor.h"

#include <atomic>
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

// Type number -> processor, in the table's order.
constexpr std::array<IStateProcessor* (*)(), kStateItemTypes.size()> kProcessorOf = {
#define OV_STATE_ITEM_PROCESSOR(name, number, scope) &Instance<name##Processor>,
    OV_STATE_ITEM_TYPES(OV_STATE_ITEM_PROCESSOR)
#undef OV_STATE_ITEM_PROCESSOR
};

// Each class's scope must be the table's: the server's diversion depends on it.
#define OV_STATE_ITEM_SCOPE(name, number, scope)                            \
  static_assert(std::is_base_of_v<IStateProcessor##scope, name##Processor>, \
                #name " has the wrong scope");
OV_STATE_ITEM_TYPES(OV_STATE_ITEM_SCOPE)
#undef OV_STATE_ITEM_SCOPE

struct Table {
  std::mutex lock;  // guards registration; dispatch only reads `direct`
  std::array<std::atomic<IStateProcessor*>, StateProcessorRegister::kTypeLimit> direct{};
  std::map<uint32_t, IStateProcessor*> processors;  // for iteration
  std::map<uint32_t, std::string> names;
  std::vector<uint32_t> order;  // first registration of each type
  std::string hashSource;
  std::string hash;
  WorldState discard;  // receives diverted global items; nothing reads it

  Table() { RegisterAll(); }

  // REQUIRES: `lock` held, or the table under construction.
  void Put(uint32_t kind, std::string_view name, IStateProcessor* processor) {
    if (processors.find(kind) == processors.end()) order.push_back(kind);
    processors[kind] = processor;
    names[kind] = std::string(name);
    direct[kind].store(processor, std::memory_order_release);
  }
  void Rehash() {
    hashSource.clear();
    for (uint32_t kind : order) hashSource += names[kind];
    hashSource += "11";
    hash = sha256(hashSource);
  }
  void RegisterAll() {
    for (size_t i = 0; i < kStateItemTypes.size(); ++i)
      Put(kStateItemTypes[i].number, kStateItemTypes[i].name, kProcessorOf[i]());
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
  table.Put(uint32_t(kind), name, processor);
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
  return GetTable().direct[size_t(kind)].load(std::memory_order_acquire);
}

bool StateProcessorRegister::ProcessState(WorldState& state, const QF::FileHandle& stream,
                                          bool divertGlobal) {
  uint32_t number = 0;
  {
    PayloadReader in(stream);
    number = in.UInt();
  }
  static Table& table = GetTable();
  IStateProcessor* processor =
      number < uint32_t(kTypeLimit) ? table.direct[number].load(std::memory_order_acquire)
                                    : nullptr;
  if (!processor) {
    // The location is part of the report that logs have always carried.
    static std::atomic<bool> ignored{false};
    if (!ignored.load(std::memory_order_relaxed))
      QF::Detail::AssertFailed(ignored, "sources/statesync/istateprocessor", 160,
                               "it != m_processors.end()", "Unknown state processor type");
    return false;
  }
  if (divertGlobal && processor->IsGlobalState()) {
    processor->UpdateState(&table.discard, stream);
    return true;
  }
  processor->UpdateState(&state, stream);
  state.SetChanged(true);
  return true;
}
