"""Outside answers for the desktop measuring test, from the demo's own TIFF pages (numpy, scipy,
tifffile) and from the window's screenshots (PIL).

  blobs FOLDER          one line "x y z r" per blob: scipy.ndimage's intensity-weighted centre
                        (column, row, page) of each connected region above 120 of at least
                        1000 voxels, and the radius of a ball of its volume
  box FOLDER X0 Y0 Z0 X1 Y1 Z1
                        "count mean" of the voxels with X0 <= x < X1, and so on
  grey PNG X Y...       the grey value (0-255) of each pixel of a screenshot, one line
  rgb PNG X Y...        "r g b" of each pixel of a screenshot, one line each
"""
import glob
import sys

import numpy as np


def volume(folder):
    import tifffile
    pages = sorted(glob.glob(folder + "/slice_*.tif"))
    return np.stack([tifffile.imread(p) for p in pages])  # z, y, x


def blobs(folder):
    from scipy import ndimage
    v = volume(folder)
    labels, n = ndimage.label(v > 120)
    index = np.arange(1, n + 1)
    sizes = np.bincount(labels.ravel(), minlength=n + 1)[1:]
    keep = index[sizes >= 1000]
    for k, (z, y, x) in zip(keep, ndimage.center_of_mass(v, labels, keep)):
        r = (3.0 * sizes[k - 1] / (4.0 * np.pi)) ** (1.0 / 3.0)
        print(f"{x:.3f} {y:.3f} {z:.3f} {r:.2f}")


def box(folder, x0, y0, z0, x1, y1, z1):
    v = volume(folder)[z0:z1, y0:y1, x0:x1].astype(np.float64)
    print(f"{v.size} {v.mean():.6f}")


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
        box(sys.argv[2], *[int(a) for a in sys.argv[3:9]])
    elif command == "grey":
        numbers = [int(a) for a in sys.argv[3:]]
        grey(sys.argv[2], list(zip(numbers[0::2], numbers[1::2])))
    elif command == "rgb":
        numbers = [int(a) for a in sys.argv[3:]]
        rgb(sys.argv[2], list(zip(numbers[0::2], numbers[1::2])))
    else:
        sys.exit("unknown command " + command)
