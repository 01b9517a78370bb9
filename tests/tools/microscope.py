"""Stacks as a microscope writes them, for tests: anisotropic voxels named in the TIFF's
ImageJ description, a noise floor in place of zeros, 8-bit, 12-bit-in-16 or 16-bit samples,
one to three channels, and equally bright round objects spread over every depth.

Everything is seeded: the same arguments give the same bytes. A stack of 256 x 256 x 60 with
25 objects takes well under a second.

As a module:
  volume, objects = microscope.make(shape=(60, 256, 256), voxel=(0.5, 0.5, 2.0), ...)
  microscope.write(path, volume, voxel)            # ImageJ TIFF, axes ZYX or ZCYX
As a program (/usr/bin/python3 microscope.py ...):
  microscope.py stack OUT.tif [--shape Z,Y,X] [--voxel X,Y,Z] [--bits 8|12|16]
                [--channels N] [--objects N] [--radius UM] [--floor poisson|gaussian]
                [--floor-mean M] [--floor-sd S] [--amplitude A] [--blur X,Y,Z]
                [--seed N]
      writes OUT.tif and OUT.tif.json (the objects: centre in voxels from the volume's
      corner and in micrometres, radius, channel, peak above the floor)
  microscope.py standard DIR
      writes the set the tests share (see STANDARD), each with its .json
  microscope.py tubes OUT.tif [--amplitude A]
      writes tubes of 16, 8 and 4 um lying on a floor (see tubes()), 16-bit, 320 x 240 x 40
      voxels of 0.5 x 0.5 x 1 um, and OUT.tif.json (the tubes: diameter, axis, middle)

The voxel size is given x, y, z, as a person reads it off the microscope; shapes and arrays
are z, y, x as numpy and tifffile hold them.
"""
import argparse
import json
import os
import sys

import numpy as np

# Brightness above the floor that a well exposed object reaches, per sample depth.
AMPLITUDE = {8: 150.0, 12: 2400.0, 16: 40000.0}
LARGEST = {8: 255, 12: 4095, 16: 65535}

# The stacks the tests share: name -> keyword arguments of make().
STANDARD = {
    "confocal8": dict(shape=(60, 256, 256), voxel=(0.5, 0.5, 2.0), bits=8),
    "confocal16": dict(shape=(60, 256, 256), voxel=(0.5, 0.5, 2.0), bits=16),
    "camera12": dict(shape=(40, 192, 160), voxel=(0.3, 0.7, 1.9), bits=12, channels=2),
    "lightsheet3c": dict(shape=(32, 128, 128), voxel=(0.5, 0.5, 2.0), bits=16, channels=3,
                         objects=16, floor="gaussian", floor_mean=100.0, floor_sd=12.0),
}


def layout(shape, voxel, count, radius, rng):
    """Object centres (z, y, x in voxels): a grid over the picture plane, so that a maximum
    projection shows each apart, with depths spread evenly from the top to the bottom of the
    stack and shuffled over the grid, so that depth does not follow the place in the plane."""
    nz, ny, nx = shape
    vx, vy, vz = voxel
    columns = int(np.ceil(np.sqrt(count)))
    rows = int(np.ceil(count / columns))
    ys = (np.arange(rows) + 0.5) * ny / rows
    xs = (np.arange(columns) + 0.5) * nx / columns
    cells = [(y, x) for y in ys for x in xs][:count]
    # Keep the whole object inside the stack in z where the stack is deep enough for it.
    rz = radius / vz
    low, high = min(rz, (nz - 1) / 2.0), max(nz - 1 - rz, (nz - 1) / 2.0)
    depths = np.linspace(low, high, count) if count > 1 else np.array([(nz - 1) / 2.0])
    rng.shuffle(depths)
    # A little jitter in the plane, less than a tenth of a cell.
    jitter = rng.uniform(-0.1, 0.1, (count, 2)) * np.array([ny / rows, nx / columns])
    return [(float(z), float(y + j[0]), float(x + j[1]))
            for z, (y, x), j in zip(depths, cells, jitter)]


