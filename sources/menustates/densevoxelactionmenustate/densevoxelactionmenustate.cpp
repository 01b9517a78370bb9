// The volume action menu as a whole: templates, entering, the frame update, pausing, the
// event table and its dispatch, voice commands, closing, the tablet and the slider focus.
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/keyframevideo.h"
#include "core.h"
#include "foundation/meshset/meshset.h"
#include "menustates/colorswitchmenustate/colorswitchmenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/meshreviewmenustate/meshreviewmenustate.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfvr/qfcamera.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Views 1-13 hidden by a slider drag, shared by every menu state, and what they showed.
constexpr int kFocusViews = 14;
// Being shared, the flag also keeps a second drag from saving views that are already hidden. Each
// menu's m_holdsViews tells whether that menu did the hiding.
bool s_viewsHidden = false;
// Indexed by view number; entry 0 stays unused, because view 0 is not touched by a drag.
std::array<bool, kFocusViews> s_savedViews{};

// The colour as `RenderProxy::SetColor` takes it back (display, not linear).
glm::vec4 DisplayColour(const glm::vec4& linear) {
  // The exponent is 1 / 2.2, so a linear 0.5 becomes about 0.73, while 0 and 1 stay as they are.
  // Alpha is not a colour component and passes unchanged.
  const float g = 0.45454544f;
  return glm::vec4(std::pow(linear.r, g), std::pow(linear.g, g), std::pow(linear.b, g), linear.a);
}

}  // namespace

// Loads the templates once for the life of the state. The check box template is not among them:
// Enter() cuts it out of the menu's own layout.
DenseVoxelActionMenuState::DenseVoxelActionMenuState(MenuStateMachine* machine)
    : MenuState(machine) {
  GUILoader& loader = GUILoader::GetInstance();
  m_dividerTemplate = loader.LoadDOC("DividerTemplate.xml");
  // The palette may be the root of its document or a child of it. In the second case only the
  // child is kept, and the rest of the document is freed at the end of this statement.
  if (std::unique_ptr<GUIElement> palette = loader.LoadDOC("PaletteItemTemplate.xml"))
    m_paletteItemTemplate = palette->GetName() == "Palette" ? std::move(palette)
                                                            : palette->RemoveChildByName("Palette");
  m_sliderTemplate = loader.LoadDOC("SliderTemplate.xml");
  m_doubleSliderTemplate = loader.LoadDOC("DoubleSliderTemplate.xml");
  m_channelControlsTemplate = loader.LoadDOC("ChannelControls.xml");
}

DenseVoxelActionMenuState::~DenseVoxelActionMenuState() {
  // A menu that goes while its slider is held must not leave the views hidden.
  if (m_holdsViews) ShowHiddenViews(m_stateMachine ? m_stateMachine->GetVirtualDisplay() : nullptr);
  m_checkBoxTemplate.reset();
  m_dividerTemplate.reset();
  m_paletteItemTemplate.reset();
  m_sliderTemplate.reset();
  m_doubleSliderTemplate.reset();
  m_channelControlsTemplate.reset();
  m_eventHandlers.clear();
  m_valueLabels.clear();
  m_thumbnails.clear();
}

bool DenseVoxelActionMenuState::AreViewsHidden() { return s_viewsHidden; }

// Does nothing when no views are hidden, so release, exit and destruction can all call it. The
// flag is cleared even without a display, so that a later drag can hide and save the views afresh.
void DenseVoxelActionMenuState::ShowHiddenViews(VirtualDisplay* display) {
  if (!s_viewsHidden) return;
  s_viewsHidden = false;
  if (!display) return;
  for (int view = 1; view < kFocusViews; ++view) display->SetViewVisible(view, s_savedViews[size_t(view)]);
}

GUIElement* DenseVoxelActionMenuState::Find(const char* name) const {
  return MenuElements::Find(m_root.get(), name, kLayout);
}

// Null without a project, without render schemes or without a current render; callers test the
// result before they use it.
RenderSchemes::Render* DenseVoxelActionMenuState::CurrentRender() const {
  RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
  return schemes ? schemes->GetCurrentRender() : nullptr;
}

void DenseVoxelActionMenuState::Paint(const char* element, const char* colour) const {
  MenuElements::SetColor(Find(element), GUILoader::GetInstance().GetColorVariable(colour));
}

void DenseVoxelActionMenuState::EmitAction(const Action& action, uint64_t mask) {
  if (QF::EventManager* events = GetEventManager()) events->Emit(action, mask);
}

