// Test helpers for the state processors: item streams built by the independent encoder
// tests/statesync/stateitems.py (run in /usr/bin/python3), fresh states, and views of a
// state's fixed block and voice table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace OvTest {

// The largest single request to operator new (on any thread) since the last call, while
// counting is on; defined by the state-items robustness test over the support's new hook.
void CountAllocations(bool on);
size_t LargestAllocationSinceLastCall();

// The byte strings of `si.blobs` (each a uint64 length, then its bytes).
inline std::vector<std::string> SplitBlobs(const std::string& bytes) {
  std::vector<std::string> values;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = 0;
    std::memcpy(&size, bytes.data() + at, 8);
    values.push_back(bytes.substr(at + 8, size));
    at += 8 + size;
  }
  return values;
}

// Evaluates each Python expression (bytes) with the encoder imported as `si`; returns the
// bytes in order. `setup` runs first (definitions the expressions use).
inline std::vector<std::string> PyItems(const std::vector<std::string>& expressions,
                                        const std::string& setup = "") {
  TempDir dir;
  const std::string out = (dir / "items.bin").string();
  std::string script = "import sys, struct\nsys.path.insert(0, '" OV_TEST_SOURCE_DIR
                       "/statesync')\nimport stateitems as si\n" +
                       setup + "\nvalues = []\n";
  for (const std::string& e : expressions) script += "values.append(" + e + ")\n";
  script += "open(" + ShellQuote(out) + ", 'wb').write(si.blobs(values))\n";
  std::string output;
  EXPECT_EQ(RunPython(script, &output), 0) << output;
  std::vector<std::string> values = SplitBlobs(ReadFile(out));
  EXPECT_EQ(values.size(), expressions.size()) << output;
  values.resize(expressions.size());
  return values;
}

inline std::string PyItem(const std::string& expression) {
  return PyItems({expression})[0];
}

// A read-only memory stream over a copy of `bytes`, positioned at its start.
inline QF::FileHandle StreamOf(const std::string& bytes) {
  return QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
}

inline StateSync::WorldState FreshState() {
  StateSync::WorldState state;
  state.Initialize();
  return state;
}

inline std::string RecordBytes(const StateSync::WorldState& state) {
  const QF::FileHandle& record = state.GetFixedBlock();
  return std::string(reinterpret_cast<const char*>(record.GetPointerConst()), record.GetSize());
}

inline std::string VoiceBytes(const StateSync::WorldState& state) {
  const QF::FileHandle& voice = state.GetVoiceTable();
  return std::string(reinterpret_cast<const char*>(voice.GetPointerConst()), voice.GetSize());
}

inline std::string SectionBytes(const StateSync::WorldState& state) {
  const QF::FileHandle& sections = state.GetSectionStream();
  return std::string(reinterpret_cast<const char*>(sections.GetPointerConst()), sections.GetSize());
}

// The byte ranges [first, last] in which `after` differs from `before`.
inline std::vector<std::pair<size_t, size_t>> ChangedRanges(const std::string& before,
                                                            const std::string& after) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    const bool same = i < before.size() && i < after.size() && before[i] == after[i];
    if (same) continue;
    if (!ranges.empty() && ranges.back().second + 1 == i)
      ranges.back().second = i;
    else
      ranges.emplace_back(i, i);
  }
  return ranges;
}

// True when every byte in which `after` differs from `before` lies in one of `ranges`
// ([first, last] inclusive).
inline bool ChangedOnlyWithin(const std::string& before, const std::string& after,
                              const std::vector<std::pair<size_t, size_t>>& ranges) {
  for (const auto& [first, last] : ChangedRanges(before, after)) {
    bool inside = false;
    for (const auto& [from, to] : ranges) inside = inside || (first >= from && last <= to);
    if (!inside) return false;
  }
  return true;
}

// Applies every item of `stream` until it ends or an item is refused; returns how many were
// applied. Exceptions pass to the caller.
inline int ApplyAll(StateSync::WorldState& state, QF::FileHandle stream, bool divert = false) {
  int applied = 0;
  while (stream.Tell() < stream.GetSize() &&
         StateProcessorRegister::ProcessState(state, stream, divert))
    ++applied;
  return applied;
}

}  // namespace OvTest