def make(shape=(60, 256, 256), voxel=(0.5, 0.5, 2.0), bits=8, channels=1, objects=25,
         radius=4.0, floor="poisson", floor_mean=12.0, floor_sd=None, amplitude=None,
         blur=None, seed=20261230):
    """The volume (z, y, x, or z, c, y, x with more than one channel; uint8 for 8 bits, else
    uint16) and the list of its objects. Objects are balls `radius` micrometres across in
    physical space (so flatter in voxels where z is coarser), flat-topped with a soft rim,
    each `amplitude` above the floor before noise. Channel c holds the same objects at
    1 / (1 + c/2) of the brightness, with noise of its own. The floor is Poisson of mean
    `floor_mean` (signal included: shot noise), or Gaussian of `floor_sd` added to it.
    `blur` (x, y, z in micrometres, the standard deviations of a Gaussian point spread)
    blurs the objects before the noise, as an objective does: wider in z than across."""
    if bits not in AMPLITUDE:
        raise ValueError("bits must be 8, 12 or 16")
    if not 1 <= channels <= 3:
        raise ValueError("one to three channels")
    rng = np.random.default_rng(seed)
    nz, ny, nx = shape
    vx, vy, vz = voxel
    peak = AMPLITUDE[bits] if amplitude is None else float(amplitude)
    sd = floor_mean / 4.0 if floor_sd is None else float(floor_sd)
    centres = layout(shape, voxel, objects, radius, rng)

    signal = np.zeros(shape, np.float32)
    reach = np.array([radius / vz, radius / vy, radius / vx]) * 1.25
    for centre in centres:
        lo = [max(0, int(np.floor(c - r))) for c, r in zip(centre, reach)]
        hi = [min(n, int(np.ceil(c + r)) + 1) for c, r, n in zip(centre, reach, shape)]
        if any(h <= l for l, h in zip(lo, hi)):
            continue
        z, y, x = np.ogrid[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        # Distance from the centre in micrometres, as a fraction of the radius.
        d = np.sqrt(((z - centre[0]) * vz) ** 2 + ((y - centre[1]) * vy) ** 2 +
                    ((x - centre[2]) * vx) ** 2) / radius
        # Flat to 0.7 of the radius, then a smooth fall to zero at the radius.
        t = np.clip((1.0 - d) / 0.3, 0.0, 1.0)
        part = signal[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        np.maximum(part, peak * t * t * (3.0 - 2.0 * t), out=part)

    if blur is not None:
        from scipy import ndimage
        sigma = [b / v for b, v in zip((blur[2], blur[1], blur[0]), (vz, vy, vx))]
        signal = ndimage.gaussian_filter(signal, sigma, mode="constant")

    dtype = np.uint8 if bits == 8 else np.uint16
    planes = []
    for c in range(channels):
        mean = floor_mean + signal / (1.0 + c / 2.0)
        if floor == "poisson":
            noisy = rng.poisson(mean).astype(np.float64)
        elif floor == "gaussian":
            noisy = mean + rng.normal(0.0, sd, shape)
        else:
            raise ValueError("floor must be poisson or gaussian")
        planes.append(np.clip(np.rint(noisy), 0, LARGEST[bits]).astype(dtype))
    volume = planes[0] if channels == 1 else np.stack(planes, axis=1)

    listed = []
    for i, (z, y, x) in enumerate(centres):
        for c in range(channels):
            listed.append({
                "index": i, "channel": c,
                "voxel": [x, y, z],
                "micrometres": [x * vx, y * vy, z * vz],
                "radius_um": radius,
                "peak": peak / (1.0 + c / 2.0),
            })
    return volume, listed


def write(path, volume, voxel, unit="um"):
    """An ImageJ hyperstack: the pixel size as the resolution (pixels per unit), the z step as
    "spacing", the unit as "unit"; a 4-D volume is z, c, y, x."""
    import tifffile
    vx, vy, vz = voxel
    axes = "ZYX" if volume.ndim == 3 else "ZCYX"
    tifffile.imwrite(path, volume, imagej=True, resolution=(1.0 / vx, 1.0 / vy),
                     metadata={"spacing": vz, "unit": unit, "axes": axes})


def stack(path, **options):
    """Writes the stack and its objects' list (PATH.json); returns the list's header."""
    volume, objects = make(**options)
    voxel = options.get("voxel", (0.5, 0.5, 2.0))
    write(path, volume, voxel)
    header = {
        "shape_zyx": list(volume.shape[:1] + volume.shape[-2:]),
        "channels": 1 if volume.ndim == 3 else volume.shape[1],
        "voxel_xyz": list(voxel),
        "bits": options.get("bits", 8),
        "floor": options.get("floor", "poisson"),
        "floor_mean": options.get("floor_mean", 12.0),
        "objects": objects,
    }
    with open(path + ".json", "w") as out:
        json.dump(header, out, indent=1)
    return header


def tubes(shape=(40, 240, 320), voxel=(0.5, 0.5, 1.0), bits=16, diameters=(16.0, 8.0, 4.0),
          floor_um=6.0, floor_share=0.4, floor_mean=100.0, amplitude=None, blur=(0.3, 0.3, 0.6),
          seed=20261230):
    """Tubes lying on a floor: a slab `floor_um` deep at the bottom of the stack (its first
    planes), `floor_share` as bright as the tubes, and on it, along x, one tube of each
    diameter (micrometres), each in its own stretch of x (so that a view from the front, along
    y, sees each apart) and further back in y than the one before; blurred by a point spread
    (x, y, z deviations in micrometres) over a Poisson floor of mean `floor_mean`. Returns the
    volume (z, y, x) and the tubes: diameter, axis (y and z, in voxels from the volume's
    corner as voxel centres count), the x stretch in voxels and its middle."""
    from scipy import ndimage
    rng = np.random.default_rng(seed)
    nz, ny, nx = shape
    vx, vy, vz = voxel
    peak = AMPLITUDE[bits] if amplitude is None else float(amplitude)
    z = (np.arange(nz) + 0.5) * vz
    y = (np.arange(ny) + 0.5) * vy
    solid = np.zeros(shape, np.float32)
    solid[z < floor_um] = floor_share
    zz, yy = np.meshgrid(z, y, indexing="ij")
    count = len(diameters)
    stretch = nx // count
    listed = []
    for i, d in enumerate(diameters):
        cy = (i + 1.0) * ny * vy / (count + 1.0)
        cz = floor_um + d / 2.0
        inside = (zz - cz) ** 2 + (yy - cy) ** 2 <= (d / 2.0) ** 2
        first, last = i * stretch + stretch // 8, (i + 1) * stretch - stretch // 8
        solid[:, :, first:last][inside] = 1.0
        listed.append({"diameter_um": d, "axis_voxel": [cy / vy - 0.5, cz / vz - 0.5],
                       "x_voxels": [first, last], "middle_voxel": [(first + last - 1) / 2.0,
                                                                   cy / vy - 0.5, cz / vz - 0.5]})
    if blur is not None:
        sigma = [b / v for b, v in zip((blur[2], blur[1], blur[0]), (vz, vy, vx))]
        solid = ndimage.gaussian_filter(solid, sigma, mode="nearest")
    noisy = rng.poisson(floor_mean + peak * solid).astype(np.float64)
    dtype = np.uint8 if bits == 8 else np.uint16
    volume = np.clip(np.rint(noisy), 0, LARGEST[bits]).astype(dtype)
    return volume, listed


def standard(folder):
    os.makedirs(folder, exist_ok=True)
    for name, options in STANDARD.items():
        stack(os.path.join(folder, name + ".tif"), **options)


def main(argv):
    parser = argparse.ArgumentParser(prog="microscope.py")
    sub = parser.add_subparsers(dest="command", required=True)
    one = sub.add_parser("stack")
    one.add_argument("out")
    triple = lambda kind: lambda text: tuple(kind(v) for v in text.split(","))
    one.add_argument("--shape", type=triple(int), default=(60, 256, 256))
    one.add_argument("--voxel", type=triple(float), default=(0.5, 0.5, 2.0))
    one.add_argument("--bits", type=int, default=8, choices=(8, 12, 16))
    one.add_argument("--channels", type=int, default=1, choices=(1, 2, 3))
    one.add_argument("--objects", type=int, default=25)
    one.add_argument("--radius", type=float, default=4.0)
    one.add_argument("--floor", default="poisson", choices=("poisson", "gaussian"))
    one.add_argument("--floor-mean", type=float, default=12.0)
    one.add_argument("--floor-sd", type=float, default=None)
    one.add_argument("--amplitude", type=float, default=None)
    one.add_argument("--blur", type=triple(float), default=None)
    one.add_argument("--seed", type=int, default=20261230)
    many = sub.add_parser("standard")
    many.add_argument("folder")
    lying = sub.add_parser("tubes")
    lying.add_argument("out")
    lying.add_argument("--amplitude", type=float, default=1500.0)
    args = parser.parse_args(argv)
    if args.command == "standard":
        standard(args.folder)
        return 0
    if args.command == "tubes":
        volume, listed = tubes(amplitude=args.amplitude)
        write(args.out, volume, (0.5, 0.5, 1.0))
        with open(args.out + ".json", "w") as out:
            json.dump({"voxel_xyz": [0.5, 0.5, 1.0], "tubes": listed}, out, indent=1)
        return 0
    if len(args.shape) != 3 or len(args.voxel) != 3 or min(args.voxel) <= 0:
        parser.error("--shape and --voxel take three values, voxel sizes above zero")
    stack(args.out, shape=args.shape, voxel=args.voxel, bits=args.bits,
          channels=args.channels, objects=args.objects, radius=args.radius, floor=args.floor,
          floor_mean=args.floor_mean, floor_sd=args.floor_sd, amplitude=args.amplitude,
          blur=args.blur, seed=args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
