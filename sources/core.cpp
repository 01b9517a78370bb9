/*
 * Builds the engine's managers, hands them to each other, takes them down again, and applies the
 * rules for opening, saving, selecting and closing the main and the attached project. Construction
 * runs in steps (registrations and fonts, data libraries, then managers), and a throw at any step
 * goes through the same teardown that the destructor uses. Managers made with `this` look up their
 * neighbours through the getters, so the order of creation is part of the contract. The paths that
 * replace or close projects first let the hand tools finish through the menu state machine, and
 * only then delete. Saving never closes anything: it reports a result from which the closing
 * question is decided.
 */
#include "core.h"

#include <pugixml.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "aws/ssmhandler.h"
#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "cloudxr/cloudxrconcierge.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/notebookdatabaseimporter.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/imagearc.h"
#include "foundation/voxels/imagerender.h"
#include "foundation/voxels/maskoctreerasterextractor.h"
#include "geometryrenderer/confettimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "guiactors.h"
#include "hud/hud.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "ipc/ddehandler.h"
#include "ipc/nnglistener.h"
#include "keyframes/keyframemanager.h"
#include "materialmanager/materialfactory.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/serversecretaryrelay.h"
#include "narration/narrationplayer.h"
#include "online/datasuppliers/presentationsdatasupplier.h"
#include "online/datasuppliers/viewdatasupplier.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/csharpcallback.h"
#include "presentations/cardmanager.h"
#include "presentations/podium.h"
#include "presentations/presentationmanager.h"
#include "presentations/preview.h"
#include "presentations/teleprompter.h"
#include "printfunc.h"
#include "projectfileio/projectimplstandard.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "quillora/quillorarelay.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolchainclassregistry.h"
#include "virtualdisplay/confirmationprompt.h"
#include "virtualdisplay/flipmenu.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"
#include "virtualdisplay/wristwatch.h"

namespace {

// Takes the pointer by reference so that the member itself becomes null, not a copy of it. A null
// member is fine, because deleting null does nothing; this lets Destroy run on a Core that was
// only partly built, or that has been emptied before.
template <typename T>
void Release(T*& member) {
  // Cleared before the delete: what the destructor sets off (the last tools going with a
  // manager that held the tool manager) finds the manager gone rather than half destroyed.
  T* doomed = member;
  member = nullptr;
  delete doomed;
}

// Each virtual display gets a grab handle that the registry finds under "Default".
void GiveHandle(VirtualDisplay* display, ObjectScene* scene) {
  // The handle is shared between the scene and the display; this function keeps no reference of
  // its own after it returns.
  auto handle = std::make_shared<InteractivePointObject>();
  scene->Add(handle, "Default");
  display->SetHandleObject(handle);
}

}  // namespace

// The conversion to the base class needs the complete Core type. Code that only has a forward
// declaration of Core can get the interface through this function.
IOctreeCore* OctreeCoreOf(Core* core) {
  return core;
}

// Without a world transform the answer is the origin, which a caller cannot tell from a head that
// really is at (0, 0, 0). The eye variant below does the same.
glm::vec3 HeadWorldPositionOf(const QF::VRWorldTransform* world) {
  return world ? world->GetHeadWorldPosition() : glm::vec3(0.0f);
}

glm::vec3 EyeWorldPositionOf(const QF::VRWorldTransform* world) {
  return world ? world->GetEyeWorldPosition() : glm::vec3(0.0f);
}

bool IsTabletVisible(const Tablet* tablet) {
  return tablet && tablet->IsVisible();
}

// A missing player counts as Idle, so a library-only Core reports the same state as a full one
// with nothing playing.
int NarrationStateOf(const NarrationPlayer* narration) {
  return narration ? narration->GetState() : NarrationPlayer::Idle;
}

int Core::GetNarrationState() const {
  return NarrationStateOf(m_narrationPlayer);
}

