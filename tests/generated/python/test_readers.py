"""The image readers: TIFF stacks made by python3-tifffile, PNG and JPEG slices made by
python3-pil, an Imaris file made by h5py and DICOM files made by python3-pydicom, read through
the reader classes, the source interface and the providers of the open functions; and the
argument checks of every kind the reader functions make."""

import ctypes
import os
import unittest

import numpy as np

import ovpytest
import _ovpy
import ovpy

SIZE = (7, 6, 5)  # x, y, z: rows of 7 bytes are padded in rasters


def slice_bytes(raster, width, height, bytes_per_voxel=1):
    """One z slice of a raster without its row padding."""
    return b"".join(ctypes.string_at(int(_ovpy.Raster_GetScanLinePtr(raster, y, 0)),
                                     width * bytes_per_voxel) for y in range(height))


def block_bytes(raster, size, bytes_per_voxel=1):
    x, y, z = size
    return b"".join(ctypes.string_at(int(_ovpy.Raster_GetScanLinePtr(raster, row, layer)),
                                     x * bytes_per_voxel)
                    for layer in range(z) for row in range(y))


def strings(*items):
    return ovpy.StringList(list(items))


def xyz(vector):
    return (vector.x, vector.y, vector.z)


READ_BLOCK = ("Wrong number or type of arguments for overloaded function 'IReader_ReadBlock'.\n"
              "  Possible C/C++ prototypes are:\n"
              "    IReader::ReadBlock(glm::ivec3,glm::ivec3,int)\n"
              "    IReader::ReadBlock(glm::ivec3,glm::ivec3,int,int)\n")
PATHS = "std::vector< std::string,std::allocator< std::string > >"


