// `orvanta lessons`: lists the learning modules of an XML file with their exercises.
// `orvanta model`: prints the node tree of a model file (.bdae) with each node's proxy count
// and its geometries' vertex and index counts.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

int RunLessons(const Invocation& call);
int RunModel(const Invocation& call);

}  // namespace OrvantaHost
