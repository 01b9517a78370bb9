// The octree driver's analysis pass: one statistic per frame computed on the graphics card
// over the blocks just drawn, read back once and turned into the results the project reads.
#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <json/writer.h>
#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/histogramthreshold.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/isessionshare.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "foundation/voxels/regionmasks.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfuniform.h"

namespace {

// The pass kinds in the order of precedence of their requests.
enum AnalysisKind {
  // These values index kAnalysisBindings, the buffer arrays and the program table in
  // RunAnalysisPass, so a new kind must be added to all of them in the same place.
  kAnalysisHistogram,
  kAnalysisColoc,
  kAnalysisCount,
  kAnalysisDistance,
  kAnalysisCull
};
// One shader storage binding point per kind; the histogram, for example, uses point 4. The cull
// pass has -1 because it writes a mask image and asks for no storage buffer.
constexpr int kAnalysisBindings[5] = {4, 2, 3, 1, -1};
// One slot for each 16-bit mask value, 0 to 65535.
constexpr int kAnalysisMaskIDs = 65536;
constexpr int kAnalysisMaskUnit = 6;
constexpr int kAnalysisPlaying = 2;
// e^-4: the low end of the logarithmic window and threshold sliders.
constexpr double kAnalysisLogFloor = 0.01831563888873418;

// The log-scale slider value (range -4 .. 0) of the fraction bin / 255.
float AnalysisSliderOfBin(double bin) {
  // Bin 0 gives ln(e^-4) = -4, bin 255 gives ln(1) = 0, and bin 51 (f = 0.2) gives ln(0.2147),
  // about -1.54. The floor keeps the logarithm finite at bin 0.
  const double f = bin / 255.0;
  return float(std::log((1.0 - f) * kAnalysisLogFloor + f));
}

// A program without a single active uniform counts as unusable too, since the pass cannot hand it
// any settings.
bool AnalysisProgramUsable(const QF::Shader* program) {
  return program && program->GetProgramID() >= 0 && program->GetUniformCount() > 0;
}

}  // namespace

// The buffer is made on first use and then only grows, so passes of varying block counts reuse its
// storage. The result is 0 when no buffer name could be generated, and the caller then gives up
// with the request still pending.
uint32_t OctreeDriver::AnalysisBuffer(int kind, size_t bytes, int binding) {
  GLuint& buffer = m_analysisBuffers[kind];
  if (buffer == 0) glGenBuffers(1, &buffer);
  if (buffer == 0) return 0;
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  if (m_analysisBufferBytes[kind] < bytes) {
    glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_COPY);
    m_analysisBufferBytes[kind] = bytes;
  }
  // The counters must start at zero because storage is reused from pass to pass. Just the
  // requested part is cleared, and its size must be a multiple of four bytes, which holds because
  // the callers pass a word count times 4.
  const GLuint zero = 0;
  glClearBufferSubData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, 0, GLsizeiptr(bytes), GL_RED_INTEGER,
                       GL_UNSIGNED_INT, &zero);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(binding), buffer);
  return buffer;
}

// Copies the first `count` 32-bit words back and waits for the card to finish them. `count` must
// not exceed the size last given to AnalysisBuffer for this kind.
void OctreeDriver::ReadAnalysisBuffer(int kind, size_t count, std::vector<uint32_t>& out) {
  out.resize(count);
  // Without this barrier the copy below could miss counts that the dispatches have yet to write
  // out.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_analysisBuffers[kind]);
  if (count > 0)
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(count * sizeof(uint32_t)),
                       out.data());
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// The sizes are reset together with the names: with an old size left behind, AnalysisBuffer would
// skip the allocation for the next, still empty buffer. Without a loaded GL the names are just
// forgotten.
void OctreeDriver::ReleaseAnalysisBuffers() {
  for (int k = 0; k < 5; ++k) {
    if (m_analysisBuffers[k] != 0 && QF::GL::IsLoaded()) glDeleteBuffers(1, &m_analysisBuffers[k]);
    m_analysisBuffers[k] = 0;
    m_analysisBufferBytes[k] = 0;
  }
}

// Divides the root box's edges by the voxel counts: an edge of 1 over 512 voxels gives about
// 0.00195. An axis without a usable result keeps the size 1, so callers can divide by it.
glm::vec3 OctreeDriver::ObjectVoxelSize() {
  const Box box = RootBox();
  const glm::ivec3 voxels = m_project.GetProjectDimensionsInUnitVoxels();
  glm::vec3 size(1.0f);
  for (int c = 0; c < 3; ++c) {
    // With a count of zero this is infinite or not a number; the test below rejects both.
    const float length = (box.max[c] - box.min[c]) / float(voxels[c]);
    if (voxels[c] > 0 && std::isfinite(length) && length > 0.0f) size[c] = length;
  }
  return size;
}

