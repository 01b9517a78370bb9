"""Project files made, signed and recognised from Python, the annotations a project handle
imports and exports, and commands sent to a running engine through the IPC dialer."""

import contextlib
import ctypes
import os
import pathlib
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import ovpytest
import _ovpy
import ovpy

_libc = ctypes.CDLL(None)


class Captured:
    text = ""


@contextlib.contextmanager
def engine_output():
    """What the engine prints on standard output (its reports, boxes and the dialer's
    replies) while the block runs."""
    sys.stdout.flush()
    _libc.fflush(None)
    saved = os.dup(1)
    captured = Captured()
    with tempfile.TemporaryFile() as sink:
        os.dup2(sink.fileno(), 1)
        try:
            yield captured
        finally:
            _libc.fflush(None)
            os.dup2(saved, 1)
            os.close(saved)
            sink.seek(0)
            captured.text = sink.read().decode("utf-8", "replace")


def overload_text(function, *prototypes):
    return (f"Wrong number or type of arguments for overloaded function '{function}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {p}\n" for p in prototypes))


CREATE = overload_text("CreateProject",
                       "ProjectIO::CreateProject(boost::filesystem::path,std::string,bool)",
                       "ProjectIO::CreateProject(boost::filesystem::path,std::string)")
SIGN = overload_text("Sign", "ProjectIO::Sign(boost::filesystem::path,boost::filesystem::path)",
                     "ProjectIO::Sign(boost::filesystem::path)")
IS_PROJECT = overload_text("IsAProjectFile", "ProjectIO::IsAProjectFile(boost::filesystem::path)",
                           "ProjectIO::IsAProjectFile(boost::filesystem::path,bool *)")
SEND = overload_text("NNGDialer_SendMessage", "NNGDialer::SendMessage(void *,size_t)",
                     "NNGDialer::SendMessage(int,std::string const &)")
SET_PDB = overload_text(
    "Project_SetPDB",
    "ProjectIO::Project::SetPDB(std::string const &,std::string const &,glm::mat4 const &)",
    "ProjectIO::Project::SetPDB(std::string const &,std::string const &)")


def count_error(function, most, given, overloads):
    return (f"{function} expected at most {most} arguments, got {given}\n"
            f"Additional information:\n{overloads}")


def header_flags(project_file):
    with open(project_file, "rb") as f:
        magic, version = struct.unpack("<4sI", f.read(8))
    return magic, version


def build_empty_project(folder, name, mask_mode=None):
    """A project made through the module: created, given its layout and closed."""
    arguments = (ovpy.path(folder), name) if mask_mode is None else (ovpy.path(folder), name,
                                                                      mask_mode)
    project = _ovpy.CreateProject(*arguments)
    _ovpy.Project_Init(project, _ovpy.UINT8, _ovpy.SingleChannel, ovpy.ivec3(32, 32, 32), 1, 1)
    _ovpy.Project_FinilizeConversion(project)
    _ovpy.Project_Close(project)
    return project


class CreateProjectTest(ovpytest.Case):
    def setUp(self):
        self.folder = ovpytest.scratch_folder()

    def test_a_project_folder_with_its_file_and_database_that_the_host_reads(self):
        project = build_empty_project(self.folder, "p")
        self.assertIsInstance(project, ovpy.Project)
        self.assertTrue(project.thisown)
        del project
        ovg = os.path.join(self.folder, "p", "p.ovg")
        self.assertEqual(header_flags(ovg), (b"ovrn", _ovpy.IO_VERSION))
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "p", "p.ovm")))
        self.assertTrue(_ovpy.IsAProjectFile(ovpy.path(ovg), None))
        self.assertTrue(_ovpy.IsAProjectFile(ovpy.path(os.path.join(self.folder, "p"))))
        # The project holds no blocks (a script cannot reserve memory for them), so the host
        # reports it incomplete; its headers read back all the same.
        info = subprocess.run([ovpytest.HOST, "info", ovg], capture_output=True, text=True)
        for line in ("format: ovg", "version: 2", "data type: 8-Bit", "channels: 1",
                     "block size: 32 32 32", "pyramid height: 1"):
            self.assertIn(line + "\n", info.stdout)

    def test_the_flag_defaults_to_a_project_folder_and_true_makes_a_single_file(self):
        build_empty_project(self.folder, "two")
        build_empty_project(self.folder, "three", False)
        build_empty_project(self.folder, "mask", True)
        for name in ("two", "three"):
            with self.subTest(name=name):
                files = os.listdir(os.path.join(self.folder, name))
                self.assertLessEqual({name + ".ovg", name + ".ovm"}, set(files))
        mask = os.path.join(self.folder, "mask")
        self.assertTrue(os.path.isfile(mask))
        # A mask file carries the mask magic in place of the project's.
        self.assertEqual(header_flags(mask)[0], struct.pack("<I", _ovpy.IO_MAGIC_INT_MASK))
        self.assertFalse(os.path.exists(mask + ".ovm"))

    def test_a_closed_handle_is_refused_rather_than_followed(self):
        project = build_empty_project(self.folder, "closed")
        for function, arguments in [(_ovpy.Project_GetStatus, ()),
                                    (_ovpy.Project_ExportCountJSON, ("default", "x.json")),
                                    (_ovpy.Project_SetPDB, ("default", "molecule"))]:
            with self.subTest(function=function.__name__):
                self.assertRaisesText(ValueError, f"in method '{function.__name__}': the project "
                                      f"{self.folder}/closed/closed.ovg is closed", function,
                                      project, *arguments)
        self.assertIsNone(_ovpy.Project_Close(project))
        _ovpy.delete_Project(project)

    def test_argument_errors(self):
        here = ovpy.path(self.folder)
        cases = [
            (TypeError, "in method 'CreateProject', argument 2 of type 'std::string'", (here, None)),
            (TypeError, CREATE, (None, "p")),
            (TypeError, CREATE, (here, "p", 1)),
            (TypeError, CREATE, ()),
            (TypeError, count_error("CreateProject", 3, 4, CREATE), (here, "p", False, 1)),
        ]
        for exception, text, arguments in cases:
            with self.subTest(arguments=arguments):
                self.assertRaisesText(exception, text, _ovpy.CreateProject, *arguments)
        self.assertEqual(os.listdir(self.folder), [])


