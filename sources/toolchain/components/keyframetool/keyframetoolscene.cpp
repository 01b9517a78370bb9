/*
 * Lets the touchpad act as a dial that steps the key-frame time, and paints the time and key-frame
 * number on the controller's display. Touch events engage the dial, and Update turns its detent
 * changes into time steps, refreshes the menu and redraws the text into an off-screen buffer. Draw
 * then puts that buffer on the model's display part. Initialize must run before there is a buffer
 * to paint, and LoadControllerModel finds the part it is shown on.
 */
#include "toolchain/components/keyframetool/keyframetoolscene.h"

#include <cstdio>
#include <map>

#include "core.h"
#include "keyframes/keyframemanager.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftextengine/textengine.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/controllerscreen.h"

namespace {

constexpr int kSceneUserTrack = 1;
// One detent is a tenth of a second, whatever angle it covers.
constexpr int kDialTimeStep = 100;

}  // namespace

KeyFrameToolScene::KeyFrameToolScene(Tool* tool) : ToolScene(tool) {
  m_dial.detents[0] = kDialDetents;
  m_dial.wrap = true;
}

KeyFrameToolScene::~KeyFrameToolScene() = default;

void KeyFrameToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Initialize();
}

// Resets the dial's motion and makes the screen buffer.
void KeyFrameToolScene::Initialize() {
  m_dial.detents[0] = kDialDetents;
  m_dial.coast[0] = false;
  m_dial.velocity[0] = 0.0f;
  Tool* tool = m_tool;
  // Captures the tool pointer alone, so the dial's callback does not depend on this scene object.
  m_dial.onDetent = [tool] {
    if (SwipeControlComponent* swipe = tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  // Both start at the dial's present index, so the first Update sees no change and does not move
  // the time.
  m_lastDetent = m_previousDetent = m_dial.index[0];
  // Without OpenGL the buffer stays null and DrawScreen returns early, while the dial still works.
  if (!QF::GL::IsLoaded()) return;
  m_screen = std::make_unique<QF::FBO>();
  m_screen->Init(m_screenSize.x, m_screenSize.y, false, true, false, false);
  m_screenProgram = QF::ShaderManager::GetInstance().GetProgram("TabletScreenShader.fs",
                                                                "TabletScreenShader.vs", "");
}

void KeyFrameToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh>& model = GetModel().mesh;
  // Stays null when the model is missing or has no part of that name.
  m_display = model ? model->FindByName("display") : nullptr;
  // Only the screen pass draws the display part.
  if (m_display) m_display->SetVisible(false);
}

bool KeyFrameToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr other,
                                      Button button) {
  ToolScene::OnButtonTouch(controller, other, button);
  if (button == QF::VR::IController::Pad) {
    m_dial.engaged = true;
    const glm::vec2 pad = TouchpadDirection(controller);
    // A touch near the centre has no usable direction, so the last good one is kept.
    if (glm::length(pad) > 0.001f) m_dial.lastDirection = pad;
  }
  return true;
}

bool KeyFrameToolScene::OnButtonUntouch(ControllerPtr controller, ControllerPtr other,
                                        Button button) {
  ToolScene::OnButtonUntouch(controller, other, button);
  if (button == QF::VR::IController::Pad) m_dial.engaged = false;
  return true;
}

// Returns the change of time for a move between detents; a falling index goes forward. With 8
// detents, 3 to 2 gives +100 and 3 to 4 gives -100. The wrap is treated as one small turn: 0 to 7
// gives +100 and 7 to 0 gives -100. A jump over several detents in one frame still counts as a
// single step.
int KeyFrameToolScene::DialStep(int from, int to, int detents) {
  const int last = detents - 1;
  if ((to < from && !(to == 0 && from == last)) || (from == 0 && to == last)) return kDialTimeStep;
  if ((to > from && !(from == 0 && to == last)) || (to == 0 && from == last)) return -kDialTimeStep;
  return 0;
}

