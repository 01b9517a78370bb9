// The drawing store keeps the free-hand 3-D strokes drawn into a project: one stroke list per
// multi-user client slot (32), a redo stack, the drawing tool's per-hand settings (colour
// index into an eight-entry palette whose last entry is the eraser, the colour to return to
// after erasing, the brush type) and a menu-dirty pair, and the render geometry rebuilt from
// the strokes every frame and drawn with the "FlatLitBrush" program.
//
// Nodes are in project coordinates; a node's 50-byte layout is shared by the project
// database ("drawings": int32 stroke count, per stroke int32 node count and the nodes), the
// multi-user update 526 and world-state section 27 (exactly 32 nodes, one per client slot).
// Only the local slot (slot 0 without a session) is stored, and only while no multi-user
// session is active and after `InjectDB`.
//
// Failures: a stored record that cannot be read, or whose counts go beyond its bytes, gives
// no strokes and one warning; a shared section 27 that is not exactly 32 nodes is dropped
// with one warning. Below OpenGL 3.2 nothing is drawn (one warning).
// Thread safety: none; the frame thread (updates, tools, draws).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class Core;
namespace QF {
class Camera;
class Shader;
class Texture;
}  // namespace QF

class DrawingManager {
 public:
  struct DrawingNode {
    glm::vec3 position{0.0f};  // project coordinates; for an erase, the eraser's centre
    glm::vec3 normal{0.0f};    // brush orientation, the controller's z axis (not normalised)
    glm::vec3 color{0.0f};     // red, green, blue in 0..255
    float size = 0.0f;         // brush size in project units; for an erase, its radius
    uint16_t strokeId = 0;     // 0xFFFF in erase commands
    int32_t kind = 0;          // 1 add, 2 erase near position, 3 clear the sender's; 0 nothing
    int32_t brushType = 0;     // 0 plane, 1 cube
  };
  using Stroke = std::vector<DrawingNode>;
  using StrokeList = std::vector<Stroke>;

#pragma pack(push, 1)
  // 32 bytes as the brush program reads it: "a_pos", "a_weight" (world brush size),
  // "a_normal" (world orientation), "a_color" (bytes 0-255, unnormalised).
  struct RenderVertex {
    glm::vec3 position{0.0f};
    float weight = 0.0f;
    glm::vec3 normal{0.0f};
    glm::u8vec4 color{0};
  };
#pragma pack(pop)
  static_assert(sizeof(RenderVertex) == 32);

  static constexpr int kSlotCount = 32;
  static constexpr int kPaletteSize = 8;
  static constexpr int kEraserIndex = kPaletteSize - 1;

  DrawingManager() : DrawingManager(nullptr) {}
  explicit DrawingManager(Core* core);
  ~DrawingManager();
  DrawingManager(const DrawingManager&) = delete;
  DrawingManager& operator=(const DrawingManager&) = delete;

  // Attaches the project database, drops every slot's strokes and the redo stack, and loads
  // the stored strokes into slot 0.
  void InjectDB(ProjectIO::DBAccessor db);
  // Per frame: applies the nodes other users published, then rebuilds the render geometry.
  void Update(float seconds);

  // ---- Strokes
  void AddStroke(const Stroke& stroke);
  // Removes stroke `index` of the local slot; an index outside it does nothing.
  void EraseStroke(int index);
  // Single user: the strokes go to the redo stack (Undo brings them back) and every slot is
  // emptied. In a session: the own slot is emptied and a clear command is published.
  void Clear(bool noSave);
  void Undo();
  void Redo();
  // The strokes of the local slot (slot 0 without a session, else the user id's slot).
  StrokeList GetLocalStrokes() const {
    return m_slots[size_t(LocalSlot())];
  }
  const StrokeList& GetSlotStrokes(int slot) const {
    return m_slots.at(size_t(slot));
  }
  const StrokeList& GetRedoStack() const {
    return m_redo;
  }

