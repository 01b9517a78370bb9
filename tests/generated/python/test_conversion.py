"""The conversion driver, table filling, directory descriptions, coordinate frames and the
reader filters, on small TIFF stacks written by python3-tifffile."""

import ctypes
import math
import os
import struct
import unittest

import numpy as np
import tifffile

import ovpytest
import _ovpy
import ovpy


def overload_text(row, prototypes):
    return (f"Wrong number or type of arguments for overloaded function '{row}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {p}\n" for p in prototypes))


def count_text(row, most, given, prototypes):
    return (f"{row} expected at most {most} arguments, got {given}\n"
            "Additional information:\n" + overload_text(row, prototypes))


def voxels(raster, dtype):
    """A copy of the raster's voxels as an array (z, y, x * channels), rows without their
    padding, read through the raster's own sizes."""
    size = _ovpy.Raster_GetSize(raster)
    packed = _ovpy.Raster_GetScanLineSize(raster)
    aligned = _ovpy.Raster_GetScanLineSizeAligned(raster)
    start = int(_ovpy.Raster_GetScanLinePtr(raster, 0, 0))
    length = aligned * size.y * size.z
    data = np.ctypeslib.as_array((ctypes.c_uint8 * length).from_address(start)).copy()
    rows = data.reshape(size.z, size.y, aligned)[:, :, :packed]
    return np.ascontiguousarray(rows).view(dtype)


def components(v):
    return (v.x, v.y, v.z)


def write_stack(folder, array, name="stack.tif"):
    path = os.path.join(folder, name)
    tifffile.imwrite(path, array, photometric="minisblack")
    return path


DRIVER = ["ConversionDriver::ConversionDriver(bool)", "ConversionDriver::ConversionDriver()",
          "ConversionDriver::ConversionDriver(ConversionDriver const &,bool)",
          "ConversionDriver::ConversionDriver(ConversionDriver const &)"]


