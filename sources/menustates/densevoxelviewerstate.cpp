#include "menustates/densevoxelviewerstate.h"

#include "core.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

void DenseVoxelViewerState::Enter() {
  Core* core = GetCore();
  if (!core) return;
  auto* project = new VoxelProject(core, false);
  project->Init();
  core->SetProject(project);
  project->ResetFrameHz();
  if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) voice->PushState(2);
}

void DenseVoxelViewerState::Exit() {
  Core* core = GetCore();
  if (!core) return;
  if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) voice->PopState();
  core->CloseProjects();
}
