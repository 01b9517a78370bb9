// MultiplayerClient: joins the local user to a multi-user session. It finds servers on the
// local network, connects to one, sends the user's state changes as UDP updates (long ones
// cut into fragments), keeps sequence numbers and acknowledgements, notices a silent
// server, and can record the same update stream into a narration instead of sending it.
//
// States: 0 not initialised (no session; changes go straight into the shared state),
// 1 initialised (packet managers exist; nothing is sent, queues are emptied each frame),
// 2 connected, 3 recording (updates go to the record stream), 4 paused (packets still flow;
// the pending list is emptied each frame). No transition checks the current state: callers
// keep the order.
//
// Datagrams: the 34-byte start of udppacketheader.h, then the body; at most 1,400 bytes.
// Record stream: records of double client time, uint32 n, then n bytes (one or more
// updates, each an int32 kind and its payload), with nothing between records.
//
// Ownership: the shared world state is the caller's and must outlive the client; the packet
// managers are shared with copies of the client and stop with their last reference. The
// record stream belongs to the caller.
// Thread safety: none; every operation runs on the main thread. The packet managers' own
// threads only meet the client in their locked queues.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/roimanager/maskstroke.h"
#include "foundation/voxels/isessionshare.h"
#include "foundation/voxels/raster.h"
#include "multiplayer/tcpmessageassembler.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "statesync/worldstate.h"
#include "virtualdisplay/whiteboardstroke.h"

class UDPPacketManager;
class TCPPacketManager;

// One multi-user server, as LAN discovery or the room directory found it; a plain value.
// The default has address 0, empty texts and zeros.
struct ServerInfo {
  uint32_t address = 0;  // IPv4, host order: most significant byte first when printed
  std::string accessCode;
  std::string name;
  std::string region;
  std::string procHash;
  int32_t userCount = 0;
  double pingTime = 0.0;
};

class MultiplayerClient : public ISessionShare {
 public:
  enum class State : int32_t {
    NotInitialised = 0,
    Initialised = 1,
    Connected = 2,
    Recording = 3,
    Paused = 4
  };

  static constexpr uint16_t s_maxPacketSize = 1400;
  // Received sequences remembered, pending packets and history states kept.
  static constexpr size_t kAckWindow = 33;
  // Whole seconds without a packet from the server after which the session is lost.
  static constexpr int64_t kSilenceSeconds = 6;
  static constexpr uint64_t kMergeBufferSize = 8ull << 20;
  // What one frame takes from the packet managers at most: a count of datagrams, of TCP
  // chunks, and a time budget for both (checked every 64), so that a flood cannot stall
  // the frame. The rest waits for the next frame.
  static constexpr size_t kMaxDatagramsPerFrame = 1024;
  static constexpr size_t kMaxChunksPerFrame = 256;
  static constexpr int64_t kReceiveBudgetMs = 4;
  static constexpr uint16_t kFirstLocalTCPPort = 27017;
  static constexpr uint16_t kLastLocalTCPPort = 27027;
  // Settings read besides `localUDP`: the server's UDP port and where discovery is sent.
  static constexpr const char* kServerPortSetting = "multiplayerServerPort";
  // The server's TCP port of user slot i is this setting + i.
  static constexpr const char* kServerTcpBasePortSetting = "multiplayerServerTcpBasePort";
  // Servers discovery keeps at most (anyone on the network may answer).
  static constexpr size_t kMaxLocalServers = 256;
  // Fragments of one state or update at most: 8 MiB in 1,400-byte datagrams.
  static constexpr uint32_t kMaxStateFragments = 5992;
  // States being gathered from fragments at most: the server sends a new one every tick, so
  // one that a newer one overtook is given up rather than kept in case its last pieces come.
  static constexpr size_t kMaxPartialStates = 4;
  // A TCP message declares its whole length, its 8 length bytes included.
  static constexpr uint64_t kMinTcpMessage = TCPMessageAssembler::kMinMessage;
  static constexpr uint64_t kMaxTcpMessage = TCPMessageAssembler::kMaxMessage;
  static constexpr const char* kDiscoveryAddressSetting = "lanDiscoveryAddress";
  // Bytes that may wait to go out over TCP (64 MiB by default; 0 or less: the default).
  static constexpr const char* kTCPSendQueueSetting = "tcpSendQueueBytes";