Label* DenseVoxelActionMenuState::GetValueLabel(const std::string& key) const {
  const auto found = m_valueLabels.find(key);
  return found == m_valueLabels.end() ? nullptr : found->second;
}

// Loads the layout, subscribes, sets up the sliders and then builds the content, which needs the
// root and the check box template in place. Without a project it returns before all of this,
// leaving the root empty; Update() then does nothing either.
void DenseVoxelActionMenuState::Enter() {
  Core* core = GetCore();
  m_project = core ? core->GetCurrentProject() : nullptr;
  if (!m_project) return;
  // The review menu goes over the finished menu, in the first update: pushed from here it
  // would be covered by this menu's own subscriptions.
  const std::shared_ptr<MeshSet> meshes = m_project->GetMeshSetPtr();
  m_pushMeshReview = meshes && meshes->IsReviewMode();

  m_root = GUILoader::GetInstance().LoadDOC(kLayout);
  if (QF::EventManager* events = GetEventManager()) {
    events->Subscribe<Action>(this, kEveryGroup);
    events->Subscribe<VoiceCmd::VoiceCommandEvent>(this, kEveryGroup);
  }
  if (auto* rate = MenuElements::FindAs<Slider>(m_root.get(), "FrameHzSlider", kLayout)) {
    rate->SetValue(1.0f);
    // The upper end lies half a step below the end index, so the slider cannot reach that index:
    // an end of 6 gives a range of 0 to 5.5.
    rate->SetRange(0.0f, float(m_project->GetFrameHzIndexEnd()) - 0.5f);
    rate->SetValue(float(m_project->GetFrameHzIndex()));
  }
  m_frameSliderHeld = false;
  // Frames count from 0, so ten frames give sliders running from 0 to 9.
  const float lastFrame = float(m_project->GetFrameCount() - 1);
  m_frameSlider = MenuElements::FindAs<Slider>(m_root.get(), "FrameSlider", kLayout);
  m_frameLabel = Find("Framelabel");
  if (m_frameSlider) m_frameSlider->SetRange(0.0f, lastFrame);
  m_altFrameSlider = MenuElements::FindAs<Slider>(m_root.get(), "AltFrameSlider", kLayout);
  m_altFrameLabel = Find("AltFrameLabel");
  if (m_altFrameSlider) m_altFrameSlider->SetRange(0.0f, lastFrame);
  // The prototype is taken out of the tree before the content is built, so it does not appear in
  // the menu as a box of its own. Its events are unregistered for the same reason: it must not
  // answer input.
  if (m_root) m_checkBoxTemplate = m_root->RemoveChildByName("CheckBoxTemplate");
  if (m_checkBoxTemplate) m_checkBoxTemplate->UnregisterEvents();
  if (core->GetAttachedProject()) Paint("ThumbnailBackground", "Accent");
  SetFrameLabel(m_project->GetCurrentFrameId(), true);
  SetAltFrameLabel(m_project->GetAltFrameId(), true);
  RebuildContent();
  // SetSliderFocus() hands these colours back to the panels, so they are read here, before a drag
  // can change them. The order is fixed: entry 0 is used for the background, 1 for the slider
  // panel and 2 for the slider box. m_panelColors must not hold more entries than there are names.
  const char* panels[] = {"Background", "SliderPanel", "SliderBox"};
  for (size_t i = 0; i < m_panelColors.size(); ++i)
    if (GUIElement* panel = Find(panels[i]))
      m_panelColors[i] = DisplayColour(panel->GetRenderProxy().GetColor());
  m_jsonIndentation.clear();
  FillEventTable();
}

