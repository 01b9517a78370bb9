/*
 * Builds one world matrix and one colour per placement and hands both arrays to the geometry,
 * setting the instance count first because the two upload calls pass it on.
 */
#include "qfframework/qfscene/qfinstances.h"

#include <cstdint>

#include "qfframework/qfscene/qfmesh.h"

namespace QF {

void UploadInstances(MeshGeometry& geometry, const std::vector<glm::mat4>& placements,
                     const glm::mat4& local, const std::vector<glm::vec4>& proxyColours,
                     std::vector<glm::mat4>& matrices, std::vector<glm::vec4>& colours) {
  const size_t n = placements.size();
  matrices.resize(n);
  for (size_t i = 0; i < n; ++i) matrices[i] = placements[i] * local;
  colours = proxyColours;
  // With 3 placements and 1 proxy colour, entries 1 and 2 become white; surplus colours are cut
  // off.
  colours.resize(n, glm::vec4(1.0f));
  geometry.SetInstanceCount(int32_t(n));
  geometry.SetInstanceColors(colours.data());
  geometry.UploadInstanceColors();
  geometry.SetInstanceMatrices(matrices.data());
  geometry.UploadInstanceMatrices();
}

}  // namespace QF
