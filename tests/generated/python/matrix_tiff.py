"""The sample-value matrix's rows for TIFF and OME-TIFF files, ImageJ stacks, series of files
and time series of stacks (samplematrix.py).

Most files are written by tifffile; where tifffile could share the reader's mistake (the
sample format's tag, the byte order, ImageJ's layout for stacks over 4 GiB) the row writes
the bytes itself (`own_tiff`). OME has no 16-bit float type (tifffile writes none), so
float16 rows are plain TIFF."""

import os
import struct
import warnings

import numpy as np
import tifffile

from samplematrix import Fixture, Row, stack_values

RNG = np.random.default_rng(128)


def microscope(dtype, shape=(6, 20, 24), low=None, high=None):
    """A noise floor with a bright object, over the type's range (or low..high)."""
    dtype = np.dtype(dtype)
    info = np.iinfo(dtype) if np.issubdtype(dtype, np.integer) else None
    low = info.min if low is None and info else (0.0 if low is None else low)
    high = info.max if high is None and info else (1.0 if high is None else high)
    a = RNG.uniform(low, low + (high - low) * 0.1, shape)
    a[:, 5:12, 6:15] = RNG.uniform(low + (high - low) * 0.6, high, (shape[0], 7, 9))
    a.flat[0], a.flat[1] = low, high
    return a.astype(dtype)


# --- files of the test's own bytes

_TYPES = {"B": 1, "H": 3, "I": 4}


def own_tiff(path, planes, byteorder="<", description=None, pages=None, photometric=1):
    """A classic TIFF of (z, y, x) `planes` (any numpy sample type) in `byteorder`, one page
    per plane with BitsPerSample and SampleFormat as the type says, each page one strip.
    `pages`: how many pages get a header (the planes after them are stored contiguously, as
    ImageJ stores stacks over 4 GiB); `description` goes into the first page."""
    planes = np.asarray(planes)
    z, height, width = planes.shape
    kind = planes.dtype.kind
    bits = planes.dtype.itemsize * 8
    sample_format = {"u": 1, "i": 2, "f": 3}[kind]
    data = planes.astype(planes.dtype.newbyteorder(byteorder)).tobytes()
    plane_bytes = len(data) // z
    pages = z if pages is None else pages
    text = (description.encode() + b"\0") if description else b""
    # Header, then the description, then every plane, then the page headers.
    head = (b"II*\0" if byteorder == "<" else b"MM\0*")
    out = bytearray(head + b"\0\0\0\0")
    text_at = len(out)
    out += text
    if len(out) % 2:
        out += b"\0"
    data_at = len(out)
    out += data
    ifd_offsets = []
    for p in range(pages):
        if len(out) % 2:
            out += b"\0"
        ifd_offsets.append(len(out))
        entries = [(256, "I", width), (257, "I", height), (258, "H", bits), (259, "H", 1),
                   (262, "H", photometric), (273, "I", data_at + p * plane_bytes),
                   (277, "H", 1), (278, "I", height), (279, "I", plane_bytes),
                   (339, "H", sample_format)]
        if p == 0 and text:
            entries.append((270, "TEXT", (text_at, len(text))))
        entries.sort()
        block = struct.pack(byteorder + "H", len(entries))
        for tag, typ, value in entries:
            if typ == "TEXT":
                block += struct.pack(byteorder + "HHII", tag, 2, value[1], value[0])
            elif typ == "H":
                block += struct.pack(byteorder + "HHIHH", tag, 3, 1, value, 0)
            else:
                block += struct.pack(byteorder + "HHII", tag, 4, 1, value)
        block += b"\0\0\0\0"
        out += block
    struct.pack_into(byteorder + "I", out, 4, ifd_offsets[0])
    for p in range(pages - 1):  # each page names the next
        count = struct.unpack_from(byteorder + "H", out, ifd_offsets[p])[0]
        struct.pack_into(byteorder + "I", out, ifd_offsets[p] + 2 + 12 * count, ifd_offsets[p + 1])
    with open(path, "wb") as f:
        f.write(out)


def own(dtype, byteorder="<", **options):
    def write(folder):
        a = microscope(dtype)
        path = os.path.join(folder, "own.tif")
        own_tiff(path, a, byteorder, **options)
        assert (tifffile.imread(path) == a).all()
        return Fixture([path], values=stack_values(a), open="OpenTIFF")
    return write