class TIFFTest(ovpytest.Case):
    @classmethod
    def setUpClass(cls):
        import tifffile
        cls.folder = ovpytest.scratch_folder()
        x, y, z = SIZE
        cls.pages = (np.arange(x * y * z, dtype=np.uint32) * 7 % 251).astype(np.uint8)
        cls.pages = cls.pages.reshape(z, y, x)
        cls.path = os.path.join(cls.folder, "stack.tif")
        tifffile.imwrite(cls.path, cls.pages)
        cls.singles = []
        for i in range(2):
            single = os.path.join(cls.folder, f"single{i}.tif")
            tifffile.imwrite(single, cls.pages[i + 1])
            cls.singles.append(single)

    def reader(self):
        reader = ovpy.TIFFReader()
        _ovpy.TIFFReader_OpenFile(reader, self.path)
        return reader

    def test_the_class_the_interface_and_the_provider_describe_the_same_stack(self):
        reader = self.reader()
        provider = _ovpy.OpenTIFF(self.path)
        self.assertIsInstance(provider, ovpy.DataProvider)
        for name, source in (("reader", reader), ("provider", provider)):
            with self.subTest(source=name):
                self.assertEqual(xyz(_ovpy.IReader_GetSize(source)), SIZE)
                self.assertEqual(_ovpy.IReader_GetFrameCount(source), 1)
                self.assertEqual(_ovpy.IReader_GetDataType(source), _ovpy.UINT8)
                self.assertEqual(_ovpy.IReader_GetChannelsCount(source), _ovpy.SingleChannel)
        self.assertEqual(xyz(_ovpy.TIFFReader_GetSize(reader)), SIZE)
        self.assertEqual(_ovpy.TIFFReader_GetFrameCount(reader), 1)
        self.assertEqual(_ovpy.TIFFReader_GetDataType(reader), _ovpy.UINT8)
        self.assertEqual(_ovpy.TIFFReader_GetChannelsCount(reader), 1)
        self.assertIs(_ovpy.TIFFReader_HasSupportOfArbitraryReads(reader), False)
        self.assertEqual(list(_ovpy.TIFFReader_GetChannelNames(reader)), ["Channel 1"])
        self.assertIsInstance(_ovpy.TIFFReader_GetVoxelUnit(reader), str)
        self.assertEqual(xyz(_ovpy.IReader_GetVoxelDimensions(reader, "mm")), (0, 0, 0))
        self.assertEqual(xyz(_ovpy.IReader_GetVoxelDimensions(reader)),
                         xyz(_ovpy.TIFFReader_GetVoxelDimensions(reader)))

    def test_whole_slices_equal_the_pages_whichever_function_reads_them(self):
        reader = self.reader()
        provider = _ovpy.OpenTIFF(self.path)
        x, y, z = SIZE
        whole = ovpy.ivec3(x, y, 1)
        reads = {
            "TIFFReader_ReadBlock": lambda o: _ovpy.TIFFReader_ReadBlock(reader, o, whole, 0),
            "IReader_ReadBlock": lambda o: _ovpy.IReader_ReadBlock(reader, o, whole, 0),
            "IReader_ReadBlock, layer": lambda o: _ovpy.IReader_ReadBlock(reader, o, whole, 0, 0),
            "provider": lambda o: _ovpy.IReader_ReadBlock(provider, o, whole, 0),
            "DataProvider_ReadBlock": lambda o: _ovpy.DataProvider_ReadBlock(provider, o, whole, 0),
        }
        for name, read in reads.items():
            for page in range(z):
                with self.subTest(read=name, page=page):
                    raster = read(ovpy.ivec3(0, 0, page))
                    self.assertIsInstance(raster, ovpy.Raster)
                    self.assertEqual(slice_bytes(raster, x, y), self.pages[page].tobytes())

    def test_reads_outside_what_the_reader_holds_are_refused(self):
        x, y, z = SIZE
        reader, provider = self.reader(), _ovpy.OpenTIFF(self.path)
        for read, source, name in ((_ovpy.IReader_ReadBlock, reader, "IReader_ReadBlock"),
                                   (_ovpy.DataProvider_ReadBlock, provider,
                                    "DataProvider_ReadBlock")):
            with self.subTest(read=name):
                self.assertRaisesText(ValueError, f"in method '{name}': this reader reads whole "
                                      f"planes: offset (0, 0, z) and size ({x}, {y}, 1)", read,
                                      source, ovpy.ivec3(0, 0, 0), ovpy.ivec3(2, 2, 1), 0)
                for offset, size in (((0, 0, z), (x, y, 1)), ((0, 0, -1), (x, y, 1)),
                                     ((0, 0, 0), (x, y, 0)), ((1, 0, 0), (x, y, 1))):
                    self.assertRaisesText(IndexError, f"in method '{name}': the box at "
                                          "({}, {}, {}) of {} x {} x {} voxels is not inside the "
                                          f"source's {x} x {y} x {z}".format(*offset, *size),
                                          read, source, ovpy.ivec3(*offset), ovpy.ivec3(*size), 0)
                self.assertRaisesText(IndexError, f"in method '{name}': time point 1 of a source "
                                      "of 1", read, source, ovpy.ivec3(0, 0, 0),
                                      ovpy.ivec3(x, y, 1), 1)

    def test_a_list_of_files_is_slices_of_one_frame_or_frames(self):
        for each_file_a_frame, size, frames in ((False, (7, 6, 2), 1), (True, (7, 6, 1), 2)):
            with self.subTest(frames=each_file_a_frame):
                reader = ovpy.TIFFReader()
                _ovpy.TIFFReader_OpenFiles(reader, strings(*self.singles), each_file_a_frame)
                self.assertEqual(xyz(_ovpy.IReader_GetSize(reader)), size)
                self.assertEqual(_ovpy.IReader_GetFrameCount(reader), frames)
                provider = _ovpy.OpenTIFFs(strings(*self.singles), each_file_a_frame)
                self.assertEqual(xyz(_ovpy.IReader_GetSize(provider)), size)
                self.assertEqual(_ovpy.IReader_GetFrameCount(provider), frames)
        reader = ovpy.TIFFReader()
        _ovpy.TIFFReader_OpenFiles(reader, strings(*self.singles), False)
        second = _ovpy.IReader_ReadBlock(reader, ovpy.ivec3(0, 0, 1), ovpy.ivec3(7, 6, 1), 0)
        self.assertEqual(slice_bytes(second, 7, 6), self.pages[2].tobytes())

    def test_the_channel_selection_sets_the_channel_count(self):
        reader = self.reader()
        _ovpy.TIFFReader_SetIncludedChannels(reader, ovpy.IntList([0, 0]))
        self.assertEqual(_ovpy.TIFFReader_GetChannelsCount(reader), _ovpy.TwoChannels)

    def test_a_file_the_reader_cannot_open_raises_its_error(self):
        missing = os.path.join(self.folder, "missing.tif")
        # The open function names the file, as `orvanta convert` does (the format table).
        self.assertRaisesText(RuntimeError, f"cannot open '{missing}': No such file or directory",
                              _ovpy.OpenTIFF, missing)
        self.assertRaisesText(RuntimeError, f"cannot open '{missing}': No such file or directory",
                              _ovpy.TIFFReader_OpenFile, ovpy.TIFFReader(), missing)

    def test_providers_share_their_reader(self):
        provider = _ovpy.OpenTIFF(self.path)
        pointer = _ovpy.DataProvider_GetReader(provider)
        self.assertIsInstance(pointer, ovpy.IReaderPtr)
        other = ovpy.DataProvider(pointer)
        copy = ovpy.DataProvider(provider)
        del provider, pointer
        for source in (other, copy):
            self.assertTrue(_ovpy.DataProvider_Valid(source))
            self.assertEqual(xyz(_ovpy.IReader_GetSize(source)), SIZE)
            raster = _ovpy.IReader_ReadBlock(source, ovpy.ivec3(0, 0, 4), ovpy.ivec3(7, 6, 1), 0)
            self.assertEqual(slice_bytes(raster, 7, 6), self.pages[4].tobytes())
        self.assertFalse(_ovpy.DataProvider_Valid(ovpy.DataProvider(ovpy.IReaderPtr())))

    def test_rasters_outlive_their_reader(self):
        reader = self.reader()
        raster = _ovpy.TIFFReader_ReadBlock(reader, ovpy.ivec3(0, 0, 3), ovpy.ivec3(7, 6, 1), 0)
        _ovpy.delete_TIFFReader(reader)
        self.assertEqual(slice_bytes(raster, 7, 6), self.pages[3].tobytes())


