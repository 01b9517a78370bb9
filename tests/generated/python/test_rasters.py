"""Rasters: scan-line addresses and numpy views over them, overloads, placing, and raster files
checked with python3-lz4."""

import ctypes
import os
import struct
import unittest

import lz4.block
import numpy as np

import ovpytest
import _ovpy
import ovpy


def view(raster):
    """The raster's voxels as a numpy array over its own buffer: nothing is copied."""
    length = _ovpy.Raster_size(raster) - 16
    start = int(_ovpy.Raster_GetScanLinePtr(raster, 0, 0))
    return np.ctypeslib.as_array((ctypes.c_uint8 * length).from_address(start))


def r8(x, y, z):
    return _ovpy.Raster_ConstructEmpty(_ovpy.Raster_R8, ovpy.ivec3(x, y, z))


def overload_text(row, prototypes):
    return (f"Wrong number or type of arguments for overloaded function '{row}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    Raster::{p}\n" for p in prototypes))


COMBINE = ["Combine(Raster,Raster)", "Combine(Raster,Raster,Raster)",
           "Combine(Raster,Raster,Raster,Raster)"]
DOWNSAMPLE = ["DownSample2X(glm::ivec3 const &,bool) const", "DownSample2X(glm::ivec3 const &) const",
              "DownSample2X() const"]


class ScanLineTest(ovpytest.Case):
    def test_row_addresses(self):
        r = r8(3, 2, 2)
        start = int(_ovpy.Raster_GetScanLinePtr(r, 0, 0))
        self.assertEqual(int(_ovpy.Raster_GetScanLinePtr(r, 1, 1)) - start, 12)
        self.assertEqual(int(_ovpy.Raster_GetScanLinePtr(r, 1, 1, True)) - start, 12)
        self.assertEqual(int(_ovpy.Raster_GetScanLinePtr(r, 1, 1, False)) - start, 9)
        for y, z in ((2, 0), (0, 2), (-1, 0), (0, -1)):
            with self.subTest(y=y, z=z):
                self.assertRaisesText(IndexError, "scan line out of range",
                                      _ovpy.Raster_GetScanLinePtr, r, y, z)
        empty = ovpy.Raster()
        self.assertIsNone(_ovpy.Raster_GetScanLinePtr(empty, 0, 0))
        self.assertRaisesText(IndexError, "scan line out of range",
                              _ovpy.Raster_GetScanLinePtr, empty, 0, 1)
        self.assertEqual(_ovpy.Raster_size(empty), 16)

    def test_numpy_writes_reach_the_engine(self):
        # The engine works on copies that share the buffer the view writes into.
        r = r8(4, 4, 4)
        view(r)[:] = 7
        crop = _ovpy.Raster_Crop(r, ovpy.ivec3(0, 1, 1), ovpy.ivec3(4, 2, 2))
        self.assertTrue((view(crop) == 7).all())
        view(r)[5] = 1
        self.assertEqual(int(view(_ovpy.Raster_Inverse(r))[5]), 254)
        target = r8(4, 4, 4)
        source = r8(2, 2, 2)
        view(source)[:] = 9
        _ovpy.Raster_Place(target, source, ovpy.ivec3(1, 1, 1))
        voxels = view(target).reshape(4, 4, 4)
        self.assertEqual(int(voxels[1:3, 1:3, 1:3].sum()), 8 * 9)
        self.assertEqual(int(voxels.sum()), 8 * 9)
        self.assertTrue((view(source) == 9).all())


