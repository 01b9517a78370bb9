// CutPlaneToolMenuHandler: the cut-plane tool's menu ("CutPlaneToolMenu.xml"): a Settings tab
// (slab clipping and width, raw-data patch, orthogonal patches, patch size, angle offset,
// axis snapping, head slab) and a Cuts tab listing the project's cuts (items of
// "CutPlaneItemTemplate.xml", 90 pt per slot) with their colour, select and delete buttons.
//
// The two hands' menus stay in step through the project's CutPlaneManager flags (first: the
// right hand's menu): a menu rebuilds when its flag is set and clears it; a change made here
// sets the other hand's flag. A layout without one of the named elements skips the steps
// that use it, with one warning per element.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "toolchain/toolmenuhandler.h"

class CutPlane;
class VoxelProject;

class CutPlaneToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CutPlaneToolMenuHandler(Tool* tool);
  ~CutPlaneToolMenuHandler() override;

  // "CutPlaneToolMenu.xml", on its Settings tab.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;

  void ResetTabs();
  void Rebuild();
  void SetPatchCheckBox(bool checked);
  void SetSlabClippingCheckBox(bool checked);
  // Clamps `width` to the project's range, shows and stores it. Nothing without a project.
  void SetSlabWidth(float width);
  // Rebuild at the next update; both hands' menus refresh.
  void SetCutListChanged(bool changed);
  // Only the other hand's menu refreshes.
  void NotifyOtherHand();

  int GetCurrentTab() const { return m_currentTab; }
  bool GetListChanged() const { return m_listChanged; }
  // The read-out of a slab width in the project's unit ("2.50 " and the unit, UTF-8 as the
  // text engine reads it).
  static std::string FormatSlabWidth(float width, const std::string& unit);

 private:
  bool IsRight() const;
  VoxelProject* Project() const;
  CutPlane* Logic() const;
  GUIElement* Element(const char* name);
  void SelectTab(int tab);
  void RebuildCuts(VoxelProject* project);
  void RebuildSettings(VoxelProject* project);
  void SetText(const char* name, const std::string& text, bool readOut);
  void SetChecked(const char* name, bool checked);
  void SetColor(GUIElement* element, const char* variable);

  std::unique_ptr<GUIElement> m_itemTemplate;
  bool m_listChanged = false;
  bool m_noProjectShown = false;
  int m_currentTab = 0;
  std::set<std::string> m_reportedMissing;
};
