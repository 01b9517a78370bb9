/* `Core`: the service locator. The host makes one of its own (the data libraries and the card
 * manager, or the full set of managers for a screen size) or reaches the application's; every
 * getter answers the address of a manager Core owns, null for one its shape did not create.
 * A project handed to `SetProject` or `SetAttachedProject` belongs to Core from then on.
 */

%{
#include "core.h"
%}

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

class Core {
 public:
  Core();
  Core(glm::ivec2 dpi, bool full = true);
  ~Core();

  void CloseProjects();
  void CloseOrvantaFromLayoutManager();
  void SetCloseOrvantaFromLayoutManagerCallback(CSharpCallback *callback);
  int GetBuildNumber() const;
  void SetBuildNumber(int buildNumber);
  int GetVRamSizeGLint();
  void SetVRamSizeGLint(int query);
  BaseProject *GetProject();
  VoxelProject *GetCurrentProject() const;
  VoxelProject *GetPreviousProject() const;
  VoxelProject *GetAttachedProject();
  bool HasAttachedProject() const;
  bool HasBoundProject() const;
  void SetProject(BaseProject *project);
  void SetAttachedProject(VoxelProject *project);
  void ResetProjectSelection() const;
  void LoadFontStyles();
  void SetPreview(Preview *preview);

  AudioRecorder *GetAudioRecorder() const;
  AudioScene *GetAudioScene() const;
  AvatarManager *GetAvatarManager() const;
  QF::Camera *GetCamera() const;
  CaptureManager *GetCaptureManager() const;
  CardManager *GetCardManager() const;
  CloudXRConcierge *GetCloudXRConcierge() const;
  ConfettiManager *GetConfettiManager() const;
  ConfirmationPrompt *GetConfirmationPrompt() const;
  DDEHandler *GetDDEHandler() const;
  QuilloraRelay *GetQuilloraRelay() const;
  DroneCamera *GetDroneCamera() const;
  EC2Handler *GetEC2Handler() const;
  QF::EventManager *GetEventManager() const;
  FlipMenu *GetFlipMenu() const;
  GeometryRenderer *GetGeometryRenderer() const;
  HUD *GetHUD() const;
  ImageArc *GetImageArc() const;
  ImageRender *GetImageRender() const;
  InputManager *GetInputManager() const;
  PrimativeMeshRenderer *GetInstancedMeshRenderer() const;
  KeyFrameManager *GetKeyFrameManager() const;
  LabelTextureFactory *GetLabelTextureFactory() const;
  LearningModuleState *GetLearningModuleState() const;
  MultiplayerServer *GetLocalServer() const;
  MaskOctreeRasterExtractor *GetMaskOctreeExtractor() const;
  QF::IMaterialFactory *GetMaterialFactory() const;
  MenuStateMachine *GetMenuStateMachine() const;
  MonitorLaser *GetMonitorLaser() const;
  MultiplayerClient *GetMultiplayerClient() const;
  NNGListener *GetNNGListener() const;
  NarrationLibrary *GetNarrationLibrary() const;
  NarrationPlayer *GetNarrationPlayer() const;
  ObjectScene *GetObjectScene() const;
  Podium *GetPodium() const;
  PresentationLibrary *GetPresentationLibrary() const;
  PresentationManager *GetPresentationManager() const;
  PresentationsDataSupplier *GetPresentationsDataSupplier() const;
  Preview *GetPreview() const;
  PythonScriptLibrary *GetPythonScriptLibrary() const;
  RoomManager *GetRoom() const;
  S3Handler *GetS3Handler() const;
  SSMHandler *GetSSMHandler() const;
  ScreenSaver *GetScreenSaver() const;
  ServerSecretaryRelay *GetServerSecretaryRelay() const;
  ShaderSettingLibrary *GetShaderSettingLibrary() const;
  SupplementalFileManager *GetSupplementalFileManager() const;
  SupplementalLibrary *GetSupplementalLibrary() const;
  Tablet *GetTablet();
  Teleprompter *GetTeleprompter() const;
  TeleprompterScriptLibrary *GetTeleprompterScriptLibrary() const;
  UserAuthenticator *GetUserAuthenticator() const;
  UserGeometrySync *GetUserGeometrySync() const;
  VRSelector *GetVRSelector() const;
  QF::VRWorldTransform *GetVRWorldTransform();
  ViewDataSupplier *GetViewDataSupplier() const;
  VirtualDisplay *GetVirtualDisplay() const;
  VoiceCmd::VoiceCommandManager *GetVoiceCommandManager() const;
  VolumeLibrary *GetVolumeLibrary() const;
  StateSync::WorldState *GetWorldState() const;
  Wristwatch *GetWristwatch() const;
};
