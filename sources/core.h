// Core: the service locator of the engine.
//
// The application creates one Core during its start-up and destroys it when it is freed;
// every subsystem reaches every other through Core's getters. Core creates its managers in
// one fixed order (each manager made with Core may reach, through the getters, every manager
// made before it and finds null for the later ones) and destroys them in another, the IPC
// listener first (its thread reads managers) and the event manager last (every receiver
// unsubscribes from it). Beyond ownership it keeps the two project slots (the main project
// and the attached one) with the selection rules between them, reads the font configuration
// into the text engine, and holds four values the application and the host inject.
//
// Shapes: the full one (`Core(dpi, true)`: every manager); the library-only one
// (`Core(dpi, false)`: the seven data libraries; `Core()`: those and the card manager).
// Every getter of a manager the shape does not create answers null for the whole life of the
// object. A manager that throws during construction is passed on to the caller after the
// managers made so far are destroyed again.
// Ownership: Core owns every manager and both projects; the close callback, the window
// handle and an installed preview other than Core's own default are the caller's.
// Thread safety: none of its own. The thread that runs the application builds, uses and
// destroys it; managers that other threads reach guard their own state.
#pragma once

#include <glm/glm.hpp>

#include "foundation/voxels/ioctreecore.h"

namespace QF {
class EventManager;
class IMaterialFactory;
class VRWorldTransform;
class Camera;
}  // namespace QF
namespace StateSync {
class WorldState;
}
namespace VoiceCmd {
class VoiceCommandManager;
}
class InputManager;
class GeometryRenderer;
class UserGeometrySync;
class VirtualDisplay;
class ObjectScene;
class MenuStateMachine;
class RoomManager;
class QuilloraRelay;
class UserAuthenticator;
class LabelTextureFactory;
class BaseProject;
class VoxelProject;
class VolumeLibrary;
class SupplementalLibrary;
class NarrationLibrary;
class PresentationLibrary;
class PythonScriptLibrary;
class TeleprompterScriptLibrary;
class ShaderSettingLibrary;
class SupplementalFileManager;
class CardManager;
class KeyFrameManager;
class VRSelector;
class MonitorLaser;
class ScreenSaver;
class CaptureManager;
class DroneCamera;
class Teleprompter;
class MultiplayerServer;
class MultiplayerClient;
class AudioScene;
class NarrationPlayer;
class Tablet;
class ServerSecretaryRelay;
class Wristwatch;
class FlipMenu;
class PresentationManager;
class ConfettiManager;
class AudioRecorder;
class HUD;
class DDEHandler;
class Podium;
class ViewDataSupplier;
class ImageRender;
class ImageArc;
class Preview;
class PresentationsDataSupplier;
class NNGListener;
class AvatarManager;
class PrimativeMeshRenderer;
class ConfirmationPrompt;
class MaskOctreeRasterExtractor;
class S3Handler;
class EC2Handler;
class SSMHandler;
class LearningModuleState;
class CloudXRConcierge;
class CSharpCallback;

