// The proofreading tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolscene.h"

class ProofreadToolLogic : public ToolComponent {
 public:
  explicit ProofreadToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class ProofreadToolScene : public ToolScene {
 public:
  explicit ProofreadToolScene(Tool* tool) : ToolScene(tool) {}
};
