// The window's moving frame as a person drives it, for the benchmarks that time it
// (bench_window_frame against VTK's same picture, bench_film_pace against a film): the whole
// engine of an ExecutionDriver as `orvanta view` runs it, the project opened as `view` opens
// it, the window resized as a window manager resizes it, and each frame the host's frame on
// this thread (the update, the room, the volume, the overlay and the composite into the
// window, its buffers swapped) ended by glFinish, after the camera turned half a degree to the
// right as a mouse-look drag turns it.
// Include it last: Xlib's macros (None, Status, Bool) would rename the engine's own names.
#pragma once

#include "platform/gl/glloader.h"

#include <chrono>
#include <string>

#include <glm/glm.hpp>

#include "core.h"
#include "executiondriver.h"
#include "foundation/voxels/octreedriver.h"
#include "ovapplication.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"
#include "support/enginerun.h"

#include <X11/Xlib.h>

namespace OvBench {

constexpr float kWindowTurnDegrees = 0.5f;

// Resizes the window as a window manager would and runs frames until the engine draws at
// that size.
inline bool ResizeWindow(ExecutionDriver& driver, glm::ivec2 size) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XResizeWindow(display, OvTest::WindowOf(driver), unsigned(size.x), unsigned(size.y));
  XSync(display, False);
  XCloseDisplay(display);
  return OvTest::RunFramesUntil(
      driver,
      [&] {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        return OvTest::QueryXWindow(OvTest::WindowOf(driver)).width == size.x &&
               viewport[2] == size.x && viewport[3] == size.y;
      },
      20);
}

// The project of `ovg` open in the window, as `view` opens it (left as it is when it is the
// open one already); null when it did not open.
inline VoxelProject* OpenInWindow(ExecutionDriver& driver, const std::string& ovg) {
  ovApplication* app = driver.GetApp();
  Core* core = app->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  if (project && project->GetProjectFile().GetPathToOvgFile().string() == ovg) return project;
  if (!app->OpenProjectByPath(ovg, "", false)) return nullptr;
  OvTest::RunFramesUntil(driver, [&] { return core->GetCurrentProject() != nullptr; }, 60);
  return core->GetCurrentProject();
}

// Runs frames until every block the view wants is on the card, three frames in a row.
inline void SettleWindow(ExecutionDriver& driver, OctreeDriver& octree) {
  int settled = 0;
  OvTest::RunFramesUntil(
      driver,
      [&] { return (settled = octree.GetCountOfMissingBlock() == 0 ? settled + 1 : 0) >= 3; },
      120);
}

// One moving frame of the window.
inline void MovingWindowFrame(ExecutionDriver& driver) {
  if (QF::CameraFreeFlightController* controller = driver.GetApp()->GetCameraController())
    controller->Rotate(glm::radians(kWindowTurnDegrees), 0.0f);
  driver.Update();
  glFinish();
}

// The mean time of `frames` moving frames in milliseconds, after `warm` untimed ones.
inline double MovingWindowFrameMs(ExecutionDriver& driver, int warm, int frames) {
  for (int i = 0; i < warm; ++i) MovingWindowFrame(driver);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) MovingWindowFrame(driver);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
         frames;
}

}  // namespace OvBench
