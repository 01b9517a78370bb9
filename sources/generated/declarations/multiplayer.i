/* The multi-user session as the host drives it: `MultiplayerClient`, the local
 * `MultiplayerServer` with its `ClientInfo` records and the stream packet header
 * `TCPPacketHeader` (the datagram header and the packet helpers: udppacketheader.i).
 *
 * - The client's update members forward unchanged; those the engine takes by non-const
 *   reference (`UpdateRoomBrightnessValue`, `UpdateAutoBrightness`) get a copy of the host's
 *   value. The overloads without a last flag pass false.
 * - `GetClientInfo` answers one list that lives for the whole run and that every call
 *   refills: the host does not own it, and copies what it keeps.
 * - `GetRecordedProjects` answers a new `StringSet` the host frees.
 */

%{
#include <vector>

#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"

namespace {

// The server's client list as the host reads it: one for the process, refilled by every
// call (on any server).
std::vector<MultiplayerServer::ClientInfo>* OvClientInfoList() {
  static auto* list = new std::vector<MultiplayerServer::ClientInfo>();
  return list;
}

}  // namespace
%}

%include <stdint.i>

namespace Network {
class Packet;
}
namespace StateSync {
class WorldState;
}

// Opaque results the host only frees.
namespace std {
template <class T> class set;
%nodefaultctor set< std::string >;
template <> class set< std::string > {};
}  // namespace std
%template(StringSet) std::set< std::string >;

// The client keeps the world state and writes into it: a null one is refused.
OV_REFUSE_NULL(StateSync::WorldState *shared)
// The host passes the samples as a raw address.
%apply void *VOID_INT_PTR { int16_t const *samples };

class MultiplayerClient {
 public:
  MultiplayerClient(StateSync::WorldState *shared);
  virtual ~MultiplayerClient();
  virtual void Update(float seconds);
  virtual void Unpause();
  virtual void UpdateAudioBuffer(int16_t const *samples, size_t byteCount, double time);

  void Init();
  void Deinit();
  void Connect(ServerInfo info, std::string const &code);
  void Disconnect();
  void Pause();
  void Record(QF::FileHandle stream);
  void DiscoverLocalServers();

  uint32_t GetClientSlots() const;
  int32_t GetUserId() const;
  double GetTime() const;
  bool GetIsMuted() const;
  bool GetShowTCPWarning() const;
  bool IsActiveState() const;
  std::pair< bool,bool > GetAreMenusDirty() const;
  std::vector< ServerInfo > GetLocalServerList() const;
  std::set< std::string > GetRecordedProjects() const;

  void SetIsMuted(bool muted);
  void SetIsNarrationPlaying(bool playing);
  void SetShowTCPWarning(bool show);
  void SetAreMenusDirty(std::pair< bool,bool > const &dirty);
  void UpdateIsMuted();

  void UpdateCutMeshes(bool cut);
  void UpdateIsAttachedMoviePlaying(bool playing);
  void UpdateIsMirrorModeEnabled(bool enabled);
  void UpdateIsMoviePlaying(bool playing);
  void UpdateIsRayCasterSaved(bool saved);
  void UpdateIsRoomOn(bool on);
  void UpdateShouldClearWhiteboard(bool clear);
  void UpdateSpinData(bool spin);
  void UpdateUseHighestTagOpacity(bool highest);
  void UpdateAreLeftRadialMenusOpen(bool open);
  void UpdateAreRightRadialMenusOpen(bool open);

  void UpdateAttachedFrameHz(uint8_t index);
  void UpdateAvatarEmotion(uint8_t emotion);
  void UpdateChairCount(uint8_t count);
  void UpdateConferenceTableID(uint8_t table);
  void UpdateFrameHz(uint8_t index);
  void UpdateHardwareType(uint8_t hardwareType);
  void UpdateLeftRadialSelection(uint8_t selection);
  void UpdateMVDSource(uint8_t source);
  void UpdateNarrationState(uint8_t state);
  void UpdateRightRadialSelection(uint8_t selection);
  void UpdateNarrationMenuState(uint16_t state);

  void UpdateAttachedColorPalette(int32_t palette);
  void UpdateAttachedShaderRenderID(int32_t id);
  void UpdateAttachedShaderVariant(int variant);
  void UpdateColorPalette(int32_t palette);
  void UpdateCountingPointUniqueID(int32_t id);
  void UpdateRotationCount(int32_t count);
  void UpdateShaderRenderID(int32_t id);
  void UpdateShaderVariant(int variant);
  void UpdateShowHideMasks(int value);
  void UpdateSkyboxID(int32_t id);
  void UpdateUserColor(int32_t color);
  void UpdateAttachedTimepointID(uint32_t frame);
  void UpdateTimepointID(uint32_t frame);
  void UpdateMenuPanelVisibility(uint32_t word);
  void UpdateAreMenusOpen(uint32_t mask, bool open);

  void UpdateCutplaneAngleOffset(float offset);
  void UpdateMeshCutDistance(float distance);
  void UpdateSurfaceGlobalOpacity(float opacity);
  void UpdatePartyMode(double time);

