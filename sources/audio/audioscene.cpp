#include "audio/audioscene.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/audiorecorder.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/voicekey.h"
#include "narration/narrationplayer.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"

namespace {

constexpr int kSceneSourceBuffers = 8;
constexpr float kSceneSourceGain = 10.0f;

bool SceneSpatial() {
  return ConfigManager::GetBoolVariable("useSpatialAudio");
}

int32_t SceneMeanAmplitude(const int16_t* samples) {
  int64_t sum = 0;
  for (int i = 0; i < AudioScene::kBlockSamples; ++i) sum += std::abs(int32_t(samples[i]));
  return int32_t(sum / AudioScene::kBlockSamples);
}

}  // namespace

// ---- StreamingSource ---------------------------------------------------------------------------

AudioScene::StreamingSource::StreamingSource() {
  if (!alcGetCurrentContext()) return;
  ALuint source = 0;
  alGetError();
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return;
  m_source = source;
  m_all.resize(kSceneSourceBuffers);
  alGenBuffers(kSceneSourceBuffers, m_all.data());
  m_free = m_all;
  alSourcef(m_source, AL_GAIN, kSceneSourceGain);
  alSourcef(m_source, AL_MAX_GAIN, kSceneSourceGain);
  // No attenuation with distance; position and direction still pan the voice.
  alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
}

AudioScene::StreamingSource::~StreamingSource() {
  if (!m_source) return;
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  alDeleteSources(1, &m_source);
  alDeleteBuffers(ALsizei(m_all.size()), m_all.data());
}

void AudioScene::StreamingSource::Queue(const int16_t* samples, uint64_t bytes) {
  if (!m_source || m_free.empty()) return;
  const ALuint buffer = m_free.back();
  m_free.pop_back();
  alBufferData(buffer, AL_FORMAT_MONO16, samples, ALsizei(bytes), AudioDeviceSelector::kSampleRate);
  alSourceQueueBuffers(m_source, 1, &buffer);
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) alSourcePlay(m_source);
}

void AudioScene::StreamingSource::Unqueue() {
  if (!m_source) return;
  alGetError();
  ALint processed = 0;
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
  if (alGetError() != AL_NO_ERROR || processed <= 0) return;
  // At most the source's own buffers can have been processed.
  ALuint done[kSceneSourceBuffers];
  const ALsizei count = std::min<ALsizei>(processed, kSceneSourceBuffers);
  alSourceUnqueueBuffers(m_source, count, done);
  m_free.insert(m_free.end(), done, done + count);
}

void AudioScene::StreamingSource::SetPosition(const glm::vec3& position) {
  if (!m_source) return;
  const glm::vec3 at = SceneSpatial() ? position : glm::vec3(0.0f);
  alSource3f(m_source, AL_POSITION, at.x, at.y, at.z);
}

void AudioScene::StreamingSource::SetDirection(const glm::vec3& direction) {
  if (m_source) alSource3f(m_source, AL_DIRECTION, direction.x, direction.y, direction.z);
}

float AudioScene::StreamingSource::GetGain() const {
  ALfloat gain = 0.0f;
  if (m_source) alGetSourcef(m_source, AL_GAIN, &gain);
  return gain;
}

void AudioScene::StreamingSource::SetGain(float gain) {
  if (m_source) alSourcef(m_source, AL_GAIN, gain);
}

// ---- AudioScene --------------------------------------------------------------------------------

AudioScene::AudioScene(Core* core)
    : m_core(core), m_deviceSelector(std::make_shared<AudioDeviceSelector>()) {
  m_gains.fill(kSceneSourceGain);
  CreateSources();
  if (Platform::IAudioCapture* capture = m_deviceSelector->GetCurrentInputDevice())
    capture->Start();
}

AudioScene::~AudioScene() {
  // The sources belong to the selector's context: release them while it is current.
  for (auto& source : m_userSources) source.reset();
  m_toneSource.reset();
}

