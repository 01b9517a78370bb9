/*
 * Shows the columns of the current plot as a list of radio buttons and turns clicks on them into
 * axis assignments. GUI events change the plot or the source, and Publish then sends the result to
 * the session, puts the cuboid in the scene and raises the plot's tool flags. Update polls those
 * flags each frame and either reselects the options in the existing items or rebuilds the list.
 * Items, actions and lookups are all keyed by column name, so the names must stay the same between
 * building and use.
 */
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"

#include "core.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"

namespace {

constexpr float kItemPitch = 175.0f;  // points between list items
// Prefix of an item's action; the column name follows, as in "var_mean_size".
constexpr const char* kVariableAction = "var_";

// Gives null for a null root, a missing element and an element of another type alike, so callers
// need one test and can nest lookups.
template <typename T>
T* Find(GUIElement* root, const std::string& name) {
  return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}

}  // namespace

MultivariateDataToolMenuHandler::~MultivariateDataToolMenuHandler() = default;

std::string MultivariateDataToolMenuHandler::SourceLabel(int source, bool afterSwitch) {
  switch (source) {
    case MVD::None:
      return "None";
    case MVD::SavedData:
      return "Annotation";
    case MVD::MaskStatistics:
      return "Mask Statistics";
    case MVD::AnnotatedMasks:
      return afterSwitch ? "Mask Annotation" : "Masks Annotations";
    default:
      return "";
  }
}

VoxelProject* MultivariateDataToolMenuHandler::Project() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetCurrentProject() : nullptr;
}

std::shared_ptr<MVD::Visualization> MultivariateDataToolMenuHandler::CurrentPlot() const {
  VoxelProject* project = Project();
  if (!project) return nullptr;
  auto& plots = project->GetMultivariateDataMap();
  const auto found = plots.find(project->GetCurrentMultivariateDataSource());
  return found == plots.end() ? nullptr : found->second;
}

// The two hands' copies register their items under different masks; without a tool the mask is 16.
uint64_t MultivariateDataToolMenuHandler::HandMask() const {
  return m_tool && m_tool->GetIsPrimary() ? 8 : 16;
}

void MultivariateDataToolMenuHandler::SetSourceLabel(const std::string& text) {
  if (Label* label = Find<Label>(menu, "label_source")) label->SetText(text);
}

GUIElement* MultivariateDataToolMenuHandler::LoadMenu() {
  LoadLayout("MultivariateDataToolMenu.xml");
  if (VoxelProject* project = Project()) {
    SetSourceLabel(SourceLabel(project->GetCurrentMultivariateDataSource(), false));
    BuildVariableList();
  } else {
    SetSourceLabel("");
  }
  return menu;
}

void MultivariateDataToolMenuHandler::ClearList() {
  ScrollWindow* list = Find<ScrollWindow>(menu, "variables_scrollwindow");
  if (!list) return;
  // Items are unregistered while they still exist, before DeleteChildren destroys them.
  for (size_t i = 0; i < list->GetChildCount(); ++i) list->GetChild(i)->UnregisterEvents();
  list->DeleteChildren();
}

int MultivariateDataToolMenuHandler::SelectedOption(const MVD::Visualization& plot,
                                                    const std::string& name) const {
  // An axis holds a column index, or a negative value when it is empty. With axes {2, -1, 0, -1},
  // the name of column 0 gives option 3 and that of column 1 gives 0. The size check skips an
  // index that the present columns no longer reach. Columns that share a name get the same option.
  const glm::ivec4 axes = plot.GetAxisIndex();
  const auto& columns = const_cast<MVD::Visualization&>(plot).GetDataSet().GetColumns();
  for (int j = 0; j < 4; ++j)
    if (axes[j] >= 0 && size_t(axes[j]) < columns.size() &&
        columns[size_t(axes[j])]->GetName() == name)
      return j + 1;
  return 0;
}

