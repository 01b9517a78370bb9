// The main menu's list build, its letter index and its alphabet bar.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <iostream>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "screensaver/screensaver.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
// Builds the main menu's scroll list from the volume or presentation library and links list
// positions to the letter bar. RebuildList runs the chain: CollectItems gathers candidates,
// CompareItems orders them, AddItem clones and places one template per item, and BuildAlphabetBar
// creates the letter buttons last. During this, x and y carry the next free place from item to
// item, m_build holds values looked up once per build, and m_letterPositions receives the list
// position of each section. JumpToLetter and UpdateLetterHighlight later read those positions,
// which are in points, and use ScrollFactor to convert them to and from scroll offsets.
constexpr const char* kMainMenuListLayout = "MainMenu.xml";
constexpr const char* kMainMenuListItemLayout = "MainMenuButtonTemplate.xml";
// The sample project shipped with the program is never listed.
constexpr const char* kMainMenuSampleProject = "VirurIvedo.ovg";
// Grey for the letters not in view.
constexpr const char* kMainMenuLetterGrey = "<c#444444ff>";
constexpr float kMainMenuDisplayShare = 0.8f;

// Both project kinds share the default picture, so a new kind without a case of its own would look
// like a project.
const char* MainMenuPlaceholderOf(MainMenuItemKind kind) {
  switch (kind) {
    case MainMenuItemKind::Presentation:
      return "ovGuy.pvr";
    case MainMenuItemKind::Folder:
      return "folderClosed.pvr";
    case MainMenuItemKind::SyncedFolder:
      return "folderClosedSynced.pvr";
    default:
      return "defaultProjectThumbnail.pvr";
  }
}

bool MainMenuIsFolder(MainMenuItemKind kind) {
  return kind == MainMenuItemKind::Folder || kind == MainMenuItemKind::SyncedFolder;
}

bool MainMenuIsProject(MainMenuItemKind kind) {
  return kind == MainMenuItemKind::DenseProject || kind == MainMenuItemKind::SparseProject;
}

// The parent and the last name of a library folder text (names joined with '\\').
std::pair<std::string, std::string> MainMenuSplitFolder(const std::string& folder) {
  // A nested folder "a\b\c" gives parent "a\b" and name "c". A top-level folder "a" gives an empty
  // parent, which matches the empty m_currentDirectory of the topmost level in CollectItems.
  const size_t cut = folder.rfind('\\');
  if (cut == std::string::npos) return {std::string(), folder};
  return {folder.substr(0, cut), folder.substr(cut + 1)};
}

}  // namespace

void MainMenuState::SetFirstTexture(GUIElement* element,
                                    const std::shared_ptr<QF::Texture>& texture) {
  if (!element) return;
  const std::shared_ptr<QF::Material>& material = element->GetRenderProxy().GetMaterial();
  if (!material) return;
  // The texture list is changed in place, so the new picture shows on everything that uses this
  // material. That is why AddItem gives each thumbnail its own material.
  std::vector<std::shared_ptr<QF::Texture>>& textures = material->GetTextures();
  if (textures.empty())
    textures.push_back(texture);
  else
    textures[0] = texture;
}

std::shared_ptr<QF::Texture> MainMenuState::FirstTexture(GUIElement* element) {
  // The two branches differ in type, so the result is a temporary shared_ptr. Binding it to a
  // const reference keeps it alive until the method returns.
  const std::shared_ptr<QF::Material>& material =
      element ? element->GetRenderProxy().GetMaterial() : nullptr;
  if (!material || material->GetTextures().empty()) return nullptr;
  return material->GetTextures()[0];
}

int32_t MainMenuState::StyleIndex(const char* name) {
  return TextEngine::GetInstance().GetFontStyleIndex(name);
}