def imagej_over_4gib(folder):
    """ImageJ's layout for stacks over 4 GiB, at a small size: one page header whose
    description names six images, the six planes one after the other behind it."""
    a = microscope(np.uint16)
    path = os.path.join(folder, "big.tif")
    own_tiff(path, a, ">", pages=1,
             description="ImageJ=1.54f\nimages=6\nslices=6\nunit=micron\nspacing=2.0\nloop=false\n")
    assert (tifffile.imread(path) == a).all()  # tifffile reads the layout so, too
    return Fixture([path], values=stack_values(a), open="OpenTIFF")


# --- files tifffile writes

def tiff(dtype, shape=(6, 20, 24), **options):
    def write(folder):
        a = microscope(dtype, shape)
        path = os.path.join(folder, "stack.tif")
        tifffile.imwrite(path, a, photometric="minisblack", **options)
        assert (tifffile.imread(path) == a).all()
        return Fixture([path], values=stack_values(a), open="OpenTIFF")
    return write


def twelve_bit(folder):
    """12-bit camera values in 16-bit samples, as microscopes write them."""
    a = microscope(np.uint16, low=90, high=4095)
    path = os.path.join(folder, "camera.tif")
    tifffile.imwrite(path, a, photometric="minisblack", compression="zlib")
    return Fixture([path], values=stack_values(a), open="OpenTIFF")


def rgb(dtype, planar=False):
    def write(folder):
        a = np.stack([microscope(dtype) for _ in range(3)], axis=-1)  # z y x s
        path = os.path.join(folder, "rgb.tif")
        if planar:
            # tifffile's default for a (3, y, x) array: one page, each sample a plane.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                tifffile.imwrite(path, np.moveaxis(a[0], -1, 0))
            with tifffile.TiffFile(path) as t:
                assert t.pages[0].planarconfig == 2
            return Fixture([path], values=stack_values(a[:1]), open="OpenTIFF")
        tifffile.imwrite(path, a, photometric="rgb")
        return Fixture([path], values=stack_values(a), open="OpenTIFF")
    return write


def ome(dtype, channels=1, **options):
    def write(folder):
        a = np.stack([microscope(dtype) for _ in range(channels)], axis=1)  # z c y x
        path = os.path.join(folder, "cells.ome.tif")
        tifffile.imwrite(path, a, ome=True, photometric="minisblack",
                         metadata={"axes": "ZCYX", "PhysicalSizeX": 0.2, "PhysicalSizeY": 0.2,
                                   "PhysicalSizeZ": 1.0}, **options)
        return Fixture([path], values=stack_values(np.moveaxis(a, 1, -1)), open="OpenTIFF")
    return write


FIVE = (r"cannot open '.*\.tif': it stores 5 channels and a project holds at most 4: choose "
        r"which with convert's --channels \(for example --channels 1,2,3,5\)")


def five_channels(kind):
    """Five channels, as an OME-TIFF or as an ImageJ hyperstack: refused, naming the count."""
    def write(folder):
        a = np.stack([microscope(np.uint16) for _ in range(5)], axis=1)  # z c y x
        path = os.path.join(folder, f"five.{kind}.tif")
        if kind == "ome":
            tifffile.imwrite(path, a, ome=True, photometric="minisblack", metadata={"axes": "ZCYX"})
        else:
            tifffile.imwrite(path, a, imagej=True, metadata={"axes": "ZCYX"})
        return Fixture([path], refused=FIVE, open="OpenTIFF")
    return write


def imagej(dtype, axes="ZYX"):
    def write(folder):
        if axes == "ZCYX":
            a = np.stack([microscope(dtype) for _ in range(2)], axis=1)
            values = stack_values(np.moveaxis(a, 1, -1))
        else:
            a = microscope(dtype)
            values = stack_values(a)
        path = os.path.join(folder, "imagej.tif")
        tifffile.imwrite(path, a, imagej=True, resolution=(5.0, 5.0),
                         metadata={"axes": axes, "spacing": 1.5, "unit": "um"})
        return Fixture([path], values=values, open="OpenTIFF")
    return write


def time_series(last_planes=6, dtype=np.uint8):
    """A time-lapse folder of ImageJ stacks, one file per time point; with `last_planes`
    below 6 the acquisition stopped during the last stack."""
    def write(folder):
        stacks = [microscope(dtype, (6 if t < 3 else last_planes, 16, 20)) for t in range(4)]
        paths = []
        for t, a in enumerate(stacks):
            paths.append(os.path.join(folder, f"t{t:03d}.tif"))
            tifffile.imwrite(paths[-1], a, imagej=True, metadata={"axes": "ZYX"})
        if last_planes != 6:
            return Fixture(paths, refused=r"cannot open '.*/t003\.tif': it holds "
                           r"4 planes, the first file of the list, '.*/t000\.tif', 6;",
                           open="OpenTIFFs", stack=True)
        values = np.stack(stacks)[..., np.newaxis]
        return Fixture(paths, values=values, open="OpenTIFFs", stack=True)
    return write