  // Whole seconds since the epoch; replaceable so that silence can be tested without waiting.
  using TimeSource = std::function<int64_t()>;

  // State 0, no packet managers, user slot -1.
  // REQUIRES: `shared` outlives the client.
  explicit MultiplayerClient(StateSync::WorldState* shared);
  // Copies share the packet managers, the record stream and the shared world state; lists,
  // maps, the server and the own world state are copied. A copy's current update packet
  // is its own, over its own buffer.
  MultiplayerClient(const MultiplayerClient& other) = default;
  MultiplayerClient& operator=(const MultiplayerClient& other) = default;
  virtual ~MultiplayerClient();

  // Once per frame: advances the client time and, in states 1 to 4, takes the received
  // datagrams and chunks, sends (or records) the frame's packets, trims the pending list and
  // re-applies the user's unacknowledged updates to the shared state. Errors are logged;
  // nothing is thrown.
  virtual void Update(float seconds);
  // State 2.
  virtual void Unpause();
  // One block of microphone samples (1,354 for a capture block, `byteCount` 2,708) and the
  // audio clock. Gate N24. Live (states 1 to 3): the block goes out as a fragmented update
  // of kind 400 (own slot, time, byte count, the bytes scrambled with the voice key, plain
  // in state 3), then its mean loudness as a 12-byte update of kind 254. Not live: the
  // plain block, the time and the mean land in slot 0 of the shared voice table and means.
  // Muted users send zeros of the same length with the captured mean. The mean is the sum
  // of the absolute values of the samples present (at most 1,354) divided by 1,354. A byte
  // count above 2,712 (more than a voice record holds) is refused with a warning: nothing is
  // sent or written.
  // REQUIRES: `samples` holds `byteCount` bytes.
  virtual void UpdateAudioBuffer(const int16_t* samples, uint64_t byteCount, double time);

  // Creates and starts the packet managers (UDP on the `localUDP` port), the buffers and the
  // own world state; initialises the shared world state; state 1. Does nothing while the
  // managers exist.
  void Init();
  // Releases the packet managers, so that `Init` makes new ones.
  void Deinit();
  // Connects to `info` (state 2), unless it has an access code that differs from `code`:
  // then only the menus-dirty flags and the muted flag change. Both set them. From then on
  // the UDP manager (when it exists) takes datagrams from the server's address and port only.
  void Connect(const ServerInfo& info, const std::string& code);
  // State 0, no server, user slot -1; the managers close their sockets but stay.
  void Disconnect();
  void Pause();
  // State 3: updates go to `stream` from now on; user slot 0; recorded projects cleared.
  void Record(QF::FileHandle stream);
  // Empties the local server list and sends one Discover datagram to the
  // `lanDiscoveryAddress` setting (broadcast permitted). Needs the packet managers.
  void DiscoverLocalServers();

  // ---- Playback and cut planes -------------------------------------------------------------
  // Nothing is sent while a narration plays; when not live each lands in its fixed field.
  void UpdateTimepointID(uint32_t frame);           // kind 244
  void UpdateAttachedTimepointID(uint32_t frame);   // kind 245
  void UpdateIsMoviePlaying(bool playing);          // kind 246
  void UpdateIsAttachedMoviePlaying(bool playing);  // kind 247
  void UpdateFrameHz(uint8_t index);                // kind 248
  void UpdateAttachedFrameHz(uint8_t index);        // kind 249
  // Kind 203: always ten planes, missing ones zero and extra ones left out.
  void UpdateCutplanes(const std::vector<glm::vec4>& planes);

  // ---- Menus --------------------------------------------------------------------------------
  // The menus' updates. While a narration plays the panel visibility and the presenter's menu
  // transform are not sent, and the other two only while connected (2) or paused (4). None
  // but the visibility word (kept in its fixed field) is written locally when not live.
  // Kind 220: `mask` with the own slot's bit set to `open`, no other bit changed.
  void UpdateAreMenusOpen(uint32_t mask, bool open);
  // Kind 267: which menu panels show (bit per view).
  void UpdateMenuPanelVisibility(uint32_t word);
  // Kind 231: the presenter's slot in the high byte, the top menu's type in the low byte.
  void UpdateNarrationMenuState(uint16_t state);
  // Kind 232: where the presenter's menu display stands.
  void UpdateNarrationMenuTransform(const glm::mat4& transform);