Core::Core(glm::ivec2 dpi, bool full) {
  // A destructor does not run for an object whose constructor threw, so the managers made so far
  // have to be released here before the exception goes on to the caller.
  try {
    // The class registrations and the font styles come before any manager, so that they are in
    // place for whatever a manager builds in its constructor or Init.
    if (full) RegisterGUIActorClasses();
    if (full) ToolchainClassRegistry::EnsureRegistered();
    if (full) LoadFontStyles();
    CreateLibraries();
    if (full) CreateManagers(dpi);
  } catch (...) {
    Destroy();
    throw;
  }
}

Core::Core() {
  try {
    CreateLibraries();
    // Comes before the card manager, which is made with this Core and can ask IsSecondEngine while
    // it is being built.
    NoteOtherEngine();
    m_cardManager = new CardManager(this);
  } catch (...) {
    Destroy();
    throw;
  }
}

Core::~Core() {
  Destroy();
}

void Core::CreateLibraries() {
  // Each library is stored in its member before it is loaded. If ReloadLibrary throws, Destroy
  // still finds the object and frees it; a local pointer would leak. The managers below follow the
  // same pattern with their Init calls.
  m_volumeLibrary = new VolumeLibrary();
  m_volumeLibrary->ReloadLibrary();
  m_supplementalLibrary = new SupplementalLibrary();
  m_supplementalLibrary->ReloadLibrary();
  m_narrationLibrary = new NarrationLibrary();
  m_narrationLibrary->ReloadLibrary();
  m_presentationLibrary = new PresentationLibrary();
  m_presentationLibrary->ReloadLibrary();
  m_pythonScriptLibrary = new PythonScriptLibrary();
  m_pythonScriptLibrary->ReloadLibrary();
  m_teleprompterScriptLibrary = new TeleprompterScriptLibrary();
  m_teleprompterScriptLibrary->ReloadLibrary();
  m_shaderSettingLibrary = new ShaderSettingLibrary();
  m_shaderSettingLibrary->ReloadLibrary();
}

void Core::NoteOtherEngine() {
  // Asked once per Core and kept: if the other engine quits later, this one still counts as the
  // second until it is destroyed. The `Core(dpi, false)` shape does not ask, so its flag stays
  // false.
  m_secondEngine = DDEHandler::AnotherEngineRuns();
  if (m_secondEngine)
    PrintFunc(0,
              "Another Orvanta engine of this user is running: it keeps the IPC channel and "
              "the card database, and this one goes without them.");
}

