// GeometryRenderer: the immediate-mode overlay of points, lines, glow cylinders, lit spheres
// and tubes, billboards, planes and boxes that tools, managers and menus add every frame.
//
// Callers append vertices, then turn the pending ones (those after the last flush) into
// primitives with an End call; every End starts a new strip, so strips of two flushes are
// never joined. `Draw` hands the lists to OpenGL in nine fixed passes, each with its own
// program whose geometry stage expands points and segments into screen-facing shapes; the
// lists are cleared by the owner afterwards. A project keeps a persistent part (skeleton
// spheres and tubes built once and saved with `SavePersistentCounts`) that `Clear(true)`
// keeps. Cleared lists keep their storage, so a renderer refilled every frame stops
// allocating once warm.
//
// Only `InitShaders` and `Draw` touch GL: a project's back renderer is filled on a worker
// while the front one draws. Core's renderer is drawn with the identity model, a project's
// with the project's model matrix and up to ten clip planes.
// Thread safety: none; one thread at a time (the frame thread for InitShaders and Draw).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_precision.hpp>

class UserGeometrySync;

namespace QF {
class Camera;
class Shader;
class Texture;
}  // namespace QF

class GeometryRenderer {
 public:
#pragma pack(push, 1)
  // 20 bytes, as the vertex arrays read it: "a_pos", "a_weight" (the size, a world radius)
  // and "a_color" (bytes 0-255, unnormalised).
  struct Vertex {
    glm::vec3 position{0.0f};
    float size = 0.0f;
    glm::u8vec4 colour{0};
  };
  // 68 bytes: the box matrix (columns to "a_tangent", "a_binormal", "a_normal", "a_pos") and
  // its colour.
  struct BoxEntry {
    glm::mat4 transform{1.0f};
    glm::u8vec4 colour{0};
  };
#pragma pack(pop)
  static_assert(sizeof(Vertex) == 20 && sizeof(BoxEntry) == 68);

  // A billboard, or a plane corner, at a vertex with the texture and rect current when it
  // was made.
  struct BillboardEntry {
    glm::ivec4 rect{0};
    std::shared_ptr<QF::Texture> texture;
    int32_t vertex = 0;
  };
  // An alpha-plane corner; `ignoreDepth` 1 draws it in front of everything.
  struct QuadEntry {
    int32_t ignoreDepth = 0;
    glm::ivec4 rect{0};
    std::shared_ptr<QF::Texture> texture;
    int32_t vertex = 0;
  };

  // `planeCapacity`: the clip planes the renderer can hold (0 for Core's, 10 for a project's).
  explicit GeometryRenderer(int planeCapacity = 0);
  ~GeometryRenderer();
  GeometryRenderer(const GeometryRenderer&) = delete;
  GeometryRenderer& operator=(const GeometryRenderer&) = delete;

  // Fetches the nine programs from the shader cache (with a current GL context).
  void InitShaders();
  void LoadShaders() {
    InitShaders();
  }

  // Appends one vertex; each colour component is stored in one byte (300 becomes 44). Always
  // inline: callers add vertices by the hundred thousand per frame.
  [[gnu::always_inline]] void AddVertex(const glm::vec3& position, float size, int r, int g, int b,
                                        int a) {
    m_vertices.push_back(MakeVertex(position, size, r, g, b, a));
  }
  void AddVertexRGB(const glm::vec3& position, float size, int r, int g, int b) {
    AddVertex(position, size, r, g, b, 255);
  }
  // Room for up to `count` more vertices, written in place through the pointer by a caller
  // that adds many at once; `KeepVertices` then keeps the first `written` of them.
  Vertex* ExtendVertices(size_t count) {
    const size_t at = m_vertices.size();
    m_vertices.resize(at + count);
    return m_vertices.data() + at;
  }
  void KeepVertices(Vertex* first, size_t written) {
    m_vertices.resize(size_t(first - m_vertices.data()) + written);
  }
  static Vertex MakeVertex(const glm::vec3& position, float size, int r, int g, int b, int a) {
    return {position, size,
            glm::u8vec4(uint8_t(r & 0xFF), uint8_t(g & 0xFF), uint8_t(b & 0xFF), uint8_t(a & 0xFF))};
  }

