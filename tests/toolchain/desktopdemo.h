// What the desktop tool tests share: the demo (`orvanta demo`) opened in the engine with the
// built data archive and the desktop headset started, the blobs that scipy.ndimage finds in the
// demo's own TIFF pages, where the window shows them, and the mouse hand put on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core.h"
#include "ovapplication.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/desktopheadset.h"
#include "support/hostrun.h"
#include "support/microscopestack.h"
#include "support/tempdir.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace OvTest {

inline const std::string kMeasureHelper =
    std::string(OV_TEST_SOURCE_DIR) + "/toolchain/desktopmeasure.py";

inline std::string MeasureHelper(const std::string& args) {
  std::string out;
  const int status =
      OvTest::RunCommand("/usr/bin/python3 " + ShellQuote(kMeasureHelper) + " " + args, &out);
  return status == 0 ? out : std::string();
}

// A blob as scipy finds it: its centre in voxels (column, row, page) and its radius.
struct DemoBlob {
  glm::vec3 centre{0.0f};
  float radius = 0.0f;
  glm::vec2 shown{0.0f};  // where the window shows its centre
};

class DesktopDemoTest : public DesktopHeadsetTest {
 protected:
  VoxelProject& Project() { return *Core().GetCurrentProject(); }
  // The demo's voxel position (continuous; voxel i spans [i, i + 1)) in the project's frame:
  // its box holds the voxels, its axes along the columns, rows and pages.
  glm::vec3 ModelOf(const glm::vec3& voxel) {
    return Project().GetTransformation()->GetBoundingBox().min + voxel;
  }
  glm::vec3 VoxelOf(const glm::vec3& model) {
    return model - Project().GetTransformation()->GetBoundingBox().min;
  }
  // The window pixel where the eye shows a point of the project's frame.
  glm::vec2 Shown(const glm::vec3& model) {
    return ShownWorld(Project().GetTransformation()->ModelToWorld(model));
  }
  // The objects the microscope's stack `tiff` lists beside it whose centres the window shows
  // at least 40 px inside its sides and above its lower fifth.
  std::vector<DemoBlob> ShownStackObjects(const std::string& tiff) {
    std::vector<DemoBlob> objects;
    std::istringstream lines(MeasureHelper("objects " + ShellQuote(tiff + ".json")));
    DemoBlob b;
    while (lines >> b.centre.x >> b.centre.y >> b.centre.z) {
      b.shown = Shown(ModelOf(b.centre + 0.5f));
      if (b.shown.x > 40.0f && b.shown.y > 40.0f && b.shown.x < float(m_size.x) - 40.0f &&
          b.shown.y < float(m_size.y) * 0.8f)
        objects.push_back(b);
    }
    return objects;
  }
  // Closes the project, writes the microscope's stack to `tiff` in the test's home, converts it
  // as a person does (`orvanta convert`) and opens the converted project, named after the
  // file ("stack.tif" becomes "stack/stack.ovg" in the home).
  void OpenMicroscopeStack(const MicroscopeStack& microscope, const std::string& tiff) {
    m_driver.GetApp()->CloseOpenedProject();
    ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() == nullptr; }));
    std::string written;
    ASSERT_TRUE(WriteMicroscopeStack(tiff, microscope, &written)) << written;
    const std::string name = std::filesystem::path(tiff).stem().string();
    const HostRun converted = RunHost("convert " + ShellQuote(tiff) + " " +
                                      ShellQuote((Home() / (name + ".ovg")).string()));
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_TRUE(m_driver.GetApp()->OpenProjectByPath(MicroscopeProject(tiff).string(), "", false));
    ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() != nullptr; }));
    RunFrames(3);
  }
  // The project that OpenMicroscopeStack made of `tiff`.
  std::filesystem::path MicroscopeProject(const std::string& tiff) {
    const std::string name = std::filesystem::path(tiff).stem().string();
    return Home() / name / (name + ".ovg");
  }
  // The tip of the right hand in voxels of the demo.
  glm::vec3 TipVoxel() {
    const Toolchain::ControllerPtr hand = Tools().GetPrimaryController();
    const std::shared_ptr<Tool> tool = Tools().GetActiveTool(hand);
    return VoxelOf(tool->GetComponents().front()->GetControllerTipProjectPosition(hand));
  }
  // Puts the cursor on the pixel and waits for the hand to come to rest there.
  bool PointAt(const glm::vec2& pixel) {
    return MoveMouse(int(std::lround(pixel.x)), int(std::lround(pixel.y))) && SettleHand();
  }
  // Waits until the hand's tip has stood still for three frames.
  bool SettleHand() {
    glm::vec3 last(-1e9f);
    int still = 0;
    return RunFramesUntil(
        [&] {
          const glm::vec3 tip = TipVoxel();
          still = glm::distance(tip, last) < 0.01f ? still + 1 : 0;
          last = tip;
          return still >= 3;
        },
        10);
  }
  // The blobs wholly inside the volume and the window whose centres on the window no other
  // blob's disc covers (the ray through the centre meets no other blob), largest first.
  std::vector<DemoBlob> ClearBlobs(std::vector<DemoBlob> blobs) {
    const Box box = Project().GetTransformation()->GetBoundingBox();
    const glm::vec3 size = box.max - box.min;
    // Pixels a voxel spans at the volume's middle.
    const float scale =
        glm::distance(Shown(glm::vec3(0.0f)), Shown(glm::vec3(0.0f, 0.0f, 1.0f))) + 1e-6f;
    for (DemoBlob& b : blobs) b.shown = Shown(ModelOf(b.centre + 0.5f));
    std::vector<DemoBlob> clear;
    for (const DemoBlob& b : blobs) {
      const bool inside = glm::all(glm::greaterThan(b.centre - b.radius, glm::vec3(0.0f))) &&
                          glm::all(glm::lessThan(b.centre + b.radius, size - 4.0f));
      const float margin = b.radius * scale + 10.0f;
      const bool onWindow = b.shown.x > margin && b.shown.y > margin &&
                            b.shown.x < float(m_size.x) - margin &&
                            b.shown.y < float(m_size.y) * 0.8f;
      bool alone = true;
      for (const DemoBlob& o : blobs)
        if (&o != &b && glm::distance(o.shown, b.shown) < o.radius * scale * 1.1f + 4.0f)
          alone = false;
      if (inside && onWindow && alone) clear.push_back(b);
    }
    std::sort(clear.begin(), clear.end(),
              [](const DemoBlob& a, const DemoBlob& b) { return a.radius > b.radius; });
    return clear;
  }
  // Makes the demo as a person does (`orvanta demo`), starts scipy's blobs of its pages while
  // the engine opens it, starts the desktop headset and returns the blobs; the demo's folder
  // and project in `folder` and `project`.
  std::vector<DemoBlob> OpenDemoWithHeadset(std::string& folder, std::string& project) {
    {
      ScopedEnv env;
      env.Set("TMPDIR", Home().string());
      const HostRun demo = RunHost("demo");
      EXPECT_EQ(demo.status, 0) << demo.err;
      const size_t at = demo.out.find("demo folder: ");
      if (at == std::string::npos) {
        ADD_FAILURE() << demo.out;
        return {};
      }
      folder = demo.out.substr(at + 13, demo.out.find('\n', at) - at - 13);
      project = folder + "/demo/demo.ovg";
    }
    std::future<std::string> found = std::async(
        std::launch::async, [&] { return MeasureHelper("blobs " + ShellQuote(folder)); });
    const bool opened = m_driver.GetApp()->OpenProjectByPath(project, "", false);
    m_driver.BringForeground();
    const bool shown =
        opened && RunFramesUntil([&] {
          return Core().GetCurrentProject() != nullptr && m_driver.IsRunningForeground();
        });
    std::vector<DemoBlob> blobs;
    {
      std::istringstream lines(found.get());
      DemoBlob b;
      while (lines >> b.centre.x >> b.centre.y >> b.centre.z >> b.radius) blobs.push_back(b);
    }
    if (!shown) {
      ADD_FAILURE() << "the demo did not open";
      return {};
    }
    TakeWindow();
    if (!StartHeadset() || Xdotool("windowfocus --sync " + m_window) != 0) {
      ADD_FAILURE() << "the headset did not start";
      return {};
    }
    for (DemoBlob& b : blobs) b.shown = Shown(ModelOf(b.centre + 0.5f));
    return blobs;
  }
  // Clicks the left button where the cursor is and waits until `done` and until the hand's
  // trigger is up again (the tools act on the release too).
  bool Click(const std::function<bool()>& done) {
    if (Xdotool("click 1") != 0) return false;
    const Toolchain::ControllerPtr hand = Tools().GetPrimaryController();
    return RunFramesUntil(done, 10) &&
           RunFramesUntil(
               [&] { return hand->GetButtonStates()[size_t(QF::VR::IController::Trigger)] == 0; },
               5);
  }
};

}  // namespace OvTest
