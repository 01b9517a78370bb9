/*
 * Runs the menu of the key-frame tool: GUI actions and timeline scrubs come in, changes go to the
 * KeyFrameManager, the user track or the multiplayer client, and the widgets are then redrawn from
 * what those hold. The handler keeps no copy of the key frames, so RefreshTimeline reads the time
 * and the track again on every frame and lets RebuildTimeline replace the bars when needed.
 * Actions that change data mark both hands' menus dirty, and each menu clears its own flag after
 * rebuilding. Work that may run later (scrub tasks, the delete prompt) reaches the handler through
 * m_self, which the destructor empties. LoadMenu must have run before bars are added, because it
 * makes their material.
 */
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "capture/keyframevideo.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfgui/timeline.h"
#include "qfframework/qfmaterials/qfmaterialdefinition.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"

namespace {

constexpr int kMenuUserTrack = 1;
// Times are in milliseconds, so a scrub moves in tenths of a second.
constexpr int kScrubStep = 100;
constexpr int kScrubPastLast = 100000;

// A material of its own definition over the sprite program of `fragment` and `vertex`.
std::shared_ptr<QF::Material> KeyFrameSpriteMaterial(const std::string& name, const char* fragment,
                                                     const char* vertex) {
  QF::Shader* program = QF::ShaderManager::GetInstance().GetProgram(fragment, vertex, "");
  return QF::MaterialLibrary::GetInstance().CreateDefinition(name, program)->CreateMaterial(name);
}

// The spin buttons and the axes they stand for.
struct SpinButton {
  // The name does double duty: RefreshTimeline compares it with the names of the children of
  // "360_buttons_root", and SetSpin parses the same form from an action's argument. A renamed
  // button has to change in all of these places.
  const char* name;
  glm::vec3 axis;
};
constexpr std::array<SpinButton, 6> kSpinButtons{{{"x_pos", {1, 0, 0}},
                                                  {"x_neg", {-1, 0, 0}},
                                                  {"y_pos", {0, 1, 0}},
                                                  {"y_neg", {0, -1, 0}},
                                                  {"z_pos", {0, 0, 1}},
                                                  {"z_neg", {0, 0, -1}}}};

// The spin button that shows `axis`: one of the six, "" for none (no spin), "custom" else.
std::string SpinButtonName(const glm::vec3& axis) {
  // Exact float comparison works here because SetSpin writes exact 0, 1 and -1 components. (0, -1,
  // 0) gives "y_neg", while a slanted axis such as (0.5, 0.5, 0) matches no button and gives
  // "custom".
  if (axis == glm::vec3(0.0f)) return "";
  for (const SpinButton& button : kSpinButtons)
    if (axis == button.axis) return button.name;
  return "custom";
}

}  // namespace

// Loads the band layout once and keeps a clone, since the loaded root and its children are
// destroyed at the end of the block. If the layout or the element is not found, m_rotationTemplate
// stays null and AddRotationItem adds nothing.
KeyFrameToolMenuHandler::KeyFrameToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {
  if (std::unique_ptr<GUIElement> root =
          GUILoader::GetInstance().LoadDOC("RotationKeyframeTemplate.xml")) {
    if (GUIElement* band = root->FindElement("keyframe_rotation"))
      m_rotationTemplate = band->Clone();
  }
}

// Callbacks and tasks hold the shared slot, not the handler. Emptying the slot makes those that
// run later find null and return.
KeyFrameToolMenuHandler::~KeyFrameToolMenuHandler() {
  *m_self = nullptr;
}

// The controller decides the hand when there is one; otherwise the primary tool counts as right.
// With no tool at all the answer is false, so the left hand's flag and zoom are used.
bool KeyFrameToolMenuHandler::IsRight() const {
  const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr;
  if (controller) return controller->GetIsRightHand();
  return m_tool && m_tool->GetIsPrimary();
}

// Null when the tool or its core is missing, which is why the callers test the result before each
// use.
KeyFrameManager* KeyFrameToolMenuHandler::Manager() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetKeyFrameManager() : nullptr;
}

