// Test helper: checks the GL calls a piece of code makes with apitrace (Debian's apitrace and
// apitrace-tracers).
//
// `TraceTest` runs this test program again under `apitrace trace`, running only the named
// test (a DISABLED_ test written for the purpose: its body is the traced code), and returns
// the lines of `apitrace dump` that contain any of `calls` (for instance "glTexImage3D").
// `ok` tells whether the traced run passed. The child inherits the environment (DISPLAY,
// HOME).
#pragma once

#include <string>
#include <vector>

namespace OvTest {

std::vector<std::string> TraceTest(const std::string& test, const std::vector<std::string>& calls,
                                   bool* ok = nullptr);

// The calls of `lines` whose name is `call` ("123 glTexImage3D(...)" lines).
std::vector<std::string> CallsNamed(const std::vector<std::string>& lines, const std::string& call);

}  // namespace OvTest
