// QuadricSimplifier: reduces a triangle mesh by edge collapses ordered by plane-quadric error.
//
// Each iteration collapses every edge whose error lies below a threshold that rises with the
// iteration (1e-9 * (iteration + 3)^aggressiveness), refusing collapses that would flip a
// neighbouring triangle and keeping open borders in place (a border vertex only joins another
// border vertex, at one of the two positions or their midpoint). Quadrics, normals and border
// flags are computed once; references are rebuilt every fifth iteration.
//
// Use: fill `m_vertices` (positions) and `m_triangles` (corners), every other field zero, run
// `Reduce` once, read both arrays back: they then hold only live triangles and the vertices
// they use, renumbered in their old order.
// Thread safety: none; one object per run.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

class QuadricSimplifier {
 public:
  // The symmetric 4x4 quadric of planes ax + by + cz + d = 0: a², ab, ac, ad, b², bc, bd,
  // c², cd, d².
  struct Quadric {
    double q[10] = {};
    Quadric() = default;
    Quadric(double a, double b, double c, double d);
    Quadric& operator+=(const Quadric& o);
    double Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32,
               int a33) const;
    // The error of the point (x, y, z).
    double Error(double x, double y, double z) const;
  };

  struct Triangle {
    uint32_t corners[3] = {0, 0, 0};
    // Collapse errors of the edges c0-c1, c1-c2, c2-c0 and their minimum.
    double err[4] = {0, 0, 0, 0};
    uint32_t deleted = 0;
    uint32_t dirty = 0;
    glm::vec3 normal{0.0f};
  };

  struct Vertex {
    glm::vec3 position{0.0f};
    uint32_t tstart = 0;
    uint32_t tcount = 0;
    Quadric quadric;
    uint32_t border = 0;
  };

  struct Ref {
    uint32_t tid = 0;
    uint32_t tvertex = 0;
  };

  // Collapses until at most `targetCount` triangles are left or 100 iterations have run, then
  // compacts. `verbose` prints one progress line every fifth iteration on standard output.
  void Reduce(int targetCount, double aggressiveness, bool verbose);

  // The threshold of an iteration.
  static double Threshold(int iteration, double aggressiveness);

  std::vector<Triangle> m_triangles;
  std::vector<Vertex> m_vertices;
  std::vector<Ref> m_refs;

 private:
  // The error of collapsing (i, k) and the position it would move to.
  double CollapseError(uint32_t i, uint32_t k, glm::vec3& p) const;
  void RefreshMesh(int iteration);
  bool WouldFold(const glm::vec3& p, uint32_t i, uint32_t k, const Vertex& a,
                 std::vector<int>& deleted) const;
  void RelinkTriangles(uint32_t i, const Vertex& v, const std::vector<int>& deleted,
                       int& deletedCount);
  void Compact();
};
