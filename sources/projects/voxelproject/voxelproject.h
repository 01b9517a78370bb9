// VoxelProject: a volume project in the scene, over a project file and its octree.
//
// Its place in the project hierarchy, the selection flags between the main and the attached
// project (current: the project the user works on, with the scale bar in the object scene;
// bound: it moves with the main project), its mesh set, the surface-mesh build from its
// masks, and the volume: the project file, the octree driver (a member), the render-scheme
// set, the dense voxel renderer and the data slice renderer.
//
// Life: construct, `Init` (the placement, the GL side, the crosshair, the M and F5 key
// handlers, the voice rule), hand to Core, `OpenProjectFile`. Each frame `Update` runs the
// base update, the voxel aspect, the live-project check, the movie clock, the octree, the
// playback, the room's status lines, the tablet's results, the cut-plane option, the meshes
// and the crosshair, then follows the world state and steps the project's pool; per view
// `OnNonUIRender` draws the data slice, the meshes, the front geometry, the remote slices and
// the volume, taking one pending mask's statistics per frame. Destruction tells the other
// users the project's state is empty (unless a narration restores its own), drops the key
// handlers and asks the menus to refresh and the tablet to show its histogram page.
// `OpenProjectFile` and the managers' second reading live in voxelprojectopen.cpp; the four
// multivariate plots (made with the project, one updated per frame, all cleared on
// destruction) in voxelprojectplots.cpp.
// Channel colours, shader presets, the shared look, the saved records, the citation panel and
// the colour voice command live in voxelprojectsettings.cpp. The analyses come with their own
// code; until then those operations do nothing and the opening animation counts as done.
// Ownership: the project owns its driver, scheme set, slice renderer, crosshair, pool and
// counter and shares its renderer (`GetDVR` hands out a weak reference). The driver is
// destroyed before what it points to; the counter and the pool's workers before the driver.
// Thread safety: none; the frame thread (the pool's workers run the counter's jobs).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octreedriver.h"
#include "projectfileio/projectimplinterface.h"
#include "projects/baseproject.h"

class AutoCounterDisField;
class Core;
class Crosshair;
class DataSliceRenderer;
class DenseVoxelRenderer;
class LiveProjectBuilder;
class MultiplayerClient;
class RenderSchemes;
class TaskManager;
namespace MVD {
enum DataSource : int32_t;
class Visualization;
struct VisualizationPoint;
}  // namespace MVD
namespace QF {
class Texture;
}
namespace StateSync {
class WorldState;
}
namespace VoiceCmd {
class GrammarRule;
struct VoiceCommandEvent;
}  // namespace VoiceCmd

class VoxelProject : public BaseProject, public IVolumeView {
 public:
  // How the channel controls act: 0 on all channels, 1-4 on channel k alone.
  enum ChannelControlState : int32_t {
    AllChannels = 0,
    Channel1 = 1,
    Channel2 = 2,
    Channel3 = 3,
    Channel4 = 4
  };

  // `core` may be null (no streaming view, nothing shared).
  explicit VoxelProject(Core* core = nullptr, bool attached = false);
  // Takes the geometry lock first and holds it to the end of the base destructor; see above.
  ~VoxelProject() override;

  Type GetType() override { return VoxelType; }
  VoxelProject* ToVoxelProject() override { return this; }

  // The placement, the GL side of the volume, the crosshair, the key handlers (M: foveation,
  // F5: current project; removed with the project) and the voice rule. A card restored for a
  // session puts the project at its default place. REQUIRES: a current GL context.
  virtual void Init();
  // Opens the project file at `path` and restores what its database keeps: library entry,
  // channel colours, octree and render settings, plots, the managers' records, placement,
  // meshes, cut planes (the first ten), citation, playback speed and live builder. With
  // `shareWithPeers` false the project keeps its place and tells the other users nothing;
  // `isAttached` builds the mesh set as attached and leaves the key frames' records alone.
  // Throws std::runtime_error ("Project file could not be opened: PATH") when the file is no
  // valid project (library entry and octree are then left as they were), and passes on what
  // `ProjectIO::OpenProject`, a record read or a manager throws; what earlier steps set stays
  // set. REQUIRES: `Init` ran; the frame thread.
  virtual void OpenProjectFile(const char* path, bool isAttached, bool shareWithPeers = true);
  // The skeleton, protein and mesh managers read their records again; a new (never attached)
  // mesh set replaces the old one.
  void ReinjectDB() override;
  // A new live builder over the open file and the octree replaces the old one.
  void MakeLiveProject();
  // The frame's work, in the order given above.
  void Update(float seconds) override;
  // One view: the data slice, the meshes, the front geometry, the remote slices, the next
  // pending mask's statistics and the volume.
  void OnNonUIRender(int depthTexture, bool multisampled, QF::Camera* camera) override;