// Maps each action name to its handler. A name not entered here ends in the "Unknown event"
// message of EventReceiver_OnEvent(), so a new button or slider action needs a line in this table.
void DenseVoxelActionMenuState::FillEventTable() {
  m_eventHandlers.clear();
  // Wraps a member function as a table entry. The entry holds this menu's address, so the table
  // must not be used after the menu is gone.
  auto bind = [this](void (DenseVoxelActionMenuState::*handler)(const Action&)) -> Handler {
    return [this, handler](const Action& action) { (this->*handler)(action); };
  };
  // Only marks the content; the next Update() rebuilds it. Several requests in one frame thus cost
  // one rebuild, and no elements are replaced while one of their own events is still being
  // handled.
  auto dirty = [this](const Action&) { m_contentDirty = true; };
  m_eventHandlers["volaction_close"] = [this](const Action&) { OnClose(); };
  m_eventHandlers["palette"] = bind(&DenseVoxelActionMenuState::OnPalette);
  m_eventHandlers["volaction_loop"] = bind(&DenseVoxelActionMenuState::OnLoop);
  m_eventHandlers["use_alt_frame"] = bind(&DenseVoxelActionMenuState::OnUseAltFrame);
  m_eventHandlers["mm_help"] = [this](const Action&) { m_stateMachine->PushState<HelpMenuState>(); };
  m_eventHandlers["volaction_play_movie"] = bind(&DenseVoxelActionMenuState::OnPlayMovie);
  m_eventHandlers["volaction_previous_frame"] = bind(&DenseVoxelActionMenuState::OnPreviousFrame);
  m_eventHandlers["volaction_next_frame"] = bind(&DenseVoxelActionMenuState::OnNextFrame);
  m_eventHandlers["frameHzSlider"] = bind(&DenseVoxelActionMenuState::OnFrameHzSlider);
  m_eventHandlers["volaction_colorSwitch"] = [this](const Action&) {
    m_stateMachine->PushState<ColorSwitchMenuState>();
  };
  m_eventHandlers["volaction_transferFunction"] =
      bind(&DenseVoxelActionMenuState::OnTransferFunction);
  m_eventHandlers["slider_action_frame"] = bind(&DenseVoxelActionMenuState::OnFrameSlider);
  m_eventHandlers["slider_action_alt_frame"] = bind(&DenseVoxelActionMenuState::OnAltFrameSlider);
  m_eventHandlers["volaction_regen_content"] = dirty;
  // Hides view 0 only: the menu stays on the stack with its project, unlike "volaction_close",
  // which pops states.
  m_eventHandlers["close_menu"] = [this](const Action&) {
    if (VirtualDisplay* display = m_stateMachine->GetVirtualDisplay())
      display->SetViewVisible(0, false);
  };
  m_eventHandlers["volaction_save"] = bind(&DenseVoxelActionMenuState::OnSave);
  m_eventHandlers["volaction_show_tablet"] = bind(&DenseVoxelActionMenuState::OnShowTablet);
  m_eventHandlers["channel_select"] = bind(&DenseVoxelActionMenuState::OnChannelSelect);
  m_eventHandlers["checkbox_channel_select"] = bind(&DenseVoxelActionMenuState::OnChannelCheckBox);
  m_eventHandlers["slider_action"] = bind(&DenseVoxelActionMenuState::OnSliderAction);
  m_eventHandlers["wrist_slider_action"] = bind(&DenseVoxelActionMenuState::OnWristSliderAction);
  m_eventHandlers["double_slider_action"] = bind(&DenseVoxelActionMenuState::OnDoubleSliderAction);
  m_eventHandlers["wrist_selection_action"] = bind(&DenseVoxelActionMenuState::OnWristSelection);
  m_eventHandlers["checkbox_action"] = bind(&DenseVoxelActionMenuState::OnCheckBoxAction);
  // The position is the kind passed to OnStepAction(): even kinds increase and odd ones decrease,
  // in pairs for the single value, the minimum and the maximum. "decrease_min_increment", for
  // example, arrives as kind 3.
  const char* steps[] = {"increase_increment",     "decrease_increment",
                         "increase_min_increment", "decrease_min_increment",
                         "increase_max_increment", "decrease_max_increment"};
  // The kind is captured by value, since the loop variable is gone by the time a handler runs.
  for (int kind = 0; kind < 6; ++kind)
    m_eventHandlers[steps[kind]] = [this, kind](const Action& action) { OnStepAction(action, kind); };
  m_eventHandlers["update_shader_settings"] = dirty;
  m_eventHandlers["shader_preset"] = bind(&DenseVoxelActionMenuState::OnShaderPreset);
  m_eventHandlers["auto_window"] = bind(&DenseVoxelActionMenuState::OnAutoWindow);
  m_eventHandlers["auto_threshold"] = bind(&DenseVoxelActionMenuState::OnAutoThreshold);
  m_eventHandlers["first_project_settings"] =
      bind(&DenseVoxelActionMenuState::OnFirstProjectSettings);
  m_eventHandlers["second_project_settings"] =
      bind(&DenseVoxelActionMenuState::OnSecondProjectSettings);
}