void Core::CreateManagers(glm::ivec2 dpi) {
  // Has to run first: the import below depends on the answer, and managers made with this Core can
  // read it in their constructors.
  NoteOtherEngine();
  // The one-time import does its whole work while it is built; nothing of it is kept. It
  // writes into the card database, which another running engine holds.
  if (!m_secondEngine) NotebookDatabaseImporter{};
  m_eventManager = new QF::EventManager();
  m_geometryRenderer = new GeometryRenderer(0);
  m_geometryRenderer->InitShaders();
  m_userGeometrySync = new UserGeometrySync(this);
  m_inputManager = new InputManager();
  m_eventManager->Subscribe<QF::BasicEvents::OnMouseButtonEvent>(m_inputManager,
                                                                 QF::BasicEvents::kAllReceivers);
  m_eventManager->Subscribe<QF::BasicEvents::OnKeyEvent>(m_inputManager,
                                                         QF::BasicEvents::kAllReceivers);
  m_eventManager->Subscribe<QF::BasicEvents::OnScrollEvent>(m_inputManager,
                                                            QF::BasicEvents::kAllReceivers);
  // The member has the interface type, so the concrete pointer is kept for the loading call. The
  // member is set before the list is loaded, which keeps the factory reachable for Destroy if
  // loading throws.
  auto* materials = new MaterialFactory();
  m_materialFactory = materials;
  materials->LoadMaterialList();
  // The scene has to exist before the first GiveHandle call, which adds the display's handle to
  // it. The displays in turn need the material factory made above.
  m_objectScene = new ObjectScene();
  m_virtualDisplay = new VirtualDisplay();
  m_virtualDisplay->Init(this, m_materialFactory, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f, dpi);
  GiveHandle(m_virtualDisplay, m_objectScene);
  m_secondVirtualDisplay = new VirtualDisplay();
  m_secondVirtualDisplay->Init(this, m_materialFactory, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f, dpi);
  GiveHandle(m_secondVirtualDisplay, m_objectScene);
  m_tablet = new Tablet(this);
  m_tablet->Init(glm::ivec2(780, 520), glm::ivec2(72, 72));
  m_wristwatch = new Wristwatch(this);
  m_wristwatch->Init(glm::ivec2(50, 90), glm::ivec2(36, 36));
  m_audioRecorder = new AudioRecorder();
  m_menuStateMachine = new MenuStateMachine(m_virtualDisplay);
  // Core has no getter for the second display; the menu state machine receives it here.
  m_menuStateMachine->SetSharedDisplay(m_secondVirtualDisplay);
  m_menuStateMachine->SetCore(this);
  m_room = new RoomManager();
  m_room->Init(this);
  m_userAuthenticator = new UserAuthenticator();
  m_quilloraRelay = new QuilloraRelay();
  // The relay is given both pointers directly, so the room manager and the authenticator have to
  // be made before this line.
  m_quilloraRelay->SetRoomManager(m_room, m_userAuthenticator);
  m_vrWorldTransform = new QF::VRWorldTransform();
  m_labelTextureFactory = new LabelTextureFactory();
  m_labelTextureFactory->Init();
  m_voiceCommandManager = new VoiceCmd::VoiceCommandManager();
  m_voiceCommandManager->Init();
  m_voiceCommandManager->SetCore(this);
  m_camera = new QF::Camera();
  m_keyFrameManager = new KeyFrameManager(this);
  m_vrSelector = new VRSelector(this);
  m_cardManager = new CardManager(this);
  m_monitorLaser = new MonitorLaser(this);
  m_screenSaver = new ScreenSaver(this);
  m_captureManager = new CaptureManager(this);
  m_imageRender = new ImageRender(this);
  m_avatarManager = new AvatarManager(this);
  m_droneCamera = new DroneCamera(this);
  m_teleprompter = new Teleprompter(this);
  m_teleprompter->Init();
  m_audioScene = new AudioScene(this);
  m_narrationPlayer = new NarrationPlayer(this);
  m_localServer = new MultiplayerServer();
  m_worldState = new StateSync::WorldState();
  m_worldState->Initialize();
  // The client works on the world state it is given here, so the state is made and initialized
  // first. Destroy goes the other way round and releases the client before the state.
  m_multiplayerClient = new MultiplayerClient(m_worldState);
  m_supplementalFileManager = new SupplementalFileManager(this);
  m_presentationManager = new PresentationManager(this);
  m_confettiManager = new ConfettiManager(this);
  m_serverSecretaryRelay = new ServerSecretaryRelay();
  m_hud = new HUD(this);
  m_hud->Init(glm::ivec2(1920, 1080), glm::ivec2(50, 50));
  m_ddeHandler = new DDEHandler(this);
  m_viewDataSupplier = new ViewDataSupplier();
  m_presentationsDataSupplier = new PresentationsDataSupplier();
  // Publishing requests carry the signed-in account's token (none while logged out).
  m_viewDataSupplier->SetBearerToken(m_userAuthenticator->GetUserToken());
  m_presentationsDataSupplier->SetBearerToken(m_userAuthenticator->GetUserToken());
  m_nngListener = new NNGListener(this);
  m_imageArc = new ImageArc(this);
  m_defaultPreview = new SlidePreview();
  // Both members now point to the same object. m_preview can be replaced through SetPreview, while
  // m_defaultPreview keeps track of Core's own one. The podium is made afterwards, so it already
  // finds a preview through the getter.
  m_preview = m_defaultPreview;
  m_defaultPreview->SetCore(this);
  m_defaultPreview->Init();
  m_podium = new Podium(this);
  m_instancedMeshRenderer = new PrimativeMeshRenderer(this);
  m_confirmationPrompt = new ConfirmationPrompt(this);
  m_flipMenu = new FlipMenu(this);
  m_flipMenu->RefreshGrabMove();
  m_maskOctreeExtractor = new MaskOctreeRasterExtractor(this);
  // These three handlers take the authenticator itself rather than this Core, so they depend on it
  // having been made earlier in this method.
  m_s3Handler = new S3Handler(m_userAuthenticator);
  m_ec2Handler = new EC2Handler(m_userAuthenticator);
  m_ssmHandler = new SSMHandler(m_userAuthenticator);
  m_cloudXRConcierge = new CloudXRConcierge();
  m_learningModuleState = new LearningModuleState(this);
}

