// The Python script and package functions of the engine's interface. Scripts are not run and
// packages are not looked up in this system: every function answers its empty result. They
// need no interpreter, so the engine library holds them and the Python module and the host's
// exports call them alike.
// Thread safety: pure functions; any thread.
#pragma once

#include <string>
#include <vector>

namespace Ovpy {

// The output of the script at `script` run with `arguments`: always "" (no script is run).
std::string RunPythonScript(const std::string& script, const std::vector<std::string>& arguments);

// The installed version of the Python package `name`: always "".
std::string GetPackageVersionString(std::string name);

// The version of the engine's own Python package that this build expects: 0.0.
double GetExpectedOrvantaPythonPackageVersion();

}  // namespace Ovpy
