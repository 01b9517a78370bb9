// The narration player's step: the recording countdown, the session's narration state, the
// replay of due frames (locally or forwarded), fades, the recorded viewer pose, re-dubbing,
// spin and the narration menu.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "capture/dronecamera.h"
#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "foundation/meshset/meshset.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "narration/narrationplayer.h"
#include "network/packet.h"
#include "platform/csharpcallback.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// A voice frame as re-dubbing appends it: kind, slot, time, byte count and the samples.
constexpr int32_t kVoiceKind = 400;
constexpr int32_t kVoiceFrameBytes = 4 + 4 + 8 + 4 + int32_t(NarrationPlayer::kVoiceBytes);
static_assert(kVoiceFrameBytes == 2728);
// A frame's time and length fields.
constexpr uint64_t kFrameHead = sizeof(double) + sizeof(int32_t);

// The world state holds glm values as their plain floats.
glm::vec3 Vec3Field(const StateSync::WorldState& world, uint32_t offset) {
  const auto v = world.GetField<std::array<float, 3>>(offset);
  return glm::vec3(v[0], v[1], v[2]);
}
glm::mat4 Mat4Field(const StateSync::WorldState& world, uint32_t offset) {
  const auto elements = world.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  std::memcpy(&m[0][0], elements.data(), sizeof m);
  return m;
}

// A field of the world state's fixed block, read straight from the block when it is memory
// that lends its bytes (the usual case): the step reads a few fields every frame.
template <typename T>
T BlockField(const StateSync::WorldState& world, const QF::MemoryFileBase* block, uint32_t offset) {
  if (!block || uint64_t(offset) + sizeof(T) > block->GetSize()) return world.GetField<T>(offset);
  T value;
  std::memcpy(&value, block->GetPointerConst() + offset, sizeof value);
  return value;
}

bool HasMeshes(VoxelProject* project) {
  if (!project) return false;
  const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
  return meshes && !meshes->GetMeshes().empty();
}

}  // namespace

void NarrationPlayer::Update(float seconds) {
  float dt = seconds;
  if (m_thumbnailFrames > 0) --m_thumbnailFrames;

  if (m_countdownSeconds > 0.0f) {
    const float c = m_countdownSeconds;
    if (c >= 1.0f && std::floor(c) != std::floor(c - dt) && m_core && m_core->GetHUD())
      m_core->GetHUD()->ShowMessage(" " + std::to_string(int(c)) + " ", 1000);
    m_countdownSeconds = std::max(c - dt, 0.0f);
    if (m_countdownSeconds == 0.0f) StartRecording();
  }
  if (!m_core) return;

  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState* world = m_core->GetWorldState();
  const int32_t clientState = int32_t(client->GetState());
  if (clientState != m_lastClientState) {
    m_menusDirty = {true, true};
    m_lastClientState = clientState;
  }
  const bool connected = client->GetState() == MultiplayerClient::State::Connected;
  const QF::MemoryFileBase* block = world->GetFixedBlock().GetMemoryFile();
  if (connected) {
    // The presenter's state as the session holds it; a value no state has is a peer's
    // damage and is ignored.
    const uint8_t shared = BlockField<uint8_t>(*world, block, Offset::NarrationState);
    if (shared <= RecordingStopped && shared != m_state) {
      m_state = State(shared);
      m_menusDirty = {true, true};
      if (m_state == Idle) SetMenuStateOfNarration(0);
    }
  }

  if ((m_state == Playing || m_state == Paused) &&
      (m_recordingFile.GetMemoryFile() || m_recordingFile.Valid()))
    if (!ReplayStep(dt, connected)) return;

  if (BlockField<bool>(*world, block, Offset::SpinData)) Spin(dt);
  if (m_state == Playing || m_state == Paused) {
    // The mirror follows a change of the recorded menu; the same value again changes nothing.
    const uint16_t menu = BlockField<uint16_t>(*world, block, Offset::NarrationMenuState);
    if (menu != m_mirroredMenuState) SetMenuStateOfNarration(menu);
  }
  if (m_playingCallback) m_playingCallback->PerformVoidCallback();
}

