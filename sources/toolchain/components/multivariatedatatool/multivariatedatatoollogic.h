// MultivariateDataToolLogic: the multivariate data tool's radial button. A touchpad press
// sets radial section 0 to hide or show the scatter plot of the current project's current
// data source ("Hide Scatter Plot" / "Show Scatter Plot"), or empties it when that source has
// no plot. The tool is unavailable without a current volume project or without any plot
// that has a column.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolchain/tool.h"

namespace MVD {
class Visualization;
}
namespace QF {
class Texture;
}

class MultivariateDataToolLogic : public ToolComponent {
 public:
  // Radial section 0: its icon, its command (empty: nothing bound) and its label.
  struct Section {
    std::shared_ptr<QF::Texture> icon;
    std::function<void()> command;
    std::string label;
  };

  explicit MultivariateDataToolLogic(Tool* tool);

  // Loads the show and hide icons (with a GL context) and puts section 0 at "Hide Scatter
  // Plot" with an empty command. Runs once, at the first press if no one called it before.
  void Initialize();
  // The touchpad refreshes section 0; never consumes the press.
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "plot data: saved data or mask statistics of the project";
  }
  void RefreshScatterPlotButton();

  const Section& GetSection() const { return m_section; }
  // Runs what choosing section 0 runs.
  void RunSection();

 private:
  void SetSection(std::shared_ptr<QF::Texture> icon, std::function<void()> command,
                  const std::string& label);

  std::shared_ptr<QF::Texture> m_showIcon;
  std::shared_ptr<QF::Texture> m_hideIcon;
  Section m_section;
  bool m_initialized = false;
};