// Fits the ray grid and the interval count to the blocks about to be measured. The draw list must
// not be empty, which RunAnalysisPass checks first. False means that the root has no voxels yet,
// and the caller then dispatches nothing.
bool OctreeDriver::PrepareIntensityVersusDistance(RayCaster* rayCaster, int& treeK) {
  treeK = m_treeK == 8 ? 8 : 4;
  // Ids are numbered level by level from the root, so the smallest id in the list lies on the
  // coarsest level drawn.
  int smallest = m_drawList.front().blockID;
  for (const DrawListEntry& e : m_drawList) smallest = std::min(smallest, e.blockID);
  const int d = LevelOf(smallest);
  // The edge of a voxel of that level in voxels of the deepest level: two levels above the deepest
  // gives 4.
  const float s = std::ldexp(1.0f, m_pyramidHeight - d);
  // The box is read in the volume's object space, so a voxel is measured there too: the
  // project's physical voxel size (0.5 um, say) would give more rays than voxels across the
  // box, leave most rays without a voxel and the median of their depths empty.
  const glm::vec3 voxelSize = ObjectVoxelSize();
  rayCaster->SetGridSizeFromVoxelStep(s * voxelSize);
  if (!HasTree() || !m_nodes[0].texture.HasData()) return false;

  rayCaster->SetGridSizeFromVoxelStep(s * voxelSize);
  const glm::vec2 plane = rayCaster->GetGridSize();
  const int median = int(m_project.GetMedianFilterSize());
  // The median filter needs a margin of rays around the box; it is added only while the grid
  // leaves room for it under the ray caster's limit.
  if (!(plane.x > rayCaster->GetMaxGridSize() - float(median / 2 + 1))) {
    // The columns of the box transform are its scaled axes. Dividing each by its length leaves the
    // rotation alone, and the test avoids a division by zero for a collapsed axis.
    const glm::mat4 box = rayCaster->GetBoxTransform();
    glm::mat4 rotation(1.0f);
    for (int c = 0; c < 3; ++c) {
      const glm::vec3 axis(box[c]);
      const float length = glm::length(axis);
      rotation[c] = glm::vec4(length > 0.0f ? axis / length : axis, 0.0f);
    }
    // The margin lies on both sides of the grid, hence twice the ray count. As an example, a total
    // margin of 8 on 100 rays gives g = 1.08.
    const float margin = 2.0f * float(RayCaster::kMarginRays);
    const float g = (plane.x + margin) / plane.x;
    const glm::vec3 centre(box[3]);
    // Read from the right: the box's centre goes to the origin, the box is turned onto the axes,
    // widened in x and z, turned back and moved back. Its y axis keeps its length, since the
    // interval count below is taken from it.
    const glm::mat4 grown = glm::translate(glm::mat4(1.0f), centre) * rotation *
                            glm::scale(glm::mat4(1.0f), glm::vec3(g, 1.0f, g)) *
                            glm::inverse(rotation) * glm::translate(glm::mat4(1.0f), -centre) * box;
    // The box as it was before the margin is handed over before the grown one replaces it.
    rayCaster->SetPreMarginTransform(true, box);
    rayCaster->SetBoxTransform(grown);
    // Box and grid grow together, so the ray spacing along x stays the same: 100 rays over a
    // length of 1 become 108 rays over 1.08.
    rayCaster->SetGridSize(plane + glm::vec2(margin));
  }
  const glm::mat4 box = rayCaster->GetBoxTransform();
  // In an octree the interval count shrinks with the level: two levels above the deepest gives a
  // factor of 0.25. A quadtree keeps the full count.
  const float v = treeK == 8 ? std::ldexp(1.0f, -(m_pyramidHeight - d)) : 1.0f;
  const glm::vec3 b(box[1]);
  const glm::vec3 q = b / voxelSize;
  // The root of 64 times the squared length is eight intervals per voxel along the box's y axis.
  // An axis of 100 voxels at v = 0.25 gives 800 * 0.25 = 200 intervals.
  const double intervals = std::round(double(v) * std::sqrt(64.0 * double(glm::dot(q, q))));
  // The cap bounds the size of the result table; a length that is not finite takes the cap as
  // well.
  m_distanceIntervalCount = int(std::min(512.0, std::isfinite(intervals) ? intervals : 512.0));
  return true;
}

