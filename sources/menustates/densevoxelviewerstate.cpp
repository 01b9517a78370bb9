#include "menustates/densevoxelviewerstate.h"

#include <memory>

#include "core.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

void DenseVoxelViewerState::Enter() {
  Core* core = GetCore();
  if (!core) return;
  // Core takes the project only once it is initialised: a throwing Init leaks nothing.
  auto project = std::make_unique<VoxelProject>(core, false);
  project->Init();
  VoxelProject* raw = project.release();
  core->SetProject(raw);
  raw->ResetFrameHz();
  if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) {
    voice->PushState(2);
    m_voiceStatePushed = true;
  }
}

void DenseVoxelViewerState::Exit() {
  Core* core = GetCore();
  if (!core) return;
  // An entry that failed before its voice state leaves the voice stack alone.
  if (m_voiceStatePushed)
    if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) voice->PopState();
  m_voiceStatePushed = false;
  core->CloseProjects();
}