std::shared_ptr<ITrack> KeyFrameToolMenuHandler::UserTrack() const {
  const KeyFrameManager* manager = Manager();
  return manager ? manager->GetKeyFrameTrack(kMenuUserTrack) : nullptr;
}

KeyFrameToolLogic* KeyFrameToolMenuHandler::Logic() const {
  return m_tool ? m_tool->Find<KeyFrameToolLogic>() : nullptr;
}

GUIElement* KeyFrameToolMenuHandler::Element(const char* name) const {
  return menu ? menu->FindElement(name) : nullptr;
}

Timeline* KeyFrameToolMenuHandler::TimelineElement() const {
  return dynamic_cast<Timeline*>(Element("keyframe_timeline"));
}

// Reads the flag of this hand only. Without a manager nothing counts as dirty.
bool KeyFrameToolMenuHandler::OwnDirtyFlag() const {
  const KeyFrameManager* manager = Manager();
  if (!manager) return false;
  const std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  return IsRight() ? dirty.first : dirty.second;
}

void KeyFrameToolMenuHandler::SetColor(GUIElement* element, const char* variable) const {
  if (element)
    element->GetRenderProxy().SetColor(GUILoader::GetInstance().GetColorVariable(variable));
}

// Does nothing when the layout has no element of that name or the element is not a Label, so a
// layout may leave labels out.
void KeyFrameToolMenuHandler::SetLabel(const char* name, const std::string& text) const {
  if (Label* label = dynamic_cast<Label*>(Element(name))) label->SetText(text);
}

void KeyFrameToolMenuHandler::Dirty() const {
  if (KeyFrameManager* manager = Manager()) manager->SetAreMenusDirty(true, true);
}

// Loads the layout, then sets the zoom before the first bars are placed. The part that depends on
// the hand runs only with a controller, because the zoom is stored separately for left and right.
GUIElement* KeyFrameToolMenuHandler::LoadMenu() {
  LoadLayout("KeyFrameToolMenu.xml");
  // Made on the first load and kept for later ones. All bars share it and differ only by the
  // colour in their render proxies.
  if (!m_eventMaterial)
    m_eventMaterial = KeyFrameSpriteMaterial("timeline_event", "Sprite.fs", "Sprite.vs");
  if (ScrollWindow* window = dynamic_cast<ScrollWindow*>(Element("keyframe_timeline_scrollwindow")))
    window->SetSnapSize(1.1754944e-38f);  // the smallest normal float: no snapping
  if (m_tool && m_tool->GetController() && menu) {
    const bool right = IsRight();
    SetTimelineZoom(ConfigManager::GetFloatVariable(right ? "timelineZoomR" : "timelineZoomL"),
                    right);
    RefreshTimeline();
    if (Timeline* timeline = TimelineElement()) {
      // The scrub callback gets its own share of the slot, so it stays valid to call even if the
      // timeline outlives this handler.
      const std::shared_ptr<KeyFrameToolMenuHandler*> self = m_self;
      timeline->SetOnScrub([self](int32_t time) {
        if (*self) (*self)->OnTimelineScrub(time);
      });
    }
    // Forced, because a newly loaded layout has no bars yet while the dirty flag and the time may
    // both be unchanged.
    if (const KeyFrameManager* manager = Manager()) RebuildTimeline(manager->GetTotalTime(), true);
  }
  return menu;
}

// Writes the zoom to the configuration first, then brings the slider, the timeline and the scroll
// range into line with it. LoadMenu passes the stored value back through here, so loading and
// dragging the slider take the same path.
void KeyFrameToolMenuHandler::SetTimelineZoom(float zoom, bool right) {
  ConfigManager::SetFloatVariable(right ? "timelineZoomR" : "timelineZoomL", zoom);
  if (Slider* slider = dynamic_cast<Slider*>(Element("keyframe_timeline_zoom_slider")))
    slider->SetValue(zoom);
  float width = 0.0f;
  if (Timeline* timeline = TimelineElement()) {
    timeline->SetZoom(zoom);
    // The base width is multiplied by the zoom below: a base width of 300 at zoom 2 gives the
    // scroll window an inner length of 600.
    width = timeline->GetBaseWidth();
  }
  if (ScrollWindow* window = dynamic_cast<ScrollWindow*>(Element("keyframe_timeline_scrollwindow")))
    window->SetInternalLength(zoom * width);
}

