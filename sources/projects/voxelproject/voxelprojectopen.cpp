// Opening a project file into a volume project, the managers' second reading of the database
// and the live builder.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshreviewpointmanager.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/liveprojectbuilder.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "projects/cutplanemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "statesync/worldstate.h"

namespace {
// The renders whose channel-colour option follows the project's channel count.
constexpr int kColourRenders[] = {0, 1, 3};
// Opening restores at most as many planes as the octree has slots.
constexpr size_t kMaxStoredCutPlanes = 10;
// Where the plots stand beside the volume.
const glm::vec3 kPlotOffset(-2.5f, 0.0f, 0.5f);
// The panel's margin around the measured citation text, in pixels.
constexpr int kCitationMargin = 50;

// The tracing keeps its nodes in physical units about the volume's centre (what its records,
// exports and imports convert from), while this project's model space, where the tools' tips
// and the drawing are, counts voxels about the centre: the tracing is shown through the
// file's own skeleton transform and then divided by the voxel size. A voxel size that is not
// a positive number on some axis leaves that axis as it is.
glm::mat4 SkeletonDisplayTransform(const glm::mat4& fileTransform, const glm::vec3& voxelSize) {
  glm::vec3 perUnit(1.0f);
  for (int a = 0; a < 3; ++a)
    if (std::isfinite(voxelSize[a]) && voxelSize[a] > 0.0f) perUnit[a] = 1.0f / voxelSize[a];
  return glm::scale(glm::mat4(1.0f), perUnit) * fileTransform;
}
}  // namespace

