// The host's "render" command: a picture of a project's volume, drawn by the engine in a
// hidden window and written as PNG, JPEG or TIFF.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

class ExecutionDriver;
class ovApplication;
class VoxelProject;

namespace OrvantaHost {

struct Invocation;

class HeldReports;

// "WxH" with each side 1 .. 8192.
bool ParsePictureSize(const std::string& text, glm::ivec2& size);

// Starts `driver` in manual mode with a hidden window and opens `projectPath` as its current
// project, ready to be drawn; a path that is no project or a missing display are refused
// before anything starts. On failure null, with `error` the one line the command prints
// (what the engine reported while starting is in `held`).
VoxelProject* StartEngineWithProject(ExecutionDriver& driver, const std::string& projectPath,
                                     HeldReports& held, std::string& error);

// While a capture runs, draws off screen at `size` and `fieldOfView` and updates with the
// clock standing still until two updates in a row find every block the open projects' views
// want on the card (at most 5 s a call): the pictures drawn meanwhile ask for them. A video's
// receiver holds its frame back until then in any case, so a slow machine only calls again.
// True when the last draw is the frame: the update after it found every block on the card
// and changed nothing it was drawn from (the views' block selections,
// `OctreeDriver::GetDrawSelectionEpoch`, the camera, the world's place, a narration's
// progress), so the capture takes the picture in the off-screen target without drawing it
// again (`CaptureManager::DoOffScreenRender`). False without a capture, and when the bound
// was reached or the last update still refined: the frame is then drawn anew.
bool SettleVolumeBlocks(ovApplication* app, glm::ivec2 size, float fieldOfView);

// Keeps tools and menus out of the pictures while it lives: the user's setting is put back
// however the command ends.
class ToolsOffForPictures {
 public:
  ToolsOffForPictures();
  ~ToolsOffForPictures();
  ToolsOffForPictures(const ToolsOffForPictures&) = delete;
  ToolsOffForPictures& operator=(const ToolsOffForPictures&) = delete;

 private:
  bool m_was;
};

// orvanta render PROJECT OUT [--size WxH] [--view auto|x|y|z]
int RunRender(const Invocation& call);

}  // namespace OrvantaHost
