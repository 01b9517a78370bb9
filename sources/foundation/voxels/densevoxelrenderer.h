// DenseVoxelRenderer: the per-project graphics object beside the octree driver, through which
// the volume is ray cast and shown.
//
// The volume is not drawn into the scene's framebuffer directly. `BeginVolumeRender` saves
// the GL state, converts the scene depth into a float target (distance from the eye in the
// volume's object units) and binds the colour target; for each block the driver makes the
// render's program current and calls `DrawVolumePass`, which sets the ray-casting uniforms
// and shades the target pixels the block can reach; `EndVolumeRender` composites the colour target
// onto the saved framebuffer through the blit program and restores the state. Undistorted and
// with the volume's box given (`SetVoxelScale`, about the world transform's origin), the depth
// is converted and the picture composited only over the pixels the box can reach; a block
// reaching beyond them has the whole depth converted first. A frame of another view than the
// last (a moving camera) converts nothing when undistorted and its scene depth is not
// multisampled: its passes read the scene's depth buffer and make each distance as the
// conversion does, to the same bits. `BeginSliceRender` /
// `EndSliceRender` are the lighter bracket of a slice drawn into the same target. The two
// brackets share the saved state and never nest.
//
// Foveated rendering: the screen grid (100 x 100 vertices in the project's use) is distorted
// radially by the coefficient "voxelDistortionCoeff", so that a 512 x 512 target spends its
// pixels on the middle of the view; the blit undoes the distortion. The volume pass takes
// each pixel's ray from a map of the grid's undistorted positions, drawn once per grid. With
// foveation off (or a coefficient of 1) the targets take the viewport's size. A coefficient that is
// not a positive number counts as 1.
//
// Cut planes: ten slots handed to the shaders as u_planeList, the first `GetCutPlaneCount`
// in use. Noise: u_noise_vec2 comes from a generator of the renderer's own, seeded at
// `Init`, so pictures do not depend on other threads' use of rand().
//
// Reusing the last cast: the colour target keeps the last volume pass's picture. When a frame
// asks for the same picture (the same camera, world transform, targets and foveation; no
// texture changed since, as the GL loader's write count tells; the scene depth converted to
// the same distances, which a compare pass with an occlusion query checks; and every pass the
// same program with the same uniform values, apart from the ray jitter, and the same textures
// and pixels), the passes draw nothing and the kept picture is composited again: a still view
// costs the depth conversion, its comparison and the composite. The first still frame after a
// moving one has no distances of that one to compare: it reuses on the caller's word that the
// scene was drawn the same (`SetSceneUnchanged`), else it casts again with that frame's ray
// jitter and the next one can reuse. The first pass that differs
// ends the reuse: the target is cleared and the passes skipped so far are drawn again from
// their recorded state. A slice drawn into the target, `RestartNoise` or a new size drops the
// kept picture.
//
// Nothing is reported: a uniform or attribute a program lacks is skipped; a target that
// fails to resize reports itself. No GL object exists before `Init`; without loaded GL entry
// points the set-up only records sizes.
// Ownership: the renderer owns its targets, grid buffers, quad, noise texture share and mask
// texture; the blit, depth-blit and mask-octree programs belong to the program cache. Not
// copyable.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"
#include "foundation/voxels/raster.h"
#include "foundation/voxels/volumetexture.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfvertexbuffer.h"

class MaskProofLogger;

namespace QF {
class Camera;
class Shader;
class Texture;
}  // namespace QF

class DenseVoxelRenderer {
 public:
  static constexpr int kMaxCutPlanes = 10;
  // The size of the targets while foveated rendering is active.
  static constexpr int kOffscreenSize = 512;