def slice_series(folder):
    """A folder of single-page files, one per z-slice."""
    a = microscope(np.uint16)
    paths = []
    for z, plane in enumerate(a):
        paths.append(os.path.join(folder, f"slice_z{z:03d}.tif"))
        tifffile.imwrite(paths[-1], plane, photometric="minisblack")
    return Fixture(paths, values=stack_values(a), open="OpenTIFFs")


def with_thumbnail(folder):
    """A stack with a preview page at its end, marked as a reduced-resolution image."""
    a = microscope(np.uint16)
    path = os.path.join(folder, "preview.tif")
    with tifffile.TiffWriter(path) as w:
        for plane in a:
            w.write(plane, photometric="minisblack", contiguous=False)
        w.write((a[0, ::4, ::4] >> 8).astype(np.uint8), photometric="minisblack", subfiletype=1)
    return Fixture([path], values=stack_values(a), open="OpenTIFF")


def odd_page(folder):
    """One 8-bit page among 16-bit ones."""
    a = microscope(np.uint16)
    path = os.path.join(folder, "odd.tif")
    with tifffile.TiffWriter(path) as w:
        for z, plane in enumerate(a):
            w.write(plane if z != 2 else (plane >> 8).astype(np.uint8), photometric="minisblack",
                    contiguous=False)
    return Fixture([path], refused=r"cannot open '.*odd\.tif': page 3 of 6 "
                   r"holds 24 x 20 pixels of 8-bit unsigned, the stack's other pages 24 x 20 "
                   r"pixels of 16-bit unsigned", open="OpenTIFF")


def damaged_strip(folder):
    """A deflate stack whose fourth strip of its second page has bytes flipped."""
    a = microscope(np.uint16, (4, 64, 64))
    path = os.path.join(folder, "damaged.tif")
    tifffile.imwrite(path, a, photometric="minisblack", compression="zlib", rowsperstrip=8)
    with tifffile.TiffFile(path) as t:
        at, count = t.pages[1].dataoffsets[3], t.pages[1].databytecounts[3]
    with open(path, "r+b") as f:
        f.seek(at + 2)
        damaged = bytes(b ^ 0x5A for b in f.read(count - 6))
        f.seek(at + 2)
        f.write(damaged)
    return Fixture([path], refused=r"'.*damaged\.tif' is damaged: page 2 of 4, "
                   r"strip 4 of 8 does not decode \(.+\)", open="OpenTIFF")


def text_named_tif(folder):
    path = os.path.join(folder, "notes.tif")
    with open(path, "w") as f:
        f.write("acquisition notes: 20 slices, 0.5 um\n")
    return Fixture([path], refused=r"cannot open '.*notes\.tif': it is a text "
                   r"file, not a TIFF file \(it begins \"acquisition note\"\)", open="OpenTIFF")


def lying_sides(folder):
    """A page header declaring 2,000,000,000 pixels a side (one strip per row)."""
    path = os.path.join(folder, "lie.tif")
    tifffile.imwrite(path, np.zeros((64, 64), np.uint8), rowsperstrip=1, photometric="minisblack")
    with tifffile.TiffFile(path) as t:
        offsets = [t.pages[0].tags[tag].valueoffset for tag in (256, 257)]
    with open(path, "r+b") as f:
        for at in offsets:
            f.seek(at)
            f.write(struct.pack("<I", 2000000000))
    return Fixture([path], refused=r"cannot open '.*lie\.tif': its first page "
                   r"declares 2000000000 x 2000000000 pixels, which libtiff cannot read: .+",
                   open="OpenTIFF")


def refused(dtype, pattern, writer="tiff"):
    def write(folder):
        a = microscope(dtype)
        path = os.path.join(folder, "refused.tif")
        if writer == "ome":
            tifffile.imwrite(path, a, ome=True, photometric="minisblack")
        else:
            tifffile.imwrite(path, a, photometric="minisblack")
        return Fixture([path], refused=pattern, open="OpenTIFF")
    return write


FLOAT64 = (r"cannot open '.*refused\.tif': its samples are 64-bit floating "
           r"point, which a project cannot hold \(it holds 8-, 16- and 32-bit integers and 16- "
           r"and 32-bit floating point\); save the image as 32-bit floating point or 16-bit "
           r"integers")

