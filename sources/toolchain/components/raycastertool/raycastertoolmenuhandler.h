// RayCasterToolMenuHandler: the ray-caster tool's panel ("RayCasterToolMenu.xml"): the
// intensity-against-distance histogram with its distance thresholds, thickness and volume of
// the measured site, the lock mode, show-rays, skip-preview and cast-on-launch check boxes
// and the box scale. A change of a ray-caster setting on one hand's panel flags the other
// hand's panel through the ray caster's pair of refresh flags (first: the primary hand).
// Thread safety: the frame thread.
#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

class RayCaster;
class RayCasterToolLogic;
class VoxelProject;

class RayCasterToolMenuHandler : public ToolMenuHandler {
 public:
  explicit RayCasterToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}

  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;

  void RefreshHistogram();
  void RefreshThresholdSlider();
  void RefreshTexts();
  void RefreshLockOptions();
  void RefreshCheckBoxes();
  void RefreshBoxScale();

  // "units" for a project without a unit.
  static std::string UnitText(const std::string& unit);

 private:
  VoxelProject* Project() const;
  RayCaster* Caster() const;
  RayCasterToolLogic* Logic() const;
  bool IsPrimary() const;
  void FlagOtherHand();
  template <typename T>
  T* Find(const char* name) const;
};
