// DenseVoxelActionMenuState: the volume action menu over an open project (type 3): channel
// controls, value sliders generated from the current render, colour maps and the transfer
// function, render modes and the three shader presets, time-series playback, the choice
// between the main and the attached project and saving of the visual settings.
//
// The menu works on one project (`m_project`), the Core's current project when entered and
// when the selection changes. GUI actions are dispatched by name through a table filled by
// `Enter`; an action without a handler is logged and ignored. While another menu covers it,
// the menu keeps listening with mask 32 only (the wrist menu's and the project choice's
// echoes). Content rebuilds requested through `m_contentDirty` collapse into one per update.
// While a slider is dragged the menu shows that slider alone and hides views 1-13 of the
// virtual display; the views come back on release, and when the menu goes mid-drag.
// The menu's own code is split by concern: densevoxelactionmenustate.cpp (the state and its
// table), ...channels.cpp, ...sliders.cpp, ...content.cpp and ...modes.cpp beside it.
//
// Ownership: the machine owns the state; the state owns its tree and its templates.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"

class CheckBox;
class DoubleSlider;
class GUIElement;
class Label;
class Slider;
class VirtualDisplay;
class VoxelProject;

namespace QF {
class Texture;
}

class DenseVoxelActionMenuState : public MenuState,
                                  public QF::EventReceiver<QF::BasicEvents::GUIAction>,
                                  public QF::EventReceiver<VoiceCmd::VoiceCommandEvent> {
 public:
  using Action = QF::BasicEvents::GUIAction;
  using Handler = std::function<void(const Action&)>;

  static constexpr const char* kLayout = "VolumeActionMenu.xml";
  // The mask a covered menu keeps listening with, and the wrist menu's echoes use.
  static constexpr uint64_t kPausedGroup = 32;
  // The brightness and thresholds of a channel switched off.
  static constexpr float kChannelOffBrightness = -19.0f;
  static constexpr float kChannelOffThreshold = -4.0f;
  // A thumbnail's decoded file and picture side beyond which the default picture shows.
  static constexpr size_t kMaxThumbnailBytes = size_t(16) << 20;
  static constexpr int kMaxThumbnailSide = 4096;

  explicit DenseVoxelActionMenuState(MenuStateMachine* machine);
  // Shows hidden views again when a slider was held (see SetSliderFocus).
  ~DenseVoxelActionMenuState() override;

  void Enter() override;
  void Exit() override;
  void Update(float seconds) override;
  void Pause() override;
  void Resume() override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 3; }
  void EventReceiver_OnEvent(const Action& action) override;
  // Command kind 3 closes the menu and hands the command on to the other receivers.
  void EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& command) override;

  // ---- the menu as a whole -------------------------------------------------------------------
  void OnClose();
  void OnShowTablet(const Action& action);
  // While `dragging`, only the slider `name` shows, and views 1-13 are hidden; false shows
  // everything again.
  void SetSliderFocus(const std::string& name, bool dragging);
  // Rebuilds sliders, check boxes, palettes, thumbnails and labels from the project.
  void RebuildContent();
  // RebuildContent of the machine's top state when that is this menu (after render settings
  // changed elsewhere: a peer's, or an automatic window or threshold). Null does nothing.
  static void RebuildIfOnTop(MenuStateMachine* machine);

  // ---- channels --------------------------------------------------------------------------------
  void OnChannelSelect(const Action& action);
  void OnChannelCheckBox(const Action& action);
  void OnWristSliderAction(const Action& action);
  void OnAutoThreshold(const Action& action);
  void UpdateChannelButtons();
  // Switch channel `channel` (0-3) back on in the render and show its values in the sliders.
  void RestoreChannelBrightness(int channel);
  void RestoreChannelThresholds(int channel);

  // ---- slider panel ------------------------------------------------------------------------------
  std::unique_ptr<GUIElement> BuildSliderPanel(RenderSchemes::Render& render);
  std::unique_ptr<GUIElement> CreateSlider(const RenderSlider<float>& record, float top);
  std::unique_ptr<GUIElement> CreateDoubleSlider(const RenderSlider<glm::vec2>& record, float top);
  void UpdateDoubleSliderSteps(DoubleSlider* slider, const RenderSlider<glm::vec2>& record) const;
  // Low up, low down, high up, high down: each moves the shown value of a logarithmic unit
  // slider by one data level of `levels`; a step that cannot be computed is -1 (1 % of the
  // range).
  static glm::vec4 DoubleSliderSteps(const RenderSlider<glm::vec2>& record, double levels);
  // The mapped value printed "%.3f " and cut to five characters.
  static std::string FormatFloatSliderValue(const RenderSlider<float>& record);
  static std::string FormatVec2SliderValue(const RenderSlider<glm::vec2>& record, int component);
  static std::string FormatVec3SliderValue(const RenderSlider<glm::vec3>& record, int component);
  // The two labels of a double slider: levels of 8- and 16-bit data, else "%.3f ".
  static std::array<std::string, 2> DoubleSliderLabels(const RenderSlider<glm::vec2>& record,
                                                       int dataType, bool cut);
  // 2^(8t+8) - 1 for the project's data type t.
  double DataLevels() const;
  int DataType() const;

  // ---- slider actions ------------------------------------------------------------------------
  void OnSliderAction(const Action& action);
  void OnDoubleSliderAction(const Action& action);
  // Steps the slider named by the argument: `kind` 0 single up, 1 single down, 2 low up,
  // 3 low down, 4 high up, 5 high down; then runs the slider handler with the new values.
  void OnStepAction(const Action& action, int kind);
  void OnAutoWindow(const Action& action);

  // ---- colour maps and saving --------------------------------------------------------------
  void OnPalette(const Action& action);
  void OnTransferFunction(const Action& action);
  void OnSave(const Action& action);
  void SaveVisualizationSettings();

  // ---- time series -------------------------------------------------------------------------
  void SetFrameLabel(int frame, bool moveSlider);
  void SetAltFrameLabel(int frame, bool moveSlider);
  void RefreshMovieControls();
  void OnPlayMovie(const Action& action);
  void OnLoop(const Action& action);
  void OnPreviousFrame(const Action& action);
  void OnNextFrame(const Action& action);
  void OnFrameHzSlider(const Action& action);
  void OnFrameSlider(const Action& action);
  void OnAltFrameSlider(const Action& action);
  void OnUseAltFrame(const Action& action);

  // ---- render modes and presets ------------------------------------------------------------
  void OnCheckBoxAction(const Action& action);
  void OnShaderPreset(const Action& action);
  void UpdateRenderModeCheckBoxes();
  void UpdateShaderPresetButtons();

  // ---- projects ----------------------------------------------------------------------------
  // The thumbnail of the main (or the attached) project from the volume library; the default
  // picture for an empty, damaged or oversized one. Kept per project and thumbnail text.
  std::shared_ptr<QF::Texture> LoadProjectThumbnail(bool second);
  void OnFirstProjectSettings(const Action& action);
  void OnSecondProjectSettings(const Action& action);
  void OnWristSelection(const Action& action);

  // ---- for tests and tools ---------------------------------------------------------------
  VoxelProject* GetProject() const { return m_project; }
  bool IsContentDirty() const { return m_contentDirty; }
  void SetContentDirty() { m_contentDirty = true; }
  int GetRebuildCount() const { return m_rebuildCount; }
  // The width the project name was last wrapped to.
  int GetNameWrapWidth() const { return m_lastNameWidth; }
  Label* GetValueLabel(const std::string& key) const;
  bool HasHandler(const std::string& action) const { return m_eventHandlers.count(action) != 0; }
  // Whether a slider drag currently keeps views of the display hidden (shared by all menus).
  static bool AreViewsHidden();

 private:
  GUIElement* Find(const char* name) const;
  // The current render of the menu's project; null without one.
  RenderSchemes::Render* CurrentRender() const;
  void FillEventTable();
  // Colours the element with the GUI colour variable.
  void Paint(const char* element, const char* colour) const;
  // The render's sliders as compact JSON to peers (unless a narration plays).
  void ShareUniforms(RenderSchemes::Render& render);
  // The start of a slider event: unsaved changes, the focus mode and the project's adjusting
  // flag. The render to change; null without one.
  RenderSchemes::Render* BeginSliderEvent(const Action& action);
  // The end of a slider event: the key frame again; on release the render to peers and, with
  // `histogram`, the histogram and colocalisation.
  void FinishSliderEvent(RenderSchemes::Render& render, bool released, bool histogram);
  // Palette name and raster to peers, in the menu project's role.
  void SharePalette(const std::string& name);
  // Emits an action on the machine's event manager with `mask`.
  void EmitAction(const Action& action, uint64_t mask);
  // A label of `m_valueLabels` gets `text` in style 3.
  void SetValueLabel(const std::string& key, const std::string& text);
  // The check box "Channel<k>CheckBox" when it exists.
  CheckBox* ChannelCheckBox(int k) const;
  void SetWristChannelOff(int channel, bool off);
  // The channel parsed from an action's argument, 0-3; -1 (with a warning) for anything else.
  static int ChannelArgument(const Action& action);
  void RefreshChannelBlock(GUIElement* block, int index, RenderSchemes::Render& render);
  void LabelChannelBlock(GUIElement* block, int index, int selected);
  void BuildChannelSliders(GUIElement* channelBlock, RenderSchemes::Render& render);
  void BuildCheckBoxes();
  void BuildPaletteList();
  void RefreshThumbnails();
  void ChooseProject(bool second, const Action& action);
  static void ShowHiddenViews(VirtualDisplay* display);

  VoxelProject* m_project = nullptr;
  GUIElement* m_frameLabel = nullptr;
  Slider* m_frameSlider = nullptr;
  GUIElement* m_altFrameLabel = nullptr;
  Slider* m_altFrameSlider = nullptr;
  std::unique_ptr<GUIElement> m_checkBoxTemplate;
  std::unique_ptr<GUIElement> m_dividerTemplate;
  std::unique_ptr<GUIElement> m_sliderTemplate;
  std::unique_ptr<GUIElement> m_doubleSliderTemplate;
  std::unique_ptr<GUIElement> m_channelControlsTemplate;
  std::unique_ptr<GUIElement> m_paletteItemTemplate;
  std::map<std::string, Label*> m_valueLabels;
  std::map<std::string, Handler> m_eventHandlers;
  bool m_contentDirty = false;
  bool m_frameSliderHeld = false;
  // The project's mesh set was in review mode at enter: the first update opens that menu.
  bool m_pushMeshReview = false;
  // This menu hid the views and has not shown them again.
  bool m_holdsViews = false;
  // Another menu covers this one: rebuilt panels are not bound until it resumes.
  bool m_covered = false;
  int m_lastNameWidth = 0;
  // Expires with the menu: callbacks that run later (the save prompt's) check it.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  // Set while the menu tells the wrist menu about a channel switch.
  bool m_echoing = false;
  std::array<glm::vec4, 3> m_panelColors{};
  std::string m_jsonIndentation;
  int m_rebuildCount = 0;
  // Thumbnail textures by project and thumbnail text.
  std::map<std::pair<const void*, std::string>, std::shared_ptr<QF::Texture>> m_thumbnails;
};