class Core : public IOctreeCore {
 public:
  // `dpi`: the screen's dots per inch (x, y), handed to both virtual displays. `full` false
  // creates only the data libraries.
  explicit Core(glm::ivec2 dpi, bool full = true);
  // The data libraries and the card manager (the managed host's shape).
  Core();
  ~Core() override;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  QF::EventManager* GetEventManager() const { return m_eventManager; }
  InputManager* GetInputManager() const { return m_inputManager; }
  GeometryRenderer* GetGeometryRenderer() const { return m_geometryRenderer; }
  UserGeometrySync* GetUserGeometrySync() const { return m_userGeometrySync; }
  VirtualDisplay* GetVirtualDisplay() const { return m_virtualDisplay; }
  ObjectScene* GetObjectScene() const { return m_objectScene; }
  MenuStateMachine* GetMenuStateMachine() const { return m_menuStateMachine; }
  QF::IMaterialFactory* GetMaterialFactory() const { return m_materialFactory; }
  QF::VRWorldTransform* GetVRWorldTransform() override { return m_vrWorldTransform; }
  RoomManager* GetRoom() const { return m_room; }
  QuilloraRelay* GetQuilloraRelay() const { return m_quilloraRelay; }
  UserAuthenticator* GetUserAuthenticator() const { return m_userAuthenticator; }
  LabelTextureFactory* GetLabelTextureFactory() const { return m_labelTextureFactory; }
  BaseProject* GetProject() override { return m_project; }
  VoxelProject* GetAttachedProject() override { return m_attachedProject; }
  VoiceCmd::VoiceCommandManager* GetVoiceCommandManager() const { return m_voiceCommandManager; }
  VolumeLibrary* GetVolumeLibrary() const { return m_volumeLibrary; }
  SupplementalLibrary* GetSupplementalLibrary() const { return m_supplementalLibrary; }
  NarrationLibrary* GetNarrationLibrary() const { return m_narrationLibrary; }
  PresentationLibrary* GetPresentationLibrary() const { return m_presentationLibrary; }
  PythonScriptLibrary* GetPythonScriptLibrary() const { return m_pythonScriptLibrary; }
  TeleprompterScriptLibrary* GetTeleprompterScriptLibrary() const {
    return m_teleprompterScriptLibrary;
  }
  ShaderSettingLibrary* GetShaderSettingLibrary() const { return m_shaderSettingLibrary; }
  SupplementalFileManager* GetSupplementalFileManager() const { return m_supplementalFileManager; }
  CardManager* GetCardManager() const { return m_cardManager; }
  QF::Camera* GetCamera() const { return m_camera; }
  KeyFrameManager* GetKeyFrameManager() const { return m_keyFrameManager; }
  VRSelector* GetVRSelector() const { return m_vrSelector; }
  MonitorLaser* GetMonitorLaser() const { return m_monitorLaser; }
  ScreenSaver* GetScreenSaver() const { return m_screenSaver; }
  CaptureManager* GetCaptureManager() const { return m_captureManager; }
  DroneCamera* GetDroneCamera() const { return m_droneCamera; }
  Teleprompter* GetTeleprompter() const { return m_teleprompter; }
  MultiplayerServer* GetLocalServer() const { return m_localServer; }
  MultiplayerClient* GetMultiplayerClient() const override { return m_multiplayerClient; }
  AudioScene* GetAudioScene() const { return m_audioScene; }
  NarrationPlayer* GetNarrationPlayer() const override { return m_narrationPlayer; }
  StateSync::WorldState* GetWorldState() const override { return m_worldState; }
  int GetNarrationState() const override;
  Tablet* GetTablet() override { return m_tablet; }
  ServerSecretaryRelay* GetServerSecretaryRelay() const { return m_serverSecretaryRelay; }
  Wristwatch* GetWristwatch() const { return m_wristwatch; }
  FlipMenu* GetFlipMenu() const { return m_flipMenu; }
  PresentationManager* GetPresentationManager() const { return m_presentationManager; }
  ConfettiManager* GetConfettiManager() const { return m_confettiManager; }
  AudioRecorder* GetAudioRecorder() const { return m_audioRecorder; }
  HUD* GetHUD() const { return m_hud; }
  DDEHandler* GetDDEHandler() const { return m_ddeHandler; }
  Podium* GetPodium() const { return m_podium; }
  ViewDataSupplier* GetViewDataSupplier() const { return m_viewDataSupplier; }
  ImageRender* GetImageRender() const { return m_imageRender; }
  ImageArc* GetImageArc() const { return m_imageArc; }
  Preview* GetPreview() const { return m_preview; }
  PresentationsDataSupplier* GetPresentationsDataSupplier() const {
    return m_presentationsDataSupplier;
  }
  NNGListener* GetNNGListener() const { return m_nngListener; }
  // Another engine of this user was running when this one was made: it keeps the local
  // channels (IPC, DDE) and the card database, which this one does without.
  bool IsSecondEngine() const { return m_secondEngine; }
  AvatarManager* GetAvatarManager() const { return m_avatarManager; }
  PrimativeMeshRenderer* GetInstancedMeshRenderer() const { return m_instancedMeshRenderer; }
  ConfirmationPrompt* GetConfirmationPrompt() const { return m_confirmationPrompt; }
  MaskOctreeRasterExtractor* GetMaskOctreeExtractor() const { return m_maskOctreeExtractor; }
  S3Handler* GetS3Handler() const { return m_s3Handler; }
  EC2Handler* GetEC2Handler() const { return m_ec2Handler; }
  SSMHandler* GetSSMHandler() const { return m_ssmHandler; }
  LearningModuleState* GetLearningModuleState() const { return m_learningModuleState; }
  CloudXRConcierge* GetCloudXRConcierge() const { return m_cloudXRConcierge; }