// Serves one request per call: it sizes a cleared buffer, sets the uniforms, dispatches once per
// block with data, and lets the matching Finish method read the result. Draw calls it while
// m_drawList still holds the blocks of the frame. Version 4.3 is needed for compute shaders and
// storage buffers.
void OctreeDriver::RunAnalysisPass() {
  if (m_drawList.empty() || !m_renderer || !QF::GL::HasVersion(4, 3)) return;
  // With several requests set, the first in this chain runs now and the others wait for later
  // draws. A histogram requested together with a colocalisation, for example, goes first.
  const int kind = m_createHistogram  ? kAnalysisHistogram
                   : m_calculateColoc ? kAnalysisColoc
                   : m_countVolume    ? kAnalysisCount
                   : m_getIntenVsDis  ? kAnalysisDistance
                   : m_cullMask       ? kAnalysisCull
                                      : -1;
  if (kind < 0) return;
  // The order must follow AnalysisKind, because `kind` is the index.
  QF::Shader* programs[5] = {m_renderer->GetHistogramProgram(), m_renderer->GetColocalProgram(),
                             m_renderer->GetCountProgram(), m_renderer->GetIntenVsDisProgram(),
                             m_renderer->GetMaskProgram()};
  QF::Shader* program = programs[kind];
  if (!AnalysisProgramUsable(program)) {
    // The request stays pending: a program that did not build answers nothing.
    if (!m_analysisProgramReported)
      PrintFunc(2, "Octree driver: the analysis program %d is not available.", kind);
    // One flag serves all kinds, so the message appears once rather than on every frame.
    m_analysisProgramReported = true;
    return;
  }

  IProjectView* project = CurrentProjectView();
  const RegionMasks roi(project ? project->GetROIManager() : nullptr);
  RayCaster* rayCaster = project ? project->GetRayCaster() : nullptr;
  if (kind == kAnalysisDistance && !rayCaster) return;
  const size_t n = m_drawList.size();
  // One weight per list entry, zero until its block is dispatched. The histogram, colocalisation
  // and count results are multiplied by it, so a skipped block adds nothing to them.
  m_analysisWeights.assign(n, 0.0f);
  const Box vb = RootBox();
  const glm::vec3 extent = vb.max - vb.min;
  // The per-channel values travel in four-component vectors, so more than four channels cannot be
  // measured.
  const int channels = std::clamp(m_valueChannels, 1, 4);
  // Mode 3 lists the mask values present and so needs a bin for each of them.
  const int bins = kind == kAnalysisHistogram && m_histogramMode == 3 ? kAnalysisMaskIDs : 256;
  int treeK = m_treeK == 8 ? 8 : 4;
  bool rootHasData = true;

  // The storage buffer.
  if (kind == kAnalysisHistogram) {
    // The bins lie block by block, then channel by channel, followed by one extra word per block.
    // Ten blocks with two channels of 256 bins take 5120 + 10 = 5130 words. FinishHistogram relies
    // on this layout.
    const size_t elements = n * size_t(channels) * size_t(bins) + n;
    if (n * size_t(channels) * size_t(bins) == 0) return;
    if (!AnalysisBuffer(kind, elements * 4, kAnalysisBindings[kind])) return;
  } else if (kind == kAnalysisColoc) {
    // Three counters per block, which FinishColocalisation combines into two ratios.
    if (!AnalysisBuffer(kind, 3 * n * 4, kAnalysisBindings[kind])) return;
  } else if (kind == kAnalysisCount) {
    // Each block has a table of its own, since its voxel size is applied on reading. That is 256
    // KiB per block, so 100 blocks take 25 MiB.
    if (!AnalysisBuffer(kind, size_t(kAnalysisMaskIDs) * n * 4, kAnalysisBindings[kind])) return;
  } else if (kind == kAnalysisDistance) {
    rootHasData = PrepareIntensityVersusDistance(rayCaster, treeK);
    // While the root holds no data nothing is dispatched: there is no buffer to write to,
    // and the request stays pending for a later frame.
    if (!rootHasData) return;
    // Every block adds into the one table of rays by intervals (the shader never writes
    // past it), so the buffer holds one table, not one per block.
    const glm::vec2 plane = rayCaster->GetGridSize();
    // Three words per ray and interval: 200 intervals over 108 by 108 rays are 6,998,400 words.
    // The grid must be read after the preparation above, which may have widened it.
    const size_t elements =
        size_t(m_distanceIntervalCount) * size_t(int(plane.x)) * size_t(int(plane.y)) * 3;
    if (!AnalysisBuffer(kind, std::max<size_t>(elements, 1) * 4, kAnalysisBindings[kind])) return;
  }

  // glDispatchCompute runs whichever program is current.
  program->Use();
  const QF::Shader& p = *program;

  // The render's sliders; a slider the render lacks takes its neutral value.
  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  const auto f = [&](const char* name, float neutral) {
    return render ? SliderValueOr(render->GetFloatSlider(name), name, neutral) : neutral;
  };
  const auto v2 = [&](const char* name) {
    return render ? SliderValueOr(render->GetVec2Slider(name), name, glm::vec2(0.0f, 1.0f))
                  : glm::vec2(0.0f, 1.0f);
  };
  const auto v4 = [&](const char* name, float neutral) {
    return render ? SliderValueOr(render->GetVec4Slider(name), name, glm::vec4(neutral))
                  : glm::vec4(neutral);
  };
  const glm::vec2 threshold = v2("Threshold"), window = v2("Window");
  // The common sliders are spread over all four channels first; the colour branch below then
  // refines them per channel.
  glm::vec4 intensity(f("Brightness", 1.0f)), contrast(f("Contrast", 1.0f));
  glm::vec4 thresholdLow(threshold.x), thresholdHigh(threshold.y);
  glm::vec4 windowLow(window.x), windowHigh(window.y);
  const bool rgba = render && render->IsOptionEnabled("COLORRGB");
  if (rgba) {
    const glm::vec3 brightness =
        SliderValueOr(render->GetVec3Slider("Brightness"), "Brightness", glm::vec3(1.0f));
    intensity *= glm::vec4(brightness, f("Brightness  Ch. 4", 1.0f));
    contrast *= v4("Contrast", 1.0f);
    // The common and the channel range are intersected: 0.1 .. 0.9 with 0.2 .. 1.0 gives 0.2 ..
    // 0.9.
    thresholdLow = glm::max(thresholdLow, v4("RGBA Threshold Low", 0.0f));
    thresholdHigh = glm::min(thresholdHigh, v4("RGBA Threshold High", 1.0f));
    // Ranges that do not meet would turn inside out. With a common low of 0.6 and a channel high
    // of 0.4, both ends become 0.4.
    thresholdLow = glm::min(thresholdLow, thresholdHigh);
    windowLow = glm::max(windowLow, v4("RGBA Window Low", 0.0f));
    windowHigh = glm::min(windowHigh, v4("RGBA Window High", 1.0f));
    windowLow = glm::min(windowLow, windowHigh);
  } else {
    intensity = glm::vec4(intensity.x, 0.0f, 0.0f, 0.0f);
  }
  // The modes other than 0 measure the stored values. With the sliders applied, an automatic
  // window would depend on the window it is about to replace.
  if (kind == kAnalysisHistogram && m_histogramMode != 0) {
    intensity = contrast = thresholdHigh = windowHigh = glm::vec4(1.0f);
    thresholdLow = windowLow = glm::vec4(0.0f);
  }
  QF::SetUniform(p, "u_intensity", intensity);
  QF::SetUniform(p, "u_contrast", contrast);
  QF::SetUniform(p, "u_threshold_low", thresholdLow);
  QF::SetUniform(p, "u_threshold_high", thresholdHigh);
  QF::SetUniform(p, "u_window_low", windowLow);
  QF::SetUniform(p, "u_window_high", windowHigh);
  // A region locked while its box may still be resized (snapped onto a block, being sized) has
  // no mask painted yet: its statistics are those of the box's voxels. Only a region locked for
  // mask editing reduces them to the current mask's voxels.
  const bool maskEditing = roi && roi.IsEditingMasks();
  QF::SetUniform(p, "u_useMask", maskEditing ? 1 : 0);
  QF::SetUniform(p, "u_maskID", unsigned(m_maskID));
  QF::SetUniform(p, "u_maskType", UsesMaskOctree() ? 1.0f : 0.0f);
  QF::SetUniform(p, "u_channelCount", channels);
  // The largest stored value, by which samples and fractions of the full range convert into each
  // other.
  const float valueMax = m_valueType == ProjectIO::UINT8 ? 255.0f : 65535.0f;
  QF::SetUniform(p, "u_valueMax", valueMax);

  if (kind == kAnalysisHistogram) {
    // The index of the first per-block extra word, right behind the bins; it must equal `o` in
    // FinishHistogram.
    QF::SetUniform(p, "u_offset", unsigned(size_t(channels) * size_t(bins) * n));
    QF::SetUniform(p, "u_resolution", bins);
    // The list of mask values covers the whole mask, so this has to come after the general setting
    // of u_useMask above and override it.
    if (m_histogramMode == 3) QF::SetUniform(p, "u_useMask", 0);
  } else if (kind == kAnalysisColoc) {
    const glm::ivec2 pair = roi ? roi.GetColocChannels() : glm::ivec2(0, 1);
    QF::SetUniform(p, "u_chn1", pair.x);
    QF::SetUniform(p, "u_chn2", pair.y);
  } else if (kind == kAnalysisDistance) {
    QF::SetUniform(p, "u_disIntervalCount", m_distanceIntervalCount);
    QF::SetUniform(p, "u_boxITransform", glm::inverse(rayCaster->GetBoxTransform()));
    QF::SetUniform(p, "u_objectDimensions", extent);
    QF::SetUniform(p, "u_volumeMin", vb.min);
    QF::SetUniform(p, "u_planeRes", rayCaster->GetGridSize());
    glm::vec4 weights(0.0f);
    // The channels count equally and the weights add up to 1: two channels get 0.5 each.
    for (int c = 0; c < channels; ++c) weights[c] = 1.0f / float(channels);
    QF::SetUniform(p, "u_weights", weights);
  } else if (kind == kAnalysisCull) {
    Node* first = GetNodeByID(m_drawList.front().blockID);
    QF::SetUniform(p, "u_rasterSize", first ? first->texture.GetSize() : glm::ivec3(0));
    // A single mask for the whole volume is bound as the output image once. With the mask octree
    // each block's own mask is bound inside the loop instead.
    if (!UsesMaskOctree()) {
      VolumeTexture mask = m_renderer->GetMaskTexture();
      mask.BindImage(2, GL_WRITE_ONLY, GL_R16);
    }
    QF::SetUniform(p, "u_rangeMin", glm::ivec3(-1));
    QF::SetUniform(p, "u_rangeMax", glm::ivec3(-1));
    QF::SetUniform(p, "u_colormap", 5);
    QF::SetUniform(p, "u_positiveMask", 1.0f);
    QF::SetUniform(p, "u_cullOnly", 1);
    QF::SetUniform(p, "u_cullValue", int(m_maskID));
    if (render) {
      const auto [lows, highs] = render->GetNativeThresholds(channels);
      QF::SetUniform(p, "u_nativeThresholdLow", lows);
      QF::SetUniform(p, "u_nativeThresholdHigh", highs);
      if (channels == 1)
        QF::SetUniform(p, "u_nativeThreshold",
                       glm::clamp(render->GetNativeThreshold(0, false), 0.0f, 1.0f));
    } else {
      // Without a render the full range 0 .. 1 is used.
      QF::SetUniform(p, "u_nativeThresholdLow", glm::vec4(0.0f));
      QF::SetUniform(p, "u_nativeThresholdHigh", glm::vec4(1.0f));
    }
    QF::SetUniform(p, "u_cullPaint", 1);
  }
  QF::SetUniform(p, "u_roiITransform",
                 render && render->IsOptionEnabled("ROI") ? m_renderer->GetROIInverseTransform()
                                                          : glm::mat4(1.0f));
  QF::SetUniform(p, "u_voxels", 0);
  QF::SetUniform(p, "u_mask", kAnalysisMaskUnit);
  QF::SetUniform(p, "u_overlapMask", 0);
  // Without the mask octree the volume's mask serves every block.
  VolumeTexture volumeMask;
  // Held in a variable outside the loop so that the same texture can be unbound once all blocks
  // are done.
  if (!UsesMaskOctree()) {
    volumeMask = m_renderer->GetMaskTexture();
    volumeMask.Bind(kAnalysisMaskUnit);
  }

  // One work group per four voxels along each axis: an edge of 64 voxels takes 16 groups.
  const glm::ivec3 groups = glm::max(m_blockSize / 4, glm::ivec3(0));
  for (size_t i = 0; i < n; ++i) {
    const DrawListEntry& e = m_drawList[i];
    Node* node = GetNodeByID(e.blockID);
    // A block whose voxels have not reached the card yet has nothing to add (the draw passes
    // wait for it the same way); its texture may not even have storage.
    if (!node || !node->texture.HasData()) continue;
    VolumeTexture texture = node->texture;
    texture.Bind(0);
    if (UsesMaskOctree()) PrepareMaskBlock(e.blockID);
    // The list index selects the block's part of the buffer. A skipped block keeps its slot, so
    // the counters stay aligned with m_analysisWeights.
    QF::SetUniform(p, "u_listItem", int(i));
    // The block's corners become fractions of the volume's box.
    QF::SetUniform(p, "u_bbMin", (e.bbMin - vb.min) / extent);
    QF::SetUniform(p, "u_bbMax", (e.bbMax - vb.min) / extent);
    if (kind == kAnalysisDistance) {
      unsigned weight = 1;
      // The number of deepest-level voxels one voxel of this block stands for: two levels above
      // the deepest this is 64 in an octree and 16 in a quadtree.
      for (int l = LevelOf(e.blockID); l < m_pyramidHeight; ++l) weight *= unsigned(treeK);
      QF::SetUniform(p, "u_voxelWeight", weight);
    } else if (kind == kAnalysisCull) {
      // The block's mask is written by the dispatch, so the block is noted here for
      // SaveUpdatedMaskBlocks after the loop.
      if (UsesMaskOctree() && size_t(e.blockID) < m_maskTextures.size()) {
        m_maskTextures[size_t(e.blockID)].BindImage(2, GL_WRITE_ONLY, GL_R16);
        m_updatedMaskBlocks.insert(e);
      }
    } else {
      // The weight is the volume of one voxel. It lets blocks of different levels be added up: a
      // voxel with twice the edge length counts eight times as much.
      const glm::vec3 voxel = (e.bbMax - e.bbMin) / glm::vec3(m_blockSize);
      m_analysisWeights[i] = voxel.x * voxel.y * voxel.z;
    }
    glDispatchCompute(GLuint(groups.x), GLuint(groups.y), GLuint(groups.z));
    // Orders the mask image writes of this dispatch before later image accesses. The storage
    // buffer has its own barrier in ReadAnalysisBuffer.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    texture.Unbind();
    if (UsesMaskOctree() && size_t(e.blockID) < m_maskTextures.size())
      m_maskTextures[size_t(e.blockID)].Unbind();
  }
  if (!UsesMaskOctree()) volumeMask.Unbind();

  // The histogram and colocalisation methods clear their own requests, because a histogram may
  // have to run a second time; the other requests are cleared here.
  switch (kind) {
    case kAnalysisHistogram:
      FinishHistogram(channels, bins);
      break;
    case kAnalysisColoc:
      FinishColocalisation();
      break;
    case kAnalysisCount:
      FinishCountVolume();
      m_countVolume = false;
      break;
    case kAnalysisDistance:
      FinishIntensityVersusDistance();
      m_getIntenVsDis = false;
      break;
    default:
      if (UsesMaskOctree()) SaveUpdatedMaskBlocks(false);
      m_cullMask = false;
      break;
  }
  // The weights belong to this draw list and are dropped once the results have been formed from
  // them.
  m_analysisWeights.clear();
}

