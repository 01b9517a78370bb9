// HUDScaleBar: the scale bar of the desktop view, a line of a round length with its label.
//
// `Update` turns a raw length (world units per 1.5 cm of the near plane, see HUD) into a
// round shown value with a unit ("300 nm", "3 cm", "12 voxels") rendered by its own label
// factory; `Draw` adds the line and the label billboard to the geometry renderer. A length
// that is not finite or not positive, or a shown value beyond int32, clears the label.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "qfframework/qftextengine/labeltexturefactory.h"

class GeometryRenderer;

namespace QF {
class Texture;
}

class HUDScaleBar {
 public:
  explicit HUDScaleBar(GeometryRenderer* renderer) : m_renderer(renderer) {}
  HUDScaleBar(const HUDScaleBar&) = delete;
  HUDScaleBar& operator=(const HUDScaleBar&) = delete;

  // Creates the label factory's frame buffer (with a current GL context).
  void Init() { m_labels.Init(); }
  // A new raw length; nothing when it equals the last one.
  void Update(float length, bool voxelUnits);
  // Drops the label (the last length stays).
  void Clear();
  // Adds the line along `m`'s first column from its translation, and the label.
  void Draw(const glm::mat4& m);

  // The shown text ("" when cleared), the ratio shown value / raw value and the label.
  const std::string& GetText() const { return m_text; }
  float GetRatio() const { return m_ratio; }
  const std::shared_ptr<QF::Texture>& GetLabel() const { return m_label; }
  bool HasLabel() const { return m_hasLabel; }

 private:
  GeometryRenderer* m_renderer;
  LabelTextureFactory m_labels;
  float m_lastLength = 0.0f;
  float m_ratio = 0.0f;
  glm::ivec2 m_labelSize{0};
  std::shared_ptr<QF::Texture> m_label;
  bool m_hasLabel = false;
  std::string m_text;
};
