/* Free functions whose whole logic is the host interface's: bit counts, the LZ4 bound, the
 * current UTC time stamp, the colour text of the application, and the answers of the Python
 * helpers a host without the Python package gets. `InitSkimage` puts the installation's
 * "python" folder on the embedded interpreter's module path, through the embedding library
 * (OV_NEEDS_PYTHON: without it the export logs that Python is not available).
 */

%{
#include <lz4.h>

#include <bit>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ovapplication.h"
#include "ovpy/pythonlibrary.h"

namespace OvHost {
int CountSetBits(int value) { return std::popcount(static_cast<uint32_t>(value)); }

// LZ4's own bound; 0 above the largest input LZ4 takes, as LZ4 answers, not a wrapped value.
int LZ4CompressBound(unsigned int size) {
  return size > unsigned(LZ4_MAX_INPUT_SIZE) ? 0 : LZ4_compressBound(int(size));
}

std::string GetCurrentTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc);
  return text;
}

std::string argbInt2rgbaHexStr(int colour) {
  return ::argbInt2rgbaHexStr(static_cast<uint32_t>(colour));
}

std::string GetPackageVersionString(std::string) { return ""; }
double GetExpectedOrvantaPythonPackageVersion() { return 0.0; }
// Scripts run in the Python module's own process; the host gets no output here.
std::string RunPythonScript(std::string, std::vector<std::string> const&) { return ""; }

// Called only once the export found the embedding library.
void InitSkimage() {
  std::string error;
  if (!Ovpy::PythonLibrary()->initSkimage(&error)) throw Ovpy::PythonRefusal(error);
}
}  // namespace OvHost
%}

OV_NEEDS_PYTHON(OvHost::InitSkimage)

namespace OvHost {
int CountSetBits(int value);
int LZ4CompressBound(unsigned int size);
std::string GetCurrentTimestamp();
std::string argbInt2rgbaHexStr(int colour);
std::string GetPackageVersionString(std::string name);
double GetExpectedOrvantaPythonPackageVersion();
std::string RunPythonScript(std::string script, std::vector< std::string > const& arguments);
void InitSkimage();
}  // namespace OvHost
