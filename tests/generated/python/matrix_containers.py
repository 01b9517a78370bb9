"""The sample-value matrix's rows for PNG series, Imaris (.ims) and OME-Zarr files
(samplematrix.py)."""

import os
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


def png_not_png(folder):
    path = os.path.join(folder, "notes.png")
    with open(path, "w") as f:
        f.write("a list of slices, not an image\n")
    return Fixture([path], refused=r"notes\.png' is not a PNG file: it does not begin with the "
                   r"PNG signature", open="OpenPNGs")


ROWS = [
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
    Row("PNG 2-bit grey", png_series(2, 0)),
    Row("PNG 4-bit grey", png_series(4, 0)),
    Row("PNG: a text file named .png", png_not_png),
]