  void UpdateAttachedProject(std::string const &name);
  void UpdateAttachedShaderUniforms(std::string const &json);
  void UpdateMultiTrackingHash(std::string const &hash);
  void UpdateOpenedProject(std::string const &name);
  void UpdateSelectedMesh(std::string const &name);
  void UpdateShaderUniforms(std::string const &json);
  void UpdateUserAffiliation(std::string const &affiliation);
  void UpdateUserGeometry(std::string const &text);
  void UpdateUserName(std::string const &name);
  void UpdateToolNames(std::string const &left, std::string const &right);
  void UpdateMeshTransforms(std::string const &name, glm::mat4 const &transform);
  void UpdateUserAvatarInfo(std::string url, uint8_t version, bool asSlotZero);

  void UpdateNewAttachedColorPalette(std::string &hash);
  void UpdateNewColorPalette(std::string &hash);

  void UpdateAttachedMeshTransform(glm::mat4 const &transform);
  void UpdateAttachedProjectTransform(glm::mat4 const &transform);
  void UpdateDroneCameraTransform(glm::mat4 const &transform);
  void UpdateHeadTransform(glm::mat4 const &head);
  void UpdateMVDTransform(glm::mat4 const &transform);
  void UpdateMeshTransform(glm::mat4 const &transform);
  void UpdateNarrationMenuTransform(glm::mat4 const &transform);
  void UpdateProjectTransform(glm::mat4 const &transform);
  void UpdateRayCasterTransform(glm::mat4 const &transform);
  void UpdateHandleTransforms(glm::mat4 const &left, glm::mat4 const &right);

  void UpdateNarrationViewerLookDirection(glm::vec3 const &direction);
  void UpdateNarrationViewerPosition(glm::vec3 const &position);
  void UpdateRotationDirection(glm::vec3 const &direction);
  void UpdateRotationPoint(glm::vec3 const &point);
  void UpdateAttachedColorMatrix(glm::ivec4 const &matrix);
  void UpdateColorMatrix(glm::ivec4 const &matrix);
  void UpdateMVDAxisIndex(glm::ivec4 const &axes);

  void UpdateAngleMeasurements(std::vector< MeasuringToolManager::AngleAnchor > const &angles);
  void UpdateArrowDecorations(std::vector< DecoratorToolManager::Arrow > const &arrows);
  void UpdateBoxDecorations(std::vector< DecoratorToolManager::Box > const &boxes);
  void UpdateConfetti(std::pair< double,bool > const &confetti);
  void UpdateCountingPointColorMap(std::map< int,int,std::less< int > > const &counts);
  void UpdateCountingPoints(std::vector< CountingPointManager::ColorPoint > const &points);
  void UpdateCutplanes(std::vector< glm::vec4 > &planes);
  void UpdateDrawingPoints(DrawingManager::DrawingNode const &node);
  void UpdateLabels(std::vector< LabelManager::PlacedLabelInfo > const &labels);
  void UpdateLengthMeasurements(
      std::vector< std::vector< MeasuringToolManager::Anchor > > const &polylines);
  void UpdateMultiTrackingSeries(
      std::map< int,OnionTrackingManager::OnionPointSeries,std::less< int > > const &series);
  void UpdateROI(std::pair< glm::vec3,glm::vec3 > const &box, bool locked, bool overlap);
  void UpdateRoiMask(MaskStroke const &stroke);
  void UpdateSurfaceTagOpacities(
      std::map< std::string,float,std::less< std::string > > const &opacities);
  void UpdateTransferFunctionColors(std::vector< std::pair< float,glm::vec3 > > const &colors);
  void UpdateTransferFunctionOpacity(std::vector< std::pair< float,float > > const &opacity);
  void UpdateWhiteboardStrokes(WhiteboardStroke const &stroke);
  void PushUpdatePacket(Network::Packet &packet);
  bool WritePendingPacketFragments(QF::FileHandle &blob, bool raw);

  void UpdateSupplementalImage(std::string const &name, QF::FileHandle image);
  void UpdateRasterPalette(Raster palette);
  void UpdateAttachedRasterPalette(Raster palette);
};
OV_TAKE_NULL(StateSync::WorldState *shared)
%clear int16_t const *samples;

%extend MultiplayerClient {
  int32_t GetState() const { return static_cast<int32_t>($self->GetState()); }
  void UpdateRoomBrightnessValue(float brightness) { $self->UpdateRoomBrightnessValue(brightness); }
  void UpdateAutoBrightness(bool automatic) { $self->UpdateAutoBrightness(automatic); }
  void UpdateUserAvatarInfo(std::string url, uint8_t version) {
    $self->UpdateUserAvatarInfo(url, version, false);
  }
  bool WritePendingPacketFragments(QF::FileHandle &blob) {
    return $self->WritePendingPacketFragments(blob, false);
  }
}

OV_NESTED_NAME(MultiplayerServer, ClientInfo)
class MultiplayerServer {
 public:
  struct ClientInfo {
    ClientInfo();
    uint32_t ip;
    int32_t port;
    int32_t loss;
    std::string name;
  };

  MultiplayerServer();
  ~MultiplayerServer();
  bool Run();
  bool Run(std::string const &name);
  void Stop();
  bool IsRunning() const;
  std::string GetServerName() const;
  std::string GetAccessCode() const;
  void SetAccessCode(std::string const &code);
  void SetUpdateSecretary(bool on);
};

%extend MultiplayerServer {
  std::vector< MultiplayerServer::ClientInfo > *GetClientInfo() const {
    std::vector<MultiplayerServer::ClientInfo>* list = OvClientInfoList();
    *list = $self->GetClientInfo();
    return list;
  }
}

struct TCPPacketHeader {
  TCPPacketHeader();
  uint64_t dataSize;
};