bool NarrationPlayer::ReplayStep(float& dt, bool connected) {
  PresentationManager* presentations = m_core->GetPresentationManager();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  const bool presenting = presentations && presentations->GetState() == 1;
  const bool capturing = keyFrames && keyFrames->GetIsCapturing();
  // A memory recording (the usual case) is read in place, without a call per field.
  QF::FileHandle& recording = m_recordingFile;
  const QF::MemoryFileBase* memory = recording.GetMemoryFile();
  const uint8_t* data = memory ? memory->GetPointerConst() : nullptr;
  const uint64_t size = memory ? memory->GetSize() : recording.GetSize();
  uint64_t at = memory ? memory->Tell() : recording.Tell();

  // The end; an empty recording ends at once. Compared as integers: as a float ratio the
  // cursor of a large recording (past 16 MiB) can read as the end while a short last frame
  // is still unread.
  if (at >= size) {
    if (presenting)
      presentations->SetElapsedSeconds(presentations->GetElapsedSeconds() + m_elapsedSeconds);
    if (capturing && !presenting) {
      if (std::shared_ptr<CaptureReciever> receiver = m_core->GetCaptureManager()->GetReciever())
        receiver->SetEndTime(0);
      if (SupplementalFileManager* files = m_core->GetSupplementalFileManager())
        files->SetDisplayImage("");
    }
    StopPlaying();
    return true;
  }

  if (m_state == Playing) {
    // A long frame (a project load) does not jump the narration forward; with meshes on a
    // moved project the clock waits for them once the opening has played.
    bool hold = false;
    VoxelProject* project =
        m_elapsedSeconds > kLongFrameSeconds ? m_core->GetCurrentProject() : nullptr;
    if (ITransformation* transformation = project ? project->GetTransformation() : nullptr)
      hold = transformation->GetTransform() != glm::mat4(1.0f) &&
             (HasMeshes(project) || HasMeshes(m_core->GetAttachedProject()));
    if (hold || dt > kLongFrameSeconds) dt = 0.0f;
  }

  if (m_state == Playing && !capturing) {
    HUD* hud = m_core->GetHUD();
    if (m_fadeOutSeconds > 0.0f) {
      m_fadeOutSeconds = std::max(m_fadeOutSeconds - dt, 0.0f);
      if (hud) hud->SetFade(std::min(kFadeSeconds - m_fadeOutSeconds, 1.0f));
      if (m_fadeOutSeconds > 0.0f) return false;
      if (presentations && presentations->WillNarrationChangeProjects()) m_core->CloseProjects();
      m_fadeInSeconds = kFadeSeconds;
      return false;
    }
    if (m_fadeInSeconds > 0.0f) {
      m_fadeInSeconds = std::max(m_fadeInSeconds - dt, 0.0f);
      if (hud) hud->SetFade(std::min(m_fadeInSeconds, 1.0f));
    }
  }
  if (m_state == Playing) m_elapsedSeconds += dt * m_timeMultiplier;

  // The due frames. The cursor stands at a frame's time field; the first frame not yet due
  // leaves it there. The viewer pose can only have changed when a frame was applied.
  bool applied = false;
  while (true) {
    if (at >= size) {
      memory ? memory->Seek(at) : recording.Seek(at);
      return false;
    }
    double time = 0.0;
    int32_t length = 0;
    if (size - at < kFrameHead) return Damaged("ends inside a frame");
    if (data) {
      std::memcpy(&time, data + at, sizeof time);
      std::memcpy(&length, data + at + sizeof time, sizeof length);
    } else if (!recording.ReadAt(&time, sizeof time, at) ||
               !recording.ReadAt(&length, sizeof length, at + sizeof time)) {
      return Damaged("could not be read");
    }
    if (double(m_elapsedSeconds) < time) break;
    at += kFrameHead;
    if (length < 0 || uint64_t(length) > size - at) return Damaged("holds a frame past its end");
    // The next frame's head is fetched while this frame is applied: a long recording is read
    // from main memory, and each frame's head would otherwise stall the replay.
    if (data) __builtin_prefetch(data + at + uint64_t(length));
    // In place: the recording's bytes stay put while the frame is read.
    if (data)
      m_frameView->View(data + at, uint64_t(length));
    else
      CopyFrame(at, length);
    at += uint64_t(length);
    applied = true;
    if (m_isRedubbing) RedubAudioBuffer(m_frame, m_redubFile, time, length);
    if (connected)
      ForwardFrame(m_frame);
    else
      ApplyFrame(m_frame);
  }
  memory ? memory->Seek(at) : recording.Seek(at);

  if (m_fastForward) {
    m_timeMultiplier = 1.0f;
    m_fastForward = false;
  }
  if ((!m_hasAppliedViewerPosition || m_viewerAtHead) && (applied || connected))
    ApplyViewerPose(connected);
  return true;
}

