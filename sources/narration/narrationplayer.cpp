// The narration player's recording, storing and playback controls; the per-frame replay is
// in narrationreplay.cpp.
#include "narration/narrationplayer.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <exception>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "capture/dronecamera.h"
#include "capture/keyframecapturereceiver.h"
#include "capture/keyframevideo.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/supplementalfilemanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/csharpcallback.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"

namespace {

// The unit the location lines of refusals name.
constexpr const char* kSource = "sources/narration/narrationplayer";
// Packets are built in a buffer of the largest datagram.
constexpr size_t kPacketBytes = MultiplayerClient::s_maxPacketSize;

// A callback the host has not set is null, so the call is skipped.
void Perform(CSharpCallback* callback) {
  if (callback) callback->PerformVoidCallback();
}

// A new growable memory file under `path`.
QF::FileHandle NewRecording(const std::string& path) {
  return QF::FileHandle(new QF::MemoryFileAppenable(), path);
}

// The last component of a name split at both separators; "" when that is no file name.
std::string FileNameOf(const std::string& name) {
  // Both separators count on every platform: "a/b\c.ovn" gives "c.ovn", a name without a separator
  // is returned whole, and "a/" gives "". Clearing "." and ".." leaves callers one empty result to
  // test for.
  const size_t slash = name.find_last_of("/\\");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last == "." || last == "..") last.clear();
  return last;
}

}  // namespace

// A byte that the frame view points at before the first frame, so that it counts as valid.
static const uint8_t kNoFrame = 0;

// Members are initialised in the order the header declares them, so m_frameView has to stay
// declared before m_frame, which takes the pointer and owns it from then on. m_frameView is a
// plain observer and must not be deleted here.
NarrationPlayer::NarrationPlayer(Core* core)
    : m_core(core),
      m_voice(std::make_unique<std::array<uint8_t, kVoiceBytes>>()),
      m_frameView(new QF::MemoryFileNoCopy(static_cast<const void*>(&kNoFrame), 0)),
      m_frame(m_frameView, boost::filesystem::path()),
      m_packetBuffer(kPacketBytes) {
  m_voice->fill(0);
}

NarrationPlayer::~NarrationPlayer() = default;

// Returning false lets a caller log and leave in one statement. The line is passed in because
// __LINE__ has to expand at the refusing check, not in here.
bool NarrationPlayer::Refuse(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintFuncV(2, format, args);
  va_end(args);
  PrintFuncNoLevel("File:%s\nline:%d\n", kSource, line);
  return false;
}

// ---- Recording --------------------------------------------------------------------------

void NarrationPlayer::RecordWithCountdown(const std::string& name) {
  // A countdown value of 0 means none is running. A second request during a countdown is dropped
  // whole, so the first name is kept.
  if (m_countdownSeconds != 0.0f) return;
  m_countdownSeconds = kCountdownSeconds;
  m_recordingName = name;
}

// Only Idle is accepted, so a stopped recording has to be saved or discarded before the next one
// can start. Without a Core the state and the empty file are still set up, which is all a fixture
// needs.
bool NarrationPlayer::StartRecording() {
  if (m_state != Idle) return Refuse(__LINE__, "NarrationPlayer is in wrong state for recording.");
  // The name travels as the path of the memory file: GetCurrentRecordingName reads it back from
  // there and SaveRecording uses it as the library name. Nothing is written to disk under it at
  // this point.
  m_recordingFile = NewRecording(m_recordingName);
  m_supplemental.clear();
  m_state = Recording;
  if (!m_core) return true;
  // The client has to be recording before the snapshot below is sent, since the updates of that
  // snapshot become the start of the stream. Sent earlier, they would be absent from the recording
  // and a replay would lack its opening state.
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->Init();
  client->Record(m_recordingFile);

  std::string shown;
  if (SupplementalFileManager* files = m_core->GetSupplementalFileManager())
    shown = files->GetDisplayImageName();
  // The image on show at the start is needed for playback too, so it is listed with the required
  // files. An empty name, when nothing is shown, is ignored there but still sent as the current
  // image.
  RequireSupplementalFile(shown);
  client->UpdateSupplementalImage(shown, QF::FileHandle());
  SendSnapshot();
  TakeThumbnail();
  return true;
}