  bool HasAttachedProject() const { return m_attachedProject != nullptr; }
  // Deletes the main and then the attached project, then stores `project` as the main one.
  void SetProject(BaseProject* project);
  // Deletes the attached project and stores `project`; the main project stays.
  void SetAttachedProject(VoxelProject* project);
  // Deletes both projects, after the hands' tools have kept their work in progress.
  void CloseProjects();
  // Saves the open projects' databases into their archives while they stay open. False when
  // a save failed: the log has the line (also left in `problem`) and, with `tell`, the HUD
  // says "Not saved: N.ovm (REASON); the project stays open"; that project's archive and
  // live records stay as they were. Projects that save nothing (read-only folders) and kinds
  // packed only at closing count as saved.
  bool SaveOpenProjects(std::string& problem, bool tell = true);
  // Asked before the open projects close at a person's word (the menus' Exit, the project
  // list, the window's close button): saves them, and true when they may close. A failed
  // save keeps them open the first time (false; the HUD says why), so that the person can
  // keep working or try again; the next close saves again and closes whatever the disk
  // does, the records staying in the live database that the next opening reads (the closing
  // itself then says what was not saved). `saved`, when given, tells whether the save held.
  // Without projects: true.
  bool MayCloseProjects(bool* saved = nullptr);
  // The attached project when it is current, else the main project as a volume project;
  // null without a main project.
  VoxelProject* GetCurrentProject() const override;
  // The attached project when it is not current, else the main project as a volume project.
  VoxelProject* GetPreviousProject() const;
  // The main project is in use and the attached project is bound to it.
  bool HasBoundProject() const;
  // Makes the main project current and the attached project bound and not current; neither
  // moves its meshes only.
  void ResetProjectSelection() const;
  // Rebuilds the volume action menu when it is on top.
  void RebuildVolumeMenu() override;

  // Installs a preview; the previous one is neither deleted nor told.
  void SetPreview(Preview* preview) { m_preview = preview; }
  void SetCloseOrvantaFromLayoutManagerCallback(CSharpCallback* callback) {
    m_closeCallback = callback;
  }
  // Asks the host to close the application; without a callback it logs a warning.
  void CloseOrvantaFromLayoutManager();

  void InjectHWND(void* window) { m_hwnd = window; }
  void* GetHWND() const { return m_hwnd; }
  int GetVRamSizeGLint() override { return m_vramSizeGLint; }
  void SetVRamSizeGLint(int query) override { m_vramSizeGLint = query; }
  int GetBuildNumber() const { return m_buildNumber; }
  void SetBuildNumber(int buildNumber) { m_buildNumber = buildNumber; }

  // Reads "fonts/fonts.xml" into the text engine. A missing file or one without
  // "typefaces" is logged and leaves the text engine as it was.
  void LoadFontStyles();

 private:
  void CreateLibraries();
  void CreateManagers(glm::ivec2 dpi);
  // Notes (and says once, in one information line) whether another engine runs.
  void NoteOtherEngine();
  void Destroy();
  // The hands' tools keep their work in progress in an open project before it goes.
  void FinishToolWork();