std::pair<int, float> MainMenuState::GridColumns(float widthPoints) {
  // For a width of 1000 points, 800 are used and floor(800 / 200.5) gives 3 columns. The 198.5
  // points left over are split between 2 gaps, so the pitch is 99.25 + 200.5 = 299.75, and the
  // last tile ends at 2 * 299.75 + 200.5 = 800, flush with the used width. Below 401 used points
  // there is a single column.
  const float used = widthPoints - (1.0f - kMainMenuDisplayShare) * widthPoints;
  const int columns = std::max(1, int(std::floor(used / kTileWidth)));
  // One column has no gap to spread (the formula would divide by zero).
  if (columns == 1) return {1, kTileWidth};
  return {columns, (used - float(columns) * kTileWidth) / float(columns - 1) + kTileWidth};
}

bool MainMenuState::CompareItems(const MainMenuItem& a, const MainMenuItem& b, int sortDescending) {
  const bool folderA = MainMenuIsFolder(a.kind), folderB = MainMenuIsFolder(b.kind);
  // Decided before the sort direction is looked at, so folders stay on top in both orders.
  if (folderA != folderB) return folderA;
  // std::toupper is undefined for negative values other than EOF, and char may be signed, so bytes
  // of non-ASCII names must pass through unsigned char first.
  const auto upper = [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); };
  // The descending order swaps the operands instead of negating the result. Negation would report
  // equal names as "before" each other, which breaks the strict weak ordering std::stable_sort
  // requires.
  const std::string& first = sortDescending ? b.name : a.name;
  const std::string& second = sortDescending ? a.name : b.name;
  return std::lexicographical_compare(
      first.begin(), first.end(), second.begin(), second.end(), [&](char x, char y) {
        return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
      });
}

float MainMenuState::ScrollFactor() const {
  Core* core = GetCore();
  VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
  // Without a display the factor is 0. UpdateLetterHighlight checks for that before dividing by
  // it, and any new caller that divides must do the same.
  if (!display) return 0.0f;
  const VirtualDisplay::Surface surface = display->GetSurface(0);
  return 2.0f * surface.scale / float(surface.height) / surface.pointsPerPixel.y;
}

GUIElement* MainMenuState::ItemElement(const std::string& name) const {
  GUIElement* list = m_root ? m_root->FindElement("ScrollList") : nullptr;
  if (!list || name.empty()) return nullptr;
  // Inside the items only: an item may share its name with an element of the layout.
  for (const std::unique_ptr<GUIElement>& item : list->GetChildren())
    if (GUIElement* found = item->FindElement(name)) return found;
  return nullptr;
}

std::vector<MainMenuItem> MainMenuState::CollectItems(
    const std::vector<VolumeLibrary::LibraryEntry>& entries) const {
  std::vector<MainMenuItem> items;
  Core* core = GetCore();
  if (!core) return items;
  // Presentations replace folders and projects completely. They ignore m_currentDirectory and the
  // exhibit filter, and are shown under their file name without directory and extension.
  if (m_build.presentations) {
    if (PresentationLibrary* library = core->GetPresentationLibrary())
      for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries())
        items.push_back({MainMenuItemKind::Presentation,
                         boost::filesystem::path(entry.fileName).stem().string(), entry.fileName,
                         false});
    return items;
  }
  VolumeLibrary* library = core->GetVolumeLibrary();
  if (!library) return items;
  // Unsynced folders are collected first. As the later sort is stable, an unsynced folder stays
  // ahead of a synced one whose name compares equal, in both sort directions.
  for (const bool synced : {false, true})
    for (const std::string& folder : library->GetFolders(synced)) {
      const auto [parent, name] = MainMenuSplitFolder(folder);
      // Only direct children are listed: with "a" as the current folder, "a\b" is kept while
      // "a\b\c" is dropped, because its parent is "a\b".
      if (parent != m_currentDirectory) continue;
      items.push_back({synced ? MainMenuItemKind::SyncedFolder : MainMenuItemKind::Folder, name,
                       folder, false});
    }
  std::vector<std::string> keywords;
  const std::string keywordText = ConfigManager::GetStringVariable("exhibitModeKeywords");
  boost::split(keywords, keywordText, boost::is_any_of(","), boost::token_compress_on);
  ScreenSaver* saver = core->GetScreenSaver();
  const bool exhibit = saver && saver->GetIsExhibitMode();
  for (const VolumeLibrary::LibraryEntry& entry : entries) {
    // In exhibit mode a project is listed when at least one keyword occurs somewhere in its notes.
    // The match is case-sensitive, and blanks around the commas of the setting are not trimmed, so
    // they count as part of the keyword. Folders were added above and are not filtered.
    if (exhibit && std::none_of(keywords.begin(), keywords.end(), [&](const std::string& word) {
          return entry.notes.find(word) != std::string::npos;
        }))
      continue;
    if (entry.displayPath != m_currentDirectory) continue;
    items.push_back(
        {entry.type == VolumeLibrary::LibraryEntry::SPARSE ? MainMenuItemKind::SparseProject
                                                           : MainMenuItemKind::DenseProject,
         entry.name, entry.path, entry.isSigned == VolumeLibrary::LibraryEntry::SIGNED});
  }
  return items;
}

