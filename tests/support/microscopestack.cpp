#include "support/microscopestack.h"

#include <sstream>

#include "support/tempdir.h"

namespace OvTest {

std::string MicroscopeScript() {
  return std::string(OV_TEST_SOURCE_DIR) + "/tools/microscope.py";
}

bool WriteMicroscopeStack(const std::string& path, const MicroscopeStack& stack,
                          std::string* output) {
  std::ostringstream command;
  command << "/usr/bin/python3 " << ShellQuote(MicroscopeScript()) << " stack " << ShellQuote(path)
          << " --shape " << stack.shapeZYX << " --voxel " << stack.voxelXYZ << " --bits "
          << stack.bits << " --channels " << stack.channels << " --objects " << stack.objects
          << " --radius " << stack.radiusUm << " --floor " << ShellQuote(stack.floor)
          << " --floor-mean " << stack.floorMean << " --seed " << stack.seed;
  if (stack.floorSd >= 0.0) command << " --floor-sd " << stack.floorSd;
  if (stack.amplitude >= 0.0) command << " --amplitude " << stack.amplitude;
  if (!stack.blurXYZ.empty()) command << " --blur " << stack.blurXYZ;
  command << " 2>&1";
  std::string ignored;
  return RunCommand(command.str(), output ? output : &ignored) == 0;
}

bool WriteMicroscopeStandardSet(const std::string& folder, std::string* output) {
  std::string ignored;
  return RunCommand("/usr/bin/python3 " + ShellQuote(MicroscopeScript()) + " standard " +
                        ShellQuote(folder) + " 2>&1",
                    output ? output : &ignored) == 0;
}

}  // namespace OvTest
