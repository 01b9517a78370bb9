// The marching-cubes case tables and the cube's corner and edge numbering.
//
// A cell is the cube between voxel (x, y, z) and (x+1, y+1, z+1). Corner c sets bit c of the
// 8-bit cube index when its voxel is inside; `kCornerOffset` gives each corner's voxel. Edge
// e joins corners `kEdgeCorners[e]`; it is named by its lower endpoint (`kEdgeLower`, an
// offset from the cell's own voxel) and its axis (`kEdgeAxis`: 0 x, 1 y, 2 z). The triangle
// rows are the classic 256-case table: up to five triangles per index, three edge numbers
// each, ended by -1.
// Thread safety: the tables are built once, on first use, and only read afterwards.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace MarchingCubesTables {

inline constexpr int kCornerOffset[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                            {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
inline constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
inline constexpr int kEdgeLower[12][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0},
                                          {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1},
                                          {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
inline constexpr int kEdgeAxis[12] = {1, 0, 1, 0, 1, 0, 1, 0, 2, 2, 2, 2};

// The 12-bit mask of the edges that carry a vertex for this cube index.
uint16_t EdgeMask(int cubeIndex);
// The 16 entries of the triangle row of this cube index (edge numbers, -1 after the last).
const int8_t* TriangleRow(int cubeIndex);

}  // namespace MarchingCubesTables
