// Runs Debian's Python (/usr/bin/python3, with its packages) for format checks in tests.
#pragma once

#include <string>

namespace OvTest {

// Runs `script`; returns the exit status and fills `output` with what it printed (stdout
// and stderr together).
int RunPython(const std::string& script, std::string* output = nullptr);

// The same with sys.argv[1] = `folder`: fixture scripts write their files there.
int RunPythonIn(const std::string& folder, const std::string& script,
                std::string* output = nullptr);

}  // namespace OvTest
