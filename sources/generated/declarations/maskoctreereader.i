/* `MaskOctreeReader`: the blocks of a project's mask octree file, with the block records
 * `Block` and `MaskBlock` (a raster and its position in voxels).
 */

%{
#include "projectfileio/blockrecords.h"
#include "projectfileio/maskoctreereader.h"
%}

OV_SETTER_REFUSES_NULL(Raster, raster)
OV_SETTER_REFUSES_NULL(glm::ivec3, offset)

struct Block {
  Block();
  Raster raster;
  glm::ivec3 offset;
};

struct MaskBlock {
  MaskBlock();
  Raster raster;
  glm::ivec3 offset;
};

%clear Raster *raster;
%clear glm::ivec3 *offset;

class MaskOctreeReader {
 public:
  MaskOctreeReader();
  virtual ~MaskOctreeReader();

  void Init(ProjectIO::Project project, int dataType, int channelCount, glm::ivec3 blockSize,
            int timepoints, int pyramidHeight);
  virtual Raster GetBlock(unsigned int timepoint, unsigned int blockPath,
                          MemoryReservation reservation);
  glm::vec3 GetBlockOffset(unsigned int timepoint, int level, int blockPath);
};

// The block that holds the point, as a mask block at the level actually used (written back
// into `level`).
%extend MaskOctreeReader {
  MaskBlock GetBlockByPoint(unsigned int timepoint, int & level, glm::vec3 const & point) {
    std::pair<Raster, glm::vec3> found = $self->GetBlockByPoint(int(timepoint), level, point);
    return MaskBlock{found.first, glm::ivec3(found.second)};
  }
}
