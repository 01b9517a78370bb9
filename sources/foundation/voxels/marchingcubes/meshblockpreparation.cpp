/*
 * Works out which octree blocks a region touches and which of their cells to march, and prepares a
 * block's voxels by culling them on the GPU. `PlanMeshBlocks` lists the level's boxes in node
 * order, keeps those that overlap the region and turns the overlap into cell bounds. The neighbour
 * functions find the blocks and the one-voxel layers that complete a raster on its upper sides.
 * `RunMaskCullPass` takes such a raster with the plan's ranges, runs a compute program and writes
 * the result over the raster's own voxels. `CullVoxel` decides a single voxel on the CPU.
 */
#include "foundation/voxels/marchingcubes/meshblockpreparation.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/volumetexture.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qfshader/qfshader.h"

// ---- planning -------------------------------------------------------------------------------

Box OctantBox(const Box& box, int child) {
  // Bit a of `child` picks the upper half on axis a. Child 5 of the unit box has bits 0 and 2 set,
  // so it covers x and z from 0.5 to 1 and y from 0 to 0.5.
  const glm::vec3 mid = (box.min + box.max) * 0.5f;
  Box out = box;
  for (int a = 0; a < 3; ++a) {
    if ((child >> a) & 1)
      out.min[a] = mid[a];
    else
      out.max[a] = mid[a];
  }
  return out;
}

bool BoxesOverlap(const Box& a, const Box& b) {
  for (int i = 0; i < 3; ++i)
    if (!(a.min[i] < b.max[i] && a.max[i] > b.min[i])) return false;
  return true;
}

WatertightRange ComputeWatertightRange(const Box& region, const Box& block, float blockSize,
                                       bool watertight) {
  WatertightRange r;
  for (int i = 0; i < 3; ++i) {
    if (watertight) {
      // Bounds are inclusive here, so a region face exactly on a block border is flagged in the
      // blocks on both sides.
      r.minFlag[i] = block.min[i] <= region.min[i] && region.min[i] <= block.max[i];
      r.maxFlag[i] = block.min[i] <= region.max[i] && region.max[i] <= block.max[i];
    }
    // The region's share of the block as a fraction. A region starting at 0.3 in a block from 0.25
    // with size 0.25 gives 0.2; parts outside the block clamp to 0 or 1.
    r.lo[i] = std::clamp((region.min[i] - block.min[i]) / blockSize, 0.0f, 1.0f);
    r.hi[i] = std::clamp((region.max[i] - block.min[i]) / blockSize, 0.0f, 1.0f);
  }
  return r;
}

namespace {

constexpr int kDirectionAxes[7] = {1, 2, 4, 3, 5, 6, 7};  // bit 0 x, bit 1 y, bit 2 z

// The neighbour of `node` across the axes in `axes` (a set of axis bits).
int Neighbour(int node, int axes, int k) {
  // The root has no neighbour, so a search that climbs this far has left the volume.
  if (node <= 0) return -1;
  // Children of node n are numbered k * n + 1 to k * n + k, which these two divisions undo.
  const int p = (node - 1) % k, parent = (node - 1) / k;
  // Axes whose bit is clear stay inside the parent; the others cross into the parent's
  // neighbour across those axes, landing on the lower half there.
  const int crossing = p & axes;
  const int inside = axes & ~crossing;
  int base = parent;
  if (crossing != 0) {
    base = Neighbour(parent, crossing, k);
    if (base < 0) return -1;
  }
  const int child = (p & ~crossing) | inside;
  // For k = 8, node 10 is child 1 of node 1. Going up in x crosses into node 2, whose child 0 is 8
  // * 2 + 1 = 17.
  return k * base + 1 + child;
}

}  // namespace

// Only neighbours on the upper side are covered: directions 0 to 2 cross a face, 3 to 5 an edge,
// and 6 the corner. The answer -1 means there is none, or that the input is not valid.
int NeighbourNodeIndex(int node, int direction, int treeK) {
  if (direction < 0 || direction > 6 || node <= 0) return -1;
  const int axes = kDirectionAxes[direction];
  if (treeK == 4 && (axes & 4)) return -1;  // a flat tree has one z layer
  if (treeK != 4 && treeK != 8) return -1;
  return Neighbour(node, axes, treeK);
}