class ProjectFileTest(ovpytest.Case):
    @classmethod
    def setUpClass(cls):
        cls.folder = ovpytest.scratch_folder()
        cls.sample = ovpytest.sample_project(cls.folder, "one")
        cls.other = ovpytest.sample_project(cls.folder, "two")
        # Opened in this process, so never signed here.
        cls.opened = ovpytest.sample_project(cls.folder, "three")

    def test_recognising_project_files(self):
        missing = ovpy.path(os.path.join(self.folder, "missing.ovg"))
        text = os.path.join(self.folder, "notes.ovg")
        with open(text, "w") as f:
            f.write("not a project")
        cases = [((ovpy.path(self.sample),), True), ((ovpy.path(self.sample), None), True),
                 ((ovpy.path(os.path.dirname(self.sample)),), True),
                 ((missing,), False), ((missing, None), False),
                 ((ovpy.path(text),), False), ((ovpy.path(text), None), False)]
        for arguments, expected in cases:
            with self.subTest(arguments=[str(a) for a in arguments]):
                self.assertIs(_ovpy.IsAProjectFile(*arguments), expected)

    def test_signing_once_and_refusing_a_second_time(self):
        self.assertFalse(_ovpy.IsProjectSigned(ovpy.path(self.sample)))
        self.assertTrue(_ovpy.Sign(ovpy.path(self.sample)))
        # An empty signature file asks for the same self-signing.
        self.assertTrue(_ovpy.Sign(ovpy.path(self.other), ovpy.path("")))
        for project in (self.sample, self.other):
            with self.subTest(project=project):
                self.assertTrue(_ovpy.IsProjectSigned(ovpy.path(project)))
                self.assertTrue(header_flags(project)[1] & _ovpy.IO_SELF_SIGNED)
                with engine_output() as output:
                    self.assertFalse(_ovpy.Sign(ovpy.path(project)))
                self.assertIn("This project has already been signed.", output.text)

    def test_argument_errors(self):
        here = ovpy.path(self.sample)
        cases = [
            (_ovpy.Sign, (), SIGN), (_ovpy.Sign, (None,), SIGN), (_ovpy.Sign, (1,), SIGN),
            (_ovpy.Sign, (here, None), SIGN),
            (_ovpy.Sign, (here, here, here), count_error("Sign", 2, 3, SIGN)),
            (_ovpy.IsAProjectFile, (), IS_PROJECT), (_ovpy.IsAProjectFile, (1,), IS_PROJECT),
            (_ovpy.IsAProjectFile, (None,), IS_PROJECT), (_ovpy.IsAProjectFile, (here, False), IS_PROJECT),
            (_ovpy.IsAProjectFile, (here, None, None), count_error("IsAProjectFile", 2, 3, IS_PROJECT)),
        ]
        for function, arguments, text in cases:
            with self.subTest(function=function.__name__, arguments=arguments):
                self.assertRaisesText(TypeError, text, function, *arguments)

    def test_type_conversions_and_names(self):
        for data_type, channels, raster_type in [(_ovpy.UINT8, 1, _ovpy.Raster_R8),
                                                 (_ovpy.UINT16, 2, _ovpy.Raster_RG16),
                                                 (_ovpy.FLOAT, 3, _ovpy.Raster_RGBF),
                                                 (_ovpy.HALF_FLOAT, 4, _ovpy.Raster_RGBAHF)]:
            with self.subTest(data_type=data_type, channels=channels):
                self.assertEqual(_ovpy.DataTypeAndChannelToRasterType(data_type, channels),
                                 raster_type)
        self.assertEqual(_ovpy.GetDataTypeAsString(_ovpy.UINT8), "8-Bit")
        self.assertRaisesText(TypeError, "in method 'DataTypeAndChannelToRasterType', argument 1 "
                              "of type 'ProjectIO::DataType'",
                              _ovpy.DataTypeAndChannelToRasterType, "UINT8", 1)

    def test_opening_and_the_other_project_file_functions(self):
        project = _ovpy.OpenProject(ovpy.path(self.opened))
        self.assertEqual(_ovpy.Project_GetStatus(project), _ovpy.PS_VALID)
        self.assertTrue(_ovpy.WasProjectFileOpened(ovpy.path(self.opened)))
        self.assertFalse(_ovpy.WasProjectFileOpened(ovpy.path(os.path.join(self.folder, "x"))))
        self.assertIsInstance(_ovpy.CreateTestProject(), ovpy.Project)
        self.assertFalse(_ovpy.IsCustomKeyFileValid())
        missing = os.path.join(self.folder, "missing.json")
        with engine_output():
            self.assertRaisesText(FileNotFoundError, f"[Errno 2] No such file or directory: "
                                  f"'{missing}'", _ovpy.OpenVirurivedo, ovpy.path(missing))
            self.assertRaisesText(RuntimeError, f"Can not open project {self.opened}: the key "
                                  "does not open it", _ovpy.OpenProjectWithKey,
                                  ovpy.path(self.opened), "short")
        request = _ovpy.GenerateKey(ovpy.path(self.opened), ovpy.path(self.folder))
        self.assertEqual(request.count(":"), 1)
        with open(os.path.join(self.folder, "three_request.txt")) as f:
            self.assertEqual(f.read(), request)


