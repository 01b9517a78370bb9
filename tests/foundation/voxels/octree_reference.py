"""Reference selection of an octree view, in single precision with numpy.

Reads a JSON file (argv[1]) with the culling matrix (16 floats, column-major), the eye in
object space, the root box, K, the pyramid height, the block size, "blockStop" and the lod
scale. Prints the ids of the blocks a converged adaptive selection draws, one per line: the
blocks reached through refining ancestors that do not refine themselves or have no children.

The frustum is built from the matrix's rows (right, left, bottom, top, far, near planes,
normalised; corners where three planes meet); a box meets it unless all its corners are
behind one plane or all frustum corners lie beyond one of its faces. The projected
resolution is the median over the axes of block size / atan(extent / signed distance).
"""
import json
import sys

import numpy as np

f32 = np.float32


def frustum(matrix):
    m = np.array(matrix, dtype=f32).reshape(4, 4)  # m[column][row]
    rows = [m[:, r] for r in range(4)]
    r0, r1, r2, r3 = rows
    planes = [r3 - r0, r3 + r0, r3 + r1, r3 - r1, r3 - r2, r3 + r2]
    planes = [p / np.sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) for p in planes]
    triples = [(1, 2, 4), (0, 2, 4), (0, 3, 4), (1, 3, 4), (1, 2, 5), (0, 2, 5), (0, 3, 5), (1, 3, 5)]
    corners = []
    for a, b, c in triples:
        pa, pb, pc = planes[a], planes[b], planes[c]
        bc = np.cross(pb[:3], pc[:3])
        den = pa[0] * bc[0] + pa[1] * bc[1] + pa[2] * bc[2]
        if den == 0:
            corners.append(np.zeros(3, dtype=f32))
            continue
        ca = np.cross(pc[:3], pa[:3])
        ab = np.cross(pa[:3], pb[:3])
        corners.append(-(pa[3] * bc + pb[3] * ca + pc[3] * ab) / den)
    return planes, np.array(corners, dtype=f32)


def meets(planes, corners, lo, hi):
    box_corners = np.array([[x, y, z] for x in (lo[0], hi[0]) for y in (lo[1], hi[1])
                            for z in (lo[2], hi[2])], dtype=f32)
    for p in planes:
        values = box_corners[:, 0] * p[0] + box_corners[:, 1] * p[1] + box_corners[:, 2] * p[2] + p[3]
        if not np.any(values >= 0):
            return False
    for axis in range(3):
        if np.all(corners[:, axis] > hi[axis]) or np.all(corners[:, axis] < lo[axis]):
            return False
    return True


def resolution(eye, lo, hi, block):
    centre = (lo + hi) * f32(0.5)
    half = (hi - lo) * f32(0.5)
    d = np.abs(eye - centre) - half
    outside = np.maximum(d, f32(0))
    o = outside
    t = np.sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]) + min(max(d[0], d[1], d[2]), f32(0))
    if not t >= 0:
        return f32(0)
    extent = hi - lo
    r = [f32(block[i]) / np.arctan(extent[i] / t) for i in range(3)]
    rx, ry, rz = r
    return max(min(rz, max(ry, rx)), min(ry, rx))


def child_box(lo, hi, i, k):
    c = (lo + hi) * f32(0.5)
    lo, hi = lo.copy(), hi.copy()
    for axis in range(3 if k == 8 else 2):
        if i & (1 << axis):
            lo[axis] = c[axis]
        else:
            hi[axis] = c[axis]
    return lo, hi


def main():
    with open(sys.argv[1]) as f:
        v = json.load(f)
    planes, corners = frustum(v["matrix"])
    eye = np.array(v["eye"], dtype=f32)
    k, height = v["K"], v["height"]
    count = (k ** (height + 1) - 1) // (k - 1)
    threshold = f32(v["blockStop"]) * f32(v["lodScale"])
    drawn = []

    def visit(b, lo, hi):
        refines = meets(planes, corners, lo, hi) and resolution(eye, lo, hi, v["blockSize"]) <= threshold
        first = b * k + 1
        if not refines or first >= count:
            drawn.append(b)
            return
        for i in range(k):
            clo, chi = child_box(lo, hi, i, k)
            visit(first + i, clo, chi)

    visit(0, np.array(v["min"], dtype=f32), np.array(v["max"], dtype=f32))
    print("\n".join(str(b) for b in sorted(drawn)))


main()
