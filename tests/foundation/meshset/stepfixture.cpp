// Writes the mesh import tests' STEP file with Open CASCADE, so that the test programs link
// none of its libraries: a box of 10 x 20 x 30 at the origin, written to the path given.
// Prints on its last line the triangle count that meshing the same box gives with the
// import's settings (linear deflection 1.0 absolute, angular 0.5). Exit status 1 on failure.
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.step\n", argv[0]);
    return 1;
  }
  {
    TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    STEPControl_Writer writer;
    if (writer.Transfer(box, STEPControl_AsIs) != IFSelect_RetDone ||
        writer.Write(argv[1]) != IFSelect_RetDone) {
      std::fprintf(stderr, "could not write %s\n", argv[1]);
      return 1;
    }
  }
  int triangles = 0;
  {
    TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    BRepMesh_IncrementalMesh mesh(box, 1.0, Standard_False, 0.5, Standard_False);
    for (TopExp_Explorer face(box, TopAbs_FACE); face.More(); face.Next()) {
      TopLoc_Location location;
      auto t = BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location);
      if (!t.IsNull()) triangles += t->NbTriangles();
    }
  }
  std::printf("%d\n", triangles);
  return 0;
}
