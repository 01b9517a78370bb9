#!/usr/bin/python3
"""The peer of the mesh extraction benchmark, with Debian's numpy, skimage and open3d.

  peer_meshes.py mc VOLUME.raw SIZE REPEATS
      loads a SIZE^3 uint8 volume (z, y, x order) and runs skimage.measure.marching_cubes
      (Lewiner, level 0.5) on it REPEATS times; prints {"seconds": ..., "vertices": ...,
      "triangles": ...} with the median time of one run.
  peer_meshes.py simplify VERTICES.f32 TRIANGLES.i32 TARGET REPEATS
      loads a mesh (float32 x, y, z per vertex; int32 a, b, c per triangle) and runs
      open3d's simplify_quadric_decimation to TARGET triangles REPEATS times; prints the
      median seconds and the triangle count reached.
Start-up and loading are outside the timed part.
"""
import json
import sys
import time

import numpy as np


def median_time(run, repeats):
    times = []
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    times.sort()
    return times[len(times) // 2], result


def main():
    if sys.argv[1] == 'mc':
        from skimage import measure
        size = int(sys.argv[3])
        volume = np.fromfile(sys.argv[2], np.uint8).reshape(size, size, size).astype(np.float32)
        seconds, (verts, faces, _, _) = median_time(
            lambda: measure.marching_cubes(volume, 0.5), int(sys.argv[4]))
        print(json.dumps({'seconds': seconds, 'vertices': len(verts), 'triangles': len(faces)}))
    elif sys.argv[1] == 'simplify':
        import open3d as o3d
        verts = np.fromfile(sys.argv[2], np.float32).reshape(-1, 3).astype(np.float64)
        tris = np.fromfile(sys.argv[3], np.int32).reshape(-1, 3)
        mesh = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(verts),
                                         o3d.utility.Vector3iVector(tris))
        target = int(sys.argv[4])
        seconds, out = median_time(lambda: mesh.simplify_quadric_decimation(target),
                                   int(sys.argv[5]))
        print(json.dumps({'seconds': seconds, 'triangles': len(out.triangles)}))


if __name__ == '__main__':
    main()