void NarrationPlayer::CopyFrame(uint64_t at, int32_t length) {
  m_frameBuffer.resize(size_t(length) + 1);
  m_recordingFile.ReadAt(m_frameBuffer.data(), uint64_t(length), at);
  m_frameView->View(m_frameBuffer.data(), uint64_t(length));
}

bool NarrationPlayer::Damaged(const char* what) {
  PrintFunc(2, "The narration '%s' %s; it stops there.", m_playingName.c_str(), what);
  StopPlaying();
  return false;
}

void NarrationPlayer::ApplyFrame(QF::FileHandle& frame) {
  StateSync::WorldState& world = *m_core->GetWorldState();
  try {
    // An unknown kind cannot be stepped over (only its processor knows its length): the
    // rest of the frame is dropped and the next frame is read from its own start.
    StateProcessorRegister::ProcessStates(world, frame, false);
  } catch (const std::exception& error) {
    PrintFunc(1, "A damaged narration frame was skipped: %s", error.what());
  }
  world.SetChanged(true);
}

void NarrationPlayer::ForwardFrame(const QF::FileHandle& frame) {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const uint64_t size = frame.GetSize();
  if (size + UDPPacketHeader::kPacketStart > MultiplayerClient::s_maxPacketSize) {
    QF::FileHandle blob = frame;
    blob.Seek(0);
    client->WritePendingPacketFragments(blob, true);
    return;
  }
  if (size == 0) return;
  uint8_t* bytes = m_packetBuffer.data();
  std::memcpy(bytes, ov_protocol_id, 4);
  UDPPacketHeader header;
  header.type = uint8_t(PacketType::Update);
  header.groupSize = 0;
  header.Encode(bytes + 4);
  frame.ReadAt(bytes + UDPPacketHeader::kPacketStart, size, 0);
  Network::Packet packet(bytes, uint16_t(size + UDPPacketHeader::kPacketStart));
  client->PushUpdatePacket(packet);
}