# int32 values within float's 24-bit mantissa convert exactly; larger ones round as floats do.
INT32 = dict(low=-16_000_000, high=16_000_000)


def tiff_int32(byteorder="<", ome=False):
    def write(folder):
        a = microscope(np.dtype(byteorder + "i4"), **INT32)
        path = os.path.join(folder, "int32.ome.tif" if ome else "int32.tif")
        tifffile.imwrite(path, a, photometric="minisblack", ome=ome,
                         metadata={"axes": "ZYX"} if ome else {})
        return Fixture([path], values=stack_values(a.astype(np.int64)), open="OpenTIFF")
    return write


ROWS = [
    Row("TIFF uint8", tiff(np.uint8)),
    Row("TIFF int8", tiff(np.int8)),
    Row("TIFF uint16", tiff(np.uint16)),
    Row("TIFF int16", tiff(np.int16)),
    Row("TIFF uint32", tiff(np.uint32)),
    Row("TIFF int32", tiff_int32()),
    Row("TIFF float16", tiff(np.float16)),
    Row("TIFF float32", tiff(np.float32)),
    Row("TIFF float64 (refused)", refused(np.float64, FLOAT64)),
    Row("TIFF big-endian uint16", tiff(np.dtype(">u2"))),
    Row("TIFF big-endian int16", tiff(np.dtype(">i2"))),
    Row("TIFF big-endian uint32", tiff(np.dtype(">u4"))),
    Row("TIFF big-endian int32", tiff_int32(">")),
    Row("TIFF big-endian float16", tiff(np.dtype(">f2"))),
    Row("TIFF big-endian float32", tiff(np.dtype(">f4"))),
    Row("TIFF 12-in-16, deflate", twelve_bit),
    Row("TIFF int16, deflate with predictor", tiff(np.int16, compression="zlib", predictor=True)),
    Row("TIFF float32, LZMA", tiff(np.float32, compression="lzma")),
    Row("TIFF uint8 RGB, interleaved", rgb(np.uint8)),
    Row("TIFF uint16 RGB, interleaved", rgb(np.uint16)),
    Row("TIFF uint8, 3 planes tifffile writes as one planar page", rgb(np.uint8, planar=True)),
    Row("TIFF own bytes: big-endian int16", own(np.int16, ">")),
    Row("TIFF own bytes: int8", own(np.int8)),
    Row("TIFF own bytes: big-endian float16", own(np.float16, ">")),
    Row("TIFF own bytes: big-endian uint32", own(np.uint32, ">")),
    Row("ImageJ own bytes: layout of stacks over 4 GiB", imagej_over_4gib),
    Row("ImageJ uint8", imagej(np.uint8)),
    Row("ImageJ uint16", imagej(np.uint16)),
    Row("ImageJ int16", imagej(np.int16)),
    Row("ImageJ float32", imagej(np.float32)),
    Row("ImageJ int16 hyperstack, 2 channels", imagej(np.int16, "ZCYX")),
    Row("OME-TIFF uint8", ome(np.uint8)),
    Row("OME-TIFF int8", ome(np.int8)),
    Row("OME-TIFF uint16, 2 channels", ome(np.uint16, 2)),
    Row("OME-TIFF int16, 3 channels", ome(np.int16, 3)),
    Row("OME-TIFF big-endian int16", ome(np.dtype(">i2"), byteorder=">")),
    Row("OME-TIFF uint16, 4 channels", ome(np.uint16, 4)),
    Row("OME-TIFF uint16, 5 channels (refused)", five_channels("ome")),
    Row("ImageJ uint16 hyperstack, 5 channels (refused)", five_channels("imagej")),
    Row("OME-TIFF uint32", ome(np.uint32)),
    Row("OME-TIFF int32", tiff_int32(ome=True)),
    Row("OME-TIFF float32, deflate", ome(np.float32, compression="zlib")),
    Row("OME-TIFF float64 (refused)", refused(np.float64, FLOAT64, "ome")),
    Row("TIFF series of single-page files", slice_series),
    Row("TIFF time series of ImageJ stacks", time_series()),
    Row("TIFF time series whose last stack is short (refused)", time_series(4)),
    Row("TIFF stack with a reduced-resolution preview page", with_thumbnail),
    Row("TIFF one 8-bit page among 16-bit pages (refused)", odd_page),
    Row("TIFF deflate with a damaged strip (refused)", damaged_strip),
    Row("TIFF that is a text file (refused)", text_named_tif),
    Row("TIFF declaring 2e9 pixels a side (refused)", lying_sides),
]
