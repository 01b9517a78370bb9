"""Paths and lists as a Python user has them: every kind of argument that names a file or
folder takes str, bytes, pathlib.Path and ovpy.path, and every list argument a Python list or
tuple as well as the module's own list; what is no path or list is refused naming the
argument. One row per family of arguments (the module's typemaps), each with real functions."""

import os
import pathlib
import unittest

import numpy as np
import tifffile

import ovpytest
import _ovpy
import ovpy


def path_forms(text):
    """The four forms a path comes in."""
    return {"str": text, "bytes": os.fsencode(text), "pathlib.Path": pathlib.Path(text),
            "ovpy.path": ovpy.path(text)}


def list_forms(items):
    """A list argument as the module's list, a Python list and a tuple."""
    return {"list": list(items), "tuple": tuple(items)}


class PathArgumentTest(ovpytest.Case):
    @classmethod
    def setUpClass(cls):
        cls.folder = ovpytest.scratch_folder()
        cls.stack = os.path.join(cls.folder, "stack.tif")
        tifffile.imwrite(cls.stack, np.arange(5 * 6 * 7, dtype=np.uint16).reshape(5, 6, 7))
        cls.sample = ovpytest.sample_project(cls.folder)
        cls.csv = os.path.join(cls.folder, "points.csv")
        with open(cls.csv, "w") as f:
            f.write("color,x,y,z\nRed,1,2,3\n")

    def test_every_kind_of_path_argument_takes_every_form(self):
        project = _ovpy.OpenProject(self.sample)
        self.addCleanup(_ovpy.Project_Close, project)
        exported = os.path.join(self.folder, "exported.csv")
        raster = os.path.join(self.folder, "block.raster")
        rows = [
            # std::string path, by value: the open functions of the format table.
            ("OpenTIFF", lambda p: _ovpy.DataProvider_GetSize(_ovpy.OpenTIFF(p)).z, self.stack, 5),
            ("OpenZarr (a missing image)", lambda p: _ovpy.OpenZarr(p), self.folder + "/none.zarr",
             RuntimeError),
            # std::string const &path: a reader's own opening, the project's imports and exports.
            ("TIFFReader.OpenFile",
             lambda p: _ovpy.IReader_GetSize(_open_tiff_reader(p)).z, self.stack, 5),
            ("Project.ImportCountCSV", lambda p: _ovpy.Project_ImportCountCSV(project, "default", p),
             self.csv, True),
            ("Project.ExportCountCSV", lambda p: _ovpy.Project_ExportCountCSV(project, "default", p),
             exported, True),
            ("Raster.Export", lambda p: _ovpy.Raster_Export(
                _ovpy.Raster_ConstructEmpty(_ovpy.Raster_R8, ovpy.ivec3(2, 2, 1)), p), raster,
             None),
            ("DirectoryDescription.InspectByReferenceFile",
             lambda p: _inspect(p), self.stack, _ovpy.DirectoryDescription_TIFF),
            # boost::filesystem::path: project files and the file system.
            ("IsAProjectFile", _ovpy.IsAProjectFile, self.sample, True),
            ("exists", _ovpy.exists, self.stack, True),
            ("ovpy.path", lambda p: ovpy.path(p).string(), self.stack, self.stack),
        ]
        for name, call, text, expected in rows:
            for form, given in path_forms(text).items():
                with self.subTest(function=name, form=form):
                    if isinstance(expected, type) and issubclass(expected, Exception):
                        with self.assertRaises(expected) as raised:
                            call(given)
                        self.assertIn(os.path.basename(text), str(raised.exception))
                    else:
                        self.assertEqual(call(given), expected)
        # os.fspath, open() and pathlib take an ovpy.path.
        self.assertEqual(os.fspath(ovpy.path(self.stack)), self.stack)
        self.assertEqual(pathlib.Path(ovpy.path(self.stack)), pathlib.Path(self.stack))
        with open(ovpy.path(self.csv)) as f:
            self.assertTrue(f.read().startswith("color"))

    def test_what_is_no_path_is_refused_naming_the_argument(self):
        for call, text in ((_ovpy.OpenTIFF, "in method 'OpenTIFF', argument 1 of type 'std::string'"),
                           (ovpy.path, "in method 'new_path', argument 1 of type "
                                       "'std::string const &'")):
            for given in (7, 1.5, ["a.tif"]):
                with self.subTest(call=text, given=given):
                    self.assertRaisesText(TypeError, text, call, given)


