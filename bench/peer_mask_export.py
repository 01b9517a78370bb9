#!/usr/bin/python3
"""The peer of the mask statistics benchmark, with Debian's numpy.

  peer_mask_export.py stats VOXELS.u8 LABELS.u16 SIZE LABELS REPEATS
      loads a SIZE^3 uint8 volume and its uint16 labels (z, y, x order) and computes per
      label the voxel count, the sum and the sum of squares of the values and the sums of
      the x, y and z positions (np.bincount, one z plane at a time so that the weights stay
      small), REPEATS times; prints {"seconds": ..., "labels": ...} with the median time.
Start-up and loading are outside the timed part.
"""
import json
import sys
import time

import numpy as np


def stats(voxels, labels, count):
    size = voxels.shape[0]
    n = np.zeros(count)
    s = np.zeros(count)
    q = np.zeros(count)
    cx = np.zeros(count)
    cy = np.zeros(count)
    cz = np.zeros(count)
    y, x = np.indices(voxels.shape[1:], dtype=np.float64)
    x = x.ravel()
    y = y.ravel()
    for z in range(size):
        l = labels[z].ravel()
        v = voxels[z].ravel().astype(np.float64)
        c = np.bincount(l, minlength=count)
        n += c
        s += np.bincount(l, weights=v, minlength=count)
        q += np.bincount(l, weights=v * v, minlength=count)
        cx += np.bincount(l, weights=x, minlength=count)
        cy += np.bincount(l, weights=y, minlength=count)
        cz += c * z
    return n, s, q, cx, cy, cz


def main():
    if sys.argv[1] == 'stats':
        size = int(sys.argv[4])
        count = int(sys.argv[5])
        voxels = np.fromfile(sys.argv[2], np.uint8).reshape(size, size, size)
        labels = np.fromfile(sys.argv[3], np.uint16).reshape(size, size, size)
        times = []
        result = None
        for _ in range(int(sys.argv[6])):
            start = time.perf_counter()
            result = stats(voxels, labels, count)
            times.append(time.perf_counter() - start)
        times.sort()
        print(json.dumps({'seconds': times[len(times) // 2],
                          'labels': int(np.count_nonzero(result[0]))}))


if __name__ == '__main__':
    main()
