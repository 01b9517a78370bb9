/*
 * Stores one user's hand matrices, confetti entry or voice record. Each Apply consumes its payload
 * into locals, then checks the slot, then writes at a position scaled by it.
 */
#include "statesync/slotprocessors.h"

#include <cstring>

#include "printfunc.h"

namespace StateSync {

void HandleTransformsProcessor::Apply(WorldState& state, PayloadReader& in) {
  const int32_t slot = in.Int();
  const std::array<uint8_t, Mat4Field::kBytes> first = ReadField<Mat4Field>(in);
  const std::array<uint8_t, Mat4Field::kBytes> second = ReadField<Mat4Field>(in);
  // As uint32_t, -1 becomes 4294967295, so this one comparison also refuses negative slots.
  if (uint32_t(slot) >= kUserSlots) return;
  state.SetField(RecordOffset::FirstHandTransform + Mat4Field::kBytes * uint32_t(slot), first);
  state.SetField(RecordOffset::SecondHandTransform + Mat4Field::kBytes * uint32_t(slot), second);
}

void ConfettiBufferProcessor::Apply(WorldState& state, PayloadReader& in) {
  std::array<uint8_t, 9> entry;
  const int32_t slot = in.Int();
  const std::array<uint8_t, 8> time = ReadField<DoubleField>(in);
  std::memcpy(entry.data(), time.data(), time.size());
  entry[8] = in.Bool();
  if (uint32_t(slot) >= kUserSlots) return;
  // Slot 3 writes bytes 48 to 56 of the array; the entry's last seven bytes stay untouched.
  state.SetField(RecordOffset::ConfettiBuffer + kEntryBytes * uint32_t(slot), entry);
}

void UserAudioBufferProcessor::Apply(WorldState& state, PayloadReader& in) {
  // Staged on the stack (no allocation per buffer), zeroed beyond the data received.
  uint8_t voice[WorldState::kVoiceSlotSize] = {};
  const int32_t slot = in.Int();
  const double timestamp = in.Double();
  const int32_t count = in.Int();
  // Must precede the unsigned casts, which would turn -1 into a huge size and take the skip path.
  if (count < 0) in.Fail("Read", 159);
  if (uint32_t(count) > kVoiceBytes) {
    in.Skip(uint32_t(count), "Read", 159);
    PrintFunc(1, "Voice buffer of %d bytes from slot %d ignored", count, slot);
    return;
  }
  in.Bytes(voice, uint32_t(count), "Read", 159);
  // The timestamp sits at byte 2712 whatever the count, so kVoiceSlotSize must be at least 2720.
  std::memcpy(voice + kVoiceBytes, &timestamp, sizeof timestamp);
  if (uint32_t(slot) >= kUserSlots) return;
  state.SetVoiceSlot(uint32_t(slot), voice);
}

}  // namespace StateSync