void NarrationPlayer::RequireSupplementalFile(const std::string& name) {
  // The set drops duplicates, so an image shown several times during one recording is listed once.
  if (!name.empty()) m_supplemental.insert(name);
}

// Needs a Core and its multiplayer client. The room, menus, world state, headset, drone and camera
// may each be missing; their updates are then left out or sent with a neutral value.
void NarrationPlayer::SendSnapshot() {
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  RoomManager* room = m_core->GetRoom();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();

  client.UpdateAvatarEmotion(uint8_t(ConfigManager::GetIntVariable("avatarEmotion")));
  client.UpdateUserColor(ConfigManager::GetIntVariable("avatarColorARGB"));
  if (room) {
    client.UpdateIsRoomOn(room->GetRoomVisibilityState() != 0);
    // The flag is folded into bit 3 of the id by exclusive or: id 3 goes out as 11 when the room
    // keeps its TV and floor, and as 3 otherwise.
    client.UpdateSkyboxID(ConfigManager::GetIntVariable("skyboxID") ^
                          (room->GetKeepTVandFloor() ? 8 : 0));
  }
  const MenuState* top = menus ? menus->GetCurrentState() : nullptr;
  // Only the low byte of the menu type is sent, so a type of 0x105 would go out as 5. Without a
  // current menu state the value is 0.
  client.UpdateNarrationMenuState(uint16_t(top ? top->GetType() : 0) & 0xff);
  float brightness = ConfigManager::GetFloatVariable("roomBrightness");
  client.UpdateRoomBrightnessValue(brightness);
  bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  client.UpdateAutoBrightness(automatic);
  if (room) {
    client.UpdateConferenceTableID(room->GetTableMode());
    client.UpdateChairCount(uint8_t(room->GetChairCount()));
  }
  client.UpdateUserAvatarInfo(ConfigManager::GetStringVariable("avatarGlbURL"),
                              uint8_t(ConfigManager::GetIntVariable("avatarGlbVersion")), true);

  StateSync::WorldState* world = m_core->GetWorldState();
  const float cutOffset = ConfigManager::GetFloatVariable("surfaceCutOffset");
  client.UpdateMeshCutDistance(cutOffset);
  const bool cutMesh = ConfigManager::GetBoolVariable("cutMesh");
  client.UpdateCutMeshes(cutMesh);
  // The cut values are written to the local world state as well as sent, so that both hold the
  // same settings from the start of the recording.
  if (world) {
    world->SetField<float>(StateSync::RecordOffset::MeshCutDistance, cutOffset);
    world->SetField<bool>(StateSync::RecordOffset::CutMeshes, cutMesh);
  }
  client.UpdateCutplaneAngleOffset(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));

  if (VRSelector* selector = m_core->GetVRSelector())
    if (std::shared_ptr<QF::VR::IVR> vr = selector->GetVR())
      client.UpdateHardwareType(uint8_t(vr->GetHardwareType()));
  client.UpdateUseHighestTagOpacity(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
  client.UpdateAreMenusOpen(0, menus && menus->GetAreMenusOpen());

  // "\n" is the recorded mark for no open project. StopPlaying compares against the same mark when
  // it decides whether a restore is complete, so the two places must agree. For a missing attached
  // project nothing is sent.
  if (m_core->GetCurrentProject())
    SendProjectSnapshot(false);
  else
    client.UpdateOpenedProject("\n");
  if (m_core->GetAttachedProject()) SendProjectSnapshot(true);

  // Where the narration is seen from: the drone when it films, else the presenter's eyes.
  DroneCamera* drone = m_core->GetDroneCamera();
  if (drone && drone->GetIsDroneEnabled()) {
    const glm::vec3 position = drone->GetDronePosition();
    // The direction runs from the drone to its focus point. When both coincide its length is 0 and
    // normalising would divide by zero, so a zero vector is sent instead.
    const glm::vec3 aim = drone->GetFocusPoint() - position;
    client.UpdateNarrationViewerPosition(position);
    client.UpdateNarrationViewerLookDirection(glm::length(aim) > 0.0f ? glm::normalize(aim)
                                                                      : glm::vec3(0.0f));
  } else {
    if (QF::VRWorldTransform* world = m_core->GetVRWorldTransform())
      client.UpdateNarrationViewerPosition(world->GetHeadWorldPosition());
    if (QF::Camera* camera = m_core->GetCamera())
      client.UpdateNarrationViewerLookDirection(camera->GetViewDirection());
  }
}

