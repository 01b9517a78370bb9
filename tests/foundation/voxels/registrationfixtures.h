// Image series for the registration tests, written by tifffile as 3-D TIFF stacks (one
// file per series, a page per z):
//   fixed.tif    48 x 40 x 32 16-bit unsigned: smooth blobs on a ramp
//   moved*.tif   the fixed volume shifted by (3, -2, 1), (-2, 2, 0) and (1, 1, -2) voxels (x,
//                y, z), the uncovered border filled with the volume's low corner value
//   signed.tif   16-bit signed, 8 x 4 x 2, holding -32768, 0 and 32767 among other values
//   signed.raw   signed.tif's values as 16-bit unsigned after the shift: value + 32768
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "foundation/voxels/elastixregistration.h"

// Waits until the registration's progress is 1; false when `bound` passed first.
inline bool WaitDone(ElastixRegistration& registration, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (registration.GetProgress() < 1.0f && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return registration.GetProgress() >= 1.0f;
}

inline std::string RegistrationFixtureScript() {
  return R"(
import numpy, tifffile
z, y, x = numpy.mgrid[0:32, 0:40, 0:48].astype(numpy.float64)
volume = 200.0 + 3.0 * x + 2.0 * y
for cz, cy, cx, r, a in [(10, 12, 14, 5, 3000), (20, 26, 30, 7, 2500), (16, 10, 34, 4, 4000),
                         (8, 30, 12, 6, 2000), (24, 18, 20, 3, 3500)]:
    volume += a * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2) / (2.0 * r * r))
fixed = volume.astype(numpy.uint16)
tifffile.imwrite(D + "/fixed.tif", fixed)

def shifted(dx, dy, dz):
    out = numpy.full_like(fixed, fixed[0, 0, 0])
    zs, ys, xs = fixed.shape
    src = fixed[max(0, -dz):zs - max(0, dz), max(0, -dy):ys - max(0, dy), max(0, -dx):xs - max(0, dx)]
    out[max(0, dz):max(0, dz) + src.shape[0], max(0, dy):max(0, dy) + src.shape[1],
        max(0, dx):max(0, dx) + src.shape[2]] = src
    return out

for i, (dx, dy, dz) in enumerate([(3, -2, 1), (-2, 2, 0), (1, 1, -2)]):
    tifffile.imwrite(D + "/moved%d.tif" % i, shifted(dx, dy, dz))

signed = numpy.arange(64, dtype=numpy.int64).reshape(2, 4, 8) * 1000 - 32000
signed.flat[0] = -32768
signed.flat[5] = 0
signed.flat[-1] = 32767
signed = signed.astype(numpy.int16)
tifffile.imwrite(D + "/signed.tif", signed)
open(D + "/signed.raw", "wb").write((signed.astype(numpy.int32) + 32768).astype("<u2").tobytes())
)";
}
