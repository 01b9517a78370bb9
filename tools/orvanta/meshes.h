// `orvanta meshes`: imports model files into a project's meshes, or exports one as OBJ.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

int RunMeshes(const Invocation& call);

}  // namespace OrvantaHost
