/*
 * Lists the project's meshes with their review grades and lets the user sort them, pick one or
 * leave review mode. Enter loads the layout, copies the tag map and fills a table of handlers
 * keyed by action name; EventReceiver_OnEvent looks the action up there. Handlers that change what
 * is shown only raise m_needsRefresh, and the next Update rebuilds all rows from m_meshes, the
 * sort fields and the mesh set's current tag. Rows are therefore not replaced while one of their
 * own events is being handled.
 */
#include "menustates/meshreviewmenustate/meshreviewmenustate.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmaterialdefinition.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace {
constexpr const char* kMeshReviewLayout = "MeshReviewMenu.xml";
constexpr const char* kMeshReviewTemplate = "MeshReviewButtonTemplate.xml";
constexpr uint64_t kMeshReviewEveryGroup = 0x7FFFFFFFFFFFFFFFull;
// The UTF-8 bytes of one character. FitLabelText adds it after measuring, so the gap between
// kMaxNameWidth (540) and kCutNameWidth (509) leaves it 31 pixels.
constexpr const char* kMeshReviewEllipsis = "\xE2\x80\xA6";
const glm::ivec4 kMeshReviewSortedHeader(255, 255, 255, 255);
const glm::ivec4 kMeshReviewOtherHeader(150, 150, 150, 200);

// Works byte by byte on its own copy. The cast matters: std::toupper is undefined for negative
// values, which a plain char can hold for bytes of multi-byte characters.
std::string MeshReviewUpper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

MeshReviewMenuState::MeshReviewMenuState(MenuStateMachine* machine)
    : MenuState(machine), m_fontStyle(TextEngine::GetInstance().GetFontStyleIndex("Large")) {}

MeshReviewMenuState::~MeshReviewMenuState() {
  m_buttonTemplate.reset();
  m_meshes.clear();
  m_eventHandlers.clear();
  m_meshSet.reset();
}

std::string MeshReviewMenuState::GradeText(int32_t grade) {
  switch (grade) {
    case 1:
      return "Good";
    case 2:
      return "Bad";
    default:
      return "Unreviewed";
  }
}

void MeshReviewMenuState::Enter() {
  m_root = GUILoader::GetInstance().LoadDOC(kMeshReviewLayout);
  if (QF::EventManager* events = GetEventManager())
    events->Subscribe<QF::BasicEvents::GUIAction>(this, kMeshReviewEveryGroup);
  Core* core = GetCore();
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  // Without a project there is nothing to list: the layout is loaded and the subscription stands,
  // but no refresh is asked for.
  if (!project) return;
  m_project = project;
  m_meshSet = project->GetMeshSetPtr();
  // The map is copied but the tags in it are shared, which is why a changed grade shows after a
  // refresh while an added or deleted mesh does not.
  if (MeshManager* meshes = project->GetMeshManager()) m_meshes = meshes->GetTags();
  m_needsRefresh = true;
  m_buttonTemplate = GUILoader::GetInstance().LoadDOC(kMeshReviewTemplate);
  m_sortDescending = m_sortColumn = 0;
  m_eventHandlers.clear();
  m_eventHandlers["meshReview_update"] = [this](const QF::BasicEvents::GUIAction&) {
    m_needsRefresh = true;
  };
  m_eventHandlers["mesh_action"] = [this](const QF::BasicEvents::GUIAction& a) {
    SelectMesh(a.argument);
  };
  // A click on the column already sorted flips the direction, a click on the other one starts it
  // ascending. From the initial (column 0, descending 0), name gives (0, 1), then type gives (1,
  // 0), and type again gives (1, 1).
  m_eventHandlers["sort_name"] = [this](const QF::BasicEvents::GUIAction&) {
    if (m_sortColumn != 0) {
      m_sortColumn = 0;
      m_sortDescending = 0;
    } else {
      m_sortDescending = 1 - m_sortDescending;
    }
    m_needsRefresh = true;
  };
  m_eventHandlers["sort_type"] = [this](const QF::BasicEvents::GUIAction&) {
    if (m_sortColumn == 1) {
      m_sortDescending = 1 - m_sortDescending;
    } else {
      m_sortColumn = 1;
      m_sortDescending = 0;
    }
    m_needsRefresh = true;
  };
  // Review mode is switched off before the pop, and nothing of this state is touched after it,
  // because the machine owns the state.
  m_eventHandlers["meshReview_return"] = [this](const QF::BasicEvents::GUIAction&) {
    if (m_meshSet) m_meshSet->SetReviewMode(false);
    m_stateMachine->PopState();
  };
}

