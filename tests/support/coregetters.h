// Test helper: Core's getters, grouped by the shapes that create them.
#pragma once

#include <vector>

#include "core.h"

namespace OvTest {

// The seven data libraries: every shape has them.
inline std::vector<const void*> CoreLibraries(const Core& core) {
  // The getters' pointers convert to const void*, which lets unrelated library types share one
  // list that a test can walk to check for null. The vector owns nothing, and a null pointer still
  // takes its place, so the length is seven whatever the core holds and an entry's position tells
  // which getter it came from.
  return {core.GetVolumeLibrary(),       core.GetSupplementalLibrary(),
          core.GetNarrationLibrary(),    core.GetPresentationLibrary(),
          core.GetPythonScriptLibrary(), core.GetTeleprompterScriptLibrary(),
          core.GetShaderSettingLibrary()};
}

// Every manager only the full shape creates (the card manager aside: the host's shape has it
// too).
inline std::vector<const void*> CoreManagers(Core& core) {
  // The list is kept by hand: a manager added to the full shape is covered only once its getter is
  // added here, and one that the host's shape creates too does not belong. Null pointers keep
  // their place, as in CoreLibraries, so a test has to look at the entries and not at the size.
  // The pointers are good only while the objects behind them live.
  return {core.GetEventManager(),
          core.GetInputManager(),
          core.GetGeometryRenderer(),
          core.GetUserGeometrySync(),
          core.GetVirtualDisplay(),
          core.GetObjectScene(),
          core.GetMenuStateMachine(),
          core.GetMaterialFactory(),
          core.GetVRWorldTransform(),
          core.GetRoom(),
          core.GetQuilloraRelay(),
          core.GetUserAuthenticator(),
          core.GetLabelTextureFactory(),
          core.GetVoiceCommandManager(),
          core.GetSupplementalFileManager(),
          core.GetCamera(),
          core.GetKeyFrameManager(),
          core.GetVRSelector(),
          core.GetMonitorLaser(),
          core.GetScreenSaver(),
          core.GetCaptureManager(),
          core.GetDroneCamera(),
          core.GetTeleprompter(),
          core.GetLocalServer(),
          core.GetMultiplayerClient(),
          core.GetAudioScene(),
          core.GetNarrationPlayer(),
          core.GetWorldState(),
          core.GetTablet(),
          core.GetServerSecretaryRelay(),
          core.GetWristwatch(),
          core.GetFlipMenu(),
          core.GetPresentationManager(),
          core.GetConfettiManager(),
          core.GetAudioRecorder(),
          core.GetHUD(),
          core.GetDDEHandler(),
          core.GetPodium(),
          core.GetViewDataSupplier(),
          core.GetImageRender(),
          core.GetImageArc(),
          core.GetPreview(),
          core.GetPresentationsDataSupplier(),
          core.GetNNGListener(),
          core.GetAvatarManager(),
          core.GetInstancedMeshRenderer(),
          core.GetConfirmationPrompt(),
          core.GetMaskOctreeExtractor(),
          core.GetS3Handler(),
          core.GetEC2Handler(),
          core.GetSSMHandler(),
          core.GetLearningModuleState(),
          core.GetCloudXRConcierge()};
}

}  // namespace OvTest