// Only the menu that hid the views brings them back here, so leaving another menu does not disturb
// a drag. Clearing the flag keeps the destructor from doing it again.
void DenseVoxelActionMenuState::Exit() {
  if (m_holdsViews) {
    ShowHiddenViews(m_stateMachine ? m_stateMachine->GetVirtualDisplay() : nullptr);
    m_holdsViews = false;
  }
}

void DenseVoxelActionMenuState::Update(float) {
  if (!GetCurrentProject() || !m_project) return;
  if (m_pushMeshReview) {
    // Cleared before the push, so the review menu is opened once per Enter(). The return matters
    // too: this menu is covered from here on and has nothing more to refresh in this frame.
    m_pushMeshReview = false;
    m_stateMachine->PushState<MeshReviewMenuState>();
    return;
  }
  if (m_contentDirty) {
    // Cleared before the rebuild, so that a request raised while rebuilding is kept for the next
    // frame instead of being lost.
    m_contentDirty = false;
    RebuildContent();
  } else if (m_project->AreMovieControlsDirty()) {
    m_project->SetAreMovieControlsDirty(false);
    RefreshMovieControls();
  }
  // While the user holds the frame slider, the project's current frame must not overwrite what the
  // slider shows.
  if (!m_frameSliderHeld) SetFrameLabel(m_project->GetCurrentFrameId(), true);
  UpdateRenderModeCheckBoxes();
  UpdateChannelButtons();
}

// The covered menu's own controls go quiet, but it keeps listening to the paused group, so actions
// sent to that group still reach the event table. The old subscription is dropped first because it
// covers every group.
void DenseVoxelActionMenuState::Pause() {
  m_covered = true;
  if (m_root) m_root->UnregisterEvents();
  if (QF::EventManager* events = GetEventManager()) {
    events->Unsubscribe<Action>(this);
    events->Subscribe<Action>(this, kPausedGroup);
  }
}

// Subscribes to every group again and asks for a rebuild, because actions handled while the menu
// was covered may have changed what it shows.
void DenseVoxelActionMenuState::Resume() {
  m_covered = false;
  MenuState::Resume();
  if (QF::EventManager* events = GetEventManager()) events->Subscribe<Action>(this, kEveryGroup);
  m_contentDirty = true;
}

void DenseVoxelActionMenuState::EventReceiver_OnEvent(const Action& action) {
  // The wrist menu's echoes of this menu's own channel switches are not this menu's input.
  if (m_echoing) return;
  const auto found = m_eventHandlers.find(action.action);
  if (found == m_eventHandlers.end()) {
    PrintFunc(1, "Unknown event: %s", action.action.c_str());
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/menustates/densevoxelactionmenustate", 1502);
    return;
  }
  found->second(action);
}

// Command 3 closes this menu and is then sent on, so that the menu below can react to it as well.
// Unsubscribing first keeps the command from coming back here. The event manager is held in a
// local variable because no member is touched after PopState().
void DenseVoxelActionMenuState::EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& command) {
  if (command.m_id != 3) return;
  QF::EventManager* events = GetEventManager();
  if (events) events->Unsubscribe<VoiceCmd::VoiceCommandEvent>(this);
  m_stateMachine->PopState();
  if (events) events->Emit(command, kEveryGroup);
}

// The tests run in this order and stop at the first that holds, so sharing is not ended when the
// project is kept for a key frame video. Otherwise playback stops before two states are popped:
// this menu and the one beneath it.
void DenseVoxelActionMenuState::OnClose() {
  if (!GetCore() || KeepProjectForKeyFrameVideo(GetCore()) ||
      m_stateMachine->StopSharingOpenProject())
    return;
  if (m_project) m_project->SetPlayState(false, true);
  m_stateMachine->PopState();
  m_stateMachine->PopState();
}

