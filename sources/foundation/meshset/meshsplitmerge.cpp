/*
 * Cuts a triangle mesh in two along a plane and joins two meshes into one, working on CPU arrays.
 * A split first picks an index width, then sorts the source vertices by side, copies them, and
 * walks the triangles; straddling ones are turned so that their lone corner is last and then cut.
 * Both sides grow in one SplitWork, whose edge maps let neighbouring triangles share cut vertices.
 * The source vertices must be in place before the first cut, because cut vertices are numbered
 * after them, and the sides go to the targets only when the last triangle is done. A merge joins
 * the arrays first and then starts the collision build.
 */
#include "foundation/meshset/meshsplitmerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/meshset/surfacemesh.h"

// Named rather than unnamed: the engine compiles in unity batches.
namespace SplitMergeDetail {

// Compared with a vertex count, not an index: 65,535 vertices use indices 0 to 65,534, so the
// value 65,535 never appears in a 16-bit list.
constexpr uint32_t kShortIndexLimit = 65535;

// The CPU arrays tell the width of a mesh not yet uploaded; the GPU buffer that of one whose
// arrays were read back.
bool UsesShortIndices(const SurfaceMesh& mesh) {
  if (!mesh.GetIndices16().empty()) return true;
  if (!mesh.GetIndices32().empty()) return false;
  return mesh.HasShortIndices();
}

// The key ignores direction: (7, 3) and (3, 7) both give 3 in the high half and 7 in the low half.
// Two triangles that run along a shared edge in opposite directions thus find the same vertex.
uint64_t EdgeKey(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

// Word 4 of a coloured mesh: red, green and blue blend to the nearest byte; the fourth byte
// (the material index) stays that of `from`.
float BlendColorWord(float from, float to, float t) {
  // The float is only a container for four bytes, so its bits are copied out and back; arithmetic
  // on it as a number would destroy the colour.
  uint8_t a[4], b[4];
  std::memcpy(a, &from, 4);
  std::memcpy(b, &to, 4);
  for (int k = 0; k < 3; ++k) {
    const float v = float(a[k]) + t * (float(b[k]) - float(a[k]));
    // From 10 to 20 at t = 0.25 the value is 12.5, which lround takes to 13. The clamp keeps a t
    // slightly outside 0 to 1 from wrapping the byte.
    a[k] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
  float out;
  std::memcpy(&out, a, 4);
  return out;
}

// The vertex of edge from-to on both sides: created on the first call for its key, then
// reused. Returns the index on side `t`.
template <typename Index>
uint32_t EdgeVertex(uint32_t from, uint32_t to, const SplitPlane& plane, const float* vertices,
                    int f, SplitWork<Index>& work, SplitSide<Index>& t, SplitSide<Index>& l) {
  const uint64_t key = EdgeKey(from, to);
  // Looking in `t` alone is enough, because a new key enters both maps together. That also covers
  // a neighbouring triangle for which the two sides have swapped roles.
  const auto found = t.edgeVertices.find(key);
  if (found != t.edgeVertices.end()) return found->second;
  const float* a = vertices + size_t(from) * f;
  const float* c = vertices + size_t(to) * f;
  const glm::vec3 pa(a[0], a[1], a[2]);
  const glm::vec3 pc(c[0], c[1], c[2]);
  // The fraction of the way from `from` to the plane. With the plane at z = 0, `from` at z = -1
  // and `to` at z = 3 it is 1 / 4. The normal's length cancels out, and the ends lie on different
  // sides, which keeps the divisor from being zero in exact arithmetic.
  const float tv = glm::dot(plane.point - pa, plane.normal) / glm::dot(pc - pa, plane.normal);
  const glm::vec3 q = pa + tv * (pc - pa);
  // Room for one vertex, so the stride `f` may be at most 8.
  float words[8];
  words[0] = q.x;
  words[1] = q.y;
  words[2] = q.z;
  // This word is not blended. On a shared edge the first triangle to cut it decides which corner
  // supplies the value.
  words[3] = a[3];
  for (int k = 4; k < f; ++k)
    words[k] =
        (k == 4 && work.colorWord) ? BlendColorWord(a[k], c[k], tv) : a[k] + tv * (c[k] - a[k]);
  // The new vertex's index is the vertex count before the insert, so both are read first. The
  // sides have their own counts: with 10 and 6 vertices the same point becomes 10 on one and 6 on
  // the other.
  const uint32_t onT = uint32_t(t.vertices.size() / size_t(f));
  const uint32_t onL = uint32_t(l.vertices.size() / size_t(f));
  // Both sides receive identical words, so the two cut borders match exactly.
  t.vertices.insert(t.vertices.end(), words, words + f);
  l.vertices.insert(l.vertices.end(), words, words + f);
  t.edgeVertices.emplace(key, onT);
  l.edgeVertices.emplace(key, onL);
  return onT;
}

template <typename Index>
void CopySideTo(SplitSide<Index>& side, int f, SurfaceMesh& target);

template <>
void CopySideTo(SplitSide<uint16_t>& side, int f, SurfaceMesh& target) {
  // No width check is needed here: SplitMeshByPlane picks 16-bit work only when its worst case
  // fits.
  target.SetIndices16(side.indices);
  target.SetVertices(side.vertices, f);
}

// A 32-bit side narrows to 16-bit while its final vertex count, cut vertices included,
// allows it.
template <>
void CopySideTo(SplitSide<uint32_t>& side, int f, SurfaceMesh& target) {
  if (side.vertices.size() / size_t(f) <= kShortIndexLimit) {
    std::vector<uint16_t> narrow(side.indices.begin(), side.indices.end());
    target.SetIndices16(narrow);
  } else {
    target.SetIndices32(side.indices);
  }
  target.SetVertices(side.vertices, f);
}

template <typename Index>
void SplitWith(const SplitPlane& plane, const SurfaceMesh& source, SurfaceMesh& positive,
               SurfaceMesh& negative) {
  const int f = source.GetCpuFloatsPerVertex();
  const size_t count = size_t(source.GetVertexCount());
  const float* vertices = source.GetVertices().data();
  SplitWork<Index> work;
  // An odd stride of at least 5 marks a packed colour in word 4: 5 and 7 do, 4 and 6 do not.
  work.colorWord = f >= 5 && (f % 2) == 1;
  work.isPositive.resize(count);
  work.sideIndex.resize(count);

  // Classification: each side numbers its vertices from 0 in source order.
  uint32_t counts[2] = {0, 0};
  for (size_t i = 0; i < count; ++i) {
    const float* p = vertices + i * size_t(f);
    const float s = (p[0] - plane.point.x) * plane.normal.x +
                    (p[1] - plane.point.y) * plane.normal.y +
                    (p[2] - plane.point.z) * plane.normal.z;
    const uint8_t side = s > 0.0f ? 1 : 0;
    work.isPositive[i] = side;
    // Sides 1, 0, 1, 1 give the side indices 0, 0, 1, 2: the positive side counts 0, 1, 2 and the
    // negative side has its own 0.
    work.sideIndex[i] = counts[side]++;
    SplitSide<Index>& to = side ? work.positive : work.negative;
    const glm::vec3 position(p[0], p[1], p[2]);
    to.min = glm::min(to.min, position);
    to.max = glm::max(to.max, position);
  }
  work.positive.sourceVertexCount = counts[1];
  work.negative.sourceVertexCount = counts[0];
  // A side that received no vertex passes on its starting values, a minimum of 1e12 and a maximum
  // of -1e24.
  positive.SetLocalBounds(work.positive.min, work.positive.max);
  negative.SetLocalBounds(work.negative.min, work.negative.max);

  const size_t indexCount = size_t(source.GetIndexCount());
  for (SplitSide<Index>* side : {&work.negative, &work.positive}) {
    side->vertices.reserve(size_t(side->sourceVertexCount) * f + 64 * size_t(f));
    // An estimate by share of vertices: 300 indices with 25 of 100 vertices on this side reserve
    // 75 + 64. The vectors grow if it falls short, and the max avoids dividing by zero for an
    // empty mesh.
    side->indices.reserve(indexCount * side->sourceVertexCount / std::max<size_t>(count, 1) + 64);
  }
  // Same order as the numbering above, so a vertex lands exactly at its sideIndex. Cut vertices
  // are appended later and leave these indices valid.
  for (size_t i = 0; i < count; ++i) {
    SplitSide<Index>& to = work.isPositive[i] ? work.positive : work.negative;
    to.vertices.insert(to.vertices.end(), vertices + i * size_t(f), vertices + (i + 1) * size_t(f));
  }

  const bool shortSource = UsesShortIndices(source);
  const uint16_t* in16 = source.GetIndices16().data();
  const uint32_t* in32 = source.GetIndices32().data();
  // Adding 2 to `i` avoids the unsigned wrap that subtracting from a count below 2 would cause; an
  // incomplete last triple is ignored.
  for (size_t i = 0; i + 2 < indexCount; i += 3) {
    uint32_t tri[3];
    for (int k = 0; k < 3; ++k) tri[k] = shortSource ? in16[i + size_t(k)] : in32[i + size_t(k)];
    const bool side[3] = {work.isPositive[tri[0]] != 0, work.isPositive[tri[1]] != 0,
                          work.isPositive[tri[2]] != 0};
    if (side[0] == side[1] && side[1] == side[2]) {
      SplitSide<Index>& to = side[0] ? work.positive : work.negative;
      // An uncut triangle keeps its corner order and needs only the change from source index to
      // side index.
      for (uint32_t v : tri) to.indices.push_back(static_cast<Index>(work.sideIndex[v]));
      continue;
    }
    const bool lonePositive = RotateLoneVertexLast(side, tri);
    SplitTriangleByPlane(lonePositive, tri, plane, vertices, f, work);
  }

  // Only now is each side's vertex count final, and the 32-bit version chooses its index width by
  // that count.
  CopySideTo(work.positive, f, positive);
  CopySideTo(work.negative, f, negative);
  for (SurfaceMesh* target : {&positive, &negative}) {
    target->SetHasVertexColors(source.HasVertexColors());
    target->SetHasTexture(source.HasTexture());
  }
}

}  // namespace SplitMergeDetail

// Two equal flags leave the third corner as the lone one. With only the first corner positive, 5 6
// 7 becomes 6 7 5 and the result is true. The flags are not rotated with the triangle, so
// afterwards the return value tells the lone corner's side.
bool RotateLoneVertexLast(const bool positive[3], uint32_t triangle[3]) {
  const uint32_t a = triangle[0], b = triangle[1], c = triangle[2];
  if (positive[0] == positive[1]) return positive[2];  // c alone: a b c
  if (positive[1] == positive[2]) {                    // a alone: b c a
    triangle[0] = b;
    triangle[1] = c;
    triangle[2] = a;
    return positive[0];
  }
  triangle[0] = c;  // b alone: c a b
  triangle[1] = a;
  triangle[2] = b;
  return positive[1];
}

template <typename Index>
void SplitTriangleByPlane(bool lonePositive, const uint32_t triangle[3], const SplitPlane& plane,
                          const float* vertices, int floatsPerVertex, SplitWork<Index>& work) {
  // `l` is the lone corner's side and `t` the side with two corners; each triangle decides anew
  // which is which.
  SplitSide<Index>& l = lonePositive ? work.positive : work.negative;
  SplitSide<Index>& t = lonePositive ? work.negative : work.positive;
  const uint32_t a = triangle[0], b = triangle[1], c = triangle[2];
  const uint32_t acT =
      SplitMergeDetail::EdgeVertex(a, c, plane, vertices, floatsPerVertex, work, t, l);
  // EdgeVertex returns the index on `t` only. The lookup on `l` cannot miss, since that call found
  // or entered the key on both sides.
  const uint32_t acL = l.edgeVertices.find(SplitMergeDetail::EdgeKey(a, c))->second;
  const Index ta = static_cast<Index>(work.sideIndex[a]);
  const Index tb = static_cast<Index>(work.sideIndex[b]);
  t.indices.push_back(ta);
  t.indices.push_back(tb);
  t.indices.push_back(static_cast<Index>(acT));
  const uint32_t bcT =
      SplitMergeDetail::EdgeVertex(b, c, plane, vertices, floatsPerVertex, work, t, l);
  const uint32_t bcL = l.edgeVertices.find(SplitMergeDetail::EdgeKey(b, c))->second;
  // The two corners and two cut points form a four-sided piece, split along the line from b to the
  // cut on a-c: first a, b, ac, then ac, b, bc. Both keep the winding of a, b, c.
  t.indices.push_back(static_cast<Index>(acT));
  t.indices.push_back(tb);
  t.indices.push_back(static_cast<Index>(bcT));
  // The tip ac, bc, c has the source winding too, so the cut does not flip its facing.
  l.indices.push_back(static_cast<Index>(acL));
  l.indices.push_back(static_cast<Index>(bcL));
  l.indices.push_back(static_cast<Index>(work.sideIndex[c]));
}

// The header declares these two instantiations extern, so the template body can stay here; another
// index type would need its own line.
template void SplitTriangleByPlane<uint16_t>(bool, const uint32_t[3], const SplitPlane&,
                                             const float*, int, SplitWork<uint16_t>&);
template void SplitTriangleByPlane<uint32_t>(bool, const uint32_t[3], const SplitPlane&,
                                             const float*, int, SplitWork<uint32_t>&);

void SplitMeshByPlane(const SplitPlane& plane, const SurfaceMesh& source, SurfaceMesh& positive,
                      SurfaceMesh& negative) {
  // 16-bit lists are built directly only when no side can pass 65,535 vertices even with a
  // new vertex on two edges of every triangle; else 32-bit lists narrow per side at the end.
  const uint64_t worstCase =
      uint64_t(source.GetVertexCount()) + 2 * (uint64_t(source.GetIndexCount()) / 3);
  // 20,000 vertices and 60,000 indices give at most 20,000 + 40,000 = 60,000 and stay 16-bit.
  // 30,000 vertices and 180,000 indices could reach 150,000 and take the 32-bit path.
  if (SplitMergeDetail::UsesShortIndices(source) && worstCase <= SplitMergeDetail::kShortIndexLimit)
    SplitMergeDetail::SplitWith<uint16_t>(plane, source, positive, negative);
  else
    SplitMergeDetail::SplitWith<uint32_t>(plane, source, positive, negative);
}

void MergeMeshArrays(SurfaceMesh& target, const SurfaceMesh& first, const SurfaceMesh& second) {
  const size_t m = size_t(first.GetVertexCount());
  const size_t n = size_t(second.GetVertexCount());
  const size_t firstIndices = size_t(first.GetIndexCount());
  const size_t secondIndices = size_t(second.GetIndexCount());
  const int total = int(firstIndices + secondIndices);
  const bool firstShort = SplitMergeDetail::UsesShortIndices(first);
  const bool secondShort = SplitMergeDetail::UsesShortIndices(second);
  const uint32_t offset = uint32_t(m);

  // The sum counts as well as the sources' widths: 40,000 and 30,000 vertices, both with 16-bit
  // indices, make 70,000 and need 32-bit ones.
  if (firstShort && secondShort && m + n <= SplitMergeDetail::kShortIndexLimit) {
    target.AllocateIndices16(total);
    uint16_t* out = target.Indices16().data();
    std::memcpy(out, first.GetIndices16().data(), firstIndices * 2);
    const uint16_t* in = second.GetIndices16().data();
    // With 100 vertices in the first mesh, index 5 of the second becomes 105. The cast loses
    // nothing, because the sum of the vertex counts was checked above.
    for (size_t i = 0; i < secondIndices; ++i) out[firstIndices + i] = uint16_t(in[i] + offset);
  } else {
    // The tool puts a 32-bit source first; a 16-bit first source is widened all the same.
    target.AllocateIndices32(total);
    uint32_t* out = target.Indices32().data();
    if (firstShort)
      std::copy_n(first.GetIndices16().data(), firstIndices, out);
    else
      std::memcpy(out, first.GetIndices32().data(), firstIndices * 4);
    out += firstIndices;
    if (secondShort) {
      const uint16_t* in = second.GetIndices16().data();
      for (size_t i = 0; i < secondIndices; ++i) out[i] = in[i] + offset;
    } else {
      const uint32_t* in = second.GetIndices32().data();
      for (size_t i = 0; i < secondIndices; ++i) out[i] = in[i] + offset;
    }
  }

  // Four words per vertex, read at each source's own stride (a split result still in memory
  // may hold seven).
  target.AllocateVertices(int(m + n));
  float* out = target.Vertices().data();
  for (const SurfaceMesh* source : {&first, &second}) {
    const size_t count = size_t(source->GetVertexCount());
    const size_t stride = size_t(source->GetCpuFloatsPerVertex());
    const float* in = source->GetVertices().data();
    if (stride == 4) {
      std::memcpy(out, in, count * 16);
    } else {
      // 16 bytes are the four words kept; anything further in a wider vertex is dropped. `in`
      // advances by the source's stride and `out` by four.
      for (size_t v = 0; v < count; ++v) std::memcpy(out + v * 4, in + v * stride, 16);
    }
    out += count * 4;
  }

  glm::vec3 min(1e12f), max(-1e24f);
  for (const SurfaceMesh* source : {&first, &second}) {
    glm::vec3 lo, hi;
    source->GetLocalBounds(lo, hi);
    min = glm::min(glm::min(min, lo), hi);
    max = glm::max(glm::max(max, lo), hi);
  }
  // The box is built from the sources' stored bounds, without reading the vertices again, so it is
  // only as tight as those are.
  target.SetLocalBounds(min, max);
}

void MergeMeshes(const std::shared_ptr<SurfaceMesh>& target, const SurfaceMesh& first,
                 const SurfaceMesh& second, TaskManager& pool) {
  // The join has to finish before the collision build starts, since that build needs the joined
  // mesh. The target is passed on as a shared pointer because the work outlasts this call.
  MergeMeshArrays(*target, first, second);
  SurfaceMesh::BuildCollisionMeshOn(target, pool);
}
