// The voice setter: microphone blocks to the session (kinds 400 and 254) or, outside one,
// into slot 0 of the shared voice table.
#include <cstdlib>
#include <cstring>

#include "multiplayer/multiplayerclient.h"
#include "multiplayer/voicekey.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qfserialisation.h"
#include "statesync/worldstate.h"

namespace {

constexpr uint64_t kClientAudioBlockSamples = 1354;
// The sample bytes a voice-table record holds (before its time at byte 2,712).
constexpr uint64_t kClientAudioRecordBytes = 2712;
constexpr uint64_t kClientAudioPacketStart = 34;

}  // namespace

// Takes one block of 16-bit samples, with its length in bytes, and publishes both the samples and
// a loudness figure. The level is taken from the raw input before muting, so a muted user still
// reports one.
void MultiplayerClient::UpdateAudioBuffer(const int16_t* samples, uint64_t byteCount, double time) {
  if (!GateN24()) return;
  // Checked before either path runs, because a longer block would spill over the time stored right
  // behind the samples in a record.
  if (byteCount > kClientAudioRecordBytes) {
    PrintFunc(1, "A voice block of %llu bytes is refused: a voice record holds %llu",
              static_cast<unsigned long long>(byteCount),
              static_cast<unsigned long long>(kClientAudioRecordBytes));
    return;
  }
  const uint64_t present = std::min<uint64_t>(kClientAudioBlockSamples, byteCount / 2);
  int64_t sum = 0;
  for (uint64_t i = 0; i < present; ++i) sum += std::abs(int32_t(samples[i]));
  // The divisor is the full block length, not the samples present, so a short block reads quieter:
  // 677 samples of magnitude 1000 give 500.
  const int32_t mean = int32_t(sum / int64_t(kClientAudioBlockSamples));

  // Muting keeps the length and sends zeros, so receivers still get a block of the usual size.
  m_voiceBlock.assign(byteCount, 0);
  if (!m_muted && byteCount > 0) std::memcpy(m_voiceBlock.data(), samples, byteCount);

  const int32_t slot = m_userSlot;
  if (IsLive()) {
    CheckUpdatePacketSize(s_maxPacketSize + 1);
    QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
    blob.Write(m_update.bytes.data(), kClientAudioPacketStart);
    QFSerialisation::Write(blob, int32_t(400));
    QFSerialisation::Write(blob, slot);
    QFSerialisation::Write(blob, time);
    QFSerialisation::Write(blob, int32_t(byteCount));
    // Scrambles in place, after the mean is taken; while recording, the samples are written as
    // they are.
    if (m_state != State::Recording && byteCount > 0) {
      const std::string key = GetVoiceScrambleKey();
      QF::XorScramble(m_voiceBlock.data(), byteCount, key.c_str());
    }
    if (byteCount > 0) blob.Write(m_voiceBlock.data(), byteCount);
    WritePendingPacketFragments(blob, false);
    // Room for three 32-bit values: kind, slot and mean.
    CheckUpdatePacketSize(12);
    QFSerialisation::Write(m_update.current, int32_t(254));
    QFSerialisation::Write(m_update.current, slot);
    QFSerialisation::Write(m_update.current, mean);
    return;
  }
  // Starts from slot 0's present contents, or zeros if the table is absent or too small, so a
  // short block replaces only its first byteCount bytes.
  uint8_t record[StateSync::WorldState::kVoiceSlotSize] = {};
  const QF::FileHandle& table = m_sharedState->GetVoiceTable();
  if (const uint8_t* current = table.GetPointerConst();
      current && table.GetSize() >= StateSync::WorldState::kVoiceSlotSize)
    std::memcpy(record, current, sizeof record);
  if (byteCount > 0) std::memcpy(record, m_voiceBlock.data(), byteCount);
  std::memcpy(record + kClientAudioRecordBytes, &time, sizeof time);
  m_sharedState->SetVoiceSlot(0, record);
  m_sharedState->SetField(StateSync::RecordOffset::UserAudioBufferMeans, mean);
}