// The slot is tested when the task runs, not when it is queued, since the handler may be destroyed
// in between.
void KeyFrameToolMenuHandler::OnTimelineScrub(int time) {
  const std::shared_ptr<KeyFrameToolMenuHandler*> self = m_self;
  TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([self, time] {
    if (*self) (*self)->ApplyScrub(time);
  }));
}

void KeyFrameToolMenuHandler::ApplyScrub(int time) {
  KeyFrameManager* manager = Manager();
  const std::shared_ptr<ITrack> track = UserTrack();
  // While a video of the key frames is made, its clock alone moves the time.
  if (!manager || !track || manager->GetIsCapturing() || manager->GetShouldStartCapture()) return;
  const std::map<int, int> times = track->GetKeyFrameTimes();
  // The map is ordered by start time, so its last key is the start of the last key frame; that key
  // frame's hold is not counted. With no key frames the limit is measured from 0.
  const int last = times.empty() ? 0 : times.rbegin()->first;
  // With the last key frame at 5000, a scrub to 1234 becomes 1200 and one to 200000 is cut to
  // 105000.
  const int t = std::min(time - time % kScrubStep, last + kScrubPastLast);
  // In move mode the key frame is carried along with the time; otherwise only the time changes.
  const KeyFrameToolLogic* logic = Logic();
  if (logic && logic->GetMoveKeyFrame())
    manager->SetTimeAndMoveKeyFrame(kMenuUserTrack, t);
  else
    manager->SetTime(t, false);
  RefreshTimeline();
}

void KeyFrameToolMenuHandler::Update(float) {
  RefreshTimeline();
}

