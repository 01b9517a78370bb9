// The state processors of per-user entries: one user's value in an array of 32 entries of
// the fixed block, one user's bit of a 32-bit mask, or one user's record in the voice
// table. Each payload starts with the sender's slot (int32, 0..31).
//
// The whole payload is read before anything is stored, so an item from any slot leaves the
// stream just behind it; an entry or bit of a slot outside 0..31 is ignored (the sender's
// slot cannot be trusted to index the record). A payload that ends early throws the
// primitive's error with the record as it was.
//
// UserAudioBuffer: slot, float64 timestamp, int32 byte count c, then c bytes of voice data,
// stored as received (still scrambled by the sender). A voice record holds at most 2,712
// bytes of data: a larger buffer is consumed and dropped with a warning; a negative count,
// or fewer than c bytes left, throws the Read error. The voice area beyond c is zeroed, so
// it never shows an earlier buffer's samples.
//
// Thread safety: stateless; see istateprocessor.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "statesync/istateprocessor.h"
#include "statesync/payloadreader.h"
#include "statesync/recordprocessors.h"
#include "statesync/worldstate.h"

namespace StateSync {

inline constexpr uint32_t kUserSlots = 32;

// Entry slot of the array at Offset takes one value of kind Field.
template <typename Field, uint32_t Offset>
class UserArrayProcessor final
    : public ReaderProcessor<UserArrayProcessor<Field, Offset>, IStateProcessorUser> {
 public:
  static void Apply(WorldState& state, PayloadReader& in) {
    // Head and hand transforms arrive many to a datagram: a payload that is all there is
    // checked once and copied straight to its entry.
    if (const uint8_t* payload = in.Take(4 + Field::kBytes)) {
      int32_t slot;
      std::memcpy(&slot, payload, 4);
      if (uint32_t(slot) >= kUserSlots) return;
      const uint64_t offset = Offset + Field::kBytes * uint32_t(slot);
      if constexpr (Field::kBoolean)
        state.SetField(offset, uint8_t(payload[4] != 0));
      else
        state.SetFieldBytes(offset, payload + 4, Field::kBytes);
      return;
    }
    const int32_t slot = in.Int();
    const std::array<uint8_t, Field::kBytes> value = ReadField<Field>(in);
    if (uint32_t(slot) >= kUserSlots) return;
    state.SetField(Offset + Field::kBytes * uint32_t(slot), value);
  }
};

// Bit slot of the uint32 mask at Offset, set or cleared by a bool.
template <uint32_t Offset>
class UserMaskProcessor final
    : public ReaderProcessor<UserMaskProcessor<Offset>, IStateProcessorUser> {
 public:
  static void Apply(WorldState& state, PayloadReader& in) {
    const int32_t slot = in.Int();
    const uint8_t set = in.Bool();
    if (uint32_t(slot) >= kUserSlots) return;
    const uint32_t bit = 1u << uint32_t(slot);
    const uint32_t mask = state.GetField<uint32_t>(Offset);
    state.SetField(Offset, set ? mask | bit : mask & ~bit);
  }
};

// Two mat4: entry slot of the first and of the second hand's array.
class HandleTransformsProcessor final
    : public ReaderProcessor<HandleTransformsProcessor, IStateProcessorUser> {
 public:
  static void Apply(WorldState& state, PayloadReader& in);
};

// A float64 and a bool in the first 9 bytes of a 16-byte entry.
class ConfettiBufferProcessor final
    : public ReaderProcessor<ConfettiBufferProcessor, IStateProcessorUser> {
 public:
  static constexpr uint32_t kEntryBytes = 16;
  static void Apply(WorldState& state, PayloadReader& in);
};

class UserAudioBufferProcessor final
    : public ReaderProcessor<UserAudioBufferProcessor, IStateProcessorUser> {
 public:
  static constexpr uint32_t kVoiceBytes = 2712;
  static void Apply(WorldState& state, PayloadReader& in);
};

using HeadTransformProcessor = UserArrayProcessor<Mat4Field, RecordOffset::HeadTransform>;
using UserColorsProcessor = UserArrayProcessor<Int32Field, RecordOffset::UserColors>;
using UserEmotionsProcessor = UserArrayProcessor<UInt8Field, RecordOffset::UserEmotions>;
using InactiveUsersProcessor = UserArrayProcessor<BoolField, RecordOffset::InactiveUsers>;
using UserAvatarVersionsProcessor =
    UserArrayProcessor<UInt8Field, RecordOffset::UserAvatarVersions>;
using UserAudioBufferMeansProcessor =
    UserArrayProcessor<Int32Field, RecordOffset::UserAudioBufferMeans>;
using RightRadialMenuSelectionProcessor =
    UserArrayProcessor<UInt8Field, RecordOffset::RightRadialMenuSelection>;
using LeftRadialMenuSelectionProcessor =
    UserArrayProcessor<UInt8Field, RecordOffset::LeftRadialMenuSelection>;
using CutplaneAngleOffsetProcessor =
    UserArrayProcessor<FloatField, RecordOffset::CutplaneAngleOffset>;
using HardwareTypeProcessor = UserArrayProcessor<UInt8Field, RecordOffset::HardwareType>;
using MutedUsersProcessor = UserMaskProcessor<RecordOffset::MutedUsers>;
using AreLeftRadialMenusOpenProcessor = UserMaskProcessor<RecordOffset::AreLeftRadialMenusOpen>;
using AreRightRadialMenusOpenProcessor = UserMaskProcessor<RecordOffset::AreRightRadialMenusOpen>;

}  // namespace StateSync