  // One vertex of the screen grid: where it lands on the target (distorted) and its
  // undistorted position, each in -1 .. 1.
  struct GridVertex {
    glm::vec2 position{0.0f};
    glm::vec2 uv{0.0f};
  };
  // One block of the list the driver hands over: its box normalised to the volume's box and
  // the GL name of its texture.
  struct BlockListEntry {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    uint32_t texture = 0;
  };
  // A record of the edit queue; stored and counted, never interpreted here.
  struct QueuedEdit {
    glm::vec4 values[5]{};
    int32_t kind = 0;
  };

  DenseVoxelRenderer();
  ~DenseVoxelRenderer();
  DenseVoxelRenderer(const DenseVoxelRenderer&) = delete;
  DenseVoxelRenderer& operator=(const DenseVoxelRenderer&) = delete;

  // Creates every GL resource: programs, the 512 x 512 targets, the noise texture, both grids
  // and the quad.
  // REQUIRES: a current GL context; once, right after construction;
  // gridWidth * gridHeight <= 65536 and both at least 2.
  void Init(int gridWidth, int gridHeight);
  // Fills `out` with the grid for distortion coefficient `k` (vertex i * W + j is row i,
  // column j).
  void BuildGrid(std::vector<GridVertex>& out, float k) const;
  // The ray jitter starts again from its seed: the next picture does not depend on how many
  // passes were drawn before it (the kept picture is dropped).
  void RestartNoise();
  // How rays sample the volume: one or two steps per length of the finest voxel edge (below
  // 1.5 counts as one), and the opacity at which a ray stops (what lies behind would change
  // each channel by at most 1 - `opaque` of its range; outside 0.5 .. 1 - 1/1024 it is taken
  // to the nearer end). The shipped sampling is two steps and a stop at 98 %; a standard ray
  // caster's (one step, 1 - 1/255) is for comparing like with like. NaN keeps the shipped value.
  void SetRaySampling(float stepsPerVoxel, float opaque);
  float GetStepsPerVoxel() const { return m_stepsPerVoxel; }
  float GetOpaqueStop() const { return m_opaqueStop; }
  // The frames since Init whose volume passes were all skipped for the kept picture.
  int64_t GetReusedFrameCount() const { return m_reusedFrames; }
  // Foveated rendering on (the coefficient is read again and the grid rebuilt) or off.
  void SetVoxelDistortion(bool enable);
  bool GetIsFoveatedEnabled() const { return m_foveated; }

  // ---- The passes
  void BeginVolumeRender(const QF::Camera& camera, bool multisampledDepth,
                         const glm::ivec2& targetSize);
  // REQUIRES: `program` is the current program (the driver applied the render).
  void DrawVolumePass(const QF::Camera& camera, QF::Shader* program, const glm::vec3& headPosition);
  // Binds the colour target's texture on unit 3.
  void BindColorTarget();
  void EndVolumeRender();
  // The two pointers are not used.
  void BeginSliceRender(const void*, const void*, const glm::ivec2& targetSize);
  void EndSliceRender();
  // 0 off, 1 maximum, 2 additive, 3 alpha, 4 premultiplied alpha; any other value changes
  // nothing.
  static void ApplyBlendMode(int mode);
  // The size both Begin operations give the targets for the viewport (x, y, w, h).
  glm::ivec2 TargetSize(const glm::ivec4& viewport, const glm::ivec2& requested) const;

  // ---- Cut planes, in the frame of the block being drawn
  // Indices outside 0 .. 9 are ignored. Past the count the count grows to index + 1; else an
  // all-zero plane lowers it by one.
  void SetCutPlane(int index, const glm::vec4& plane);
  void ResetCutPlanes() { m_cutPlaneCount = 0; }
  int GetCutPlaneCount() const { return m_cutPlaneCount; }
  const std::vector<glm::vec4>& GetCutPlanes() const { return m_cutPlanes; }

  // ---- Lists the driver hands over
  void SetBlockList(const std::vector<BlockListEntry>& list);
  const std::vector<BlockListEntry>& GetBlockList() const { return m_blockList; }
  void QueueEdit(const QueuedEdit& edit) { m_editQueue.push_back(edit); }
  bool HasQueuedEdits() const { return !m_editQueue.empty(); }
  void ClearQueuedEdits();
  // Removes every queued record; the stroke's erase flag and the mask ids stay as they are.
  void DropQueuedEdits();