// Brings every widget in line with the manager's time and the track. It is called each frame and
// also straight after actions, so it must stay cheap and give the same result when repeated.
void KeyFrameToolMenuHandler::RefreshTimeline() {
  KeyFrameManager* manager = Manager();
  const std::shared_ptr<ITrack> track = UserTrack();
  if (!menu || !manager || !track) return;
  const int t = manager->GetTime();
  // Comes before the cursor is placed, because RebuildTimeline sets the duration that the cursor
  // position is divided by. A changed time forces a rebuild, as the highlighted bar may be another
  // one.
  RebuildTimeline(manager->GetTotalTime(), OwnDirtyFlag() || t != manager->GetLastTime());

  Timeline* timeline = TimelineElement();
  if (GUIElement* cursor = Element("keyframe_timeline_cursor"); cursor && timeline) {
    // The cursor position is a percentage of the length: time 2500 in 10000 gives 25. A length of
    // 0 leaves the cursor where it was, which avoids a division by zero.
    const int length = timeline->GetDuration();
    if (length > 0)
      cursor->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel,
                                  float(t) / float(length) * 100.0f);
  }
  // The pair is the start and the hold of the key frame at this time; (-1, -1) means the time lies
  // on none.
  const std::pair<int, int> current = track->GetKeyFrameSpan(t);
  const bool hasCurrent = current != std::pair<int, int>(-1, -1);
  const std::map<int, int> times = track->GetKeyFrameTimes();
  const bool hasAny = !times.empty();

  struct ButtonState {
    const char* name;
    bool enabled;
    const char* on;
    const char* off;
  };
  // Controls that act on one key frame need the time to be on one; those that act on the whole
  // sequence only need the track not to be empty. Each row carries its own pair of colours for the
  // two cases.
  const ButtonState states[] = {
      {"delete_keyframe_button", hasCurrent, "AccentDark", "InactiveButton"},
      {"move_keyframe_checkbox", hasCurrent, "AccentSolid", "InactiveLightGray"},
      {"prev_keyframe_button", hasAny, "Button", "InactiveButton"},
      {"next_keyframe_button", hasAny, "Button", "InactiveButton"},
      {"keyframe_hold_slider", hasCurrent, "AccentDark", "InactiveLightGray"},
      {"delete_all_keyframes_button", hasAny, "AccentDark", "InactiveButton"},
      {"pause_play_button", hasAny, "AccentDark", "InactiveButton"},
      {"export_button", hasAny, "AccentDark", "InactiveButton"},
  };
  for (const ButtonState& state : states) {
    if (GUIElement* element = Element(state.name)) {
      element->SetEnabled(state.enabled);
      SetColor(element, state.enabled ? state.on : state.off);
    }
  }

  // How far a video of the key frames is, while one is made: to a tenth of a per cent, so
  // that a long film at a large size shows it moving from its first frames.
  if (Label* filming = dynamic_cast<Label*>(Element("capture_progress_label"))) {
    // Stays empty when nothing is being captured, so the line disappears by itself once the export
    // ends or is cancelled.
    std::string text;
    if (manager->GetIsCapturing()) {
      char shown[32];
      // Rounded down, not to nearest: a progress of 0.4567 shows 45.6, and 0.9999 shows 99.9, so
      // 100.0 never appears early.
      std::snprintf(shown, sizeof shown, "Exporting video: %.1f %%",
                    std::floor(FilmProgress(m_tool->GetCore()) * 1000.0f) / 10.0f);
      text = shown;
    }
    // The text is set only when it differs, so an unchanged label is left alone on most frames.
    if (filming->GetText() != text) filming->SetText(text);
  }

  Slider* hold = dynamic_cast<Slider*>(Element("keyframe_hold_slider"));
  bool rotationAllowed = false;
  GUIElement* cursor = Element("keyframe_timeline_cursor");
  if (hasCurrent) {
    // A spin belongs to the stretch leading up to a key frame. The first one has no predecessor
    // and so allows no rotation, the same rule by which RebuildTimeline skips its band.
    rotationAllowed = current.first != times.begin()->first;
    // The track holds milliseconds and the slider seconds: a hold of 1500 shows as 1.5. The
    // "keyframe_hold" action converts the other way.
    if (hold) hold->SetValue(float(current.second) * 0.001f);
    // Numbers count from 1 in order of start time. With starts 0, 2000 and 5000, the key frame at
    // 2000 is at distance 1 and is shown as Frame 2.
    const int number = int(std::distance(times.begin(), times.find(current.first))) + 1;
    SetLabel("current_keyframe_label", "<b>Frame " + std::to_string(number) + "</b>");
  } else {
    if (hold) hold->SetValue(0.0f);
    SetLabel("current_keyframe_label", "<b>No Frame</b>");
  }
  if (cursor) {
    // The two cursor materials are made once and swapped, not made anew every frame.
    std::shared_ptr<QF::Material>& material = hasCurrent ? m_cursorStatic : m_cursorPulsing;
    if (!material)
      material = hasCurrent
                     ? KeyFrameSpriteMaterial("keyframe_cursor_static", "Sprite.fs", "Sprite.vs")
                     : KeyFrameSpriteMaterial("keyframe_cursor_pulsing", "SpritePulsing.fs",
                                              "SpritePulsing.vs");
    if (cursor->GetRenderProxy().GetMaterial() != material)
      cursor->GetRenderProxy().SetMaterial(material);
  }

  GUIElement* spins = Element("360_buttons_root");
  // Set before the return below, so the handle follows the key frame even in a layout without spin
  // buttons.
  manager->SetShowRotationHandle(rotationAllowed);
  if (!spins) return;
  spins->SetEnabled(rotationAllowed);
  // Stays empty when no rotation is allowed or there is no world state, and then no button is
  // highlighted.
  std::string selected;
  if (rotationAllowed) {
    Core* core = m_tool->GetCore();
    if (const StateSync::WorldState* state = core ? core->GetWorldState() : nullptr) {
      // The direction is read back from the world state instead of being remembered from the last
      // click, so the buttons show the spin that is in effect at the current time.
      const auto a =
          state->GetField<std::array<float, 3>>(StateSync::RecordOffset::RotationDirection);
      selected = SpinButtonName(glm::vec3(a[0], a[1], a[2]));
    }
  }
  for (size_t i = 0; i < spins->GetChildCount(); ++i) {
    GUIElement* child = spins->GetChild(i);
    // The test for an empty name keeps a child without a name from being highlighted when there is
    // no spin.
    const bool highlighted = rotationAllowed && !selected.empty() && child->GetName() == selected;
    SetColor(child, highlighted ? "AccentDarker" : hasCurrent ? "Button" : "InactiveButton");
  }
}