  // ---- Packets ---------------------------------------------------------------------------
  // A header of `type` with the next sequence number and the current acknowledgements.
  UDPPacketHeader NewUDPPacketHeader(PacketType type);
  // Starts a new current Update packet in the update buffer and writes `kind`; the handle
  // stands at byte 38. REQUIRES: the current update packet holds nothing still to send.
  QF::FileHandle CreateUpdatePacket(int32_t kind);
  // Makes room for `size` more bytes: when the current update packet cannot take them (or
  // none exists) it is pushed and a new one started. 1,401 always gives a fresh packet.
  void CheckUpdatePacketSize(uint64_t size);
  // Queues the first `packet.Tell()` bytes of the update buffer for the server.
  void PushUpdatePacket(const QF::FileHandle& packet);
  // Queues a copy of `packet` addressed to the server (recorded packets of a narration).
  void PushUpdatePacket(Network::Packet& packet);
  // Sends one update held in `blob`: with `raw` false the blob starts with a 34-byte packet
  // start, with `raw` true directly with the int32 kind. Outside recording the update joins
  // the current packet, or is cut into 1,400-byte fragments of one sequence number; in
  // state 3 it becomes one record. An update that would need 65,536 fragments or more is
  // refused (logged, nothing queued, false). Blob read errors throw.
  bool WritePendingPacketFragments(QF::FileHandle& blob, bool raw);
  // One received datagram: protocol id, header, source check (the server's address and
  // port), the server's slot map, last-heard time, acknowledgements. A datagram cut short,
  // of another protocol or from another sender changes nothing and is counted as dropped;
  // `Update` logs the count at most once a second.
  void ProcessUDPPacket(Network::Packet& packet);
  // One received TCP chunk.
  void ProcessTCPPacket(Network::Packet& packet);

  // ---- Accessors -------------------------------------------------------------------------
  // ---- Shared state setters -----------------------------------------------------------------
  // While live (states 1 to 3) each appends its update (an int32 kind and the payload) to the
  // current update packet, starting a new packet when it would not fit; otherwise it writes
  // the value into the shared world state's record. The transform setters do nothing while a
  // narration plays.
  void UpdateProjectTransform(const glm::mat4& transform);          // kind 201
  void UpdateAttachedProjectTransform(const glm::mat4& transform);  // kind 202
  void UpdateMeshTransform(const glm::mat4& transform);             // kind 216
  void UpdateAttachedMeshTransform(const glm::mat4& transform);     // kind 217
  // One mesh's own transform (kind 519, the name then the matrix); the identity withdraws it.
  // Not live: applied to the shared state's section 20 directly.
  void UpdateMeshTransforms(const std::string& name, const glm::mat4& transform) override;
  // Kind 265 with the own slot; stored locally in slot 0's entry.
  void UpdateHardwareType(uint8_t hardwareType);
  // The tools in the user's hands (kind 504: own slot, left name, right name). Not live they
  // go into shared sections 4 (left) and 5 (right) at the own slot (slot 0 without one).
  void UpdateToolNames(const std::string& left, const std::string& right);
  // Kind 205: own slot, then the left and the right hand's world transform. Live only.
  void UpdateHandleTransforms(const glm::mat4& left, const glm::mat4& right);
  // Kind 264: own slot and the cut plane's angle offset. Live only.
  void UpdateCutplaneAngleOffset(float offset);
  // Whether a hand's radial menu is shown: kind 239 (left) or 240 (right), the own slot and a
  // flag byte. Live only.
  void UpdateAreLeftRadialMenusOpen(bool open);
  void UpdateAreRightRadialMenusOpen(bool open);
  // The selected radial button: kind 261 (left) or 260 (right), the own slot and the byte.
  // Not live it is stored at the own slot (slot 0 without one).
  void UpdateLeftRadialSelection(uint8_t selection);
  void UpdateRightRadialSelection(uint8_t selection);
  // The render state of the volume. The active shader variant (kind 206) and the renderer's
  // mask display value (kind 259) are int32 fields; the render's JSON text of the current
  // (kind 502) or the attached project (kind 503) travels cut into fragments and is kept
  // locally in shared section 2 or 3.
  void UpdateShaderVariant(int variant) override;
  // The data-rotation flag (kind 263).
  void UpdateSpinData(bool spin);
  // The local user's geometry text (kind 505, read back as this user's entry of section 6).
  // Nothing while narration plays outside states 2 and 4; in states 0 and 4 section 6 of the
  // local state becomes 32 texts, the first holding `text`.
  void UpdateUserGeometry(const std::string& text);
  void UpdateShowHideMasks(int value) override;
  void UpdateShaderUniforms(const std::string& json) override;
  void UpdateAttachedShaderUniforms(const std::string& json) override;
  // Which projects the session has open: the main (kind 500) and the attached one (kind
  // 501), a name of one line feed ("\n") for none. They travel whole in the update packet;
  // not live they are written into shared section 0 or 1. While recording, every name but
  // "\n" joins the recorded projects.
  void UpdateOpenedProject(const std::string& name);
  void UpdateAttachedProject(const std::string& name);
  // Kind 207: the attached project's active shader variant (an int32 field).
  void UpdateAttachedShaderVariant(int variant);
  // The name of the current (522) or attached project's palette (523), cut into fragments;
  // kept locally in shared section 21 or 24.
  void UpdateNewColorPalette(const std::string& name);
  void UpdateNewAttachedColorPalette(const std::string& name);

