// CountingPointManager: the per-frame update (shared points, drawing) and the points mask.
#include "platform/gl/glloader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "statesync/worldstate.h"

namespace {

// The box spanned by two corners in any order; NaN coordinates are outside.
struct PointBox {
  // The start values are inverted (min far above max), so a default box contains no point at all.
  // The two-corner constructor starts from them and widens to both corners, which then need no
  // order: a = (2, 0, 0), b = (-1, 3, 1) gives min (-1, 0, 0) and max (2, 3, 1).
  glm::vec3 min{1e12f};
  glm::vec3 max{-1e24f};
  PointBox() = default;
  PointBox(const glm::vec3& a, const glm::vec3& b) {
    min = glm::min(glm::min(min, a), b);
    max = glm::max(glm::max(max, a), b);
  }
  // The faces belong to the box, unlike the strict test in CreateMaskRasterWithPoints.
  bool Contains(const glm::vec3& p) const {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y &&
           p.z <= max.z;
  }
};

// Invocations per axis, not work groups. The point index x + 512 y + 262144 z is built on this
// number (262144 = 512 * 512), so the two can only change together.
constexpr int kMaxDispatch = 512;
constexpr char kPointsPrefixForSession[] = "countingPoints::";

}  // namespace

// ---- Per frame ------------------------------------------------------------------------------

void CountingPointManager::Update(float seconds, GeometryRenderer* renderer, RoomManager* room,
                                  BaseProject* project) {
  // Runs only below 30 and stops at the first value of 30 or more. The member starts at 31, so no
  // results show at start-up unless m_showLastProofOutput is set.
  if (m_proofOutputTimer < 30.0f) m_proofOutputTimer += seconds;
  if (m_state != 1 && (m_proofOutputTimer < 30.0f || m_showLastProofOutput) && project)
    project->GetCountProofreader()->PrintSessionResults(room);
  // The session results above are printed even while the count is hidden. The take-over precedes
  // the drawing so that a frame draws the list it has just received.
  if (!GetShowCount()) return;
  TakeOverSharedPoints();
  if (renderer && project) DrawPoints(renderer, project);
}

void CountingPointManager::TakeOverSharedPoints() {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  const bool inSession = client && client->GetState() == MultiplayerClient::State::Connected;
  // Outside a session the comparison base is dropped, so the first take-over of the next session
  // treats each listed point as new and deletes nothing.
  if (!inSession) m_keptSessionPoints.clear();
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world || !world->GetChanged()) return;
  // The sections come from peers: a count is taken only when its records fit the section.
  const std::string_view points = world->GetSectionBytes(7);
  if (points.size() >= 4) {
    int32_t count = 0;
    std::memcpy(&count, points.data(), 4);
    // Layout: an int32 count, then the records. Three points need 4 + 3 * 20 = 64 bytes; 63 are
    // refused. The product is taken in 64 bits so that a huge count cannot wrap round to a small
    // size, and the subtraction cannot wrap because at least 4 bytes are present.
    if (count >= 0 && uint64_t(count) * kPointRecordSize <= points.size() - 4) {
      // The shared list replaces the whole list; a valid count of 0 empties it.
      m_countPoints.resize(size_t(count));
      for (int32_t i = 0; i < count; ++i)
        m_countPoints[size_t(i)] = DecodePoint(points.data() + 4 + size_t(i) * kPointRecordSize);
      m_refusedSharedSection = false;
      if (inSession) KeepSessionPoints();
    } else if (!m_refusedSharedSection) {
      // The flag also serves the counts section below: once the points are refused, bad counts in
      // the same pass give no second warning.
      m_refusedSharedSection = true;
      PrintFunc(1, "Shared counting points claim %d points in %zu bytes; the list is kept.", count,
                points.size());
    }
  }
  const std::string_view counts = world->GetSectionBytes(8);
  if (counts.size() >= 4) {
    int32_t count = 0;
    std::memcpy(&count, counts.data(), 4);
    // Each entry is two int32 values, colour id and count, so 8 colours need 4 + 64 = 68 bytes.
    // Entries are merged into the map: a colour the section does not name keeps its count.
    if (count >= 0 && uint64_t(count) * 8 <= counts.size() - 4) {
      for (int32_t i = 0; i < count; ++i) {
        int32_t pair[2];
        std::memcpy(pair, counts.data() + 4 + size_t(i) * 8, 8);
        m_countMap[pair[0]] = pair[1];
      }
    } else if (!m_refusedSharedSection) {
      m_refusedSharedSection = true;
      PrintFunc(1,
                "Shared counting-point counts claim %d colours in %zu bytes; the counts are kept.",
                count, counts.size());
    }
  }
  // Taken from the list itself rather than from the shared per-colour counts, so it fits the
  // points held even when a section was refused.
  m_totalCount = int(m_countPoints.size());
  // The higher counter wins on both sides, so an id already given out is not issued again. With 9
  // here and 12 shared, this side moves to 12; with 12 here and 9 shared, 12 is handed to the
  // client.
  const int32_t shared = world->GetField<int32_t>(StateSync::RecordOffset::CountingPointUniqueID);
  if (shared > m_countUniqueID) {
    m_countUniqueID = shared;
  } else if (shared < m_countUniqueID) {
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
      client->UpdateCountingPointUniqueID(m_countUniqueID);
  }
}