// However many changes arrive between two frames, they cost one rebuild. The flag is cleared even
// if RebuildList finds no list, so the next attempt waits for the next change.
void MeshReviewMenuState::Update(float) {
  if (!m_needsRefresh) return;
  RebuildList();
  m_needsRefresh = false;
}

void MeshReviewMenuState::Close() {
  m_stateMachine->PopState();
  m_stateMachine->PopState();
}

void MeshReviewMenuState::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const auto found = m_eventHandlers.find(action.action);
  if (found == m_eventHandlers.end()) {
    PrintFunc(1, "Unknown event: %s", action.action.c_str());
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/menustates/meshreviewmenustate", 331);
    return;
  }
  // The handler runs from inside the map, so a handler must not clear or replace m_eventHandlers.
  found->second(action);
}

void MeshReviewMenuState::SelectMesh(const std::string& name) {
  // The name is looked up among the meshes of the project whose mesh set this menu shows,
  // and only while that project is still open.
  Core* core = GetCore();
  if (!core || !m_project || !m_meshSet) return;
  // m_project is a plain pointer and does not keep the project alive. Its address is compared with
  // the open projects first, and only then is it dereferenced.
  if (m_project != core->GetProject() && m_project != core->GetAttachedProject()) return;
  MeshManager* manager = m_project->GetMeshManager();
  if (!manager) return;
  // The tags are fetched anew instead of taken from m_meshes, so a click on a mesh deleted since
  // entry finds nothing and changes nothing.
  const std::map<std::string, std::shared_ptr<MeshTag>> meshes = manager->GetTags();
  const auto found = meshes.find(name);
  if (found == meshes.end()) return;
  m_meshSet->SetCurrentTag(found->second);
  m_needsRefresh = true;
}

std::string MeshReviewMenuState::FitLabelText(const std::string& name,
                                              const std::function<int(const std::string&)>& width) {
  if (width(name) <= kMaxNameWidth) return name;
  std::string cut = name;
  // Measures again after each removed character. If even a single character is too wide the loop
  // ends on the empty string, and the result is the ellipsis alone.
  while (!cut.empty() && width(cut) > kCutNameWidth) {
    // Drop one whole code point: its continuation bytes (10xxxxxx) and its lead byte.
    size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
    // Cutting inside a character would leave invalid UTF-8. For "aé" (3 bytes) end starts at 2, a
    // continuation byte, steps back to 1, and the erase leaves "a".
    cut.erase(end);
  }
  return cut + kMeshReviewEllipsis;
}

std::string MeshReviewMenuState::FitLabelText(const std::string& name) const {
  const int32_t style = m_fontStyle;
  return FitLabelText(name, [style](const std::string& text) {
    return TextEngine::GetInstance().MeasureString(text, glm::ivec4(255), style).x;
  });
}

std::vector<std::pair<std::string, std::string>> MeshReviewMenuState::SortedRows(
    const std::map<std::string, std::shared_ptr<MeshTag>>& meshes, int column, bool descending) {
  std::vector<std::pair<std::string, std::string>> rows;
  // A mesh without a tag is listed as grade 0, "Unreviewed".
  for (const auto& [name, tag] : meshes) rows.emplace_back(name, GradeText(tag ? tag->grade : 0));
  const auto before = [column](const std::pair<std::string, std::string>& a,
                               const std::pair<std::string, std::string>& b) {
    // Grades are compared as text, so ascending order is Bad, Good, Unreviewed and not the order
    // of the numbers.
    return column == 0 ? MeshReviewUpper(a.first) < MeshReviewUpper(b.first) : a.second < b.second;
  };
  // Descending swaps the arguments instead of negating the result: a negated "less" is true for
  // equal rows, which std::sort does not allow. The sort is not stable, so rows of equal grade
  // have no fixed order among themselves.
  if (descending)
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return before(b, a); });
  else
    std::sort(rows.begin(), rows.end(), before);
  return rows;
}