  QF::EventManager* m_eventManager = nullptr;
  InputManager* m_inputManager = nullptr;
  GeometryRenderer* m_geometryRenderer = nullptr;
  UserGeometrySync* m_userGeometrySync = nullptr;
  VirtualDisplay* m_virtualDisplay = nullptr;
  VirtualDisplay* m_secondVirtualDisplay = nullptr;
  ObjectScene* m_objectScene = nullptr;
  MenuStateMachine* m_menuStateMachine = nullptr;
  QF::IMaterialFactory* m_materialFactory = nullptr;
  QF::VRWorldTransform* m_vrWorldTransform = nullptr;
  RoomManager* m_room = nullptr;
  QuilloraRelay* m_quilloraRelay = nullptr;
  UserAuthenticator* m_userAuthenticator = nullptr;
  LabelTextureFactory* m_labelTextureFactory = nullptr;
  BaseProject* m_project = nullptr;
  VoxelProject* m_attachedProject = nullptr;
  // A close was refused for a failed save since the projects opened (see MayCloseProjects).
  bool m_closeRefusedUnsaved = false;
  VoiceCmd::VoiceCommandManager* m_voiceCommandManager = nullptr;
  VolumeLibrary* m_volumeLibrary = nullptr;
  SupplementalLibrary* m_supplementalLibrary = nullptr;
  NarrationLibrary* m_narrationLibrary = nullptr;
  PresentationLibrary* m_presentationLibrary = nullptr;
  PythonScriptLibrary* m_pythonScriptLibrary = nullptr;
  TeleprompterScriptLibrary* m_teleprompterScriptLibrary = nullptr;
  ShaderSettingLibrary* m_shaderSettingLibrary = nullptr;
  SupplementalFileManager* m_supplementalFileManager = nullptr;
  CardManager* m_cardManager = nullptr;
  QF::Camera* m_camera = nullptr;
  KeyFrameManager* m_keyFrameManager = nullptr;
  VRSelector* m_vrSelector = nullptr;
  MonitorLaser* m_monitorLaser = nullptr;
  ScreenSaver* m_screenSaver = nullptr;
  CaptureManager* m_captureManager = nullptr;
  DroneCamera* m_droneCamera = nullptr;
  Teleprompter* m_teleprompter = nullptr;
  MultiplayerServer* m_localServer = nullptr;
  MultiplayerClient* m_multiplayerClient = nullptr;
  AudioScene* m_audioScene = nullptr;
  NarrationPlayer* m_narrationPlayer = nullptr;
  StateSync::WorldState* m_worldState = nullptr;
  Tablet* m_tablet = nullptr;
  ServerSecretaryRelay* m_serverSecretaryRelay = nullptr;
  Wristwatch* m_wristwatch = nullptr;
  FlipMenu* m_flipMenu = nullptr;
  PresentationManager* m_presentationManager = nullptr;
  ConfettiManager* m_confettiManager = nullptr;
  AudioRecorder* m_audioRecorder = nullptr;
  HUD* m_hud = nullptr;
  DDEHandler* m_ddeHandler = nullptr;
  Podium* m_podium = nullptr;
  ViewDataSupplier* m_viewDataSupplier = nullptr;
  ImageRender* m_imageRender = nullptr;
  ImageArc* m_imageArc = nullptr;
  Preview* m_preview = nullptr;
  // The preview Core made itself: the only one it deletes.
  Preview* m_defaultPreview = nullptr;
  PresentationsDataSupplier* m_presentationsDataSupplier = nullptr;
  NNGListener* m_nngListener = nullptr;
  bool m_secondEngine = false;
  AvatarManager* m_avatarManager = nullptr;
  PrimativeMeshRenderer* m_instancedMeshRenderer = nullptr;
  ConfirmationPrompt* m_confirmationPrompt = nullptr;
  MaskOctreeRasterExtractor* m_maskOctreeExtractor = nullptr;
  S3Handler* m_s3Handler = nullptr;
  EC2Handler* m_ec2Handler = nullptr;
  SSMHandler* m_ssmHandler = nullptr;
  LearningModuleState* m_learningModuleState = nullptr;
  CloudXRConcierge* m_cloudXRConcierge = nullptr;
  CSharpCallback* m_closeCallback = nullptr;
  void* m_hwnd = nullptr;
  int m_vramSizeGLint = 0;
  int m_buildNumber = 0;
};