  // ---- Mask editing (densevoxelrenderermask.cpp). Edits are member writes that the octree
  // driver applies at its next draw, block by block, through `EditMaskBlock` ("MaskOctree.cs";
  // without OpenGL 4.3 compute nothing runs).
  // A brush step at `position` (the volume's object space) of `radius`; `brushType` 0 sphere,
  // 1 cube (turned by the cube rotation), 2 flat.
  void PaintStroke(const glm::vec3& position, float radius, bool erase, int brushType);
  // The next passes clear mask `id` instead of painting.
  void ClearMaskID(uint16_t id);
  uint16_t GetClearMaskID() const { return m_clearMaskID; }
  // The next edited block counts the ids under the brush: mode 1 merges the id found into the
  // one picked before, 2 deletes it, others pick it.
  void BeginProbe(const glm::vec3& position, float radius, int mode);
  bool GetProbeMerge() const { return m_probeMerge; }
  bool GetProbeDelete() const { return m_probeDelete; }
  bool IsProbing() const { return m_probe; }
  // Every drawn block is edited in this draw; off also drops the id to clear.
  void SetWholeVolumeEdit(bool on);
  bool GetWholeVolumeEdit() const { return m_wholeVolumeEdit; }
  // True when the block is to be skipped by the current edit.
  bool IsBlockTouchedByEdit(const Box& block) const;
  // Runs the edit over the block whose mask is bound on image unit 0; true when a probe was
  // evaluated. `blockID` and `option` do not change the pass.
  bool EditMaskBlock(int blockID, const Box& block, const Box& volume, const Box& roi,
                     uint8_t option);
  // "MaskOctree.cs" from the program cache (built on first use when Init has not); null while
  // GL is not loaded.
  QF::Shader* GetMaskOctreeProgram();

