// DrawControllerScreen: the little screen of a tool on the controller. A tool scene renders
// its screen (frame, mode, values) into an off-screen target; this draws the controller
// model's "display" part with that target's colour texture through the tablet screen program
// ("TabletScreenShader.vs" / ".fs", texture on unit 0). The part is made visible for this
// draw only: the model's own pass never shows it.
// Thread safety: the thread that owns the GL context, inside the frame's draw.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace QF {
class Camera;
class FBO;
class Mesh;
class Shader;
}  // namespace QF

// The tablet screen program from the program cache; null without GL.
QF::Shader* LoadControllerScreenProgram();
// Nothing when any of them is missing or GL is not loaded.
void DrawControllerScreen(const QF::Camera* camera, QF::Shader* program, const QF::FBO* screen,
                          QF::Mesh* display);

// One line of a screen's text: markup allowed, position in points from the top left.
struct ControllerScreenLine {
  std::string text;
  glm::vec2 position{0.0f};
  glm::ivec4 colour{255};
};
// Clears `screen` (of `size` pixels) and draws `lines` into it in the text style "Regular"
// at 72 DPI. Nothing without the target or GL.
void RenderControllerScreenLines(QF::FBO* screen, const glm::ivec2& size,
                                 const std::vector<ControllerScreenLine>& lines);