void MultivariateDataToolMenuHandler::BuildVariableList() {
  // Cleared before any check, so a source without a plot or columns leaves an empty list, not the
  // previous one's items.
  ClearList();
  ScrollWindow* list = Find<ScrollWindow>(menu, "variables_scrollwindow");
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (!list || !plot) return;
  const auto& columns = plot->GetDataSet().GetColumns();
  const size_t n = columns.size();
  if (n == 0) return;
  // Loaded once and kept; each column gets a clone of it.
  if (!m_itemTemplate)
    m_itemTemplate = GUILoader::GetInstance().LoadDOC("MultivariateDataItemTemplate.xml");
  if (!m_itemTemplate) return;
  Core* core = m_tool->GetCore();
  for (size_t i = 0; i < n; ++i) {
    const std::string name = columns[i]->GetName();
    std::unique_ptr<GUIElement> item = m_itemTemplate->Clone();
    if (Label* label = Find<Label>(item.get(), "var_name")) label->SetText(name);
    if (Label* number = Find<Label>(item.get(), "var_number"))
      number->SetText(std::to_string(i + 1) + "/" + std::to_string(n));
    if (RadioButton* options = Find<RadioButton>(item.get(), "radio_button")) {
      options->m_action = kVariableAction + name;
      // Five options with empty captions, indexes 0 to 4: 0 is no axis, and k stands for axis
      // index k - 1.
      options->SetCheckBoxOptions({1, 5}, SelectedOption(*plot, name), std::vector<std::string>(5),
                                  glm::vec4(-1.0f));
    }
    if (GUIElement* root = item->FindElement("item_root")) {
      root->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, float(i) * kItemPitch);
      root->SetName(name);
    }
    // ReselectAxisOptions reads the column name back from the item, and ChooseAxis finds the item
    // by it.
    item->SetName(name);
    list->AddChild(std::move(item));
  }
  if (core && core->GetEventManager())
    for (size_t i = 0; i < list->GetChildCount(); ++i)
      list->GetChild(i)->RegisterEvents(core->GetEventManager(), HandMask());
  // The length covers every item, so 10 columns give 1750 points; snapping by the same pitch stops
  // the list at item boundaries.
  list->SetInternalLength(float(n) * kItemPitch);
  list->SetSnapSize(kItemPitch);
}

// Changes only the selected options and leaves the items in place. This fits only a list built
// from the current source, which Update checks first.
void MultivariateDataToolMenuHandler::ReselectAxisOptions() {
  ScrollWindow* list = Find<ScrollWindow>(menu, "variables_scrollwindow");
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (!list || !plot) return;
  for (size_t i = 0; i < list->GetChildCount(); ++i) {
    GUIElement* item = list->GetChild(i);
    if (RadioButton* options = Find<RadioButton>(item, "radio_button"))
      options->SelectCheckBoxOption(SelectedOption(*plot, item->GetName()));
  }
}

void MultivariateDataToolMenuHandler::Update(float) {
  if (!menu) return;
  VoxelProject* project = Project();
  if (!project) {
    ClearList();
    SetSourceLabel("");
    return;
  }
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (!plot) return;
  const std::pair<bool, bool> flags = plot->GetToolFlags();
  const bool primary = m_tool->GetIsPrimary();
  // Only this hand's flag counts; unless it is raised, the list stays untouched.
  if (!(primary ? flags.first : flags.second)) return;
  const int source = project->GetCurrentMultivariateDataSource();
  // Reselecting is enough while the list belongs to the same source. SwitchSource sets
  // m_rebuildList to force a full build.
  if (!m_rebuildList && m_listSource == source) {
    ReselectAxisOptions();
  } else {
    BuildVariableList();
    m_rebuildList = false;
    m_listSource = source;
  }
  plot->SetToolFlags({false, false});
}

void MultivariateDataToolMenuHandler::EventReceiver_OnEvent(
    const QF::BasicEvents::GUIAction& action) {
  if (!Project()) return;
  // Matches the prefix at position 0 only. The argument carries the chosen option, and text that
  // is no number becomes 0, the option for no axis.
  if (action.action.rfind(kVariableAction, 0) == 0) {
    // Everything after the prefix, so that names with "_" work.
    ChooseAxis(action.action.substr(std::char_traits<char>::length(kVariableAction)),
               std::atoi(action.argument.c_str()));
  } else if (action.action == "next_source") {
    SwitchSource(true);
  } else if (action.action == "previous_source") {
    SwitchSource(false);
  }
}

