/* `MaskOctreeRasterExtractor`: exports a project's image and mask data as TIFF stacks and
 * cuts custom mask blocks out of its mask octree.
 */

%{
#include "foundation/voxels/maskoctreerasterextractor.h"
%}

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class MaskOctreeRasterExtractor {
 public:
  MaskOctreeRasterExtractor(Core *core);

  void ExportTiffFile(ProjectIO::Project project, std::string folder,
                      std::vector< int > channels, bool withMasks = true,
                      glm::ivec3 const & offset = glm::ivec3(0),
                      glm::ivec3 const & size = glm::ivec3(0));
  Raster GetCustomBlock(ProjectIO::Project project, unsigned int timepoint, unsigned int level,
                        glm::vec3 const & origin, glm::vec3 const & size);
  void SetShouldCancel(bool cancel);
};

%clear Core *core;
