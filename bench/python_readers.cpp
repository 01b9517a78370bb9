// Image data reaching numpy through the Python module, under Debian's own interpreter.
// Targets: reading a 256 MiB 8-bit TIFF stack through IReader_ReadBlock and a numpy view of
// each block within 1.1x of TIFFReader::ReadBlock from C++ (the view copies no voxel); GetRasterAsNumpyArray of a 255x256x256 R8 raster
// (rows padded to 256 bytes) within 1.5x of numpy.frombuffer(b).copy() of the same 255-byte
// rows: dropping the padding costs no extra pass over the voxels.
#include <string>

#include "benchpython.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "scratch.h"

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

// 1024 x 1024 x 256, written by python3-tifffile. The TIFF reader delivers whole planes
// only (one strip decode per plane), so the stack is read plane by plane: every block of
// the stack passes through one read.
constexpr int kStackSide = 1024;
constexpr int kStackDepth = 256;

void BM_ReadTiffBlocksIntoNumpyViews(benchmark::State& state) {
  OvBench::PythonGlobals();
  OvBench::RunPython("import _ovpy as o\nhas_rows = hasattr(o, 'IReader_ReadBlock')\n");
  if (PyObject_IsTrue(PyDict_GetItemString(OvBench::PythonGlobals(), "has_rows")) != 1)
    return state.SkipWithError("the module has no IReader_ReadBlock");
  OvBench::Scratch scratch;
  const std::string path = (scratch.path / "stack.tif").string();
  const std::string side = std::to_string(kStackSide);
  const std::string setup =
      "import ctypes, numpy as np, tifffile, _ovpy as o, ovpy\n"
      "path = '" + path + "'\n"
      "planes = (np.arange(" + side + " * " + side + ", dtype=np.uint32) % 251).astype(np.uint8)\n"
      "planes = planes.reshape(" + side + ", " + side + ")\n"
      "tifffile.imwrite(path, np.broadcast_to(planes, (" + std::to_string(kStackDepth) + ",) + planes.shape))\n"
      "reader = ovpy.TIFFReader()\n"
      "o.TIFFReader_OpenFile(reader, path)\n"
      "size = ovpy.ivec3(" + side + ", " + side + ", 1)\n"
      "corners = [ovpy.ivec3(0, 0, z) for z in range(" + std::to_string(kStackDepth) + ")]\n"
      "Plane = ctypes.c_uint8 * (" + side + " * " + side + ")\n"
      "def view(block):\n"
      "    voxels = Plane.from_address(int(o.Raster_GetScanLinePtr(block, 0, 0)))\n"
      "    return np.frombuffer(voxels, np.uint8).reshape(" + side + ", " + side + ")\n"
      "block = o.IReader_ReadBlock(reader, corners[-1], size, 0)\n"
      "assert (view(block) == planes).all()\n"
      "del block\n";
  OvBench::RunPython(setup.c_str());

  TIFFReader reader;
  reader.OpenFile(path);
  const glm::ivec3 plane(kStackSide, kStackSide, 1);
  OvBench::CompareWithPeer(
      state,
      OvBench::PythonLine("total = 0\n"
                          "for corner in corners:\n"
                          "    block = o.IReader_ReadBlock(reader, corner, size, 0)\n"
                          "    total += int(view(block)[-1, -1])\n"),
      [&] {
        int total = 0;
        for (int z = 0; z < kStackDepth; ++z) {
          const Raster block = reader.ReadBlock(glm::ivec3(0, 0, z), plane, 0);
          total += block.GetScanLinePtr(kStackSide - 1, 0)[kStackSide - 1];
        }
        benchmark::DoNotOptimize(total);
      });
  OvBench::RunPython("del reader, block\n");
}
BENCHMARK(BM_ReadTiffBlocksIntoNumpyViews)->Unit(benchmark::kMillisecond);

}  // namespace
