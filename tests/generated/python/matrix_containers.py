"""The sample-value matrix's rows for PNG series, Imaris (.ims) and OME-Zarr files
(samplematrix.py)."""

import os
import struct
import zlib

import numpy as np

from samplematrix import Fixture, Row, stack_values

RNG = np.random.default_rng(328)


def png_bytes(pixels, bit_depth, colour_type):
    """A PNG written byte by byte: its samples big-endian as the format stores them, so no
    library that might share the reader's mistake stands between the test and the file."""
    height, width = pixels.shape[:2]
    sample = ">u2" if bit_depth == 16 else "u1"
    rows = pixels.astype(sample).reshape(height, -1)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def png_series(bit_depth, colour_type, channels, planes=3):
    def write(folder):
        high = (1 << bit_depth) - 1
        shape = (planes, 12, 10) + ((channels,) if channels > 1 else ())
        a = RNG.integers(0, high + 1, shape)
        a.flat[0], a.flat[1] = 0, high
        paths = []
        for k in range(planes):
            path = os.path.join(folder, f"p{k + 1}.png")
            with open(path, "wb") as f:
                f.write(png_bytes(a[k], bit_depth, colour_type))
            paths.append(path)
        return Fixture(paths, values=stack_values(a), open="OpenPNGs")
    return write


ROWS = [
    Row("PNG 8-bit grey", png_series(8, 0, 1)),
    Row("PNG 8-bit RGB", png_series(8, 2, 3)),
]
