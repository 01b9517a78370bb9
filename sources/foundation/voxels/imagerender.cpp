/*
 * Keeps a list of typed image quads and draws the visible ones on the virtual display through the
 * geometry renderer. A quad is drawn only if its type is in the list of visible types and its own
 * flag is set; SetTypeVisible manages both. Record lists handed out share their quads with the
 * renderer, so highlights set through them show in the next Update.
 */
#include "foundation/voxels/imagerender.h"

#include <algorithm>

#include "foundation/voxels/ioctreecore.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "qfframework/qfvr/vrselector.h"

void ImageQuad::SetVisible(bool visible) {
  m_visible = visible;
  if (m_interactiveObject) m_interactiveObject->m_enabled = visible;
}

void ImageQuad::SetInteractive(bool create) {
  if (!create) {
    m_interactiveObject.reset();
    return;
  }
  m_interactiveObject = std::make_shared<InteractiveCuboidDualTransformation>();
  // Extents and pose are placeholders until Update draws the quad.
  m_interactiveObject->SetExtents(glm::vec3(0.0f));
  m_interactiveObject->SetRotationMatrix(glm::vec3(0.0f), glm::mat4(1.0f));
}

// Equals q0 - q2 in Update, the step from bottom to top edge. A 200 x 100 image at scale 1 has
// share 0.5, giving -0.05 times the third matrix column; an empty image gives zero.
glm::vec3 ImageQuad::GetHeightVector() const {
  const float longer = std::max(m_imageSize.x, m_imageSize.y);
  const float share = longer > 0.0f ? m_imageSize.y / longer : 0.0f;
  return -0.1f * m_scale * share * glm::vec3(m_rotation[2]);
}

ImageRender::ImageRender(Core* core) : m_core(OctreeCoreOf(core)) {}

void ImageRender::AddQuad(std::shared_ptr<ImageQuad> quad) {
  // Refusing null lets the loops over m_quads dereference unchecked. The record copies the type,
  // so changing the quad's m_type later does not regroup it.
  if (!quad) return;
  const int type = quad->m_type;
  m_quads.push_back({type, std::move(quad)});
}

void ImageRender::RemoveQuad(const std::shared_ptr<ImageQuad>& quad) {
  auto it =
      std::find_if(m_quads.begin(), m_quads.end(), [&](const Record& r) { return r.quad == quad; });
  if (it != m_quads.end()) m_quads.erase(it);
}

bool ImageRender::IsTypeVisible(int type) const {
  return std::find(m_visibleTypes.begin(), m_visibleTypes.end(), type) != m_visibleTypes.end();
}

// Goes by the type list alone, not by the quads' own flags.
std::vector<ImageRender::Record> ImageRender::GetVisibleQuads(bool includeType2) const {
  std::vector<Record> out;
  for (const Record& r : m_quads)
    if (IsTypeVisible(r.type) && (includeType2 || r.type != 2)) out.push_back(r);
  return out;
}

std::vector<ImageRender::Record> ImageRender::GetQuadsOfType(int type) const {
  std::vector<Record> out;
  for (const Record& r : m_quads)
    if (r.type == type) out.push_back(r);
  return out;
}

std::vector<std::string> ImageRender::GetQuadNames() const {
  std::vector<std::string> names;
  names.reserve(m_quads.size());
  for (const Record& r : m_quads) names.push_back(r.quad->m_name);
  return names;
}

int ImageRender::GetCurrentType() const {
  if (m_visibleTypes.empty()) return 2;
  // Entries stand in the order they were added: 2, 0 gives 0, and so does 2, 0, 1.
  return m_visibleTypes.size() >= 2 ? m_visibleTypes[1] : m_visibleTypes[0];
}

