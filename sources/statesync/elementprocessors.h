// The state processors that merge one element into a collection section of the WorldState,
// and the one that replaces the supplemental image.
//
//   per-slot texts   int32 slot, then a string (ToolNames: two strings, for sections 4
//                    and 5); entry slot of the section's 32-entry list is replaced. A list
//                    that holds fewer than 32 entries (a damaged or foreign section) is
//                    first grown to 32 with empty texts.
//   strokes          one WhiteboardStroke (36 bytes) or MaskStroke (84 bytes), appended to
//                    the section's list in place (worldstate.h, AppendToSectionList).
//   clear            the whiteboard flag (bool, as a field of the fixed block); set, it also
//                    empties the whiteboard's strokes (section 13) and cuts the stale bytes.
//   mesh transforms  string mesh name, mat4: the identity removes the name from section
//                    20's map, any other matrix sets it, both in place (one entry moves).
//   drawing points   uint32 slot, one DrawingNode (50 bytes): entry slot of section 27's
//                    32-node list, grown to 32 first as above.
//   supplemental     string name, uint64 byte count N, N bytes of an image file: the state's
//                    image name and file are replaced. The name is kept as received; it is
//                    no path, and whoever makes one of it must reduce it to a file name.
//
// Lists, maps and texts stay within their bounds (statebounds.h): a text longer than its
// bound, a stroke for a full list or a new name for a full map is read and refused, with
// the section as it was and the refusal counted.
//
// Every payload is read whole before anything changes, so items of slots outside 0..31
// (which are dropped) leave the stream just behind them, and a payload that ends early or
// claims more bytes than it holds throws the primitive's error with the state as it was.
//
// Thread safety: stateless; see istateprocessor.h.
#pragma once

#include <cstdint>

#include "statesync/istateprocessor.h"
#include "statesync/recordprocessors.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"

namespace StateSync {

// One text per user slot in section Section.
template <int Section>
class SlotTextProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override;
};

class ToolNamesProcessor final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override;
};

template <typename Stroke, int Section>
class StrokeProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override;
};

class ShouldClearWhiteboardProcessor final
    : public ReaderProcessor<ShouldClearWhiteboardProcessor, IStateProcessorGlobal> {
 public:
  static constexpr int kWhiteboardSection = 13;
  static void Apply(WorldState& state, PayloadReader& in);
};

class IndependentMeshTransformsProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override;
};

class DrawingPointsProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override;
};

class SupplementalImageProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override;
};

using UserGeometryProcessor = SlotTextProcessor<6>;
using UserNamesProcessor = SlotTextProcessor<11>;
using UserAffiliationsProcessor = SlotTextProcessor<12>;
using UserAvatarURLsProcessor = SlotTextProcessor<26>;
using WhiteboardStrokesProcessor = StrokeProcessor<WhiteboardStroke, 13>;
using MaskStrokesProcessor = StrokeProcessor<MaskStroke, 17>;

}  // namespace StateSync