  // ---- Per-hand settings (hand: the tool entity's hand flag; true is entry 0)
  int GetColorIndex(bool hand) const {
    return m_colorIndex[HandIndex(hand)];
  }
  // Wraps around: 8 and above become 0, below 0 becomes 7 (the eraser).
  void SetColorIndex(int index, bool hand);
  void SetColorIndexDirect(int index, bool hand) {
    m_colorIndex[HandIndex(hand)] = index;
  }
  glm::ivec3 GetColor(bool hand) const;
  std::shared_ptr<QF::Texture> GetColorTexture(bool hand);
  int GetSavedColorIndex(bool hand) const {
    return m_savedColorIndex[HandIndex(hand)];
  }
  void SetSavedColorIndex(int index, bool hand) {
    m_savedColorIndex[HandIndex(hand)] = index;
  }
  int GetBrushType(bool hand) const {
    return m_brushType[HandIndex(hand)];
  }
  void SetBrushType(int type, bool hand) {
    m_brushType[HandIndex(hand)] = type;
  }
  std::pair<bool, bool> GetAreMenusDirty() const {
    return m_areMenusDirty;
  }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) {
    m_areMenusDirty = dirty;
  }

  // ---- Render geometry (drawingmanagerrender.cpp)
  // Appends a vertex (world coordinates) to the render stroke being written.
  void AddRenderVertex(const glm::vec3& position, float weight, const glm::ivec3& color,
                       const glm::vec3& normal);
  // Closes the render stroke being written (indices 0..n-1); nothing without any stroke.
  void EndRenderStroke();
  void AddRenderStrokeBrush(int brushType);
  void ClearRenderGeometry();
  // Draws the render strokes with the camera and an identity model matrix.
  void Draw(QF::Camera* camera);
  void Render(QF::Camera* camera, const glm::mat4& model);
  // The render strokes written so far this frame (vertex lists in order) and their brushes.
  int GetRenderStrokeCount() const {
    return m_renderStrokeCount;
  }
  const std::vector<RenderVertex>& GetRenderVertices(int stroke) const {
    return m_renderStrokes.at(size_t(stroke)).vertices;
  }
  const std::vector<uint32_t>& GetRenderIndices(int stroke) const {
    return m_renderStrokes.at(size_t(stroke)).indices;
  }
  const std::vector<int32_t>& GetRenderBrushTypes() const {
    return m_renderBrushTypes;
  }

 private:
  struct RenderStroke {
    std::vector<RenderVertex> vertices;
    std::vector<uint32_t> indices;
  };

  static size_t HandIndex(bool hand) {
    return hand ? 0 : 1;
  }
  int LocalSlot() const;
  bool IsSessionActive() const;
  bool IsConnected() const;
  void Save(int slot);
  void SaveIfAllowed(int slot) {
    if (!IsSessionActive()) Save(slot);
  }
  void ApplyRemoteNodes();
  void ApplyRemoteNode(int slot, const DrawingNode& node);
  void RebuildRenderGeometry();
  void CreateColorTextures();
  void EnsureGLObjects();

  Core* m_core = nullptr;
  ProjectIO::DBAccessor m_db;
  bool m_hasDB = false;
  std::array<StrokeList, kSlotCount> m_slots;
  StrokeList m_redo;
  std::array<DrawingNode, kSlotCount> m_lastApplied{};
  std::pair<bool, bool> m_areMenusDirty{false, false};
  std::array<glm::ivec3, kPaletteSize> m_palette;
  std::array<int, 2> m_colorIndex{0, 0};
  // Render geometry: the first m_renderListCount entries of m_renderStrokes are in use; the
  // rest keep their storage for the next frames.
  std::vector<RenderStroke> m_renderStrokes;
  size_t m_renderListCount = 0;
  std::vector<int32_t> m_renderBrushTypes;
  int m_renderStrokeCount = 0;
  // Set by a rebuild, cleared by ClearRenderGeometry: a rebuild that finds it set knows the
  // previous frame was updated but not drawn and clears its geometry first.
  bool m_rebuiltSinceClear = false;
  QF::Shader* m_program = nullptr;
  std::array<std::shared_ptr<QF::Texture>, kPaletteSize> m_colorTextures;
  std::array<int, 2> m_brushType{1, 1};
  std::array<int, 2> m_savedColorIndex{0, 0};
  bool m_warnedSection = false;
  bool m_warnedVersion = false;
  // One vertex buffer, index buffer and vertex array for all strokes, grown, never shrunk.
  uint32_t m_vao = 0, m_vbo = 0, m_ibo = 0;
  uint64_t m_vboBytes = 0, m_iboCount = 0;
  uint64_t m_geometryVersion = 0, m_uploadedVersion = ~uint64_t(0);
  std::vector<int64_t> m_strokeFirstVertex;
};