class OverloadTest(ovpytest.Case):
    def test_masks(self):
        for octant, expected in ((5, (1, 0, 1)), (0, (0, 0, 0)), (7, (1, 1, 1)),
                                 (8, (-1000, -1000, -1000)), (-1, (-1000, -1000, -1000))):
            with self.subTest(octant=octant):
                mask = _ovpy.Raster_GetMask(octant)
                self.assertEqual((mask.x, mask.y, mask.z), expected)

    def test_refusals(self):
        r = r8(2, 2, 2)
        cases = [
            (TypeError, overload_text("Raster_Combine", COMBINE), _ovpy.Raster_Combine, r),
            (TypeError, overload_text("Raster_Combine", COMBINE), _ovpy.Raster_Combine, r, None),
            (TypeError, "Raster_Combine expected at most 4 arguments, got 5\n"
                        "Additional information:\n" + overload_text("Raster_Combine", COMBINE),
             _ovpy.Raster_Combine, r, r, r, r, r),
            (TypeError, overload_text("Raster_DownSample2X", DOWNSAMPLE),
             _ovpy.Raster_DownSample2X, r, ovpy.ivec3(0, 0, 0), 1),
            (TypeError, "in method 'Raster_Export', argument 2 of type 'std::string'",
             _ovpy.Raster_Export, r, None),
            (TypeError, "in method 'Raster_Import', argument 2 of type 'std::string'",
             _ovpy.Raster_Import, r, 5),
            (ValueError, "invalid null reference in method 'Raster_Place', argument 2 of type "
                         "'Raster const'", _ovpy.Raster_Place, r, None, ovpy.ivec3(0, 0, 0)),
            (ValueError, "invalid null reference in method 'Raster_ConstructEmptyFileMapped', "
                         "argument 3 of type 'std::string const &'",
             _ovpy.Raster_ConstructEmptyFileMapped, 0, ovpy.ivec3(1, 1, 1), None),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text[:60]):
                self.assertRaisesText(error, text, function, *arguments)

    def test_overloads_choose_by_arguments(self):
        r = r8(4, 4, 4)
        view(r)[:] = np.arange(64)
        a = _ovpy.Raster_DownSample2X(r)
        b = _ovpy.Raster_DownSample2X(r, ovpy.ivec3(0, 0, 0), False)
        self.assertEqual(view(a).tolist(), view(b).tolist())
        combined = _ovpy.Raster_Combine(r, r)
        self.assertEqual(_ovpy.Raster_size(combined) - 16, 2 * 64)
        like = _ovpy.Raster_ConstructEmpty(combined)
        self.assertEqual(_ovpy.Raster_size(like), _ovpy.Raster_size(combined))


class RasterFileTest(ovpytest.Case):
    def setUp(self):
        self.folder = ovpytest.scratch_folder()

    def test_export_and_import(self):
        r = r8(8, 4, 2)
        view(r)[:] = np.arange(64) % 4
        path = os.path.join(self.folder, "r.raster")
        self.assertIsNone(_ovpy.Raster_Export(r, path))
        with open(path, "rb") as file:
            data = file.read()
        kind, x, y, z, length, stored = struct.unpack_from("<iiiiIi", data)
        self.assertEqual((kind, x, y, z, length), (_ovpy.Raster_R8, 8, 4, 2, 64))
        self.assertEqual(lz4.block.decompress(data[24:24 + stored], uncompressed_size=length),
                         view(r).tobytes())
        back = ovpy.Raster()
        _ovpy.Raster_Import(back, path)
        self.assertEqual(view(back).tobytes(), view(r).tobytes())
        # A truncated file leaves the raster as it was.
        with open(path, "wb") as cut:
            cut.write(data[:30])
        kept = r8(1, 1, 1)
        _ovpy.Raster_Import(kept, path)
        self.assertEqual(_ovpy.Raster_size(kept), _ovpy.Raster_size(r8(1, 1, 1)))

    def test_export_into_a_missing_folder_raises(self):
        path = os.path.join(self.folder, "missing", "r.raster")
        self.assertRaisesText(OSError, f"Raster export to '{path}' failed",
                              _ovpy.Raster_Export, r8(2, 2, 2), path)
        self.assertFalse(os.path.exists(path))

    def test_file_mapped_raster(self):
        path = os.path.join(self.folder, "mapped")
        mapped = _ovpy.Raster_ConstructEmptyFileMapped(_ovpy.Raster_R8, ovpy.ivec3(4, 4, 4), path)
        view(mapped)[:] = 3
        self.assertTrue((view(_ovpy.Raster_Crop(mapped, ovpy.ivec3(0, 0, 0),
                                                ovpy.ivec3(4, 4, 4))) == 3).all())


