// A controller model's "display" part for the controller-screen tests: a triangle whose
// drawn half covers the right half of the view (identity view and projection) once its
// model is moved one unit along x; left of that the view stays as it was.
#pragma once

#include <memory>

namespace QF {
class MeshGeometry;
class Mesh;
}  // namespace QF

namespace OvTest {

// The part's geometry: three positions, three 16-bit indices.
std::shared_ptr<QF::MeshGeometry> ScreenPartGeometry();
// A model "controller" holding the part "display" (hidden, its geometry above), moved one
// unit along x. The caller owns the model.
QF::Mesh* ScreenPartModel();

}  // namespace OvTest