void VoxelProject::OpenProjectFile(const char* path, bool isAttached, bool shareWithPeers) {
  const std::string file = path ? path : "";
  VolumeLibrary* library = m_core ? m_core->GetVolumeLibrary() : nullptr;
  VolumeLibrary::LibraryEntry entry =
      library ? library->GetEntryFromPath(file) : VolumeLibrary::LibraryEntry();
  if (library && !entry.local) library->TriggerRemoteProjectOpenedCallback(entry.name);

  ProjectIO::Project project = ProjectIO::OpenProject(boost::filesystem::path(file));
  // A damaged or unknown file gives a handle, not an exception; it must not reach the library
  // entry or the octree.
  if (project.GetStatus() != ProjectIO::PS_VALID)
    throw std::runtime_error("Project file could not be opened: " + file);
  // A database archive that does not read back is kept as it is, and the project refused.
  if (const auto impl = project.GetImplementation())
    if (!impl->GetDatabaseProblem().empty()) throw std::runtime_error(impl->GetDatabaseProblem());
  m_projectFile = std::move(project);

  // Written back before any manager reads, so the library shows the file's date and type even
  // when a later step fails. An unknown path gives a nameless entry, which is not stored.
  if (library) {
    entry.creationDate = m_projectFile.GetProjectCreationTime();
    entry.dataType = ProjectIO::GetDataTypeAsString(m_projectFile.GetDataType());
    library->PutEntry(entry, "", true);
  }

  const int channels = GetChannelCount();
  for (int i = 0; i < 4; ++i) m_channelSwitches[size_t(i)] = channels > i;
  m_colorIds = {channels == 1 ? White : Red, Green, Blue, Violet};
  for (int i = 0; i < 4; ++i) SetColorForChannel(i, GetColorFromTable(m_colorIds[size_t(i)]));

  m_voxelUnit = m_projectFile.GetVoxelUnit();
  SetProjectName(m_projectFile.GetProjectName());
  SetColorBlindMode();

  RenderSchemes* schemes = GetRenderSchemes();
  m_octree.Init(m_projectFile, m_transformation.get(), schemes, m_dvr.get(), m_core,
                GetIsAttached());

  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (keys && keys->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality")) {
    m_octree.SetForceHighRes(true);
    keys->SaveStrideAndFoveation(this);
    if (std::shared_ptr<DenseVoxelRenderer> dvr = m_dvr) dvr->SetVoxelDistortion(false);
  }

  if (m_projectFile.GetBlockHash().empty()) m_projectFile.CreateBlockHash();

  schemes->LoadShaderSettings(m_projectFile, 0);
  // A project that stored no palette is shown with the first built-in map (grey).
  if (schemes->GetCurrentPaletteID().empty()) schemes->SetCurrentPalette(0);
  for (int index : kColourRenders)
    if (RenderSchemes::Render* render = schemes->GetRender(index))
      render->EnableOption("COLORRGB", channels > 1, false);

  const glm::mat4 swcTransform = m_projectFile.GetSWCTransform();
  GetSWCManager()->SetTransform(
      SkeletonDisplayTransform(swcTransform, m_projectFile.GetVoxelSize()));
  GetPDBManager()->SetTransform(swcTransform);

  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  OpenMultivariateData(db, shareWithPeers);
  InjectManagers(isAttached);

  m_stackSize = glm::vec3(m_projectFile.GetProjectDimensionsInUnitVoxels());
  m_frameCount = m_projectFile.GetFrameCount();
  if (m_transformation)
    m_transformation->SetBoundingBox(Box{-m_stackSize / 2.0f, m_stackSize / 2.0f});
  // The voxels' shape belongs to the placement from the start: whoever frames the volume
  // before its first update sees it as drawn.
  UpdateVoxelAspect();
  if (shareWithPeers) {
    ResetPositionInRoom();
    SetIsTransformationDirty(true);
  }
  if (m_dvr) m_dvr->SetVoxelSize(m_projectFile.GetVoxelSize());

  MakeMeshSet(isAttached);

  MultiplayerClient* client = Client();
  if (GetIsCurrent() && ConfigManager::GetBoolVariable("scaleBar") && !IsConnected()) {
    MeasuringToolManager* measuring = GetMeasuringToolManager();
    measuring->SetUpScaleBar();
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
      scene->Add(measuring->GetScaleBar(), "Default");
  }

  RestoreCutPlanes(db, shareWithPeers);

  if (m_core) {
    m_core->LoadFontStyles();
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetNeedsRefresh(true);
  }
  GetLabelManager()->SetPositionsInVoxels(true);
  GetLabelManager()->InjectDB(m_projectFile.GetDBAccessor());

  MakeCitationPanel();

  // The preset's record names drop one leading letter per preset, as stored databases hold.
  const std::string playbackKey = std::string("playbackHz").substr(size_t(m_shaderPreset));
  const int stored = db.ReadInt(playbackKey, m_frameHzIndex);
  m_frameHzIndex = ((stored % kFrameHzCount) + kFrameHzCount) % kFrameHzCount;

  LoadSavedColorMatrix(true);
  GetROIManager()->InjectDB(m_projectFile.GetDBAccessor());

  // The file names a folder whose images get appended to the project: only an absolute path
  // to an existing folder is followed.
  const std::string live = db.GetSerialised("liveDirectory", "");
  const boost::filesystem::path liveFolder(live);
  if (!live.empty() && liveFolder.is_absolute() &&
      QF::FileSystem::IsDirectory(liveFolder, QF::Location::WorkingDir)) {
    PrintFunc(0, "Live project directory: %s", live.c_str());
    MakeLiveProject();
  }

  if (shareWithPeers) {
    ShareProjectSettings();
    if (client && m_transformation) {
      if (GetIsAttached())
        client->UpdateAttachedProjectTransform(m_transformation->GetTransform());
      else
        client->UpdateProjectTransform(m_transformation->GetTransform());
    }
  }
  EstimateTotalGrayValue();

  m_citation = m_projectFile.GetCitation();
  m_currentExperiment = db.GetStoredExperiment();

  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (m_transformation && world)
    m_transformation->SetCentredAtOrigin(
        world->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled));
}

