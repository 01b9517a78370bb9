/* `ProjectIO::CoordinateFrame`: a project's custom frame (origin and units) and conversions of
 * positions and lengths between it and the project's own.
 */

%{
#include "projectfileio/coordinateframe.h"
%}

namespace ProjectIO {

class CoordinateFrame {
 public:
  enum Origin { Center = 0, BottomLeft = 1 };
  enum Units { Voxels = 0, PhysicalUnits = 1 };

  CoordinateFrame();
  CoordinateFrame(glm::vec3 const & voxelSize, glm::vec3 const & extent);

  glm::vec3 ToCustomFrame(glm::vec3 const & point, ProjectIO::CoordinateFrame::Origin origin,
                          ProjectIO::CoordinateFrame::Units units) const;
  glm::vec3 FromCustomFrame(glm::vec3 const & point, ProjectIO::CoordinateFrame::Origin origin,
                            ProjectIO::CoordinateFrame::Units units) const;
  float ToCustomFrame(float length, ProjectIO::CoordinateFrame::Units units) const;
  float FromCustomFrame(float length, ProjectIO::CoordinateFrame::Units units) const;
  void SetOrigin(ProjectIO::CoordinateFrame::Origin origin);
  void SetUnits(ProjectIO::CoordinateFrame::Units units);
};

}  // namespace ProjectIO
