/*
 * Moves 16-bit sound between the microphone, the shared voice table and OpenAL sources, one step
 * per Update. Update first rebuilds the sources when the output context changed, then CaptureStep
 * hands at most one microphone block to the client or the redub and to the recorder, and
 * PlayVoices lets PlayUser queue each slot's new block. Sources belong to the current context, so
 * they are made after the devices open and go before the selector does. Gains and the listener's
 * placement are kept in the scene as well, so that BuildSources can give them to a new context.
 */
#include "audio/audioscene.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/audiorecorder.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/voicekey.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "statesync/worldstate.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// Each slot's pose is 16 floats, 64 bytes: slot 3 starts 192 bytes after HeadTransform. glm stores
// a matrix column by column, so the callers take pose[3] as the position and the negated pose[2]
// as the facing direction.
glm::mat4 AudioSceneHeadPose(const StateSync::WorldState& world, int slot) {
  const auto elements =
      world.GetField<std::array<float, 16>>(Offset::HeadTransform + 64u * uint32_t(slot));
  glm::mat4 pose;
  std::memcpy(&pose[0][0], elements.data(), sizeof pose);
  return pose;
}

// Read anew at each call, so a changed setting takes effect with the next position or orientation
// that is set.
bool AudioSceneSpatial() {
  return ConfigManager::GetBoolVariable("useSpatialAudio");
}

int32_t AudioSceneMeanAmplitude(const int16_t* samples) {
  int64_t sum = 0;
  // Widened before `abs`, because 32768, the magnitude of the lowest sample, does not fit 16 bits.
  for (int i = 0; i < AudioScene::kBlockSamples; ++i) sum += std::abs(int32_t(samples[i]));
  return int32_t(sum / AudioScene::kBlockSamples);
}

constexpr int kNarrationRecording = 1;
constexpr int kNarrationPlaying = 2;
constexpr int kNarrationPaused = 3;
constexpr float kSourceGain = 10.0f;

}  // namespace

// ---- StreamingSource ---------------------------------------------------------------------------

AudioScene::StreamingSource::StreamingSource() {
  // Without a context, or when OpenAL fails below, m_source is never set. The other methods test
  // it, so such a source accepts every call and does nothing.
  if (!alcGetCurrentContext()) return;
  // Clears an older error, so that the checks below see only those of the calls made here.
  alGetError();
  ALuint source = 0;
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return;
  ALuint buffers[kBuffers] = {};
  alGenBuffers(kBuffers, buffers);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &source);
    return;
  }
  m_source = source;
  std::copy(buffers, buffers + kBuffers, m_buffers.begin());
  m_freeBuffers.assign(buffers, buffers + kBuffers);
  alSourcef(m_source, AL_GAIN, kSourceGain);
  // OpenAL's default maximum gain is 1 and would cap the source gain of 10, so it is raised too.
  alSourcef(m_source, AL_MAX_GAIN, kSourceGain);
  // No loss with distance: the position decides where a voice is heard from, not how loud it is.
  alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
}

AudioScene::StreamingSource::~StreamingSource() {
  if (!m_source) return;
  // A stopped source lets go of its whole queue; then every buffer can be deleted.
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  alDeleteSources(1, &m_source);
  alDeleteBuffers(kBuffers, m_buffers.data());
}

void AudioScene::StreamingSource::Queue(const void* samples, int byteCount) {
  // When every buffer is still queued the block is dropped, so a backlog cannot grow past kBuffers
  // blocks.
  if (!m_source || m_freeBuffers.empty()) return;
  const ALuint buffer = m_freeBuffers.back();
  m_freeBuffers.pop_back();
  alBufferData(buffer, AL_FORMAT_MONO16, samples, byteCount, AudioDeviceSelector::kSampleRate);
  alSourceQueueBuffers(m_source, 1, &buffer);
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  // A source that has played its queue out stops and does not resume when a buffer is added.
  // Playing starts again at the head of the queue, which is why played buffers should be taken off
  // with Unqueue beforehand.
  if (state != AL_PLAYING) alSourcePlay(m_source);
}

void AudioScene::StreamingSource::Unqueue() {
  if (!m_source) return;
  alGetError();
  ALint processed = 0;
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
  if (alGetError() != AL_NO_ERROR || processed <= 0) return;
  ALuint buffers[kBuffers];
  processed = std::min(processed, ALint(kBuffers));
  alSourceUnqueueBuffers(m_source, processed, buffers);
  m_freeBuffers.insert(m_freeBuffers.end(), buffers, buffers + processed);
}