void KeyFrameToolMenuHandler::RebuildTimeline(int total, bool force) {
  Timeline* timeline = TimelineElement();
  KeyFrameManager* manager = Manager();
  const std::shared_ptr<ITrack> track = UserTrack();
  if (!timeline || !manager || !track) return;
  if (timeline->GetTicksRebuilt() || OwnDirtyFlag() || force) {
    // The children are collected first and removed afterwards, so the list is not changed while
    // ForEachChild is walking it.
    std::vector<GUIElement*> old;
    timeline->ForEachChild([&old](GUIElement* child) {
      const std::string& name = child->GetName();
      // A substring test, so it also finds the "_background" element of the current key frame. The
      // text labels are children of their bars and go with them; timeline children with other
      // names stay.
      if (name.find("keyframe_event") != std::string::npos ||
          name.find("keyframe_rotation") != std::string::npos)
        old.push_back(child);
    });
    for (GUIElement* child : old) timeline->RemoveChild(child);

    // The total the bars are placed in: the new length.
    timeline->SetDuration(total);
    const std::map<int, int> times = track->GetKeyFrameTimes();
    // Only a WorldStateTrack can tell whether a key frame has a rotation. For another kind of
    // track the cast gives null and no bands are added.
    const auto* world = dynamic_cast<const WorldStateTrack*>(track.get());
    for (auto k = times.begin(); k != times.end(); ++k) {
      if (k == times.begin() || !world || !world->HasRotation(k->first)) continue;
      const auto previous = std::prev(k);
      // The band fills the gap between two key frames. If the previous one starts at 1000 with a
      // hold of 500 and this one starts at 4000, it runs from 1500 to 4000.
      AddRotationItem(timeline, previous->first + previous->second, k->first);
    }
    const std::pair<int, int> current = track->GetKeyFrameSpan(manager->GetTime());
    int number = 1;
    for (const auto& [start, hold] : times)
      AddKeyFrameItem(timeline, start, hold, std::pair<int, int>(start, hold) == current, number++);

    // Only this hand's flag is cleared and the other is written back as it was; clearing both
    // would leave the other hand's menu showing old bars.
    const std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
    if (IsRight())
      manager->SetAreMenusDirty(false, dirty.second);
    else
      manager->SetAreMenusDirty(dirty.first, false);
    timeline->SetTicksRebuilt(false);
    // The check box and the two button labels are updated only inside this block, so an action
    // that changes move mode, playback or capturing has to call Dirty for them to follow.
    const KeyFrameToolLogic* logic = Logic();
    if (CheckBox* box = dynamic_cast<CheckBox*>(Element("move_keyframe_checkbox")))
      box->SetChecked(logic && logic->GetMoveKeyFrame());
    SetLabel("capture_button_label", manager->GetIsCapturing() ? "Cancel export" : "Export video");
    SetLabel("pause_play_button_label",
             manager->GetPlayKeyFrameSequence() ? "Pause key frames" : "Preview key frames");
  }
  timeline->SetDuration(total);
}

