/*
 * A per-thread tally of refused updates, so it must be taken on the thread that applied them.
 */
#include "statesync/statebounds.h"

namespace StateSync {

namespace {

struct Refusals {
  uint64_t count = 0;
  std::string_view last;
};

Refusals& ThisThread() {
  thread_local Refusals refusals;
  return refusals;
}

}  // namespace

void RefuseOverBound(std::string_view what) {
  Refusals& refusals = ThisThread();
  ++refusals.count;
  refusals.last = what;
}

uint64_t TakeBoundRefusals(std::string_view* lastWhat) {
  Refusals& refusals = ThisThread();
  const uint64_t count = refusals.count;
  // Taking resets the count but not this text, so it is news only when the returned count is
  // nonzero.
  if (lastWhat) *lastWhat = refusals.last;
  refusals.count = 0;
  return count;
}

}  // namespace StateSync
