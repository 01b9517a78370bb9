// The container readers against the plain library calls beneath them, in the same run.
//
// Fixtures are written once by Debian's Python (h5py, zarr, numcodecs, struct) into
// $TMPDIR/orvanta-bench-container-readers and read from a warm page cache by both sides.
// Every buffer either side reads into exists before timing: the peers' plain buffers are
// allocated up front, and our readers keep their scratch memory per thread and take their
// results from the engine's buffer pool (warmed by the untimed rounds).
//   HDF5   ReadBlock of chunk-aligned 128^3 uint16 boxes (one channel, uncompressed 64^3
//          chunks) vs H5Dread of the same hyperslab into a plain buffer (target <= 1.25x).
//   Zarr   the same boxes from Blosc-lz4 64^3 chunks vs reading the 8 chunk files and
//          blosc_decompress_ctx into one buffer (target <= 1.5x).
//   CZI    a 4096^2 16-bit plane of 256 tiles, directory of 20,000 entries (the others
//          16x16 tiles of later frames) vs pread of those 256 tiles' bytes (target <= 2x).
#include <benchmark/benchmark.h>
#include <blosc.h>
#include <fcntl.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/readers/czireader.h"
#include "foundation/voxels/readers/hdf5reader.h"
#include "foundation/voxels/readers/zarrreader.h"

