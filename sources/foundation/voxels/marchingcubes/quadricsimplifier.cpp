/*
 * Reduce drives everything: it lets RefreshMesh prepare errors and vertex-to-triangle references,
 * then sweeps the triangles and collapses cheap edges until the target or the iteration limit is
 * reached. For each candidate edge CollapseError gives the new position, WouldFold can veto it,
 * and RelinkTriangles moves the surviving triangles to the kept vertex. Triangles are only flagged
 * as deleted during a sweep, because the references hold triangle indices; RefreshMesh and Compact
 * remove them between sweeps and at the end.
 */
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>

// With (a, b, c) of unit length, the quadric measures the squared distance to the plane. The plane
// z = 0 sets only q[7] to 1, so a point at z = 3 has error 9.
QuadricSimplifier::Quadric::Quadric(double a, double b, double c, double d) {
  q[0] = a * a;
  q[1] = a * b;
  q[2] = a * c;
  q[3] = a * d;
  q[4] = b * b;
  q[5] = b * c;
  q[6] = b * d;
  q[7] = c * c;
  q[8] = c * d;
  q[9] = d * d;
}

// Adding quadrics adds their errors, so one quadric can stand for all planes gathered at a vertex.
QuadricSimplifier::Quadric& QuadricSimplifier::Quadric::operator+=(const Quadric& o) {
  for (int i = 0; i < 10; ++i) q[i] += o.q[i];
  return *this;
}

// The arguments are positions in q, not values. That lets one routine compute any 3x3 determinant
// of the symmetric matrix from its ten stored entries.
double QuadricSimplifier::Quadric::Det(int a11, int a12, int a13, int a21, int a22, int a23,
                                       int a31, int a32, int a33) const {
  return q[a11] * q[a22] * q[a33] + q[a13] * q[a21] * q[a32] + q[a12] * q[a23] * q[a31] -
         q[a13] * q[a22] * q[a31] - q[a11] * q[a23] * q[a32] - q[a12] * q[a21] * q[a33];
}