  // ---- Accessors
  // The analysis programs of the octree driver's compute pass; each exists from `Init` on
  // (not linked while its file is missing or GL lacks compute).
  QF::Shader* GetHistogramProgram() const { return m_histogramProgram.get(); }
  QF::Shader* GetColocalProgram() const { return m_colocalProgram.get(); }
  QF::Shader* GetCountProgram() const { return m_countProgram.get(); }
  QF::Shader* GetIntenVsDisProgram() const { return m_intenVsDisProgram.get(); }
  QF::Shader* GetMaskProgram() const { return m_maskProgram.get(); }
  bool UsesMaskOctree() const { return m_usesMaskOctree; }
  void SetUsesMaskOctree(bool uses) { m_usesMaskOctree = uses; }
  glm::mat4 GetColorMatrix() const { return m_colorMatrix; }
  void SetColorMatrix(const glm::mat4& matrix) { m_colorMatrix = matrix; }
  QF::FBO& GetColorTarget() { return m_colorTarget; }
  int GetFillCarved() const { return m_fillCarved; }
  void SetFillCarved(int value) { m_fillCarved = value; }
  VolumeTexture GetMaskTexture() const { return m_maskTexture; }
  bool IsMaskDirty() const { return m_maskDirty; }
  void SetMaskDirty(bool dirty) { m_maskDirty = dirty; }
  uint16_t GetMaskID() const { return m_maskID; }
  void SetMaskID(uint16_t id) { m_maskID = id; }
  void SetSelectedMaskID(uint16_t id) { m_selectedMaskID = id; }
  // The mask a plot points at (drawn highlighted).
  void SetHighlightedMaskID(uint16_t id) { m_highlightedMaskID = id; }
  uint16_t GetHighlightedMaskID() const { return m_highlightedMaskID; }
  uint16_t GetProbedMaskID() const { return m_probedMaskID; }
  void GetProbeResult(int& second, int& first) const {
    second = m_probedMaskID2;
    first = m_probedMaskID;
  }
  void ClearProbe() { m_probedMaskID = m_probedMaskID2 = 0; }
  std::shared_ptr<Raster> GetMaskRaster() const { return m_maskRaster; }
  // With keep false the mask becomes a new zero-filled 16-bit raster of the volume size;
  // either way the mask raster is uploaded to the mask texture with nearest filtering.
  // keep true without an earlier mask raster makes one as with false.
  void ResetMaskBuffer(bool keep);
  // The region the shaders keep, in normalised volume coordinates: the unit cube maps onto
  // (min, max); with `identity` the whole volume.
  void SetROIBox(const glm::vec3& min, const glm::vec3& max, bool identity);
  glm::mat4 GetROITransform() const { return m_roiTransform; }
  // The log of mask-proofreading sessions that the mask edits write to; lives as long as
  // the renderer.
  std::shared_ptr<MaskProofLogger> GetMaskProofLogger() const { return m_maskProofLogger; }
  // Stores `size` with each component rounded up to a multiple of 4 (the mask grid).
  void SetVolumeSize(const glm::ivec3& size) { m_volumeSize = (size + 3) & ~3; }
  glm::ivec3 GetVolumeSize() const { return m_volumeSize; }
  glm::mat4 GetROIInverseTransform() const { return m_roiInverseTransform; }
  bool GetWholeVolumeEditPending() const { return m_wholeVolumeEditPending; }
  void SetWholeVolumeEditPending(bool pending) { m_wholeVolumeEditPending = pending; }
  bool GetFlatStroke() const { return m_flatStroke; }
  void SetFlatStroke(bool flat) { m_flatStroke = flat; }
  void SetCubeRotation(const glm::mat4& rotation) { m_cubeRotation = rotation; }
  void SetVoxelSize(const glm::vec3& size) { m_voxelSize = size; }
  void SetVoxelScale(const glm::vec3& scale) { m_voxelScale = scale; }
  // The caller's word that the scene depth of the next volume render was drawn from the same
  // inputs as the last frame's: a still view after a moving frame (whose passes read the
  // depth buffer and left no distances to compare) may then show the kept cast.
  // REQUIRES: before BeginVolumeRender; it holds for that one frame.
  void SetSceneUnchanged(bool unchanged) { m_sceneUnchanged = unchanged; }
  glm::vec3 GetVoxelScale() const { return m_voxelScale; }
  void SetBlockExtent(const glm::vec3& extent) { m_blockExtent = extent; }
  void SetTime(float time) { m_time = time; }
  void SetWorldTransform(const glm::mat4& inverseWorld, const glm::mat4& world) {
    m_inverseWorld = inverseWorld;
    m_world = world;
  }
  const glm::mat4& GetWorld() const { return m_world; }
  const glm::mat4& GetInverseWorld() const { return m_inverseWorld; }
  void SetAllowMaskDilation(bool allow) { m_allowMaskDilation = allow; }
  int GetDilationState() const { return m_dilationState; }
  void CancelDilation() { m_dilationState = 0; }
  void RequestDilation(int channel, const glm::vec2& thresholds) {
    m_dilationState = 1;
    m_dilationChannel = channel;
    m_dilationThresholds = thresholds;
  }
  void SetVolumeBlendMode(int mode) { m_volumeBlendMode = mode; }
  void SetBlitBlendMode(int mode) { m_blitBlendMode = mode; }
  int GetVolumeBlendMode() const { return m_volumeBlendMode; }
  int GetBlitBlendMode() const { return m_blitBlendMode; }
  float GetDistortionCoefficient() const { return m_distortionCoeff; }
  int GetGridIndexCount() const { return m_gridIndexCount; }
  // The GL names of the distorted grid, the index list and the undistorted grid.
  uint32_t GetGridVertexBuffer() const { return m_gridVertexBuffer; }
  uint32_t GetGridIndexBuffer() const { return m_gridIndexBuffer; }
  uint32_t GetPlainGridVertexBuffer() const { return m_plainGridVertexBuffer; }
  QF::FloatFBO& GetDepthTarget() { return m_depthTarget; }

