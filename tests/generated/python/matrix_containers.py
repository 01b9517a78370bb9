"""The sample-value matrix's rows for PNG series (PNG_ROWS), Imaris (.ims) and OME-Zarr files
(ROWS) (samplematrix.py); each list is a test of its own, so that the two run side by side."""

import os
import re
import struct
import zlib

import numpy as np

from samplematrix import Fixture, Row, stack_values

RNG = np.random.default_rng(328)


# --- PNG: bytes of the test's own

def png_bytes(pixels, bit_depth, colour_type, palette=None):
    """A PNG written byte by byte: its samples big-endian and its packed samples leftmost in
    the high bits, as the format stores them, so that no library that might share the reader's
    mistake stands between the test and the file."""
    height, width = pixels.shape[:2]
    if bit_depth < 8:
        per_byte = 8 // bit_depth
        padded = np.zeros((height, -(-width // per_byte) * per_byte), np.uint8)
        padded[:, :width] = pixels
        groups = padded.reshape(height, -1, per_byte).astype(np.uint16)
        shifts = bit_depth * np.arange(per_byte - 1, -1, -1)
        rows = (groups << shifts).sum(axis=2).astype(np.uint8)
    else:
        sample = ">u2" if bit_depth == 16 else "u1"
        rows = pixels.astype(sample).reshape(height, -1)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    extra = chunk(b"PLTE", palette.astype(np.uint8).tobytes()) if palette is not None else b""
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# Channels per PNG colour type: grey, RGB, palette, grey+alpha, RGBA.
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png_series(bit_depth, colour_type, planes=3, high=None):
    """Planes of one colour type and depth; `high`: the largest sample (12-bit data in
    16-bit files)."""
    def write(folder):
        channels = PNG_CHANNELS[colour_type]
        top = (1 << bit_depth) - 1 if high is None else high
        shape = (planes, 12, 10) + ((channels,) if channels > 1 else ())
        a = RNG.integers(0, top + 1, shape)
        a.flat[0], a.flat[1] = 0, top
        palette = None
        values = a
        if colour_type == 3:
            palette = RNG.integers(0, 256, (1 << bit_depth, 3))
            values = palette[a]
        paths = []
        for k in range(planes):
            path = os.path.join(folder, f"p{k + 1}.png")
            with open(path, "wb") as f:
                f.write(png_bytes(a[k], bit_depth, colour_type, palette))
            paths.append(path)
        return Fixture(paths, values=stack_values(values), open="OpenPNGs")
    return write


def text_named(extension, refusal, opener):
    """A text file named as an image of a format: refused as no file of the format."""
    def write(folder):
        path = os.path.join(folder, "notes" + extension)
        with open(path, "w") as f:
            f.write("acquisition notes, not an image\n")
        return Fixture([path], refused="notes" + re.escape(extension) + "'" + refusal,
                       open=opener)
    return write


PNG_ROWS = [
    Row("PNG 8-bit grey", png_series(8, 0)),
    Row("PNG 16-bit grey", png_series(16, 0)),
    Row("PNG 12-bit data in 16-bit grey", png_series(16, 0, high=4095)),
    Row("PNG 8-bit grey+alpha", png_series(8, 4)),
    Row("PNG 16-bit grey+alpha", png_series(16, 4)),
    Row("PNG 8-bit RGB", png_series(8, 2)),
    Row("PNG 16-bit RGB", png_series(16, 2)),
    Row("PNG 8-bit RGBA", png_series(8, 6)),
    Row("PNG 16-bit RGBA", png_series(16, 6)),
    Row("PNG 8-bit palette", png_series(8, 3)),
    Row("PNG 4-bit palette", png_series(4, 3)),
    Row("PNG 1-bit grey", png_series(1, 0)),
    Row("PNG 4-bit grey", png_series(4, 0)),
    Row("PNG: a text file named .png",
        text_named(".png", r" is not a PNG file: it does not begin with the PNG signature",
                   "OpenPNGs")),
]


# --- Imaris (.ims) by h5py and OME-Zarr by zarr: microscope-like stacks

def microscope(dtype, shape, low=None, high=None):
    """A noise floor with a bright object across the type's range (or low..high), its extremes
    included; (t, c, z, y, x)."""
    dtype = np.dtype(dtype)
    if dtype.kind in "ui":
        info = np.iinfo(dtype)
        low = info.min if low is None else low
        high = info.max if high is None else high
    else:
        low = -1.0 if low is None else low
        high = 1.0 if high is None else high
    a = RNG.uniform(low, low + (high - low) * 0.1, shape)
    inner = tuple(slice(n // 4, n // 4 + max(1, n // 2)) for n in shape[-3:])
    bright = a[(Ellipsis,) + inner]
    a[(Ellipsis,) + inner] = RNG.uniform(low + (high - low) * 0.6, high, bright.shape)
    a.flat[0], a.flat[1] = low, high
    return (np.round(a) if dtype.kind in "ui" else a).astype(dtype)


def values_of(a):
    """(t, z, y, x, c) of a (t, c, z, y, x) array."""
    return np.moveaxis(a, 1, -1)


# The Imaris writer runs in a child process: h5py registers its LZF filter in the HDF5 library
# of the process that imports it, and the engine in this process must see the library as a
# person's program does.
_IMS_WRITER = r"""
import sys, json, numpy as np, h5py
args = json.loads(sys.argv[1])
a = np.load(args['array'])
def text_attr(group, name, text):
    group.attrs.create(name, np.array([bytes([c]) for c in text.encode()], dtype='S1'))
t, c, z, y, x = a.shape
pad = args['pad']
with h5py.File(args['path'], 'w') as f:
    for r in range(args['levels']):
        level = a[:, :, ::2 ** r, ::2 ** r, ::2 ** r]
        for k in range(t):
            for ch in range(c):
                data = np.zeros(tuple(n + pad for n in level.shape[2:]), a.dtype)
                data[:level.shape[2], :level.shape[3], :level.shape[4]] = level[k, ch]
                f.create_dataset(f'DataSet/ResolutionLevel {r}/TimePoint {k}/Channel {ch}/Data',
                                 data=data, chunks=tuple(min(n, 4) for n in data.shape),
                                 compression=args['compression'])
    image = f.require_group('DataSetInfo/Image')
    for key, value in zip('XYZ', args['declared'] or (x, y, z)):
        text_attr(image, key, str(value))
    for axis, e in enumerate(args['extent']):
        text_attr(image, f'ExtMin{axis}', '0')
        text_attr(image, f'ExtMax{axis}', str(e))
    text_attr(image, 'Unit', args['unit'])
    text_attr(f.require_group('DataSetInfo/TimeInfo'), 'FileTimePoints',
              str(t if args['frames'] is None else args['frames']))
    for ch in range(c):
        text_attr(f.require_group(f'DataSetInfo/Channel {ch}'), 'Name', f'C{ch + 1}')
    data = f['DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data']
    if args['empty']:
        # The first data set of the declared size, chunked and never written.
        group = data.parent
        del group['Data']
        group.create_dataset('Data', tuple(args['declared'][::-1]), a.dtype, chunks=(64, 64, 64))
    elif args['compression'] == 'gzip' and data.id.get_num_chunks() > 5:
        # Where the sixth chunk lies, for a test that damages it.
        info = data.id.get_chunk_info(5)
        print(json.dumps([info.byte_offset, info.size, list(info.chunk_offset)]))
"""


def write_ims(path, a, levels=1, extent=(5.0, 4.0, 12.0), unit="um", declared=None, frames=None,
              pad=0, compression="gzip", empty=False):
    """An Imaris file of a (t, c, z, y, x) array: its data sets chunked and compressed as
    Imaris writes them (padded by `pad` voxels past the image, as Imaris pads to whole
    chunks), `levels` resolution levels, DataSetInfo declaring `declared` (x, y, z) and
    `frames` time points (the true ones unless given); `empty`: the first data set is of the
    declared size and never written. Gives the sixth chunk's (offset, size, (z, y, x)) of a
    gzip file."""
    import json
    import subprocess
    import sys
    array = path + ".npy"
    np.save(array, a)
    args = dict(array=array, path=path, levels=levels, extent=extent, unit=unit,
                declared=declared, frames=frames, pad=pad, compression=compression, empty=empty)
    run = subprocess.run([sys.executable, "-c", _IMS_WRITER, json.dumps(args)],
                         capture_output=True, text=True, timeout=120)
    os.remove(array)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    return json.loads(run.stdout) if run.stdout.strip() else None


def ims_row(dtype, frames=1, channels=1, levels=1, pad=0, refused=None):
    def write(folder):
        a = microscope(dtype, (frames, channels, 6, 9, 11))
        path = os.path.join(folder, "cells.ims")
        write_ims(path, a, levels=levels, pad=pad)
        if refused is not None:
            return Fixture([path], refused=refused, open="OpenHDF5")
        return Fixture([path], values=values_of(delivered(a.astype(a.dtype.newbyteorder("=")))),
                       open="OpenHDF5")
    return write


def write_zarr(folder, a, dtype=None, chunks=None, compressor="blosc", path="0", fill=0):
    """An OME-Zarr group of a (t, c, z, y, x) array with multiscales metadata (anisotropic
    scale in micrometres, two levels), nested chunks."""
    import numcodecs
    import zarr
    codecs = {"blosc": numcodecs.Blosc(cname="lz4", clevel=5, shuffle=numcodecs.Blosc.SHUFFLE),
              "zlib": numcodecs.Zlib(level=4), "none": None}
    group = os.path.join(folder, "cells.zarr")
    root = zarr.open_group(group, mode="w")
    stored = a if dtype is None else a.astype(dtype)
    root.create_dataset(path, data=stored, chunks=chunks or (1, 1, 4, 4, 4),
                        compressor=codecs[compressor], fill_value=fill, dimension_separator="/")
    root.create_dataset("lower", data=stored[:, :, ::2, ::2, ::2], dimension_separator="/")
    kinds = {"t": "time", "c": "channel", "z": "space", "y": "space", "x": "space"}
    axes = [{"name": n, "type": kinds[n]} for n in "tczyx"]
    for axis in axes[2:]:
        axis["unit"] = "micrometer"
    root.attrs["multiscales"] = [{
        "version": "0.4", "axes": axes,
        "datasets": [{"path": path, "coordinateTransformations": [
                          {"type": "scale", "scale": [1, 1, 2.0, 0.5, 0.5]}]},
                     {"path": "lower", "coordinateTransformations": [
                          {"type": "scale", "scale": [1, 1, 4.0, 1.0, 1.0]}]}]}]
    root.attrs["omero"] = {"channels": [{"label": f"C{c + 1}"} for c in range(a.shape[1])]}
    return group


def delivered(a):
    """What a project holds of the file's values: signed 32-bit integers as 32-bit floats of
    the value (rounded to 24 significant bits); every other type the values themselves."""
    return a.astype(np.float32) if a.dtype == np.int32 else a


def zarr_row(dtype, frames=1, channels=1, refused=None, **options):
    def write(folder):
        a = microscope(np.dtype(dtype).newbyteorder("="), (frames, channels, 6, 9, 11))
        group = write_zarr(folder, a, dtype=dtype, **options)
        if refused is not None:
            return Fixture([group], refused=refused, open="OpenZarr")
        return Fixture([group], values=values_of(delivered(a)), open="OpenZarr")
    return write


FLOAT64 = (r"its samples are 64-bit floating-point, and a project holds 8-, 16- or 32-bit integers "
           r"or 16- or 32-bit floating-point samples")
FIVE = r"it stores 5 channels and a project holds at most 4: choose which with convert's --channels"

ROWS = [
    Row(".ims uint8", ims_row(np.uint8)),
    Row(".ims int8", ims_row(np.int8)),
    Row(".ims uint16, 2 time points, 3 levels, padded data sets", ims_row(np.uint16, frames=2,
                                                                          levels=3, pad=3)),
    Row(".ims 12-bit in uint16", lambda folder: ims_twelve_bit(folder)),
    Row(".ims int16", ims_row(np.int16)),
    Row(".ims uint32", ims_row(np.uint32)),
    Row(".ims int32", ims_row(np.int32)),
    Row(".ims float16", ims_row(np.float16)),
    Row(".ims float32", ims_row(np.float32)),
    Row(".ims float64", ims_row(np.float64, refused=FLOAT64)),
    Row(".ims uint16, 4 channels", ims_row(np.uint16, channels=4)),
    Row(".ims uint16, 5 channels", ims_row(np.uint16, channels=5, refused=FIVE)),
    Row("OME-Zarr uint8", zarr_row("|u1")),
    Row("OME-Zarr int8", zarr_row("|i1")),
    Row("OME-Zarr uint16, 2 time points, raw chunks", zarr_row("<u2", frames=2, compressor="none")),
    Row("OME-Zarr int16", zarr_row("<i2")),
    Row("OME-Zarr big-endian int16", zarr_row(">i2")),
    Row("OME-Zarr big-endian uint16, zlib", zarr_row(">u2", compressor="zlib")),
    Row("OME-Zarr uint32", zarr_row("<u4")),
    Row("OME-Zarr int32", zarr_row("<i4")),
    Row("OME-Zarr big-endian int32", zarr_row(">i4")),
    Row("OME-Zarr float16", zarr_row("<f2")),
    Row("OME-Zarr float32", zarr_row("<f4")),
    Row("OME-Zarr float64", zarr_row("<f8", refused=FLOAT64)),
    Row("OME-Zarr uint16, 4 channels chunked by 3, dataset path s0",
        zarr_row("<u2", channels=4, chunks=(1, 3, 4, 4, 4), path="s0")),
    Row("OME-Zarr uint16, 5 channels", zarr_row("<u2", channels=5, refused=FIVE)),
]


def ims_twelve_bit(folder):
    a = microscope(np.uint16, (1, 2, 6, 9, 11), low=100, high=4095)
    path = os.path.join(folder, "twelve.ims")
    write_ims(path, a)
    return Fixture([path], values=values_of(a), open="OpenHDF5")


# --- damaged sources and lies about sizes: refused with one line, nothing converted

def damaged_ims(kind):
    """An .ims whose data cannot be read whole: compressed with LZF, a filter the HDF5
    library here lacks (as an LZ4-plugin file is), or with one gzip chunk's bytes changed."""
    def write(folder):
        a = microscope(np.uint16, (1, 1, 6, 9, 11))
        path = os.path.join(folder, "cells.ims")
        chunk = write_ims(path, a, compression="lzf" if kind == "lzf" else "gzip")
        if kind == "lzf":
            return Fixture([path], refused=r"cells\.ims': DataSet/ResolutionLevel 0/TimePoint 0/"
                           r"Channel 0/Data is compressed with the filter lzf \(32000\), which "
                           r"the HDF5 library here does not have", open="OpenHDF5")
        offset, size, (z, y, x) = chunk
        data = bytearray(open(path, "rb").read())
        for k in range(4):
            data[offset + size // 2 + k] ^= 0xA5
        open(path, "wb").write(bytes(data))
        return Fixture([path], refused=rf"cells\.ims': DataSet/ResolutionLevel 0/TimePoint 0/"
                       rf"Channel 0/Data has a chunk that does not decode at x {x}, y {y}, "
                       rf"z {z}: ", open="OpenHDF5")
    return write


def damaged_zarr(kind):
    """An OME-Zarr group with one chunk cut short (raw or Blosc) or with bytes changed
    (zlib)."""
    def write(folder):
        a = microscope(np.uint16, (1, 1, 6, 9, 11))
        compressor = {"raw": "none", "blosc": "blosc", "zlib": "zlib"}[kind]
        group = write_zarr(folder, a, compressor=compressor)
        chunk = os.path.join(group, "0", "0", "0", "1", "1", "2")
        data = open(chunk, "rb").read()
        if kind == "zlib":
            data = data[:len(data) // 2] + bytes(b ^ 0x5A for b in data[len(data) // 2:][:4]) \
                + data[len(data) // 2 + 4:]
            why = r"does not inflate to the 128 bytes of a chunk \(cut short or damaged\)"
        else:
            data = data[:len(data) - 7]
            why = r"is cut short: "
        open(chunk, "wb").write(data)
        return Fixture([group], refused=r"cells\.zarr/\.zattrs': its chunk 0/0/0/1/1/2 " + why,
                       open="OpenZarr")
    return write


def lying_ims(kind):
    """Tiny .ims files whose description claims far more than they hold."""
    def write(folder):
        path = os.path.join(folder, "lie.ims")
        a = microscope(np.uint16, (1, 1, 4, 4, 4))
        if kind == "size":
            write_ims(path, a, declared=(10 ** 6, 10 ** 6, 10 ** 6))
            why = (r"its DataSetInfo declares 1000000 x 1000000 x 1000000 voxels, and DataSet/"
                   r"ResolutionLevel 0/TimePoint 0/Channel 0/Data holds 4 x 4 x 4")
        elif kind == "frames":
            write_ims(path, a, frames=10 ** 6)
            why = (r"its DataSetInfo declares 1000000 time points, and DataSet/ResolutionLevel 0 "
                   r"holds 1 group")
        else:
            write_ims(path, a, declared=(60000, 60000, 60000), empty=True)
            why = (r"DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data stores 0 of the "
                   r"825293672 chunks of its 60000 x 60000 x 60000 voxels: the others were never "
                   r"written")
        return Fixture([path], refused=r"lie\.ims': " + why, open="OpenHDF5")
    return write


def lying_zarr(folder):
    import zarr
    group = os.path.join(folder, "lie.zarr")
    root = zarr.open_group(group, mode="w")
    root.create_dataset("0", shape=(1, 10 ** 6, 65535, 65535), chunks=(1, 64, 64, 64), dtype="u2",
                        dimension_separator="/")
    root.attrs["multiscales"] = [{"version": "0.4", "datasets": [{"path": "0"}], "axes": [
        {"name": "c", "type": "channel"}] + [{"name": n, "type": "space"} for n in "zyx"]}]
    return Fixture([group], refused=r"lie\.zarr/\.zattrs': its array '0' of 1 x 1000000 x 65535 x 65535 "
                   r"samples stores no chunk: every voxel would be its fill value", open="OpenZarr")


ROWS += [
    Row(".ims compressed with LZF (no such filter here)", damaged_ims("lzf")),
    Row(".ims with one damaged gzip chunk", damaged_ims("gzip")),
    Row(".ims: a text file named .ims",
        text_named(".ims", r": it is not an HDF5 file \(an Imaris file is one\)", "OpenHDF5")),
    Row(".ims declaring 10^6 x 10^6 x 10^6 (4^3 stored)", lying_ims("size")),
    Row(".ims declaring 10^6 time points (1 stored)", lying_ims("frames")),
    Row(".ims of 60000^3, chunked and empty", lying_ims("empty")),
    Row("OME-Zarr raw chunk cut short", damaged_zarr("raw")),
    Row("OME-Zarr Blosc chunk cut short", damaged_zarr("blosc")),
    Row("OME-Zarr zlib chunk damaged", damaged_zarr("zlib")),
    Row("OME-Zarr of 1 x 10^6 x 65535 x 65535, no chunk stored", lying_zarr),
]
