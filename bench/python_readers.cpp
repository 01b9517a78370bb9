// Image data reaching numpy through the Python module, under Debian's own interpreter.
// Target: GetRasterAsNumpyArray of a 255x256x256 R8 raster (rows padded to 256 bytes) within
// 1.5x of numpy.frombuffer(b).copy() of the same 255-byte rows: dropping the padding costs
// no extra pass over the voxels.
#include "benchpython.h"

namespace {

using OvBench::ComparePython;

void BM_RasterAsNumpyArray(benchmark::State& state) {
  ComparePython(state,
                "import ctypes, numpy as np, _ovpy as o, ovpy\n"
                "raster = o.Raster_ConstructEmpty(o.Raster_R8, o.new_ivec3(255, 256, 256))\n"
                "padded = o.Raster_size(raster) - 16\n"
                "start = int(o.Raster_GetScanLinePtr(raster, 0, 0))\n"
                "rows = np.ctypeslib.as_array((ctypes.c_uint8 * padded).from_address(start))\n"
                "rows = rows.reshape(256 * 256, 256)\n"
                "rows[:] = np.arange(256, dtype=np.uint8)\n"
                "b = rows[:, :255].tobytes()\n"
                "assert (o.GetRasterAsNumpyArray(raster).ravel() == np.frombuffer(b, np.uint8)).all()\n",
                "ours = o.GetRasterAsNumpyArray(raster)",
                "peer = np.frombuffer(b, np.uint8).copy()");
}
BENCHMARK(BM_RasterAsNumpyArray)->Unit(benchmark::kMicrosecond);

}  // namespace