void AudioScene::StreamingSource::SetPosition(const glm::vec3& position) {
  if (!m_source) return;
  // With spatial audio off, the sources and the listener are all put at the origin.
  const glm::vec3 placed = AudioSceneSpatial() ? position : glm::vec3(0.0f);
  alSource3f(m_source, AL_POSITION, placed.x, placed.y, placed.z);
}

void AudioScene::StreamingSource::SetDirection(const glm::vec3& direction) {
  if (m_source) alSource3f(m_source, AL_DIRECTION, direction.x, direction.y, direction.z);
}

void AudioScene::StreamingSource::SetGain(float gain) {
  if (m_source) alSourcef(m_source, AL_GAIN, gain);
}

float AudioScene::StreamingSource::GetGain() const {
  ALfloat gain = 0.0f;
  if (m_source) alGetSourcef(m_source, AL_GAIN, &gain);
  return gain;
}

// ---- AudioScene --------------------------------------------------------------------------------

AudioScene::AudioScene(Core* core) : AudioScene(std::make_shared<AudioDeviceSelector>(), nullptr) {
  // The delegated constructor ran with a null context; the adapter is owned here and m_context
  // only points to it.
  m_ownContext = MakeCoreAudioSceneContext(core);
  m_context = m_ownContext.get();
}

AudioScene::AudioScene(std::shared_ptr<AudioDeviceSelector> devices, IAudioSceneContext* context)
    : m_context(context), m_devices(std::move(devices)) {
  m_gains.fill(kSourceGain);
}

AudioScene::~AudioScene() {
  // Sources belong to the selector's context: they go first.
  m_toneSource.reset();
  for (auto& source : m_userSources) source.reset();
}

// Only the call that opens the devices starts the microphone, so callers may run this before every
// use.
void AudioScene::OpenDevices() {
  if (m_devices->IsOpen()) return;
  m_devices->Open();
  if (IAudioCapture* capture = m_devices->GetCurrentInputDevice()) capture->Start();
}

void AudioScene::BuildSources() {
  // Every old source goes before the first new one is made: OpenAL names are unique only within a
  // context, so a late deletion could hit a new source with the same number.
  m_toneSource.reset();
  for (auto& source : m_userSources) source.reset();
  for (int j = 0; j < kUserSlots; ++j) {
    m_userSources[size_t(j)] = std::make_unique<StreamingSource>();
    m_userSources[size_t(j)]->SetGain(m_gains[size_t(j)]);
  }
  m_toneSource = std::make_unique<StreamingSource>();
  // Set without an output context too: the inert sources then stay until the selector marks its
  // context dirty.
  m_sourcesBuilt = true;
  if (!m_devices->GetCurrentOutputContext()) return;
  // A new context starts with a default listener.
  SetListenerPosition(m_listenerPosition);
  SetListenerOrientation(
      glm::vec3(m_listenerOrientation[0], m_listenerOrientation[1], m_listenerOrientation[2]),
      glm::vec3(m_listenerOrientation[3], m_listenerOrientation[4], m_listenerOrientation[5]));
}

void AudioScene::Update(float seconds) {
  m_audioClock += double(seconds);
  if (m_devices->IsOpen() && (!m_sourcesBuilt || m_devices->GetIsContextDirty())) {
    BuildSources();
    m_devices->SetIsContextDirty(false);
  }
  CaptureStep();
  if (m_toneSource) m_toneSource->Unqueue();
  PlayVoices();
}

void AudioScene::CaptureStep() {
  const int narrationState = m_context ? m_context->GetNarrationState() : 0;
  // True only when m_context is set, which the redub calls below rely on.
  const bool narration = narrationState == kNarrationPlaying || narrationState == kNarrationPaused;
  MultiplayerClient* client = m_context ? m_context->GetClient() : nullptr;
  AudioRecorder* recorder = m_context ? m_context->GetRecorder() : nullptr;
  const int clientState = client ? int(client->GetState()) : 0;
  const bool recording = narrationState == kNarrationRecording;
  const bool drone = m_context && m_context->GetIsDroneEnabled();
  if (!m_devices->IsOpen()) {
    // The microphone opens when a block would have somewhere to go.
    const bool wanted = clientState == 2 || recording || drone ||
                        (narration && m_context->GetIsRedubbingAudio()) ||
                        (recorder && recorder->GetState() == 1);
    if (!wanted) return;
    OpenDevices();
  }
  IAudioCapture* capture = m_devices->GetCurrentInputDevice();
  if (!capture) {
    // Otherwise the last loudness would stay after the microphone is gone.
    m_captureAmplitude = 0;
    return;
  }
  // More than a full block must be waiting, and at most one is taken per frame.
  if (capture->GetAvailableSamples() <= kBlockSamples) return;
  capture->ReadSamples(m_captureBuffer.buffer, kBlockSamples);
  m_captureAmplitude = AudioSceneMeanAmplitude(m_captureBuffer.buffer);
  m_captureBuffer.timestamp = m_audioClock;
  // The client comes first: with a session in state 2, a block captured during playback goes to it
  // and not to the redub. The recorder below gets its copy in either case.
  if (client && (clientState == 2 || recording || drone))
    client->UpdateAudioBuffer(m_captureBuffer.buffer, kBlockBytes, m_audioClock);
  else if (narration && m_context->GetIsRedubbingAudio())
    m_context->RedubAudio(m_captureBuffer.buffer, kBlockBytes, m_audioClock);
  if (recorder && recorder->GetState() == 1)
    recorder->EncodeAudio(m_captureBuffer.buffer, kBlockBytes);
}

