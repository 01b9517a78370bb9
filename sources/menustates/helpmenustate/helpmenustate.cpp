/*
 * Shows a list of training topics and turns clicks on it into presentations. Enter loads the
 * layout, fills the list from the topic table and then builds a map from action names to handlers.
 * Each row's button carries its presentation path as the argument, which comes back with the GUI
 * action and goes through the receiver to PlayTopic. The online tutorials take a separate path,
 * through a prompt whose confirmation opens the browser.
 */
#include "menustates/helpmenustate/helpmenustate.h"

#include <cstdint>

#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "platform/webpage.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
constexpr const char* kHelpMenuLayout = "HelpMenu.xml";
constexpr const char* kTemplateLayout = "HelpMenuButtonTemplate.xml";
}  // namespace

// The template is loaded once here and cloned for each topic, so filling the list again needs no
// further load.
HelpMenuState::HelpMenuState(MenuStateMachine* machine)
    : MenuState(machine), m_template(GUILoader::GetInstance().LoadDOC(kTemplateLayout)) {}

HelpMenuState::~HelpMenuState() = default;

void HelpMenuState::Enter() {
  if (QF::EventManager* events = GetEventManager())
    events->Subscribe<QF::BasicEvents::GUIAction>(this, kEveryGroup);
  m_root = GUILoader::GetInstance().LoadDOC(kHelpMenuLayout);
  FillTopics();
  m_actions["help_menu_action"] = [this](const QF::BasicEvents::GUIAction& a) {
    PlayTopic(a.argument);
  };
  m_actions["help_exit"] = [this](const QF::BasicEvents::GUIAction&) {
    m_stateMachine->PopState();
  };
  m_actions["close_menu"] = [this](const QF::BasicEvents::GUIAction&) {
    if (Core* core = GetCore())
      if (VirtualDisplay* display = core->GetVirtualDisplay()) display->SetViewVisible(0, false);
  };
  m_actions["online_tutorials"] = [this](const QF::BasicEvents::GUIAction&) {
    OfferOnlineTutorials();
  };
}

// Needs the loaded layout in the root element. Without the scroll list it returns before changing
// anything.
void HelpMenuState::FillTopics() {
  auto* list = MenuElements::FindAs<ScrollWindow>(m_root.get(), "ScrollList", kHelpMenuLayout);
  if (!list) return;
  list->DeleteChildren();
  if (m_template) {
    const int32_t style = 1;
    for (size_t i = 0; i < std::size(kTopics); ++i) {
      std::unique_ptr<GUIElement> item = m_template->Clone();
      item->ClearLayoutConstraints();
      item->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
      // Rows are placed by index times pitch: the third topic, index 2, starts at 2 * 85 = 170
      // points.
      item->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt,
                                kTopicPitch * float(i));
      item->AddLayoutConstraint(LayoutConstraint::Right, LayoutConstraint::Abs, 0.0f);
      if (auto* label = MenuElements::FindAs<Label>(item.get(), "ButtonLabel", kTemplateLayout))
        label->SetTextAndStyle(kTopics[i][0], style);
      if (GUIElement* button = MenuElements::Find(item.get(), "Button", kTemplateLayout)) {
        button->SetName(kTopics[i][0]);
        // The argument is the path that PlayTopic receives; the first row gets
        // "training/Introduction.ovp".
        MenuElements::SetArgument(button, std::string("training/") + kTopics[i][1]);
      }
      list->AddChild(std::move(item));
    }
  }
  // The scroll length covers one pitch per topic, here 6 * 85 = 510 points.
  list->SetInternalLength(kTopicPitch * float(std::size(kTopics)));
  list->SetSnapSize(kTopicPitch);
  // Done after the rows are added, so they are already part of the tree being registered.
  if (QF::EventManager* events = GetEventManager()) m_root->RegisterEvents(events, 1);
}

void HelpMenuState::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  // A lookup with find adds nothing to the map; indexing with an unknown name would insert an
  // empty function, and calling that throws.
  const auto found = m_actions.find(action.action);
  if (found == m_actions.end()) {
    PrintFunc(1, "Unknown event: %s", action.action.c_str());
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/menustates/helpmenustate", 74);
    return;
  }
  found->second(action);
}

void HelpMenuState::PlayTopic(const std::string& path) {
  Core* core = GetCore();
  if (!core) return;
  PresentationManager* presentations = core->GetPresentationManager();
  // Whatever is playing, presentation or narration, is stopped before the topic starts. The
  // narration is stopped even if there is no presentation manager.
  if (presentations) presentations->StopPlaying(true);
  if (NarrationPlayer* narration = core->GetNarrationPlayer()) narration->StopPlaying();
  if (presentations) {
    presentations->PlayPresentation(boost::filesystem::path(path));
    presentations->UpdatePresentationOverview();
  }
}

void HelpMenuState::OfferOnlineTutorials() {
  Core* core = GetCore();
  m_stateMachine->ShowPrompt(
      "A browser window will be opened outside of VR.", "Open online tutorials?", "Cancel", "Open",
      "", [] {},
      [core] {
        // The address is read when the user confirms, so a setting changed while the prompt is
        // open still counts. The callback captures the Core pointer and not this state, so it does
        // not use the menu's members.
        const std::string url = ConfigManager::GetStringVariable("onlineTutorialsUrl");
        if (url.empty()) {
          PrintFunc(1, "No online tutorials address set");
          return;
        }
        if (!Platform::OpenWebPage(url)) return;
        if (HUD* hud = core ? core->GetHUD() : nullptr)
          hud->ShowMessage("Browser window opened", 2000);
      },
      nullptr, nullptr);
}
