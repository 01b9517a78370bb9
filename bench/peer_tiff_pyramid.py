#!/usr/bin/python3
"""The peer of the TIFF conversion benchmark, with Debian's tifffile, zarr, numcodecs, numpy.

  peer_tiff_pyramid.py write SOURCE.tif
      writes the benchmark source once: a 2048 x 2048 x 256 16-bit (2 GiB) single-file stack in
      uncompressed strips, seeded soft blobs over noise.
  peer_tiff_pyramid.py run SOURCE.tif OUTPUT_FOLDER
      reads the whole stack and writes a multi-resolution zarr v2 directory store: arrays
      "0", "1", ... with 128^3 chunks and LZ4 (acceleration 1); level k+1 is
      (2x2x2 sum + 4) >> 3 in 32-bit integers, until a level fits one chunk. A pool of
      os.cpu_count() threads stores chunk-aligned slabs and down-samples them. Prints
      {"seconds": ..., "bytes": ...}: the time from opening the source to the last output
      byte, and the bytes written.
"""
import concurrent.futures
import json
import os
import sys
import time

import numpy as np
import numcodecs
import tifffile
import zarr

CHUNK = 128


def write_source(path):
    rng = np.random.default_rng(20261217)
    depth, height, width = 256, 2048, 2048
    volume = rng.integers(0, 2000, (depth, height, width), dtype=np.uint16)
    zz, yy, xx = np.ogrid[0:depth, 0:height, 0:width]
    for _ in range(24):
        cz, cy, cx = rng.integers(0, depth), rng.integers(0, height), rng.integers(0, width)
        r = int(rng.integers(20, 80))
        z0, z1 = max(0, cz - r), min(depth, cz + r)
        y0, y1 = max(0, cy - r), min(height, cy + r)
        x0, x1 = max(0, cx - r), min(width, cx + r)
        d2 = ((zz[z0:z1] - cz) ** 2 + (yy[:, y0:y1] - cy) ** 2 + (xx[:, :, x0:x1] - cx) ** 2) / r**2
        blob = np.where(d2 < 1.0, 40000.0 * (1.0 - d2), 0.0)
        part = volume[z0:z1, y0:y1, x0:x1].astype(np.float64) + blob
        volume[z0:z1, y0:y1, x0:x1] = np.minimum(part, 65535).astype(np.uint16)
    tifffile.imwrite(path, volume, photometric='minisblack', compression=None,
                     rowsperstrip=64)


def folder_bytes(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            total += os.path.getsize(os.path.join(root, name))
    return total


def downsample(level, out, z):
    # Output slices z .. z + n from input slices 2z .. 2z + 2n.
    n = min(16, out.shape[0] - z)
    part = level[2 * z:2 * (z + n)].astype(np.uint32)
    s = part[0::2] + part[1::2]
    s = s[:, 0::2] + s[:, 1::2]
    s = s[:, :, 0::2] + s[:, :, 1::2]
    out[z:z + n] = ((s + 4) >> 3).astype(level.dtype)


def run(source, folder):
    start = time.perf_counter()
    level = tifffile.imread(source)
    store = zarr.DirectoryStore(folder)
    root = zarr.group(store=store, overwrite=True, zarr_version=2)
    compressor = numcodecs.LZ4(acceleration=1)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        k = 0
        while True:
            array = root.create(str(k), shape=level.shape, chunks=(CHUNK, CHUNK, CHUNK),
                                dtype=level.dtype, compressor=compressor)

            def store_slab(z, array=array, level=level):
                array[z:z + CHUNK] = level[z:z + CHUNK]

            list(pool.map(store_slab, range(0, level.shape[0], CHUNK)))
            if all(s <= CHUNK for s in level.shape):
                break
            half = tuple(s // 2 for s in level.shape)
            nxt = np.empty(half, level.dtype)
            list(pool.map(lambda z, level=level, nxt=nxt: downsample(level, nxt, z),
                          range(0, half[0], 16)))
            level = nxt
            k += 1
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "bytes": folder_bytes(folder)}))


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'write':
        write_source(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == 'run':
        run(sys.argv[2], sys.argv[3])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
