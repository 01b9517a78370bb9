// `orvanta meshes`: imports model files into a project's meshes, or exports one as OBJ.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunMeshes(const std::vector<std::string>& args);

}  // namespace OrvantaHost