void AudioScene::PlayVoices() {
  if (!m_context) return;
  MultiplayerClient* client = m_context->GetClient();
  StateSync::WorldState* world = m_context->GetWorldState();
  if (!client || !world) return;
  const int narrationState = m_context->GetNarrationState();
  const bool narration = narrationState == kNarrationPlaying || narrationState == kNarrationPaused;
  const bool drone = m_context->GetIsDroneEnabled();
  if (!client->IsActiveState() && !narration) {
    // Forgets the slots, so the next session starts without a burst of joining tones.
    m_previousSlots = 0;
    if (!drone) return;
  }
  OpenDevices();
  // PlayUser uses its slot's source without a null check, so the sources must exist from here on.
  if (!m_sourcesBuilt) BuildSources();
  const uint32_t slots = client->GetClientSlots();
  // With previous 0b0011 and slots 0b0101, changed is 0b0110: slot 1 left and slot 2 joined. After
  // a reset, previous equals slots and nothing counts as changed.
  const uint32_t previous = m_previousSlots ? m_previousSlots : slots;
  const uint32_t changed = previous ^ slots;
  m_previousSlots = slots;
  // Comes after m_previousSlots is updated, so joins and leaves during a redub are not sounded
  // afterwards.
  if (m_context->GetIsRedubbingAudio()) return;

  const int state = int(client->GetState());
  const int me = client->GetUserId();
  for (int j = 0; j < kUserSlots; ++j) {
    const uint32_t bit = 1u << j;
    // During narration no slot counts as empty; unless the client is in state 2, only slot 0 is
    // then played.
    const bool empty = !narration && !(slots & bit);
    const bool skipped = state != 2 && narration && j != 0;
    bool handle = !(j == me && !empty) && !empty && !skipped;
    // The slot was just vacated: the leaving tone sounds at the head pose still held in the world
    // state.
    if (empty && (changed & bit)) {
      glm::mat4 pose = AudioSceneHeadPose(*world, j);
      if (world->GetField<uint8_t>(Offset::IsMirrorModeEnabled)) m_context->PlaceUser(pose, j, me);
      PlaceTone(glm::vec3(pose[3]), -glm::vec3(pose[2]));
      QueueTone(true);
    }
    bool listenOnly = false;
    if (!handle) {
      if (!drone) continue;
      // With the drone on, slots that are not played, the user's own included, still have their
      // loudness measured.
      listenOnly = true;
    }
    PlayUser(j, me, listenOnly, slots, previous, changed);
  }
}

