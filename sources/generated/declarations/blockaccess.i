/* Reading a project's blocks by position: a box of voxels (`GetCustomBlock`), a block's
 * full-resolution offset and a raster's largest byte. The project crosses by value (a handle
 * sharing its implementation); the engine's functions take it by reference, so the exports
 * forward through functions that hold the copy.
 */

%{
#include "projectfileio/blockaccess.h"

namespace ovhost {
Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, const glm::vec3& start,
                      const glm::vec3& size, bool synchronous = false) {
  return ::GetCustomBlock(project, frame, level, start, size, synchronous);
}
glm::vec3 GetBlockOffset(ProjectIO::Project project, unsigned int frame, int level,
                         int localNumber) {
  return ::GetBlockOffset(project, static_cast<int>(frame), level, localNumber);
}
}  // namespace ovhost
%}

namespace ovhost {
Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, glm::vec3 const& start,
                      glm::vec3 const& size, bool synchronous = false);
glm::vec3 GetBlockOffset(ProjectIO::Project project, unsigned int frame, int level,
                         int localNumber);
}  // namespace ovhost
unsigned char GetMaxValue(Raster& raster, glm::ivec3 const& from, glm::ivec3 const& to);
