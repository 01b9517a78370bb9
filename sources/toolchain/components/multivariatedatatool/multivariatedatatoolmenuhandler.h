// MultivariateDataToolMenuHandler: the multivariate data tool's menu
// ("MultivariateDataToolMenu.xml"): the current data source ("label_source", switched with
// "next_source" and "previous_source" through the session) and one item per column of its plot
// ("MultivariateDataItemTemplate.xml" in "variables_scrollwindow", 175 points apart), whose
// five options put the column on no axis or on axis 1 to 4. Choosing an axis that another
// column holds swaps the two. The two hands' copies keep each other current through the
// plot's pair of tool flags (first: the right hand's menu).
// Every operation follows the current project (`Core::GetCurrentProject`).
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

namespace MVD {
class Visualization;
}
class VoxelProject;

class MultivariateDataToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MultivariateDataToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  ~MultivariateDataToolMenuHandler() override;

  // Loads the menu, shows the current source and builds the list.
  GUIElement* LoadMenu() override;
  void Update(float seconds) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

  void BuildVariableList();
  void ReselectAxisOptions();

  // The label of a source when the menu is built, and after a switch.
  static std::string SourceLabel(int source, bool afterSwitch);

 private:
  VoxelProject* Project() const;
  std::shared_ptr<MVD::Visualization> CurrentPlot() const;
  void ClearList();
  void SetSourceLabel(const std::string& text);
  // The option a column's item should show: 1 + the first axis holding a column of that
  // name, else 0.
  int SelectedOption(const MVD::Visualization& plot, const std::string& name) const;
  void ChooseAxis(const std::string& name, int option);
  void SwitchSource(bool next);
  void Publish(const std::shared_ptr<MVD::Visualization>& plot);
  uint64_t HandMask() const;

  std::unique_ptr<GUIElement> m_itemTemplate;
  int m_listSource = 0;
  bool m_rebuildList = false;
};