void KeyFrameToolScene::Update(float seconds) {
  // The dial and the stored detent advance during filming too, so a turn made then is used up and
  // does not jump the time afterwards.
  UpdateTouchpadDial(m_dial, m_tool->GetController(), seconds);
  const int old = m_lastDetent;
  m_previousDetent = old;
  m_lastDetent = m_dial.index[0];
  const int step = DialStep(old, m_lastDetent, kDialDetents);
  Core* core = m_tool->GetCore();
  KeyFrameManager* manager = core ? core->GetKeyFrameManager() : nullptr;
  // While a video of the key frames is made, its clock alone moves the time: a turn of the
  // dial would put the view of another moment into the frame being filmed.
  const bool filming = manager && (manager->GetIsCapturing() || manager->GetShouldStartCapture());
  // The key frames' viewpoints show while this tool is in the hand, and go when it is put down.
  if (manager) manager->KeepPreviewShown();
  if (manager && !filming) {
    const int t = manager->GetTime();
    const KeyFrameToolLogic* logic = m_tool->Find<KeyFrameToolLogic>();
    // In move mode the call is made on every frame, even with a step of 0, so the key frame keeps
    // following the time. Otherwise the time is touched only when the dial has turned.
    if (logic && logic->GetMoveKeyFrame())
      manager->SetTimeAndMoveKeyFrame(kSceneUserTrack, t + step);
    else if (step != 0)
      manager->SetTime(t + step, true);
    // Refreshes the menu at once, so its cursor does not wait for the handler's own update.
    if (step != 0)
      if (auto* menu = dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetMenuHandler()))
        menu->RefreshTimeline();
  }
  DrawScreen();
}

// Finds the number by counting through the starts in order: with 0, 2000 and 5000, a key frame at
// 5000 gives " #3 ", the same number as on its bar in the menu.
std::string KeyFrameToolScene::GetFrameLabel() const {
  Core* core = m_tool->GetCore();
  const KeyFrameManager* manager = core ? core->GetKeyFrameManager() : nullptr;
  if (!manager) return "None";
  const std::pair<int, int> span = manager->GetKeyFrameTime(kSceneUserTrack);
  if (span.first == -1 && span.second == -1) return "None";
  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(kSceneUserTrack);
  if (!track) return "None";
  int number = 1;
  for (const auto& [start, hold] : track->GetKeyFrameTimes()) {
    if (start == span.first) return " #" + std::to_string(number) + " ";
    ++number;
  }
  return "None";
}

void KeyFrameToolScene::DrawScreen() {
  if (!m_screen || !QF::GL::IsLoaded()) return;
  Core* core = m_tool->GetCore();
  const KeyFrameManager* manager = core ? core->GetKeyFrameManager() : nullptr;
  const int time = manager ? manager->GetTime() : 0;
  // Everything up to Unbind goes into the off-screen buffer, so the text has to be rendered before
  // the buffer is released.
  m_screen->Bind();
  glViewport(0, 0, m_screenSize.x, m_screenSize.y);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(72, 72);
  text.SetScreenSize(m_screenSize);
  char line[160];
  // A time of 1500 prints as 1.5. snprintf cuts a longer text to fit the buffer instead of writing
  // past it.
  std::snprintf(line, sizeof(line),
                "<b><c#60c060ff>Time (s):  </c></b>%.1f\n<b><c#6060c0ff>Frame:  </c></b>%s",
                double(time) * 0.001, GetFrameLabel().c_str());
  text.DrawString(line, glm::ivec4(255), text.GetFontStyleIndex("Regular"), glm::vec2(10.0f, 30.0f),
                  0, false);
  text.Render();
  m_screen->Unbind();
}

// The base class draws the model first, with its display part hidden; the screen pass then fills
// that place with the text painted in Update.
void KeyFrameToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenProgram, m_screen.get(), m_display);
}