  bool GetIsCurrent() const { return m_isCurrent; }
  // Stores the flag. On a change, unless a session is connected and only with "scaleBar" on,
  // the measuring tools' scale bar leaves the object scene ("Default") or is set up and added.
  void SetIsCurrent(bool current);
  // Switches between the main and the attached project (F5); nothing while the headset view
  // is in use. Without an attached project this one stays current and fades its box in;
  // otherwise the flag flips (becoming current fades the box in and redoes the analyses), and
  // the wrist menu hears "wrist_selection_action" ("1" attached, "0" main) on group 32.
  void ToggleIsCurrent();
  // The region-of-interest manager, the octree and the renderer take mask `id`; the histogram
  // follows (counting the mask's volume with `count`; a mask of no volume without `count`
  // shows an empty histogram), then the colocalisation.
  void SetMaskID(uint16_t id, bool count);
  ChannelControlState GetChannelControlState() const { return m_channelControlState; }
  void SetChannelControlState(ChannelControlState state) { m_channelControlState = state; }

  // ---- Cut planes
  // --------------------------------------------------------------------------------
  void SetCutPlaneObject(const glm::vec4& plane, bool broadcast) override;
  void SetSlab(const glm::vec4& first, const glm::vec4& second, bool broadcast) override;
  void ResetCutPlaneObject() override;
  void NextCutplaneObject() override { m_octree.NextCutplane(); }
  void PreviousCutplaneObject() override { m_octree.PreviousCutplane(); }
  int GetPlaneCount() const { return m_octree.GetCutPlaneCount(); }
  std::vector<glm::vec4> GetPlaneList() const { return m_octree.GetCutPlaneList(); }

  // ---- Frames and playback -----------------------------------------------------------------
  // The nine rates in frames per second.
  static constexpr int kFrameHzCount = 9;
  // Shows `frame` (ignored outside 0..count-1 or when shown already); with `notify` and not
  // playing, the other users follow.
  void LoadFrame(int frame, bool notify = true);
  void LoadFirstFrame();
  void LoadNextFrame() { SwitchFrame(true); }
  void LoadPreviousFrame() { SwitchFrame(false); }
  void SetPlayState(bool playing, bool notify = true);
  bool IsPlaying() const { return m_isPlaying; }
  bool GetPlayState() const { return m_isPlaying; }
  void ToggleLoop() { m_isLooping = !m_isLooping; }
  bool IsLooping() const { return m_isLooping; }
  // The index is reduced modulo 9 into 0-8, negatives included.
  void SetFrameHzIndex(int index, bool notify = true);
  int GetFrameHzIndex() const { return m_frameHzIndex; }
  int GetFrameHzIndexEnd() const { return kFrameHzCount; }
  float GetFrameHzValue() const { return m_frameHzValues[size_t(m_frameHzIndex)]; }
  // The key-frame clock's time of the frame position at the current rate, in milliseconds.
  int FrameTimeMs() const;
  // Back to 15 frames per second; always sent.
  void ResetFrameHz();
  // The keyframe timeline follows the frame position.
  void UpdateKeyFrameTime();
  int GetFrameCount();
  int GetCurrentFrameId() const { return m_currentFrameId; }
  float GetFramePosition() const { return m_framePosition; }
  float GetCurrentFrameTime() const { return 0.0f; }
  float GetStartTime() const { return m_startTime; }
  float GetEndTime() const { return m_endTime; }
  void SetAltFrameId(int id) { m_altFrameId = id; }
  int GetAltFrameId() const { return m_altFrameId; }
  bool IsBusy() const { return m_loadState != 2; }
  bool IsMovieStalling() const { return m_isMovieStalling; }
  bool AreMovieControlsDirty() const { return m_areMovieControlsDirty; }
  void SetAreMovieControlsDirty(bool dirty) { m_areMovieControlsDirty = dirty; }
  bool GetIsBound() const { return m_isBound; }
  void SetIsBound(bool bound) { m_isBound = bound; }