// The caller has checked that the chosen project is loaded; it is used here without a test. The
// attached project has its own update calls and a shorter set of values, and returns before the
// parts sent for the main project only.
void NarrationPlayer::SendProjectSnapshot(bool attached) {
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  VoxelProject* project = attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject();
  const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
  // A project without a transformation, or without meshes, is sent with the identity matrix, so
  // the stream carries a transform in either case.
  const glm::mat4 transform =
      project->GetTransformation() ? project->GetTransformation()->GetTransform() : glm::mat4(1.0f);
  const glm::mat4 meshTransform = meshes ? meshes->GetTransform() : glm::mat4(1.0f);
  RenderSchemes* schemes = project->GetRenderSchemes();
  if (attached) {
    client.UpdateAttachedProject(project->GetProjectName());
    client.UpdateAttachedProjectTransform(transform);
    client.UpdateAttachedMeshTransform(meshTransform);
    project->ShareProjectSettings();
    if (meshes) meshes->ShareMeshTransforms();
    if (schemes) client.UpdateAttachedRasterPalette(schemes->GetRaster());
    client.UpdateAttachedTimepointID(uint32_t(project->GetCurrentFrameId()));
    client.UpdateIsAttachedMoviePlaying(project->GetPlayState());
    client.UpdateAttachedFrameHz(uint8_t(project->GetFrameHzIndex()));
    return;
  }
  client.UpdateOpenedProject(project->GetProjectName());
  client.UpdateProjectTransform(transform);
  client.UpdateMeshTransform(meshTransform);
  project->ShareProjectSettings();
  if (meshes) meshes->ShareMeshTransforms();
  if (DecoratorToolManager* decorations = project->GetDecoratorToolManager()) {
    client.UpdateArrowDecorations(decorations->GetArrowContainer());
    client.UpdateBoxDecorations(decorations->GetBoxContainer());
  }
  // Source 0 means that no multivariate data is selected. The lookup uses find rather than the
  // index operator so that a source without a plot does not add an empty entry to the project's
  // own map.
  if (const MVD::DataSource source = project->GetCurrentMultivariateDataSource();
      source != MVD::DataSource(0)) {
    auto& plots = project->GetMultivariateDataMap();
    auto plot = plots.find(source);
    if (plot != plots.end() && plot->second) {
      client.UpdateMVDTransform(plot->second->GetCuboid()->GetTransform());
      client.UpdateMVDAxisIndex(plot->second->GetAxisIndex());
    }
  }
  if (schemes) client.UpdateRasterPalette(schemes->GetRaster());
  if (OnionTrackingManager* onion = project->GetOnionTrackingManager()) onion->UpdateWorldState();
  client.UpdateTimepointID(uint32_t(project->GetCurrentFrameId()));
  client.UpdateIsMoviePlaying(project->GetPlayState());
  client.UpdateFrameHz(uint8_t(project->GetFrameHzIndex()));
  if (CountingPointManager* points = project->GetCountingPointManager())
    points->SyncCountingPoints();
  client.UpdateSpinData(project->GetRotateZ());
  if (LabelManager* labels = project->GetLabelManager())
    client.UpdateLabels(labels->GetPlacedLabels());
  if (MeasuringToolManager* measures = project->GetMeasuringToolManager()) {
    client.UpdateLengthMeasurements(measures->GetLengthMeasurements());
    client.UpdateAngleMeasurements(measures->GetAngleMeasurements());
  }
}