  // Turn the pending vertices into primitives. Lines, cylinders and SWC cylinders take them
  // as one polyline; the two chains add a point (sphere) at every vertex and a segment
  // between neighbours. Planes and quads take three corners per plane.
  void EndPoints();
  void EndLines();
  void EndCylinders();
  void EndLineStripWithPoints();
  void EndSpheres();
  void EndSWCCylinders();
  void EndSWCChain();
  void EndBillboards();
  void EndPlanes();
  void EndQuads(bool ignoreDepth);
  // Other names of the same flushes.
  void EndPointsAndLines() {
    EndLineStripWithPoints();
  }
  void EndSphereChain() {
    EndSWCChain();
  }
  void EndAlphaBillboards() {
    EndQuads(false);
  }
  void EndLinesInBothLists() {
    EndLines();
  }

  // Forgets the vertices no flush has taken yet.
  void DropPendingVertices() {
    m_vertices.resize(size_t(m_flushedVertex));
  }

  // A box of [-1,1]^3 under `transform`, shaded; colour as R, G, B (alpha 255) or RGBA.
  void AddSolidBox(const glm::mat4& transform, int r, int g, int b);
  void AddSolidBox(const glm::mat4& transform, int r, int g, int b, int a);
  void AddBoxInstance(const glm::mat4& transform, int r, int g, int b) {
    AddSolidBox(transform, r, g, b);
  }
  void AddBoxInstanceRGBA(const glm::mat4& transform, int r, int g, int b, int a) {
    AddSolidBox(transform, r, g, b, a);
  }
  void EndBoxes();

  // Strokes, each also recorded in `sync` (may be null) for the other users. A dashed
  // segment: dashes and gaps of `dashLength`, the last dash ending at `to`; a dash length of
  // 0 or less draws one solid stroke, and a zero-length segment draws nothing.
  void AddLine(UserGeometrySync* sync, const glm::vec3& from, const glm::vec3& to, float dashLength,
               float size, int r, int g, int b, int a);
  // The twelve edges of the box spanned by `cornerA` and `cornerB`, each corner transformed
  // by `transform`; dashed with `dashLength` > 0, else solid.
  void AddBox(UserGeometrySync* sync, const glm::vec3& cornerA, const glm::vec3& cornerB,
              const glm::mat4& transform, float dashLength, float size, int r, int g, int b, int a);
  // Three axis-parallel strokes of half-length `halfLength` through `centre`.
  void AddCross(UserGeometrySync* sync, const glm::vec3& centre, float halfLength, float size,
                int r, int g, int b, int a);

  // The texture and rect (width, height px; the texel at the vertex, from the top left) of the
  // following billboards, planes and quads.
  void SetBillboardTexture(std::shared_ptr<QF::Texture> texture, const glm::ivec4& rect);
  // Copies the first `count` planes (when `planes` is not empty) and uses that many; the count
  // is clamped to the capacity. A plane (n, w) keeps the points with n.p + w >= 0.
  void SetClipPlanes(const std::vector<glm::vec4>& planes, int count);
  void ClearClipPlanes() {
    m_clipPlaneCount = 0;
  }
  // The alpha of spheres and SWC cylinders (0-1).
  void SetSWCAlpha(float alpha) {
    m_swcAlpha = alpha;
  }
  void SetAlpha(float alpha) {
    SetSWCAlpha(alpha);
  }
  float GetSWCAlpha() const {
    return m_swcAlpha;
  }
  // Marks the spheres, SWC cylinders and vertices so far as the persistent part.
  void SavePersistentCounts();
  void CommitPersistent() {
    SavePersistentCounts();
  }
  void CommitSWCGeometry() {
    SavePersistentCounts();
  }
  // Empties the frame's lists; `keepPersistent` keeps the persistent part, else it is
  // dropped too (and its counts zeroed).
  void Clear(bool keepPersistent);
  // True when nothing, persistent or not, is queued to draw.
  bool IsEmpty() const {
    return m_vertices.empty() && m_boxes.empty() && m_billboards.empty() && m_planes.empty() &&
           m_quads.empty();
  }

  // Draws everything for `camera`, placed by `model` (identity for the second form).
  void Draw(QF::Camera* camera, const glm::mat4& model);
  void Draw(QF::Camera* camera);
  // The same with explicit view and projection matrices.
  void Draw(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& model);