 private:
  // The state one volume pass drew with: its program, every uniform value but the ray
  // jitter's (raw, in the program's order), the textures its samplers read (2-D and 3-D by
  // unit, 0 .. 7; the depth target apart: it is not compared), its pixels and whether the ray
  // map gave the rays.
  struct PassState {
    const QF::Shader* shader = nullptr;
    int32_t program = 0;
    std::vector<uint8_t> uniforms;
    std::array<uint32_t, 16> textures{};
    glm::ivec4 pixels{0};
    bool rayMap = false;
    uint32_t depthTexture = 0;
    // The program samples the colour target (u_texture); without it, it reads its pixel by
    // framebuffer fetch, where the driver has that.
    bool samplesTarget = true;
    bool operator==(const PassState& other) const {
      return shader == other.shader && program == other.program && uniforms == other.uniforms &&
             textures == other.textures && pixels == other.pixels && rayMap == other.rayMap;
    }
  };
  // An active uniform of a program: its location and GL type.
  struct UniformSlot {
    int32_t location = -1;
    uint32_t type = 0;
  };
  // Fills `m_slots` with the active uniforms of `program` but the jitter's.
  void ReadUniformSlots(int32_t program);
  // Records the GL state of the pass about to draw into `pass` (its buffers reused).
  void CapturePass(PassState& pass, const QF::Shader& shader, const glm::ivec4& pixels,
                   bool rayMap);
  // Makes `pass`'s program current with its uniforms and textures, as recorded.
  void RestorePass(const PassState& pass);
  // Draws `pass` into the bound colour target: scissor, barrier, quad or grid.
  void DrawPass(const PassState& pass);
  // Ends a frame's reuse: clears the colour target and draws the passes skipped so far; then
  // `current` (when given) is the GL state again.
  void StopReusing(const PassState* current);
  // The values that decide a frame's picture besides its passes, as bytes.
  std::vector<uint8_t> FrameKey(const QF::Camera& camera, bool multisampledDepth,
                                const glm::ivec2& size) const;
  // True when the converted scene depth equals the last frame's at every pixel.
  bool DepthUnchanged(const glm::ivec2& size);

  // Binds the grid in use (distorted when foveated, else the quad) with its indices, points
  // the program's a_pos and a_uv at it, draws, then unbinds and disables again.
  void DrawGrid(const QF::Shader& program);
  // The two triangles that cover the target.
  void DrawQuad(const QF::Shader& program);
  bool IsDistorted() const;
  // The undistorted screen rectangle (normalised device coordinates, clamped to the screen)
  // of a block spanning +-extent/2 around the origin of `pvw`'s frame; false when a corner
  // lies behind the eye and it may cover any pixel.
  static bool BlockRectangle(const glm::mat4& pvw, const glm::vec3& extent, glm::vec2& low,
                             glm::vec2& high);
  // Binds a vertex buffer of 2-D positions and undistorted positions with its indices, points
  // the program's a_pos and a_uv at them, draws `count` indices and unbinds again.
  static void DrawIndexed(const QF::Shader& program, uint32_t vertices, uint32_t indices,
                          int stride, const void* uvOffset, int count);
  // The target pixels (x0, y0, x1, y1; the ends excluded, one pixel of margin) whose rays can
  // meet a block spanning +-extent/2 around the origin of `pvw`'s frame (clip space from the
  // block frame), in targets of the size the last Begin operation set; x0 >= x1 when none.
  // Foveated, the rays come from the grid cells that meet the block's screen rectangle.
  glm::ivec4 BlockPixels(const glm::mat4& pvw, const glm::vec3& extent) const;
  // Draws the grid with `program` (current, its uniforms set) into `target`, cleared to
  // `clear` in every channel over `size`, drawn over `pixels` (x0, y0, x1, y1) of it; then the
  // saved program is current again.
  void DrawGridInto(const QF::Shader& program, QF::FloatFBO& target, const glm::ivec2& size,
                    float clear, const glm::ivec4& pixels);
  // Converts the scene depth over the whole target when only part of it was, and makes the
  // volume pass's target, blending, converted depth and `current` program current again.
  void ConvertWholeDepth(const QF::Shader& current);
  // Renders the ray map from the distorted grid unless it is current, and binds it.
  void PrepareRayMap();
  // Opens the colour target of a volume or slice pass over `size`: the ray map when
  // distorted, the texture barrier, the target (cleared when `clear`) without depth test or
  // culling, and the volume blend mode.
  void StartColorPass(const glm::ivec2& size, bool clear);
  // Saves the framebuffer, viewport, depth mask and function (and the sRGB switch for a
  // slice), then sizes the targets; returns the target size.
  glm::ivec2 SaveStateAndSizeTargets(const glm::ivec2& targetSize);
  // "voxelDistortionCoeff", or 1 when it is not a positive number.
  static float DistortionSetting();
  void UploadGrid(uint32_t buffer, const std::vector<GridVertex>& grid);

