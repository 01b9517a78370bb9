// The cut-plane tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class CutPlane : public ToolComponent {
 public:
  explicit CutPlane(Tool* tool) : ToolComponent(tool) {}
  // Places and draws a remote participant's cut plane; nothing so far.
  void PlaceRemote(float /*angleOffset*/, const glm::mat4& /*pose*/, const glm::vec3& /*position*/,
                   uint8_t /*primary*/) {}
};

class CutPlaneToolScene : public ToolScene {
 public:
  explicit CutPlaneToolScene(Tool* tool) : ToolScene(tool) {}
};

class CutPlaneToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CutPlaneToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "CutPlaneToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("CutPlaneToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
