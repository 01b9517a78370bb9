// MainMenuState: the main menu (type 1): the list of what the user can open.
//
// It shows the current folder of the volume library (its sub-folders first, then its
// projects) or, switched over, every presentation of the presentation library, as a list or
// as a grid of thumbnails ("useProjectGridView"), sorted A to Z or Z to A, with a letter bar
// beside it that jumps to a first letter and highlights the section in view. From it the user
// enters and leaves folders, relocates a moved project file, plays a presentation, and opens
// one project or, in two-project mode, two (the second attached beside the first); an open
// project is first offered a save of its settings. Opening pushes the volume viewer and the
// volume action menu over this state, which stays paused below them.
//
// The layout is "Menus/MainMenu.xml" with the templates "MainMenuButtonTemplate.xml" (one per
// item), "AlphabetButtonTemplate.xml" (one per letter) and "FilterCheckBoxTemplate.xml".
// Item buttons are named after their item and carry the name as their argument, so action,
// hover and highlight find an item by its name.
//
// Pictures: placeholders come from the texture manager's cache; a library thumbnail (Base64
// of an image file) is decoded from Base64 on the shared task pool and uploaded by its
// completion, one per completion, on the frame thread. Every request carries the value of a
// generation counter shared by all main menus (8 bits), raised by each list build and each
// exit; a completion whose value is no longer current does nothing, so a rebuilt list never
// shows a picture of an earlier one. Thumbnail texts are outside input: an image that does
// not read or is larger than 1024 pixels a side keeps its placeholder.
//
// Ownership: the machine owns the state; the state owns its tree and the two templates.
// Prompt answers that arrive after the state is gone do nothing.
// Thread safety: the frame thread (only the Base64 decoding runs on a pool worker, on its
// own copy of the text).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/button.h"

class Raster;

namespace QF {
class MaterialDefinition;
class Texture;
}  // namespace QF

// What one entry of the list is (the values are fixed: the tests and peers name them).
enum class MainMenuItemKind : int32_t {
  DenseProject = 1,
  SparseProject = 2,
  Presentation = 3,
  Folder = 4,
  SyncedFolder = 5,
};

// One candidate of a list build.
struct MainMenuItem {
  MainMenuItemKind kind = MainMenuItemKind::DenseProject;
  std::string name;  // shown, sorted by, the button's name and argument
  std::string path;  // folder text, project file or presentation file name
  bool isSigned = false;
};