void MainMenuState::RebuildList() {
  auto* list = dynamic_cast<ScrollWindow*>(Find("ScrollList"));
  if (!list || !m_itemTemplate) return;
  // This destroys the elements of the previous build, so element pointers into the old list must
  // not be kept across a rebuild.
  list->DeleteChildren();
  m_letterPositions.clear();

  m_build.grid = ConfigManager::GetBoolVariable("useProjectGridView");
  m_build.presentations = ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
  Core* core = GetCore();
  VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
  // This local copy has to outlive the AddItem loop, because m_build.thumbnails stores pointers to
  // the thumbnail strings inside it rather than copies of the texts.
  const std::vector<VolumeLibrary::LibraryEntry> entries =
      library ? library->GetLibraryEntries() : std::vector<VolumeLibrary::LibraryEntry>();
  // An item's thumbnail is that of the library entry of its name (also for a presentation).
  m_build.thumbnails.clear();
  // When several entries share a name, emplace keeps the first one with a non-empty thumbnail, and
  // every item of that name shows its picture.
  for (const VolumeLibrary::LibraryEntry& entry : entries)
    if (!entry.thumbnail.empty()) m_build.thumbnails.emplace(entry.name, &entry.thumbnail);
  std::vector<MainMenuItem> items = CollectItems(entries);
  MenuElements::SetVisible(Find("BackButton"), !m_currentDirectory.empty());
  const int descending = m_sortDescending;
  // Names that differ only in letter case, such as "Scan" and "SCAN", compare equal. The stable
  // sort keeps them in the order they were collected, so they do not trade places between rebuilds
  // of the same data.
  std::stable_sort(items.begin(), items.end(),
                   [descending](const MainMenuItem& a, const MainMenuItem& b) {
                     return CompareItems(a, b, descending);
                   });

  const bool grid = m_build.grid;
  VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
  const VirtualDisplay::Surface surface =
      display ? display->GetSurface(0) : VirtualDisplay::Surface{};
  int columns = 1;
  float pitch = kRowPitch;
  float y = 0.0f;
  if (grid) {
    std::tie(columns, pitch) = GridColumns(float(surface.width) * surface.pointsPerPixel.x);
    y = kGridTop;
  }

  // Must be raised before the loop below, so that the requests AddItem makes carry the new value
  // and late pictures for the deleted elements are dropped. Completions run on this same thread,
  // so none can slip in between the deletion above and this line. The 8-bit counter goes from 255
  // back to 0.
  ++s_menuItemGeneration;
  std::cout << "menuItemGenerationID: " << int(s_menuItemGeneration) << " : "
            << int(s_menuItemGeneration) << std::endl;
  const std::string sample =
      QF::FileSystem::GetAbsolutePath(kMainMenuSampleProject, QF::Location::ProgramData).string();

  // Looked up once: a search of the whole tree per item would walk the growing list.
  m_build.icons = {Find("FirstProjectIcon"), Find("SecondProjectIcon")};
  float x = 0.0f;
  int counter = 1;
  for (const MainMenuItem& item : items) {
    if (item.path == sample) continue;
    // A project whose file is not found stays in the library but gets no list entry. Folders and
    // presentations skip this test.
    if (MainMenuIsProject(item.kind) &&
        !QF::FileSystem::IsFile(item.path, QF::Location::WorkingDir))
      continue;
    // The counter advances only for entries really placed. AddItem derives the grid column from
    // it, so counting the entries skipped above would leave holes in the rows.
    if (AddItem(item, counter, columns, pitch, x, y, list)) ++counter;
  }

  // In the list view y has grown by 85 per item, so 10 items give a length of 850. In the grid,
  // half of the visible height is taken off: with a surface 1000 high and 1 point per pixel,
  // trunc(800 - 25) * 0.5 = 387.5 is subtracted. The maximum keeps a short grid from getting a
  // negative length.
  const float length =
      grid ? std::max(0.0f, y + pitch -
                                std::trunc((kMainMenuDisplayShare * float(surface.height) - 25.0f) *
                                           surface.pointsPerPixel.y) *
                                    0.5f)
           : y;
  list->SetInternalLength(length);
  list->SetSnapSize(grid ? FLT_MIN : kRowPitch);
  // The pointers refer to the local entries, which end with this method, so they are dropped here
  // rather than left dangling in the member.
  m_build.thumbnails.clear();
  // Registration has to wait until the items are in the tree. The letter buttons do not exist yet,
  // so BuildAlphabetBar registers its own content afterwards.
  if (QF::EventManager* events = GetEventManager()) m_root->RegisterEvents(events, 1);
  BuildAlphabetBar();
}