void MeshReviewMenuState::RebuildList() {
  if (!m_root) return;
  auto* list = MenuElements::FindAs<ScrollWindow>(m_root.get(), "ScrollList", kMeshReviewLayout);
  if (!list) return;
  list->DeleteChildren();

  int reviewed = 0;
  for (const auto& [name, tag] : m_meshes)
    if (tag && tag->grade != 0) ++reviewed;
  const int total = int(m_meshes.size());
  if (auto* progress =
          MenuElements::FindAs<Label>(m_root.get(), "ProgressLabel", kMeshReviewLayout))
    progress->SetText("Progress Reviewed: " + std::to_string(reviewed) + " / " +
                      std::to_string(total));

  const std::vector<std::pair<std::string, std::string>> rows =
      SortedRows(m_meshes, m_sortColumn, m_sortDescending != 0);
  const std::shared_ptr<MeshTag> selected = m_meshSet ? m_meshSet->GetCurrentTag() : nullptr;
  // Without a row template no rows are made, but the progress text and the column headers are
  // still brought up to date.
  for (size_t i = 0; i < rows.size() && m_buttonTemplate; ++i) {
    const auto& [name, grade] = rows[i];
    std::unique_ptr<GUIElement> item = m_buttonTemplate->Clone();
    if (GUIElement* icon = MenuElements::Find(item.get(), "icon1", kMeshReviewTemplate)) {
      const std::shared_ptr<QF::Material>& shown = icon->GetRenderProxy().GetMaterial();
      QF::Shader* shader = shown ? shown->GetShader() : nullptr;
      std::shared_ptr<QF::MaterialDefinition> definition =
          shader ? QF::MaterialLibrary::GetInstance().CreateDefinition("AutoGenerated Material",
                                                                       shader)
                 : nullptr;
      std::shared_ptr<QF::Material> material =
          definition ? definition->CreateMaterial("AutoGenerated Material") : nullptr;
      // The icon's texture goes into a material newly made from the same shader, not into the
      // material the clone came with. If any step fails, the icon keeps what it had.
      if (material) {
        icon->GetRenderProxy().SetMaterial(material);
        if (std::shared_ptr<QF::Texture> texture =
                QF::TextureManager::GetInstance().GetTexture("someMeshIcon.pvr", false))
          material->GetTextures().push_back(texture);
      }
    }
    item->ClearLayoutConstraints();
    item->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
    // Row i starts i pitches down: row 3 lies at 180 points.
    item->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, kRowPitch * float(i));
    item->AddLayoutConstraint(LayoutConstraint::Right, LayoutConstraint::Abs, 0.0f);
    item->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Abs, 0.15f);
    if (auto* label = MenuElements::FindAs<Label>(item.get(), "ButtonLabel", kMeshReviewTemplate))
      label->SetTextAndStyle(FitLabelText(name), 1);
    if (auto* status =
            MenuElements::FindAs<Label>(item.get(), "ButtonStatusLabel", kMeshReviewTemplate))
      status->SetTextAndStyle(grade, 1);
    if (GUIElement* button = MenuElements::Find(item.get(), "Button", kMeshReviewTemplate)) {
      MenuElements::SetAction(button, "mesh_action");
      // The argument is the full name, although the label may show a shortened one, because
      // SelectMesh looks the mesh up by exactly this text.
      MenuElements::SetArgument(button, name);
      if (selected && selected->name == name)
        button->GetRenderProxy().SetColor(GUILoader::GetInstance().GetColorVariable("Accent"));
    }
    list->AddChild(std::move(item));
  }

  // UTF-8 for a down triangle (descending) or an up triangle (ascending), put only on the column
  // that is sorted.
  const char* arrow = m_sortDescending ? "\xE2\x96\xBC" : "\xE2\x96\xB2";
  if (auto* name = MenuElements::FindAs<Label>(m_root.get(), "TextName", kMeshReviewLayout)) {
    name->SetTextAndStyle(std::string("<b>Name</b> ") + (m_sortColumn == 0 ? arrow : ""), 3);
    name->m_colour = m_sortColumn == 0 ? kMeshReviewSortedHeader : kMeshReviewOtherHeader;
  }
  if (auto* type = MenuElements::FindAs<Label>(m_root.get(), "TextType", kMeshReviewLayout)) {
    type->SetTextAndStyle(std::string("<b>Status</b> ") + (m_sortColumn == 1 ? arrow : ""), 3);
    type->m_colour = m_sortColumn == 1 ? kMeshReviewSortedHeader : kMeshReviewOtherHeader;
  }
  // SortedRows yields one row per mesh, so total is also the row count: 12 meshes make 720 points.
  list->SetInternalLength(kRowPitch * float(total));
  list->SetSnapSize(kRowPitch);
  // Comes last, when the new rows are already in the tree that is registered.
  if (QF::EventManager* events = GetEventManager()) m_root->RegisterEvents(events, 1);
}
