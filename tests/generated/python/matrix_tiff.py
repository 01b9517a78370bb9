"""The sample-value matrix's rows for TIFF and OME-TIFF files (samplematrix.py)."""

import os

import numpy as np
import tifffile

from samplematrix import Fixture, Row, stack_values

RNG = np.random.default_rng(128)


def microscope(dtype, shape=(6, 20, 24), low=None, high=None):
    """A noise floor with a bright object, over the type's range (or low..high)."""
    info = np.iinfo(dtype) if np.issubdtype(dtype, np.integer) else None
    low = info.min if low is None and info else (0.0 if low is None else low)
    high = info.max if high is None and info else (1.0 if high is None else high)
    a = RNG.uniform(low, low + (high - low) * 0.1, shape)
    a[:, 5:12, 6:15] = RNG.uniform(low + (high - low) * 0.6, high, (shape[0], 7, 9))
    a.flat[0], a.flat[1] = low, high
    return a.astype(dtype)


def tiff(dtype, **options):
    def write(folder):
        a = microscope(dtype)
        path = os.path.join(folder, "stack.tif")
        tifffile.imwrite(path, a, photometric="minisblack", **options)
        return Fixture([path], values=stack_values(a), open="OpenTIFF")
    return write


def ome_channels(channels, dtype=np.uint16):
    def write(folder):
        a = np.stack([microscope(dtype) for _ in range(channels)], axis=1)  # z c y x
        path = os.path.join(folder, "cells.ome.tif")
        tifffile.imwrite(path, a, metadata={"axes": "ZCYX"}, photometric="minisblack")
        return Fixture([path], values=stack_values(np.moveaxis(a, 1, -1)), open="OpenTIFF")
    return write


ROWS = [
    Row("TIFF uint8", tiff(np.uint8)),
    Row("TIFF uint16", tiff(np.uint16)),
    Row("TIFF uint16 big-endian", tiff(np.dtype(">u2"))),
    Row("TIFF float32", tiff(np.float32)),
    Row("OME-TIFF uint16, 2 channels", ome_channels(2)),
    Row("OME-TIFF uint16, 4 channels", ome_channels(4)),
]