// The picture arrives later, through the callback, and not before this method returns with
// certainty. A recording saved before then gets an empty preview from SaveRecording.
void NarrationPlayer::TakeThumbnail() {
  CaptureManager* capture = m_core->GetCaptureManager();
  if (!capture) return;
  capture->SetIsThumbnailCapture(true);
  // The callback holds plain pointers to this player and to the capture manager, so both must
  // still exist when the frame is delivered. It ends the thumbnail mode itself, then stores the
  // frame mirrored vertically.
  capture->SetReciever(std::make_shared<CallbackCaptureReciever>(
      glm::ivec2(kThumbnailWidth, kThumbnailHeight), false, [this, capture](Raster frame) {
        capture->SetIsThumbnailCapture(false);
        m_previewFile = NewMemoryFileHandle();
        QFSerialisation::Write(m_previewFile, frame.MirrorY());
        // Writing leaves the position behind the record; the rewind lets the next reader start at
        // its first byte.
        m_previewFile.Seek(0);
      }));
  // While this count is above 0 during a recording, InterfacesShouldHide answers true, which keeps
  // the interfaces out of the picture.
  m_thumbnailFrames = 2;
}

// Ends the session but keeps the recording file, which SaveRecording or DiscardRecording releases
// later. The project list is emptied first so that names from an earlier recording do not carry
// over.
bool NarrationPlayer::StopRecording() {
  if (m_state != Recording)
    return Refuse(__LINE__, "NarrationPlayer is not recording. Not stopping.");
  m_requiredProjects.clear();
  if (m_core) {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    // Projects and time are taken from the client before it is disconnected and shut down; keep
    // that order, as both describe the session that is ending.
    for (const std::string& project : client->GetRecordedProjects())
      m_requiredProjects.push_back(project);
    // The cast cuts the fraction off: a time of 61.9 is kept as 61.
    m_durationSeconds = int32_t(client->GetTime());
    client->Disconnect();
    client->Deinit();
    ReinjectAnnotationDatabases();
  }
  m_state = RecordingStopped;
  return true;
}

void NarrationPlayer::ReinjectAnnotationDatabases() {
  // Recording changed nothing stored; every annotation manager reloads what its database
  // holds, dropping what the recording's replayed state left in memory.
  for (BaseProject* base :
       {m_core->GetProject(), static_cast<BaseProject*>(m_core->GetAttachedProject())}) {
    // Casting a null pointer yields null, so this one test skips both an empty slot and a project
    // that is not a voxel project.
    auto* project = dynamic_cast<VoxelProject*>(base);
    if (!project) continue;
    ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
    project->GetCountingPointManager()->InjectDB(db);
    project->GetOnionTrackingManager()->InjectDB(db);
    project->GetMeasuringToolManager()->LoadMeasurements(db);
    project->GetDecoratorToolManager()->InjectDB(db);
    project->GetDrawingManager()->InjectDB(db);
    project->GetLabelManager()->InjectDB(db);
  }
}