NeighbourLayer NeighbourSlab(const glm::ivec3& n, int direction) {
  if (direction < 0 || direction > 6) return {};
  const int axes = kDirectionAxes[direction];
  NeighbourLayer layer;
  for (int a = 0; a < 3; ++a) {
    // One voxel thick across the border and full length elsewhere. For a 32-cube and direction 3
    // (x and y) the layer has size (1, 1, 32) at position (32, 32, 0), just past the block's own
    // voxels.
    const bool across = (axes >> a) & 1;
    layer.size[a] = across ? 1 : n[a];
    layer.position[a] = across ? n[a] : 0;
  }
  return layer;
}

std::vector<MeshBlockPlan> PlanMeshBlocks(const Box& region, int level, int treeK,
                                          const glm::ivec3& blockSize, bool watertight) {
  std::vector<MeshBlockPlan> plans;
  if (level < 0 || level > 10 || (treeK != 4 && treeK != 8)) return plans;
  // An empty or inverted region, on even one axis, gives no plans.
  if (!glm::all(glm::lessThan(region.min, region.max))) return plans;
  // Breadth first: the level's boxes in node order.
  std::vector<Box> boxes{Box{glm::vec3(0.0f), glm::vec3(1.0f)}};
  for (int l = 0; l < level; ++l) {
    std::vector<Box> next;
    next.reserve(boxes.size() * size_t(treeK));
    for (const Box& b : boxes)
      for (int c = 0; c < treeK; ++c) {
        Box child = OctantBox(b, c);
        // `OctantBox` halves all three axes, so the parent's full z extent is put back.
        if (treeK == 4) {  // a flat tree never splits z
          child.min.z = b.min.z;
          child.max.z = b.max.z;
        }
        next.push_back(child);
      }
    boxes.swap(next);
  }
  int first = 0;
  // Counts the nodes of all levels above, which is the number of this level's first node. At level
  // 2 of an octree that is 1 + 8 = 9.
  for (int l = 0, p = 1; l < level; ++l, p *= treeK) first += p;
  const float size = std::ldexp(1.0f, -level);
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (!BoxesOverlap(boxes[i], region)) continue;
    MeshBlockPlan plan;
    plan.localIndex = int(i);
    plan.node = first + int(i);
    plan.box = boxes[i];
    glm::vec3 extent(size);
    if (treeK == 4) extent.z = 1.0f;
    WatertightRange range;
    for (int a = 0; a < 3; ++a) {
      // Block extents can differ by axis in a flat tree, so the range is computed once per axis
      // with that axis's extent and only that component is kept.
      const WatertightRange r = ComputeWatertightRange(region, boxes[i], extent[a], watertight);
      range.lo[a] = r.lo[a];
      range.hi[a] = r.hi[a];
      range.minFlag[a] = r.minFlag[a];
      range.maxFlag[a] = r.maxFlag[a];
    }
    for (int a = 0; a < 3; ++a) {
      // Rounding outward keeps partly covered voxels. Fractions 0.2 and 0.7 of 32 voxels are 6.4
      // and 22.4, so the cells run from 6 to 23.
      plan.cellMin[a] = int(std::floor(range.lo[a] * float(blockSize[a])));
      plan.cellMax[a] = int(std::ceil(range.hi[a] * float(blockSize[a])));
      // -1 stands for no limit on this side, as 0 is a valid limit.
      plan.rangeMin[a] = range.minFlag[a] ? plan.cellMin[a] : -1;
      plan.rangeMax[a] = range.maxFlag[a] ? plan.cellMax[a] : -1;
    }
    // A neighbour's layer matters only if the cells reach the block's upper end on every axis of
    // that direction, since the last cell reads one voxel further. Whether a neighbour node exists
    // is a separate question, answered by `NeighbourNodeIndex`.
    for (int d = 0; d < 7; ++d) {
      bool reaches = true;
      for (int a = 0; a < 3; ++a)
        if ((kDirectionAxes[d] >> a) & 1) reaches = reaches && plan.cellMax[a] == blockSize[a];
      plan.neighbour[d] = reaches;
    }
    plans.push_back(plan);
  }
  return plans;
}

// ---- the cull rule ------------------------------------------------------------------------

