"""Rasters to and from numpy arrays, and the embedded-Python package functions: shapes and
sample types both ways, padded rows, refusals, and a numpy that cannot be used (in a child
interpreter, since the import is tried once per process)."""

import os
import struct
import subprocess
import sys
import textwrap
import unittest

import numpy as np

import ovpytest
import _ovpy
import ovpy


def raster(data_type, x, y, z):
    return _ovpy.Raster_ConstructEmpty(data_type, ovpy.ivec3(x, y, z))


def header(r):
    """The raster's type, size and byte length, as its raster file records them."""
    path = os.path.join(ovpytest.scratch_folder(), "r.raster")
    _ovpy.Raster_Export(r, path)
    with open(path, "rb") as f:
        data_type, x, y, z, length = struct.unpack("<iiiiI", f.read(20))
    return data_type, (x, y, z), length


NOT_SUPPORTED = "array shape or type not supported"
AS_NUMPY_OVERLOADS = (
    "Wrong number or type of arguments for overloaded function 'GetRasterAsNumpyArray'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    Ovpy::GetRasterAsNumpyArray(Raster const &,bool)\n"
    "    Ovpy::GetRasterAsNumpyArray(Raster const &)\n")

# Raster type, numpy sample type, channels.
TYPES = [
    (_ovpy.Raster_R8, np.uint8, 1), (_ovpy.Raster_RG8, np.uint8, 2),
    (_ovpy.Raster_RGB8, np.uint8, 3), (_ovpy.Raster_RGBA8, np.uint8, 4),
    (_ovpy.Raster_R16, np.uint16, 1), (_ovpy.Raster_RG16, np.uint16, 2),
    (_ovpy.Raster_RGB16, np.uint16, 3), (_ovpy.Raster_RGBA16, np.uint16, 4),
    (_ovpy.Raster_R32, np.uint32, 1), (_ovpy.Raster_RG32, np.uint32, 2),
    (_ovpy.Raster_RGB32, np.uint32, 3), (_ovpy.Raster_RGBA32, np.uint32, 4),
    (_ovpy.Raster_RF, np.float32, 1), (_ovpy.Raster_RGF, np.float32, 2),
    (_ovpy.Raster_RGBF, np.float32, 3), (_ovpy.Raster_RGBAF, np.float32, 4),
    (_ovpy.Raster_RHF, np.float16, 1), (_ovpy.Raster_RGHF, np.float16, 2),
    (_ovpy.Raster_RGBHF, np.float16, 3), (_ovpy.Raster_RGBAHF, np.float16, 4),
]


class RasterToArrayTest(ovpytest.Case):
    def test_shapes_and_sample_types(self):
        for data_type, dtype, channels in TYPES:
            with self.subTest(data_type=data_type):
                r = raster(data_type, 4, 3, 2)
                a = _ovpy.GetRasterAsNumpyArray(r)
                self.assertEqual(a.dtype, np.dtype(dtype))
                self.assertEqual(a.shape, (2, 3, 4, channels))
                self.assertEqual(_ovpy.GetRasterAsNumpyArray(r, True).shape, (2, 3, 4, channels))
                self.assertEqual(_ovpy.GetRasterAsNumpyArray(r, False).shape, (2, 3, 4))
                self.assertTrue(a.flags.c_contiguous and a.flags.writeable)

    def test_voxels_come_without_row_padding(self):
        # A 16-bit two-channel raster 3 wide: 12-byte rows, no padding; an 8-bit raster 5
        # wide: rows of 5 bytes padded to 8.
        for data_type, dtype, channels, width in ((_ovpy.Raster_RG16, np.uint16, 2, 3),
                                                  (_ovpy.Raster_R8, np.uint8, 1, 5),
                                                  (_ovpy.Raster_RGB8, np.uint8, 3, 3)):
            with self.subTest(data_type=data_type):
                expected = (np.arange(2 * 3 * width * channels) % 251).astype(dtype)
                expected = expected.reshape(2, 3, width, channels)
                back = _ovpy.GetRasterFromNumpyArray(expected)
                a = _ovpy.GetRasterAsNumpyArray(back)
                np.testing.assert_array_equal(a, expected)

    def test_the_array_owns_a_copy(self):
        r = raster(_ovpy.Raster_R8, 4, 4, 4)
        a = _ovpy.GetRasterAsNumpyArray(r)
        a[:] = 9
        self.assertEqual(int(_ovpy.GetRasterAsNumpyArray(r).max()), 0)
        del r
        self.assertEqual(int(a.sum()), 9 * 64)  # outlives the raster
        self.assertEqual(type(a.base).__name__, "PyCapsule")

    def test_an_empty_raster_gives_an_empty_array(self):
        a = _ovpy.GetRasterAsNumpyArray(ovpy.Raster())
        self.assertEqual(a.shape, (0, 0, 0, 1))

    def test_arguments(self):
        for arguments in ((None,), (), (raster(_ovpy.Raster_R8, 1, 1, 1), 1),
                          (raster(_ovpy.Raster_R8, 1, 1, 1), True, True)):
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError) as caught:
                    _ovpy.GetRasterAsNumpyArray(*arguments)
                self.assertTrue(str(caught.exception).endswith(AS_NUMPY_OVERLOADS),
                                str(caught.exception))