  // The wireframe head of another user (avatarheads.cpp): a frame in half the colour
  // (R/2, G/2, B/2; its back a fifth of that) of sphere-and-cylinder chains; with `withFace`
  // also the face texture ("ovGuyFace.pvr") as one plane, the eyes, eyebrows and mouth of
  // `expression` (1 smiling, 2 sad, 3 angry, 4 party with a tilted hat, 5 cross eyes, other
  // neutral) and a mouth opened by `mouthOpening` (clamped to 0-1).
  void AddAvatarHead(const glm::ivec3& colour, const glm::mat4& head, float mouthOpening,
                     bool withFace, int32_t expression);
  // The upright hat alone, on the head's centre line, in half the colour.
  void AddAvatarHat(const glm::ivec3& colour, const glm::mat4& head);
  // Read-only views of the lists.
  const std::vector<Vertex>& GetVertices() const {
    return m_vertices;
  }
  const std::vector<BoxEntry>& GetBoxes() const {
    return m_boxes;
  }
  const std::vector<int32_t>& GetPointIndices() const {
    return m_pointIndices;
  }
  const std::vector<int32_t>& GetLineIndices() const {
    return m_lineIndices;
  }
  const std::vector<int32_t>& GetCylinderIndices() const {
    return m_cylinderIndices;
  }
  const std::vector<int32_t>& GetSphereIndices() const {
    return m_sphereIndices;
  }
  const std::vector<int32_t>& GetSWCCylinderIndices() const {
    return m_swcCylinderIndices;
  }
  const std::vector<int32_t>& GetBoxIndices() const {
    return m_boxIndices;
  }
  const std::vector<BillboardEntry>& GetBillboards() const {
    return m_billboards;
  }
  const std::vector<BillboardEntry>& GetPlanes() const {
    return m_planes;
  }
  const std::vector<QuadEntry>& GetQuads() const {
    return m_quads;
  }
  const std::vector<glm::vec4>& GetClipPlanes() const {
    return m_clipPlanes;
  }
  int GetClipPlaneCount() const {
    return m_clipPlaneCount;
  }
  int GetFlushedVertex() const {
    return m_flushedVertex;
  }
  int GetPersistentSpheres() const {
    return m_persistentSpheres;
  }
  int GetPersistentSWCCylinders() const {
    return m_persistentSWCCylinders;
  }

 private:
  // Appends the polyline pairs of the pending vertices to `list`.
  void AppendPolyline(std::vector<int32_t>& list);
  void Flush() {
    m_flushedVertex = static_cast<int32_t>(m_vertices.size());
  }
  // Flushes the recorder's and the renderer's lines of the vertices just added.
  void EndStroke(UserGeometrySync* sync);
  void DrawPasses(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& model);
  void UploadStreams();

  std::vector<Vertex> m_vertices;
  std::vector<BoxEntry> m_boxes;
  std::vector<int32_t> m_pointIndices;
  std::vector<int32_t> m_lineIndices;
  std::vector<int32_t> m_cylinderIndices;
  std::vector<int32_t> m_sphereIndices;
  std::vector<int32_t> m_swcCylinderIndices;
  std::vector<int32_t> m_boxIndices;
  std::vector<BillboardEntry> m_billboards;
  std::vector<BillboardEntry> m_planes;
  std::vector<QuadEntry> m_quads;
  std::vector<glm::vec4> m_clipPlanes;
  std::shared_ptr<QF::Texture> m_billboardTexture;
  glm::ivec4 m_billboardRect{0};
  int32_t m_flushedVertex = 0;
  int32_t m_flushedBox = 0;
  int32_t m_persistentSpheres = 0;
  // The pieces of the avatar heads.
  void AddHeadChain(const glm::mat4& head, const glm::ivec3& colour, float size,
                    std::initializer_list<glm::vec3> points);
  void AddHeadFrame(const glm::mat4& head, const glm::ivec3& half, bool withFace);
  void AddHeadHat(const glm::mat4& head, const glm::ivec3& half, bool tilted);

  int32_t m_persistentSWCCylinders = 0;
  // The vertex count of the persistent part; `Clear(true)` cuts the vertices back to it.
  int32_t m_persistentVertices = 0;
  QF::Shader* m_pointShader = nullptr;
  QF::Shader* m_lineShader = nullptr;
  QF::Shader* m_cylinderShader = nullptr;
  QF::Shader* m_billboardShader = nullptr;
  QF::Shader* m_planeShader = nullptr;
  QF::Shader* m_sphereShader = nullptr;
  QF::Shader* m_swcCylinderShader = nullptr;
  QF::Shader* m_quadShader = nullptr;
  QF::Shader* m_boxShader = nullptr;
  float m_swcAlpha = 1.0f;
  int32_t m_clipPlaneCount = 0;

  // Draw-time streams: the vertices, the boxes and every index list, written into buffers
  // whose storage is kept from frame to frame (sub-data uploads, no reallocation once warm).
  std::vector<uint32_t> m_indexStream;
  uint32_t m_vertexBuffer = 0;
  uint32_t m_indexBuffer = 0;
  uint32_t m_boxBuffer = 0;
  size_t m_vertexBufferBytes = 0;
  size_t m_indexBufferBytes = 0;
  size_t m_boxBufferBytes = 0;
};
