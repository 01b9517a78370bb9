// One mask edit as it travels to other users: the ROI tools build it for every painted
// stroke and the ROI store hands received ones to the mask renderer. Record only; 84 bytes
// wherever it is stored (layout in statesync/statepayloads.h).
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

struct MaskStroke {
  glm::vec3 position{0.0f};  // project space
  float radius = 0.0f;       // project units
  // The 16-bit mask id, plus 256 ("eraseCurrentMask"), 512 (erasing), 1024 (deleting the
  // mask id) and 4096 ("maskBlank").
  uint32_t flags = 0;
  // Brush orientation, column by column; its last element carries the brush type.
  glm::mat4 brushOrientation{0.0f};
};