void ImageRender::SetTypeVisible(int type, bool visible) {
  if (type == 3) {
    // Type 3 ignores `visible` and leaves the type list untouched, so IsTypeVisible answers as
    // before.
    for (const Record& r : m_quads)
      if (r.type != 2) r.quad->SetVisible(false);
    return;
  }
  if (visible) {
    if (!IsTypeVisible(type)) m_visibleTypes.push_back(type);
    // Quads of other types are hidden while their types stay listed, which is why Update tests
    // both; type 2 quads keep their state.
    for (const Record& r : m_quads) {
      if (r.type == type)
        r.quad->SetVisible(true);
      else if (r.type != 2)
        r.quad->SetVisible(false);
    }
    return;
  }
  auto it = std::find(m_visibleTypes.begin(), m_visibleTypes.end(), type);
  if (it == m_visibleTypes.end()) return;
  m_visibleTypes.erase(it);
  for (const Record& r : m_quads)
    if (r.type == type) r.quad->SetVisible(false);
}

void ImageRender::ClearHighlights(const std::vector<Record>& records) {
  for (const Record& r : records) r.quad->m_highlighted = false;
}

void ImageRender::HighlightNext(const std::vector<Record>& records, int index) {
  // With three records, index -1 highlights the first, 0 the second, and 2 none, as no k equals 3.
  const size_t next = size_t(index + 1);
  if (index + 1 < 0 || next > records.size()) return;
  for (size_t k = 0; k < records.size(); ++k) records[k].quad->m_highlighted = k == next;
}

void ImageRender::Update() {
  if (!m_core) return;
  const VRSelector* selector = m_core->GetVRSelector();
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  if (!selector || !selector->ShouldUseVirtualDisplay() || !geometry) return;
  for (const Record& r : m_quads) {
    ImageQuad& q = *r.quad;
    if (!q.m_visible || !IsTypeVisible(r.type)) continue;
    const float w = q.m_imageSize.x, h = q.m_imageSize.y;
    const float m = std::max(w, h);
    if (!(m > 0.0f)) continue;  // no image yet: nothing to size the quad by
    // The longer image side spans 0.1 * scale and the top edge stays fixed. At scale 1, 200 x 100
    // gives hw = 0.05, top = -0.1, bottom = -0.05; 100 x 200 gives hw = 0.025 and bottom = 0.
    const float hw = 0.05f * w / m * q.m_scale;
    const float top = -0.1f * q.m_scale;
    const float bottom = -0.1f * (1.0f - h / m) * q.m_scale;
    const glm::vec3 c0(q.m_rotation[0]), c1(q.m_rotation[1]), c2(q.m_rotation[2]),
        c3(q.m_rotation[3]);
    const glm::vec3 base = q.m_position + c3 + 0.1f * c1;
    const glm::vec3 q0 = base - hw * c0 + top * c2;
    const glm::vec3 q1 = base + hw * c0 + top * c2;
    const glm::vec3 q2 = base - hw * c0 + bottom * c2;
    // Used by the highlight outline only; the textured quad is sent as the other three corners.
    const glm::vec3 q3 = base + hw * c0 + bottom * c2;
    if (q.m_interactiveObject) {
      q.m_interactiveObject->SetExtents(
          glm::vec3(0.1f * w / m, -0.1f * (1.0f - h / m) + 0.02f, 0.1f));
      q.m_interactiveObject->SetRotationMatrix(q0, q.m_rotation);
    }
    geometry->SetBillboardTexture(q.m_texture, glm::ivec4(0));
    for (const glm::vec3& corner : {q0, q1, q2}) geometry->AddVertex(corner, 0.01f, 255, 0, 255, 0);
    geometry->EndQuads(false);
    if (q.m_highlighted) {
      const glm::vec3 edges[4][2] = {{q0, q1}, {q0, q2}, {q2, q3}, {q1, q3}};
      for (const auto& edge : edges) {
        geometry->AddVertexRGB(edge[0], 0.005f, 255, 153, 5);
        geometry->AddVertexRGB(edge[1], 0.005f, 255, 153, 5);
        geometry->EndLines();
      }
    }
  }
}
