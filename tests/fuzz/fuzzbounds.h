// The check that the harnesses which drive sequences of updates share: every section of a
// world state within its bound (statesync/statebounds.h), the section stream within their
// sum, and a whole copy of the state
// within a quarter of the fragments a client joins. A flood that grows the state past them
// aborts the run, naming the section.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "multiplayer/multiplayerclient.h"
#include "statesync/statebounds.h"
#include "statesync/worldstate.h"

namespace OvFuzz {

inline void CheckStateBounds(const StateSync::WorldState& state) {
  // The last section runs to the stream's end, stale bytes and all: the whole stream is what
  // a copy carries, and it is bounded by the sum of the bounds.
  const uint64_t sections = state.GetSectionStream().GetSize();
  if (sections > StateSync::kSectionBudget) {
    std::fprintf(stderr, "The sections take %llu bytes, past their bounds together\n",
                 static_cast<unsigned long long>(sections));
    std::abort();
  }
  for (int i = 0; i + 1 < StateSync::WorldState::kSectionCount; ++i) {
    const uint64_t bytes = state.GetSectionBytes(i).size();
    if (bytes > StateSync::kSectionBounds[size_t(i)].bytes) {
      std::fprintf(stderr, "Section %d (%.*s) holds %llu bytes, past its bound\n", i,
                   int(StateSync::kSectionBounds[size_t(i)].what.size()),
                   StateSync::kSectionBounds[size_t(i)].what.data(),
                   static_cast<unsigned long long>(bytes));
      std::abort();
    }
  }
  const uint64_t copy = 12 + StateSync::WorldState::kRecordSize + 256 + sections;
  if ((copy + 1357) / 1358 > MultiplayerClient::kMaxStateFragments / 4) {
    std::fprintf(stderr, "A whole state copy takes %llu bytes\n",
                 static_cast<unsigned long long>(copy));
    std::abort();
  }
  if (state.GetSupplementalImageName().size() > StateSync::kMaxImageNameBytes) {
    std::fprintf(stderr, "The supplemental image's name is past its bound\n");
    std::abort();
  }
}

}  // namespace OvFuzz