void CountingPointManager::KeepSessionPoints() {
  // Works by difference: the list is compared with the one last kept, and only added, changed and
  // removed points go into the batch.
  if (m_countPoints == m_keptSessionPoints) return;
  // In demo mode nothing is kept, as for the person's own points.
  if (ConfigManager::GetBoolVariable("demoMode") || !m_db.IsOpen()) {
    // Marked as kept without a write, so the same list ends at the comparison above next time.
    m_keptSessionPoints = m_countPoints;
    return;
  }
  // The maps point into the two vectors, so neither vector may change while they are in use;
  // m_keptSessionPoints is assigned only after their last use. Of points sharing an id, the last
  // one counts.
  auto byId = [](const std::vector<ColorPoint>& points) {
    std::map<int32_t, const ColorPoint*> ids;
    for (const ColorPoint& point : points) ids[point.uniqueID] = &point;
    return ids;
  };
  const std::map<int32_t, const ColorPoint*> now = byId(m_countPoints),
                                             before = byId(m_keptSessionPoints);
  const glm::vec3 voxelSize = VoxelSize();
  ProjectIO::DBWriteBatch batch;
  // Starts from the stored counter and is raised past every id put in the batch: a stored 5 with
  // points 3 and 7 written becomes 8. It never goes down here.
  int32_t next = m_db.ReadInt("countUniqueID", 0);
  for (const auto& [id, point] : now) {
    const auto was = before.find(id);
    if (was != before.end() && *was->second == *point) continue;
    ColorPoint stored = *point;
    // Records hold voxels: a physical 0.5 at a voxel size of 0.25 is stored as 2. Positions
    // already in voxels go in as they are.
    if (!m_positionsInVoxels) stored.position /= voxelSize;
    const std::string key = Key(kPointsPrefixForSession) + std::to_string(id),
                      bytes = EncodePoint(stored);
    // A point of the person's own from before the session under the same id stays.
    std::string existing;
    if (was == before.end() && m_db.Get(key, existing) && existing != bytes) {
      PrintFunc(1,
                "Counting points: the session's point %d has the id of a point stored before "
                "it; the stored one is kept.",
                id);
      continue;
    }
    batch.Put(key, bytes);
    next = std::max(next, id + 1);
  }
  // Only ids from the previously kept list can be deleted: before {1, 2, 3} and now {1, 3} deletes
  // 2.
  for (const auto& [id, point] : before)
    if (!now.count(id)) batch.Delete(Key(kPointsPrefixForSession) + std::to_string(id));
  std::string counter(4, '\0');
  std::memcpy(counter.data(), &next, 4);
  batch.Put(Key("countUniqueID"), counter);
  // The comparison base moves on only after a successful write, so after a failure the next call
  // finds the same differences and writes them again.
  if (m_db.Write(batch))
    m_keptSessionPoints = m_countPoints;
  else
    PrintFunc(1, "Counting points: the session's points could not be stored; trying again.");
}

