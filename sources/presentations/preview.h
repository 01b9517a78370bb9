// Preview: what the pressable image quads around the presenter show, and its two kinds.
//
// `Core` holds one current preview (`Core::GetPreview`); the image arc lays its quads out on
// the arc in front of the podium. `SlidePreview` shows one quad (type 0) per active
// supplemental file; pressing one shows that slide. `ScenePreview` shows one quad (type 1)
// per narration of the presentation being played, with its thumbnail; pressing one plays
// the presentation from that narration. Every quad is registered in the object scene under
// "Default", which makes it pressable.
//
// A preview is built by `Init` right after its creator gave it the Core; `Update` rebuilds
// it when it is shown and marked dirty. The press actions hold the quad weakly and the Core
// (never the preview), so a press after a rebuild or after the preview went does nothing.
// Destroying a preview takes its quads out of the image render and the object scene.
// Ownership: Core owns its default slide preview; the podium the scene preview.
// Thread safety: the frame thread (GL context current for the textures).
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

class Core;
class ImageQuad;

namespace QF {
class Texture;
}  // namespace QF

class Preview {
 public:
  Preview() = default;
  virtual ~Preview();
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Steps the shown slide (slide previews only).
  virtual void Next() = 0;
  virtual void Previous() = 0;
  // Clears the dirty flag, then replaces the quads.
  virtual void Rebuild() = 0;
  // Rebuilds when shown and dirty.
  virtual void Update(float seconds);
  // Builds the quads. REQUIRES: `SetCore` first.
  virtual void Init() = 0;
  virtual bool IsOnArc() { return true; }
  // Whether the previews are shown mirrored; both kinds answer true.
  virtual bool IsFlipped() { return true; }

  void SetCore(Core* core) { m_core = core; }
  void SetShown(bool shown) { m_shown = shown; }
  bool GetShown() const { return m_shown; }
  // Marks the quads for rebuilding at the next update while shown.
  void SetDirty(bool dirty) { m_dirty = dirty; }
  bool IsDirty() const { return m_dirty; }
  const std::vector<std::shared_ptr<QF::Texture>>& GetTextures() const { return m_textures; }
  const std::vector<glm::vec2>& GetSizes() const { return m_sizes; }

 protected:
  // Takes `quad` out of the image render and the object scene.
  void RemoveQuad(const std::shared_ptr<ImageQuad>& quad);
  // Registers the quad under "Default", adds it to the image render and keeps it.
  void AddQuad(const std::shared_ptr<ImageQuad>& quad);
  // Gives every list `count` entries, each a new texture.
  void ResizeTextures(size_t count);

  Core* m_core = nullptr;
  bool m_shown = false;
  bool m_dirty = false;
  std::vector<std::shared_ptr<QF::Texture>> m_textures;
  std::vector<glm::vec2> m_sizes;
  // The quads this preview added, so that it can take them away when it goes.
  std::vector<std::weak_ptr<ImageQuad>> m_quads;
};

// One quad per active supplemental file (".png", or a card ".ovc" by its thumbnail).
class SlidePreview : public Preview {
 public:
  SlidePreview() = default;
  // Next shows slide (k + 1) mod (n + 1), Previous (k + n) mod (n + 1), where k is the slide
  // shown (n: none); stepping passes through showing no slide.
  void Next() override;
  void Previous() override;
  void Rebuild() override;
  void Init() override;

 private:
  void Show(int index);
};

// One quad per narration of the presentation being played.
class ScenePreview : public Preview {
 public:
  ScenePreview() = default;
  void Next() override {}
  void Previous() override {}
  void Rebuild() override;
  void Init() override { Rebuild(); }
};

// Uploads the raster into the bound 2-D texture at level 0 with nearest filtering and
// clamped edges. The internal format follows the raster's type (RGB8 and RGBA8 as sRGB, RF
// as R16F, 32-bit integers as unsigned integer formats, any other type as RGBA) and the
// data are read in the raster's own pixel type; rows are 4-byte aligned, as the raster pads
// them. Nothing while the GL entry points are not loaded.
void UploadRasterTexture(Raster raster);