void AudioScene::PlayUser(int j, int me, bool listenOnly, uint32_t, uint32_t previous,
                          uint32_t changed) {
  StateSync::WorldState* world = m_context->GetWorldState();
  StreamingSource& source = *m_userSources[size_t(j)];
  const uint32_t bit = 1u << j;
  source.Unqueue();
  glm::mat4 pose = AudioSceneHeadPose(*world, j);
  if (world->GetField<uint8_t>(Offset::IsMirrorModeEnabled)) m_context->PlaceUser(pose, j, me);
  glm::vec3 position(pose[3]);
  const glm::vec3 direction = -glm::vec3(pose[2]);
  const glm::vec3 head = m_context->GetHeadWorldPosition();
  // Within 10 cm of the listener the voice is put exactly at the head, as a tiny offset would
  // otherwise swing its direction about.
  if (glm::distance(head, position) < 0.1f) position = head;
  source.SetPosition(position);
  source.SetDirection(direction);

  const QF::FileHandle& table = world->GetVoiceTable();
  const uint64_t start = uint64_t(j) * StateSync::WorldState::kVoiceSlotSize;
  // The slot is read only when the table has memory and a whole AudioBuffer fits behind `start`.
  if (table.GetPointerConst() && table.GetSize() >= start + sizeof(AudioBuffer)) {
    std::memcpy(&m_received, table.GetPointerConst() + start, sizeof(AudioBuffer));
    // Any different timestamp marks a new block, a smaller one too; an equal one was played
    // already.
    if (m_received.timestamp != m_lastTimestamps[size_t(j)]) {
      if (j != 0) {
        const std::string key = GetVoiceScrambleKey();
        // Works on the copy in m_received, so the shared table stays as it was.
        QF::XorScramble(m_received.buffer, kBlockBytes, key.c_str());
      }
      int32_t amplitude = world->GetField<int32_t>(Offset::UserAudioBufferMeans + 4u * uint32_t(j));
      // A zero mean counts as not supplied, and the block is measured here.
      if (amplitude == 0) amplitude = AudioSceneMeanAmplitude(m_received.buffer);
      m_userAmplitudes[size_t(j)] = amplitude;
      if (!listenOnly) {
        // A listen-only pass leaves the timestamp alone, so the block can still be played if the
        // slot becomes audible next frame.
        m_lastTimestamps[size_t(j)] = m_received.timestamp;
        if (!m_context->GetIsKeyFrameCapturing()) source.Queue(m_received.buffer, kBlockBytes);
        m_context->PushCaptureAudio(m_received.buffer, kBlockBytes);
      }
    }
  }
  if ((changed & bit) && !(previous & bit)) {
    PlaceTone(position, direction);
    QueueTone(false);
  }
}

void AudioScene::PlaceTone(const glm::vec3& position, const glm::vec3& direction) {
  if (!m_toneSource) return;
  m_toneSource->SetPosition(position);
  m_toneSource->SetDirection(direction);
}

// The joining tone rises in pitch and loudness, the leaving tone falls in both: at sample 1,000, f
// is about 650 and a 9,192 on joining, 550 and 7,192 on leaving. The joining amplitude grows by 1
// a sample, so kToneSamples must stay below about 24,500 for the result to fit 16 bits.
std::array<int16_t, AudioScene::kToneSamples> AudioScene::MakeTone(bool leave) {
  std::array<int16_t, kToneSamples> samples{};
  const float k = (leave ? 2.0f : 1.0f) * 0.0002617994f;
  float f = 600.0f;
  float a = 8192.0f;
  for (int i = 0; i < kToneSamples; ++i) {
    samples[size_t(i)] = int16_t(std::sin(k * f * float(i)) * a);
    a += leave ? -1.0f : 1.0f;
    f += leave ? -0.05f : 0.05f;
  }
  return samples;
}

void AudioScene::QueueTone(bool leave) {
  OpenDevices();
  // Guarantees that m_toneSource exists. PlaceTone gives no such guarantee and does nothing before
  // the sources are built.
  if (!m_sourcesBuilt) BuildSources();
  const std::array<int16_t, kToneSamples> tone = MakeTone(leave);
  m_toneSource->Queue(tone.data(), int(sizeof tone));
}

void AudioScene::SetListenerPosition(const glm::vec3& position) {
  // Stored before the context test, so that a position given without an output is applied by
  // BuildSources later.
  m_listenerPosition = position;
  if (!m_devices->GetCurrentOutputContext()) return;
  const glm::vec3 placed = AudioSceneSpatial() ? position : glm::vec3(0.0f);
  alListener3f(AL_POSITION, placed.x, placed.y, placed.z);
}

void AudioScene::SetListenerOrientation(const glm::vec3& forward, const glm::vec3& up) {
  // Forward, then up: the order AL_ORIENTATION takes.
  m_listenerOrientation = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
  if (!m_devices->GetCurrentOutputContext()) return;
  std::array<float, 6> values{};
  if (AudioSceneSpatial()) values = m_listenerOrientation;
  alListenerfv(AL_ORIENTATION, values.data());
}

void AudioScene::SetUserGain(int slot, float gain) {
  if (slot < 0 || slot >= kUserSlots) return;
  // Kept even when no source exists yet; BuildSources hands it on.
  m_gains[size_t(slot)] = gain;
  if (m_userSources[size_t(slot)]) m_userSources[size_t(slot)]->SetGain(gain);
}

float AudioScene::GetUserGain(int slot) const {
  return slot >= 0 && slot < kUserSlots ? m_gains[size_t(slot)] : 0.0f;
}

int32_t AudioScene::GetUserAmplitude(int slot) const {
  return slot >= 0 && slot < kUserSlots ? m_userAmplitudes[size_t(slot)] : 0;
}

const AudioScene::StreamingSource* AudioScene::GetUserSource(int slot) const {
  return slot >= 0 && slot < kUserSlots ? m_userSources[size_t(slot)].get() : nullptr;
}