class AnnotationTest(ovpytest.Case):
    @classmethod
    def setUpClass(cls):
        cls.folder = ovpytest.scratch_folder()
        cls.project = _ovpy.OpenProject(ovpy.path(ovpytest.sample_project(cls.folder)))
        cls.swc = cls.write("cell.swc", "# a cell\n1 1 10 10 10 2 -1\n2 3 20 10 10 1 1\n"
                                        "3 3 30 12 10 1 2\n")
        cls.meshes = [cls.write(f"{name}.obj", f"v 0 0 {z}\nv 10 0 {z}\nv 0 10 {z}\nf 1 2 3\n")
                      for name, z in (("a", 0), ("b", 5))]

    @classmethod
    def write(cls, name, text):
        path = os.path.join(cls.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def out(self, name):
        return os.path.join(self.folder, name)

    def test_list_arguments_take_the_module_lists_or_sequences(self):
        import pathlib
        p = self.project
        strings = "std::vector< std::string,std::allocator< std::string > > const &"
        paths = ("std::vector< boost::filesystem::path,std::allocator< boost::filesystem::path > > "
                 "const &")
        lists = ("std::vector< std::vector< glm::vec3,std::allocator< glm::vec3 > >,std::allocator< "
                 "std::vector< glm::vec3,std::allocator< glm::vec3 > > > > const &")
        cases = [
            (TypeError, f"in method 'Project_ImportSkeletonSWC', argument 3 of type '{strings}'",
             _ovpy.Project_ImportSkeletonSWC, (p, "default", self.swc)),
            (TypeError, "in method 'Project_ImportSkeletonSWC', argument 3: item 0 is not a path "
             "(str, bytes or os.PathLike)",
             _ovpy.Project_ImportSkeletonSWC, (p, "default", [1])),
            (ValueError, "invalid null reference in method 'Project_ImportSkeletonSWC', argument 3 "
             f"of type '{strings}'", _ovpy.Project_ImportSkeletonSWC, (p, "default", None)),
            (TypeError, f"in method 'Project_ImportMeshOBJsSync', argument 3 of type '{paths}'",
             _ovpy.Project_ImportMeshOBJsSync, (p, "default", 7)),
            (TypeError, f"in method 'Project_ImportCountLists', argument 2 of type '{lists}'",
             _ovpy.Project_ImportCountLists, (p, 3)),
            (TypeError, "in method 'Project_ImportCountLists', argument 2: item 0 is not a "
             "glm::vec3",
             _ovpy.Project_ImportCountLists, (p, [[ovpy.ivec3(1, 2, 3)]])),
            (ValueError, "invalid null reference in method 'Project_ImportCountCSVFromVaa3D', "
             "argument 4 of type 'glm::vec3 const'",
             _ovpy.Project_ImportCountCSVFromVaa3D, (p, "default", self.swc, None)),
            (TypeError, "in method 'Project_ImportCountCSVFromVaa3D', argument 4 of type "
             "'glm::vec3 const'", _ovpy.Project_ImportCountCSVFromVaa3D,
             (p, "default", self.swc, ovpy.ivec3(1, 2, 3))),
            (ValueError, "invalid null reference in method 'Project_ExportCountJSON', argument 3 "
             "of type 'std::string const &'", _ovpy.Project_ExportCountJSON, (p, "default", None)),
            (TypeError, "in method 'Project_ExportCountJSON', argument 2 of type "
             "'std::string const &'", _ovpy.Project_ExportCountJSON, (p, 1, "x.json")),
            (TypeError, "in method 'Project_CopyAnnotations', argument 1 of type "
             "'ProjectIO::Project *'", _ovpy.Project_CopyAnnotations, (None, "swc", "a", "b")),
        ]
        for exception, text, function, arguments in cases:
            with self.subTest(function=function.__name__, text=text):
                self.assertRaisesText(exception, text, function, *arguments)
        # The module's list, a Python list, a tuple, of str, bytes or pathlib.Path.
        for files in (ovpy.StringList([self.swc]), [self.swc], (os.fsencode(self.swc),),
                      [pathlib.Path(self.swc)]):
            with self.subTest(files=type(files).__name__):
                self.assertTrue(_ovpy.Project_ImportSkeletonSWC(p, "default", files))
                self.assertGreaterEqual(_ovpy.Project_GetNumberOfSkeletonNodes(p, "default"), 3)

    def test_an_experiment_the_project_lacks_writes_nothing_and_is_reported(self):
        exports = [_ovpy.Project_ExportCountJSON, _ovpy.Project_ExportCountCSV,
                   _ovpy.Project_ExportTraceJSON, _ovpy.Project_ExportTraceCSV,
                   _ovpy.Project_ExportMeasurementJSON, _ovpy.Project_ExportMeasurementCSV,
                   _ovpy.Project_ExportSkeletonSWC, _ovpy.Project_ExportSkeletonCSV,
                   _ovpy.Project_ExportAdjacencyListCSV]
        target = tempfile.mkdtemp(dir=self.folder)
        for export in exports:
            with self.subTest(export=export.__name__):
                with engine_output() as output:
                    self.assertIs(export(self.project, "no such", os.path.join(target, "x.csv")),
                                  False)
                self.assertIn("Specified dbAccessor directory does not exist", output.text)
                self.assertEqual(os.listdir(target), [])
        with engine_output() as output:
            self.assertFalse(_ovpy.Project_SetPDB(self.project, "no such", "molecule"))
        self.assertIn("Specified dbAccessor directory does not exist", output.text)

    def test_exports_write_their_files_and_read_back(self):
        p = self.project
        files = ovpy.StringList()
        files.append(self.swc)
        self.assertTrue(_ovpy.Project_ImportSkeletonSWC(p, "default", files))
        self.assertTrue(_ovpy.Project_ExportSkeletonCSV(p, "default", self.out("cell.csv")))
        with open(self.out("cell.csv")) as f:
            self.assertEqual(f.readline(), "id,type,x,y,z,radius,parent_id\n")
        os.makedirs(self.out("adjacency"))
        self.assertTrue(_ovpy.Project_ExportAdjacencyListCSV(p, "default",
                                                             self.out("adjacency/cell.csv")))
        self.assertEqual(sorted(os.listdir(self.out("adjacency"))),
                         ["cell_adjacency.csv", "cell_positions.csv"])
        # Something of each kind to export: a file without any is not imported again.
        for load, name, text in [
                (_ovpy.Project_ImportCountCSV, "seed.csv", "color,x,y,z\nRed,1,2,3\n"),
                (_ovpy.Project_ImportTraceCSV, "seed-traces.csv", "series,frame,x,y,z\nRed,0,1,2,3\n"),
                (_ovpy.Project_ImportMeasurementJSON, "seed.json",
                 '{"measurements": [{"anchors": [{"x": 1, "y": 2, "z": 3}, {"x": 4, "y": 6}]}]}')]:
            self.assertTrue(load(p, "default", self.write(name, text)), name)
        for export, load, name in [
                (_ovpy.Project_ExportCountJSON, _ovpy.Project_ImportCountJSON, "counts.json"),
                (_ovpy.Project_ExportCountCSV, _ovpy.Project_ImportCountCSV, "counts.csv"),
                (_ovpy.Project_ExportTraceJSON, _ovpy.Project_ImportTraceJSON, "traces.json"),
                (_ovpy.Project_ExportMeasurementJSON, _ovpy.Project_ImportMeasurementJSON,
                 "measurements.json")]:
            with self.subTest(name=name):
                self.assertTrue(export(p, "default", self.out(name)))
                self.assertTrue(os.path.isfile(self.out(name)))
                self.assertTrue(load(p, "default", self.out(name)))
        _ovpy.Project_AddExperiment(p, "copy")
        self.addCleanup(_ovpy.Project_DeleteExperiment, p, "copy")
        self.assertTrue(_ovpy.Project_CopyAnnotations(p, "swc", "default", "copy"))
        self.assertEqual(_ovpy.Project_GetNumberOfSkeletonNodes(p, "copy"),
                         _ovpy.Project_GetNumberOfSkeletonNodes(p, "default"))

    def poll_mesh_job(self):
        """The percentages the running mesh job reports, up to its 100."""
        seen = []
        deadline = time.monotonic() + 20
        while not seen or seen[-1] < 100.0:
            self.assertLess(time.monotonic(), deadline, seen[-5:])
            seen.append(_ovpy.Project_GetMeshIOPercentage(self.project))
            time.sleep(0.005)
        self.assertEqual(seen[-1], 100.0)
        return seen

    def test_mesh_import_progress_reaches_100_then_the_job_is_forgotten(self):
        p = self.project
        self.assertIsNone(_ovpy.Project_CancelMeshIO(p))
        self.assertEqual(_ovpy.Project_GetMeshIOPercentage(p), 0.0)
        self.assertTrue(_ovpy.Project_ImportMeshOBJs(p, "default", "\n".join(self.meshes)))
        seen = self.poll_mesh_job()
        self.assertEqual(seen, sorted(seen))
        self.assertEqual(_ovpy.Project_GetMeshIOPercentage(p), 0.0)
        progress = _ovpy.Project_GetMeshIOItemizedProgress(p)
        self.assertIsInstance(progress, ovpy.IntPair)
        self.assertEqual((progress.first, progress.second), (0, 0))
        self.assertEqual(_ovpy.Project_GetMeshIOName(p), "")
        meshes = _ovpy.Project_GetMeshNamesAndSizes(p, "default")
        self.assertEqual(sorted(meshes.keys()), ["a.obj", "b.obj"])
        exported = [self.out("a-out.obj"), self.out("b-out.obj")]
        self.assertTrue(_ovpy.Project_ExportMeshOBJs(p, "default", "a.obj\rb.obj",
                                                     "\r".join(exported)))
        self.poll_mesh_job()
        for path in exported:
            with open(path) as f:
                self.assertEqual(sum(line.startswith("v ") for line in f), 3)
        paths = ovpy.PathList()
        paths.append(ovpy.path(self.meshes[0]))
        self.assertTrue(_ovpy.Project_ImportMeshOBJsSync(p, "default", paths))
        self.assertEqual(_ovpy.Project_GetMeshIOPercentage(p), 100.0)
        self.assertEqual(_ovpy.Project_GetMeshIOPercentage(p), 0.0)

    def test_mesh_files_are_taken_as_path_likes(self):
        p = self.project
        self.assertTrue(_ovpy.Project_ImportMeshOBJs(p, "default", pathlib.Path(self.meshes[1])))
        self.poll_mesh_job()
        self.assertIn("b.obj", _ovpy.Project_GetMeshNamesAndSizes(p, "default"))
        exported = self.out("b-path.obj")
        self.assertTrue(_ovpy.Project_ExportMeshOBJs(p, "default", "b.obj",
                                                     ovpy.path(exported)))
        self.poll_mesh_job()
        with open(exported) as f:
            self.assertEqual(sum(line.startswith("v ") for line in f), 3)

    def test_settings_and_records_of_the_rest_of_the_handle_read_back(self):
        p = self.project
        for setter, getter, value in [
                (_ovpy.Project_SetCitation, _ovpy.Project_GetCitation, "Cell, 2021"),
                (_ovpy.Project_SetUseDensityRatio, _ovpy.Project_GetUseDensityRatio, True),
                (_ovpy.Project_SetSampleWeight, _ovpy.Project_GetSampleWeight, 0.25),
                (_ovpy.Project_SetMedianFilterSize, _ovpy.Project_GetMedianFilterSize, 3),
                (_ovpy.Project_SetLiveFilesPerImage, _ovpy.Project_GetLiveFilesPerImage, 4)]:
            with self.subTest(setter=setter.__name__):
                self.assertIsNone(setter(p, value))
                self.assertEqual(getter(p), value)
        self.assertRaisesText(OverflowError, "in method 'Project_SetMedianFilterSize', argument 2 "
                              "of type 'unsigned short'", _ovpy.Project_SetMedianFilterSize, p,
                              70000)
        self.assertTrue(_ovpy.Project_CreateTag(p, "default", "soma"))
        self.assertIn("soma", list(_ovpy.Project_GetTags(p, "default")))
        self.assertTrue(_ovpy.Project_CreateLabel(p, "default", "first"))
        self.assertIsInstance(_ovpy.Project_GetLabels(p, "default"), ovpy.StringList)
        self.assertIsInstance(_ovpy.Project_GetRoiIDList(p), ovpy.IntList)
        self.assertIsInstance(_ovpy.Project_GetThresholds(p, "default", 0), ovpy.IVec2List)
        self.assertIsInstance(_ovpy.Project_GetMeshColors(p, "default"), ovpy.StringIntMap)
        self.assertIsInstance(_ovpy.Project_CreateTestProject(), ovpy.Project)

    def test_molecules_are_placed_with_or_without_a_transform(self):
        p = self.project
        self.assertTrue(_ovpy.Project_SetPDB(p, "default", "identity"))
        self.assertTrue(_ovpy.Project_SetPDB(p, "default", "placed", _ovpy.Project_GetSWCTransform(p)))
        self.assertEqual(sorted(_ovpy.Project_GetPDBs(p, "default")), ["identity", "placed"])
        cases = [
            (TypeError, SET_PDB, (p, "default", "n", None)),
            (TypeError, SET_PDB, (p, "default", "n", ovpy.vec3(0, 0, 0))),
            (TypeError, SET_PDB, (p, "default")),
            (TypeError, count_error("Project_SetPDB", 4, 5, SET_PDB), (p, "default", "n", None, 1)),
            (ValueError, "invalid null reference in method 'Project_SetPDB', argument 3 of type "
             "'std::string const &'", (p, "default", None)),
        ]
        for exception, text, arguments in cases:
            with self.subTest(arguments=arguments[1:]):
                self.assertRaisesText(exception, text, _ovpy.Project_SetPDB, *arguments)


def _numbers(path, kind):
    """The positions (and lengths and angles) an annotation file holds, in file order."""
    import json
    if kind == "json":
        with open(path) as f:
            document = json.load(f)
        values = []
        for m in document.get("measurements") or []:
            for a in m["anchors"]:
                values += [a["x"], a["y"], a["z"]]
            values.append(m["length"])
        for a in document.get("angles") or []:
            for key in ("position", "ref1", "ref2"):
                values += [a[key]["x"], a[key]["y"], a[key]["z"]]
            values.append(a["angle"])
        return values
    values = []
    with open(path) as f:
        lines = f.readlines()
    for line in lines:
        if not line.strip() or line[0] in "#/" or line.startswith("color"):
            continue
        fields = line.replace(",", " ").split()
        values += [float(f) for f in (fields[1:4] if kind == "csv" else fields[2:6])]
    return values


class RefusedImportTest(ovpytest.Case):
    """A counting-point file the engine cannot read whole replaces nothing, through the module
    and through the flat host exports alike: each answers False (the engine's log says why,
    with the file and the line) and the project keeps its points."""

    def test_files_that_cannot_be_read_whole_keep_the_points(self):
        folder = ovpytest.scratch_folder()
        project = ovpytest.sample_project(folder)
        p = _ovpy.OpenProject(ovpy.path(project))
        self.addCleanup(_ovpy.Project_Close, p)

        def write(name, text):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text)
            return path

        good = write("ten.csv", "color,x,y,z\n" + "".join(f"Green,{i},1,2\n" for i in range(10)))
        self.assertTrue(_ovpy.Project_ImportCountCSV(p, "default", good))
        with open("/proc/self/maps") as maps:
            engine = ctypes.CDLL(next(line.split()[-1] for line in maps
                                      if "/libOrvanta.so" in line))
        engine.CSharp_new_path.restype = ctypes.c_void_p
        engine.CSharp_new_path.argtypes = [ctypes.c_char_p]
        engine.CSharp_OpenProject.restype = ctypes.c_void_p
        engine.CSharp_OpenProject.argtypes = [ctypes.c_void_p]
        host = engine.CSharp_Project_ImportCountCSV
        host.restype = ctypes.c_uint
        host.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        handle = engine.CSharp_OpenProject(engine.CSharp_new_path(project.encode()))
        for name, text in [("semicolons.csv", "color;x;y;z\nRed;1;2;3\n"),
                           ("nan.csv", "color,x,y,z\nRed,1,2,3\nRed,nan,2,3\n"),
                           ("header.csv", "color,x,y,z\n")]:
            path = write(name, text)
            with self.subTest(file=name):
                self.assertIs(_ovpy.Project_ImportCountCSV(p, "default", path), False)
                self.assertEqual(host(handle, b"default", path.encode()), 0)
                self.assertEqual(_ovpy.Project_GetNumberOfCounts(p, "default"), 10)


