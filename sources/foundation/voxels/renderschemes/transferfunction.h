// TransferFunction: the user-edited mapping from normalised intensity to colour and opacity,
// held as two lists of control points, and the 1 x 255 RGBA lookup raster built from them.
//
// Layout of the raster: 8-bit RGBA, width 1, 255 rows (not 256). Row k in memory holds the
// value for intensity (254 - k) / 255: the first row is the top intensity, as in the palettes,
// so a shader samples it at t = 1 - v. Below the first point a list takes its first value,
// beyond the last its last; no colour points give white, no opacity points full opacity.
// Each row interpolates between the sorted points that enclose it, however close together
// they lie; bytes are clamped to 0..255 (a value that is not a number gives 0), and a point
// whose position is not a number is left out.
//
// Every editing operation rebuilds the raster (also when its index was out of range, which
// changes no point); none uploads it. `Apply` uploads it into the function's texture and
// binds that on texture unit 5.
//
// Copies: a copy has its own point lists but shares the raster's pixels and the texture with
// the object it was copied from, so a rebuild or upload through either is seen by both.
// Thread safety: none. `Apply` needs the thread that owns the GL context; the rest is plain
// memory.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"

namespace QF {
class Texture;
}

class TransferFunction {
 public:
  using ColorPoint = std::pair<float, glm::vec3>;  // position, colour (components 0..1)
  using OpacityPoint = std::pair<float, float>;    // position, opacity

  // The raster's height: rows of the lookup table.
  static constexpr int kRows = 255;

  // No points; the raster is all zero (not built).
  TransferFunction();
  // Copies both lists, then builds the raster.
  TransferFunction(const std::vector<ColorPoint>& colors,
                   const std::vector<OpacityPoint>& opacities);

  // Appends (1.0, colour).
  void AddColorPoint(const glm::vec3& color);
  // Appends (position, opacity): note the argument order.
  void AddOpacityPoint(float opacity, float position);
  // Erase the point at the index when 0 <= index < count.
  void RemoveColorPoint(int index);
  void RemoveOpacityPoint(int index);
  // Change one field of the point at the index when it is in range.
  void SetColorPointColor(int index, const glm::vec3& color);
  void SetColorPointPosition(int index, float position);
  void SetOpacityPointOpacity(int index, float opacity);
  void SetOpacityPointPosition(int index, float position);
  // Replaces both lists; changes nothing while locked.
  void SetPoints(const std::vector<ColorPoint>& colors, const std::vector<OpacityPoint>& opacities);
  // Points that draw as `palette` draws: an 8-bit RGB or RGBA colour map whose first row is
  // the top intensity and whose middle column the volume shader reads. Each row of this
  // function takes the palette's row that the shader reads at the same levels (a palette
  // without alpha is opaque); then as few points are kept as hold every row within
  // `kPaletteTolerance` levels of it, colour and opacity each on their own. False, and
  // nothing changed, for a raster of another kind or without pixels, or while locked.
  bool TakePalette(const Raster& palette);
  // Largest difference, in 8-bit levels, of a row built by `TakePalette` from the palette.
  static constexpr int kPaletteTolerance = 2;
  // Locked while the editor's user drags a point: lists arriving from elsewhere (a peer, a
  // preset) are then ignored. Each copy has its own lock.
  void SetLocked(bool locked) { m_locked = locked; }
  bool GetLocked() const { return m_locked; }

  // The lists in stored (not sorted) order.
  std::vector<ColorPoint> GetColorPoints() const { return m_colorPoints; }
  std::vector<OpacityPoint> GetOpacityPoints() const { return m_opacityPoints; }
  // A copy sharing the pixels: a later rebuild writes into the same bytes.
  Raster GetRaster() const { return m_raster; }

  // Rebuilds the raster from the lists.
  void UpdateRaster();
  // Enables blending (source alpha, one minus source alpha), uploads the raster into the
  // function's texture (made by the first call), binds it on texture unit 5 with linear
  // filtering and clamped edges, and makes texture unit 0 active again.
  // REQUIRES: a current GL context.
  void Apply();

 private:
  // The texture, made by the first `Apply`; the slot itself is shared by copies.
  struct TextureSlot {
    std::shared_ptr<QF::Texture> texture;
    bool specified = false;
  };

  Raster m_raster;
  std::vector<ColorPoint> m_colorPoints;
  std::vector<OpacityPoint> m_opacityPoints;
  std::shared_ptr<TextureSlot> m_slot;
  bool m_locked = false;
};