void CountingPointManager::DrawPoints(GeometryRenderer* renderer, BaseProject* project) {
  const float radius = ConfigManager::GetFloatVariable("radiusMultiplier") * m_defaultPointRadius;
  const bool showAll = ConfigManager::GetBoolVariable("showAllProofPoints");
  ROIManager* roiManager = project->GetROIManager();
  const PointBox roi =
      roiManager ? PointBox(roiManager->GetMin(), roiManager->GetMax()) : PointBox();
  // Without an ROI manager this is false, so the empty default box is never asked.
  const bool clipToRoi = roiManager && roiManager->GetShowRoi() && !m_showOutsideROI;
  PointBox region;
  if (m_state == 1) {
    const auto [lower, upper] = project->GetCountProofreader()->GetCurrentRegionBounds();
    region = PointBox(lower, upper);
  }
  // Returns the alpha to draw with, or -1 when the point is not drawn. (Read from locals: the
  // vertices' colour bytes may alias any member, which the loop would then read again for
  // every point.)
  const bool proofing = m_state == 1;
  // The ROI test comes before the region's, so clipping hides a point even with showAllProofPoints
  // on. While proofreading, a point outside the current region gets alpha 25 with that setting and
  // is dropped without it.
  auto visibility = [&](const glm::vec3& p) {
    const bool outside = proofing && !region.Contains(p);
    if (clipToRoi && !roi.Contains(p)) return -1;
    if (!proofing || !outside || showAll) return outside ? 25 : 255;
    return -1;
  };

  if (!m_countPoints.empty()) {
    // The show flag and vertex colours of each palette colour, asked once per frame (asking
    // is what gives an unknown colour its hidden entry; other ids are asked point by point).
    struct Palette {
      int8_t shown = -1;
      glm::u8vec4 full{0}, faded{0};  // the colour at alpha 255 and 25
    };
    std::array<Palette, 8> palette;
    auto pack = [](const glm::ivec3& c, int alpha) {
      return GeometryRenderer::MakeVertex({}, 0.0f, c.r, c.g, c.b, alpha).colour;
    };
    // Written in place: a frame draws up to every point.
    GeometryRenderer::Vertex* const first = renderer->ExtendVertices(m_countPoints.size());
    GeometryRenderer::Vertex* out = first;
    // Outside a proofing session and without the ROI's clipping every point is visible at
    // full alpha: that loop skips the test.
    const bool everyPointVisible = !proofing && !clipToRoi;
    for (const ColorPoint& point : m_countPoints) {
      const int alpha = everyPointVisible ? 255 : visibility(point.position);
      if (alpha < 0) continue;
      const int color = point.color;
      glm::u8vec4 colour;
      // Other ids would index past the palette; they take the slower path, which asks for flag and
      // colour at each point.
      if (color >= 0 && color < int(palette.size())) {
        Palette& entry = palette[size_t(color)];
        if (entry.shown < 0) {
          entry.shown = GetShowColor(color) ? 1 : 0;
          const glm::ivec3 rgb = GetColorByID(color);
          entry.full = pack(rgb, 255);
          entry.faded = pack(rgb, 25);
        }
        if (!entry.shown) continue;
        // Two stored colours suffice because visibility yields no alpha but 255 and 25.
        colour = alpha == 255 ? entry.full : entry.faded;
      } else {
        if (!GetShowColor(color)) continue;
        colour = pack(GetColorByID(color), alpha);
      }
      out->position = point.position;
      out->size = radius;
      out->colour = colour;
      ++out;
    }
    // `out` moves on only for written points, so skipped ones leave no gaps. Of 100 reserved
    // vertices with 30 points hidden, the first 70 are kept.
    renderer->KeepVertices(first, size_t(out - first));
    renderer->EndPoints();
  }

  // Held to the end of the function, since a worker may hand over temporary points meanwhile. The
  // mutex is not recursive, so the flags are read directly and nothing called below may lock it
  // again.
  std::unique_lock<std::mutex> lock(m_countMutex);
  if (m_drawTempPoints && !m_tempPoints.empty()) {
    const glm::ivec3 proof = GetColorByID(m_autoCountColor);
    for (const glm::vec3& p : m_tempPoints) {
      const int alpha = visibility(p);
      if (alpha < 0) continue;
      // Outside proofreading visibility returns only 255 or -1, so the fixed alpha loses nothing.
      if (proofing)
        renderer->AddVertex(p, radius, proof.r, proof.g, proof.b, alpha);
      else
        renderer->AddVertex(p, radius, 255, 0, 255, 255);
    }
    renderer->EndPoints();
  }
  if (m_drawLastTempPoints) {
    // The kept result is drawn without the ROI or region test.
    for (const glm::vec3& p : m_lastTempPoints) renderer->AddVertex(p, radius, 0, 255, 255, 255);
    renderer->EndPoints();
  }
}

// ---- The points mask ------------------------------------------------------------------------