class ListArgumentTest(ovpytest.Case):
    @classmethod
    def setUpClass(cls):
        cls.folder = ovpytest.scratch_folder()
        cls.planes = []
        for k in range(3):
            plane = os.path.join(cls.folder, f"p{k}.tif")
            tifffile.imwrite(plane, np.full((6, 7, 2), k, np.uint16), photometric="minisblack",
                             planarconfig="contig")
            cls.planes.append(plane)

    def test_every_kind_of_list_argument_takes_a_list_or_a_tuple(self):
        for form, files in list_forms(self.planes).items():
            for items, kind in ((files, "str"), ([pathlib.Path(p) for p in files], "Path"),
                                ([os.fsencode(p) for p in files], "bytes")):
                with self.subTest(function="OpenTIFFs", form=form, items=kind):
                    provider = _ovpy.OpenTIFFs(type(files)(items), False)
                    self.assertEqual(_ovpy.DataProvider_GetSize(provider).z, 3)
            with self.subTest(function="TIFFReader.OpenFiles", form=form):
                reader = ovpy.TIFFReader()
                _ovpy.TIFFReader_OpenFiles(reader, files, False)
                self.assertEqual(_ovpy.IReader_GetSize(reader).z, 3)
            with self.subTest(function="TIFFReader.SetIncludedChannels", form=form):
                reader = _open_tiff_reader(self.planes[0])
                _ovpy.TIFFReader_SetIncludedChannels(reader, type(files)([1]))
                self.assertEqual(_ovpy.TIFFReader_GetChannelsCount(reader), 1)
            with self.subTest(function="DataProvider.SetIncludedChannels", form=form):
                provider = _ovpy.OpenTIFF(self.planes[0])
                _ovpy.DataProvider_SetIncludedChannels(provider, type(files)([1, 0]))
                self.assertEqual(_ovpy.DataProvider_GetChannelsCount(provider), 2)
        with self.subTest(function="RunPythonScript"):
            script = os.path.join(self.folder, "script.py")
            with open(script, "w") as f:
                f.write("import sys\nprint(sys.argv[1:])\n")
            for arguments in (["--x", "1"], ("--x", "1")):
                self.assertEqual(_ovpy.RunPythonScript(script, arguments), "")

    def test_an_item_of_the_wrong_kind_is_refused_naming_it(self):
        cases = [
            (_ovpy.OpenTIFFs, ([self.planes[0], 3], False),
             "in method 'OpenTIFFs', argument 1: item 1 is not a path (str, bytes or os.PathLike)"),
            (_ovpy.TIFFReader_SetIncludedChannels, (ovpy.TIFFReader(), (0, 1.0)),
             "in method 'TIFFReader_SetIncludedChannels', argument 2: item 1 is not an int"),
            (_ovpy.RunPythonScript, ("s.py", [b"x"]),
             "in method 'RunPythonScript', argument 2: item 0 is not a str"),
        ]
        for call, arguments, text in cases:
            with self.subTest(text=text):
                self.assertRaisesText(TypeError, text, call, *arguments)
        # Text is no list of files, and an empty list holds no first file.
        self.assertRaisesText(TypeError, "in method 'OpenTIFFs', argument 1 of type "
                              "'std::vector< std::string,std::allocator< std::string > >'",
                              _ovpy.OpenTIFFs, self.planes[0], False)
        self.assertRaisesText(ValueError, "in method 'OpenTIFFs', argument 1: the list of files "
                              "is empty", _ovpy.OpenTIFFs, [], False)


def _open_tiff_reader(path):
    reader = ovpy.TIFFReader()
    _ovpy.TIFFReader_OpenFile(reader, path)
    return reader


def _inspect(path):
    description = ovpy.DirectoryDescription()
    _ovpy.DirectoryDescription_InspectByReferenceFile(description, path, False)
    return _ovpy.DirectoryDescription_GetFileType(description)


if __name__ == "__main__":
    unittest.main()