// Places one key frame as a percentage of the total time. The element name starts with
// "keyframe_event" because RebuildTimeline finds the old bars by that text.
void KeyFrameToolMenuHandler::AddKeyFrameItem(GUIElement* timeline, int start, int hold,
                                              bool current, int number) {
  const KeyFrameManager* manager = Manager();
  const float total = manager ? float(manager->GetTotalTime()) : 1.0f;
  const std::string name = "keyframe_event_" + std::to_string(start);
  // Builds a new proxy and unit quad for each element around the shared material. The alpha is
  // forced to 1 so that a translucent theme colour still gives a solid bar.
  const auto quadProxy = [this](const char* colour) {
    QF::RenderProxy proxy;
    auto quad = std::make_shared<QF::Quad>();
    quad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
    proxy.SetMesh(quad);
    proxy.SetMaterial(m_eventMaterial);
    glm::vec4 c = GUILoader::GetInstance().GetColorVariable(colour);
    c.a = 1.0f;
    proxy.SetColor(c);
    return proxy;
  };
  // A hold gives a width in proportion to time: 500 of 10000 is 5 per cent. Without a hold that
  // width would be zero, so the bar gets a fixed 5 points and stays visible at every zoom.
  const bool timed = hold > 0;
  const float width = timed ? float(hold) / total * 100.0f : 5.0f;
  const int widthUnit = timed ? LayoutConstraint::Rel : LayoutConstraint::Pt;
  const float left = 100.0f / total * float(start);

  if (current) {
    // For a key frame with a hold, the frame is 0.5 per cent wider than the bar and starts 0.25
    // per cent further left, so it shows equally on both sides. It is added to the timeline before
    // the bar.
    auto background = std::make_unique<GUIElement>();
    background->SetRenderProxy(quadProxy("ContrastAccent"));
    background->AddLayoutConstraint(LayoutConstraint::Width, widthUnit,
                                    timed ? width + 0.5f : 10.0f);
    background->AddLayoutConstraint(LayoutConstraint::Bottom, LayoutConstraint::Rel, 44.0f);
    background->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, 28.0f);
    background->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, left - 0.25f);
    background->SetNameAndActor(name + "_background", nullptr);
    timeline->AddChild(std::move(background));
  }

  auto bar = std::make_unique<GUIElement>();
  // Odd and even key frames alternate between two colours, which keeps neighbouring bars apart
  // when they touch.
  bar->SetRenderProxy(quadProxy(number % 2 == 1 ? "AccentSolid" : "AccentBrightSolid"));
  bar->AddLayoutConstraint(LayoutConstraint::Width, widthUnit, width);
  bar->AddLayoutConstraint(LayoutConstraint::Bottom, LayoutConstraint::Rel, 40.0f);
  bar->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, 30.0f);
  bar->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, left);
  bar->SetNameAndActor(name, nullptr);

  auto label = std::make_unique<Label>();
  label->SetTextAndStyle(" F" + std::to_string(number) + " ",
                         TextEngine::GetInstance().GetFontStyleIndex("Medium"));
  label->m_alignment = 2;
  label->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, -10.0f);
  label->AddLayoutConstraint(LayoutConstraint::CenterTop, LayoutConstraint::Rel, -45.0f);
  label->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Abs, 0.0f);
  label->AddLayoutConstraint(LayoutConstraint::Bottom, LayoutConstraint::Abs, 0.0f);
  label->SetNameAndActor(name + "_label", nullptr);
  // The label is handed to the bar before the bar itself is moved into the timeline; after that
  // move the local pointer is empty.
  bar->AddChild(std::move(label));
  timeline->AddChild(std::move(bar));
}