class MainMenuState : public MenuState,
                      public QF::EventReceiver<QF::BasicEvents::GUIAction>,
                      public QF::EventReceiver<GUIHoverEvent> {
 public:
  // Layout of the list view and of the grid, in points.
  static constexpr float kRowPitch = 85.0f;
  static constexpr float kTileWidth = 200.5f;
  static constexpr float kGridTop = 50.0f;
  // Thumbnails larger than this many pixels a side are refused (they are 135 x 135).
  static constexpr int kMaxThumbnailSide = 1024;

  // Columns and column pitch of the grid for a display `widthPoints` wide: 0.8 of the width
  // holds floor(U / 200.5) columns (at least one) with the width left over spread between
  // them; a single column has the tile pitch.
  static std::pair<int, float> GridColumns(float widthPoints);
  // Whether item a goes before item b: folders first in either order, then the names
  // compared byte by byte after upper-casing each ASCII letter.
  static bool CompareItems(const MainMenuItem& a, const MainMenuItem& b, int sortDescending);
  // The generation counter of the thumbnail requests.
  static uint8_t GetMenuItemGeneration() { return s_menuItemGeneration; }

  explicit MainMenuState(MenuStateMachine* machine);
  // Raises the generation (pictures still loading for this tree land nowhere).
  ~MainMenuState() override;

  // Loads the layout and templates, subscribes both receivers, sets the view and
  // presentation switches from the settings and pushes voice state 1.
  void Enter() override;
  // Raises the generation and pops the voice state.
  void Exit() override;
  // Rebuilds the list when asked (or when the grid's display width changed) and highlights
  // the letter in view.
  void Update(float seconds) override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 1; }

  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void EventReceiver_OnEvent(const GUIHoverEvent& hover) override;

  // ---- The list ------------------------------------------------------------------------------
  // Fills "ScrollList" with the items of the current folder (or the presentations), the
  // letter index and the alphabet bar, and starts loading the thumbnails.
  void RebuildList();
  // ---- Letters -------------------------------------------------------------------------------
  // Scrolls the list to the first item of `key` (a letter, "#" for digits, "^" for the top).
  void JumpToLetter(const std::string& key);
  // Shows the letter of the section in view in the label's own colour, the others in grey.
  void UpdateLetterHighlight();
  // ---- Opening -------------------------------------------------------------------------------
  // A project item was clicked: opened (after the save prompt when a project is open) or,
  // in two-project mode, put into the slot that is next.
  void OnProjectItem(const std::string& name);
  // Opens both chosen projects; nothing unless both slots are filled.
  void ConfirmSelection();
  // Tells the session, pushes the viewer and opens the library entry `first` (and `second`
  // attached beside it when not empty), then the volume action menu. A file that does not
  // open leaves the menus at the empty base state with no project.
  // May delete this state (when opening fails): the caller touches nothing of it afterwards.
  void OpenProjects(std::string first, std::string second);
  // Saves the open projects' settings, says so, and opens `name`.
  void SaveSettingsAndOpen(const std::string& name);

  // ---- Read by tests and the mirror ----------------------------------------------------------
  const std::string& GetCurrentDirectory() const { return m_currentDirectory; }
  int GetSortDescending() const { return m_sortDescending; }
  bool GetNeedsRebuild() const { return m_needsRebuild; }
  bool GetTwoVolumeMode() const { return m_twoVolumeMode; }
  bool GetPickFirst() const { return m_pickFirst; }
  bool GetPickSecond() const { return m_pickSecond; }
  const std::string& GetFirstProject() const { return m_firstProject; }
  const std::string& GetSecondProject() const { return m_secondProject; }
  const std::map<std::string, float>& GetLetterPositions() const { return m_letterPositions; }
  // GUI units of scroll offset per point of list position (the display view is 2 high).
  float ScrollFactor() const;

 private:
  using Action = std::function<void(const QF::BasicEvents::GUIAction&)>;
  // The first texture of the element's material (replaced, or added to an empty list).
  static void SetFirstTexture(GUIElement* element, const std::shared_ptr<QF::Texture>& texture);
  static std::shared_ptr<QF::Texture> FirstTexture(GUIElement* element);
  static int32_t StyleIndex(const char* name);
  void FillActions();
  void SetUpFilterBox();
  GUIElement* Find(const char* name) const;
  // The enclosing folder of the current one; the library joins folder names with '\\'.
  void EnterFolder(const std::string& name);
  void LeaveFolder();
  void ToggleGridView();
  void TogglePresentations();
  void ToggleTwoVolumeMode();
  void RelocateProject(const std::string& name);
  // The candidates of the current folder or the presentations, unsorted.
  std::vector<MainMenuItem> CollectItems(
      const std::vector<VolumeLibrary::LibraryEntry>& entries) const;
  // One list entry from the template; false when the item is skipped.
  bool AddItem(const MainMenuItem& item, int counter, int columns, float pitch, float& x, float& y,
               GUIElement* list);
  void RecordLetter(const std::string& name, float y);
  void BuildAlphabetBar();
  // The first two slots' highlight of an item element.
  void Highlight(const std::string& name);
  void Unhighlight(const std::string& name);
  void SwapSlots(const std::string& clicked, const std::string& other);
  void OnProjectItemTwoVolume(const std::string& name);
  // Shows the save prompt; `open` opens without saving, `save` saves first.
  void PromptSave(std::function<void()> open, std::function<void()> save);
  // The element of an item: the button named after it.
  GUIElement* ItemElement(const std::string& name) const;
  // Thumbnail requests: a library thumbnail (Base64 of an image file) or a presentation's
  // preview, landing in `thumbnail`'s material.
  void RequestLibraryThumbnail(const std::string& base64, GUIElement* thumbnail);
  void RequestPresentationPreview(const std::string& fileName, GUIElement* thumbnail);

  std::string m_currentDirectory;
  int m_sortDescending = 0;
  bool m_needsRebuild = false;
  bool m_twoVolumeMode = false;
  bool m_pickFirst = false;
  bool m_pickSecond = false;
  std::map<std::string, float> m_letterPositions;
  float m_gridWidth = 0.0f;
  std::unique_ptr<GUIElement> m_itemTemplate;
  std::unique_ptr<GUIElement> m_alphabetTemplate;
  std::string m_firstProject;
  std::string m_secondProject;
  std::map<std::string, Action> m_actions;
  // The material definition of this build's item pictures (one material per item).
  std::shared_ptr<QF::MaterialDefinition> m_itemDefinition;
  // What one list build looks up once: the two settings, the slot icons and the library's
  // thumbnail texts by entry name (pointing into the build's copy of the entries).
  struct Build {
    bool grid = false;
    bool presentations = false;
    std::array<GUIElement*, 2> icons{};
    std::unordered_map<std::string, const std::string*> thumbnails;
  } m_build;
  // The placeholders Enter asks for, held so that the texture cache keeps them.
  std::vector<std::shared_ptr<QF::Texture>> m_placeholders;
  bool m_voiceStatePushed = false;
  // Held by prompt answers: empty once the state is gone.
  std::shared_ptr<MainMenuState*> m_self = std::make_shared<MainMenuState*>(this);

  static uint8_t s_menuItemGeneration;
};

// Thumbnail pictures, usable off the frame thread.
namespace MainMenuThumbnail {
// Width and height of an image file held in `bytes`; false when it is not an image stb_image
// reads or a side exceeds `maxSide` (the pixels are not decoded).
bool ImageSize(const std::string& bytes, int maxSide, int& width, int& height);
// A texture of the image (8-bit RGBA, sRGB with alpha, linear filtering); null when the
// bytes do not pass `ImageSize`. REQUIRES: the GL context's thread.
std::shared_ptr<QF::Texture> UploadImage(const std::string& bytes);
// The same for pictures up to `maxSide` pixels a side.
std::shared_ptr<QF::Texture> UploadImage(const std::string& bytes, int maxSide);
// A texture of a presentation preview (8-bit RGB, sRGB, nearest filtering, clamped); null
// unless the raster is 8-bit RGB of 2 dimensions with as many bytes as its size needs.
// REQUIRES: the GL context's thread.
std::shared_ptr<QF::Texture> UploadPreview(const Raster& raster);
}  // namespace MainMenuThumbnail
