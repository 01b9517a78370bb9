// The Python module under Debian's own interpreter (libpython 3.11 embedded, the built _ovpy
// imported from build/python). Each case runs a line of Python against a peer line of plain
// Python or numpy in the same run.
// Targets: summing a 128^3 R8 raster through Raster_GetScanLinePtr and a numpy view of it
// <= 1.1x numpy.sum over a preallocated array of the same bytes (the view copies nothing);
// IntList[::2] of 1,000,000 elements <= 1.5x the same slice of a Python list.
#include "benchpython.h"

namespace {

using OvBench::ComparePython;

void BM_SumRasterThroughNumpyView(benchmark::State& state) {
  ComparePython(state,
                "import ctypes, numpy as np, _ovpy as o, ovpy\n"
                "raster = o.Raster_ConstructEmpty(o.Raster_R8, o.new_ivec3(128, 128, 128))\n"
                "length = o.Raster_size(raster) - 16\n"
                "def voxels(r):\n"
                "    start = int(o.Raster_GetScanLinePtr(r, 0, 0))\n"
                "    return np.ctypeslib.as_array((ctypes.c_uint8 * length).from_address(start))\n"
                "voxels(raster)[:] = np.arange(length) % 251\n"
                "peer = voxels(raster).copy()\n"
                "assert int(voxels(raster).sum()) == int(peer.sum())\n",
                "total = int(voxels(raster).sum())", "total = int(peer.sum())");
}
BENCHMARK(BM_SumRasterThroughNumpyView)->Unit(benchmark::kMicrosecond);

void BM_SliceIntList(benchmark::State& state) {
  ComparePython(state,
                "import _ovpy as o, ovpy\n"
                "numbers = ovpy.IntList(range(1000000))\n"
                "plain = list(range(1000000))\n"
                "assert list(numbers[::2]) == plain[::2]\n",
                "ours_half = numbers[::2]", "peer_half = plain[::2]");
}
BENCHMARK(BM_SliceIntList)->Unit(benchmark::kMicrosecond);

}  // namespace