class ConversionDriverTest(ovpytest.Case):
    def test_forms_of_the_constructor(self):
        for arguments in ((), (True,), (False,)):
            with self.subTest(arguments=arguments):
                driver = ovpy.ConversionDriver(*arguments)
                self.assertTrue(driver.thisown)
        a = ovpy.ConversionDriver()
        for arguments in ((a,), (a, True)):
            with self.subTest(arguments=len(arguments)):
                self.assertIsInstance(ovpy.ConversionDriver(*arguments), ovpy.ConversionDriver)
        for arguments in ((1,), (None,), (a, 1), (None, True)):
            with self.subTest(arguments=arguments):
                self.assertRaisesText(TypeError, overload_text("new_ConversionDriver", DRIVER),
                                      _ovpy.new_ConversionDriver, *arguments)
        self.assertRaisesText(TypeError, count_text("new_ConversionDriver", 2, 3, DRIVER),
                              _ovpy.new_ConversionDriver, a, True, True)

    def test_a_driver_without_input(self):
        driver = ovpy.ConversionDriver()
        self.assertEqual(_ovpy.ConversionDriver_GetMaxBlockSize(driver), 64 * 1024 * 1024)
        self.assertEqual(_ovpy.ConversionDriver_GetPercentage(driver), 0.0)
        self.assertEqual(_ovpy.ConversionDriver_GetMinimalNeededRAM(driver), 0)
        self.assertEqual(_ovpy.ConversionDriver_GetRAMLimit(driver), 0)
        _ovpy.ConversionDriver_SetRAMLimit(driver, 1 << 40)
        self.assertEqual(_ovpy.ConversionDriver_GetRAMLimit(driver), 0)
        self.assertGreater(_ovpy.ConversionDriver_GetFreeRAM(driver), 0)
        # A refused run still ends: its progress reaches 100.
        _ovpy.ConversionDriver_Start(driver)
        self.assertEqual(_ovpy.ConversionDriver_GetPercentage(driver), 100.0)
        self.assertEqual(_ovpy.ConversionDriver_GetRemainingTime(driver), 0.0)

    def test_argument_errors(self):
        driver = ovpy.ConversionDriver()
        cases = [
            (OverflowError, "in method 'ConversionDriver_SetRAMLimit', argument 2 of type "
                            "'uint64_t'", _ovpy.ConversionDriver_SetRAMLimit, driver, -1),
            (ValueError, "invalid null reference in method 'ConversionDriver_SetInput', "
                         "argument 2 of type 'DataProvider'", _ovpy.ConversionDriver_SetInput,
             driver, None),
            (ValueError, "invalid null reference in method 'ConversionDriver_SetOutput', "
                         "argument 2 of type 'ProjectIO::Project'",
             _ovpy.ConversionDriver_SetOutput, driver, None),
            (TypeError, "in method 'ConversionDriver_GetPercentage', argument 1 of type "
                        "'ConversionDriver const *'", _ovpy.ConversionDriver_GetPercentage, None),
            (ValueError, "invalid null reference in method 'ConversionDriver_AddImageFragment', "
                         "argument 2 of type 'Raster const &'",
             _ovpy.ConversionDriver_AddImageFragment, driver, None, None, 0),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text[:70]):
                self.assertRaisesText(error, text, function, *arguments)

    def test_conversions_of_tiff_stacks_and_the_shared_flag(self):
        folder = ovpytest.scratch_folder()
        first = write_stack(folder, np.zeros((5, 20, 30), np.uint8), "first.tif")
        second = write_stack(folder, (np.arange(3 * 18 * 26) % 251).astype(np.uint8)
                             .reshape(3, 18, 26), "second.tif")
        plain, majority, added = (ovpytest.host("convert", first, os.path.join(folder, name))
                                  for name in ("plain.ovg", "majority.ovg", "added.ovg"))
        # Each driver converts the second stack into a project of the first; the database
        # is packed when the interpreter ends.
        script = f"""
import _ovpy, ovpy
def run(driver, project, step):
    output = _ovpy.OpenProject(ovpy.path(project))
    _ovpy.ConversionDriver_SetInput(driver, _ovpy.OpenTIFF({second!r}))
    _ovpy.ConversionDriver_SetOutput(driver, output)
    step(driver)
    print(_ovpy.ConversionDriver_GetPercentage(driver), _ovpy.Project_GetFrameCount(output),
          _ovpy.Project_GetBlockSize(output))
run(ovpy.ConversionDriver(), {plain!r}, _ovpy.ConversionDriver_Start)
a = ovpy.ConversionDriver(False)
ovpy.ConversionDriver(a, True)  # a copy that lives no longer than this line
run(a, {majority!r}, _ovpy.ConversionDriver_Start)
run(ovpy.ConversionDriver(), {added!r}, _ovpy.ConversionDriver_AddTimepoint)
"""
        out, err = ovpytest.run_python(script)
        # The block of the second stack, its axes rounded up to multiples of 4; a time point
        # added to the first one's block.
        self.assertEqual((out, err), ("100.0 1 ivec3(28, 20, 4)\n100.0 1 ivec3(28, 20, 4)\n"
                                      "100.0 2 ivec3(32, 20, 8)\n", ""))
        self.assertIn("time points: 2", ovpytest.host("info", added))
        # A conversion records the source's unpadded size, except on the majority road,
        # where the size of the earlier conversion stays: `a` took the copy's flag.
        recorded = {os.path.basename(p): struct.unpack("<3i", ovpytest.database_record(
            p, b"originalImageDimensions")) for p in (plain, majority)}
        self.assertEqual(recorded, {"plain.ovg": (26, 18, 3), "majority.ovg": (30, 20, 5)})


class FillTableTest(ovpytest.Case):
    PROTOTYPES = [
        "FillTable(int,std::map< glm::ivec3,int,comparator,std::allocator< std::pair< "
        "glm::ivec3 const,int > > > &,int,int,glm::ivec3,int,int)",
        "FillTable(int,std::map< int,glm::ivec4,std::less< int >,std::allocator< std::pair< "
        "int const,glm::ivec4 > > > &,int,int,glm::ivec3,int)",
    ]

    def test_only_a_table_of_the_declared_type_passes(self):
        # The module has no class for either table: a dict, a map of another type or None
        # never reach the engine.
        origin = ovpy.ivec3(0, 0, 0)
        text = overload_text("FillTable", self.PROTOTYPES)
        for table in ({}, {(0, 0, 0): 1}, ovpy.StringIntMap(), None):
            for arguments in ((8, table, 0, 0, origin, 9, 2), (8, table, 0, 0, origin, 9)):
                with self.subTest(table=type(table).__name__, count=len(arguments)):
                    self.assertRaisesText(TypeError, text, _ovpy.FillTable, *arguments)
        self.assertRaisesText(TypeError, count_text("FillTable", 7, 8, self.PROTOTYPES),
                              _ovpy.FillTable, 8, {}, 0, 0, origin, 9, 2, 0)
        self.assertRaisesText(TypeError, text, _ovpy.FillTable)


