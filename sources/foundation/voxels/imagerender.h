// ImageQuad and ImageRender: the flat image panels placed in the room (the drone camera's
// mirror, presentation thumbnails, project thumbnails) and the per-frame drawing of those whose
// type is switched on.
//
// A quad is a shared object: its maker keeps a handle and adds it to, and removes it from, the
// renderer. Quad types: 0 presentation thumbnails, 1 project thumbnails (with a grabbable
// cuboid), 2 the drone mirror, switched on from the start and never hidden by the switches of
// other types. The longer image side is 0.1 x scale long; the image hangs from its position
// along minus the rotation's third column, with the aspect ratio kept.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

class Core;
class IOctreeCore;
class InteractiveCuboidDualTransformation;

namespace QF {
class Texture;
}  // namespace QF

class ImageQuad {
 public:
  void SetPosition(const glm::vec3& position) { m_position = position; }
  void SetRotation(const glm::mat4& rotation) { m_rotation = rotation; }
  void SetScale(float scale) { m_scale = scale; }
  void SetType(int type) { m_type = type; }
  void SetName(std::string name) { m_name = std::move(name); }
  void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
  void SetImage(std::shared_ptr<QF::Texture> texture, const glm::vec2& sizeInPixels) {
    m_texture = std::move(texture);
    m_imageSize = sizeInPixels;
  }
  // Also enables or disables the quad's grabbable cuboid.
  void SetVisible(bool visible);
  // true makes a fresh cuboid (extents 0, at the origin); false drops it.
  void SetInteractive(bool create);
  std::shared_ptr<InteractiveCuboidDualTransformation> GetDrawable() const {
    return m_interactiveObject;
  }
  // From the quad's lower to its upper edge.
  glm::vec3 GetHeightVector() const;

  const glm::vec3& GetPosition() const { return m_position; }
  const glm::mat4& GetRotation() const { return m_rotation; }
  const glm::vec2& GetImageSize() const { return m_imageSize; }
  const std::shared_ptr<QF::Texture>& GetTexture() const { return m_texture; }
  float GetScale() const { return m_scale; }
  bool GetHighlighted() const { return m_highlighted; }
  int GetType() const { return m_type; }
  bool GetIsTap() const { return m_isTap; }
  void SetIsTap(bool tap) { m_isTap = tap; }
  bool GetVisible() const { return m_visible; }
  const std::string& GetName() const { return m_name; }

  glm::vec3 m_position{0.0f};
  glm::mat4 m_rotation{1.0f};
  glm::vec2 m_imageSize{0.0f};
  std::shared_ptr<QF::Texture> m_texture;
  float m_scale = 1.0f;
  bool m_highlighted = false;
  std::shared_ptr<InteractiveCuboidDualTransformation> m_interactiveObject;
  int m_type = 0;
  bool m_isTap = false;
  bool m_visible = true;
  std::string m_name;
};

class ImageRender {
 public:
  // The type is copied from the quad when it is added.
  struct Record {
    int type = 0;
    std::shared_ptr<ImageQuad> quad;
  };

  explicit ImageRender(Core* core);
  ImageRender(const ImageRender&) = delete;
  ImageRender& operator=(const ImageRender&) = delete;

  void AddQuad(std::shared_ptr<ImageQuad> quad);
  // Removes the first record of `quad`; nothing when it is absent.
  void RemoveQuad(const std::shared_ptr<ImageQuad>& quad);
  // The records of switched-on types in list order; the drone mirror only when asked.
  std::vector<Record> GetVisibleQuads(bool includeType2) const;
  std::vector<Record> GetQuadsOfType(int type) const;
  std::vector<std::string> GetQuadNames() const;
  // The second switched-on type when there are two or more, else the first (2 when none).
  int GetCurrentType() const;
  // Type 3 hides every quad but the drone mirror. Switching a type on shows its quads and
  // hides those of the other types but 2; switching it off hides its quads.
  void SetTypeVisible(int type, bool visible);
  static void ClearHighlights(const std::vector<Record>& records);
  // Highlights quad index + 1 alone; index + 1 at the end clears all highlights.
  static void HighlightNext(const std::vector<Record>& records, int index);
  const std::vector<int>& GetVisibleTypes() const { return m_visibleTypes; }
  // Draws the shown quads into the user geometry, in the headset only.
  void Update();

 private:
  bool IsTypeVisible(int type) const;

  IOctreeCore* m_core;
  std::vector<Record> m_quads;
  std::vector<int> m_visibleTypes{2};
};