// Weighted sums of 30, 60 and 40 give the coefficients 30 / 60 = 0.5 and 30 / 40 = 0.75. A sum of
// zero in a denominator gives 0 rather than a division by zero.
void OctreeDriver::FinishColocalisation() {
  const size_t n = m_drawList.size();
  ReadAnalysisBuffer(kAnalysisColoc, 3 * n, m_colocCounters);
  double sums[3] = {0.0, 0.0, 0.0};
  for (size_t b = 0; b < n; ++b)
    for (int j = 0; j < 3; ++j)
      sums[j] += double(m_colocCounters[b * 3 + size_t(j)]) * double(m_analysisWeights[b]);
  m_colocCoeff = glm::vec2(sums[1] > 0.0 ? float(sums[0] / sums[1]) : 0.0f,
                           sums[2] > 0.0 ? float(sums[0] / sums[2]) : 0.0f);
  m_colocCounters.clear();
  m_calculateColoc = false;
  m_isColocReady = true;
}

// Turns voxel counts into a volume per mask value. For example, 1000 voxels of volume 0.001 in one
// block and 50 of 0.008 in a coarser one add up to 1.4.
void OctreeDriver::FinishCountVolume() {
  const size_t n = m_drawList.size();
  ReadAnalysisBuffer(kAnalysisCount, size_t(kAnalysisMaskIDs) * n, m_countCounters);
  // Values absent from all blocks read as 0, and no total of an earlier pass is left.
  m_maskedVolume.assign(kAnalysisMaskIDs, 0.0f);
  IProjectView* project = CurrentProjectView();
  RegionMasks roi(project ? project->GetROIManager() : nullptr);
  if (roi) roi.RebuildMenus();
  for (size_t b = 0; b < n; ++b) {
    const uint32_t* counts = m_countCounters.data() + b * kAnalysisMaskIDs;
    const float weight = m_analysisWeights[b];
    for (int k = 0; k < kAnalysisMaskIDs; ++k)
      if (counts[k] != 0) m_maskedVolume[size_t(k)] += float(counts[k]) * weight;
  }
  m_countCounters.clear();
  // The menus are rebuilt again now that the totals are in place.
  if (roi) roi.RebuildMenus();
}