// Also works on a half-built Core, because members that were not reached are still null. The tools
// must finish first, while the projects and the menu state machine that leads to the tools are all
// alive.
void Core::Destroy() {
  FinishToolWork();
  // The listener's thread reads managers: it goes before any of them.
  Release(m_nngListener);
  Release(m_volumeLibrary);
  // The projects go early, while most managers still exist, so a project's destructor can still
  // reach those through the getters. Moving these lines down would make it find null instead.
  Release(m_project);
  Release(m_attachedProject);
  Release(m_labelTextureFactory);
  Release(m_room);
  Release(m_quilloraRelay);
  Release(m_userAuthenticator);
  Release(m_menuStateMachine);
  // The displays go before the object scene that also holds their handles.
  Release(m_virtualDisplay);
  Release(m_secondVirtualDisplay);
  Release(m_tablet);
  Release(m_wristwatch);
  Release(m_audioRecorder);
  Release(m_objectScene);
  Release(m_materialFactory);
  Release(m_inputManager);
  Release(m_geometryRenderer);
  Release(m_userGeometrySync);
  Release(m_voiceCommandManager);
  Release(m_vrWorldTransform);
  Release(m_cardManager);
  Release(m_keyFrameManager);
  Release(m_vrSelector);
  Release(m_monitorLaser);
  Release(m_screenSaver);
  Release(m_captureManager);
  Release(m_multiplayerClient);
  Release(m_audioScene);
  Release(m_narrationPlayer);
  Release(m_localServer);
  Release(m_worldState);
  Release(m_supplementalLibrary);
  Release(m_supplementalFileManager);
  Release(m_narrationLibrary);
  Release(m_confettiManager);
  Release(m_presentationLibrary);
  Release(m_presentationManager);
  Release(m_serverSecretaryRelay);
  Release(m_hud);
  Release(m_pythonScriptLibrary);
  Release(m_teleprompterScriptLibrary);
  Release(m_shaderSettingLibrary);
  Release(m_teleprompter);
  Release(m_ddeHandler);
  // The podium frees the one of its previews that is not installed; the installed one (or,
  // without a podium, the default) is Core's.
  Release(m_podium);
  Release(m_preview);
  // Only cleared, not deleted: with the default preview installed, the release above has already
  // freed this same object.
  m_defaultPreview = nullptr;
  Release(m_viewDataSupplier);
  Release(m_imageRender);
  Release(m_imageArc);
  Release(m_presentationsDataSupplier);
  Release(m_avatarManager);
  Release(m_droneCamera);
  Release(m_flipMenu);
  Release(m_instancedMeshRenderer);
  Release(m_confirmationPrompt);
  Release(m_maskOctreeExtractor);
  Release(m_s3Handler);
  Release(m_ec2Handler);
  Release(m_ssmHandler);
  Release(m_cloudXRConcierge);
  Release(m_camera);
  Release(m_learningModuleState);
  Release(m_eventManager);
}

// `project` must not be one of the two projects already held, since both are deleted before it is
// stored. Null is allowed and leaves Core without any project.
void Core::SetProject(BaseProject* project) {
  CloseProjects();
  m_project = project;
}

void Core::FinishToolWork() {
  // Without an open project there is nowhere to keep unfinished work. The next check covers the
  // library-only shapes, which have no menu state machine, and the toolchain pointer itself may be
  // empty as well.
  if (!m_project && !m_attachedProject) return;
  if (!m_menuStateMachine) return;
  if (const std::shared_ptr<Toolchain>& tools = m_menuStateMachine->GetToolchain())
    tools->FinishWorkInProgress();
}