double QuadricSimplifier::Quadric::Error(double x, double y, double z) const {
  return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
         2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

double QuadricSimplifier::Threshold(int iteration, double aggressiveness) {
  return 0.000000001 * std::pow(double(iteration + 3), aggressiveness);
}

double QuadricSimplifier::CollapseError(uint32_t i, uint32_t k, glm::vec3& p) const {
  Quadric q = m_vertices[i].quadric;
  q += m_vertices[k].quadric;
  const bool border = m_vertices[i].border && m_vertices[k].border;
  // This is the determinant of the linear system whose solution minimises the error; Cramer's rule
  // gives p from it. It is zero when the planes fix no single point, as on a flat area, and then
  // only the ends and the midpoint are tried.
  const double det = q.Det(0, 1, 2, 1, 4, 5, 2, 5, 7);
  if (det != 0 && !border) {
    p.x = float(-1 / det * q.Det(1, 2, 3, 4, 5, 6, 5, 7, 8));
    p.y = float(1 / det * q.Det(0, 2, 3, 1, 5, 6, 2, 7, 8));
    p.z = float(-1 / det * q.Det(0, 1, 3, 1, 4, 6, 2, 5, 8));
    return q.Error(p.x, p.y, p.z);
  }
  const glm::vec3 p1 = m_vertices[i].position, p2 = m_vertices[k].position;
  const glm::vec3 p3 = (p1 + p2) / 2.0f;
  const double e1 = q.Error(p1.x, p1.y, p1.z);
  const double e2 = q.Error(p2.x, p2.y, p2.z);
  const double e3 = q.Error(p3.x, p3.y, p3.z);
  const double error = std::min(e1, std::min(e2, e3));
  // On a tie the later line wins, so three equal errors choose the midpoint.
  if (e1 == error) p = p1;
  if (e2 == error) p = p2;
  if (e3 == error) p = p3;
  return error;
}

void QuadricSimplifier::RefreshMesh(int iteration) {
  // This has to come before the references are rebuilt, since it changes triangle indices.
  if (iteration > 0) {
    size_t kept = 0;
    for (size_t t = 0; t < m_triangles.size(); ++t)
      if (!m_triangles[t].deleted) m_triangles[kept++] = m_triangles[t];
    m_triangles.resize(kept);
  }

  if (iteration == 0) {
    for (Vertex& v : m_vertices) v.quadric = Quadric();
    for (Triangle& t : m_triangles) {
      glm::vec3 p[3];
      for (int j = 0; j < 3; ++j) p[j] = m_vertices[t.corners[j]].position;
      const glm::vec3 n = glm::normalize(glm::cross(p[1] - p[0], p[2] - p[0]));
      t.normal = n;
      const Quadric plane(n.x, n.y, n.z, -glm::dot(n, p[0]));
      for (int j = 0; j < 3; ++j) m_vertices[t.corners[j]].quadric += plane;
    }
    // A separate loop is needed because an edge error is only right once both end vertices have
    // collected the planes of all their triangles.
    for (Triangle& t : m_triangles) {
      glm::vec3 p;
      for (int j = 0; j < 3; ++j) t.err[j] = CollapseError(t.corners[j], t.corners[(j + 1) % 3], p);
      t.err[3] = std::min(t.err[0], std::min(t.err[1], t.err[2]));
    }
  }

  // References, grouped by vertex.
  for (Vertex& v : m_vertices) {
    v.tstart = 0;
    v.tcount = 0;
  }
  for (const Triangle& t : m_triangles)
    for (int j = 0; j < 3; ++j) m_vertices[t.corners[j]].tcount++;
  uint32_t start = 0;
  // Counts 2, 1, 3 give starts 0, 2, 3. The count is reset so that it can serve as the write
  // position below, where it grows back to its full value.
  for (Vertex& v : m_vertices) {
    v.tstart = start;
    start += v.tcount;
    v.tcount = 0;
  }
  // This also drops the lists that RelinkTriangles appended since the last rebuild.
  m_refs.resize(m_triangles.size() * 3);
  for (size_t t = 0; t < m_triangles.size(); ++t)
    for (int j = 0; j < 3; ++j) {
      Vertex& v = m_vertices[m_triangles[t].corners[j]];
      m_refs[v.tstart + v.tcount] = Ref{uint32_t(t), uint32_t(j)};
      v.tcount++;
    }

  if (iteration == 0) {
    // A vertex whose neighbour occurs in only one of its triangles lies on an open border
    // with that neighbour: both are border vertices.
    std::vector<uint32_t> counts, ids;
    for (const Vertex& v : m_vertices) {
      counts.clear();
      ids.clear();
      for (uint32_t r = 0; r < v.tcount; ++r) {
        const Triangle& t = m_triangles[m_refs[v.tstart + r].tid];
        for (int j = 0; j < 3; ++j) {
          const uint32_t id = t.corners[j];
          size_t at = 0;
          while (at < ids.size() && ids[at] != id) ++at;
          if (at == ids.size()) {
            ids.push_back(id);
            counts.push_back(1);
          } else {
            counts[at]++;
          }
        }
      }
      for (size_t j = 0; j < ids.size(); ++j)
        if (counts[j] == 1) m_vertices[ids[j]].border = 1;
    }
  }
}

// Tests whether moving vertex a to p would spoil one of its triangles. Triangles that also contain
// k vanish in the collapse, so they are marked in deleted, by their place in a's reference list,
// instead of being tested. On a true result the marks may be incomplete and must not be used.
bool QuadricSimplifier::WouldFold(const glm::vec3& p, uint32_t i, uint32_t k, const Vertex& a,
                                  std::vector<int>& deleted) const {
  (void)i;
  for (uint32_t r = 0; r < a.tcount; ++r) {
    const Ref& ref = m_refs[a.tstart + r];
    const Triangle& t = m_triangles[ref.tid];
    if (t.deleted) continue;
    const uint32_t s = ref.tvertex;
    const uint32_t u = t.corners[(s + 1) % 3], w = t.corners[(s + 2) % 3];
    if (u == k || w == k) {
      deleted[r] = 1;
      continue;
    }
    const glm::vec3 d1 = glm::normalize(m_vertices[u].position - p);
    const glm::vec3 d2 = glm::normalize(m_vertices[w].position - p);
    // Edges within about 2.6 degrees of one line would leave a sliver.
    if (std::fabs(glm::dot(d1, d2)) > 0.999f) return true;
    const glm::vec3 n = glm::normalize(glm::cross(d1, d2));
    // The stored normal dates from iteration 0, so the limit of roughly 78 degrees applies to the
    // total turn over all collapses, not to each one.
    deleted[r] = 0;
    // Written so that a non-finite normal refuses the collapse too.
    if (!(glm::dot(n, t.normal) >= 0.2f)) return true;
  }
  return false;
}

// Appends the surviving triangles of v to the end of m_refs, now pointing at vertex i. The caller
// must already have set the position and quadric of i, because the edge errors are recomputed from
// them.
void QuadricSimplifier::RelinkTriangles(uint32_t i, const Vertex& v,
                                        const std::vector<int>& deleted, int& deletedCount) {
  for (uint32_t r = 0; r < v.tcount; ++r) {
    // Copied, because push_back below may move the array.
    const Ref ref = m_refs[v.tstart + r];
    Triangle& t = m_triangles[ref.tid];
    if (t.deleted) continue;
    if (deleted[r]) {
      t.deleted = 1;
      deletedCount++;
      continue;
    }
    t.corners[ref.tvertex] = i;
    t.dirty = 1;
    glm::vec3 p;
    for (int j = 0; j < 3; ++j) t.err[j] = CollapseError(t.corners[j], t.corners[(j + 1) % 3], p);
    t.err[3] = std::min(t.err[0], std::min(t.err[1], t.err[2]));
    m_refs.push_back(ref);
  }
}

void QuadricSimplifier::Reduce(int targetCount, double aggressiveness, bool verbose) {
  for (Triangle& t : m_triangles) t.deleted = 0;
  int deletedCount = 0;
  const int triangleCount = int(m_triangles.size());
  std::vector<int> deleted0, deleted1;

  for (int iteration = 0; iteration < 100; ++iteration) {
    if (triangleCount - deletedCount <= targetCount) break;
    if (iteration % 5 == 0) RefreshMesh(iteration);
    // A triangle changed by a collapse is left alone until the next iteration.
    for (Triangle& t : m_triangles) t.dirty = 0;
    const double threshold = Threshold(iteration, aggressiveness);
    if (verbose && iteration % 5 == 0)
      std::printf("iteration %d - triangles %d threshold %g\n", iteration,
                  triangleCount - deletedCount, threshold);

    for (size_t ti = 0; ti < m_triangles.size(); ++ti) {
      Triangle& t = m_triangles[ti];
      if (t.err[3] > threshold || t.deleted || t.dirty) continue;
      for (int j = 0; j < 3; ++j) {
        // The negated form also skips an error that is not a number.
        if (!(t.err[j] < threshold)) continue;
        const uint32_t i0 = t.corners[j], i1 = t.corners[(j + 1) % 3];
        Vertex& v0 = m_vertices[i0];
        Vertex& v1 = m_vertices[i1];
        if (v0.border != v1.border) continue;
        glm::vec3 p;
        // Only the error was stored for the edge, so the position is worked out again here.
        CollapseError(i0, i1, p);
        deleted0.assign(v0.tcount, 0);
        deleted1.assign(v1.tcount, 0);
        // Both fans are tested before anything is changed, so a refused edge leaves the mesh as it
        // was.
        if (WouldFold(p, i0, i1, v0, deleted0)) continue;
        if (WouldFold(p, i1, i0, v1, deleted1)) continue;

        v0.position = p;
        v0.quadric += v1.quadric;
        const uint32_t start = uint32_t(m_refs.size());
        RelinkTriangles(i0, v0, deleted0, deletedCount);
        RelinkTriangles(i0, v1, deleted1, deletedCount);
        const uint32_t count = uint32_t(m_refs.size()) - start;
        // The merged list reuses the old place of v0 if it fits. Two vertices with 6 triangles
        // each that share 2 leave 8, so the list stays at the end of the array.
        if (count <= v0.tcount) {
          std::copy(m_refs.begin() + start, m_refs.begin() + start + count,
                    m_refs.begin() + v0.tstart);
        } else {
          v0.tstart = start;
        }
        v0.tcount = count;
        break;
      }
      // Collapsing an inner edge usually removes two triangles, so the result can end just below
      // the target: 100 goes to 98 for a target of 99.
      if (triangleCount - deletedCount <= targetCount) break;
    }
  }
  Compact();
}

void QuadricSimplifier::Compact() {
  size_t kept = 0;
  for (size_t t = 0; t < m_triangles.size(); ++t)
    if (!m_triangles[t].deleted) m_triangles[kept++] = m_triangles[t];
  m_triangles.resize(kept);

  // The array first marks used vertices with 0, then holds their new numbers: with 0, 2 and 3 in
  // use they become 0, 1 and 2.
  std::vector<uint32_t> number(m_vertices.size(), UINT32_MAX);
  for (const Triangle& t : m_triangles)
    for (int j = 0; j < 3; ++j) number[t.corners[j]] = 0;
  uint32_t next = 0;
  for (size_t v = 0; v < m_vertices.size(); ++v) {
    if (number[v] == UINT32_MAX) continue;
    number[v] = next;
    // The new number never exceeds the old one, so moving in place overwrites no position still to
    // be read. Only positions move; the other vertex fields no longer match.
    m_vertices[next].position = m_vertices[v].position;
    ++next;
  }
  for (Triangle& t : m_triangles)
    for (int j = 0; j < 3; ++j) t.corners[j] = number[t.corners[j]];
  m_vertices.resize(next);
}