// The grid and the interval count must still be those the buffer was sized with, as both are read
// again here to unpack it.
void OctreeDriver::FinishIntensityVersusDistance() {
  IProjectView* project = CurrentProjectView();
  RayCaster* rayCaster = project ? project->GetRayCaster() : nullptr;
  if (!rayCaster) return;
  const glm::vec2 plane = rayCaster->GetGridSize();
  const size_t samples = size_t(int(plane.x)) * size_t(int(plane.y));
  const size_t intervals = size_t(std::max(m_distanceIntervalCount, 0));
  // The histogram's counter vector serves as scratch space and is emptied at the end.
  ReadAnalysisBuffer(kAnalysisDistance, intervals * samples * 3, m_histogramCounters);
  std::vector<std::vector<float>> tables[3];
  for (auto& table : tables) table.assign(samples, std::vector<float>(intervals, 0.0f));
  for (size_t s = 0; s < samples; ++s)
    for (size_t i = 0; i < intervals; ++i)
      for (int j = 0; j < 3; ++j)
        tables[j][s][i] = float(m_histogramCounters[(s * intervals + i) * 3 + size_t(j)]);
  rayCaster->SetRayProfiles(tables[0], tables[1], tables[2]);
  m_histogramCounters.clear();
}

// Sends the whole render, not just the changed sliders, to the session. Callers must therefore set
// the new slider values first. Nothing is sent while the narration player is in its playing state.
void OctreeDriver::ShareAutomaticSliders() {
  if (!m_core) return;
  ISessionShare* client = SessionShareOf(m_core->GetMultiplayerClient());
  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (!client || !render || NarrationStateOf(m_core->GetNarrationPlayer()) == kAnalysisPlaying)
    return;
  Json::StreamWriterBuilder writer;
  // An empty indentation makes the writer put everything on one line.
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, render->Serialize());
  VoxelProject* current = m_core->GetCurrentProject();
  if (current && current == m_core->GetAttachedProject())
    client->UpdateAttachedShaderUniforms(text);
  else
    client->UpdateShaderUniforms(text);
}