class ComparatorTest(ovpytest.Case):
    def test_orders_x_then_y_then_z(self):
        less = ovpy.comparator()
        cases = [((0, 5, 5), (1, 0, 0), True), ((1, 0, 0), (0, 5, 5), False),
                 ((1, 0, 9), (1, 1, 0), True), ((1, 1, 0), (1, 0, 9), False),
                 ((2, 2, 1), (2, 2, 2), True), ((2, 2, 2), (2, 2, 2), False),
                 ((-1, 0, 0), (0, 0, 0), True)]
        for a, b, expected in cases:
            with self.subTest(a=a, b=b):
                self.assertIs(_ovpy.comparator___call__(less, ovpy.ivec3(*a), ovpy.ivec3(*b)),
                              expected)
        self.assertRaisesText(ValueError, "invalid null reference in method "
                              "'comparator___call__', argument 2 of type 'glm::ivec3 const &'",
                              _ovpy.comparator___call__, less, None, ovpy.ivec3(0, 0, 0))


class DirectoryDescriptionTest(ovpytest.Case):
    def setUp(self):
        self.folder = ovpytest.scratch_folder()

    def test_a_numbered_tiff_series_in_the_order_of_its_varying_number(self):
        page = np.zeros((4, 4), np.uint8)
        names = ["s_t2_z10.tif", "s_t2_z9.tif", "s_t2_z011.tif", "other.tif", "s_t2_z1.png"]
        for name in names:
            if name.endswith(".tif"):
                tifffile.imwrite(os.path.join(self.folder, name), page)
            else:
                open(os.path.join(self.folder, name), "wb").close()
        description = ovpy.DirectoryDescription()
        self.assertEqual(_ovpy.DirectoryDescription_GetFileType(description),
                         _ovpy.DirectoryDescription_Null)
        _ovpy.DirectoryDescription_InspectByReferenceFile(description,
                                                          os.path.join(self.folder, names[0]))
        self.assertEqual(_ovpy.DirectoryDescription_GetFileType(description),
                         _ovpy.DirectoryDescription_TIFF)
        self.assertEqual(_ovpy.DirectoryDescription_GetOnlyReferenceFile(description), names[0])
        self.assertEqual(_ovpy.DirectoryDescription_GetKeyPosCount(description), 2)
        self.assertEqual(
            _ovpy.DirectoryDescription_GetNumberOfKeyPositionsWithUniqueValues(description), 1)
        files = _ovpy.DirectoryDescription_GetFileList(description)
        self.assertIsInstance(files, ovpy.StringList)
        self.assertEqual([os.path.basename(f) for f in files],
                         ["s_t2_z9.tif", "s_t2_z10.tif", "s_t2_z011.tif"])

    def test_an_unusable_reference_is_invalid_with_no_files(self):
        description = ovpy.DirectoryDescription()
        for reference in (os.path.join(self.folder, "missing.tif"), ""):
            with self.subTest(reference=reference):
                _ovpy.DirectoryDescription_InspectByReferenceFile(description, reference, False)
                self.assertEqual(_ovpy.DirectoryDescription_GetFileType(description),
                                 _ovpy.DirectoryDescription_Invalid)
                self.assertEqual(list(_ovpy.DirectoryDescription_GetFileList(description)), [])
        self.assertRaisesText(TypeError, "in method 'DirectoryDescription_InspectByReferenceFile'"
                              ", argument 2 of type 'std::string'",
                              _ovpy.DirectoryDescription_InspectByReferenceFile, description,
                              None, True)

    def test_the_series_of_a_folder_without_dicom_files(self):
        description = ovpy.DirectoryDescription()
        series = _ovpy.DirectoryDescription_InspectForDicomSeriesByReferenceFile(
            description, os.path.join(self.folder, "missing.dcm"))
        # A map without a Python class: a bare object, freed when dropped, silently.
        self.assertEqual(type(series).__name__, "SwigPyObject")
        del series
        script = ("import _ovpy\n"
                  "d = _ovpy.new_DirectoryDescription()\n"
                  "s = _ovpy.DirectoryDescription_InspectForDicomSeriesByReferenceFile(d, 'x')\n"
                  "del s, d\n")
        self.assertEqual(ovpytest.run_python(script), ("", ""))
        _ovpy.DirectoryDescription_SelectDicomFilesBySeries(description, 3)
        self.assertEqual(_ovpy.DirectoryDescription_GetFileType(description),
                         _ovpy.DirectoryDescription_Invalid)
        self.assertRaisesText(OverflowError, "in method 'DirectoryDescription_SelectDicomFiles"
                              "BySeries', argument 2 of type 'uint32_t'",
                              _ovpy.DirectoryDescription_SelectDicomFilesBySeries, description, -1)