// Works on whatever recording file is held, whatever the state. The files are released and the
// state changes only after the library has returned a path, so a failed save can be repeated with
// the same data.
bool NarrationPlayer::SaveRecording() {
  if (!m_recordingFile.Valid()) return Refuse(__LINE__, "There is no recording to save.");
  NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr;
  if (!library) return Refuse(__LINE__, "There is no narration library to save the recording in.");
  // A recording started without a name has an empty path and is stored under the current local
  // time instead.
  std::string name = GetCurrentRecordingName();
  if (name.empty()) name = GetTimeStampFilename();
  const std::vector<std::string> supplemental(m_supplemental.begin(), m_supplemental.end());
  // The list built from the set is sorted and free of duplicates. When no thumbnail has arrived, a
  // new empty memory file stands in for it, which the file format stores as an empty preview.
  const NarrationLibrary::Path path = library->CreateNarrationFile(
      m_core->GetBuildNumber(), name, m_recordingFile, m_durationSeconds, m_requiredProjects,
      supplemental, m_previewFile.Valid() ? m_previewFile : NewMemoryFileHandle());
  // The library has logged why; the recording stays so that it can be saved again.
  if (path.empty()) return false;
  UploadNarrationFile(path.string());
  m_recordingFile = QF::FileHandle();
  m_previewFile = QF::FileHandle();
  m_state = Idle;
  // Both flags are raised after a change to the library, here and in TrimRemaining.
  m_menusDirty = {true, true};
  m_core->GetMultiplayerClient()->UpdateNarrationState(Idle);
  return true;
}

// The lists of projects and supplemental files are left as they are: StopRecording and
// StartRecording empty them before they are filled again.
void NarrationPlayer::DiscardRecording() {
  m_recordingFile = QF::FileHandle();
  m_previewFile = QF::FileHandle();
  m_state = Idle;
  if (m_core) m_core->GetMultiplayerClient()->UpdateNarrationState(Idle);
}

// Uploading is optional: when a manager is missing, nobody is signed in or auto-binding is off,
// this returns without a message, and the narration simply stays local.
void NarrationPlayer::UploadNarrationFile(const std::string& path) {
  if (!m_core) return;
  UserAuthenticator* user = m_core->GetUserAuthenticator();
  VRSelector* selector = m_core->GetVRSelector();
  S3Handler* storage = m_core->GetS3Handler();
  if (!user || !selector || !storage || !user->IsLoggedIn() || !selector->GetAutoBindSteamVR())
    return;
  const std::string fileName = FileNameOf(path);
  if (fileName.empty()) return;
  const std::string admin = user->GetAdminID();
  // With admin id "a1" the path "narration/talk.ovn" gets the key "a1/narrations/talk.ovn"; with
  // an empty id the key is "narrations/talk.ovn". Only the last path component is used, so local
  // folders do not show up in the key.
  const std::string key = (admin.empty() ? "" : admin + "/") + "narrations/" + fileName;
  storage->AddUploadTask(DataLibraries::DataPath(path).string(), key);
}

// ---- Playing ----------------------------------------------------------------------------

NarrationFile NarrationPlayer::ReadNarrationFile(const std::string& name) {
  // The flag is dropped here, so callers of this overload see a missing narration only as a record
  // with empty lists and zero duration.
  bool found = false;
  return ReadNarrationFile(name, found);
}

// The flag is cleared first and set last, so it is also false when reading throws on a damaged
// file.
NarrationFile NarrationPlayer::ReadNarrationFile(const std::string& name, bool& found) {
  found = false;
  const std::string fileName = name + ".ovn";
  NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr;
  if (!library || !library->HasFile(fileName)) {
    Refuse(__LINE__, "Narration Library does not contain file '%s'", fileName.c_str());
    return NarrationFile();
  }
  QF::FileHandle file = QF::FileSystem::OpenFile(library->GetPathFromFilename(fileName),
                                                 QF::IFile::FILE_READ, QF::Location::ProgramData);
  if (!file.Valid()) {
    Refuse(__LINE__, "Failed to open selected ovn file");
    return NarrationFile();
  }
  NarrationFile record;
  QFSerialisation::Read(file, record);
  // The position of the recording is the replay cursor, so it is put at the first frame before the
  // record is handed out.
  record.narration.recording.Seek(0);
  found = true;
  return record;
}