class ImportSaveTest(ovpytest.Case):
    """An import through the module or the flat host exports is done only once what it brought
    is in the project's archive: on a full folder (a small tmpfs in a mount namespace of its
    own) each answers false, the archive stays as it was and the points stay in the live
    database."""

    SCRIPT = r"""
import ctypes, sys
import _ovpy, ovpy
project, csv = sys.argv[1], sys.argv[2]
p = _ovpy.OpenProject(ovpy.path(project))
print("module", _ovpy.Project_ImportCountCSV(p, "default", csv))
with open("/proc/self/maps") as maps:
    engine = ctypes.CDLL(next(line.split()[-1] for line in maps if "/libOrvanta.so" in line))
engine.CSharp_new_path.restype = ctypes.c_void_p
engine.CSharp_new_path.argtypes = [ctypes.c_char_p]
engine.CSharp_OpenProject.restype = ctypes.c_void_p
engine.CSharp_OpenProject.argtypes = [ctypes.c_void_p]
engine.CSharp_Project_ImportCountCSV.restype = ctypes.c_uint
engine.CSharp_Project_ImportCountCSV.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
handle = engine.CSharp_OpenProject(engine.CSharp_new_path(project.encode()))
print("host", engine.CSharp_Project_ImportCountCSV(handle, b"default", csv.encode()))
print("points", _ovpy.Project_GetNumberOfCounts(p, "default"))
"""

    def test_imports_answer_false_when_the_archive_cannot_be_written(self):
        import sys
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs mount namespaces (unshare -m)")
        folder = ovpytest.scratch_folder()
        project = ovpytest.sample_project(folder)
        csv = os.path.join(folder, "in.csv")
        with open(csv, "w") as f:
            f.write("color,x,y,z\nRed,1,2,3\nGreen,-1,0,1\nBlue,0,0,0\n")
        mount = os.path.join(folder, "mnt")
        os.makedirs(mount)
        source = os.path.dirname(project)
        size = sum(os.path.getsize(os.path.join(source, n)) for n in os.listdir(source))
        moved = os.path.join(mount, "s", "s.ovg")
        quote = shlex.quote
        commands = (f"mount -t tmpfs -o size={size // 1024 + 512}k tmpfs {quote(mount)} && "
                    f"cp -a {quote(source)} {quote(mount)}/s && "
                    f"(dd if=/dev/zero of={quote(mount)}/fill bs=4k 2>/dev/null; true) && "
                    f"{quote(sys.executable)} -c {quote(self.SCRIPT)} {quote(moved)} {quote(csv)}"
                    f"; cmp -s {quote(mount)}/s/s.ovm {quote(source)}/s.ovm && echo archive=same")
        result = subprocess.run(["unshare", "-m", "sh", "-c", commands], capture_output=True,
                                text=True, timeout=120)
        self.assertIn("module False\n", result.stdout, result.stderr)
        self.assertIn("host 0\n", result.stdout, result.stderr)
        self.assertIn("archive=same", result.stdout, result.stderr)
        self.assertIn("points 3\n", result.stdout, result.stderr)


