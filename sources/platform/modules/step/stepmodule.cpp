/*
 * Turns a STEP file into one flat list of triangle corners through a table holding a single
 * function. ReadTriangles gathers the meshed shapes in one compound, then walks its faces twice:
 * once to count triangles, once to write positions. Both refusals by count therefore come before
 * anything is stored.
 */
#include "platform/modules/step/stepmodule.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>

#include <cstdint>
#include <limits>
#include <utility>

namespace {

StepReadResult ReadTriangles(const char* path, std::vector<glm::vec3>* positions,
                             std::string* error) {
  positions->clear();
  try {
    STEPControl_Reader reader;
    if (reader.ReadFile(path) != IFSelect_RetDone) return StepReadResult::kUnreadable;
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (Standard_Integer i = 1; i <= reader.NbRootsForTransfer(); ++i) {
      reader.TransferRoot(i);
      for (Standard_Integer j = 1; j <= reader.NbShapes(); ++j) {
        TopoDS_Shape shape = reader.Shape(j);
        // The constructor does the meshing and leaves the triangulation on the shape's own faces,
        // so the mesh object can go at once and the face walks below still find it.
        BRepMesh_IncrementalMesh mesh(shape, 1.0, Standard_False, 0.5, Standard_False);
        builder.Add(compound, shape);
      }
    }
    uint64_t triangles = 0;
    for (TopExp_Explorer face(compound, TopAbs_FACE); face.More(); face.Next()) {
      TopLoc_Location location;
      Handle(Poly_Triangulation) t =
          BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location);
      if (!t.IsNull()) triangles += uint64_t(t->NbTriangles());
    }
    if (triangles == 0) return StepReadResult::kNoTriangles;
    // Counted in 64 bits so the product cannot wrap: 715,827,882 triangles give 2,147,483,646
    // vertices and pass, one more is refused.
    if (3 * triangles > uint64_t(std::numeric_limits<int32_t>::max()))
      return StepReadResult::kTooManyTriangles;
    positions->reserve(size_t(3 * triangles));
    for (TopExp_Explorer face(compound, TopAbs_FACE); face.More(); face.Next()) {
      const TopoDS_Face& f = TopoDS::Face(face.Current());
      TopLoc_Location location;
      Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(f, location);
      if (t.IsNull()) continue;
      // Nodes are stored in the face's local coordinates; without its location, placed parts would
      // land in the wrong spot.
      const gp_Trsf transform = location.Transformation();
      const bool reversed = f.Orientation() == TopAbs_REVERSED;
      for (Standard_Integer k = 1; k <= t->NbTriangles(); ++k) {
        Standard_Integer a, b, c;
        t->Triangle(k).Get(a, b, c);
        // Swapping two corners flips the winding: (4, 7, 9) becomes (4, 9, 7).
        if (reversed) std::swap(b, c);
        for (Standard_Integer n : {a, b, c}) {
          gp_Pnt p = t->Node(n);
          p.Transform(transform);
          positions->emplace_back(float(p.X()), float(p.Y()), float(p.Z()));
        }
      }
    }
  } catch (const Standard_Failure& e) {
    // The exception may come halfway through the filling, so partial triangles are dropped.
    positions->clear();
    const char* message = e.GetMessageString();
    *error = message ? message : "";
    return StepReadResult::kFailed;
  }
  return StepReadResult::kRead;
}

const StepModuleTable kTable{&ReadTriangles};

}  // namespace

extern "C" const StepModuleTable* OvStepModule() {
  return &kTable;
}