glm::vec3 CullVoxelPosition(const CullRule& rule, const glm::ivec3& voxel) {
  // The half voxel gives the centre: voxel 1 of 4 in a box from 0 to 1 lies at 0.375.
  return rule.bbMin +
         (glm::vec3(voxel) + 0.5f) / glm::vec3(rule.rasterSize) * (rule.bbMax - rule.bbMin);
}

int CullVoxel(const CullRule& rule, const glm::ivec3& voxel, float value, int label) {
  const glm::vec3 p = glm::vec3(rule.roiInverse * glm::vec4(CullVoxelPosition(rule, voxel), 1.0f));
  bool inRegion = glm::all(glm::greaterThanEqual(p, glm::vec3(0.0f))) &&
                  glm::all(glm::lessThanEqual(p, glm::vec3(1.0f)));
  for (int a = 0; a < 3; ++a) {
    // The limit voxels themselves count as outside, which closes the surface at the region's
    // faces. With limits 6 and 23, voxels 7 to 22 can be inside, and cells 6 and 22 hold the end
    // caps.
    if (rule.rangeMin[a] >= 0 && voxel[a] <= rule.rangeMin[a]) inRegion = false;
    if (rule.rangeMax[a] >= 0 && voxel[a] >= rule.rangeMax[a]) inRegion = false;
  }
  const bool passes = value >= rule.threshold.x && value <= rule.threshold.y;
  // Replaces the label passed in by the intensity on a 16-bit scale, rounded: 0.5 becomes 32768.
  if (rule.intensityLabels) label = int(value * 65535.0f + 0.5f);
  // Splitting returns the label itself and ignores the mask settings; `cullOnly` also waives the
  // threshold.
  if (rule.splitById) return inRegion && (rule.cullOnly || passes) ? label : 0;
  const bool masked = rule.positiveMask && rule.maskType ? label != 0 : true;
  return inRegion && passes && masked ? 255 : 0;
}

// ---- the GPU pass -------------------------------------------------------------------------

bool MaskCullPassSupported() {
  // Compute shaders and image stores (4.3) and the direct read-back (4.5); a driver that
  // reports the version but lacks an entry point cannot run the pass either.
  return QF::GL::IsLoaded() && QF::GL::HasVersion(4, 3) && glad_glDispatchCompute != nullptr &&
         glad_glBindImageTexture != nullptr && glad_glMemoryBarrier != nullptr &&
         glad_glGetTextureImage != nullptr;
}

namespace {

// Uniforms the program lacks are skipped.
void SetInt(const QF::Shader& program, const char* name, int v) {
  const GLint at = program.GetUniform(name).location;
  if (at >= 0) glUniform1i(at, v);
}
void SetFloat(const QF::Shader& program, const char* name, float v) {
  const GLint at = program.GetUniform(name).location;
  if (at >= 0) glUniform1f(at, v);
}
void SetIVec3(const QF::Shader& program, const char* name, const glm::ivec3& v) {
  const GLint at = program.GetUniform(name).location;
  if (at >= 0) glUniform3i(at, v.x, v.y, v.z);
}
void SetVec3(const QF::Shader& program, const char* name, const glm::vec3& v) {
  const GLint at = program.GetUniform(name).location;
  if (at >= 0) glUniform3f(at, v.x, v.y, v.z);
}

}  // namespace