class AnnotationRoundTripTest(ovpytest.Case):
    """Annotation files exported through the project handle and imported again give the same
    records on every voxel size; the host's counts command reads and writes the same file,
    and NEURON reads the skeleton at its physical positions."""

    COUNTS = "color,x,y,z\n0,0.5,1,6\n3,-3,2.25,-7.5\n"
    SWC = "1 1 5 5 20 2 -1\n2 3 9 -4 26 1.5 1\n"
    MEASUREMENTS = ('{"measurements": [{"anchors": [{"x": 1, "y": 2, "z": 3}, '
                    '{"x": 4, "y": 6, "z": 3}, {"x": 5, "y": 8, "z": 5}]}], '
                    '"angles": [{"position": {"x": 0, "y": 0, "z": 0}, '
                    '"ref1": {"x": 2, "y": 0, "z": 0}, "ref2": {"x": 1, "y": 1, "z": 0}}]}')

    def assertClose(self, got, want, what):
        self.assertEqual(len(got), len(want), what)
        for i, (g, w) in enumerate(zip(got, want)):
            self.assertLessEqual(abs(g - w), 1e-5 * max(1.0, abs(w)), f"{what} #{i}: {got}")

    def test_exports_import_again_unchanged_for_every_voxel_size(self):
        import glob
        length = 5.0 + 3.0
        families = [
            ("counts", "csv", self.COUNTS, _ovpy.Project_ImportCountCSV, _ovpy.Project_ExportCountCSV,
             [0.5, 1, 6, -3, 2.25, -7.5]),
            ("skeleton", "swc", self.SWC,
             lambda p, e, f: _ovpy.Project_ImportSkeletonSWC(p, e, self.paths(f)),
             _ovpy.Project_ExportSkeletonSWC, [5, 5, 20, 2, 9, -4, 26, 1.5]),
            ("measurements", "json", self.MEASUREMENTS, _ovpy.Project_ImportMeasurementJSON,
             _ovpy.Project_ExportMeasurementJSON,
             [1, 2, 3, 4, 6, 3, 5, 8, 5, length, 0, 0, 0, 2, 0, 0, 1, 1, 0, 45]),
        ]
        for voxel in ((1, 1, 1), (0.5, 0.5, 2), (0.3, 0.7, 1.9)):
            folder = ovpytest.scratch_folder()
            project_file = ovpytest.sample_project(folder)
            p = _ovpy.OpenProject(ovpy.path(project_file))
            _ovpy.Project_SetVoxelSize(p, ovpy.vec3(*voxel))
            exported = {}
            for name, kind, text, load, save, expected in families:
                with self.subTest(voxel=voxel, family=name):
                    source = os.path.join(folder, "in." + kind)
                    with open(source, "w") as f:
                        f.write(text)
                    self.assertTrue(load(p, "default", source))
                    for cycle in range(3):
                        out = os.path.join(folder, f"{name}{cycle}.{kind}")
                        self.assertTrue(save(p, "default", out))
                        written = glob.glob(os.path.join(folder, f"{name}{cycle}*.{kind}"))
                        self.assertEqual(len(written), 1, written)
                        self.assertClose(_numbers(written[0], kind), expected,
                                         f"{name} cycle {cycle}")
                        self.assertTrue(load(p, "default", written[0]))
                        exported[name] = written[0]
            _ovpy.Project_Close(p)
            with self.subTest(voxel=voxel, family="host counts"):
                host_file = os.path.join(folder, "host.csv")
                ovpytest.host("counts", project_file, "--export", host_file)
                self.assertClose(_numbers(host_file, "csv"), families[0][5], "host export")
                ovpytest.host("counts", project_file, "--import", exported["counts"])
                ovpytest.host("counts", project_file, "--export", host_file)
                self.assertClose(_numbers(host_file, "csv"), families[0][5], "host again")
            with self.subTest(voxel=voxel, family="NEURON"):
                # Without a display NEURON starts no graphical interface of its own.
                out, err = ovpytest.run_python(
                    "import os\nos.environ.pop('DISPLAY', None)\n"
                    "from neuron import h\n"
                    "h.load_file('stdlib.hoc')\nh.load_file('import3d.hoc')\n"
                    "r = h.Import3d_SWC_read()\n"
                    f"r.input({exported['skeleton']!r})\n"
                    "print(' '.join('%g %g %g %g' % (r.x.x[i], r.y.x[i], r.z.x[i], r.d.x[i] / 2)"
                    " for i in range(int(r.x.size()))))\n")
                self.assertClose([float(v) for v in out.split()[-8:]], families[1][5],
                                 "NEURON " + err)

    @staticmethod
    def paths(path):
        files = ovpy.StringList()
        files.append(path)
        return files