glm::ivec3 CountingPointManager::PointsMaskWorkGroups(int pointCount) {
  // Fills x, then y, then z, rounding up at each step. 1000 points: x = 512, the remaining 2 go to
  // y, z = 1, giving groups (128, 1, 1). 300000 points: x = 512, 586 remain, y = 512, z = 2,
  // giving (128, 128, 1). 0 points give (0, 1, 1), a dispatch that runs nothing. Beyond 512 * 512
  // * 512 points the result stays at (128, 128, 128).
  glm::ivec3 d(kMaxDispatch);
  int64_t m = pointCount;
  for (int axis = 0; axis < 3; ++axis) {
    if (m <= kMaxDispatch) {
      d[axis] = int(m);
      for (int later = axis + 1; later < 3; ++later) d[later] = 1;
      break;
    }
    m = (m + kMaxDispatch - 1) / kMaxDispatch;
  }
  return (d + 3) / 4;
}

void CountingPointManager::CreateMaskRasterWithPoints(VoxelProject* project) {
  if (!project) return;
  ROIManager* roi = project->GetROIManager();
  const glm::vec3 lower = roi ? roi->GetMin() : glm::vec3(0.0f);
  const glm::vec3 upper = roi ? roi->GetMax() : glm::vec3(0.0f);
  std::vector<glm::vec3> inside;
  for (const ColorPoint& point : m_countPoints) {
    const glm::vec3& p = point.position;
    if (p.x > lower.x && p.y > lower.y && p.z > lower.z && p.x < upper.x && p.y < upper.y &&
        p.z < upper.z)
      inside.push_back(p);
  }
  // The shared pointer keeps the renderer alive through the pass; if it is already gone, the mask
  // is left alone.
  std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  if (!dvr) return;
  WritePointsMask(*dvr, inside, lower, upper, project->GetProjectFile().GetBlockSize());
}

bool CountingPointManager::WritePointsMask(DenseVoxelRenderer& dvr,
                                           const std::vector<glm::vec3>& points,
                                           const glm::vec3& lower, const glm::vec3& upper,
                                           const glm::ivec3& blockSize) {
  // Checked before the reset below, so a refusal leaves the old mask in place.
  if (!QF::GL::IsLoaded() || !QF::GL::HasVersion(4, 3)) {
    PrintFunc(2, "Points mask needs OpenGL 4.3 compute shaders.");
    return false;
  }
  // Mask voxel coordinates to project space: the ROI box spans the block size.
  glm::mat4 toProject(1.0f);
  // glm matrices are indexed by column, so the translation sits in column 3. For an axis from -1
  // to 1 with 200 voxels the scale is 0.01: voxel 0 maps to -1 and voxel 200 to 1. The shader gets
  // the inverse, which takes position 0 to voxel 100.
  for (int a = 0; a < 3; ++a) {
    toProject[a][a] = (upper[a] - lower[a]) / float(blockSize[a]);
    toProject[3][a] = lower[a];
  }
  const glm::mat4 inverse = glm::inverse(toProject);
  const glm::ivec3 groups = PointsMaskWorkGroups(int(points.size()));

  // The texture id is read after the reset, so that the pass writes into the fresh mask.
  dvr.ResetMaskBuffer(false);
  const GLuint texture = dvr.GetMaskTexture().GetTextureID();
  QF::Shader* program = QF::ShaderManager::GetInstance().GetComputeProgram("Inject.cs");
  // GL_TRUE binds all layers, so one dispatch can write to any slice of the volume.
  glBindImageTexture(2, texture, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  // Tightly packed x, y, z: the shader reads a float array (a vec3 array would have a 16-byte
  // stride). An empty buffer still gets one float so that the binding is valid.
  glBufferData(GL_SHADER_STORAGE_BUFFER,
               GLsizeiptr(std::max<size_t>(points.size() * sizeof(glm::vec3), sizeof(float))),
               points.empty() ? nullptr : points.data(), GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffer);
  program->Use();
  QF::SetUniform(*program, "u_pointCount", unsigned(points.size()));
  QF::SetUniform(*program, "u_iTransform", inverse);
  glDispatchCompute(GLuint(groups.x), GLuint(groups.y), GLuint(groups.z));
  // Makes the shader's writes visible to later image accesses and to later texture uploads or
  // read-backs.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
  // The buffer can go right after the dispatch: GL completes commands already issued with the
  // storage they use.
  glDeleteBuffers(1, &buffer);
  dvr.SetMaskDirty(true);
  return true;
}