class ArrayToRasterTest(ovpytest.Case):
    def test_sample_types_and_channels(self):
        for data_type, dtype, channels in TYPES:
            with self.subTest(data_type=data_type):
                r = _ovpy.GetRasterFromNumpyArray(np.ones((5, 6, 7, channels), dtype))
                self.assertEqual(header(r)[:2], (data_type, (7, 6, 5)))

    def test_three_dimensions_are_one_channel(self):
        for shape, data_type, length in (((5, 6, 7), _ovpy.Raster_RF, 5 * 6 * 7 * 4),
                                         ((5, 6, 7, 3), _ovpy.Raster_RGBF, 5 * 6 * 7 * 12),
                                         ((2, 3, 5), _ovpy.Raster_R8, None)):
            with self.subTest(shape=shape):
                dtype = np.uint8 if data_type == _ovpy.Raster_R8 else np.float32
                r = _ovpy.GetRasterFromNumpyArray(np.zeros(shape, dtype))
                self.assertEqual(header(r)[:2], (data_type, (shape[2], shape[1], shape[0])))
                # Rows 5 bytes wide are padded to 8.
                self.assertEqual(_ovpy.Raster_size(r) - 16, length or 2 * 3 * 8)

    def test_any_layout_and_byte_order_is_read_as_its_values(self):
        values = np.arange(4 * 3 * 5, dtype=np.uint16).reshape(4, 3, 5) * 1000
        for name, given in (("transposed", values.T.copy().T),
                            ("strided", np.repeat(values, 2, axis=2)[:, :, ::2]),
                            ("big endian", values.astype(">u2")),
                            ("fortran", np.asfortranarray(values))):
            with self.subTest(layout=name):
                a = _ovpy.GetRasterAsNumpyArray(_ovpy.GetRasterFromNumpyArray(given), False)
                np.testing.assert_array_equal(a, values)

    def test_refusals(self):
        for name, given in (("2-D", np.zeros((3, 4), np.uint8)),
                            ("5-D", np.zeros((1, 2, 3, 4, 1), np.uint8)),
                            ("no channel", np.zeros((1, 2, 3, 0), np.uint8)),
                            ("five channels", np.zeros((1, 2, 3, 5), np.uint8)),
                            ("wider than a raster", np.broadcast_to(np.zeros((1, 1, 1), np.uint8),
                                                                    (1, 1, 2**31))),
                            ("list", [[[1]]]), ("none", None)):
            with self.subTest(given=name):
                self.assertRaisesText(ValueError, NOT_SUPPORTED, _ovpy.GetRasterFromNumpyArray, given)

    def test_sample_types_the_engine_does_not_store_are_refused_by_name(self):
        # CT and many EM stacks come as int16: the caller must pick the shift or clip itself.
        for dtype in (np.int8, np.int16, np.int32, np.uint64, np.float64, np.bool_):
            with self.subTest(dtype=dtype.__name__):
                self.assertRaisesText(
                    ValueError, "array type not supported: rasters hold uint8, uint16, uint32, "
                    f"float16 or float32 samples, not {np.dtype(dtype)}",
                    _ovpy.GetRasterFromNumpyArray, np.zeros((1, 2, 3), dtype))
        # Shifted into uint16 by the caller, an int16 stack round-trips exactly.
        ct = np.array([[[-1024, -1, 0, 3071]]], np.int16)
        shifted = (ct.astype(np.int32) + 32768).astype(np.uint16)
        back = _ovpy.GetRasterAsNumpyArray(_ovpy.GetRasterFromNumpyArray(shifted), False)
        np.testing.assert_array_equal((back.astype(np.int32) - 32768).astype(np.int16), ct)

    def test_an_array_too_large_to_copy_is_a_memory_error(self):
        huge = np.broadcast_to(np.zeros((1, 1, 1), np.uint8), (2**20, 2**20, 16))
        self.assertRaises(MemoryError, _ovpy.GetRasterFromNumpyArray, huge)

    def test_arguments(self):
        self.assertRaisesText(TypeError, "_ovpy.GetRasterFromNumpyArray() takes exactly one argument (0 given)",
                              _ovpy.GetRasterFromNumpyArray)


