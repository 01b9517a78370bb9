#include "virtualdisplay/virtualdisplay.h"

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "menustates/menustatemachine.h"

namespace {
// The pixels of one display unit (a view 1 unit high is 512 pixels).
constexpr float kPixelsPerUnit = 512.0f;
// Width and height of each view in display units, before the menus change them.
constexpr float kViewSizes[VirtualDisplay::kViewCount][2] = {{2.0f, 1.0f},    // 0 menu
                                                             {2.0f, 0.25f},   // 1 navigation bar
                                                             {1.0f, 0.25f},   // 2, 3 tool bars
                                                             {1.0f, 0.25f},   //
                                                             {1.0f, 1.0f},    // 4, 5 tool menus
                                                             {1.0f, 1.0f},    //
                                                             {1.0f, 0.5f},    // 6 podium
                                                             {1.4f, 0.175f},  // 7 prompt
                                                             {2.0f, 1.5f},    // 8 tool list
                                                             {1.0f, 0.25f},   // 9 wrist menu
                                                             {0.5f, 0.5f},    // 10-13 radial menus
                                                             {0.5f, 0.5f},    //
                                                             {0.5f, 0.5f},    //
                                                             {0.5f, 0.5f}};
}  // namespace

VirtualDisplay::Surface VirtualDisplay::GetSurface(int view) const {
  Surface surface;
  if (!InRange(view)) return surface;
  float width = kViewSizes[view][0];
  float height = kViewSizes[view][1];
  if (view == 7) height = m_promptHeight;
  if (view == 9) width = m_wristWidth;
  surface.width = std::max(1, int(width * kPixelsPerUnit));
  surface.height = std::max(1, int(height * kPixelsPerUnit));
  surface.aspect = float(surface.width) / float(surface.height);
  surface.pointsPerPixel = glm::vec2(m_dpi.x > 0 ? 72.0f / float(m_dpi.x) : 1.0f,
                                     m_dpi.y > 0 ? 72.0f / float(m_dpi.y) : 1.0f);
  return surface;
}

glm::mat4 VirtualDisplay::GetProjectionMatrix(int view) const {
  const float aspect = GetSurface(view).aspect;
  return glm::ortho(-aspect, aspect, -1.0f, 1.0f, -1.0f, 1.0f);
}

void VirtualDisplay::OnToolListHidden() {
  if (!m_core) return;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
    menus->ClearToolListDropdownHighlights();
}