// Weights the counters of all blocks into one histogram, then uses it as m_histogramMode asks: 1
// sets the window, 2 the threshold, 3 lists the mask values, and otherwise it is scaled for
// display.
void OctreeDriver::FinishHistogram(int channels, int bins) {
  const size_t n = m_drawList.size();
  const size_t m = size_t(channels) * size_t(bins);
  const size_t o = n * m;
  if (o == 0) return;
  ReadAnalysisBuffer(kAnalysisHistogram, o + n, m_histogramCounters);
  m_histogram.assign(size_t(bins), glm::vec4(0.0f));
  double porosity = 0.0;
  // Sums the extra words behind the bins, one per block.
  for (size_t b = 0; b < n; ++b)
    porosity += double(m_histogramCounters[o + b]) * double(m_analysisWeights[b]);
  glm::dvec4 total(0.0);
  std::vector<glm::dvec4> sums(size_t(bins), glm::dvec4(0.0));
  for (size_t t = 0; t < o; ++t) {
    const uint32_t count = m_histogramCounters[t];
    if (count == 0) continue;
    // The flat index is taken apart again. With two channels of 256 bins, t = 1300 is block 2,
    // channel 1, bin 20, since 1300 = 2 * 512 + 256 + 20.
    const size_t b = t / m, c = (t % m) / size_t(bins), k = t % size_t(bins);
    const double value = double(count) * double(m_analysisWeights[b]);
    sums[k][int(c)] += value;
    total[int(c)] += value;
  }
  // The result is relative to the weighted voxel total of channel 0.
  if (total[0] != 0.0) porosity /= total[0];
  m_porosity = float(porosity);
  m_histogramCounters.clear();

  if (m_histogramMode == 3) {
    m_intensityList.clear();
    // Starts at 1 because the value 0 is left out of the list. The last index, 65535, still fits
    // the 16-bit entries.
    for (int k = 1; k < bins; ++k)
      if (sums[size_t(k)].x > 0.0) m_intensityList.push_back(uint16_t(k));
    for (int k = 0; k < bins; ++k) m_histogram[size_t(k)] = glm::vec4(sums[size_t(k)]);
    // The state is settled before the project is called, so the project finds a finished list and
    // no request still pending.
    m_histogramMode = 0;
    m_isHistogramReady = false;
    m_createHistogram = false;
    m_isIntensityListReady = true;
    // The project that asked for the list builds its meshes from it now.
    if (IVolumeView* project = VolumeViewOf(m_core ? m_core->GetCurrentProject() : nullptr))
      project->CreateMeshByIntensity();
    return;
  }

  // Each channel's bins become fractions that add up to 1; a channel without voxels stays at zero.
  for (int c = 0; c < channels; ++c)
    if (total[c] != 0.0)
      for (int k = 0; k < bins; ++k) sums[size_t(k)][c] /= total[c];
  for (int k = 0; k < bins; ++k) m_histogram[size_t(k)] = glm::vec4(sums[size_t(k)]);
  // The mask plot's statistics take the bin fractions, before the display scaling below.
  std::vector<glm::vec4> maskFractions;
  if (m_histogramOfMask) maskFractions = m_histogram;

  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  const bool rgba = render && render->IsOptionEnabled("COLORRGB");
  if (m_histogramMode == 1) {
    glm::vec4 low(-4.0f), high(0.0f);
    const glm::vec2 saturated = m_autoWindowSaturatedPercentage;
    for (int c = 0; c < channels; ++c) {
      // The zero bin is left out, and dividing by 1 - h0 makes the other bins fractions of the
      // remaining voxels. A channel that is entirely zero would divide by zero and keeps the full
      // range instead.
      const double h0 = sums[0][c];
      int lo = 0, hi = 255;
      if (h0 != 1.0) {
        double sum = 0.0;
        for (int k = 1; k <= 255; ++k) {
          const double h = sums[size_t(k)][c];
          sum += h / (1.0 - h0);
          // With h0 = 0.5, a limit of 0.01 and fractions of 0.004 and 0.01 in bins 1 and 2, the
          // sum goes 0.008, 0.028. It passes the limit at bin 2, so lo becomes 1.
          if (h > 0.0 && sum > saturated.x) {
            lo = k - 1;
            break;
          }
        }
        if (lo < 255) {
          sum = 0.0;
          // The same walk from the top, stopping above lo so that the window cannot turn inside
          // out.
          for (int k = 255; k > lo; --k) {
            const double h = sums[size_t(k)][c];
            sum += h / (1.0 - h0);
            if (h > 0.0 && sum > saturated.y) {
              hi = k;
              break;
            }
          }
        }
      }
      low[c] = AnalysisSliderOfBin(lo);
      high[c] = AnalysisSliderOfBin(hi);
    }
    // m_createHistogram stays set on purpose of the sequence: the next pass runs in mode 0 and
    // builds the display histogram with the new window.
    m_histogramMode = 0;
    m_isHistogramReady = false;
    if (render) {
      // With several channels the common window is opened fully, -4 .. 0, because it is
      // intersected with the channel windows and would otherwise narrow them.
      if (RenderSlider<glm::vec2>* s = render->GetVec2Slider("Window"))
        s->value = channels == 1 ? glm::vec2(low[0], high[0]) : glm::vec2(-4.0f, 0.0f);
      if (rgba) {
        if (RenderSlider<glm::vec4>* s = render->GetVec4Slider("RGBA Window Low")) s->value = low;
        if (RenderSlider<glm::vec4>* s = render->GetVec4Slider("RGBA Window High")) s->value = high;
      }
    }
    // Has to follow the slider assignments, since it serialises the render as it is now.
    ShareAutomaticSliders();
    if (m_core) m_core->RebuildVolumeMenu();
  } else if (m_histogramMode == 2) {
    glm::vec4 low(-4.0f);
    std::vector<double> h(255);
    for (int c = 0; c < channels; ++c) {
      int a = 0;
      if (sums[0][c] != 1.0) {
        // Shifted by one, so that bin 1 lands in h[0] and the zero bin takes no part in the choice
        // of the threshold.
        for (int k = 1; k <= 255; ++k) h[size_t(k - 1)] = sums[size_t(k)][c];
        a = ComputeHistogramThreshold(h);
      }
      low[c] = AnalysisSliderOfBin(a);
    }
    // As with the automatic window, the request stays set, and the next pass makes the display
    // histogram.
    m_histogramMode = 0;
    m_isHistogramReady = false;
    if (render) {
      if (RenderSlider<glm::vec2>* s = render->GetVec2Slider("Threshold"))
        s->value = channels == 1 ? glm::vec2(low[0], 0.0f) : glm::vec2(-4.0f, 0.0f);
      if (rgba) {
        if (RenderSlider<glm::vec4>* s = render->GetVec4Slider("RGBA Threshold Low"))
          s->value = low;
        if (RenderSlider<glm::vec4>* s = render->GetVec4Slider("RGBA Threshold High"))
          s->value = glm::vec4(0.0f);
      }
    }
    ShareAutomaticSliders();
    if (m_core) m_core->RebuildVolumeMenu();
  } else {
    // The mean in bin units, with zero voxels included: half the voxels at 0 and half at 100 give
    // 50. Channels the volume lacks are marked with -1.
    glm::vec4 average(0.0f);
    for (int k = 1; k <= 255 && k < bins; ++k) average += float(k) * m_histogram[size_t(k)];
    for (int c = channels; c < 4; ++c) average[c] = -1.0f;
    m_averageIntensities = average;
    // Maps a fraction of 0 to 0 and of 1 to 1 while lifting small bins: 0.01 becomes log2(2) /
    // log2(101), about 0.15.
    const float scale = 1.0f / std::log2(101.0f);
    for (glm::vec4& bin : m_histogram)
      for (int c = 0; c < 4; ++c) bin[c] = std::log2(100.0f * bin[c] + 1.0f) * scale;
    m_isHistogramReady = true;
    m_createHistogram = false;
  }
  // Reached in every mode but 3, whose early return leaves this request for a later pass.
  if (m_histogramOfMask) {
    m_histogramOfMask = false;
    if (IVolumeView* project = VolumeViewOf(m_core ? m_core->GetCurrentProject() : nullptr))
      project->UpdateMaskMVD(m_maskID, maskFractions);
  }
}