  // ---- A project's annotations and tools ------------------------------------------------------
  // Nothing is sent while a narration plays. The collections travel in fragments and, when
  // not live, replace their shared section: counting points (kind 506, section 7), their
  // colour map (507, section 8), arrow and box decorations (508, 509; sections 9, 10), angle
  // and length measurements (513, 514; sections 14, 15), surface-tag opacities (515, section
  // 16), tracking series (524, section 25) and labels (527, section 28). The tracking hash
  // (kind 250) is 64 characters and a NUL, longer text cut; the ray caster's transform (255),
  // its saved flag (256) and the multivariate source (258) are fixed fields.
  void UpdateCountingPoints(const std::vector<CountingPointManager::ColorPoint>& points);
  void UpdateCountingPointColorMap(const std::map<int32_t, int32_t>& counts);
  void UpdateCountingPointUniqueID(int32_t id);  // kind 214
  void UpdateMultiTrackingSeries(
      const std::map<int32_t, OnionTrackingManager::OnionPointSeries>& series);
  void UpdateMultiTrackingHash(const std::string& hash);
  void UpdateArrowDecorations(const std::vector<DecoratorToolManager::Arrow>& arrows);
  void UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>& boxes);
  void UpdateAngleMeasurements(const std::vector<MeasuringToolManager::AngleAnchor>& angles);
  void UpdateLengthMeasurements(
      const std::vector<std::vector<MeasuringToolManager::Anchor>>& polylines);
  void UpdateLabels(const std::vector<LabelManager::PlacedLabelInfo>& labels);
  void UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities) override;
  // The opacity of every surface, and the selected mesh's name ("" for none).
  void UpdateSurfaceGlobalOpacity(float opacity) override;
  void UpdateSelectedMesh(const std::string& name) override;
  void UpdateRayCasterTransform(const glm::mat4& transform);
  void UpdateIsRayCasterSaved(bool saved);
  void UpdateMVDSource(uint8_t source);

  // Whether the room is shown (kind 224, a bool field).
  void UpdateIsRoomOn(bool on);
  // The user's head pose (kind 204 with the own slot; stored locally in slot 0's entry).
  void UpdateHeadTransform(const glm::mat4& head);
  // Where the multivariate plot's cube stands (kind 237; not while a narration plays) and its
  // four axis columns (kind 238). `UpdateMVDSource` names the plot shown.
  void UpdateMVDTransform(const glm::mat4& transform);
  void UpdateMVDAxisIndex(const glm::ivec4& axes);

  // ---- Render state, room, users, strokes (multiplayerclientupdates.cpp) ------------------
  void UpdateColorMatrix(const glm::ivec4& matrix);          // kind 210
  void UpdateAttachedColorMatrix(const glm::ivec4& matrix);  // kind 211
  void UpdateColorPalette(int32_t palette);                  // kind 212
  void UpdateAttachedColorPalette(int32_t palette);          // kind 213
  void UpdateShaderRenderID(int32_t id);                     // kind 208
  void UpdateAttachedShaderRenderID(int32_t id);             // kind 209
  // Palettes travel in fragments; not live they go into sections 22, 23 (rasters) and 21,
  // 24 (their hashes).
  void UpdateRasterPalette(Raster palette);
  void UpdateAttachedRasterPalette(Raster palette);
  void UpdateNewColorPalette(std::string& hash);
  void UpdateNewAttachedColorPalette(std::string& hash);
  void UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>& colors);
  void UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>& opacity);
  void UpdateCutMeshes(bool cut);                               // kind 242
  void UpdateMeshCutDistance(float distance);                   // kind 243
  void UpdateUseHighestTagOpacity(bool highest);                // kind 266
  void UpdateDroneCameraTransform(const glm::mat4& transform);  // kind 257
  // Three updates: 215 (the box), 230 (locked), 241 (overlap).
  void UpdateROI(const std::pair<glm::vec3, glm::vec3>& box, bool locked, bool overlap);
  // Local only: the fixed block's rotation fields; nothing is ever sent.
  void UpdateRotationCount(int32_t count);
  void UpdateRotationDirection(const glm::vec3& direction);
  void UpdateRotationPoint(const glm::vec3& point);
  void UpdateRoomBrightnessValue(float& brightness);  // kind 235
  void UpdateAutoBrightness(bool& automatic);         // kind 236
  // Sent only while live: the skybox (225), chairs (252), table (251).
  void UpdateSkyboxID(int32_t id);
  void UpdateChairCount(uint8_t count);
  void UpdateConferenceTableID(uint8_t table);
  void UpdateIsMirrorModeEnabled(bool enabled);                   // kind 262
  void UpdateNarrationState(uint8_t state);                       // kind 226, gate N24, sent only
  void UpdateNarrationViewerPosition(const glm::vec3& position);  // kind 233, sent only
  void UpdateNarrationViewerLookDirection(const glm::vec3& direction);  // kind 234, sent only
  // The profile (gate N24, sent only): name (510), affiliation (511), colour (218), the
  // avatar's address (525) and version (253), with slot 0 instead of the own when asked.
  void UpdateUserName(const std::string& name);
  void UpdateUserAffiliation(const std::string& affiliation);
  void UpdateUserColor(int32_t color);
  void UpdateUserAvatarInfo(std::string url, uint8_t version, bool asSlotZero);
  // Kind 228 with the mute flag; nothing before a slot is assigned.
  void UpdateIsMuted();
  // Kind 222 (gate N24); not live into slot 0's entry.
  void UpdateAvatarEmotion(uint8_t emotion);
  // Kind 223: the own slot, the time and the flag (gate N24); not live into slot 0's record.
  void UpdateConfetti(const std::pair<double, bool>& confetti);
  void UpdatePartyMode(double time);                                  // kind 229, gate N24
  void UpdateShouldClearWhiteboard(bool clear);                       // kind 219, sent only
  void UpdateWhiteboardStrokes(const WhiteboardStroke& stroke);       // kind 512, sent only
  void UpdateRoiMask(const MaskStroke& stroke);                       // kind 516, sent only
  void UpdateDrawingPoints(const DrawingManager::DrawingNode& node);  // kind 526, sent only
  // Kind 700 over TCP (a message of the total length, the kind, the name and the image) in
  // chunks of 32,768 bytes; recording keeps the name and an empty image; not live the shared
  // state takes the name and the file. An image past 64 MiB is refused with an error.
  void UpdateSupplementalImage(const std::string& name, QF::FileHandle image);

  std::vector<ServerInfo> GetLocalServerList() const;
  bool IsActiveState() const { return m_state == State::Connected || m_state == State::Recording; }
  State GetState() const { return m_state; }
  int GetSessionState() const override { return static_cast<int>(m_state); }
  int32_t GetUserId() const { return m_userSlot; }
  // The slot the server gave this user.
  void SetUserId(int32_t slot) { m_userSlot = slot; }
  uint32_t GetClientSlots() const { return m_clientSlots; }
  // The occupied slots, as the server's last header reported them.
  void SetClientSlots(uint32_t slots) { m_clientSlots = slots; }
  // Received datagrams dropped so far (cut short, of another protocol, another sender).
  uint64_t GetDroppedDatagramCount() const { return m_droppedDatagrams; }
  double GetTime() const { return m_time; }
  void SetTime(double time) { m_time = time; }
  bool GetIsMuted() const { return m_muted; }
  void SetIsMuted(bool muted) { m_muted = muted; }
  bool GetShowTCPWarning() const { return m_showTCPWarning; }
  void SetShowTCPWarning(bool show) { m_showTCPWarning = show; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  std::set<std::string> GetRecordedProjects() const { return m_recordedProjects; }
  void SetIsNarrationPlaying(bool playing) { m_isNarrationPlaying = playing; }
  const ServerInfo& GetConnectedServer() const { return m_server; }
  void SetTimeSource(TimeSource source) { m_timeSource = std::move(source); }

  // The sequence and acknowledgement bookkeeping, read-only.
  uint32_t GetLocalSequence() const { return m_localSequence; }
  uint32_t GetHighestRemoteSequence() const { return m_highestRemote; }
  const std::deque<uint32_t>& GetReceivedSequences() const { return m_received; }
  const std::deque<Network::Packet>& GetOutgoingPackets() const { return m_outgoing; }
  const std::deque<Network::Packet>& GetPendingPackets() const { return m_pending; }
  const QF::FileHandle& GetCurrentUpdatePacket() const { return m_update.current; }
  const std::shared_ptr<UDPPacketManager>& GetUDPPacketManager() const { return m_udp; }
  const std::shared_ptr<TCPPacketManager>& GetTCPPacketManager() const { return m_tcp; }

 private:
  // A scratch buffer allocated once; a copy gets a buffer of its own (its content is not
  // kept between calls).
  struct ScratchBuffer {
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer& other) { Allocate(other.size); }
    ScratchBuffer& operator=(const ScratchBuffer& other);
    void Allocate(uint64_t bytes);
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    MemoryReservation reservation;
  };
  // The 1,400-byte buffer in which every packet is built, and the handle of the current
  // update packet over it (empty before the first one). A copy's handle covers its own
  // buffer, at the same position.
  struct UpdateBuffer {
    UpdateBuffer();
    UpdateBuffer(const UpdateBuffer& other);
    UpdateBuffer& operator=(const UpdateBuffer& other);
    std::vector<uint8_t> bytes;
    QF::FileHandle current;
  };
  // The fragments of one state, by fragment index, and the group size announced.
  struct StateFragments {
    std::map<uint16_t, std::vector<uint8_t>> fragments;
    uint16_t groupSize = 0;
  };
  // The fragments of one long update from one user: the group's sequence and its pieces.
  struct UpdateFragments {
    uint32_t sequence = 0;
    std::map<uint16_t, Network::Packet> fragments;
  };

  int64_t Now() const;
  uint16_t ServerPort() const { return m_serverPort; }
  void ReadPortSettings();
  // Publishes the user's name, affiliation, colour, mute state and avatar (every frame while
  // connected; the setters decide what is sent).
  void PublishProfile();
  // The narration gates: N (nothing while a narration plays) and N24 (while one plays, only
  // in states 2 and 4).
  bool GateN() const;
  bool GateN24() const;
  // The kind and, written by `payload`, its payload into the current update packet, after
  // making room for `reserve` bytes.
  template <typename Payload>
  void SendSmall(int32_t kind, uint64_t reserve, Payload&& payload);
  // The kind and its payload as one update cut into fragments.
  template <typename Payload>
  void SendFragmented(int32_t kind, Payload&& payload);
  // Gate N; live: sent, else stored in the fixed field at `offset`.
  template <typename T>
  void SetFieldOrSend(int32_t kind, const T& value, uint32_t offset);
  // Gate N; sent while live, nothing otherwise.
  template <typename T>
  void SendOnly(int32_t kind, const T& value);
  // Gate N; live: in fragments, else written into shared section `section`.
  template <typename T>
  void SectionOrFragments(int32_t kind, const T& value, int section);
  // Kind, `slot`, then the text.
  void SendSlotString(int32_t kind, const std::string& text, int32_t slot);
  // The acknowledgement fields of a header for the current received list.
  uint32_t AckBitfield() const;
  // Starts a new current Update packet with a fresh header; the handle stands at byte 34.
  void StartUpdatePacket();
  // States 1 to 3: updates go out (or into the record stream) rather than into the state.
  bool IsLive() const {
    return m_state == State::Initialised || m_state == State::Connected ||
           m_state == State::Recording;
  }
  void UpdateMatrixField(int32_t kind, const glm::mat4& value, uint32_t offset);
  // Kind, own slot and one byte into the current update packet.
  void UpdateSlotByte(int32_t kind, uint8_t value);
  // A fixed field of plain type T: into the current update packet when live, else straight
  // into the shared state.
  template <typename T>
  void UpdateField(int32_t kind, const T& value, uint32_t offset);
  // The same under the narration gate.
  template <typename T>
  void UpdatePlainField(int32_t kind, const T& value, uint32_t offset);
  // A value that travels in fragments and is kept in shared section `section`.
  template <typename T>
  void UpdateSection(int32_t kind, const T& value, int section);
  // A project name: whole in the current update packet, not cut into fragments.
  void UpdateProjectName(int32_t kind, const std::string& name, int section);
  // The same under the narration gate.
  template <typename T>
  void UpdateSectionValue(int32_t kind, const T& value, int section);
  // Writes the protocol id and `header` (time set to now) at the start of the update buffer.
  void WritePacketStart(UDPPacketHeader& header);
  Network::Packet ToServer(const uint8_t* bytes, uint16_t size) const;
  void SendFrame();
  void RecordFrame();
  void AppendRecord(const uint8_t* bytes, uint64_t size);
  void RecordReceived(uint32_t sequence);
  void ProcessAcknowledgements(uint32_t ack, uint32_t bitfield);
  void TrimPending();
  void ReapplyPending();
  // ---- Reception (multiplayerclientreceive.cpp) ----
  uint16_t ServerTcpPort(int32_t slot) const;
  // Forgets the sequence of the packet being processed: it is not acknowledged.
  void UnRecord();
  void ProcessServerInfo(const Network::Packet& packet);
  // Throws when the state cannot be used; the caller un-records it.
  void ProcessStatePacket(const Network::Packet& packet, const UDPPacketHeader& header);
  // The TCP token a server's ping carries; a new one (re)connects the slot's stream.
  void ProcessPing(const Network::Packet& packet);
  // Connects the TCP stream of the slot, greeting with the token, once both are known.
  void ConnectTcp();
  void ProcessUpdatePacket(const Network::Packet& packet, const UDPPacketHeader& header);
  // Applies the updates in [data, data + size); throws for an unknown kind or damage.
  void ApplyUpdateRun(const uint8_t* data, uint64_t size);
  // The shared state takes over a copy of the own state's block and sections.
  void InstallOwnState();
  void KeepEarlierStrokes();
  // Logs the datagrams dropped since the last report, at most once a second.
  void ReportDroppedDatagrams();

  bool m_isNarrationPlaying = false;
  double m_time = 0.0;
  std::map<uint32_t, ServerInfo> m_localServers;
  bool m_firstPacket = false;
  std::shared_ptr<UDPPacketManager> m_udp;
  std::shared_ptr<TCPPacketManager> m_tcp;
  State m_state = State::NotInitialised;
  int64_t m_lastHeard = 0;
  uint32_t m_localSequence = 0;
  uint32_t m_highestRemote = 0;
  uint32_t m_highestBeforePacket = 0;  // restored when a received packet is refused
  std::deque<uint32_t> m_received;
  StateSync::WorldState* m_sharedState;
  ScratchBuffer m_mergeBuffer;
  std::map<uint32_t, StateFragments> m_stateFragments;
  QF::FileHandle m_record;
  int32_t m_userSlot = -1;
  uint64_t m_tcpToken = 0;  // from the server's pings: what the TCP stream greets with
  uint32_t m_clientSlots = 0;
  std::map<std::pair<int32_t, int32_t>, UpdateFragments> m_updateFragments;
  UpdateBuffer m_update;
  // The block being sent by `UpdateAudioBuffer`, kept between calls so that none allocates.
  std::vector<uint8_t> m_voiceBlock;
  std::deque<Network::Packet> m_outgoing;
  std::deque<std::pair<uint32_t, StateSync::WorldState>> m_history;
  std::deque<Network::Packet> m_pending;
  ServerInfo m_server;
  StateSync::WorldState m_ownState;
  TCPMessageAssembler m_tcpMessages;  // the TCP message being received
  uint32_t m_currentStateId = 0;
  std::set<std::string> m_recordedProjects;
  std::pair<bool, bool> m_menusDirty{false, false};
  bool m_muted = false;
  bool m_showTCPWarning = false;
  uint16_t m_serverPort = 80;
  uint64_t m_droppedDatagrams = 0;
  uint64_t m_reportedDrops = 0;
  int64_t m_lastDropReport = 0;  // monotonic milliseconds
  TimeSource m_timeSource;
};