bool NarrationPlayer::Play(const std::string& name) {
  PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
  if (presentations && presentations->GetState() == 1)
    return Refuse(__LINE__, "Unable to play narration because a presentation is playing.");
  if (m_state == Recording)
    return Refuse(__LINE__, "NarrationPlayer is in wrong state for playing.");
  // Stopping first stores a re-dub in progress under its own name and runs the stop callback
  // before the new narration replaces the old one.
  if (m_state == Playing) StopPlaying();
  // A default record already holds a valid, empty recording, so the validity of the handle cannot
  // reveal a missing file. The separate flag does.
  bool found = false;
  m_narration = ReadNarrationFile(name, found);
  m_recordingFile = m_narration.narration.recording;
  if (!found || !m_recordingFile.Valid())
    return Refuse(__LINE__, "Recording named '%s' not found. Not playing.", name.c_str());
  m_isPresentationNarration = false;
  m_timeMultiplier = 1.0f;
  BeginPlaying(name);
  Perform(m_playCallback);
  return true;
}

// Unlike Play, this refuses while another narration is playing instead of stopping it, and it does
// not run the play callback. The presentation's data is put into an ordinary record so that the
// rest of the player can treat both kinds alike.
bool NarrationPlayer::PlayPresentation(const PresentationFile::Narration& narration) {
  if (m_state == Recording || m_state == Playing)
    return Refuse(__LINE__, "NarrationPlayer is in wrong state for playing.");
  m_narration = NarrationFile();
  m_narration.narration.narrationDurationSeconds = narration.narrationDurationSeconds;
  m_narration.narration.recording = narration.narrationRecording;
  m_narration.preview = narration.narrationThumbnail;
  m_recordingFile = narration.narrationRecording;
  if (!m_recordingFile.Valid())
    return Refuse(__LINE__, "Recording named '%s' not found. Not playing.",
                  narration.narrationName.c_str());
  // The presentation keeps its own handle to this recording, which may stand at the end after an
  // earlier playback.
  m_recordingFile.Seek(0);
  m_isPresentationNarration = true;
  m_fadeOutSeconds = kFadeSeconds;
  m_fadeInSeconds = 0.0f;
  BeginPlaying(narration.narrationName);
  return true;
}

// Expects the recording file to be set and rewound already. Resets what the previous playback left
// behind, then closes the menus and tells the client; without a Core only the player's own fields
// change.
void NarrationPlayer::BeginPlaying(const std::string& name) {
  m_playingName = name;
  // The reset value 0x10000 lies outside the 16-bit range of menu states, so the first state in
  // the stream cannot be mistaken for one already mirrored.
  m_mirroredMenuState = kNoMenuState;
  m_elapsedSeconds = 0.0f;
  m_state = Playing;
  m_hasAppliedViewerPosition = m_viewerAtHead = false;
  m_lastViewerPosition = glm::vec3(0.0f);
  if (!m_core) return;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetAreMenusOpen(false);
  // Drawings are reloaded from the project's database, so that playback starts from the stored
  // ones and not from unsaved changes in memory.
  if (VoxelProject* project = m_core->GetCurrentProject())
    project->GetDrawingManager()->InjectDB(project->GetProjectFile().GetDBAccessor());
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetIsNarrationPlaying(true);
  client->UpdateNarrationState(Playing);
  // Alone, the replay starts from the default state; in a session the peers' state stays.
  if (client->GetState() != MultiplayerClient::State::Connected)
    m_core->GetWorldState()->Initialize();
}

bool NarrationPlayer::RestoreState(const std::string& name) {
  // Set before playing starts, and cleared by StopPlaying only once the loaded projects match the
  // recorded ones.
  m_isRestoringState = true;
  return Play(name);
}

// Only the state changes. The position in the recording stays where it is, which is what lets
// ResumePlaying go on from there and TrimRemaining cut there.
bool NarrationPlayer::PausePlaying() {
  if (m_state != Playing) return Refuse(__LINE__, "Must be playing to pause. Not pausing.");
  m_state = Paused;
  if (m_core) m_core->GetMultiplayerClient()->UpdateNarrationState(Paused);
  return true;
}