bool MainMenuState::AddItem(const MainMenuItem& item, int counter, int columns, float pitch,
                            float& x, float& y, GUIElement* list) {
  const bool grid = m_build.grid;
  std::unique_ptr<GUIElement> clone = m_itemTemplate->Clone();
  GUIElement* thumbnail = clone->FindElement("thumbnail");
  if (thumbnail) {
    // Every item gets a material of its own, so its picture can be replaced alone.
    const std::shared_ptr<QF::Material>& shared = thumbnail->GetRenderProxy().GetMaterial();
    // The definition is reused from item to item and from build to build, and created anew only
    // when the template's shader differs from the one it was made with.
    if (!m_itemDefinition || (shared && m_itemDefinition->GetShader() != shared->GetShader()))
      m_itemDefinition = QF::MaterialLibrary::GetInstance().CreateDefinition(
          "AutoGenerated Material", shared ? shared->GetShader() : nullptr);
    MenuElements::SetMaterial(
        thumbnail, std::make_shared<QF::Material>("AutoGenerated Material", m_itemDefinition));
  }
  // Recorded before y is advanced below, so the letter points at the top of this item. Folders are
  // left out: they sit above the sorted projects, and their initials would send a letter to the
  // wrong section.
  if (!MainMenuIsFolder(item.kind)) RecordLetter(item.name, y);

  const std::shared_ptr<QF::Texture> placeholder =
      QF::TextureManager::GetInstance().GetTexture(MainMenuPlaceholderOf(item.kind), true);
  GUIElement* button = clone->FindElement("Button");
  if (item.kind == MainMenuItemKind::Presentation)
    MenuElements::SetAction(button, "presentation_action");
  else if (MainMenuIsFolder(item.kind))
    MenuElements::SetAction(button, "folder_action");
  // Only an empty slot takes a placeholder. The icon of a chosen project keeps its picture through
  // a rebuild.
  if (m_firstProject.empty()) SetFirstTexture(m_build.icons[0], placeholder);
  if (m_secondProject.empty()) SetFirstTexture(m_build.icons[1], placeholder);

  // The lookup goes by name alone, so a library thumbnail takes precedence over a presentation's
  // preview. The preview is requested only when no library entry of that name has a picture.
  const auto thumbnailText = m_build.thumbnails.find(item.name);
  if (thumbnail && thumbnailText != m_build.thumbnails.end())
    RequestLibraryThumbnail(*thumbnailText->second, thumbnail);
  else if (thumbnail && m_build.presentations)
    RequestPresentationPreview(item.path, thumbnail);
  if (thumbnail)
    if (const std::shared_ptr<QF::Material>& material = thumbnail->GetRenderProxy().GetMaterial())
      material->GetTextures().push_back(placeholder);
  MenuElements::SetVisible(clone->FindElement("lock"), item.isSigned);

  // The template's own placement is dropped and the clone spans the full list width at height y.
  // In the grid the clones of one row therefore overlap, and the column comes from the button's
  // Left constraint set further down.
  clone->ClearLayoutConstraints();
  clone->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
  clone->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, y);
  clone->AddLayoutConstraint(LayoutConstraint::Right, LayoutConstraint::Abs, 0.0f);

  auto* label = dynamic_cast<Label*>(clone->FindElement("ButtonLabel"));
  GUIElement* number = button ? button->FindElement("Number") : nullptr;
  // ItemElement finds the item by this name. The clone can no longer be searched for "Button"
  // after this, so that lookup has to come earlier.
  if (button) button->SetName(item.name);
  MenuElements::SetVisible(number, false);

  constexpr int32_t kPt = LayoutConstraint::Pt;
  // The tile sizes nest: the thumbnail of 171 has a margin of 2 on both sides within the container
  // of 175, which starts 5 from the left of the button of 180. With a pitch of at least 200.5,
  // neighbouring buttons stay 20.5 points or more apart.
  if (grid) {
    if (thumbnail) {
      thumbnail->SetLayoutConstraint(LayoutConstraint::Width, kPt, 171.0f);
      thumbnail->SetLayoutConstraint(LayoutConstraint::Height, kPt, 171.0f);
      thumbnail->SetLayoutConstraint(LayoutConstraint::Left, kPt, 2.0f);
    }
    if (GUIElement* container = clone->FindElement("thumbnailContainer")) {
      container->ClearLayoutConstraints();
      container->AddLayoutConstraint(LayoutConstraint::Width, kPt, 175.0f);
      container->AddLayoutConstraint(LayoutConstraint::Height, kPt, 175.0f);
      container->AddLayoutConstraint(LayoutConstraint::Left, kPt, 5.0f);
      container->AddLayoutConstraint(LayoutConstraint::Bottom, kPt, 5.0f);
    }
    if (button) {
      button->ClearLayoutConstraints();
      button->AddLayoutConstraint(LayoutConstraint::Width, kPt, 180.0f);
      button->AddLayoutConstraint(LayoutConstraint::Height, kPt, 180.0f);
      button->AddLayoutConstraint(LayoutConstraint::Top, kPt, 0.0f);
      button->AddLayoutConstraint(LayoutConstraint::Left, kPt, x);
      if (GUIElement* lock = button->FindElement("lock"))
        lock->SetLayoutConstraint(LayoutConstraint::Left, kPt, 2.0f);
    }
    if (label) {
      label->SetLayoutConstraint(LayoutConstraint::Left, kPt, 0.0f);
      label->SetLayoutConstraint(LayoutConstraint::Bottom, kPt, -35.0f);
      label->m_alignment = 8 | 2;  // left, bottom
      // Only the caption is cut, to 12 bytes: "Abdomen Study 04" shows as "Abdomen Stud". The
      // button's name and argument keep the full text, so lookups still work.
      label->SetTextAndStyle(item.name.substr(0, 12), StyleIndex("Medium"));
    }
    if (number) {
      number->ClearLayoutConstraints();
      number->AddLayoutConstraint(LayoutConstraint::Width, kPt, 50.0f);
      number->AddLayoutConstraint(LayoutConstraint::Height, kPt, 15.0f);
      number->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, 5.0f);
      number->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, 2.0f);
    }
    // The counter starts at 1. With 3 columns and a pitch of 299.75, items 1 to 3 land at x = 0,
    // 299.75 and 599.5. Item 3 then resets x to 0 and moves y from 50 to 349.75, as rows use the
    // same pitch as columns.
    if (counter % columns != 0) {
      x += pitch;
    } else {
      y += pitch;
      x = 0.0f;
    }
  } else {
    if (label) label->SetTextAndStyle(item.name, StyleIndex("MediumLarge"));
    y += kRowPitch;
  }

  // The chosen projects are remembered by name, not by element, so their accent colour and slot
  // number can be put back on the new elements after each rebuild.
  if (m_twoVolumeMode && (item.name == m_firstProject || item.name == m_secondProject)) {
    const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("Accent");
    MenuElements::SetColor(clone->FindElement("thumbnailContainer"), accent);
    MenuElements::SetVisible(number, true);
    const std::string digit = item.name == m_firstProject ? "1" : "2";
    if (auto* numberLabel = dynamic_cast<Label*>(number)) {
      if (grid)
        numberLabel->SetTextAndStyle(digit, StyleIndex("Heading2"));
      else
        numberLabel->SetText(digit);
    }
    if (!grid && button) MenuElements::SetColor(button->FindElement("Gray"), accent);
  }
  MenuElements::SetArgument(button, item.name);
  list->AddChild(std::move(clone));
  return true;
}