FRAME_TO = ["ProjectIO::CoordinateFrame::ToCustomFrame(glm::vec3 const &,ProjectIO::"
            "CoordinateFrame::Origin,ProjectIO::CoordinateFrame::Units) const",
            "ProjectIO::CoordinateFrame::ToCustomFrame(float,ProjectIO::CoordinateFrame::Units)"
            " const"]
FRAME_FROM = [p.replace("ToCustomFrame", "FromCustomFrame") for p in FRAME_TO]
FRAME_NEW = ["ProjectIO::CoordinateFrame::CoordinateFrame()",
             "ProjectIO::CoordinateFrame::CoordinateFrame(glm::vec3 const &,glm::vec3 const &)"]


class CoordinateFrameTest(ovpytest.Case):
    def setUp(self):
        # Voxels of (2, 2, 2), a volume of (10, 20, 30) voxels: its centre lies (5, 10, 15)
        # voxels from its bottom-left corner.
        self.frame = ovpy.CoordinateFrame(ovpy.vec3(2, 2, 2), ovpy.vec3(10, 20, 30))

    def test_positions(self):
        c = _ovpy
        cases = [
            # (frame origin, frame units, point, its origin, its units, in the frame)
            (c.CoordinateFrame_Center, c.CoordinateFrame_PhysicalUnits, (0, 0, 0),
             c.CoordinateFrame_BottomLeft, c.CoordinateFrame_Voxels, (-10, -20, -30)),
            (c.CoordinateFrame_Center, c.CoordinateFrame_PhysicalUnits, (1, 2, 3),
             c.CoordinateFrame_Center, c.CoordinateFrame_Voxels, (2, 4, 6)),
            (c.CoordinateFrame_BottomLeft, c.CoordinateFrame_PhysicalUnits, (0, 0, 0),
             c.CoordinateFrame_Center, c.CoordinateFrame_Voxels, (10, 20, 30)),
            (c.CoordinateFrame_BottomLeft, c.CoordinateFrame_Voxels, (4, 4, 4),
             c.CoordinateFrame_Center, c.CoordinateFrame_PhysicalUnits, (7, 12, 17)),
            (c.CoordinateFrame_Center, c.CoordinateFrame_Voxels, (5, 10, 15),
             c.CoordinateFrame_BottomLeft, c.CoordinateFrame_Voxels, (0, 0, 0)),
            (c.CoordinateFrame_Center, c.CoordinateFrame_PhysicalUnits, (3, 3, 3),
             c.CoordinateFrame_Center, c.CoordinateFrame_PhysicalUnits, (3, 3, 3)),
        ]
        for origin, units, point, given_origin, given_units, expected in cases:
            with self.subTest(origin=origin, units=units, point=point):
                _ovpy.CoordinateFrame_SetOrigin(self.frame, origin)
                _ovpy.CoordinateFrame_SetUnits(self.frame, units)
                there = _ovpy.CoordinateFrame_ToCustomFrame(self.frame, ovpy.vec3(*point),
                                                            given_origin, given_units)
                self.assertIsInstance(there, ovpy.vec3)
                self.assertEqual(components(there), expected)
                back = _ovpy.CoordinateFrame_FromCustomFrame(self.frame, there, given_origin,
                                                             given_units)
                self.assertEqual(components(back), point)

    def test_lengths(self):
        voxels_, physical = _ovpy.CoordinateFrame_Voxels, _ovpy.CoordinateFrame_PhysicalUnits
        self.assertEqual(_ovpy.CoordinateFrame_ToCustomFrame(self.frame, 2.0, voxels_), 4.0)
        self.assertEqual(_ovpy.CoordinateFrame_FromCustomFrame(self.frame, 4.0, voxels_), 2.0)
        self.assertEqual(_ovpy.CoordinateFrame_ToCustomFrame(self.frame, 1, 0), 2.0)
        self.assertEqual(_ovpy.CoordinateFrame_ToCustomFrame(self.frame, 3.5, physical), 3.5)
        _ovpy.CoordinateFrame_SetUnits(self.frame, voxels_)
        self.assertEqual(_ovpy.CoordinateFrame_ToCustomFrame(self.frame, 4.0, physical), 2.0)
        self.assertEqual(_ovpy.CoordinateFrame_FromCustomFrame(self.frame, 2.0, physical), 4.0)
        self.assertTrue(math.isinf(_ovpy.CoordinateFrame_ToCustomFrame(self.frame, math.inf,
                                                                       physical)))

    def test_the_default_frame(self):
        frame = ovpy.CoordinateFrame()
        # Centre, physical units, voxels of 1: points from the corner move by half the empty
        # extent, that is not at all.
        moved = _ovpy.CoordinateFrame_ToCustomFrame(frame, ovpy.vec3(1, 2, 3),
                                                    _ovpy.CoordinateFrame_BottomLeft,
                                                    _ovpy.CoordinateFrame_Voxels)
        self.assertEqual(components(moved), (1, 2, 3))
        self.assertEqual(_ovpy.CoordinateFrame_ToCustomFrame(frame, 5.0, 0), 5.0)

    def test_unchecked_enumerations_and_results_are_copies(self):
        point = ovpy.vec3(1, 2, 3)
        result = _ovpy.CoordinateFrame_ToCustomFrame(self.frame, point, 7, 9)
        self.assertEqual(components(result), (1, 2, 3))
        result.x = 50
        self.assertEqual(components(_ovpy.CoordinateFrame_ToCustomFrame(self.frame, point, 7, 9)),
                         (1, 2, 3))
        self.assertEqual(point.x, 1)

    def test_overloads_choose_by_arguments(self):
        v = ovpy.vec3(1, 1, 1)
        f = self.frame
        cases = [
            (overload_text("CoordinateFrame_ToCustomFrame", FRAME_TO),
             _ovpy.CoordinateFrame_ToCustomFrame, (f, v, 0)),
            (overload_text("CoordinateFrame_ToCustomFrame", FRAME_TO),
             _ovpy.CoordinateFrame_ToCustomFrame, (f, 1.0, 2**31)),
            # A length beyond the float range fails the test, not the conversion.
            (overload_text("CoordinateFrame_ToCustomFrame", FRAME_TO),
             _ovpy.CoordinateFrame_ToCustomFrame, (f, 1e39, 0)),
            (overload_text("CoordinateFrame_ToCustomFrame", FRAME_TO),
             _ovpy.CoordinateFrame_ToCustomFrame, (f, None, 0, 0)),
            (overload_text("CoordinateFrame_FromCustomFrame", FRAME_FROM),
             _ovpy.CoordinateFrame_FromCustomFrame, (f, v, 0.5, 0)),
            (overload_text("CoordinateFrame_FromCustomFrame", FRAME_FROM),
             _ovpy.CoordinateFrame_FromCustomFrame, (f, "1", 0)),
            (overload_text("CoordinateFrame_FromCustomFrame", FRAME_FROM),
             _ovpy.CoordinateFrame_FromCustomFrame, (f,)),
            (count_text("CoordinateFrame_FromCustomFrame", 4, 5, FRAME_FROM),
             _ovpy.CoordinateFrame_FromCustomFrame, (f, v, 0, 0, 0)),
            (overload_text("new_CoordinateFrame", FRAME_NEW), _ovpy.new_CoordinateFrame, (v,)),
            (overload_text("new_CoordinateFrame", FRAME_NEW), _ovpy.new_CoordinateFrame,
             (v, None)),
            (count_text("new_CoordinateFrame", 2, 3, FRAME_NEW), _ovpy.new_CoordinateFrame,
             (v, v, v)),
        ]
        for text, function, arguments in cases:
            with self.subTest(text=text[:50], arguments=len(arguments)):
                self.assertRaisesText(TypeError, text, function, *arguments)
        self.assertRaisesText(TypeError, "in method 'CoordinateFrame_SetUnits', argument 1 of "
                              "type 'ProjectIO::CoordinateFrame *'",
                              _ovpy.CoordinateFrame_SetUnits, None, 0)


