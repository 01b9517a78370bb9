// `orvanta counts`: one counting-point file operation on a project's database.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

int RunCounts(const Invocation& call);

}  // namespace OrvantaHost