// ---- Letters --------------------------------------------------------------------------------

void MainMenuState::RecordLetter(const std::string& name, float y) {
  if (name.empty()) return;
  // The caller goes through the items in sorted order and emplace ignores a key that exists, so
  // the first item of a section sets its position: "apple" at 85 and "Avocado" at 170 leave "A" at
  // 85. All digits share "#". Names starting with a non-ASCII byte are not recorded, and other
  // ASCII characters get a key of their own even though the bar has no button for it.
  const unsigned char c = static_cast<unsigned char>(name[0]);
  if (std::isdigit(c)) {
    m_letterPositions.emplace("#", y);
  } else if (c < 0x80) {
    m_letterPositions.emplace(std::string(1, char(std::toupper(c))), y);
  }
}

void MainMenuState::BuildAlphabetBar() {
  GUIElement* content = Find("AlphabetContent");
  if (content && m_alphabetTemplate) {
    content->DeleteChildren();
    const int32_t style = StyleIndex("Medium");
    auto add = [&](const std::string& key, float left, float top) {
      std::unique_ptr<GUIElement> clone = m_alphabetTemplate->Clone();
      if (auto* label = dynamic_cast<Label*>(clone->FindElement("ButtonLabel")))
        label->SetTextAndStyle(kMainMenuLetterGrey + key + "</c>", style);
      if (GUIElement* button = clone->FindElement("Button")) {
        MenuElements::SetArgument(button, key);
        button->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, left);
        button->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, top);
        // UpdateLetterHighlight finds the button by its key, so this name must equal the key used
        // in m_letterPositions.
        button->SetName(key);
      }
      content->AddChild(std::move(clone));
    };
    constexpr float kRowZeroTop = 1.4081633f;
    add("^", 2.0f, kRowZeroTop);
    add("#", 6.0f, kRowZeroTop);
    // Two letters share a row: A and B are in row 1, Y and Z in row 13. Rows are 35 * 0.20408164 =
    // 7.142857 apart, so row 1 is at about 8.55 and row 13 at about 94.27. Row 0 of the same
    // formula is kRowZeroTop, which holds "^" and "#".
    for (int i = 0; i < 26; ++i) {
      const int row = 1 + i / 2;
      add(std::string(1, char('A' + i)), i % 2 == 0 ? 2.0f : 6.0f,
          float(row) * 35.0f * 0.20408164f + 0.40816328f + 1.0f);
    }
    if (QF::EventManager* events = GetEventManager()) content->RegisterEvents(events, 1);
  }
  // Added even when the layout has no letter bar, so the map is not empty after a build. An item
  // whose name starts with "^" has already set this key, and emplace leaves its position alone.
  m_letterPositions.emplace("^", 0.0f);
}

