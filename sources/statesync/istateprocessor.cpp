#include "statesync/istateprocessor.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "qfframework/qfassert.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/sha256.h"
#include "statesync/worldstate.h"

namespace {

struct Table {
  std::mutex lock;
  std::map<int32_t, IStateProcessor*> processors;
  std::map<int32_t, std::string> names;
  std::vector<int32_t> order;  // first registration of each kind
  std::string hash;
  StateSync::WorldState discard;  // receives diverted global items; nothing reads it

  Table() { discard.Initialize(); }
};

Table& GetTable() {
  static Table table;
  return table;
}

}  // namespace

void StateProcessorRegister::Register(int32_t kind, const std::string& name,
                                      IStateProcessor* processor) {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  if (table.processors.find(kind) == table.processors.end()) table.order.push_back(kind);
  table.processors[kind] = processor;
  table.names[kind] = name;
  std::string source;
  for (int32_t registered : table.order) source += table.names[registered];
  source += "11";
  table.hash = sha256(source);
}

std::string StateProcessorRegister::GetProcessorHash() {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  return table.hash;
}

IStateProcessor* StateProcessorRegister::GetProcessor(int32_t kind) {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.processors.find(kind);
  return it == table.processors.end() ? nullptr : it->second;
}

bool StateProcessorRegister::ProcessState(StateSync::WorldState& state, QF::FileHandle stream,
                                          bool divertGlobal) {
  int32_t kind = 0;
  {
    QFSerialisation::Stream s{stream, false, true};
    uint32_t number = 0;
    QFSerialisation::ReadUInt(s, number);
    kind = static_cast<int32_t>(number);
  }
  IStateProcessor* processor = GetProcessor(kind);
  if (!processor) {
    // The location is part of the report that logs have always carried.
    static std::atomic<bool> ignored{false};
    if (!ignored.load(std::memory_order_relaxed))
      QF::Detail::AssertFailed(ignored, "sources/statesync/istateprocessor", 160,
                               "it != m_processors.end()", "Unknown state processor type");
    return false;
  }
  if (divertGlobal && processor->IsGlobalState()) {
    processor->UpdateState(&GetTable().discard, stream);
    return true;
  }
  processor->UpdateState(&state, stream);
  state.SetChanged(true);
  return true;
}