  uint32_t m_gridVertexBuffer = 0;
  uint32_t m_gridIndexBuffer = 0;
  uint32_t m_plainGridVertexBuffer = 0;
  int32_t m_gridIndexCount = 0;
  glm::vec3 m_blockExtent{0.0f};
  glm::mat4 m_roiInverseTransform{1.0f};
  glm::mat4 m_roiTransform{1.0f};
  int32_t m_cutPlaneCount = 0;
  std::vector<glm::vec4> m_cutPlanes;
  QF::FBO m_colorTarget;
  float m_time = 0.0f;
  glm::ivec2 m_offscreenSize{0};
  // The size a Begin operation gave the targets.
  glm::ivec2 m_targetSize{0};

  // The GL state saved by a Begin operation for its End.
  int32_t m_savedFramebuffer = 0;
  glm::ivec4 m_savedViewport{0};
  uint8_t m_savedDepthMask = 1;
  bool m_savedSRGB = false;
  int32_t m_savedDepthFunction = 0;
  int32_t m_savedProgram = 0;

  bool m_distanceFade = false;
  QF::Shader* m_blitProgram = nullptr;
  // The analysis programs; built only when their files ship.
  std::unique_ptr<QF::Shader> m_maskProgram, m_countProgram, m_histogramProgram, m_colocalProgram,
      m_intenVsDisProgram, m_dilateProgram;
  QF::Shader* m_maskOctreeProgram = nullptr;
  glm::mat4 m_world{1.0f};
  glm::mat4 m_inverseWorld{1.0f};
  glm::mat4 m_cubeRotation{1.0f};
  glm::vec3 m_voxelSize{1.0f};
  glm::mat4 m_colorMatrix{1.0f};
  bool m_foveated = false;
  std::shared_ptr<QF::Texture> m_noiseTexture;
  int32_t m_volumeBlendMode = 0;
  int32_t m_blitBlendMode = 4;
  int16_t m_gridWidth = 0;
  int16_t m_gridHeight = 0;
  float m_distortionCoeff = 1.0f;
  // The coefficient the distorted grid buffer was built with.
  float m_gridCoefficient = 1.0f;
  QF::VertexBuffer m_quad;
  QF::FloatFBO m_depthTarget;
  // The target pixels (x0, y0, x1, y1) whose scene depth this frame converted: those the
  // volume's box can reach (the whole target when foveated, or without a box). The colour
  // target's picture lies within m_keptReach; outside it the target is cleared.
  glm::ivec4 m_reach{0};
  glm::ivec4 m_keptReach{0};
  // The scene depth this frame converts and the program converting it, and whether the last
  // frame converted (the comparison of a still view needs its distances).
  bool m_sceneUnchanged = false;
  bool m_lastDepthConverted = false;
  glm::mat4 m_depthIWVP{1.0f};
  glm::vec3 m_depthEye{0.0f};
  glm::vec2 m_depthSize{0.0f};
  uint32_t m_sceneDepth = 0;
  bool m_sceneDepthMultisampled = false;
  QF::Shader* m_depthProgram = nullptr;
  QF::Shader* m_depthBlitProgram = nullptr;
  QF::Shader* m_depthBlitMSProgram = nullptr;
  VolumeTexture m_maskTexture;
  std::shared_ptr<Raster> m_maskRaster;
  bool m_wholeVolumeEdit = false;
  bool m_wholeVolumeEditPending = false;
  bool m_usesMaskOctree = false;
  std::deque<QueuedEdit> m_editQueue;
  glm::ivec3 m_volumeSize{0};
  glm::vec3 m_voxelScale{0.0f};
  bool m_maskDirty = false;
  std::shared_ptr<MaskProofLogger> m_maskProofLogger;
  bool m_flatStroke = false;
  glm::vec3 m_strokePosition{0.0f};
  float m_strokeRadius = 0.0f;
  bool m_strokeErase = false;
  int32_t m_fillCarved = 1;
  uint16_t m_maskID = 1;
  uint16_t m_clearMaskID = 0;
  uint16_t m_selectedMaskID = 0;
  uint16_t m_probedMaskID = 0;
  uint16_t m_probedMaskID2 = 0;
  bool m_probe = false;
  bool m_probeMerge = false;
  bool m_probeDelete = false;
  bool m_allowMaskDilation = false;
  uint16_t m_highlightedMaskID = 0;
  glm::vec2 m_dilationThresholds{0.0f, 1.0f};
  int32_t m_dilationChannel = 0;
  std::vector<BlockListEntry> m_blockList;
  int32_t m_dilationState = 0;
  // The distorted grid as uploaded, for the pixels a block's cells reach.
  std::vector<GridVertex> m_distortedGrid;
  // Foveated, the pass draws one quad per block and each fragment takes its ray from this
  // map (the undistorted position the grid interpolates at that pixel, drawn once per grid):
  // the grid's small triangles cost more in a software rasteriser than the rays they carry.
  QF::FloatFBO m_rayMap;
  QF::Shader* m_rayMapProgram = nullptr;
  bool m_rayMapCurrent = false;
  // The ray jitter's offsets; seeded at Init.
  std::minstd_rand m_noiseRandom;
  // The jitter generator as the last frame's passes found it.
  std::minstd_rand m_frameNoise;
  float m_stepsPerVoxel = 2.0f;
  float m_opaqueStop = 0.98f;

  // ---- Mask editing
  // The probe's counters, one per mask id (reused, cleared on the card), and their copy.
  uint32_t m_probeBuffer = 0;
  std::vector<uint32_t> m_probeCounts;

  // ---- The kept picture
  // The scene depth converted in the frame before (the two targets swap each frame).
  QF::FloatFBO m_previousDepthTarget;
  QF::Shader* m_depthCompareProgram = nullptr;
  uint32_t m_depthQuery = 0;
  std::vector<UniformSlot> m_slots;
  // The colour target holds the picture of the first m_keptCount of m_keptPasses under
  // m_keptKey. Both pass lists keep their entries from frame to frame (their buffers too).
  bool m_keptValid = false;
  std::vector<uint8_t> m_keptKey, m_frameKey;
  std::vector<PassState> m_keptPasses, m_framePasses;
  size_t m_keptCount = 0, m_frameCount = 0;
  uint64_t m_keptWrites = 0, m_frameWrites = 0;
  // This frame's passes match the kept ones so far and were skipped.
  bool m_reusing = false;
  int64_t m_reusedFrames = 0;
};
