// `orvanta lessons`: lists the learning modules of an XML file with their exercises.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunLessons(const std::vector<std::string>& args);

}  // namespace OrvantaHost
