/*
 * Ties radial section 0 to the visibility of one plot, the one the current project holds for its
 * current data source. A pad press looks the plot up and stores a command bound to it, with the
 * label of the action it would do; RunSection later runs that command. The project and plot are
 * looked up again at each press, and a missing tool, core or project ends the refresh with the
 * section unchanged.
 */
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"

#include "core.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// The plot of a source, or null when the project has none for it.
std::shared_ptr<MVD::Visualization> PlotOf(VoxelProject& project, MVD::DataSource source) {
  // Uses find, so asking for a source adds no map entry. A stored pointer can be null too, so
  // callers test the result.
  auto& plots = project.GetMultivariateDataMap();
  const auto found = plots.find(source);
  return found == plots.end() ? nullptr : found->second;
}

}  // namespace

MultivariateDataToolLogic::MultivariateDataToolLogic(Tool* tool) : ToolComponent(tool) {
  m_section.label = "Hide Scatter Plot";
}

void MultivariateDataToolLogic::Initialize() {
  m_initialized = true;
  m_showIcon = QF::TextureManager::GetInstance().GetTexture("show.pvr", true);
  m_hideIcon = QF::TextureManager::GetInstance().GetTexture("hide.pvr", true);
  SetSection(m_hideIcon, nullptr, "Hide Scatter Plot");
}

void MultivariateDataToolLogic::SetSection(std::shared_ptr<QF::Texture> icon,
                                           std::function<void()> command,
                                           const std::string& label) {
  m_section = {std::move(icon), std::move(command), label};
  if (RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr)
    radial->SetButtonLabel(0, label);
}

void MultivariateDataToolLogic::RunSection() {
  if (m_section.command) m_section.command();
}

bool MultivariateDataToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Pad) {
    if (!m_initialized) Initialize();
    RefreshScatterPlotButton();
  }
  return false;
}

bool MultivariateDataToolLogic::IsUnavailable() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (!project) return true;
  for (MVD::DataSource source :
       {MVD::None, MVD::SavedData, MVD::MaskStatistics, MVD::AnnotatedMasks}) {
    const auto plot = PlotOf(*project, source);
    // One plot with a column is enough, even if its source is not the current one.
    if (plot && !plot->GetDataSet().GetColumns().empty()) return false;
  }
  return true;
}

void MultivariateDataToolLogic::RefreshScatterPlotButton() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (!project) return;
  const std::shared_ptr<MVD::Visualization> plot =
      PlotOf(*project, project->GetCurrentMultivariateDataSource());
  if (!plot) {
    SetSection(nullptr, nullptr, "");
  } else if (plot->IsVisible()) {
    // The lambda holds its own shared pointer: it keeps acting on this plot if the source changes,
    // and keeps it alive until the section is set again. Running it does not flip the label, which
    // waits for the next pad press.
    SetSection(
        m_hideIcon, [plot] { plot->SetVisible(false); }, "Hide Scatter Plot");
  } else {
    SetSection(
        m_showIcon, [plot] { plot->SetVisible(true); }, "Show Scatter Plot");
  }
}
