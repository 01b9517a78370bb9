// The octree driver's drawing: the volume pass, slices, orthogonal patches and the view
// settings they read.
#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshset/frustum.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/isessionshare.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/windowresponsive.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfuniform.h"

namespace {

// Blocks this far (world units) or farther from the eye are not drawn.
constexpr float kMaxBlockDistance = 7.0f;
// The scene's depth has a unit of its own, apart from the block's voxels on unit 0.
constexpr int kDepthUnit = 4;
constexpr int kBlockUnit = 0;
// The edge of the square slice target in pixels; RenderOrthogonalPatches copies the same size.
constexpr int kSliceSize = 512;
// A pass of the forced draw that drew nothing waits this long before updating again.
constexpr std::chrono::milliseconds kForcedDrawPause{2};

// The fixed rotations of the second and third patch: 90 degrees about z and about x.
const glm::mat4 kPatchRotations[3] = {
    glm::mat4(1.0f),
    glm::mat4(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0),
              glm::vec4(0, 0, 0, 1)),
    glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0),
              glm::vec4(0, 0, 0, 1)),
};

// The box relative to the volume's box: each component in 0 .. 1 across the volume.
glm::vec3 Normalised(const glm::vec3& p, const Box& volume) {
  // In a volume from -1 to 1 the coordinate 0 becomes 0.5. The volume must have an extent along
  // every axis.
  return (p - volume.min) / (volume.max - volume.min);
}

// Whether the maximum projection would draw nothing of a block whose brightest sample is
// `peak`: every sample lies below the render's lower threshold (one channel, the samples as
// they are stored).
bool ShowsNothing(float peak, RenderSchemes::Render* render) {
  // The test holds for a grey maximum projection, where a ray's result is a single sample. For the
  // other options a low peak does not prove that the block is invisible, so it is drawn.
  if (!render || !render->IsOptionEnabled("MAXPROJECTION") || render->IsOptionEnabled("COLORRGB") ||
      render->IsOptionEnabled("DIFF"))
    return false;
  const RenderSlider<glm::vec2>* threshold = render->GetVec2Slider("Threshold");
  // A sample shows from the threshold up; the margin covers the card's rounding of a stored
  // sample to a fraction.
  return threshold && peak < threshold->GetValue().x - 1e-5f;
}

}  // namespace

// Object space to world space; without a transformation the two are the same.
glm::mat4 OctreeDriver::ModelMatrix() const {
  return m_transformation ? m_transformation->GetCorrectedTransform() : glm::mat4(1.0f);
}

glm::mat4 OctreeDriver::InverseModelMatrix() const {
  return m_transformation ? m_transformation->GetInverseCorrectedTransform() : glm::mat4(1.0f);
}

glm::mat4 OctreeDriver::GetColorMatrix() const {
  return m_renderer ? m_renderer->GetColorMatrix() : glm::mat4(1.0f);
}

// The fake head position wins, then the drawing camera, then the eye of the VR transform. Besides
// returning the world position it stores the object-space one, which SortDrawList needs, so it
// must run before sorting.
glm::vec3 OctreeDriver::EyePoint(const QF::Camera* drawing) {
  glm::vec3 eye = m_fakeHeadPosition;
  // Blocks are composited in the order the drawing camera sees them, wherever it stands.
  if (!m_useFakeHeadPosition && drawing) {
    eye = drawing->GetPosition();
  } else if (!m_useFakeHeadPosition) {
    eye = EyeWorldPositionOf(m_core ? m_core->GetVRWorldTransform() : nullptr);
  }
  m_headPositionObject = glm::vec3(InverseModelMatrix() * glm::vec4(eye, 1.0f));
  return eye;
}