namespace {

namespace fs = std::filesystem;

const char* kFixtures = R"PY(
import os, struct, sys, numpy as np, h5py, zarr, numcodecs
D = sys.argv[1]
rng = np.random.default_rng(1)
data = rng.integers(0, 65535, (256, 256, 256), dtype=np.uint16)

def attr(obj, name, text):
    obj.attrs.create(name, np.array([bytes([c]) for c in text.encode()], dtype='S1'))
with h5py.File(f'{D}/volume.ims', 'w') as f:
    g = f.create_group('DataSet/ResolutionLevel 0/TimePoint 0/Channel 0')
    g.create_dataset('Data', data=data, chunks=(64, 64, 64))
    image = f.create_group('DataSetInfo/Image')
    for k, v in [('X', 256), ('Y', 256), ('Z', 256)]:
        attr(image, k, str(v))
    attr(f.create_group('DataSetInfo/TimeInfo'), 'FileTimePoints', '1')

root = zarr.open_group(f'{D}/volume.zarr', mode='w')
root.create_dataset('0', data=data, chunks=(64, 64, 64), dimension_separator='/',
                    compressor=numcodecs.Blosc(cname='lz4', clevel=5, shuffle=numcodecs.Blosc.SHUFFLE))
root.attrs['multiscales'] = [{'version': '0.4', 'datasets': [{'path': '0'}],
    'axes': [{'name': a, 'type': 'space'} for a in 'zyx']}]

def segment(name, body):
    return name.encode().ljust(16, b'\0') + struct.pack('<qq', len(body), len(body)) + body
def entry(position, dims):
    return (b'DV' + struct.pack('<iqii', 0, position, 0, 0) + b'\0' * 6 + struct.pack('<i', len(dims)) +
            b''.join(n.encode().ljust(4, b'\0') + struct.pack('<iifi', s, z, 0.0, z) for n, s, z in dims))
xml = ('<ImageDocument><Metadata><Information><Image><PixelType>Gray16</PixelType>'
       '<SizeX>4096</SizeX><SizeY>4096</SizeY><SizeC>1</SizeC></Image></Information>'
       '</Metadata></ImageDocument>').encode()
with open(f'{D}/plane.czi', 'wb') as out, open(f'{D}/plane.tiles', 'w') as tiles:
    out.write(segment('ZISRAWFILE', b'\0' * 512))
    meta_at = out.tell()
    out.write(segment('ZISRAWMETADATA', struct.pack('<ii', len(xml), 0).ljust(256, b'\0') + xml))
    entries = []
    tile = rng.integers(0, 65535, (256, 256), dtype=np.uint16).tobytes()
    small = bytes(16 * 16 * 2)
    for i in range(20000):
        if i < 256:
            dims, body = [('X', 256 * (i % 16), 256), ('Y', 256 * (i // 16), 256), ('C', 0, 1), ('T', 0, 1)], tile
        else:
            dims, body = [('X', 16 * (i % 256), 16), ('Y', 16 * (i // 256 % 256), 16), ('C', 0, 1), ('T', 1 + i // 65536, 1)], small
        position = out.tell()
        e = entry(position, dims)
        out.write(segment('ZISRAWSUBBLOCK', (struct.pack('<iiq', 0, 0, len(body)) + e).ljust(256, b'\0') + body))
        if i < 256:
            tiles.write(f'{position + 32 + 256} {len(body)}\n')
        entries.append(e)
    dir_at = out.tell()
    out.write(segment('ZISRAWDIRECTORY', struct.pack('<i', len(entries)).ljust(128, b'\0') + b''.join(entries)))
    out.seek(32 + 52)
    out.write(struct.pack('<qq', dir_at, meta_at))
open(f'{D}/done', 'w').write('1')
)PY";

const fs::path& Fixtures() {
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path p = fs::path(tmp && *tmp ? tmp : "/tmp") / "orvanta-bench-container-readers";
    if (!fs::exists(p / "done")) {
      fs::create_directories(p);
      const std::string script = (p / "fixtures.py").string();
      std::ofstream(script) << kFixtures;
      const std::string command = "/usr/bin/python3 " + script + " " + p.string();
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "fixtures failed\n");
    }
    return p;
  }();
  return folder;
}

// The eight chunk-aligned 128^3 boxes of the 256^3 volume, in turn.
glm::ivec3 NextBox(int& turn) {
  const int i = turn++ % 8;
  return glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * 128;
}

// Our side of the block cases: the next box through the reader.
void ReadNextBox(IReader& reader, int& turn) {
  Raster block = reader.ReadBlock(NextBox(turn), glm::ivec3(128), 0);
  benchmark::DoNotOptimize(block.GetScanLinePtr(0, 0));
}

void HDF5Block(benchmark::State& state) {
  const std::string path = (Fixtures() / "volume.ims").string();
  HDF5Reader reader;
  reader.OpenFile(path);
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t data =
      H5Dopen2(file, "DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data", H5P_DEFAULT);
  std::vector<uint16_t> buffer(128 * 128 * 128);
  const hsize_t count[3] = {128, 128, 128};
  const hid_t memory = H5Screate_simple(3, count, nullptr);
  int oursTurn = 0, peerTurn = 0;
  OvBench::CompareWithPeer(
      state, [&] { ReadNextBox(reader, oursTurn); },
      [&] {
        const glm::ivec3 box = NextBox(peerTurn);
        const hsize_t start[3] = {hsize_t(box.z), hsize_t(box.y), hsize_t(box.x)};
        const hid_t space = H5Dget_space(data);
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
        H5Dread(data, H5T_NATIVE_USHORT, memory, space, H5P_DEFAULT, buffer.data());
        H5Sclose(space);
        benchmark::DoNotOptimize(buffer.data());
      });
  H5Sclose(memory);
  H5Dclose(data);
  H5Fclose(file);
}
BENCHMARK(HDF5Block)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZarrBlock(benchmark::State& state) {
  const fs::path group = Fixtures() / "volume.zarr";
  ZarrReader reader;
  reader.OpenFile((group / ".zattrs").string());
  const size_t chunkBytes = 64 * 64 * 64 * 2;
  std::vector<uint8_t> file(chunkBytes + BLOSC_MAX_OVERHEAD), buffer(8 * chunkBytes);
  int oursTurn = 0, peerTurn = 0;
  OvBench::CompareWithPeer(
      state, [&] { ReadNextBox(reader, oursTurn); },
      [&] {
        const glm::ivec3 first = NextBox(peerTurn) / 64;
        for (int i = 0; i < 8; ++i) {
          const glm::ivec3 c = first + glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1);
          const std::string name =
              (group / "0" / std::to_string(c.z) / std::to_string(c.y) / std::to_string(c.x))
                  .string();
          const int fd = open(name.c_str(), O_RDONLY);
          const ssize_t n = read(fd, file.data(), file.size());
          close(fd);
          blosc_decompress_ctx(file.data(), buffer.data() + size_t(i) * chunkBytes, chunkBytes, 1);
          benchmark::DoNotOptimize(n);
        }
      });
}
BENCHMARK(ZarrBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void CZIPlane(benchmark::State& state) {
  const std::string path = (Fixtures() / "plane.czi").string();
  CZIReader reader;
  reader.OpenFile(path);
  std::vector<std::pair<off_t, size_t>> tiles;
  std::ifstream list(Fixtures() / "plane.tiles");
  for (long long at, size; list >> at >> size;) tiles.emplace_back(off_t(at), size_t(size));
  std::vector<uint8_t> buffer(size_t(4096) * 4096 * 2);
  const int fd = open(path.c_str(), O_RDONLY);
  OvBench::CompareWithPeer(
      state,
      [&] {
        Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(4096, 4096, 1), 0);
        benchmark::DoNotOptimize(plane.GetScanLinePtr(0, 0));
      },
      [&] {
        size_t at = 0;
        for (const auto& [offset, size] : tiles) {
          benchmark::DoNotOptimize(pread(fd, buffer.data() + at, size, offset));
          at += size;
        }
      });
  close(fd);
}
BENCHMARK(CZIPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
