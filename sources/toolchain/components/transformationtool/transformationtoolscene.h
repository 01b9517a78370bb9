// TransformationToolScene: the transformation tool's controller model, drawn with the
// surfaces-only and grab flags the logic sets, and, while a point-set mode is on, the tip
// sphere (blue while the second point of a pair is awaited, red otherwise).
// Thread safety: the frame thread.
#pragma once

#include "toolchain/toolscene.h"

class TransformationToolScene : public ToolScene {
 public:
  explicit TransformationToolScene(Tool* tool) : ToolScene(tool) {}
  void DrawWithController(ControllerModel& model, const ControllerPtr& controller,
                          QF::Scene& scene) override;
  // The sphere at the controller's tip; nothing without a controller or project, while
  // key frames are captured or in point-set mode None.
  void DrawTipSphere();

  bool GetSurfacesOnly() const { return m_surfacesOnly; }
  void SetSurfacesOnly(bool on) { m_surfacesOnly = on; }
  bool GetGrabFlag() const { return m_grabFlag; }
  void SetGrabFlag(bool on) { m_grabFlag = on; }

 private:
  bool m_surfacesOnly = false;
  bool m_grabFlag = false;
};