  // ---- Channel colours and the opened file's records ----------------------------------------
  enum Colors : int32_t {
    Red = 0,
    Orange,
    Yellow,
    Green,
    LightBlue,
    Blue,
    Violet,
    White,
    Grey,
    Black
  };
  // The table colour of `id` (RGB 0-1); black outside 0-9.
  static glm::vec3 GetColorFromTable(int id);
  // Channels outside 0-3 read black / id black.
  glm::vec3 GetColorForChannel(int channel) const;
  Colors GetColorIdForChannel(int channel) const;
  // ---- Project settings: channel colours, shader presets, sharing, saved records
  // (voxelprojectsettings.cpp)
  // The lower-case name of a colour ("light blue"); "" outside 0-9.
  static std::string GetColorNameStr(Colors id);
  // The first colour whose name equals `name` exactly (case-sensitive); Black when none.
  static Colors GetColorTypeFromStr(const std::string& name);
  // Sets a channel's colour id and table colour, tells the other users the four ids, lets
  // the wrist menu recolour its check boxes and rebuilds the voice rule. Ignored while a
  // narration plays, for a channel outside 0-3 and for an id outside 0-9.
  void SetColorIdForChannel(int channel, Colors id);
  // The colour-blind set (violet, yellow, light blue, blue) when "useColorBlindMode" is on;
  // a one-channel project keeps its colour.
  void SetColorBlindMode();
  // Flips the switch of a channel below 4 (any other changes nothing) and re-sends the
  // renderer's matrix.
  void ToggleColorChannelSwitch(unsigned int channel);
  // The current shader preset (0-2; 0 after construction, never saved).
  int GetShaderPreset() const { return m_shaderPreset; }
  // Whether the database holds the render record of `preset`.
  bool HasShaderPreset(int preset);
  // Makes `preset` current; when it exists loads its render settings, playback speed and
  // colours and tells the other users. A missing preset changes only the index.
  void SetShaderPreset(int preset);
  // While set, received uniform texts are not loaded (the user is moving a slider).
  void SetIsAdjustingUniforms(bool adjusting) { m_isAdjustingUniforms = adjusting; }
  // Sends the project's whole look to the other users; nothing while a narration plays.
  void ShareProjectSettings() override;
  // Brings the project into line with the shared world state. Values a peer could not have
  // meant (colour ids outside 0-9, render and palette indices outside their lists, uniform
  // texts that do not parse) are ignored with a warning.
  void ReceiveSharedProjectSettings();
  // SaveShaderSettings, SaveCutPlanes, SaveCutPlanesColorList and, while the annotation plot
  // is shown, SaveAnnotationMVDAxisIndex. A refused write throws the serialisation error.
  void SaveSettings();
  // The current preset's render settings, colour switch and playback speed; a library entry
  // without a thumbnail gets one from the next captured frame.
  void SaveShaderSettings();
  // Asks the capture manager for a 135 x 135 frame and stores it as the library thumbnail.
  void SetAutoThumbnail();
  // "cutPlaneList": the octree's planes without the all-zero ones.
  void SaveCutPlanes();
  // "cutPlanesColorList": the ten cut-plane colours.
  void SaveCutPlanesColorList();
  // "mvdAxisIndex": the annotation plot's four axes; nothing without a plot.
  void SaveAnnotationMVDAxisIndex();
  // Rebuilds the voice rule of state 2 from the four channel colours.
  void UpdateVCmdGrammarRule();
  // Draws the citation sign under the volume (three billboards on the front geometry).
  void DrawCitationPanel();
  // Command 2 with a colour word toggles every channel of that colour.
  void EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) override;
  std::string GetProjectUnit() const override { return m_voxelUnit; }
  std::string GetCitation() const { return m_citation; }
  const std::string& GetCurrentExperiment() const { return m_currentExperiment; }
  int GetChannelCount();
  std::shared_ptr<LiveProjectBuilder> GetLiveProjectBuilder() const { return m_liveProjectBuilder; }
  // The citation panel: its pixel size, text and background textures (null while none).
  glm::ivec2 GetCitationPanelSize() const { return m_citationPanelSize; }
  std::shared_ptr<QF::Texture> GetCitationTexture() const { return m_citationTexture; }
  std::shared_ptr<QF::Texture> GetCitationBackground() const { return m_citationBackground; }
  // The scatter plots, one per data source (0 to 3, made by the constructor).
  std::map<MVD::DataSource, std::shared_ptr<MVD::Visualization>>& GetMultivariateDataMap() {
    return m_multivariateDataMap;
  }
  // The data source the session's shared state names (its MVDSource byte); None without a
  // shared state.
  MVD::DataSource GetCurrentMultivariateDataSource() const;
  const std::string& GetAnnotatedMaskIDColumnName() const { return m_annotatedMaskIDColumnName; }
  void SetAnnotatedMaskIDColumnName(const std::string& name) { m_annotatedMaskIDColumnName = name; }
  // ---- Masks, their meshes and plots (voxelprojectmasks.cpp)
  // Passes the flag to the voxel renderer.
  void AllowMaskDilation(bool allow);
  // false cancels a requested dilation; true requests one of the ROI manager's dilation
  // channel within the current render's native threshold, when the mask changed and none is
  // pending.
  void DilateMasks(bool dilate);
  // One surface mesh per intensity present in the volume: the first call asks the octree for
  // its intensity list, the call after the list arrived starts the build. Nothing unless the
  // project is current; a busy mesh manager logs "Waiting on previous tasks.".
  void CreateMeshByIntensity() override;
  // "positiveMask" off, then `CreateMesh` unless the virtual display is in use.
  void CreateMeshCallBack();
  // Prepares the plot of the current data source: the masks' statistics are taken one per
  // drawn frame; the annotated plot is rebuilt from its data set.
  void CreateStackForMaskMVD();
  // Writes the statistics row of mask `id` from its per-bin fractions (one component per
  // channel); rebuilds the plot once no mask is pending.
  void UpdateMaskMVD(uint16_t id, std::vector<glm::vec4>& histogram) override;
  // The plots' callbacks. Labels are mask ids in decimal; a label that does not start with a
  // number logs "Invalid mask scatterplot point" and keeps its colour.
  bool MaskScatterplotCustomizeColorsPointColors(const std::string& series,
                                                 std::vector<MVD::VisualizationPoint>& points);
  // Highlights the point's mask in the renderer and returns its id (0 when none).
  int MaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point);
  void MaskScatterplotPointHovered(const MVD::VisualizationPoint& point);
  // A mask other than 0 becomes the selected mask of the ROI manager, octree and renderer.
  void MaskScatterplotPointSelected(const MVD::VisualizationPoint& point);
  // The same for annotated masks: only masks painted in the project take part.
  bool AnnotatedMaskScatterplotCustomizeColorsPointColors(
      const std::string& series, std::vector<MVD::VisualizationPoint>& points);
  int AnnotatedMaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point);
  void AnnotatedMaskScatterplotPointHovered(const MVD::VisualizationPoint& point);
  void AnnotatedMaskScatterplotPointSelected(const MVD::VisualizationPoint& point);

  std::shared_ptr<MeshSet> GetMeshSetPtr() const override { return m_meshSet; }
  OctreeDriver* GetOctree() override { return &m_octree; }
  std::weak_ptr<DenseVoxelRenderer> GetDVR() const { return m_dvr; }
  std::shared_ptr<DataSliceRenderer> GetDataSliceRenderer() const override {
    return m_dataSliceRenderer;
  }
  // Drops the slice planes collected this frame.
  void ResetDataSliceRenderer();
  // The project's dimensions (voxels times the voxel size), read from the file each call;
  // zero without a file.
  glm::vec3 GetStackSize() override;
  bool GetIsFoveatedEnabled() const;
  void SetFoveated(bool foveated);
  // The desktop's on-screen cut plane has been sized to this project (once per project).
  bool HasOnScreenCutPlaneConfig() const { return m_hasOnScreenCutPlaneConfig; }
  void SetHasOnScreenCutPlaneConfig(bool has) { m_hasOnScreenCutPlaneConfig = has; }
  // True without an automatic counter, else whether its points are shown.
  bool AreClimbersDone();

  std::shared_ptr<Crosshair> GetCrosshair() const { return m_crosshair; }

  // ---- Volume analyses (voxelprojectanalyses.cpp): requests to the octree driver, gated on
  // what the user looks at. The driver answers them in its next draws.
  // A histogram while the transfer-function editor is the current menu (type 5) or the
  // tablet shows its histogram page.
  void CreateHistogram() override;
  // A histogram while the tablet shows its histogram page.
  void UpdateHistogram();
  // Colocalisation while the tablet shows its colocalisation page and the project has more
  // than one channel.
  void CalculateColoc() override;
  // The histogram passes that set the automatic threshold and window (the window saturates
  // 30 % at the low end).
  void AutoThreshold();
  void AutoWindow();
  // An intensity-versus-distance pass through the ray caster's box.
  void CastRays() override;
  // Once per project database: each channel's total grey value at full resolution, estimated
  // from the root block (sum times 8^height, saturating), stored as 8 little-endian bytes
  // under "estimatedGrayLevelCh1" ... "Ch4" (0 for channels the project lacks). Waits at
  // most 10 s for the root block; after that it warns and stores nothing.
  void EstimateTotalGrayValue();

  // The open project file (a handle sharing it); empty until one is set.
  ProjectIO::Project GetProjectFile() const override { return m_projectFile; }
  boost::filesystem::path GetPathToProjectFile();
  // A file opened elsewhere handed over; `OpenProjectFile` is the project's own way.
  void SetProjectFile(ProjectIO::Project projectFile) { m_projectFile = std::move(projectFile); }
  // The project's renders, built from the loaded schemes when first asked for.
  RenderSchemes* GetRenderSchemes() override;
  // The project's own worker pool, started on first use.
  TaskManager* GetTaskManager();

  // Starts automatic counting in the region of interest (tiled: on the pool's workers); while
  // a counter exists it only logs "========== Auto counter running. ==========". The
  // threshold is the native threshold of the current render's channel "autoCountChn",
  // clamped to 1/255 .. 1.
  void TiledConvolution(bool tiled);
  // Releases the counter; a run in progress is cancelled.
  void ResetAutoCounter();

  // Builds surface meshes of the painted masks inside the ROI manager's region with the mesh
  // manager's settings; the meshes reach the mesh manager's sink. The mask-cull program gets
  // the current render's native threshold of the mesh manager's channel. Nothing happens
  // unless the project is current and has its file; while an earlier build runs it logs
  // "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]".
  // REQUIRES: the frame thread, with the GL context current.
  void CreateMesh();

  // The mask ids painted in the project's mask file, ascending (1 to 65535). Read from the
  // mask file itself until the octree driver counts them.
  std::vector<uint16_t> GetMaskedTags();

 private:
  friend class VoxelProjectTestPeer;

  void OnFoveatedToggle() { SetFoveated(!GetIsFoveatedEnabled()); }
  void UpdateVoxelAspect();
  void CheckLiveProject();
  void PushRoomLines();
  void UpdateAutoCountingProgress();
  void SendResultsToTablet();
  void EnableCutPlaneOption();
  void TakeNextMaskStatistics();
  // Makes a plotted mask the selected one; `measured` shows its histogram at once.
  void SelectPlottedMask(uint16_t id, bool measured);
  // The octree's plane at its current index, and the meshes' plane at the same index.
  void SetPlaneOnDriverAndMeshes(const glm::vec4& plane, bool broadcast);
  // What destruction tells the other users: the project's state is empty.
  void SendEmptyState(MultiplayerClient& client);

  // Column `channel` of the colour matrix becomes (colour, 1); the renderer gets the matrix
  // with the columns of switched-off channels zero. Neither saves nor shares.
  void SetColorForChannel(int channel, const glm::vec3& colour);
  // Restores the saved colours of the current shader preset; with `migrate` first moves the
  // old colour-matrix records to the colour-switch records and deletes them. Only the first
  // four stored ids are used, and ids outside 0-9 are ignored.
  void LoadSavedColorMatrix(bool migrate);
  // The render settings of the project's role (ids, uniforms, colours, palette).
  void ShareShaderSettings();
  // The receiving steps.
  void ReceiveSharedCutPlanes(StateSync::WorldState& world);
  void ReceiveSharedRender(StateSync::WorldState& world);
  void ReceiveSharedPalette(StateSync::WorldState& world);
  // The opening's steps, in voxelprojectopen.cpp.
  void OpenMultivariateData(ProjectIO::DBAccessor& db, bool shareWithPeers);
  void InjectManagers(bool isAttached);
  void MakeMeshSet(bool isAttached);
  void RestoreCutPlanes(ProjectIO::DBAccessor& db, bool shareWithPeers);
  void MakeCitationPanel();
  // The multivariate plots' share of construction, update and destruction.
  void CreateMultivariateMap();
  void UpdateMultivariateSource();
  void ResetMultivariateMap();
  void SwitchFrame(bool forward);
  void AdvanceMovieClock(float seconds);
  void PlaybackStep();
  void FollowWorldState();
  MultiplayerClient* Client() const;
  // A multi-user session is running.
  bool IsConnected() const;
  // The shared state leads the playback and the mesh cutting: a session runs or a narration
  // plays.
  bool FollowsSharedState() const;
  // Tells the other users the playback rate of this project (main or attached).
  void SendFrameHz();

  std::shared_ptr<Crosshair> m_crosshair;
  // Colour commands of the project (composition Sequence, not captured).
  std::shared_ptr<VoiceCmd::GrammarRule> m_voiceRule;
  // ---- Set by opening the project file -----------------------------------------------------
  // ------------------------------------------------------------------------------------------
  // Masks whose statistics are still to be taken, one per drawn frame (the last first).
  std::vector<uint16_t> m_pendingMaskIds;
  // The pending masks were worked through: the selected mask must become current again.
  bool m_maskStatisticsPending = false;
  ChannelControlState m_channelControlState = AllChannels;
  bool m_playForward = true;
  bool m_isLooping = true;
  float m_startTime = 0.0f;
  float m_endTime = 0.0f;
  int m_currentFrameId = -1;
  int m_altFrameId = 0;
  int m_lastCheckedFrameId = -1;
  float m_framePosition = 0.0f;
  int m_defaultFrameHzIndex = 5;
  int m_frameHzIndex = 5;
  std::vector<float> m_frameHzValues{0.5f, 1.0f, 3.0f, 5.0f, 10.0f, 15.0f, 20.0f, 30.0f, 60.0f};
  bool m_isPlaying = false;
  float m_movieTime = 0.0f;
  int m_loadState = 0;
  bool m_isMovieStalling = false;
  bool m_areMovieControlsDirty = false;
  bool m_slabActive = false;
  bool m_hasOnScreenCutPlaneConfig = false;
  std::shared_ptr<MeshSet> m_meshSet;
  ProjectIO::Project m_projectFile;
  std::unique_ptr<RenderSchemes> m_renderSchemes;
  std::shared_ptr<DenseVoxelRenderer> m_dvr;
  std::shared_ptr<DataSliceRenderer> m_dataSliceRenderer;
  // After what it points to: destroyed first.
  OctreeDriver m_octree;
  glm::vec3 m_stackSize{0.0f};
  bool m_isCurrent = true;
  bool m_isBound = true;
  std::shared_ptr<AutoCounterDisField> m_autoCounter;
  // What the opened file sets.
  std::string m_voxelUnit;
  std::array<int32_t, 4> m_colorIds{Red, Green, Blue, Violet};
  std::array<bool, 4> m_channelSwitches{false, false, false, false};
  glm::mat4 m_colorMatrix{1.0f};
  int m_shaderPreset = 0;
  bool m_isAdjustingUniforms = false;
  int m_frameCount = 0;
  std::string m_annotatedMaskIDColumnName;
  std::shared_ptr<QF::Texture> m_citationTexture;
  std::shared_ptr<QF::Texture> m_citationBackground;
  glm::ivec2 m_citationPanelSize{0};
  // After the octree it points to: destroyed first.
  std::shared_ptr<LiveProjectBuilder> m_liveProjectBuilder;
  std::string m_citation;
  std::string m_currentExperiment;
  std::map<MVD::DataSource, std::shared_ptr<MVD::Visualization>> m_multivariateDataMap;
  // Declared last: its workers stop before the rest goes.
  std::unique_ptr<TaskManager> m_taskPool;
};
