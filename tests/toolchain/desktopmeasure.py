"""Outside answers for the desktop measuring test, from the demo's own TIFF pages (numpy, scipy,
tifffile) and from the window's screenshots (PIL).

  blobs FOLDER          one line "x y z r" per blob: scipy.ndimage's intensity-weighted centre
                        (column, row, page) of each connected region above 120 of at least
                        1000 voxels, and the radius of a ball of its volume
  box FOLDER|STACK.tif X0 Y0 Z0 X1 Y1 Z1 [STEP]
                        "count mean" of the voxels whose centres lie in the box from corner
                        (X0, Y0, Z0) to corner (X1, Y1, Z1) (voxel i spans [i, i + 1)); with
                        STEP, of the voxels of the cells of STEP voxels a side (a coarser
                        level's texels) whose centres lie in it; then the mean on the 0-255
                        scale of the samples' range (16-bit samples divided by 257, rounded)
  grey PNG X Y...       the grey value (0-255) of each pixel of a screenshot, one line
  rgb PNG X Y...        "r g b" of each pixel of a screenshot, one line each
  objects JSON          "x y z" (voxels) of each object a microscope stack's JSON lists
"""
import glob
import sys

import numpy as np


def volume(folder):
    import tifffile
    if folder.endswith(".tif"):  # one stack (z, y, x), as a microscope writes it
        return tifffile.imread(folder)
    pages = sorted(glob.glob(folder + "/slice_*.tif"))
    return np.stack([tifffile.imread(p) for p in pages])  # z, y, x


def blobs(folder):
    from scipy import ndimage
    v = volume(folder)
    labels, n = ndimage.label(v > 120)
    index = np.arange(1, n + 1)
    sizes = np.bincount(labels.ravel(), minlength=n + 1)[1:]
    keep = index[sizes >= 1000]
    # Each kept region's centre from the voxels of its own bounding box: the demo has some
    # twenty thousand regions above the level, and a centre over the whole volume per label
    # costs seconds.
    boxes = ndimage.find_objects(labels)
    for k in keep:
        part = boxes[k - 1]
        z, y, x = (c + s.start for c, s in zip(
            ndimage.center_of_mass(v[part], labels[part], k), part))
        r = (3.0 * sizes[k - 1] / (4.0 * np.pi)) ** (1.0 / 3.0)
        print(f"{x:.3f} {y:.3f} {z:.3f} {r:.2f}")


def box(folder, lower, upper, step):
    v = volume(folder)
    ranges = []
    for axis, (a, b) in enumerate(zip(lower, upper)):
        n = v.shape[2 - axis] // step
        first = max(0, int(np.ceil(a / step - 0.5)))
        last = min(n - 1, int(np.floor(b / step - 0.5)))
        ranges.append(slice(first * step, (last + 1) * step))
    x, y, z = ranges
    inside = v[z, y, x].astype(np.float64)
    # The statistics' scale: 256 steps over the samples' range (16-bit samples to the nearest
    # 257th), as the view's histogram bins them.
    shown = np.round(inside / 257.0) if v.dtype == np.uint16 else inside
    print(f"{inside.size} {inside.mean():.6f} {shown.mean():.6f}")


def grey(png, points):
    from PIL import Image
    image = np.asarray(Image.open(png).convert("L"))
    print(" ".join(str(int(image[y, x])) for x, y in points))


def rgb(png, points):
    from PIL import Image
    image = np.asarray(Image.open(png).convert("RGB"))
    for x, y in points:
        print(" ".join(str(int(c)) for c in image[y, x]))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "blobs":
        blobs(sys.argv[2])
    elif command == "box":
        corners = [float(a) for a in sys.argv[3:9]]
        box(sys.argv[2], corners[0:3], corners[3:6], int(sys.argv[9]) if len(sys.argv) > 9 else 1)
    elif command == "grey":
        numbers = [int(a) for a in sys.argv[3:]]
        grey(sys.argv[2], list(zip(numbers[0::2], numbers[1::2])))
    elif command == "rgb":
        numbers = [int(a) for a in sys.argv[3:]]
        rgb(sys.argv[2], list(zip(numbers[0::2], numbers[1::2])))
    elif command == "objects":
        import json
        for o in json.load(open(sys.argv[2]))["objects"]:
            print(*o["voxel"])
    else:
        sys.exit("unknown command " + command)