void NarrationPlayer::ApplyViewerPose(bool connected) {
  StateSync::WorldState& world = *m_core->GetWorldState();
  const glm::vec3 recorded = Vec3Field(world, Offset::NarrationViewerPosition);
  const glm::mat4 head = Mat4Field(world, Offset::HeadTransform);
  // A narration whose frames carry the narrator's head but no viewer position (a host's own
  // recording) is seen from the head until a viewer position comes; without it every frame
  // of a film would wait for a viewer that never comes.
  const bool atHead = !connected && !m_isRestoringState && recorded == glm::vec3(0.0f) &&
                      head[3] != glm::vec4(0.0f);
  if (atHead && m_viewerAtHead) return;
  if (!atHead && recorded == m_lastViewerPosition) return;
  glm::vec3 position = recorded;
  glm::vec3 look = Vec3Field(world, Offset::NarrationViewerLookDirection);
  QF::Camera* camera = m_core->GetCamera();
  QF::VRWorldTransform* vrWorld = m_core->GetVRWorldTransform();
  if (look == glm::vec3(0.0f) && connected && camera) look = camera->GetViewDirection();
  if (m_isRestoringState || atHead) {
    position = glm::vec3(head[3]);
    look = -glm::vec3(head[2]);
  }
  if (!connected && camera && vrWorld) {
    VRSelector* selector = m_core->GetVRSelector();
    if (selector && selector->ShouldUseVirtualDisplay()) {
      const glm::vec2 l = glm::length(glm::vec2(look)) > 0.0f ? glm::normalize(glm::vec2(look))
                                                              : glm::vec2(0.0f, 1.0f);
      const glm::vec4 forward = vrWorld->GetViewMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
      const glm::vec2 h = glm::length(glm::vec2(forward)) > 0.0f
                              ? glm::normalize(glm::vec2(forward))
                              : glm::vec2(0.0f, 1.0f);
      float angle = std::asin(std::clamp(h.x * l.y - l.x * h.y, -1.0f, 1.0f));
      if (l.x * h.x + l.y * h.y < 0.0f) angle = float(M_PI) - angle;
      vrWorld->SetRotationAngle(angle);
      vrWorld->SetPosition(vrWorld->GetPosition() + position - vrWorld->GetHeadWorldPosition());
      camera->SetPosition(vrWorld->GetEyeWorldPosition());
      const glm::mat4 rotated = vrWorld->GetRotatedViewMatrix();
      camera->SetUpVector(glm::vec3(rotated * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
      camera->SetViewDirection(glm::vec3(rotated * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)));
    } else {
      vrWorld->SetRotationAngle(0.0f);
      camera->SetViewDirection(look);
      vrWorld->SetPosition(position);
      camera->SetPosition(vrWorld->GetEyeWorldPosition());
    }
    camera->UpdateView();
  }
  if (VirtualDisplay* display = m_core->GetVirtualDisplay()) display->ResetPosition(false);

  m_hasAppliedViewerPosition = true;
  m_viewerAtHead = atHead;
  m_lastViewerPosition = recorded;
  // Recorded from a camera other than the narrator's eyes.
  m_isThirdPerson = !atHead && glm::distance(glm::vec3(head[3]), recorded) > 0.05f;
  if (m_isRestoringState) {
    if (DroneCamera* drone = m_core->GetDroneCamera()) {
      if (m_isThirdPerson) drone->SetDronePosition(recorded);
      drone->SetDroneEnabled(m_isThirdPerson);
    }
    std::vector<std::string> left, right;
    world.ReadSection(4, left);
    world.ReadSection(5, right);
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (const std::shared_ptr<Toolchain> tools = menus ? menus->GetToolchain() : nullptr) {
      if (!right.empty() && !right[0].empty()) tools->SetPrimaryTool(right[0]);
      if (!left.empty() && !left[0].empty()) tools->SetSecondaryTool(left[0]);
    }
    StopPlaying();
  }
  Update(0.0f);
}

void NarrationPlayer::Spin(float dt) {
  StateSync::WorldState& world = *m_core->GetWorldState();
  glm::mat4 transform = Mat4Field(world, Offset::ProjectTransformation);
  const glm::vec3 translation(transform[3]);
  transform[3] = glm::vec4(0.0f, 0.0f, 0.0f, transform[3][3]);
  transform = glm::translate(glm::mat4(1.0f), translation) *
              glm::rotate(glm::mat4(1.0f), -0.5f * dt, glm::vec3(0.0f, 0.0f, 1.0f)) * transform;
  std::array<float, 16> elements;
  std::memcpy(elements.data(), &transform[0][0], sizeof elements);
  world.SetField(Offset::ProjectTransformation, elements);
}

void NarrationPlayer::SetIsRedubbingAudio(bool on) {
  if (on && m_isPresentationNarration) {
    Refuse(__LINE__, "Cannot change a presentation's narration.");
    return;
  }
  if (on) m_redubFile = QF::FileHandle(new QF::MemoryFileAppenable(), m_playingName);
  m_isRedubbing = on;
}

void NarrationPlayer::UpdateAudioBuffer(const void* samples, uint64_t byteCount, double time) {
  std::memcpy(m_voice->data(), samples, std::min<uint64_t>(byteCount, kVoiceBytes));
  if (time != m_lastVoiceTime) {
    m_lastVoiceTime = time;
    m_newVoice = true;
  }
}

void NarrationPlayer::RedubAudioBuffer(QF::FileHandle& frame, const QF::FileHandle&, double time,
                                       int32_t length) {
  StateSync::WorldState& world = *m_core->GetWorldState();
  QF::FileHandle& out = m_redubFile;
  const uint64_t size = frame.GetSize();
  bool headWritten = false;
  try {
    while (frame.Tell() < size) {
      const uint64_t start = frame.Tell();
      int32_t kind = 0;
      frame.ReadInt(kind);
      frame.Seek(start);
      if (kind != kVoiceKind && !headWritten) {
        out.WriteDouble(time);
        out.WriteInt(length);
        headWritten = true;
      }
      const bool known = StateProcessorRegister::ProcessState(world, frame, false);
      // The record's bytes are known once it has been applied; the old voice is dropped.
      // After an unknown kind the rest of the frame is copied as it stands, so that the
      // frame keeps the length it was written with.
      const uint64_t end = known ? frame.Tell() : size;
      if (kind != kVoiceKind) out.Write(frame.GetPointerConst() + start, end - start);
      if (!known) break;
    }
  } catch (const std::exception& error) {
    PrintFunc(1, "A damaged narration frame was not re-dubbed: %s", error.what());
  }
  frame.Seek(0);
  if (m_newVoice) {
    out.WriteDouble(time);
    out.WriteInt(kVoiceFrameBytes);
    out.WriteInt(kVoiceKind);
    out.WriteInt(0);
    out.WriteDouble(time);
    out.WriteInt(int32_t(kVoiceBytes));
    out.Write(m_voice->data(), kVoiceBytes);
    m_newVoice = false;
  }
}
