// VoxelProject: a volume project in the scene, over a project file and its octree.
//
// So far only its place in the project hierarchy; the project file, the octree driver, the
// render schemes and the renderer come with the projects' own code.
#pragma once

#include "projects/baseproject.h"

class VoxelProject : public BaseProject {};
