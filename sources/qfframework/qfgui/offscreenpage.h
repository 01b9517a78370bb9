// Rendering a GUI document off screen: the page of a panel that is then shown as a texture.
//
// `RenderPageToFrameBuffer` clears the frame buffer to transparent black, draws the document
// into it (the frame buffer's size as the text engine's screen, `dpi` as its DPI, the
// projection's x scale height / width) and flushes the text. Face culling is switched off;
// the framebuffer bound before and the viewport are restored.
// REQUIRES: the GL entry points are loaded; the frame buffer has a size.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

class GUIElement;

namespace QF {
class FBO;
}

// The framebuffer that was bound before (and is bound again).
uint32_t RenderPageToFrameBuffer(const QF::FBO& frameBuffer, GUIElement& document,
                                 const glm::ivec2& dpi);
