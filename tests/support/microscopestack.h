// Microscope-like fixture stacks for tests, written by tests/tools/microscope.py with Debian's
// Python: anisotropic voxels in the TIFF's ImageJ description, a Poisson or Gaussian noise
// floor, 8-, 12-in-16- or 16-bit samples, one to three channels, equally bright round
// objects at every depth. Seeded: the same options give the same bytes. Beside each stack
// the script writes PATH.json, the objects' centres (voxels from the volume's corner and
// micrometres), radius and peak, for tests that check positions against them.
#pragma once

#include <string>

namespace OvTest {

// The options of `microscope.py stack`, with the tests' usual stack as the default:
// 256 x 256 x 60 voxels of 0.5 x 0.5 x 2 um, 8 bits, one channel, 25 objects 4 um in radius
// on a Poisson floor of mean 12.
struct MicroscopeStack {
  std::string shapeZYX = "60,256,256";
  std::string voxelXYZ = "0.5,0.5,2";
  int bits = 8;  // 8, 12 (in 16-bit samples) or 16
  int channels = 1;
  int objects = 25;
  double radiusUm = 4.0;
  std::string floor = "poisson";  // or "gaussian"
  double floorMean = 12.0;
  double floorSd = -1.0;    // Gaussian only; below zero: a quarter of the mean
  double amplitude = -1.0;  // above the floor; below zero: 150, 2400 or 40000 by bits
  std::string blurXYZ;      // a Gaussian point spread's deviations in um; empty: none
  int seed = 20261230;
};

// The script's path, for tests that call it themselves.
std::string MicroscopeScript();

// Writes `stack` to `path` (and `path`.json); true when the script succeeded, else false
// with what it printed in `output`.
bool WriteMicroscopeStack(const std::string& path, const MicroscopeStack& stack = {},
                          std::string* output = nullptr);

// Writes the shared set (confocal8, confocal16, camera12, lightsheet3c; see STANDARD in the
// script) into `folder`; true when the script succeeded.
bool WriteMicroscopeStandardSet(const std::string& folder, std::string* output = nullptr);

}  // namespace OvTest