bool NarrationPlayer::ResumePlaying() {
  if (m_state != Paused) return Refuse(__LINE__, "Must be paused to resume. Not resuming.");
  m_state = Playing;
  if (m_core) m_core->GetMultiplayerClient()->UpdateNarrationState(Playing);
  return true;
}

void NarrationPlayer::SetMenuStateOfNarration(uint16_t state) {
  m_mirroredMenuState = state;
  if (!m_core) return;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->MirrorMenuState(state);
}

bool NarrationPlayer::StopPlaying() {
  SetMenuStateOfNarration(0);
  if (m_core) m_core->GetMultiplayerClient()->UpdateNarrationMenuState(0);
  if (m_state != Playing && m_state != Paused)
    return Refuse(__LINE__, "NarrationPlayer is in wrong state to stop playing.");
  if (m_isRedubbing) {
    // The re-dubbed stream replaces the recording in the record and is written to the library.
    // This has to happen before the lines below clear the record and the name it is stored under.
    m_redubFile.Seek(0);
    m_recordingFile = m_redubFile;
    m_narration.narration.recording = m_redubFile;
    if (NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr)
      library->UpdateNarrationFile(m_narration, m_playingName);
    m_isRedubbing = false;
  }
  m_redubFile = QF::FileHandle();
  m_playingName.clear();
  m_fadeOutSeconds = m_fadeInSeconds = 0.0f;
  m_narration = NarrationFile();
  m_recordingFile = QF::FileHandle();
  m_hasAppliedViewerPosition = m_viewerAtHead = m_isThirdPerson = false;
  m_isPresentationNarration = false;
  m_state = Idle;
  if (!m_core) {
    Perform(m_stopCallback);
    return true;
  }
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->UpdateNarrationState(Idle);
  client->SetIsNarrationPlaying(false);
  client->UpdateUserAvatarInfo("", 0, true);

  SupplementalFileManager* files = m_core->GetSupplementalFileManager();
  PresentationManager* presentations = m_core->GetPresentationManager();
  if (!m_isRestoringState) {
    // While a presentation is playing it keeps its slide; otherwise the slide selection is reset
    // to -1.
    if (files && !(presentations && presentations->GetState() == 1)) files->SetSlideIndex(-1);
  } else {
    // A restore replayed only the opening state: it is done once the projects it names are
    // the ones loaded ("\n" names none), else the host loads them and restores again.
    StateSync::WorldState* world = m_core->GetWorldState();
    // Section 0 holds the name of the opened project and section 1 that of the attached one, as
    // the replayed opening state left them.
    std::string opened, attached;
    world->ReadSection(0, opened);
    world->ReadSection(1, attached);
    const std::string& image = world->GetSupplementalImageName();
    if (files) files->SetDisplayImage(image.empty() ? "" : "supplemental/" + image);
    // With nothing loaded, a recorded "\n" counts as a match. A loaded project "A" against "\n"
    // does not, so the restore stays pending.
    auto matches = [](const std::string& loaded, const std::string& recorded) {
      return loaded == recorded || (loaded.empty() && recorded == "\n");
    };
    VoxelProject* current = m_core->GetCurrentProject();
    VoxelProject* attachedProject = m_core->GetAttachedProject();
    if (matches(current ? current->GetProjectName() : "", opened) &&
        matches(attachedProject ? attachedProject->GetProjectName() : "", attached))
      m_isRestoringState = false;
  }
  // The callback runs last, when the state is Idle and the narration is released, so a host that
  // queries the player from it sees the finished stop.
  Perform(m_stopCallback);
  return true;
}

