// The glTF loader's file callbacks for models that must stand alone.
//
// Buffers and images named by URI would be read from anywhere on the disk: a loader given
// these callbacks finds no outside file, reads none ("external files are not read") and
// writes none, so only the GLB's own chunk counts.
#pragma once

namespace tinygltf {
class TinyGLTF;
}

namespace GLTF {
void RefuseOutsideFiles(tinygltf::TinyGLTF& loader);
}