void VoxelProject::OpenMultivariateData(ProjectIO::DBAccessor& db, bool shareWithPeers) {
  using namespace std::placeholders;
  // The other users follow the plot only when the project is shared at all.
  MultiplayerClient* client = shareWithPeers ? Client() : nullptr;
  const std::string name = db.GetSerialised(db.ExperimentKey("mvdName"), "");
  const MVD::DataSet saved = MVD::Loader::LoadDataSet(db, name);
  const glm::mat4 offset = glm::translate(glm::mat4(1.0f), kPlotOffset);
  if (!saved.GetColumns().empty()) {
    MVD::Visualization& plot = *m_multivariateDataMap.at(MVD::SavedData);
    plot.SetDataSet(saved);
    plot.GetCuboid()->SetTransform(offset);
    try {
      plot.LoadAxisIndex(db);
    } catch (const std::exception& error) {
      // A damaged mapping record leaves the default mapping; the project still opens.
      PrintFunc(1, "Ignoring the stored scatter plot axes: %s", error.what());
    }
    plot.Rebuild();
    if (client) {
      client->UpdateMVDSource(MVD::SavedData);
      client->UpdateMVDTransform(plot.GetCuboid()->GetTransform());
      client->UpdateMVDAxisIndex(plot.GetAxisIndex());
    }
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
      scene->Add(plot.GetCuboid(), "Default");

    MVD::Visualization& annotated = *m_multivariateDataMap.at(MVD::AnnotatedMasks);
    annotated.SetDataSet(saved);
    annotated.GetCuboid()->SetTransform(offset);
    annotated.SetPointSelectedCallback(
        std::bind(&VoxelProject::AnnotatedMaskScatterplotPointSelected, this, _1));
    annotated.SetPointHoveredCallback(
        std::bind(&VoxelProject::AnnotatedMaskScatterplotPointHovered, this, _1));
    annotated.SetCustomizeColorsCallback(
        std::bind(&VoxelProject::AnnotatedMaskScatterplotCustomizeColorsPointColors, this, _1, _2));
    m_annotatedMaskIDColumnName = saved.GetColumns().front()->GetName();
  } else if (client) {
    client->UpdateMVDSource(MVD::None);
  }

  MVD::Visualization& masks = *m_multivariateDataMap.at(MVD::MaskStatistics);
  masks.GetCuboid()->SetTransform(offset);
  masks.SetPointSelectedCallback(std::bind(&VoxelProject::MaskScatterplotPointSelected, this, _1));
  masks.SetPointHoveredCallback(std::bind(&VoxelProject::MaskScatterplotPointHovered, this, _1));
  masks.SetCustomizeColorsCallback(
      std::bind(&VoxelProject::MaskScatterplotCustomizeColorsPointColors, this, _1, _2));
  // The table the mask plot fills, one row per mask, as the masks' statistics arrive.
  std::vector<std::shared_ptr<MVD::Column>> columns;
  auto add = [&](const std::string& columnName) {
    columns.push_back(std::make_shared<MVD::FloatColumn>());
    columns.back()->SetName(columnName);
  };
  add("Mask ID");
  add("Volume");
  for (int channel = 1; channel <= GetChannelCount(); ++channel)
    for (const char* statistic : {" Min Intensity", " Max Intensity", " Sum Intensity",
                                  " Mean Intensity", " Standard Deviation"})
      add("Ch. " + std::to_string(channel) + statistic);
  masks.SetDataSet(MVD::DataSet("Mask Statistics", columns));
}

void VoxelProject::InjectManagers(bool isAttached) {
  // Each manager gets a handle of its own.
  auto db = [this] { return m_projectFile.GetDBAccessor(); };
  if (NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr)
    narration->InjectDB(db());
  GetDrawingManager()->InjectDB(db());
  // This project's space counts voxels about the centre, where the tools place points and
  // measure; the records hold voxels, the files and lengths physical units.
  GetCountingPointManager()->SetPositionsInVoxels(true);
  GetCountingPointManager()->InjectDB(db());
  GetCountProofreader()->InjectDB(db());
  GetPointTraceManager()->SetPositionsInVoxels(true);
  GetPointTraceManager()->InjectDB(db());
  GetMeasuringToolManager()->SetPositionsInVoxels(true);
  GetMeasuringToolManager()->LoadMeasurements(db());
  GetSWCManager()->InjectDB(db());
  GetOnionTrackingManager()->SetPositionsInVoxels(true);
  GetOnionTrackingManager()->InjectDB(db());
  GetDecoratorToolManager()->SetPositionsInVoxels(true);
  GetDecoratorToolManager()->InjectDB(db());
  if (DVIDGrabber* grabber = GetDVIDGrabber()) grabber->SetProjectDB(db());
  GetMeshReviewPointManager()->InjectDB(db());
  GetCutPlaneManager()->InjectDB(db());
  GetPDBManager()->InjectDB(db());
  // An attached project leaves the timeline to the main one.
  if (!isAttached)
    if (KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr)
      keys->InjectDB(db());
}