class FilterTest(ovpytest.Case):
    """The filters on sources read from TIFF stacks, against results worked out here."""

    @classmethod
    def setUpClass(cls):
        folder = ovpytest.scratch_folder()
        cls.a8 = (np.arange(3 * 4 * 8) * 7 % 256).astype(np.uint8).reshape(3, 4, 8)
        cls.b8 = (255 - np.arange(3 * 4 * 8) % 256).astype(np.uint8).reshape(3, 4, 8)
        cls.w16 = (np.arange(3 * 4 * 8) * 2053 % 65536).astype(np.uint16).reshape(3, 4, 8)
        cls.a = _ovpy.OpenTIFF(write_stack(folder, cls.a8, "a.tif"))
        cls.b = _ovpy.OpenTIFF(write_stack(folder, cls.b8, "b.tif"))
        cls.w = _ovpy.OpenTIFF(write_stack(folder, cls.w16, "w.tif"))

    @staticmethod
    def read(read_block, source, dtype):
        """The source's voxels, read plane by plane as TIFF sources are."""
        planes = [voxels(read_block(source, ovpy.ivec3(0, 0, z), ovpy.ivec3(8, 4, 1), 0), dtype)
                  for z in range(3)]
        return np.concatenate(planes)

    def test_functions(self):
        a, b = self.a8.astype(np.int64), self.b8.astype(np.int64)
        interleaved = np.stack([self.a8, self.b8], axis=-1).reshape(3, 4, 16)
        cases = [
            ("ConvertTo8Bit", (self.w,), np.uint8, self.w16 >> 8),
            ("ConvertTo16Bit", (self.a,), np.uint16, self.a8.astype(np.uint16) << 8),
            ("ConvertToFloat", (self.a,), np.float32, self.a8.astype(np.float32) / 255),
            ("Invert", (self.a,), np.uint8, 255 - self.a8),
            ("ApplyTransform", (self.a, 2.0, 3.0), np.uint8, np.clip(a * 2 + 3, 0, 255)),
            ("ApplyTransform", (self.b, 0.5, -10.0), np.uint8, np.clip(b // 2 - 10, 0, 255)),
            ("Combine2", (self.a, self.b), np.uint8, interleaved),
            ("ExtractChannel", (_ovpy.Combine2(self.a, self.b), 1), np.uint8, self.b8),
        ]
        for name, arguments, dtype, expected in cases:
            with self.subTest(name=name, arguments=len(arguments)):
                filtered = getattr(_ovpy, name)(*arguments)
                self.assertEqual(self.read(_ovpy.DataProvider_ReadBlock, filtered, dtype).tolist(),
                                 np.asarray(expected, dtype).tolist())
        three = _ovpy.Combine3(self.a, self.b, self.a)
        self.assertEqual(_ovpy.DataProvider_GetChannelsCount(three), _ovpy.ThreeChannels)
        four = _ovpy.Combine4(self.a, self.b, self.a, self.b)
        self.assertEqual(self.read(_ovpy.DataProvider_ReadBlock, four, np.uint8).reshape(3, 4, 8, 4)[..., 3].tolist(),
                         self.b8.tolist())

    def test_classes(self):
        reader_a = _ovpy.DataProvider_GetReader(self.a)
        reader_b = _ovpy.DataProvider_GetReader(self.b)
        reader_w = _ovpy.DataProvider_GetReader(self.w)
        cases = [
            (ovpy.ConvertorTo8Bit(reader_w), np.uint8, self.w16 >> 8),
            (ovpy.ConverterTo16Bit(reader_a), np.uint16, self.a8.astype(np.uint16) << 8),
            (ovpy.ConverterToFloat(reader_a), np.float32, self.a8.astype(np.float32) / 255),
            (ovpy.ColorInverse(reader_a), np.uint8, 255 - self.a8),
            (ovpy.LinearTransform(reader_a, 1.0, 100.0), np.uint8,
             np.clip(self.a8.astype(np.int64) + 100, 0, 255)),
            (ovpy.ChannelCombiner2(reader_a, reader_b), np.uint8,
             np.stack([self.a8, self.b8], axis=-1).reshape(3, 4, 16)),
            (ovpy.ChannelExtracter(reader_a, 0), np.uint8, self.a8),
        ]
        for filtered, dtype, expected in cases:
            name = type(filtered).__name__
            with self.subTest(name=name):
                read_block = getattr(_ovpy, name + "_ReadBlock")
                self.assertEqual(self.read(read_block, filtered, dtype).tolist(),
                                 np.asarray(expected, dtype).tolist())
                # A filter is a source too, answering what its first source answers.
                self.assertIsInstance(filtered, ovpy.Operator)
                first = self.w if name == "ConvertorTo8Bit" else self.a
                for member in ("GetSize", "GetFrameCount", "HasSupportOfArbitraryReads",
                               "GetWindowString", "GetContrastString",
                               "GetDefaultOpticalModel"):
                    answer = getattr(_ovpy, "Operator_" + member)(filtered)
                    expected_answer = getattr(_ovpy, "DataProvider_" + member)(first)
                    if member == "GetSize":
                        answer, expected_answer = components(answer), components(expected_answer)
                    self.assertEqual(answer, expected_answer, member)
                self.assertEqual(components(_ovpy.IReader_GetSize(filtered)), (8, 4, 3))
        kinds = [(ovpy.ConvertorTo8Bit(reader_a), _ovpy.UINT8),
                 (ovpy.ConverterTo16Bit(reader_a), _ovpy.UINT16),
                 (ovpy.ConverterToFloat(reader_a), _ovpy.FLOAT)]
        for filtered, kind in kinds:
            with self.subTest(name=type(filtered).__name__):
                self.assertEqual(getattr(_ovpy, type(filtered).__name__ + "_GetDataType")(filtered),
                                 kind)
        counts = [(ovpy.ChannelCombiner2(reader_a, reader_b), _ovpy.TwoChannels),
                  (ovpy.ChannelCombiner3(reader_a, reader_b, reader_a), _ovpy.ThreeChannels),
                  (ovpy.ChannelCombiner4(reader_a, reader_b, reader_a, reader_b),
                   _ovpy.FourChannels),
                  (ovpy.ChannelExtracter(_ovpy.DataProvider_GetReader(_ovpy.Combine2(self.a, self.b)),
                                         1), _ovpy.SingleChannel)]
        for filtered, count in counts:
            with self.subTest(name=type(filtered).__name__):
                self.assertEqual(getattr(_ovpy, type(filtered).__name__ + "_GetChannelsCount")(
                    filtered), count)
        self.assertEqual(_ovpy.Operator_GetChannelsCount(counts[0][0]), _ovpy.TwoChannels)


class FilterArgumentTest(ovpytest.Case):
    def test_refusals(self):
        cases = [
            (ValueError, "invalid null reference in method 'ConvertTo8Bit', argument 1 of type "
                         "'DataProvider'", _ovpy.ConvertTo8Bit, None),
            (ValueError, "invalid null reference in method 'ExtractChannel', argument 1 of "
                         "type 'DataProvider'", _ovpy.ExtractChannel, None, 0),
            (ValueError, "invalid null reference in method 'new_ChannelCombiner2', argument 1 "
                         "of type 'IReaderPtr'", _ovpy.new_ChannelCombiner2, None, None),
            (ValueError, "invalid null reference in method 'new_LinearTransform', argument 1 of "
                         "type 'IReaderPtr'", _ovpy.new_LinearTransform, None, 1.0, 0.0),
            (TypeError, "ApplyTransform expected 3 arguments, got 2", _ovpy.ApplyTransform,
             None, 1.0),
            (TypeError, "in method 'Operator_GetSize', argument 1 of type 'Operator const *'",
             _ovpy.Operator_GetSize, None),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text[:60]):
                self.assertRaisesText(error, text, function, *arguments)
        # The interface has no constructor for a filter in general.
        self.assertFalse(hasattr(_ovpy, "new_Operator"))


if __name__ == "__main__":
    unittest.main()