bool NarrationPlayer::TrimRemaining() {
  if (m_state != Paused) return Refuse(__LINE__, "Must be paused to trim narration. Not trimming.");
  if (m_isPresentationNarration)
    return Refuse(__LINE__, "Cannot change a presentation's narration.");
  // Between replay steps the position stands at the start of a frame, so cutting here keeps whole
  // frames. At position 0 nothing is copied and the narration becomes empty.
  const uint64_t kept = m_recordingFile.Tell();
  QF::FileHandle trimmed = NewRecording(m_playingName);
  if (kept > 0) {
    // The kept bytes are copied into a new file rather than cut in place. If reading or writing
    // fails, the player still holds the full recording and remains paused.
    std::vector<uint8_t> bytes(kept);
    if (!m_recordingFile.ReadAt(bytes.data(), kept, 0) || !trimmed.Write(bytes.data(), kept))
      return Refuse(__LINE__, "The narration could not be trimmed. Not trimming.");
  }
  trimmed.Seek(0);
  m_recordingFile = trimmed;
  m_narration.narration.recording = trimmed;
  // Whole seconds are stored: trimming after 12.7 seconds gives a duration of 12.
  m_narration.narration.narrationDurationSeconds = int32_t(m_elapsedSeconds);
  // The library is updated before StopPlaying, which clears both the record and the name used
  // here.
  if (NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr)
    library->UpdateNarrationFile(m_narration, m_playingName);
  StopPlaying();
  m_menusDirty = {true, true};
  return true;
}

void NarrationPlayer::RecordVideo() {
  if (!m_core) return;
  // The narration's name becomes one file name in the videos folder, whatever it holds.
  std::string name = FileNameOf(m_playingName);
  if (name.empty()) name = "narration";
  StartPlaybackVideo(m_core, name);
}

// ---- Queries ----------------------------------------------------------------------------

float NarrationPlayer::GetPlaybackPercentage() const {
  // The result is a fraction from 0 to 1 and measures bytes, not time: position 50 of 200 gives
  // 0.25. An empty file gives 0 rather than a division by zero.
  if (!m_recordingFile.Valid()) return 0.0f;
  const uint64_t size = m_recordingFile.GetSize();
  return size == 0 ? 0.0f : float(m_recordingFile.Tell()) / float(size);
}

std::vector<std::string> NarrationPlayer::GetRecordingNames() const {
  NarrationLibrary* library = m_core ? m_core->GetNarrationLibrary() : nullptr;
  return library ? library->GetFileNames() : std::vector<std::string>();
}

std::vector<std::string> NarrationPlayer::GetRecordingRequiredProjects(const std::string& name) {
  // Each of these three queries opens and reads the narration file again, so callers that need
  // several values do better to read the record once. A damaged file throws here as well.
  return ReadNarrationFile(name).projectNames;
}

std::vector<std::string> NarrationPlayer::GetRecordingRequiredSupplementalFiles(
    const std::string& name) {
  return ReadNarrationFile(name).supplementaryFilePaths;
}

int32_t NarrationPlayer::GetRecordingDurationSeconds(const std::string& name) {
  return ReadNarrationFile(name).narration.narrationDurationSeconds;
}

// Fields run from year to second with leading zeros, so names sort in time order, and the
// separators are valid in file names. Two calls within the same second give the same name.
std::string NarrationPlayer::GetTimeStampFilename() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[100];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(text, length);
}

int32_t NarrationPlayer::GetSerializedSize(const std::string& value) {
  // Matches the file layout: a 4-byte length, then the bytes without a terminator, so "abc" takes
  // 7.
  return int32_t(4 + value.size());
}

int32_t NarrationPlayer::GetSerializedSize(const std::vector<std::string>& values) {
  // The first 4 bytes are the list's count. The list "ab", "c" takes 4 + 6 + 5 = 15 bytes, and an
  // empty list takes 4.
  int32_t size = 4;
  for (const std::string& value : values) size += GetSerializedSize(value);
  return size;
}

void NarrationPlayer::PerformVolumeCallback() {
  Perform(m_volumeCallback);
}