void VoxelProject::MakeMeshSet(bool isAttached) {
  m_meshSet = std::make_shared<MeshSet>(m_core, isAttached);
  // Meshes come in voxel-corner coordinates; the volume is centred on the origin.
  if (m_transformation) {
    const Box box = m_transformation->GetBoundingBox();
    m_meshSet->SetBaseTransform(glm::translate(glm::mat4(1.0f), -0.5f * (box.max - box.min)));
  }
  MeshManager* meshes = GetMeshManager();
  meshes->InjectDB(m_projectFile.GetDBAccessor());
  meshes->LoadMeshList(m_meshSet);
}

void VoxelProject::RestoreCutPlanes(ProjectIO::DBAccessor& db, bool shareWithPeers) {
  std::vector<glm::vec4> planes = db.ReadVec4List(db.ExperimentKey("cutPlaneList"), {});
  if (planes.size() > kMaxStoredCutPlanes) planes.resize(kMaxStoredCutPlanes);
  for (const glm::vec4& plane : planes) {
    SetPlaneOnDriverAndMeshes(plane, shareWithPeers);
    m_octree.NextCutplane();
  }
  m_octree.PreviousCutplane();
}

void VoxelProject::MakeCitationPanel() {
  const std::string citation = m_projectFile.GetCitation();
  if (citation.empty()) return;
  std::string text = "<b>Citation</b><n>" + citation;
  boost::algorithm::replace_all(text, "\n", "<n>");
  boost::algorithm::erase_all(text, "\r");
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(glm::ivec2(72, 72));
  const int style = engine.GetFontStyleIndex("Large");
  m_citationPanelSize =
      engine.MeasureString(text, glm::ivec4(255), style) + glm::ivec2(kCitationMargin);
  if (LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr)
    m_citationTexture = labels->GetLabelTexture(text, glm::ivec4(255), glm::vec4(0.01f), style,
                                                m_citationPanelSize);
  m_citationBackground =
      QF::TextureManager::GetInstance().GetTexture("citationBackground.pvr", true);
}

void VoxelProject::ReinjectDB() {
  GetSWCManager()->InjectDB(m_projectFile.GetDBAccessor());
  GetPDBManager()->InjectDB(m_projectFile.GetDBAccessor());
  MakeMeshSet(false);
}

void VoxelProject::MakeLiveProject() {
  m_liveProjectBuilder = std::make_shared<LiveProjectBuilder>(m_projectFile, &m_octree);
}

int VoxelProject::GetChannelCount() {
  return m_projectFile.IsEmpty() ? 0 : int(m_projectFile.GetChannelCount());
}

// ---- Channel colours ---------------------------------------------------------------------------

glm::vec3 VoxelProject::GetColorFromTable(int id) {
  static const glm::vec3 kTable[] = {
      {1.0f, 0.0f, 0.0f},    {1.0f, 0.4f, 0.0f}, {1.0f, 0.933f, 0.0f},   {0.0f, 1.0f, 0.0f},
      {0.0f, 0.6f, 1.0f},    {0.0f, 0.0f, 1.0f}, {0.67f, 0.286f, 0.67f}, {1.0f, 1.0f, 1.0f},
      {0.31f, 0.31f, 0.31f}, {0.0f, 0.0f, 0.0f}};
  return id >= 0 && id < 10 ? kTable[id] : glm::vec3(0.0f);
}

glm::vec3 VoxelProject::GetColorForChannel(int channel) const {
  return channel >= 0 && channel < 4 ? glm::vec3(m_colorMatrix[channel]) : glm::vec3(0.0f);
}

VoxelProject::Colors VoxelProject::GetColorIdForChannel(int channel) const {
  return channel >= 0 && channel < 4 ? Colors(m_colorIds[size_t(channel)]) : Black;
}

void VoxelProject::SetColorForChannel(int channel, const glm::vec3& colour) {
  if (channel < 0 || channel >= 4) return;
  m_colorMatrix[channel] = glm::vec4(colour, 1.0f);
  glm::mat4 shown(0.0f);
  for (int i = 0; i < 4; ++i)
    if (m_channelSwitches[size_t(i)]) shown[i] = m_colorMatrix[i];
  if (m_dvr) m_dvr->SetColorMatrix(shown);
}