void KeyFrameToolMenuHandler::AddRotationItem(GUIElement* timeline, int from, int to) {
  if (!m_rotationTemplate) return;
  const KeyFrameManager* manager = Manager();
  const float total = manager ? float(manager->GetTotalTime()) : 1.0f;
  // Each band is a fresh clone, so the template can serve every later rebuild.
  std::unique_ptr<GUIElement> band = m_rotationTemplate->Clone();
  band->SetName("keyframe_rotation_" + std::to_string(from));
  glm::vec4 colour = GUILoader::GetInstance().GetColorVariable("ContrastAccent");
  colour.a = 1.0f;
  band->GetRenderProxy().SetColor(colour);
  // With a total of 10000, a band from 1500 to 4000 starts at 15 per cent and is 25 per cent wide.
  band->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel,
                            100.0f / total * float(from));
  band->SetLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel,
                            float(to - from) * 100.0f / total);
  timeline->AddChild(std::move(band));
}

// Sends the spin to the multiplayer client and then records a key frame at the current time. It
// uses m_tool unchecked, relying on EventReceiver_OnEvent having tested it.
void KeyFrameToolMenuHandler::SetSpin(const std::string& axis, bool checked) {
  Core* core = m_tool->GetCore();
  KeyFrameManager* manager = Manager();
  MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
  if (!manager || !client) return;
  // "x_pos", "y_neg", ...: a one-letter argument names no axis and changes nothing.
  if (checked && axis.size() == 1) return;
  // Unchecking clears both the count and the direction. A zero direction is what SpinButtonName
  // takes as no spin.
  if (!checked) {
    client->UpdateRotationCount(0);
    client->UpdateRotationDirection(glm::vec3(0.0f));
  } else if (!axis.empty()) {
    client->UpdateRotationCount(1);
    // "x_neg" has "neg" from index 2, so the sign is -1 and the direction becomes (-1, 0, 0). The
    // early return above matters here too: compare from position 2 throws on a one-letter string.
    const float sign = axis.compare(2, 3, "pos") == 0 ? 1.0f : -1.0f;
    const int index = axis[0] == 'x' ? 0 : axis[0] == 'y' ? 1 : axis[0] == 'z' ? 2 : -1;
    // An unknown first letter leaves the direction as it was, though the count has already been
    // set to 1.
    if (index >= 0) {
      glm::vec3 direction(0.0f);
      direction[index] = sign;
      client->UpdateRotationDirection(direction);
    }
  } else {
    // An empty argument stands for the free axis and takes the manager's own rotation direction.
    client->UpdateRotationCount(1);
    client->UpdateRotationDirection(manager->GetRotationDirection());
  }
  // Comes last, after the new count and direction have been passed on. It adds the key frame with
  // a hold of 0.
  if (const std::shared_ptr<ITrack> track = UserTrack())
    track->AddKeyFrame(manager->GetTime(), 0, false);
}

// Needs at least one key frame, the same condition under which RefreshTimeline enables the export
// button.
void KeyFrameToolMenuHandler::ToggleVideoExport() {
  Core* core = m_tool->GetCore();
  KeyFrameManager* manager = Manager();
  const std::shared_ptr<ITrack> track = UserTrack();
  if (!core || !manager || !track || track->GetKeyFrameTimes().empty()) return;
  if (manager->GetIsCapturing()) {
    // The receiver is detached before the capturing flag is cleared. The progress bar may be open
    // in the room or in the HUD, so both are checked and closed.
    core->GetCaptureManager()->SetReciever(nullptr);
    manager->SetIsCapturing(false);
    if (RoomManager* room = core->GetRoom(); room && room->IsProgressBarOpen())
      room->CloseProgressBar();
    if (HUD* hud = core->GetHUD(); hud && hud->GetProgressShown()) hud->HideProgressBar();
    PrintFunc(0, "Video export cancelled");
  } else {
    StartPersonsKeyFrameVideo(core);
  }
  // Both menus are marked so that their button text changes between "Export video" and "Cancel
  // export".
  Dirty();
}