void Core::SetAttachedProject(VoxelProject* project) {
  // The tools are asked to finish only when an attached project is about to go; attaching to an
  // empty slot leaves work in progress alone. The new project must not be the one already
  // attached, because that one is deleted first.
  if (m_attachedProject) FinishToolWork();
  Release(m_attachedProject);
  m_attachedProject = project;
}

void Core::CloseProjects() {
  // Must come before the releases: the tools write into the projects that the next lines delete.
  FinishToolWork();
  Release(m_project);
  Release(m_attachedProject);
  // The next projects start fresh, so their first failed save holds the close back again.
  m_closeRefusedUnsaved = false;
}

// Tries both projects even when the first one fails, so that trouble with the main archive does
// not keep the attached project from being saved. Each failure is logged, but only the first one
// goes into `problem` and onto the HUD.
bool Core::SaveOpenProjects(std::string& problem, bool tell) {
  problem.clear();
  // A main project that is not a volume project gives null here and is skipped, just like an empty
  // slot.
  VoxelProject* projects[2] = {m_project ? m_project->ToVoxelProject() : nullptr,
                               m_attachedProject};
  std::string shown;
  for (VoxelProject* project : projects) {
    if (!project) continue;
    const ProjectIO::Project file = project->GetProjectFile();
    // The cast gives null for any other kind of project file, which the check below then treats as
    // having nothing to save.
    auto* standard = dynamic_cast<ProjectIO::ProjectImplStandard*>(file.GetImplementation().get());
    // A project that cannot be saved said so when it opened; its records stay in the live
    // database as they always do.
    if (!standard || !standard->SavesDatabase() || !standard->GetDBAccessor().IsOpen()) continue;
    std::string failed;
    if (standard->SaveDatabase(failed)) continue;
    PrintFunc(2, "%s", failed.c_str());
    // Keeps the first failure: a later one has been logged by now and must not overwrite the text.
    if (!problem.empty()) continue;
    problem = failed;
    // The HUD line is short: the archive's name and the reason (the log has the path).
    const std::string archive = standard->GetArchivePath().string();
    const std::string lead = "cannot save " + archive + ": ";
    // The reason loses its lead when it starts with one, since the file name is already shown. For
    // example, "cannot save data/a.ovm: disk full" becomes "Not saved: a.ovm (disk full); the
    // project stays open". A message with another beginning is shown whole; rfind with position 0
    // matches only at the start.
    shown = "Not saved: " + standard->GetArchivePath().filename().string() + " (" +
            (failed.rfind(lead, 0) == 0 ? failed.substr(lead.size()) : failed) +
            "); the project stays open";
  }
  // Success is judged by the text alone, so SaveDatabase has to fill in its message whenever it
  // returns false.
  if (problem.empty()) return true;
  if (tell && m_hud) m_hud->ShowWarning(shown, 15000);
  return false;
}

// Traced for a disk that stays full: the first call fails to save, shows the HUD line, sets the
// flag and returns false. The second call tries again without the HUD line and returns true with
// `saved` false. The flag is cleared in CloseProjects, not by a save that succeeds.
bool Core::MayCloseProjects(bool* saved) {
  std::string problem;
  // `tell` is taken from the flag before it changes below, so the warning appears with the refusal
  // and not again on the close that goes through.
  const bool held = SaveOpenProjects(problem, !m_closeRefusedUnsaved);
  if (saved) *saved = held;
  if (held || m_closeRefusedUnsaved) return true;
  m_closeRefusedUnsaved = true;
  return false;
}

// Together with GetPreviousProject this splits the two slots by the attached project's flag alone.
// Attached and current: this gives the attached project and the other gives the main one. Attached
// but not current: the reverse. Nothing attached: both give the main project, or null when it is
// missing or not a volume project.
VoxelProject* Core::GetCurrentProject() const {
  if (m_attachedProject && m_attachedProject->GetIsCurrent()) return m_attachedProject;
  return m_project ? m_project->ToVoxelProject() : nullptr;
}

VoxelProject* Core::GetPreviousProject() const {
  if (m_attachedProject && !m_attachedProject->GetIsCurrent()) return m_attachedProject;
  return m_project ? m_project->ToVoxelProject() : nullptr;
}