bool RunMaskCullPass(Raster& raster, const MaskCullPass& pass) {
  // These refusals come before any GL call of the pass and leave the raster untouched.
  if (!MaskCullPassSupported() || !raster.Valid() || pass.program == nullptr ||
      pass.program->GetProgramID() < 0)
    return false;
  const glm::ivec3 size = raster.GetSize();
  const int bpv = int(raster.GetBytesPerVoxel());
  // Labels are written back as 16-bit values over the raster, so its voxels must be exactly that
  // wide.
  if (pass.splitById && bpv != 2) return false;

  // The region's unit cube: volume coordinates -> [0,1]^3 inside the region.
  glm::mat4 roi = glm::translate(glm::mat4(1.0f), pass.region.min) *
                  glm::scale(glm::mat4(1.0f), pass.region.max - pass.region.min);
  // Needs a region with extent on every axis, as a flat one has no inverse.
  const glm::mat4 roiInverse = glm::inverse(roi);
  // The block's box grown by the neighbour layer.
  const glm::vec3 voxel = (pass.block.max - pass.block.min) / glm::vec3(size - 1);
  // The raster has one voxel more than the block, hence the division by size - 1, which needs at
  // least two voxels per axis. With 33 voxels for a block from 0 to 0.5, a voxel is 0.015625 and
  // the box ends at 0.515625.
  const glm::vec3 bbMax = pass.block.max + voxel;

  if (pass.mask) pass.mask->Bind(6);
  VolumeTexture input;
  input.SetRaster(raster);
  input.Bind(7);
  VolumeTexture output;
  Raster outRaster = raster;
  if (pass.splitById && raster.GetDataType() == Raster::RHF) outRaster.SetDataType(Raster::R16);
  if (pass.splitById)
    output.SetRaster(outRaster);
  else
    output.SetRasterAsBytes(outRaster);
  const GLuint outId = output.GetTextureID();
  const GLuint imageUnit = pass.splitById ? 2 : 1;
  // `GL_TRUE` binds all z layers of the texture, so the program can write the whole volume. The
  // format has to fit the texture made above: 16-bit for labels, 8-bit otherwise.
  glBindImageTexture(imageUnit, outId, 0, GL_TRUE, 0, GL_WRITE_ONLY,
                     pass.splitById ? GL_R16 : GL_R8);

  // Must precede the uniform setters, because `glUniform*` acts on the program in use.
  pass.program->Use();
  const QF::Shader& p = *pass.program;
  const GLint roiAt = p.GetUniform("u_roiITransform").location;
  if (roiAt >= 0) glUniformMatrix4fv(roiAt, 1, GL_FALSE, &roiInverse[0][0]);
  SetIVec3(p, "u_rasterSize", size);
  // The lower limit of 1 prevents a division by zero. Six bytes per voxel at two per channel make
  // three channels.
  SetInt(p, "u_channelCount", bpv / std::max(1, pass.bytesPerChannel));
  SetVec3(p, "u_bbMin", pass.block.min);
  SetVec3(p, "u_bbMax", bbMax);
  SetIVec3(p, "u_rangeMin", pass.rangeMin);
  SetIVec3(p, "u_rangeMax", pass.rangeMax);
  SetInt(p, "u_colormap", 5);
  // Sampler values are texture units and must match the `Bind` calls above, 6 for the mask and 7
  // for the voxels.
  SetInt(p, "u_mask", 6);
  SetInt(p, "u_voxels", 7);
  SetFloat(p, "u_positiveMask", pass.positiveMask ? 1.0f : 0.0f);
  SetInt(p, "u_channel", pass.channel);
  SetInt(p, "u_bpChn", pass.bytesPerChannel);
  SetInt(p, "u_splitByID", pass.splitById ? 1 : 0);
  SetInt(p, "u_cullOnly", pass.cullOnly ? 1 : 0);
  SetInt(p, "u_intensityLabels", pass.intensityLabels ? 1 : 0);
  SetFloat(p, "u_maskType", pass.maskType ? 1.0f : 0.0f);

  // Rounds up to whole groups of four, so 33 voxels need 9 groups and the last one reaches past
  // the edge.
  glDispatchCompute(GLuint((size.x + 3) / 4), GLuint((size.y + 3) / 4), GLuint((size.z + 3) / 4));
  // Shader image writes are not ordered with later reads by themselves; the texture update bit
  // makes them visible to the read-back below.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);

  if (pass.mask) pass.mask->Unbind();
  input.Unbind();
  glBindImageTexture(imageUnit, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  // Done only after the upload of the input, which still needed the old type. The bytes read back
  // are integer labels.
  if (pass.splitById && raster.GetDataType() == Raster::RHF) raster.SetDataType(Raster::R16);

  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  // Rows arrive padded to multiples of four bytes, so 33 bytes take 36, and the raster's rows must
  // have that stride. The caller's setting is put back afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // The size argument is a signed 32-bit count, hence the clamp. GL refuses the read with an error
  // if the image needs more room than stated.
  glGetTextureImage(outId, 0, GL_RED, pass.splitById ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                    GLsizei(std::min<uint64_t>(raster.GetDataSize(), uint64_t(INT32_MAX))),
                    raster.GetScanLinePtr(0, 0));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glActiveTexture(GL_TEXTURE0);
  // Unlike the early refusals, false from here can leave the raster already retyped, so its
  // contents should not be used.
  return glGetError() == GL_NO_ERROR;
}
