// `orvanta counts`: one counting-point file operation on a project's database.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunCounts(const std::vector<std::string>& args);

}  // namespace OrvantaHost