bool Core::HasBoundProject() const {
  // Null when the main project is missing or of another kind, and then the answer is false even if
  // an attached project is bound.
  VoxelProject* current = GetCurrentProject();
  return current && !current->GetIsAttached() && m_attachedProject &&
         m_attachedProject->GetIsBound();
}

// Can be const because it changes the projects and not Core's pointers to them. Either slot may be
// empty.
void Core::ResetProjectSelection() const {
  if (m_attachedProject) {
    m_attachedProject->SetIsBound(true);
    m_attachedProject->SetIsCurrent(false);
    m_attachedProject->SetMoveMeshOnly(false);
  }
  if (m_project) {
    // Only a volume project has the current flag; a main project of another kind just has its
    // mesh-only movement switched off below.
    if (VoxelProject* voxel = m_project->ToVoxelProject()) voxel->SetIsCurrent(true);
    m_project->SetMoveMeshOnly(false);
  }
}

void Core::RebuildVolumeMenu() {
  DenseVoxelActionMenuState::RebuildIfOnTop(GetMenuStateMachine());
}

void Core::CloseOrvantaFromLayoutManager() {
  if (!m_closeCallback) {
    PrintFunc(1, "Closing was asked for, but the host has installed no close callback");
    return;
  }
  // Core closes nothing itself here: the projects and managers stay as they are, and what follows
  // is up to the host.
  m_closeCallback->PerformVoidCallback();
}

void Core::LoadFontStyles() {
  static const char* const kFontFile = "fonts/fonts.xml";
  PrintFunc(0, "Reading Font File: %s", kFontFile);
  QF::FileHandle file =
      QF::FileSystem::OpenFile(kFontFile, QF::IFile::FILE_READ, QF::Location::Resources);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", kFontFile);
    return;
  }
  std::string content;
  // A failed read is turned into an empty text, which parses to a document without typefaces and
  // so ends at the check below, before the text engine is touched.
  if (!file.ReadToString(content)) content.clear();
  pugi::xml_document document;
  document.load_buffer(content.data(), content.size());
  // The two lists sit at the top of the document, or under its one root element.
  pugi::xml_node top = document;
  // If the root element has no lists either, or there is no root, pugixml returns null nodes, on
  // which further lookups are harmless.
  if (!top.child("typefaces")) top = document.document_element();
  pugi::xml_node typefaces = top.child("typefaces");
  pugi::xml_node styles = top.child("styles");
  if (!typefaces) {
    PRINTFUNC_LOCATED(2, "No root node in document!");
    return;
  }
  // The position in this list is the slot in a typeface entry: 0 plain, 1 bold, 2 italic, 3 both.
  // Reordering the names would swap the font files.
  static const char* const kStyleNames[4] = {"styleNone", "styleBold", "styleItalic",
                                             "styleBoldItalic"};
  std::vector<TextEngine::Typeface> list;
  for (pugi::xml_node typeface : typefaces.children("typeface")) {
    TextEngine::Typeface entry;
    for (int style = 0; style < 4; ++style) {
      pugi::xml_node node = typeface.child(kStyleNames[style]);
      // The file names in the XML are relative to the fonts folder: a styleBold value of "abc.ttf"
      // puts "fonts/abc.ttf" into slot 1. A style that is not listed leaves its slot as it was
      // created.
      if (node) entry[size_t(style)] = std::string("fonts/") + node.attribute("value").as_string();
    }
    list.push_back(entry);
  }
  // The text engine is a single instance shared by the whole process, so the styles loaded here
  // are not tied to the life of this Core.
  TextEngine& text = TextEngine::GetInstance();
  text.LoadTypefaces(list);
  // A document without a "styles" list simply adds none. Within a style, a missing height, stroke
  // or shadow reads as 0, the default of as_int.
  for (pugi::xml_node style : styles.children("style")) {
    text.AddFontStyle(style.attribute("name").as_string(),
                      style.child("height").attribute("value").as_int(),
                      style.child("stroke").attribute("value").as_int(),
                      style.child("shadow").attribute("value").as_int());
  }
}
