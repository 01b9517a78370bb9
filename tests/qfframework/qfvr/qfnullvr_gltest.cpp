// The null back end: its eye's field of view, the controllers it announces once, its target in
// a real context (drawn red, copied into the window) and its multisampling setting followed.
#include "qfframework/qfvr/qfnullvr.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/logcapture.h"

namespace {

// Counts the announcements and keeps the latest hands. The button callbacks are empty because
// these tests send no buttons, but the interface needs them.
class CountingHandler : public QF::VR::IControllerEventHandler {
 public:
  void OnPress(QF::VR::IControllerPtr, QF::VR::IControllerPtr, QF::VR::IController::Button) override {}
  void OnUnpress(QF::VR::IControllerPtr, QF::VR::IControllerPtr, QF::VR::IController::Button) override {}
  void OnTouch(QF::VR::IControllerPtr, QF::VR::IControllerPtr, QF::VR::IController::Button) override {}
  void OnUntouch(QF::VR::IControllerPtr, QF::VR::IControllerPtr, QF::VR::IController::Button) override {}
  void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>& devices,
                            QF::VR::IControllerPtr l, QF::VR::IControllerPtr r) override {
    ++calls;
    deviceCount = devices.size();
    left = std::move(l);
    right = std::move(r);
  }
  int calls = 0;
  size_t deviceCount = 0;
  QF::VR::IControllerPtr left, right;
};

}  // namespace

TEST(NullVRTest, EyeViewAndControllers) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  NullVR vr;
  EXPECT_TRUE(log.Contains("I: Creating NullVR"));
  struct Case {
    int width, height;
    float tanSide;
  };
  // The side tangent is the vertical one times width / height: 0.83849674 * 1920 / 1080 is
  // 1.4906609. A height of 0 counts as a square picture instead of dividing by zero, and Init
  // still succeeds.
  for (const Case& c : {Case{1920, 1080, 1.4906609f}, Case{800, 800, 0.83849674f},
                        Case{640, 0, 0.83849674f}}) {
    SCOPED_TRACE(c.height);
    // The same object is started again for each size, so a later Init has to replace the earlier
    // view.
    ASSERT_TRUE(vr.Init(c.width, c.height));
    QF::VR::EyeView view;
    vr.GetEyeView(0, view);
    EXPECT_FLOAT_EQ(view.tanLeft, c.tanSide);
    EXPECT_FLOAT_EQ(view.tanRight, c.tanSide);
    EXPECT_FLOAT_EQ(view.tanTop, 0.83849674f);
    EXPECT_FLOAT_EQ(view.tanBottom, 0.83849674f);
  }
  CountingHandler handler;
  vr.DispatchEvents(handler);
  // The second call must stay silent: the controllers are announced once, not every frame.
  vr.DispatchEvents(handler);
  EXPECT_EQ(handler.calls, 1);
  // The device list stays empty although both hands are handed over, so a handler cannot find them
  // through it.
  EXPECT_EQ(handler.deviceCount, 0u);
  ASSERT_TRUE(handler.left && handler.right);
  EXPECT_EQ(handler.left->GetName(), "left_controller");
  EXPECT_EQ(handler.left->GetDeviceIndex(), 0);
  EXPECT_EQ(handler.right->GetName(), "right_controller");
  EXPECT_EQ(handler.right->GetDeviceIndex(), 1);
  EXPECT_TRUE(vr.GetDevices().empty());
}

class NullVRGLTest : public OvTest::GLContextTest {};

TEST_F(NullVRGLTest, RedReachesTheWindowAndMultisamplingFollowsTheSetting) {
  OvTest::DefaultSettings settings;
  // Set before Init so that the first target is single-sampled and the switch further down is a
  // real change.
  ConfigManager::SetBoolVariable("MSAA", false);
  NullVR vr;
  ASSERT_TRUE(vr.Init(64, 48));
  // No size, no target: the depth texture asks for one and gets none.
  NullVR empty;
  empty.Init(64, 0);
  EXPECT_EQ(empty.GetEyeDepthTexture(0), 0u);

  EXPECT_NE(vr.GetEyeDepthTexture(0), 0u);
  QF::VR::EyeView view;
  // Nothing is bound by hand here: the clear below goes to the framebuffer GetEyeView leaves
  // bound, and FinishEye then copies the picture to the window.
  vr.GetEyeView(0, view);
  glViewport(0, 0, 64, 48);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  vr.FinishEye(0);
  unsigned char pixel[4] = {0, 0, 0, 0};
  // glReadPixels reads from this binding, so the window is chosen explicitly whatever FinishEye
  // left bound.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 0);
  // glGetError also clears the error it returns, so each check covers the calls since the one
  // before.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  EXPECT_FALSE(vr.IsEyeBufferMultisampled());
  ConfigManager::SetBoolVariable("MSAA", true);
  // A changed setting reaches the eye target through this call. Afterwards the depth texture must
  // exist again, now for the multisampled target.
  vr.RefreshSettings();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(vr.IsEyeBufferMultisampled());
  EXPECT_NE(vr.GetEyeDepthTexture(0), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