void DenseVoxelActionMenuState::OnShowTablet(const Action& action) {
  Core* core = GetCore();
  Tablet* tablet = core ? core->GetTablet() : nullptr;
  if (tablet) {
    tablet->SetVisible(action.checked != 0);
    if (action.checked) {
      // The histogram and the colocalisation are computed when the tablet is shown, not when it is
      // hidden.
      if (VoxelProject* project = core->GetCurrentProject()) {
        project->CreateHistogram();
        project->CalculateColoc();
      }
      // The inverse of the view matrix is the camera's own placement, so the offset below is
      // measured from the viewer: slightly left, down, and forward along negative z. Without a
      // camera the tablet is placed relative to the world's origin.
      const glm::mat4 view = core->GetCamera() ? core->GetCamera()->GetViewMatrix() : glm::mat4(1.0f);
      glm::mat4 placement = glm::inverse(view);
      // The desktop headset's window shows less of the room: the tablet comes nearer there,
      // so that its values read.
      const VirtualDisplay* display = core->GetVirtualDisplay();
      const bool desktop = display && display->GetIsDesktopHeadset();
      placement = glm::translate(placement, desktop ? glm::vec3(-0.05f, -0.3f, -0.6f)
                                                    : glm::vec3(-0.05f, -0.4f, -0.75f));
      // The turns come after the shift, so they tilt the tablet about its own axes without moving
      // it: 180 degrees about z, 200 about y and 72 about x.
      placement = glm::rotate(placement, 3.1415927f, glm::vec3(0, 0, 1));
      placement = glm::rotate(placement, 3.4906588f, glm::vec3(0, 1, 0));
      placement = glm::rotate(placement, 1.2566371f, glm::vec3(1, 0, 0));
      tablet->SetTransform(placement);
    }
  }
  // Also set when the tablet is hidden or missing, so the menu is rebuilt after every such action.
  m_contentDirty = true;
}

// While a slider is dragged, strips the menu down to that slider's block and hides the other
// views; on release, undoes both. The name is the title of the dragged block. Calls may repeat
// during a drag, since the views are saved by the first one only.
void DenseVoxelActionMenuState::SetSliderFocus(const std::string& name, bool dragging) {
  const glm::vec4 clear(0.0f);
  const struct {
    const char* element;
    const char* keep;
    glm::vec4 colour;
  } panels[] = {{"Background", "body", m_panelColors[0]},
                {"body", "SliderPanel", clear},
                {"SliderPanel", "SliderBox", m_panelColors[1]},
                {"SliderBox", "RootAutoGeneratedSliders", m_panelColors[2]}};
  // Works from the outside in: each panel keeps the one child that leads to the sliders, and that
  // child is the next panel in the list. A broken link in this chain would hide the dragged slider
  // too.
  for (const auto& panel : panels)
    if (GUIElement* element = Find(panel.element)) element->SetCollapsed(panel.keep, dragging, panel.colour);

  // During a drag, the block with the matching title is left as it is, and those with another
  // title or none are hidden.
  auto focusBlocks = [&](GUIElement* parent) {
    if (!parent) return;
    for (const std::unique_ptr<GUIElement>& block : parent->GetChildren()) {
      // Passed over on drag and on release alike, so its visibility is not decided here.
      if (block->GetName() == "ChannelControls") continue;
      const auto* title = dynamic_cast<const Label*>(block->FindElement("Title"));
      // A release shows every block, also one left hidden by an earlier, other drag.
      if (!dragging || !title || title->GetText() != name) block->m_visible = !dragging;
    }
  };
  focusBlocks(Find("RootAutoGeneratedSliders"));
  // With one channel this part is skipped; otherwise a release would set the channel buttons
  // visible in a project that has no use for them.
  if (m_project && m_project->GetChannelCount() > 1) {
    MenuElements::SetVisible(Find("ChannelButtonBackground"), !dragging);
    MenuElements::SetVisible(Find("ChannelButtonsAnchor"), !dragging);
    if (GUIElement* divider = Find("ChannelSelectorDivider"))
      divider->SetCollapsed("ChannelSliders", dragging, clear);
    focusBlocks(Find("ChannelSliders"));
  }
  // A release brings the colour table panel back only if the current render has its COLORMAP
  // option on.
  RenderSchemes::Render* render = CurrentRender();
  MenuElements::SetVisible(Find("LUTPanel"),
                           render && render->IsOptionEnabled("COLORMAP") && !dragging);

  // A repeated call during the drag must stop here: saving again would record the hidden views as
  // hidden, and the release could not bring them back.
  if (s_viewsHidden && dragging) return;
  VirtualDisplay* display = m_stateMachine ? m_stateMachine->GetVirtualDisplay() : nullptr;
  if (!dragging) {
    ShowHiddenViews(display);
    m_holdsViews = false;
    return;
  }
  // Marks both the shared state and this menu as its holder, so that Exit() or the destructor can
  // restore the views if no release arrives.
  s_viewsHidden = true;
  m_holdsViews = true;
  for (int view = 1; view < kFocusViews; ++view) {
    // Each view's state is saved before that view is hidden; without a display the saved states
    // are false.
    s_savedViews[size_t(view)] = display && display->IsViewVisible(view);
    if (display) display->SetViewVisible(view, false);
  }
}