// Dispatches on the action's name. Actions without a controller, a manager or a user track are
// dropped, so the branches below can use these without testing again.
void KeyFrameToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  if (!m_tool || !m_tool->GetController()) return;
  KeyFrameManager* manager = Manager();
  const std::shared_ptr<ITrack> track = UserTrack();
  if (!manager || !track) return;
  Core* core = m_tool->GetCore();
  const std::string& name = action.action;
  // While a video of the key frames is made, only its cancel and the zoom are taken: the
  // film's key frames and time stay as they were.
  if ((manager->GetIsCapturing() || manager->GetShouldStartCapture()) &&
      name != "keyframe_capture" && name != "keyframe_timeline_zoom")
    return;
  if (name == "keyframe_timeline_zoom") {
    SetTimelineZoom(action.value, IsRight());
  } else if (name == "keyframe_hold") {
    if (Slider* slider = dynamic_cast<Slider*>(Element("keyframe_hold_slider")))
      slider->SetValue(action.value);
    const std::pair<int, int> span = manager->GetKeyFrameTime(kMenuUserTrack);
    if (span.first == -1 && span.second == -1) return;
    // The time goes to the start of the key frame first, so the cursor does not end up behind it
    // when the hold is made shorter.
    manager->SetTime(span.first, false);
    // Moving from a start to the same start changes only the hold. Integer division cuts it to
    // whole tenths: a slider value of 1.27 gives 1270 and then 1200 ms.
    track->MoveKeyFrame(span.first, span.first, int(action.value * 1000.0f) / 100 * 100);
    Dirty();
  } else if (name == "keyframe_pause_play") {
    if (track->GetKeyFrameTimes().empty()) return;
    // Move mode has to end before playback, since KeyFrameToolScene::Update would otherwise keep
    // moving the key frame along with the running time.
    if (KeyFrameToolLogic* logic = Logic()) logic->SetMoveKeyFrame(false);
    manager->SetPlayKeyFrameSequence(!manager->GetPlayKeyFrameSequence());
    Dirty();
  } else if (name == "jump_next" || name == "jump_previous") {
    manager->JumpTimeToKeyFrame(kMenuUserTrack, name == "jump_next");
    RefreshTimeline();
  } else if (name == "move_keyframe") {
    if (KeyFrameToolLogic* logic = Logic()) logic->SetMoveKeyFrame(action.checked != 0);
    Dirty();
  } else if (name == "delete_keyframe" || name == "delete_all_keyframes") {
    const bool all = name == "delete_all_keyframes";
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    // Deleting all key frames also needs an open project; deleting one does not.
    if (!menus || (all && !core->GetProject())) return;
    const std::shared_ptr<KeyFrameToolMenuHandler*> self = m_self;
    // Runs when the prompt is answered, which may be much later, so it looks up the handler and
    // the manager again instead of capturing them.
    const std::function<void()> remove = [self, all] {
      KeyFrameToolMenuHandler* handler = *self;
      KeyFrameManager* keyFrames = handler ? handler->Manager() : nullptr;
      if (!keyFrames) return;
      if (all) {
        keyFrames->DeleteAllKeyFrames();
        handler->RebuildTimeline(keyFrames->GetTotalTime(), true);
      } else {
        // After the deletion the time jumps to the previous key frame, and both menus are marked
        // dirty because the bars and their numbers have changed.
        keyFrames->DeleteCurrentKeyFrame(kMenuUserTrack);
        keyFrames->JumpTimeToKeyFrame(kMenuUserTrack, false);
        keyFrames->SetAreMenusDirty(true, true);
      }
      handler->RefreshTimeline();
    };
    menus->ShowPrompt("This cannot be undone.",
                      all ? "Delete all key frames?" : "Delete selected key frame?", "Cancel",
                      "Delete", "", nullptr, remove, nullptr);
  } else if (name == "360") {
    // Dirty comes before the refresh, so this menu rebuilds its bands at once and clears its own
    // flag, while the other hand's flag stays set for that menu's next update.
    SetSpin(action.argument, action.checked != 0);
    Dirty();
    RefreshTimeline();
  } else if (name == "keyframe_capture") {
    ToggleVideoExport();
  }
}