void MainMenuState::JumpToLetter(const std::string& key) {
  auto* list = dynamic_cast<ScrollWindow*>(Find("ScrollList"));
  if (!list || key.empty()) return;
  const float factor = ScrollFactor();
  const auto found = m_letterPositions.find(key);
  if (found != m_letterPositions.end()) {
    list->SetScrollOffset(found->second * factor);
    return;
  }
  if (key == "^" || key == "#") {
    list->SetScrollOffset(0.0f);
    return;
  }
  const unsigned char first = static_cast<unsigned char>(key[0]);
  // The map is ordered by key, so the first greater key is the nearest later letter present. With
  // entries for A and F, a jump to "C" goes to F.
  auto substitute =
      std::find_if(m_letterPositions.begin(), m_letterPositions.end(), [first](const auto& entry) {
        return !entry.first.empty() && static_cast<unsigned char>(entry.first[0]) > first;
      });
  if (substitute == m_letterPositions.end())
    substitute = std::max_element(m_letterPositions.begin(), m_letterPositions.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  if (substitute != m_letterPositions.end()) list->SetScrollOffset(substitute->second * factor);
}

void MainMenuState::UpdateLetterHighlight() {
  auto* list = dynamic_cast<ScrollWindow*>(m_root ? m_root->FindElement("ScrollList") : nullptr);
  if (!list || m_letterPositions.empty()) return;
  const float factor = ScrollFactor();
  // Converts the scroll offset back to points, the unit of the recorded positions.
  const float g = factor != 0.0f ? list->GetScrollOffset() / factor : 0.0f;
  auto chosen = m_letterPositions.begin();
  for (auto q = m_letterPositions.begin(); q != m_letterPositions.end(); ++q) {
    const auto p = std::next(q);
    if (p == m_letterPositions.end()) {
      chosen = q;
      break;
    }
    // The one point of slack makes a list scrolled exactly to a section count as that section.
    // With A at 0, B at 170 and C at 255, an offset of 170 fails A's test (170 <= 169) and passes
    // B's (169 <= 170 <= 254). Without the slack, A would still match at 170.
    if (m_sortDescending == 0 && q->second - 1.0f <= g && g <= p->second - 1.0f) {
      chosen = q;
      break;
    }
    // In descending order positions fall as the keys rise, so the section in view belongs to the
    // later key p. With B at 0 and A at 170, an offset of 100 lies between -1 and 169 and selects
    // B.
    if (m_sortDescending != 0 && p->second - 1.0f <= g && g <= q->second - 1.0f) {
      chosen = p;
      break;
    }
  }
  GUIElement* content = m_root->FindElement("AlphabetContent");
  if (!content) return;
  const int32_t style = StyleIndex("Medium");
  for (const auto& [key, position] : m_letterPositions) {
    GUIElement* button = content->FindElement(key);
    auto* label = dynamic_cast<Label*>(button ? button->FindElement("ButtonLabel") : nullptr);
    if (!label) continue;
    const std::string text = key == chosen->first ? key : kMainMenuLetterGrey + key + "</c>";
    // Update calls this method regularly, so a label is set again only when its text changes. The
    // grey text must be built exactly as in BuildAlphabetBar for the comparison to match.
    if (label->GetText() != text) label->SetTextAndStyle(text, style);
  }
}