class PackageFunctionsTest(ovpytest.Case):
    def test_rows_stand_together_in_the_tables_order(self):
        names = list(vars(_ovpy))
        start = names.index("GetRasterAsNumpyArray")
        self.assertEqual(names[start:start + 7], [
            "GetRasterAsNumpyArray", "GetRasterFromNumpyArray", "SLIC", "RunPythonScript",
            "GetPackageVersionString", "GetExpectedOrvantaPythonPackageVersion", "InitSkimage"])

    def test_empty_answers(self):
        image = raster(_ovpy.Raster_R8, 4, 4, 4)
        labels = _ovpy.SLIC(image, image, ovpy.vec3(1, 1, 1), 10.0, 4)
        self.assertEqual(_ovpy.Raster_size(labels), 16)
        arguments = ovpy.StringList(["--x", "1"])
        self.assertEqual(_ovpy.RunPythonScript("script.py", arguments), "")
        self.assertEqual(list(arguments), ["--x", "1"])
        self.assertEqual(_ovpy.GetPackageVersionString("numpy"), "")
        self.assertEqual(_ovpy.GetExpectedOrvantaPythonPackageVersion(), 0.0)

    def test_argument_errors(self):
        image = raster(_ovpy.Raster_R8, 1, 1, 1)
        list_text = "argument 2 of type 'std::vector< std::string,std::allocator< std::string > > const &'"
        for exception, text, call, arguments in (
                (TypeError, "in method 'RunPythonScript', " + list_text, _ovpy.RunPythonScript,
                 ("s.py", "a")),
                (TypeError, "in method 'RunPythonScript', argument 2: item 0 is not a str",
                 _ovpy.RunPythonScript, ("s.py", [b"a"])),
                (ValueError, "invalid null reference in method 'RunPythonScript', " + list_text,
                 _ovpy.RunPythonScript, ("s.py", None)),
                (ValueError, "invalid null reference in method 'SLIC', argument 2 of type 'Raster const &'",
                 _ovpy.SLIC, (image, None, ovpy.vec3(1, 1, 1), 1.0, 1)),
                (TypeError, "in method 'GetPackageVersionString', argument 1 of type 'std::string'",
                 _ovpy.GetPackageVersionString, (None,))):
            with self.subTest(call=call.__name__, arguments=arguments):
                self.assertRaisesText(exception, text, call, *arguments)

    def test_init_skimage_appends_the_installations_python_folder(self):
        before = list(sys.path)
        self.assertIsNone(_ovpy.InitSkimage())
        try:
            self.assertEqual(sys.path[:-1], before)
            self.assertTrue(os.path.isabs(sys.path[-1]))
            self.assertEqual(os.path.basename(sys.path[-1]), "python")
        finally:
            sys.path[:] = before


class LibrariesTest(ovpytest.Case):
    """The module runs in the interpreter that loads it and links no Python runtime; the
    embedding library beside the engine brings Debian's and exports only its entry points."""

    def dynamic_section(self, library):
        return subprocess.run(["readelf", "-dW", library], capture_output=True, text=True,
                              check=True).stdout

    def test_what_each_library_links_and_exports(self):
        module = _ovpy.__file__
        embedding = os.path.join(os.path.dirname(module), os.pardir, "lib", "libOrvantaPython.so")
        self.assertNotIn("libpython", self.dynamic_section(module))
        self.assertIn("[libpython3.11.so.1.0]", self.dynamic_section(embedding))
        symbols = subprocess.run(["nm", "-D", "--defined-only", embedding], capture_output=True,
                                 text=True, check=True).stdout.split()
        for entry in ("PyInit_logger", "OvpyGetRasterAsNumpyArray", "OvpyGetRasterFromNumpyArray",
                      "OvpyInitSkimage"):
            with self.subTest(entry=entry):
                self.assertIn(entry, symbols)
        self.assertNotIn("OvpyNumpyArrayApi", symbols)


class UnusableNumpyTest(ovpytest.Case):
    """A fake numpy ahead of Debian's on the path: the reason is printed once, every
    conversion then raises the import error and converts nothing."""

    SCRIPT = textwrap.dedent("""
        import _ovpy, ovpy
        r = _ovpy.Raster_ConstructEmpty(_ovpy.Raster_R8, ovpy.ivec3(1, 1, 1))
        for call, argument in ((_ovpy.GetRasterAsNumpyArray, r),
                               (_ovpy.GetRasterFromNumpyArray, r),
                               (_ovpy.GetRasterAsNumpyArray, r)):
            try:
                call(argument)
            except ImportError as e:
                print(type(e).__name__, e)
        """)

    def run_with_fake_numpy(self, multiarray):
        folder = ovpytest.scratch_folder()
        core = os.path.join(folder, "numpy", "core")
        os.makedirs(core)
        for path, text in ((os.path.join(folder, "numpy", "__init__.py"), ""),
                           (os.path.join(core, "__init__.py"), "")):
            with open(path, "w") as f:
                f.write(text)
        if multiarray is not None:
            with open(os.path.join(core, "multiarray.py"), "w") as f:
                f.write(multiarray)
        environment = dict(os.environ)
        environment["PYTHONPATH"] = folder + os.pathsep + environment.get("PYTHONPATH", "")
        return subprocess.run([sys.executable, "-c", self.SCRIPT], capture_output=True,
                              text=True, env=environment, timeout=60)

    def test_failures_name_their_reason(self):
        for multiarray, reason in ((None, "No module named 'numpy.core.multiarray'"),
                                   ("", "_ARRAY_API not found"),
                                   ("_ARRAY_API = 7\n", "_ARRAY_API is not PyCapsule object")):
            with self.subTest(reason=reason):
                result = self.run_with_fake_numpy(multiarray)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines(),
                                 ["ImportError numpy.core.multiarray failed to import"] * 3)
                self.assertEqual(result.stderr.count(reason), 1, result.stderr)


if __name__ == "__main__":
    unittest.main()