class AccessorTest(ovpytest.Case):
    def test_sizes_and_types(self):
        # (type, size, bytes per voxel); rows are padded to 4 bytes.
        cases = [(_ovpy.Raster_R8, (3, 2, 2), 1), (_ovpy.Raster_RG16, (3, 2, 2), 4),
                 (_ovpy.Raster_RGB8, (5, 1, 3), 3), (_ovpy.Raster_RGBA32, (1, 1, 1), 16),
                 (_ovpy.Raster_RF, (2, 3, 1), 4), (_ovpy.Raster_RGBAHF, (3, 1, 1), 8),
                 (_ovpy.Raster_RGB16, (1, 2, 1), 6)]
        for kind, (x, y, z), bytes_per_voxel in cases:
            with self.subTest(kind=kind):
                r = _ovpy.Raster_ConstructEmpty(kind, ovpy.ivec3(x, y, z))
                self.assertEqual(_ovpy.Raster_GetBytesPerVoxel(r), bytes_per_voxel)
                self.assertEqual(_ovpy.Raster_GetBytesPerVoxel(kind), bytes_per_voxel)
                row = x * bytes_per_voxel
                self.assertEqual(_ovpy.Raster_GetScanLineSize(r), row)
                self.assertEqual(_ovpy.Raster_GetScanLineSizeAligned(r), (row + 3) // 4 * 4)
                self.assertEqual(_ovpy.Raster_GetDataSize(r), (row + 3) // 4 * 4 * y * z)
                self.assertEqual(_ovpy.Raster_GetDataSize(r), _ovpy.Raster_size(r) - 16)
                self.assertEqual(_ovpy.Raster_GetDataType(r), kind)
                size = _ovpy.Raster_GetSize(r)
                self.assertEqual((size.x, size.y, size.z), (x, y, z))
                self.assertIs(_ovpy.Raster_Valid(r), True)
        for kind in (20, -1, 2**31 - 1):
            with self.subTest(kind=kind):
                self.assertEqual(_ovpy.Raster_GetBytesPerVoxel(kind), 0)

    def test_an_empty_raster(self):
        empty = ovpy.Raster()
        self.assertIs(_ovpy.Raster_Valid(empty), False)
        self.assertEqual(_ovpy.Raster_GetDataSize(empty), 0)
        self.assertEqual(_ovpy.Raster_GetDataType(empty), _ovpy.Raster_R8)
        size = _ovpy.Raster_GetSize(empty)
        self.assertEqual((size.x, size.y, size.z), (0, 0, 0))

    def test_set_data_type_changes_only_the_tag(self):
        r = _ovpy.Raster_ConstructEmpty(_ovpy.Raster_RG8, ovpy.ivec3(2, 2, 1))
        view(r)[:] = [1, 2, 3, 4, 5, 6, 7, 8]
        _ovpy.Raster_SetDataType(r, _ovpy.Raster_R16)
        self.assertEqual(_ovpy.Raster_GetDataType(r), _ovpy.Raster_R16)
        self.assertEqual(_ovpy.Raster_GetBytesPerVoxel(r), 2)
        self.assertEqual(view(r).tolist(), [1, 2, 3, 4, 5, 6, 7, 8])
        self.assertIs(_ovpy.Raster_Valid(r), True)
        # The buffer is too short for the new type's rows.
        _ovpy.Raster_SetDataType(r, _ovpy.Raster_RGBA32)
        self.assertEqual(_ovpy.Raster_GetDataSize(r), 8)
        self.assertIs(_ovpy.Raster_Valid(r), False)

    def test_refusals(self):
        r = r8(1, 1, 1)
        cases = [
            (TypeError, overload_text("Raster_GetBytesPerVoxel",
                                      ["GetBytesPerVoxel() const",
                                       "GetBytesPerVoxel(Raster::DataType)"]),
             _ovpy.Raster_GetBytesPerVoxel, "x"),
            (TypeError, overload_text("Raster_GetBytesPerVoxel",
                                      ["GetBytesPerVoxel() const",
                                       "GetBytesPerVoxel(Raster::DataType)"]),
             _ovpy.Raster_GetBytesPerVoxel, 2**31),
            (OverflowError, "in method 'Raster_SetDataType', argument 2 of type "
                            "'Raster::DataType'", _ovpy.Raster_SetDataType, r, 2**31),
            (ValueError, "invalid null reference in method 'Raster_ConstructFromData', argument "
                         "3 of type 'std::shared_ptr< uint8_t >'", _ovpy.Raster_ConstructFromData,
             _ovpy.Raster_R8, ovpy.ivec3(1, 1, 1), None),
            (TypeError, "in method 'Raster_GetSize', argument 1 of type 'Raster const *'",
             _ovpy.Raster_GetSize, None),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text[:60]):
                self.assertRaisesText(error, text, function, *arguments)


if __name__ == "__main__":
    unittest.main()