class ImageSeriesTest(ovpytest.Case):
    """PNG and JPEG slices: one file per z slice, in list order."""

    @classmethod
    def setUpClass(cls):
        from PIL import Image
        cls.folder = ovpytest.scratch_folder()
        cls.slices = [(np.arange(20, dtype=np.uint8).reshape(4, 5) * 3 + i) for i in range(3)]
        cls.files = {}
        for kind in ("png", "jpg"):
            cls.files[kind] = []
            for i, pixels in enumerate(cls.slices):
                # JPEG is lossy: its slices are flat, which it keeps exactly.
                image = pixels if kind == "png" else np.full((4, 5), 40 * (i + 1), np.uint8)
                path = os.path.join(cls.folder, f"s{i}.{kind}")
                Image.fromarray(image).save(path)
                cls.files[kind].append(path)

    def test_png_and_jpeg_slices(self):
        cases = (("png", _ovpy.OpenPNGs, ovpy.PNGReader, _ovpy.PNGReader_OpenFiles,
                  _ovpy.PNGReader_ReadBlock, _ovpy.PNGReader_GetSize, self.slices),
                 ("jpg", _ovpy.OpenJPEGs, ovpy.JPEGReader, _ovpy.JPEGReader_OpenFiles,
                  _ovpy.JPEGReader_ReadBlock, _ovpy.JPEGReader_GetSize,
                  [np.full((4, 5), 40 * (i + 1), np.uint8) for i in range(3)]))
        for kind, open_files, cls, open_reader, read, get_size, expected in cases:
            with self.subTest(kind=kind):
                provider = open_files(strings(*self.files[kind]))
                reader = cls()
                open_reader(reader, strings(*self.files[kind]))
                self.assertEqual(xyz(_ovpy.IReader_GetSize(provider)), (5, 4, 3))
                self.assertEqual(xyz(get_size(reader)), (5, 4, 3))
                self.assertEqual(_ovpy.IReader_GetFrameCount(reader), 1)
                self.assertEqual(_ovpy.IReader_GetDataType(reader), _ovpy.UINT8)
                for z in range(3):
                    raster = read(reader, ovpy.ivec3(0, 0, z), ovpy.ivec3(5, 4, 1), 0)
                    self.assertEqual(slice_bytes(raster, 5, 4), expected[z].tobytes())
                # The readers read whole slices: a part of one is refused, as is a slice
                # past the last.
                names = {"png": "PNGReader", "jpg": "JPEGReader"}
                self.assertRaisesText(ValueError, f"in method '{names[kind]}_ReadBlock': "
                                      "this reader reads whole planes: offset (0, 0, z) and size "
                                      "(5, 4, 1)", read, reader,
                                      ovpy.ivec3(0, 0, 0), ovpy.ivec3(2, 2, 1), 0)
                self.assertRaisesText(IndexError, f"in method '{names[kind]}_ReadBlock': "
                                      "the box at (0, 0, 3) of 5 x 4 x 1 voxels is not inside the "
                                      "source's 5 x 4 x 3", read, reader,
                                      ovpy.ivec3(0, 0, 3), ovpy.ivec3(5, 4, 1), 0)

    def test_a_series_with_a_file_cut_short_raises_naming_it(self):
        """A TIFF, PNG or JPEG file cut at half its bytes: every way of opening the series
        raises RuntimeError with the file and the reason, rather than reading zeros."""
        import tifffile
        folder = ovpytest.scratch_folder()
        files = {}
        for kind in ("tif", "png", "jpg"):
            files[kind] = []
            for i in range(3):
                path = os.path.join(folder, f"cut{i}.{kind}")
                if kind == "tif":
                    tifffile.imwrite(path, np.full((64, 80), 900 + i, np.uint16))
                else:
                    from PIL import Image
                    Image.fromarray(np.full((64, 80), 40 * (i + 1), np.uint8)).save(path)
                files[kind].append(path)
            data = open(files[kind][1], "rb").read()
            open(files[kind][1], "wb").write(data[:len(data) // 2])
        opens = {
            "tif": ((lambda p: _ovpy.TIFFReader_OpenFiles(ovpy.TIFFReader(), p, False)),
                    (lambda p: _ovpy.OpenTIFFs(p, False))),
            "png": ((lambda p: _ovpy.PNGReader_OpenFiles(ovpy.PNGReader(), p)), _ovpy.OpenPNGs),
            "jpg": ((lambda p: _ovpy.JPEGReader_OpenFiles(ovpy.JPEGReader(), p)),
                    _ovpy.OpenJPEGs),
        }
        for kind, ways in opens.items():
            for way, call in enumerate(ways):
                with self.subTest(kind=kind, way=way):
                    with self.assertRaises(RuntimeError) as caught:
                        call(strings(*files[kind]))
                    self.assertTrue(str(caught.exception).startswith(
                        f"'{files[kind][1]}' is incomplete: "), str(caught.exception))
        with self.assertRaises(RuntimeError) as caught:
            _ovpy.TIFFReader_OpenFile(ovpy.TIFFReader(), files["tif"][1])
        self.assertTrue(str(caught.exception).startswith(f"'{files['tif'][1]}' is incomplete: "))
        with self.assertRaises(RuntimeError):
            _ovpy.OpenTIFF(files["tif"][1])
        # The whole files still open.
        whole = strings(files["png"][0], files["png"][2])
        self.assertEqual(xyz(_ovpy.IReader_GetSize(_ovpy.OpenPNGs(whole))), (80, 64, 2))

    def test_the_slice_readers_report_their_abilities(self):
        for cls, has_support, frames in ((_ovpy.JPEGReader_HasSupportOfArbitraryReads, False,
                                          _ovpy.JPEGReader_GetFrameCount),
                                         (_ovpy.PNGReader_HasSupportOfArbitraryReads, False,
                                          _ovpy.PNGReader_GetFrameCount)):
            reader = ovpy.JPEGReader() if "JPEG" in cls.__name__ else ovpy.PNGReader()
            self.assertIs(cls(reader), has_support)
            self.assertEqual(frames(reader), 1)
        self.assertIs(_ovpy.OlympusReader_HasSupportOfArbitraryReads(ovpy.OlympusReader()), True)


class OlympusTest(ovpytest.Case):
    """Without the vendor's library the Olympus reader opens nothing: an empty volume, read
    as empty rasters, without an exception; the open function refuses the file."""

    def test_a_file_the_reader_cannot_read(self):
        path = os.path.join(ovpytest.scratch_folder(), "cells.oir")
        with open(path, "wb") as f:
            f.write(b"not an image")
        reader = ovpy.OlympusReader()
        _ovpy.OlympusReader_OpenFile(reader, path)
        self.assertEqual(xyz(_ovpy.IReader_GetSize(reader)), (0, 0, 0))
        self.assertEqual(list(_ovpy.IReader_GetChannelNames(reader)), [])
        self.assertRaisesText(IndexError, "in method 'IReader_ReadBlock': the box at (0, 0, 0) "
                              "of 2 x 2 x 1 voxels is not inside the source's 0 x 0 x 0",
                              _ovpy.IReader_ReadBlock, reader, ovpy.ivec3(0, 0, 0),
                              ovpy.ivec3(2, 2, 1), 0)
        # The open function goes through the format table: refused in the line `orvanta
        # convert` gives, rather than a provider of nothing.
        self.assertRaisesText(RuntimeError,
                              f"cannot open '{path}': this build has no Olympus image library",
                              _ovpy.OpenOlympus, path)
        _ovpy.OlympusReader_SetIncludedChannels(reader, ovpy.IntList([1, 0]))
        self.assertEqual(_ovpy.OlympusReader_GetChannelsCount(reader), 2)


IMARIS = (64, 40, 12)  # x, y, z of level 0


def write_imaris(path, levels=2):
    """A one-channel, one-frame 16-bit Imaris file; its levels' arrays, z-y-x."""
    import h5py
    rng = np.random.default_rng(3)
    x, y, z = IMARIS
    arrays = []

    def text(group, name, value):
        group.attrs.create(name, np.array([bytes([c]) for c in value.encode()], dtype="S1"))

    with h5py.File(path, "w") as f:
        for level in range(levels):
            shape = (max(z >> level, 1), max(y >> level, 1), max(x >> level, 1))
            data = rng.integers(0, 60000, shape, dtype=np.uint16)
            group = f.require_group(f"DataSet/ResolutionLevel {level}/TimePoint 0/Channel 0")
            group.create_dataset("Data", data=data)
            arrays.append(data)
        image = f.require_group("DataSetInfo/Image")
        for key, value in (("X", x), ("Y", y), ("Z", z)):
            text(image, key, str(value))
        for axis, extent in enumerate((32.0, 40.0, 24.0)):
            text(image, f"ExtMin{axis}", "0")
            text(image, f"ExtMax{axis}", str(extent))
        text(image, "Unit", "um")
        text(f.require_group("DataSetInfo/TimeInfo"), "FileTimePoints", "1")
        text(f.require_group("DataSetInfo/Channel 0"), "Name", "dapi")
    return arrays


class FixtureCase(ovpytest.Case):
    """A case over one file made once for the class: FILE in a scratch folder, written by
    WRITE, whose answer is kept as `expected`."""

    FILE = ""
    WRITE = None

    @classmethod
    def setUpClass(cls):
        cls.folder = ovpytest.scratch_folder()
        cls.path = os.path.join(cls.folder, cls.FILE)
        cls.expected = cls.WRITE(cls.path)


class HDF5Test(FixtureCase):
    FILE = "cells.ims"
    WRITE = staticmethod(write_imaris)

    def test_blocks_of_both_layers(self):
        provider = _ovpy.OpenHDF5(self.path)
        reader = _ovpy.IReader_GetNativeHDF5Reader(provider)
        self.assertIsInstance(reader, ovpy.HDF5Reader)
        self.assertFalse(reader.thisown)
        offset, size = ovpy.ivec3(8, 4, 2), ovpy.ivec3(16, 12, 3)
        layer0 = self.expected[0][2:5, 4:16, 8:24].tobytes()
        self.assertEqual(block_bytes(_ovpy.HDF5Reader_ReadBlock(reader, offset, size, 0),
                                     (16, 12, 3), 2), layer0)
        self.assertEqual(block_bytes(_ovpy.HDF5Reader_ReadBlock(reader, offset, size, 0, 0),
                                     (16, 12, 3), 2), layer0)
        self.assertEqual(block_bytes(_ovpy.IReader_ReadBlock(provider, offset, size, 0),
                                     (16, 12, 3), 2), layer0)
        small = ovpy.ivec3(8, 6, 2)
        layer1 = self.expected[1][0:2, 0:6, 0:8].tobytes()
        self.assertEqual(block_bytes(_ovpy.HDF5Reader_ReadBlock(reader, ovpy.ivec3(0, 0, 0),
                                                                small, 0, 1), (8, 6, 2), 2),
                         layer1)
        self.assertEqual(block_bytes(_ovpy.IReader_ReadBlock(reader, ovpy.ivec3(0, 0, 0),
                                                             small, 0, 1), (8, 6, 2), 2),
                         layer1)

    def test_description_of_the_file(self):
        reader = ovpy.HDF5Reader()
        _ovpy.HDF5Reader_OpenFile(reader, self.path)
        self.assertEqual(xyz(_ovpy.IReader_GetSize(reader)), IMARIS)
        self.assertEqual(_ovpy.IReader_GetDataType(reader), _ovpy.UINT16)
        self.assertEqual(_ovpy.HDF5Reader_GetResolutionLayersCount(reader), 2)
        self.assertEqual(xyz(_ovpy.HDF5Reader_GetVoxelDimensions(reader)), (0.5, 1.0, 2.0))
        # The engine keeps micrometres as the single Latin-1 byte its project files store;
        # Python sees the byte undecoded.
        self.assertEqual(_ovpy.HDF5Reader_GetVoxelUnit(reader).encode("utf-8", "surrogateescape"),
                         b"\xb5m")
        self.assertEqual(list(_ovpy.HDF5Reader_GetChannelNames(reader)), ["Channel 1: dapi"])
        self.assertIs(_ovpy.HDF5Reader_HasSupportOfArbitraryReads(reader), True)

    def test_the_native_reader_is_the_same_reader_and_not_owned(self):
        reader = ovpy.HDF5Reader()
        _ovpy.HDF5Reader_OpenFile(reader, self.path)
        native = _ovpy.HDF5Reader_GetNativeHDF5Reader(reader)
        self.assertFalse(native.thisown)
        self.assertEqual(int(native.this), int(reader.this))
        del native
        self.assertEqual(xyz(_ovpy.HDF5Reader_GetSize(reader)), IMARIS)

    def test_graphs_and_counts_are_bare_objects_freed_when_dropped(self):
        out, err = ovpytest.run_python(
            "import _ovpy, ovpy\n"
            f"r = _ovpy.OpenHDF5({self.path!r})\n"
            "h = _ovpy.IReader_GetNativeHDF5Reader(r)\n"
            "for i in range(3):\n"
            "    g = _ovpy.HDF5Reader_GetSWCGraph(h)\n"
            "    c = _ovpy.HDF5Reader_GetCounts(h)\n"
            "    v = _ovpy.IReader_GetVolumeInfo(h)\n"
            "    print(type(g).__name__, type(c).__name__, type(v).__name__)\n"
            "    del g, c, v\n"
            "print('done')\n")
        self.assertIn("SwigPyObject SwigPyObject SwigPyObject\n", out)
        self.assertTrue(out.endswith("done\n"), out)
        self.assertNotIn("memory leak", out)
        self.assertNotIn("Error", err)


def write_dicom(path, rows=3, columns=5, pixels=None, **attributes):
    """A 16-bit single-frame DICOM file written by pydicom, with `attributes` set; its
    pixel-data bytes."""
    import pydicom
    from pydicom.dataset import FileDataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    dataset = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    dataset.SOPClassUID = meta.MediaStorageSOPClassUID
    dataset.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    dataset.Modality = "OT"
    dataset.Rows, dataset.Columns = rows, columns
    dataset.SamplesPerPixel = 1
    dataset.PhotometricInterpretation = "MONOCHROME2"
    dataset.BitsAllocated, dataset.BitsStored, dataset.HighBit = 16, 16, 15
    dataset.PixelRepresentation = 0
    if pixels is None:
        pixels = np.arange(rows * columns, dtype=np.uint16) * 1000 + 7
    dataset.PixelData = np.ascontiguousarray(pixels, dtype="<u2").tobytes()
    for name, value in attributes.items():
        setattr(dataset, name, value)
    dataset.is_little_endian, dataset.is_implicit_VR = True, False
    dataset.save_as(path, write_like_original=False)
    return pydicom.dcmread(path).PixelData


class DICOMTest(FixtureCase):
    FILE = "slice.dcm"
    WRITE = staticmethod(write_dicom)

    def info(self, path=None):
        info = ovpy.DICOMFileInfo()
        self.assertTrue(_ovpy.DICOMReader_GetDICOMFileInfo(ovpy.DICOMReader(), path or self.path,
                                                           info))
        return info

    def test_the_whole_pixel_data(self):
        info = self.info()
        self.assertEqual(_ovpy.DICOMFileInfo_GetDataSize(info), len(self.expected))
        data = ovpy.ByteList([9] * 40)
        self.assertIs(_ovpy.DICOMFileInfo_GetData(info, data), True)
        self.assertEqual(bytes(data), self.expected)

    def test_a_range_of_the_pixel_data(self):
        info = self.info()
        data = ovpy.ByteList([9] * 8)
        self.assertIs(_ovpy.DICOMFileInfo_GetData(info, data, 4, 2), True)
        self.assertEqual(bytes(data), self.expected[2:6] + bytes([9] * 4))
        # The offset is added to the data's offset in 64 bits: it cannot wrap round to the
        # file's first bytes.
        wrap = 2**32 - _ovpy.DICOMFileInfo_GetOffsetToData(info)
        data = ovpy.ByteList([9] * 4)
        self.assertIs(_ovpy.DICOMFileInfo_GetData(info, data, 4, wrap), False)
        self.assertNotEqual(bytes(data), b"\0\0\0\0")

    def test_a_file_that_cannot_be_opened(self):
        gone = os.path.join(self.folder, "gone.dcm")
        write_dicom(gone)
        info = self.info(gone)
        os.remove(gone)
        data = ovpy.ByteList([5, 5])
        self.assertIs(_ovpy.DICOMFileInfo_GetData(info, data), False)
        self.assertEqual(list(data), [0] * len(self.expected))

    def test_refused_arguments(self):
        info = self.info()
        overloads = ("Wrong number or type of arguments for overloaded function "
                     "'DICOMFileInfo_GetData'.\n  Possible C/C++ prototypes are:\n"
                     "    DICOMFileInfo::GetData(std::vector< uint8_t,std::allocator< uint8_t > > &)\n"
                     "    DICOMFileInfo::GetData(std::vector< uint8_t,std::allocator< uint8_t > > &,"
                     "uint32_t,uint32_t)\n")
        short = ovpy.ByteList([1, 2, 3])
        self.assertRaisesText(ValueError, "in method 'DICOMFileInfo_GetData', argument 3 of type "
                              "'uint32_t'", _ovpy.DICOMFileInfo_GetData, info, short, 4, 0)
        self.assertEqual(list(short), [1, 2, 3])
        for arguments in ((short, 16, -1), (short, 2**32, 0), ([0, 0],), (None,), ()):
            with self.subTest(arguments=arguments):
                self.assertRaisesText(TypeError, overloads, _ovpy.DICOMFileInfo_GetData, info,
                                      *arguments)
        self.assertRaisesText(TypeError, "DICOMFileInfo_GetData expected at most 4 arguments, "
                              "got 5\nAdditional information:\n" + overloads,
                              _ovpy.DICOMFileInfo_GetData, info, short, 1, 0, 0)

    def test_a_vector_field_keeps_its_value_when_given_none(self):
        info = self.info()
        size = xyz(_ovpy.DICOMFileInfo_m_ivSize_get(info))
        self.assertEqual(size, (5, 3, 1))
        self.assertRaisesText(ValueError, "invalid null reference in method "
                              "'DICOMFileInfo_m_ivSize_set', argument 2 of type 'glm::ivec3 *'",
                              _ovpy.DICOMFileInfo_m_ivSize_set, info, None)
        self.assertEqual(xyz(_ovpy.DICOMFileInfo_m_ivSize_get(info)), size)

    def test_a_series_through_its_provider(self):
        provider = _ovpy.OpenDICOMs(strings(self.path))
        self.assertEqual(xyz(_ovpy.IReader_GetSize(provider)), (5, 3, 1))
        self.assertEqual(_ovpy.IReader_GetDataType(provider), _ovpy.UINT16)
        raster = _ovpy.IReader_ReadBlock(provider, ovpy.ivec3(0, 0, 0), ovpy.ivec3(5, 3, 1), 0)
        self.assertEqual(slice_bytes(raster, 5, 3, 2), self.expected)

    def test_the_reader_the_provider_and_the_project_give_the_real_values(self):
        # A 12-bit CT slice: the samples are widened, and Hounsfield units are the stored
        # values minus 1024.
        stored = np.array([[0, 1, 1024, 4095, 2000]] * 3, np.uint16)
        path = os.path.join(self.folder, "ct.dcm")
        write_dicom(path, pixels=stored, BitsStored=12, HighBit=11, RescaleSlope=1,
                    RescaleIntercept=-1024)
        expected = {"signedShift": 0, "widening": float(np.float32(65535) / np.float32(4095)),
                    "slope": 1.0, "intercept": -1024.0}
        reader = ovpy.DICOMReader()
        reader.OpenFiles(strings(path))
        self.assertEqual(_ovpy.IReader_GetSampleMapping(reader), expected)
        provider = _ovpy.OpenDICOMs(strings(path))
        mapping = _ovpy.DataProvider_GetSampleMapping(provider)
        self.assertEqual(mapping, expected)
        raster = _ovpy.IReader_ReadBlock(provider, ovpy.ivec3(0, 0, 0), ovpy.ivec3(5, 3, 1), 0)
        delivered = np.frombuffer(slice_bytes(raster, 5, 3, 2), np.uint16).reshape(3, 5)
        real = (delivered / mapping["widening"] - mapping["signedShift"]) * mapping["slope"] + \
            mapping["intercept"]
        np.testing.assert_allclose(real, stored.astype(np.float64) - 1024, atol=1 / 16)
        project = os.path.join(self.folder, "ct.ovg")
        made = ovpytest.host("convert", path, project)
        self.assertEqual(_ovpy.Project_GetSampleMapping(_ovpy.OpenProject(ovpy.path(made))),
                         expected)

    def test_of_two_series_in_a_list_the_first_files_series_is_opened(self):
        # An axial and a sagittal series of one Series Number, their files interleaved: the
        # list's first file names the series, whatever the order of the others.
        from pydicom.uid import generate_uid
        folder = os.path.join(self.folder, "two")
        os.makedirs(folder, exist_ok=True)
        rng = np.random.default_rng(114)
        volumes, files = {}, {}
        for name, orientation, first in (("axial", [1, 0, 0, 0, 1, 0], 1),
                                         ("sagittal", [0, 1, 0, 0, 0, -1], 4)):
            uid, normal = generate_uid(), np.cross(orientation[:3], orientation[3:])
            volumes[name] = rng.integers(0, 60000, (3, 3, 5), dtype=np.uint16)
            files[name] = []
            for k in (2, 0, 1):
                path = os.path.join(folder, f"{name}{k}.dcm")
                write_dicom(path, pixels=volumes[name][k], SeriesInstanceUID=uid, SeriesNumber=2,
                            InstanceNumber=first + k, ImageOrientationPatient=orientation,
                            ImagePositionPatient=[float(v) for v in normal * 3.0 * k],
                            PixelSpacing=[1, 1])
                files[name].append(path)
        everything = sorted(files["axial"] + files["sagittal"])
        for name in ("axial", "sagittal"):
            with self.subTest(series=name):
                first = files[name][1]
                provider = _ovpy.OpenDICOMs(strings(first, *[f for f in everything if f != first]))
                self.assertEqual(xyz(_ovpy.IReader_GetSize(provider)), (5, 3, 3))
                planes = b"".join(
                    slice_bytes(_ovpy.IReader_ReadBlock(provider, ovpy.ivec3(0, 0, z),
                                                        ovpy.ivec3(5, 3, 1), 0), 5, 3, 2)
                    for z in range(3))
                self.assertEqual(planes, volumes[name].tobytes())


class SourceFormatTest(ovpytest.Case):
    """The open functions of the formats without a reader class (OME-Zarr, CZI, LIF): an
    OME-Zarr image written by python3-zarr, opened by its folder or its attributes; the
    voxels of all three and their refusals are held to convert's in sourceformats_test."""

    @classmethod
    def setUpClass(cls):
        try:
            import zarr
        except ImportError:
            raise unittest.SkipTest("python3-zarr is not installed")
        cls.folder = os.path.join(ovpytest.scratch_folder(), "cells.zarr")
        cls.volume = np.arange(2 * 3 * 4 * 5, dtype=np.uint16).reshape(2, 3, 4, 5) * 97
        group = zarr.open_group(cls.folder, mode="w")
        group.create_dataset("0", data=cls.volume, chunks=(1, 1, 4, 5), compressor=None)
        group.attrs["multiscales"] = [{
            "version": "0.4",
            "axes": [{"name": "c", "type": "channel"},
                     {"name": "z", "type": "space", "unit": "micrometer"},
                     {"name": "y", "type": "space", "unit": "micrometer"},
                     {"name": "x", "type": "space", "unit": "micrometer"}],
            "datasets": [{"path": "0", "coordinateTransformations": [
                {"type": "scale", "scale": [1.0, 2.0, 0.5, 0.5]}]}]}]

    def test_an_ome_zarr_image_opens_by_its_folder_or_its_attributes(self):
        import pathlib
        attributes = os.path.join(self.folder, ".zattrs")
        for given in (self.folder, pathlib.Path(self.folder), attributes, attributes.encode()):
            with self.subTest(given=given):
                provider = _ovpy.OpenZarr(given)
                self.assertEqual(xyz(_ovpy.IReader_GetSize(provider)), (5, 4, 3))
                self.assertEqual(_ovpy.IReader_GetChannelsCount(provider), 2)
                block = _ovpy.IReader_ReadBlock(provider, ovpy.ivec3(0, 0, 1), ovpy.ivec3(5, 4, 1), 0)
                pixels = np.frombuffer(slice_bytes(block, 5, 4, 4), np.uint16).reshape(4, 5, 2)
                self.assertTrue((pixels == np.moveaxis(self.volume[:, 1], 0, -1)).all())

    def test_refusals_are_the_readers_one_line(self):
        missing = os.path.join(self.folder, "none")
        self.assertRaisesText(RuntimeError, f"Not an OME-Zarr image: {missing} (cannot read "
                              f"{missing})", _ovpy.OpenZarr, missing)
        for function in (_ovpy.OpenCZI, _ovpy.OpenLIF):
            with self.subTest(function=function.__name__):
                # A folder is no file of either kind: one line naming it.
                with self.assertRaises(RuntimeError) as caught:
                    function(self.folder)
                text = str(caught.exception)
                self.assertTrue(text.startswith(f"cannot open '{self.folder}': "), text)
                self.assertNotIn("\n", text)

    def test_arguments_and_documentation(self):
        for function in (_ovpy.OpenZarr, _ovpy.OpenCZI, _ovpy.OpenLIF):
            with self.subTest(function=function.__name__):
                text = f"in method '{function.__name__}', argument 1 of type 'std::string'"
                self.assertRaisesText(TypeError, text, function, None)
                self.assertRaisesText(TypeError, text, function, 7)
                doc = getattr(ovpy, function.__name__).__doc__.strip()
                self.assertTrue(doc.startswith(f"{function.__name__}(std::string path) -> "
                                               "DataProvider"), doc)
                self.assertIn("RuntimeError", doc)


class RefusalTest(ovpytest.Case):
    """The argument checks, one kind of argument at a time."""

    def test_reader_classes_take_their_own_proxies_and_the_interface_takes_any_source(self):
        tiff = ovpy.TIFFReader()
        self.assertRaisesText(TypeError, "in method 'JPEGReader_GetSize', argument 1 of type "
                              "'JPEGReader const *'", _ovpy.JPEGReader_GetSize, tiff)
        self.assertRaisesText(TypeError, "in method 'OlympusReader_GetChannelNames', argument 1 "
                              "of type 'OlympusReader *'", _ovpy.OlympusReader_GetChannelNames,
                              tiff)
        self.assertRaisesText(TypeError, "in method 'TIFFReader_GetSize', argument 1 of type "
                              "'TIFFReader const *'", _ovpy.TIFFReader_GetSize,
                              ovpy.DataProvider())
        sources = {"TIFFReader": (tiff, False), "JPEGReader": (ovpy.JPEGReader(), False),
                   "PNGReader": (ovpy.PNGReader(), False),
                   "OlympusReader": (ovpy.OlympusReader(), True),
                   "HDF5Reader": (ovpy.HDF5Reader(), True),
                   "DICOMReader": (ovpy.DICOMReader(), False),
                   "BossDBReader": (ovpy.BossDBReader(), True),
                   "DataProvider": (ovpy.DataProvider(), False)}
        for name, (source, arbitrary) in sources.items():
            with self.subTest(source=name):
                self.assertIs(_ovpy.IReader_HasSupportOfArbitraryReads(source), arbitrary)
                # No source answers a voxel size in a named unit.
                self.assertEqual(xyz(_ovpy.IReader_GetVoxelDimensions(source, "mm")), (0, 0, 0))
        self.assertRaisesText(TypeError, "in method 'IReader_GetSize', argument 1 of type "
                              "'IReader const *'", _ovpy.IReader_GetSize, ovpy.Raster())

    def test_file_lists_are_lists_or_sequences_holding_a_file(self):
        import pathlib
        by_value = f"in method 'OpenJPEGs', argument 1 of type '{PATHS}'"
        # A Python list or tuple of path-likes is a file list: the missing file is named.
        for given in (["a.jpg"], ("a.jpg",), [pathlib.Path("a.jpg")], [b"a.jpg"]):
            with self.subTest(given=given):
                with self.assertRaises(RuntimeError) as raised:
                    _ovpy.OpenJPEGs(given)
                self.assertIn("a.jpg", str(raised.exception))
        self.assertRaisesText(TypeError, "in method 'OpenJPEGs', argument 1: item 1 is not a path "
                              "(str, bytes or os.PathLike)", _ovpy.OpenJPEGs, ["a.jpg", 3])
        self.assertRaisesText(TypeError, by_value, _ovpy.OpenJPEGs, "a.jpg")
        self.assertRaisesText(ValueError, "invalid null reference " + by_value, _ovpy.OpenJPEGs,
                              None)
        self.assertRaisesText(TypeError, "in method 'JPEGReader_OpenFiles', argument 2 of type "
                              f"'{PATHS} const &'", _ovpy.JPEGReader_OpenFiles,
                              ovpy.JPEGReader(), 5)
        empty = ovpy.StringList()
        cases = ((_ovpy.OpenJPEGs, "OpenJPEGs", 1, ()),
                 (_ovpy.OpenPNGs, "OpenPNGs", 1, ()),
                 (_ovpy.OpenDICOMs, "OpenDICOMs", 1, ()),
                 (_ovpy.OpenTIFFs, "OpenTIFFs", 1, (True,)),
                 (_ovpy.JPEGReader_OpenFiles, "JPEGReader_OpenFiles", 2, ()),
                 (_ovpy.PNGReader_OpenFiles, "PNGReader_OpenFiles", 2, ()),
                 (_ovpy.TIFFReader_OpenFiles, "TIFFReader_OpenFiles", 2, (False,)),
                 (_ovpy.DICOMReader_OpenFiles, "DICOMReader_OpenFiles", 2, ()))
        readers = {"JPEG": ovpy.JPEGReader, "PNGR": ovpy.PNGReader, "TIFF": ovpy.TIFFReader,
                   "DICO": ovpy.DICOMReader}
        for function, name, position, rest in cases:
            with self.subTest(function=name):
                first = (readers[name[:4]](),) if position == 2 else ()
                for nothing in (empty, [], ()):
                    self.assertRaisesText(ValueError, f"in method '{name}', argument {position}: "
                                          "the list of files is empty", function, *first,
                                          nothing, *rest)

    def test_paths_and_names(self):
        # A path is taken as str, bytes or os.PathLike; anything else (None) is refused.
        import pathlib
        for function in (_ovpy.OpenHDF5, _ovpy.OpenOlympus, _ovpy.OpenTIFF):
            with self.subTest(function=function.__name__):
                text = f"in method '{function.__name__}', argument 1 of type 'std::string'"
                self.assertRaisesText(TypeError, text, function, None)
                self.assertRaisesText(TypeError, text, function, 7)
                for given in (b"a.tif", pathlib.Path("a.tif"), ovpy.path("a.tif")):
                    with self.assertRaises(RuntimeError) as raised:
                        function(given)
                    self.assertIn("'a.tif'", str(raised.exception))
        self.assertRaisesText(ValueError, "invalid null reference in method 'TIFFReader_OpenFile', "
                              "argument 2 of type 'std::string const &'", _ovpy.TIFFReader_OpenFile,
                              ovpy.TIFFReader(), None)
        self.assertRaisesText(ValueError, "invalid null reference in method "
                              "'BossDBReader_OpenExperiment', argument 2 of type "
                              "'std::string const &'", _ovpy.BossDBReader_OpenExperiment,
                              ovpy.BossDBReader(), None, "e", "c", ovpy.ivec3(0, 0, 0),
                              ovpy.ivec3(1, 1, 1))
        self.assertRaisesText(TypeError, "in method 'IReader_GetVoxelDimensions', argument 2 of "
                              "type 'std::string'", _ovpy.IReader_GetVoxelDimensions,
                              ovpy.TIFFReader(), None)

    def test_overloads_of_the_block_read(self):
        reader, zero = ovpy.TIFFReader(), ovpy.ivec3(0, 0, 0)
        for arguments in ((zero, zero), (zero, None, 0), (zero, zero, 0.5), (zero, zero, 0, "0")):
            with self.subTest(arguments=arguments):
                self.assertRaisesText(TypeError, READ_BLOCK, _ovpy.IReader_ReadBlock, reader,
                                      *arguments)
        self.assertRaisesText(TypeError, "IReader_ReadBlock expected at most 5 arguments, got 6"
                              "\nAdditional information:\n" + READ_BLOCK, _ovpy.IReader_ReadBlock,
                              reader, zero, zero, 0, 0, 0)
        self.assertRaisesText(TypeError, READ_BLOCK, _ovpy.IReader_ReadBlock)

    def test_channel_lists_and_providers(self):
        text = ("in method 'TIFFReader_SetIncludedChannels', argument 2 of type "
                "'std::vector< int,std::allocator< int > > const &'")
        self.assertRaisesText(ValueError, "invalid null reference " + text,
                              _ovpy.TIFFReader_SetIncludedChannels, ovpy.TIFFReader(), None)
        self.assertRaisesText(TypeError, text, _ovpy.TIFFReader_SetIncludedChannels,
                              ovpy.TIFFReader(), "0")
        self.assertRaisesText(TypeError, "in method 'TIFFReader_SetIncludedChannels', argument 2: "
                              "item 1 is not an int", _ovpy.TIFFReader_SetIncludedChannels,
                              ovpy.TIFFReader(), [0, "1"])
        self.assertRaisesText(TypeError, "Wrong number or type of arguments for overloaded "
                              "function 'new_DataProvider'.\n  Possible C/C++ prototypes are:\n"
                              "    DataProvider::DataProvider()\n"
                              "    DataProvider::DataProvider(DataProvider const &)\n"
                              "    DataProvider::DataProvider(IReaderPtr)\n",
                              _ovpy.new_DataProvider, ovpy.TIFFReader())

    def test_none_as_the_object(self):
        self.assertIsNone(_ovpy.delete_TIFFReader(None))
        for function, declared in ((_ovpy.IReader_GetSize, "IReader const *"),
                                   (_ovpy.TIFFReader_GetChannelNames, "TIFFReader *"),
                                   (_ovpy.HDF5Reader_GetSWCGraph, "HDF5Reader *")):
            with self.subTest(function=function.__name__):
                self.assertRaisesText(TypeError, f"in method '{function.__name__}', argument 1 of "
                                      f"type '{declared}'", function, None)
        self.assertRaisesText(TypeError, "in method 'IReader_ReadBlock', argument 1 of type "
                              "'IReader *'", _ovpy.IReader_ReadBlock, None, ovpy.ivec3(0, 0, 0),
                              ovpy.ivec3(1, 1, 1), 0)

    def test_the_enumerations_keep_their_names_and_values(self):
        self.assertEqual([_ovpy.IReader_DEFAULT, _ovpy.IReader_ABSORPTION, _ovpy.IReader_MIP],
                         [0, 1, 2])
        self.assertEqual(_ovpy.IReader_GetDefaultOpticalModel(ovpy.TIFFReader()),
                         _ovpy.IReader_DEFAULT)


if __name__ == "__main__":
    unittest.main()