void AudioScene::CreateSources() {
  for (int slot = 0; slot < kSlots; ++slot) {
    m_userSources[size_t(slot)].reset();
    m_userSources[size_t(slot)] = std::make_unique<StreamingSource>();
    m_userSources[size_t(slot)]->SetGain(m_gains[size_t(slot)]);
  }
  m_toneSource.reset();
  m_toneSource = std::make_unique<StreamingSource>();
}

AudioScene::Links AudioScene::Resolve() const {
  if (!m_core) return m_links;
  Links links;
  links.client = m_core->GetMultiplayerClient();
  links.narration = m_core->GetNarrationPlayer();
  links.drone = m_core->GetDroneCamera();
  links.recorder = m_core->GetAudioRecorder();
  links.world = m_core->GetWorldState();
  links.vr = m_core->GetVRWorldTransform();
  links.room = m_core->GetRoom();
  return links;
}

void AudioScene::SetListenerPosition(const glm::vec3& position) {
  if (!m_deviceSelector->GetCurrentOutputContext()) return;
  const glm::vec3 at = SceneSpatial() ? position : glm::vec3(0.0f);
  alListener3f(AL_POSITION, at.x, at.y, at.z);
}

void AudioScene::SetListenerOrientation(const glm::vec3& forward, const glm::vec3& up) {
  if (!m_deviceSelector->GetCurrentOutputContext()) return;
  ALfloat values[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
  if (!SceneSpatial()) std::memset(values, 0, sizeof values);
  alListenerfv(AL_ORIENTATION, values);
}

void AudioScene::SetUserGain(int slot, float gain) {
  if (slot < 0 || slot >= kSlots) return;
  m_gains[size_t(slot)] = gain;
  m_userSources[size_t(slot)]->SetGain(gain);
}

float AudioScene::GetUserGain(int slot) const {
  return slot >= 0 && slot < kSlots ? m_gains[size_t(slot)] : 0.0f;
}

int32_t AudioScene::GetUserAmplitude(int slot) const {
  return slot >= 0 && slot < kSlots ? m_userAmplitudes[size_t(slot)] : 0;
}

std::vector<int16_t> AudioScene::ToneSamples(bool leave) {
  const float k = (leave ? 2.0f : 1.0f) * 0.0002617994f;
  float f = 600.0f, a = 8192.0f;
  std::vector<int16_t> samples(6000);
  for (int i = 0; i < 6000; ++i) {
    samples[size_t(i)] = int16_t(std::sin(k * f * float(i)) * a);
    a += leave ? -1.0f : 1.0f;
    f += leave ? -0.05f : 0.05f;
  }
  return samples;
}

void AudioScene::QueueTone(bool leave) {
  const std::vector<int16_t> samples = ToneSamples(leave);
  m_toneSource->Queue(samples.data(), samples.size() * 2);
}

void AudioScene::CaptureStep(const Links& links, bool narration) {
  Platform::IAudioCapture* capture = m_deviceSelector->GetCurrentInputDevice();
  if (!capture) {
    m_captureAmplitude = 0;
    return;
  }
  if (capture->AvailableSamples() <= kBlockSamples) return;
  capture->Read(m_captureBuffer.buffer, kBlockSamples);
  m_captureAmplitude = SceneMeanAmplitude(m_captureBuffer.buffer);
  m_captureBuffer.timestamp = m_audioClock;
  (void)narration;
  if (links.recorder && links.recorder->GetState() == 1)
    links.recorder->EncodeAudio(m_captureBuffer.buffer, kBlockBytes);
}

void AudioScene::Update(float seconds) {
  m_audioClock += double(seconds);
  if (m_deviceSelector->GetIsContextDirty()) {
    CreateSources();
    m_deviceSelector->SetIsContextDirty(false);
  }
  const Links links = Resolve();
  const int narrationState = links.narration ? links.narration->GetState() : 0;
  const bool narration = narrationState == 2 || narrationState == 3;
  CaptureStep(links, narration);
  m_toneSource->Unqueue();

  const bool drone = links.drone && links.drone->GetIsDroneEnabled();
  const bool active = links.client && links.client->IsActiveState();
  if (!active && !narration) {
    m_previousSlots = 0;
    if (!drone) return;
  }
  if (!links.client || !links.world) return;
  const uint32_t slots = links.client->GetClientSlots();
  const uint32_t prev = m_previousSlots ? m_previousSlots : slots;
  const uint32_t changed = prev ^ slots;
  m_previousSlots = slots;

  const bool connected = links.client->GetState() == MultiplayerClient::State::Connected;
  const int me = links.client->GetUserId();
  const QF::FileHandle& table = links.world->GetVoiceTable();
  const bool haveTable = table.Valid() && table.GetSize() >= uint64_t(kSlots) * sizeof(AudioBuffer);
  const bool placed = links.world->GetFixedBlock().Valid() &&
                      links.world->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled);
  const std::string key = VoiceScrambleKey();

  for (int j = 0; j < kSlots; ++j) {
    const uint32_t bit = 1u << j;
    const bool empty = !narration && !(slots & bit);
    const bool skipped = !connected && narration && j != 0;
    bool listenOnly = false;
    // The pose of the slot's head: columns x, y, forward, position.
    auto headPose = [&] {
      glm::mat4 pose(1.0f);
      if (links.world->GetFixedBlock().Valid()) {
        const auto elements = links.world->GetField<std::array<float, 16>>(
            StateSync::RecordOffset::HeadTransform + uint64_t(j) * sizeof(glm::mat4));
        std::memcpy(&pose[0][0], elements.data(), sizeof(glm::mat4));
      }
      if (placed) GetSeatHeadTransform(pose, j, me, links.room);
      return pose;
    };
    bool handle = false;
    if (j == me && !empty) {
      handle = false;
    } else if (empty) {
      if (changed & bit) {
        const glm::mat4 pose = headPose();
        m_toneSource->SetPosition(glm::vec3(pose[3]));
        m_toneSource->SetDirection(-glm::vec3(pose[2]));
        QueueTone(true);
      }
    } else if (!skipped) {
      handle = true;
    }
    if (!handle) {
      if (!drone) continue;
      listenOnly = true;
    }

    StreamingSource& source = *m_userSources[size_t(j)];
    source.Unqueue();
    const glm::mat4 pose = headPose();
    glm::vec3 position(pose[3]);
    if (links.vr) {
      const glm::vec3 head = links.vr->GetHeadWorldPosition();
      if (glm::distance(head, position) < 0.1f) position = head;
    }
    source.SetPosition(position);
    source.SetDirection(-glm::vec3(pose[2]));
    if (haveTable) {
      std::memcpy(&m_slotBuffer, table.GetPointerConst() + uint64_t(j) * sizeof(AudioBuffer),
                  sizeof(AudioBuffer));
      if (m_slotBuffer.timestamp != m_lastTimestamps[size_t(j)]) {
        if (j != 0) QF::XorScramble(m_slotBuffer.buffer, kBlockBytes, key.c_str());
        int32_t amplitude =
            links.world->GetFixedBlock().Valid()
                ? links.world->GetField<int32_t>(StateSync::RecordOffset::UserAudioBufferMeans +
                                                 4u * uint32_t(j))
                : 0;
        if (amplitude == 0) amplitude = SceneMeanAmplitude(m_slotBuffer.buffer);
        m_userAmplitudes[size_t(j)] = amplitude;
        if (!listenOnly) {
          m_lastTimestamps[size_t(j)] = m_slotBuffer.timestamp;
          source.Queue(m_slotBuffer.buffer, kBlockBytes);
        }
      }
    }
    if ((changed & bit) && !(prev & bit)) {
      m_toneSource->SetPosition(position);
      m_toneSource->SetDirection(-glm::vec3(pose[2]));
      QueueTone(false);
    }
  }
}