void MultivariateDataToolMenuHandler::ChooseAxis(const std::string& name, int option) {
  const std::shared_ptr<MVD::Visualization> plot = CurrentPlot();
  if (!plot) return;
  const bool primary = m_tool->GetIsPrimary();
  plot->SetToolFlags(primary ? std::pair{false, true} : std::pair{true, false});
  ScrollWindow* list = Find<ScrollWindow>(menu, "variables_scrollwindow");
  GUIElement* item = list ? list->FindElement(name) : nullptr;
  RadioButton* options = Find<RadioButton>(item, "radio_button");
  if (!options) return;
  // Read as the option held before this choice; it tells which axis the column gives up.
  const int previous = options->GetSelectedIndex();
  if (option == 0) {
    // Option k is axis k - 1, and -1 empties that axis. With previous at 0 there is nothing to
    // empty.
    if (previous > 0) plot->SetAxisIndex(-1, previous - 1);
    return;
  }
  if (option < 1 || option > 4) return;
  const auto& columns = plot->GetDataSet().GetColumns();
  int column = -1;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i]->GetName() == name) {
      column = int(i);
      break;
    }
  if (column >= 0) {
    // Swap example: axes {0, 1, -1, -1}, and column 0 goes from option 1 to option 2. The holder
    // of axis 1 is column 1, so its item shows option 1 and axis 0 becomes 1; then axis 1 becomes
    // 0, giving {1, 0, -1, -1}. If the column had no axis before, the other column's item drops to
    // option 0 and its axis is simply overwritten below.
    const int other = plot->GetAxisIndex()[option - 1];
    if (other != -1 && size_t(other) < columns.size()) {
      GUIElement* otherItem = list->FindElement(columns[size_t(other)]->GetName());
      if (RadioButton* otherOptions = Find<RadioButton>(otherItem, "radio_button"))
        otherOptions->SelectCheckBoxOption(previous);
      if (previous > 0) plot->SetAxisIndex(other, previous - 1);
    }
    // Comes after the swap, because it overwrites the slot from which the other column was read.
    plot->SetAxisIndex(column, option - 1);
  }
  Publish(plot);
}

// Needs a current project; EventReceiver_OnEvent checks for one before calling. The old plot is
// taken down first, while CurrentPlot still finds it.
void MultivariateDataToolMenuHandler::SwitchSource(bool next) {
  VoxelProject* project = Project();
  Core* core = m_tool->GetCore();
  ObjectScene* scene = core ? core->GetObjectScene() : nullptr;
  if (const std::shared_ptr<MVD::Visualization> plot = CurrentPlot()) {
    if (scene) scene->Remove(plot->GetCuboid(), "Default");
    // Only the plot's objects go: its columns are the project's data.
    plot->ClearInteraction();
  }
  // Steps through 0 to 3 and wraps at both ends: next after 3 is 0, previous before 0 is 3.
  const int current = project->GetCurrentMultivariateDataSource();
  int source;
  if (next)
    source = current >= 3 ? 0 : current + 1;
  else
    source = current <= 0 ? 3 : current - 1;
  if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
    client->UpdateMVDSource(uint8_t(source));
  // Labelled from the value just computed, not from the project's current source.
  SetSourceLabel(SourceLabel(source, true));
  if (source == MVD::MaskStatistics || source == MVD::AnnotatedMasks)
    project->GetOctree()->SetCountVolume(true);
  // The items belong to the old source's columns, so the next flagged Update must build new ones.
  m_rebuildList = true;
  auto& plots = project->GetMultivariateDataMap();
  const auto found = plots.find(MVD::DataSource(source));
  if (found != plots.end() && found->second) Publish(found->second);
}

void MultivariateDataToolMenuHandler::Publish(const std::shared_ptr<MVD::Visualization>& plot) {
  Core* core = m_tool->GetCore();
  if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr) {
    client->UpdateMVDTransform(plot->GetCuboid()->GetTransform());
    client->UpdateMVDAxisIndex(plot->GetAxisIndex());
  }
  if (ObjectScene* scene = core ? core->GetObjectScene() : nullptr) {
    // Once in the group, however often the plot is published.
    scene->Remove(plot->GetCuboid(), "Default");
    scene->Add(plot->GetCuboid(), "Default");
  }
  // Rebuilt before both flags go up, so a menu that reacts to them reads a finished plot.
  plot->Rebuild();
  plot->SetToolFlags({true, true});
}