class PairPeer:
    """The engine's end of the IPC channel (a small nng listener) on this user's socket."""

    def __init__(self, address):
        self.process = subprocess.Popen([os.environ["OV_PAIR_PEER"], address],
                                        stdout=subprocess.PIPE, text=True)
        if self.line() != "ready":
            raise AssertionError("the pair peer did not start")

    def line(self, timeout=10):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            raise AssertionError("the pair peer printed nothing")
        return self.process.stdout.readline().rstrip("\n")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class DialerTest(ovpytest.Case):
    def setUp(self):
        runtime = tempfile.mkdtemp(prefix="ovpy-run-")  # short: a socket path is at most 107
        self.addCleanup(shutil.rmtree, runtime, True)
        previous = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = runtime
        self.addCleanup(self.restore, previous)
        self.address = "ipc://" + os.path.join(runtime, "Orvanta.ipc")

    @staticmethod
    def restore(previous):
        if previous is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = previous

    def connected_dialer(self):
        peer = PairPeer(self.address)
        self.addCleanup(peer.stop)
        dialer = ovpy.NNGDialer()
        self.addCleanup(_ovpy.delete_NNGDialer, dialer)
        self.assertTrue(_ovpy.NNGDialer_Connect(dialer))
        return dialer, peer

    def test_messages_arrive_byte_for_byte_and_replies_are_printed(self):
        dialer, peer = self.connected_dialer()
        pair = ovpy.ByteList()
        for byte in (1, 2):
            pair.append(byte)
        # A bare record (no class) is sent from its address as given.
        transform = _ovpy.Project_GetSWCTransform(_ovpy.CreateTestProject())
        in_memory = " ".join(f"{b:02x}" for b in ctypes.string_at(int(transform), 16))
        cases = [
            ((7, ""), "07 00 00 00"),
            ((-2, "é"), "fe ff ff ff c3 a9"),
            ((pair, 2), "01 02"),
            ((pair, 1), "01"),
            ((pair, 0), ""),
            ((None, 0), ""),
            ((transform, 16), in_memory),
        ]
        for arguments, delivered in cases:
            with self.subTest(arguments=arguments):
                with engine_output() as output:
                    self.assertEqual(_ovpy.NNGDialer_SendMessage(dialer, *arguments), 0)
                self.assertEqual(peer.line(), delivered)
                count = len(delivered.split())
                self.assertEqual(output.text, f"received {count} bytes\n")

    def test_the_data_form_reads_only_bytes_it_may_read(self):
        dialer, peer = self.connected_dialer()
        pair = ovpy.ByteList()
        for byte in (1, 2):
            pair.append(byte)
        size_error = "in method 'NNGDialer_SendMessage', argument 3 of type 'size_t'"
        cases = [
            (ValueError, size_error, (pair, 3)),
            (ValueError, size_error, (None, 1)),
            (TypeError, "in method 'NNGDialer_SendMessage', argument 2 of type 'void *'",
             (ovpy.Raster(), 2)),
            (TypeError, "in method 'NNGDialer_SendMessage', argument 2 of type 'void *'",
             (ovpy.vec3(0, 0, 0), 4)),
            (ValueError, "invalid null reference in method 'NNGDialer_SendMessage', argument 3 "
             "of type 'std::string const &'", (7, None)),
            (TypeError, SEND, (7, 8)),
            (TypeError, SEND, (pair, "2")),
            (TypeError, SEND, (b"ab", 2)),
        ]
        for exception, text, arguments in cases:
            with self.subTest(arguments=arguments):
                self.assertRaisesText(exception, text, _ovpy.NNGDialer_SendMessage, dialer,
                                      *arguments)
        # Nothing was sent for any of them.
        with engine_output():
            self.assertEqual(_ovpy.NNGDialer_SendMessage(dialer, 1, "x"), 0)
        self.assertEqual(peer.line(), "01 00 00 00 78")

    def test_an_unconnected_dialer_sends_nothing(self):
        dialer = ovpy.NNGDialer()
        with engine_output() as output:
            self.assertEqual(_ovpy.NNGDialer_SendMessage(dialer, 7, ""), -1)
        self.assertEqual(output.text, "ERROR: Cannot send message from invalid dialer.\n")
        with engine_output() as output:
            self.assertFalse(_ovpy.NNGDialer_Connect(dialer))
        self.assertEqual(output.text, "Attempting to connect to Orvanta, please wait...\n")
        cases = [
            ("NNGDialer_SendMessage expected at most 3 arguments, got 4\nAdditional "
             f"information:\n{SEND}", (dialer, 7, "", 1)),
            (SEND, ()),
            ("in method 'NNGDialer_SendMessage', argument 1 of type 'NNGDialer *'", (None, 7, "")),
        ]
        for text, arguments in cases:
            with self.subTest(arguments=arguments):
                self.assertRaisesText(TypeError, text, _ovpy.NNGDialer_SendMessage, *arguments)


if __name__ == "__main__":
    unittest.main()