// The signed distance from the eye to the block's box. With half edges of 1, an eye 3 units from
// the centre along x is at distance 2, and one 0.5 units from the centre is at -0.5, the negative
// distance to the nearest face. It reads m_eyeInVolume, which EyePoint does not set.
float OctreeDriver::GetBlockDistance(const DrawListEntry& entry) const {
  const glm::vec3 centre = (entry.bbMin + entry.bbMax) * 0.5f;
  const glm::vec3 half = (entry.bbMax - entry.bbMin) * 0.5f;
  const glm::vec3 q = glm::abs(m_eyeInVolume - centre) - half;
  const float d =
      glm::length(glm::max(q, glm::vec3(0.0f))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
  // The box is measured in object space, while limits such as kMaxBlockDistance are in world
  // units.
  return d * (m_transformation ? m_transformation->GetScale() : 1.0f);
}

// Uses the head position stored by the last EyePoint call.
void OctreeDriver::SortDrawList() {
  std::sort(m_drawList.begin(), m_drawList.end(), DrawListOrder{m_headPositionObject});
}

// ---------------------------------------------------------------------------------------
// The volume pass

void OctreeDriver::Draw(int depthTexture, bool multisampled, QF::Camera* camera) {
  // While the patches are on they stand for the volume.
  if (m_orthogonalPatchesEnabled) return;
  if (!m_renderer || !m_renderSchemes || !camera || !QF::GL::IsLoaded()) return;

  IProjectView* project = CurrentProjectView();
  RayCaster* rayCaster = project ? project->GetRayCaster() : nullptr;
  // The ray caster's colour map takes the place of the render's palette when there is one.
  if (rayCaster && rayCaster->HasColorMap())
    rayCaster->BindColorMap();
  else
    m_renderSchemes->ApplyCurrentPalette();

  // A held view keeps its level of detail along with its camera.
  if (!m_viewHeld) m_lodScale = camera->GetPixelsPerRadian();
  glActiveTexture(GL_TEXTURE0 + kDepthUnit);
  glBindTexture(multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, GLuint(depthTexture));
  // Unit 0 is made active again, because that is where the block textures are bound.
  glActiveTexture(GL_TEXTURE0);

  const Box volume = RootBox();
  m_renderer->SetVoxelScale(volume.max - volume.min);
  RenderSchemes::Render* render = m_renderSchemes->GetCurrentRender();
  m_renderer->SetVolumeBlendMode(0);
  m_renderer->SetBlitBlendMode(4);
  // The emission models keep straight colour in the target: their composite blends by alpha.
  if (render &&
      (render->IsOptionEnabled("EMISSION") || render->IsOptionEnabled("IMPROVED_EMISSION_MODEL")))
    m_renderer->SetBlitBlendMode(3);
  const glm::mat4 model = ModelMatrix();
  m_renderer->SetWorldTransform(InverseModelMatrix(), model);

  // These planes are still in the frame of the whole volume; DrawBlock replaces them with planes
  // in the frame of each block.
  if (!m_renderer->UsesMaskOctree())
    for (int k = 0; k < m_cutPlaneCount; ++k) m_renderer->SetCutPlane(k, m_cutPlanes[size_t(k)]);
  if (m_renderer->HasQueuedEdits()) {
    for (int k = 0; k < m_cutPlaneCount; ++k) m_renderer->SetCutPlane(k, m_cutPlanes[size_t(k)]);
    m_renderer->DropQueuedEdits();
    // The statistics follow the edited mask.
    m_createHistogram = m_calculateColoc = m_countVolume = true;
  }

  // Everything up to EndVolumeRender, the analysis pass included, runs inside this render.
  m_renderer->BeginVolumeRender(*camera, multisampled, glm::ivec2(0));
  m_drawList.clear();
  // The object-space head position must belong to this camera before the blocks are collected.
  EyePoint(camera);
  // A fixed level comes before the forced full resolution, and that before the view-dependent
  // choice. The last draws nothing until the root block has its voxels.
  if (m_resolutionMode != 0) {
    DrawFixedLevel(camera);
  } else if (m_forceHighRes) {
    DrawHighResolution(camera);
  } else if (HasTree() && m_nodes[0].texture.HasData()) {
    CollectDrawList(0, volume);
    for (const DrawListEntry& entry : m_drawList) DrawEntry(camera, entry);
  }
  ResetMaskRasterUpdated(true);
  // Runs after the blocks are drawn, because the pass measures exactly the blocks in m_drawList.
  // An empty list leaves the requests pending.
  if ((m_createHistogram || m_calculateColoc || m_countVolume || m_getIntenVsDis || m_cullMask) &&
      !m_drawList.empty())
    RunAnalysisPass();
  m_renderer->EndVolumeRender();
  glActiveTexture(GL_TEXTURE0 + kDepthUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

// Adds to DrawBlock the distance limit and, with the mask octree, the block's mask texture, which
// has to be prepared before the draw and unbound after it.
void OctreeDriver::DrawEntry(QF::Camera* camera, const DrawListEntry& entry) {
  if (GetBlockDistance(entry) >= kMaxBlockDistance) return;
  if (!UsesMaskOctree()) {
    DrawBlock(camera, entry.blockID, entry, nullptr);
    return;
  }
  // The pending blocks are handled before the first mask is prepared, and the emptied list makes
  // this a single step per frame. Mode 1 leaves them waiting.
  if (m_maskRenderingMode != 1 && !m_maskBlocksToDownsample.empty()) {
    DownSampleMaskBlocks(m_maskBlocksToDownsample);
    m_maskBlocksToDownsample.clear();
  }
  PrepareMaskBlock(entry.blockID);
  DrawBlock(camera, entry.blockID, entry, nullptr);
  if (entry.blockID >= 0 && size_t(entry.blockID) < m_maskTextures.size())
    m_maskTextures[size_t(entry.blockID)].Unbind();
}

// Without `program` the current render draws the block as part of the volume, and this method sets
// its uniforms. With one, as in RenderSlice, the caller has already set them, and neither the peak
// test nor the bricks apply.
void OctreeDriver::DrawBlock(QF::Camera* camera, int blockID, const DrawListEntry& entry,
                             QF::Shader* program) {
  if (!camera || !m_renderer || !QF::GL::IsLoaded()) return;
  // The eye drawn last is the culling camera of the next update.
  StoreDrawnView(*camera);
  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  QF::Shader* shader = program ? program : render ? render->GetShader() : nullptr;
  Node* node = GetNodeByID(blockID);
  if (!shader || !node) return;
  // Blocks that paint the mask are drawn whatever they show.
  if (!program && !UsesMaskOctree() && ShowsNothing(node->peak, render)) return;

  // With the model matrix included, the frustum is expressed in object space, so the block's box
  // can be tested as it is.
  const glm::mat4 model = ModelMatrix();
  const Frustum frustum(camera->GetProjectionMatrix() * camera->GetViewMatrix() * model);
  if (!frustum.IntersectsBox(entry.bbMin, entry.bbMax)) return;

  const glm::vec3 extent = entry.bbMax - entry.bbMin;
  // In this mode a blank texture stands in for the voxels on the same unit, so the shader needs no
  // change.
  const bool blankMask = UsesMaskOctree() && m_maskRenderingMode == 0;
  if (blankMask)
    m_blankMaskTexture.Bind(kBlockUnit);
  else
    node->texture.Bind(kBlockUnit);

  // The block frame: the volume's object space moved so that the block's centre is the origin.
  const Box volume = RootBox();
  const glm::vec3 blockCentre = (entry.bbMin + entry.bbMax) * 0.5f;
  const glm::vec3 volumeCentre = (volume.min + volume.max) * 0.5f;
  // With the volume centred at 0 and the block at x = 0.25, toBlock shifts by -0.25 and fromBlock
  // by +0.25. They must remain each other's inverse.
  const glm::mat4 toBlock = glm::translate(glm::mat4(1.0f), volumeCentre - blockCentre);
  const glm::mat4 fromBlock = glm::translate(glm::mat4(1.0f), blockCentre - volumeCentre);
  for (int i = 0; i < m_cutPlaneCount && i < kMaxCutPlanes; ++i) {
    const glm::vec4 plane = m_cutPlanes[size_t(i)];
    const glm::vec3 n(plane);
    const float length = glm::length(n);
    if (!(length > 0.0f)) {
      // An empty slot keeps everything (a zero normal has no direction to normalise) and
      // leaves the renderer's count as it is.
      m_renderer->SetCutPlane(i, glm::vec4(0.0f, 0.0f, 0.0f, plane.w == 0.0f ? 1.0f : plane.w));
      continue;
    }
    const glm::vec3 unit = n / length;
    // The plane's point nearest the origin, moved by the same shift as the block. The plane (2, 0,
    // 0, -1) lies at x = 0.5; for a block centred at 0.25 in a volume centred at 0 that becomes
    // 0.25, so the plane passed on is (1, 0, 0, -0.25).
    const glm::vec3 onPlane = -plane.w * n / (length * length) + (volumeCentre - blockCentre);
    m_renderer->SetCutPlane(i, glm::vec4(unit, -glm::dot(unit, onPlane)));
  }
  // World points first go to the volume's object space and then to the block's frame; the second
  // matrix takes the same steps backwards.
  m_renderer->SetWorldTransform(toBlock * InverseModelMatrix(), model * fromBlock);
  m_renderer->SetBlockExtent(extent);

  // The grey maximum projection skips the bricks that cannot raise a ray; the block's own
  // voxels only (not the blank mask's).
  const bool bricks = !program && !blankMask && node->bricks && node->bricks->HasData();
  if (!program) {
    m_renderSchemes->ApplyCurrentRender();
    IProjectView* project = CurrentProjectView();
    RayCaster* rayCaster = project ? project->GetRayCaster() : nullptr;
    QF::SetUniform(*shader, "u_useHeadClipping", m_useHeadClipping ? 1 : 0);
    // The corners are given twice, here as fractions of the volume and further down in object
    // space.
    QF::SetUniform(*shader, "u_bbMin", Normalised(entry.bbMin, volume));
    QF::SetUniform(*shader, "u_bbMax", Normalised(entry.bbMax, volume));
    QF::SetUniform(*shader, "u_useRayColorMap", rayCaster && rayCaster->HasColorMap() ? 1 : 0);
    QF::SetUniform(*shader, "u_bbMinObj", entry.bbMin);
    QF::SetUniform(*shader, "u_bbMaxObj", entry.bbMax);
    QF::SetUniform(*shader, "u_rayTransform",
                   rayCaster ? rayCaster->GetBoxTransform() : glm::mat4(1.0f));
    if (bricks) {
      node->bricks->Bind(kBrickTextureUnit);
      // Binding the bricks selects their texture unit, so the block's unit is made active again.
      glActiveTexture(GL_TEXTURE0 + kBlockUnit);
    }
    // Set even when the block has no bricks, so that the sampler does not stay on another
    // texture's unit. A brick size of 0 tells the shader that there are none.
    QF::SetUniform(*shader, "u_bricks", kBrickTextureUnit);
    QF::SetUniform(*shader, "u_brickSize", bricks ? kBrickEdge : 0);
  }
  const glm::vec3 head = HeadWorldPositionOf(m_core ? m_core->GetVRWorldTransform() : nullptr);
  m_renderer->BindColorTarget();
  m_renderer->DrawVolumePass(*camera, shader, head);
  // The mask is painted after the block's draw, limited by the region's box, while the block's
  // textures are still bound.
  if (UsesMaskOctree()) {
    const Box block{entry.bbMin, entry.bbMax};
    PaintMaskBlock(blockID, block, volume, Box{m_roiMin, m_roiMax},
                   ConfigManager::GetBoolVariable("eraseCurrentMask"));
  }
  if (bricks) node->bricks->Unbind();
  node->texture.Unbind();
  if (blankMask) m_blankMaskTexture.Unbind();
}

// While the view is held, the stored camera stays as it is, so drawing from elsewhere does not
// change which blocks are chosen.
void OctreeDriver::StoreDrawnView(const QF::Camera& camera) {
  if (m_viewHeld) return;
  m_camera = camera;
  m_drawnEye = camera.GetPosition();
  m_viewStored = true;
}

// The collection fills both the draw list and the set of blocks to keep. The cache is reduced to
// that set before drawing.
void OctreeDriver::DrawFixedLevel(QF::Camera* camera) {
  StoreDrawnView(*camera);
  std::set<uint64_t> keep;
  CollectFixedLevelDrawList(0, RootBox(), keep);
  ReduceCacheByIDs(keep);
  for (const DrawListEntry& entry : m_drawList) DrawEntry(camera, entry);
}

// Draws until each block of the first collection is accounted for, calling Update between passes
// to let further blocks arrive. m_drawnBlockIDs carries over from pass to pass, so no block is
// blended twice.
void OctreeDriver::DrawHighResolution(QF::Camera* camera) {
  m_drawnBlockIDs.clear();
  const Box box = RootBox();
  // Without a block size the list stays empty, the expected count is 0 and the loop is not
  // entered.
  if (m_blockSize != glm::ivec3(0)) CollectHighResDrawList(0, box);
  const size_t expected = m_drawList.size();
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastProgress = Clock::now();
  // A block whose data never arrives, or collections that list other blocks than the first,
  // would keep this loop going: it gives up once no block came for the bound.
  while (m_drawnBlockIDs.size() < expected) {
    bool drew = false;
    for (const DrawListEntry& entry : m_drawList) {
      if (m_drawnBlockIDs.count(entry.blockID)) continue;
      const Node* node = GetNodeByID(entry.blockID);
      const bool empty = !node || m_emptyNodes[size_t(entry.blockID)];
      // Blocks with nothing to draw count as done; otherwise the number of drawn blocks could not
      // reach the expected one.
      if (empty || GetBlockDistance(entry) >= kMaxBlockDistance) {
        m_drawnBlockIDs.insert(entry.blockID);
        drew = true;
      } else if (!node->texture.HasData()) {
        // The pass ends here instead of skipping ahead: a later block drawn first would break the
        // compositing order. The next pass resumes at this block.
        break;
      } else {
        DrawBlock(camera, entry.blockID, entry, nullptr);
        m_drawnBlockIDs.insert(entry.blockID);
        drew = true;
      }
    }
    if (drew) {
      // The time limit runs from the last progress, not from the start, so a slow but steady load
      // is not cut off.
      lastProgress = Clock::now();
      PrintFunc(0, "%d blocks drawn for this frame so far; total of %d blocks expected.",
                int(m_drawnBlockIDs.size()), int(expected));
    } else if (Clock::now() - lastProgress >= m_forcedDrawBound) {
      PrintFunc(1, "Forced full-resolution draw stopped: %d of %d blocks drawn.",
                int(m_drawnBlockIDs.size()), int(expected));
      break;
    } else {
      std::this_thread::sleep_for(kForcedDrawPause);
    }
    Update();
    // The list is rebuilt and sorted on each pass, as the update may have changed the blocks
    // available.
    m_drawList.clear();
    Platform::KeepWindowResponsive();
    CollectHighResDrawList(0, box);
    SortDrawList();
  }
}

// ---------------------------------------------------------------------------------------
// Slices and orthogonal patches

QF::FBO* OctreeDriver::RenderSlice(const glm::mat4& view, const glm::mat4& projection,
                                   bool useBrightness) {
  // The result is the renderer's own colour target, so the caller must not delete it and must use
  // or copy it before the next render overwrites it.
  if (!m_renderer || !QF::GL::IsLoaded()) return nullptr;
  m_renderer->SetVolumeBlendMode(0);
  QF::Camera camera;
  camera.SetMatrices(view, projection);
  // Distortion is switched off for the flat slice and put back to this value at the end.
  const bool foveated = m_renderer->GetIsFoveatedEnabled();
  m_renderer->SetVoxelDistortion(false);

  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  RenderSchemes::Render* slice = m_renderSchemes ? m_renderSchemes->GetSliceRender() : nullptr;
  QF::Shader* program = slice ? slice->GetShader() : nullptr;
  // Without a slice render (fewer than four renders) the target is only cleared.
  if (render && program) {
    if (render->IsOptionEnabled("COLORRGB")) {
      // Changing the option can select another shader variant, so the program is fetched again and
      // made current before its uniforms are set.
      slice->EnableOption("COLORRGB", true, false);
      program = slice->GetShader();
      program->Use();
      // Without useBrightness the slice shows its values at the neutral factor of 1.
      const glm::vec4 brightness =
          useBrightness ? glm::vec4(SliderValueOr(render->GetVec3Slider("Brightness"), "Brightness",
                                                  glm::vec3(1.0f)),
                                    SliderValueOr(render->GetFloatSlider("Brightness  Ch. 4"),
                                                  "Brightness  Ch. 4", 1.0f))
                        : glm::vec4(1.0f);
      QF::SetUniform(*program, "u_intensity_rgba", brightness);
      QF::SetUniform(*program, "u_channelContrasts",
                     SliderValueOr(render->GetVec4Slider("Contrast"), "Contrast", glm::vec4(1.0f)));
      QF::SetUniform(*program, "u_channelThresholdsLow",
                     SliderValueOr(render->GetVec4Slider("RGBA Threshold Low"),
                                   "RGBA Threshold Low", glm::vec4(0.0f)));
      QF::SetUniform(*program, "u_channelThresholdsHigh",
                     SliderValueOr(render->GetVec4Slider("RGBA Threshold High"),
                                   "RGBA Threshold High", glm::vec4(1.0f)));
      QF::SetUniform(*program, "u_channelWindowsLow",
                     SliderValueOr(render->GetVec4Slider("RGBA Window Low"), "RGBA Window Low",
                                   glm::vec4(0.0f)));
      QF::SetUniform(*program, "u_channelWindowsHigh",
                     SliderValueOr(render->GetVec4Slider("RGBA Window High"), "RGBA Window High",
                                   glm::vec4(1.0f)));
    } else {
      slice->EnableOption("COLORRGB", false, false);
      program = slice->GetShader();
      program->Use();
      QF::SetUniform(*program, "u_useZMap", render->IsOptionEnabled("ZMAP") ? 1.0f : 0.0f);
      // The slice shows the palette only where the volume does; else the channel's colour.
      QF::SetUniform(*program, "u_mapMode", render->IsOptionEnabled("COLORMAP") ? 1 : 0);
    }
    // These uniforms are common to the colour and the grey variant.
    QF::SetUniform(*program, "u_contrast",
                   SliderValueOr(render->GetFloatSlider("Contrast"), "Contrast", 1.0f));
    QF::SetUniform(*program, "u_intensity",
                   useBrightness
                       ? SliderValueOr(render->GetFloatSlider("Brightness"), "Brightness", 1.0f)
                       : 1.0f);
    QF::SetUniform(*program, "u_select",
                   SliderValueOr(render->GetVec2Slider("Window"), "Window", glm::vec2(0.0f, 1.0f)));
    QF::SetUniform(
        *program, "u_threshold",
        SliderValueOr(render->GetVec2Slider("Threshold"), "Threshold", glm::vec2(0.0f, 1.0f)));
  }

  // The slice colours its voxels with the palette; unit 5 may hold another project's, or
  // nothing yet, before the frame's volumes are drawn.
  if (m_renderSchemes) m_renderSchemes->ApplyCurrentPalette();
  m_renderer->BeginSliceRender(nullptr, nullptr, glm::ivec2(kSliceSize));
  m_drawList.clear();
  const Box box = RootBox();
  // Without a camera the eye is the fake head or the VR eye, so the blocks are chosen for the
  // viewer and not for the slice's own matrices.
  EyePoint();
  if (render && program && HasTree()) {
    if (m_resolutionMode != 0) {
      // The fixed level's blocks are drawn; nothing is evicted for a slice.
      std::set<uint64_t> keep;
      CollectFixedLevelDrawList(0, box, keep);
    } else {
      CollectDrawList(0, box);
    }
    for (const DrawListEntry& entry : m_drawList) {
      // DrawBlock sets no block uniforms for a given program, so the block's box has to be passed
      // here before each draw.
      QF::SetUniform(*program, "u_bbMin", Normalised(entry.bbMin, box));
      QF::SetUniform(*program, "u_bbMax", Normalised(entry.bbMax, box));
      DrawBlock(&camera, entry.blockID, entry, program);
    }
  }
  m_renderer->EndSliceRender();
  glActiveTexture(GL_TEXTURE0 + kDepthUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  m_renderer->SetVoxelDistortion(foveated);
  return &m_renderer->GetColorTarget();
}

// The size is reset with each switch, so patches of an earlier use do not reappear before
// SetOrthogonalPatches gives a new one.
void OctreeDriver::EnableOrthogonalPatches(bool enable) {
  m_orthogonalPatchesEnabled = enable;
  m_patchSize = 0.0f;
}

// Position, orientation and size are in the volume's object space; RenderOrthogonalPatches takes
// them to world space.
void OctreeDriver::SetOrthogonalPatches(const glm::vec3& position, const glm::mat4& transform,
                                        float size) {
  m_patchPosition = position;
  m_patchTransform = transform;
  m_patchSize = size;
}

// For each of the three planes it renders a slice of the project's octree, copies it to the
// patch's own target and hands that to the slice renderer with three world-space corners.
void OctreeDriver::RenderOrthogonalPatches() {
  if (!m_orthogonalPatchesEnabled || !QF::GL::IsLoaded()) return;
  IProjectView* own = OwnProjectView();
  IVolumeView* project = own ? VolumeViewOf(own->ToVoxelProject()) : nullptr;
  // The patches are the project's slice planes: without the project there is nothing to
  // draw them with.
  std::shared_ptr<DataSliceRenderer> slices = project ? project->GetDataSliceRenderer() : nullptr;
  ITransformation* transformation = project ? own->GetTransformation() : nullptr;
  if (!slices || !transformation || m_patchTargets.size() < 3) return;

  const glm::vec3 p = m_patchPosition;
  const float a = m_patchSize;
  // Rendering the slices and copying them changes the framebuffer bindings, so the caller's are
  // saved here and restored after the loop.
  GLint drawFramebuffer = 0, readFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const glm::mat4 world = transformation->GetCorrectedTransform();
  const auto toWorld = [&](const glm::vec3& q) { return glm::vec3(world * glm::vec4(q, 1.0f)); };
  for (int i = 0; i < 3; ++i) {
    const glm::mat4 rotation = m_patchTransform * kPatchRotations[i];
    const glm::vec3 r0(rotation[0]), r1(rotation[1]), r2(rotation[2]);
    // The patch lies in the plane of r0 and r2 with r1 as its normal. Size 2 at the origin without
    // rotation gives (-1, 0, 1), (1, 0, 1) and (-1, 0, -1); the fourth corner follows from these.
    const glm::vec3 corners[3] = {p + a * (-r0 / 2.0f + r2 / 2.0f), p + a * (r0 / 2.0f + r2 / 2.0f),
                                  p + a * (-r0 / 2.0f - r2 / 2.0f)};
    for (const glm::vec3& corner : corners) slices->AddVertex(toWorld(corner), 0.0f, glm::ivec4(0));

    // The columns are half the patch's edges, so the inverse of this frame maps the patch to -1 ..
    // 1, and the identity can serve as projection. The third column is 0.01 of the size, which
    // leaves a thin slab around the plane.
    const glm::vec3 origin = toWorld(p);
    const glm::vec3 x = toWorld(p + (a / 2.0f) * r0) - origin;
    const glm::vec3 y = toWorld(p - (a / 2.0f) * r2) - origin;
    const glm::vec3 z = toWorld(p + 0.01f * a * r1) - origin;
    const glm::mat4 frame(glm::vec4(x, 0.0f), glm::vec4(y, 0.0f), glm::vec4(z, 0.0f),
                          glm::vec4(origin, 1.0f));
    QF::FBO* target =
        project->GetOctree()->RenderSlice(glm::inverse(frame), glm::mat4(1.0f), false);
    if (target) {
      // The copy is needed because all three slices are rendered into the same target, and the
      // next one would replace this picture.
      target->BindRead();
      m_patchTargets[size_t(i)]->BindDraw();
      glBlitFramebuffer(0, 0, kSliceSize, kSliceSize, 0, 0, kSliceSize, kSliceSize,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    slices->SetTexture(m_patchTargets[size_t(i)]->GetColorTexture());
    slices->CommitSlices();
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
}

// ---------------------------------------------------------------------------------------
// View settings

void OctreeDriver::SetCutPlaneObject(const glm::vec4& plane, bool broadcast) {
  // The slot is checked before anything changes, so a rejected plane does not switch the option on
  // either.
  if (m_cutPlaneIndex < 0 || m_cutPlaneIndex >= kMaxCutPlanes) {
    PrintFunc(1, "Cut plane slot %d is outside 0..%d; the plane is not set", m_cutPlaneIndex,
              kMaxCutPlanes - 1);
    return;
  }
  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  // The variant is sent to the session just when this call turned the option on; with the option
  // already on there is nothing to announce.
  if (render && !render->IsOptionEnabled("CUT_PLANE")) {
    render->EnableOption("CUT_PLANE", true, false);
    ISessionShare* client = SessionShareOf(m_core ? m_core->GetMultiplayerClient() : nullptr);
    if (broadcast && client) client->UpdateShaderVariant(render->GetActiveVariant());
  }
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  m_cutPlanes[size_t(m_cutPlaneIndex)] = plane;
  // The count is the highest slot used plus one. Setting slot 2 with one plane in use makes it 3;
  // slot 1, if still zero, cuts nothing because DrawBlock treats it as empty.
  if (m_cutPlaneIndex + 1 > m_cutPlaneCount) m_cutPlaneCount = m_cutPlaneIndex + 1;
}

void OctreeDriver::ResetCutplane(bool broadcast) {
  {
    // The lock covers the list and its count and is released before the renderer and the session
    // are called.
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    m_cutPlanes.assign(kMaxCutPlanes, glm::vec4(0.0f));
    m_cutPlaneCount = 0;
  }
  m_cutPlaneIndex = 0;
  if (m_renderer) m_renderer->ResetCutPlanes();
  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  // A reset without broadcast clears the planes but leaves the shader option as it is.
  if (broadcast && render && render->IsOptionEnabled("CUT_PLANE")) {
    render->EnableOption("CUT_PLANE", false, false);
    if (ISessionShare* client = SessionShareOf(m_core ? m_core->GetMultiplayerClient() : nullptr))
      client->UpdateShaderVariant(render->GetActiveVariant());
  }
}

void OctreeDriver::RemoveCutplane(int index) {
  if (m_cutPlanes.size() == 1) {
    ResetCutplane(true);
    return;
  }
  // Only planes in use can go: an empty slot would take the count below the planes there are.
  if (index < 0 || index >= m_cutPlaneCount || size_t(index) >= m_cutPlanes.size()) return;
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    // The planes behind the removed one move down, and an empty slot at the end keeps the list's
    // length. Removing index 1 from A, B, C leaves A, C and a count of 2.
    m_cutPlanes.erase(m_cutPlanes.begin() + index);
    m_cutPlanes.push_back(glm::vec4(0.0f));
    m_cutPlaneCount -= 1;
  }
  // The next plane set goes into the first free slot.
  m_cutPlaneIndex = m_cutPlaneCount;
  if (m_renderer) m_renderer->SetCutPlane(index, glm::vec4(0.0f));
}

void OctreeDriver::NextCutplane() {
  // Steps past the last slot back to 0, which keeps the index valid for SetCutPlaneObject.
  m_cutPlaneIndex = m_cutPlaneIndex < kMaxCutPlanes - 1 ? m_cutPlaneIndex + 1 : 0;
}

void OctreeDriver::PreviousCutplane() {
  // Stops at slot 0 instead of wrapping round to the last one.
  if (m_cutPlaneIndex > 0) m_cutPlaneIndex -= 1;
}

std::vector<glm::vec4> OctreeDriver::GetCutPlaneList() const {
  // The list is copied under the lock, so the caller gets a consistent snapshot; it includes the
  // empty slots.
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  return m_cutPlanes;
}
