#!/usr/bin/python3
"""The peers of the counting benchmarks, with Debian's numpy, scipy and skimage.

Started once per benchmark with a mode and its input files; loads them, prints "ready", then
runs the work once for every "run" line read from standard input and answers
"done SECONDS COUNT" (the work's own time and the number of results). Start-up and loading
are outside the timed work.

  peer_counting.py kdtree POINTS.f64 QUERIES.f64 RADIUS
      cKDTree over the points (x, y, z float64 each) and query_ball_point of every query
      with workers=1.
  peer_counting.py count VOLUME.u8 NX NY NZ SIGMA
      gaussian_filter of the 8-bit volume (z, y, x order), a threshold at a tenth of the
      maximum, distance_transform_edt of the foreground and peak_local_max of the distances.
  peer_counting.py peaks FIELD.u8 NX NY NZ DISTANCE
      peak_local_max of an 8-bit field (min_distance DISTANCE, threshold_abs 128).
"""
import sys
import time

import numpy as np


def main():
    mode = sys.argv[1]
    if mode == "kdtree":
        from scipy.spatial import cKDTree

        points = np.fromfile(sys.argv[2], dtype="<f8").reshape(-1, 3)
        queries = np.fromfile(sys.argv[3], dtype="<f8").reshape(-1, 3)
        radius = float(sys.argv[4])

        def work():
            tree = cKDTree(points)
            found = tree.query_ball_point(queries, radius, p=2, workers=1)
            return sum(len(f) for f in found)

    elif mode in ("count", "peaks"):
        from scipy import ndimage
        from skimage.feature import peak_local_max

        nx, ny, nz = (int(v) for v in sys.argv[3:6])
        volume = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(nz, ny, nx)
        parameter = float(sys.argv[6])
        if mode == "count":

            def work():
                smooth = ndimage.gaussian_filter(volume.astype(np.float32), parameter)
                foreground = smooth > smooth.max() * 0.1
                distance = ndimage.distance_transform_edt(foreground)
                return len(peak_local_max(distance, min_distance=int(parameter), threshold_abs=1))

        else:

            def work():
                return len(peak_local_max(volume, min_distance=int(parameter), threshold_abs=128))

    else:
        raise SystemExit("unknown mode " + mode)

    print("ready", flush=True)
    for line in sys.stdin:
        if line.strip() != "run":
            continue
        start = time.perf_counter()
        count = work()
        print("done %.6f %d" % (time.perf_counter() - start, count), flush=True)


if __name__ == "__main__":
    main()
