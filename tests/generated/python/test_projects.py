"""Project handles and their database accessors, over projects the host program makes, and
the argument conventions shown on them."""

import os
import pathlib
import shutil
import unittest

import numpy as np

import ovpytest
import _ovpy
import ovpy


def setUpModule():
    global FOLDER, SAMPLE, TWO_CHANNELS
    FOLDER = ovpytest.scratch_folder()
    SAMPLE = ovpytest.sample_project(FOLDER)
    TWO_CHANNELS = ovpytest.two_channel_project(FOLDER)


class ProjectTest(ovpytest.Case):
    def setUp(self):
        self.project = _ovpy.OpenProject(_ovpy.new_path(SAMPLE))

    def test_layout(self):
        p = self.project
        self.assertIsInstance(p, ovpy.Project)
        self.assertEqual(_ovpy.Project_GetStatus(p), _ovpy.PS_VALID)
        self.assertEqual(_ovpy.Project_GetDataType(p), _ovpy.UINT8)
        self.assertEqual(_ovpy.Project_GetChannelCount(p), _ovpy.SingleChannel)
        self.assertEqual(_ovpy.Project_GetFrameCount(p), 1)
        self.assertEqual(_ovpy.Project_GetPyramidHeight(p), 2)
        self.assertEqual(_ovpy.Project_GetProjectName(p), "s")
        self.assertEqual(_ovpy.Project_GetPathToOvgFile(p).string(), SAMPLE)
        self.assertTrue(_ovpy.Project_DoesBlockExist(p, 0, 0))
        self.assertIsInstance(_ovpy.Project_GetBlockSize(p), ovpy.ivec3)
        dimensions = _ovpy.Project_GetProjectDimensionsInUnitVoxels(p)
        self.assertEqual((dimensions.x, dimensions.y, dimensions.z), (256, 256, 256))
        two = _ovpy.OpenProject(_ovpy.new_path(TWO_CHANNELS))
        self.assertEqual(_ovpy.Project_GetDataType(two), 1)
        self.assertEqual(_ovpy.Project_GetChannelCount(two), 2)

    def test_settings_read_back(self):
        p = self.project
        _ovpy.Project_SetVoxelSize(p, ovpy.vec3(0.5, 0.5, 2))
        size = _ovpy.Project_GetVoxelSize(p)
        self.assertEqual((size.x, size.y, size.z), (0.5, 0.5, 2.0))
        _ovpy.Project_SetVoxelUnit(p, "µm")
        self.assertEqual(_ovpy.Project_GetVoxelUnit(p), "µm")
        _ovpy.Project_SetMaxCacheSize(p, 2**33)
        self.assertEqual(_ovpy.Project_GetMaxCacheSize(p), 2**33)
        _ovpy.Project_SetProjectCreationTime(p)
        self.assertNotEqual(_ovpy.Project_GetProjectCreationTime(p), "")

    def test_results_are_owned_copies_or_shared_handles(self):
        p = self.project
        for result in (_ovpy.Project_GetReserver(p), _ovpy.Project_GetSWCTransform(p),
                       _ovpy.Project_GetCutplanes(p, "default"), _ovpy.Project_GetVoxelSize(p),
                       _ovpy.Project_GetMaxROIPoint(p, "default")):
            with self.subTest(result=type(result).__name__):
                self.assertTrue(result.thisown if hasattr(result, "thisown") else result.own())
        self.assertEqual(type(_ovpy.Project_GetReserver(p)).__name__, "SwigPyObject")
        self.assertIsInstance(_ovpy.Project_GetCutplanes(p, "default"), ovpy.Vec4List)
        one, two = _ovpy.Project_GetMinROIPoint(p, "default"), _ovpy.Project_GetMinROIPoint(p, "default", 1)
        self.assertEqual((one.x, one.y, one.z), (two.x, two.y, two.z))

    def test_experiments_and_accessors(self):
        p = self.project
        first, second = _ovpy.Project_GetDBAccessor(p), _ovpy.Project_GetDBAccessor(p)
        self.assertIsNot(first, second)
        before = _ovpy.DBAccessor_GetDirectories(first)
        self.assertIsInstance(before, ovpy.StringList)
        _ovpy.Project_AddExperiment(p, "e2")
        self.addCleanup(_ovpy.Project_DeleteExperiment, p, "e2")
        self.assertIn("e2", list(_ovpy.DBAccessor_GetDirectories(second)))
        self.assertNotIn("e2", list(before))
        _ovpy.Project_SetExperiment(p, "e2")
        self.assertEqual(_ovpy.Project_GetCurrentExperiment(p), "e2")
        _ovpy.Project_SetExperiment(p, "default")
        self.assertFalse(_ovpy.Project_CopyExperiment(p, "default", ""))
        self.assertEqual(_ovpy.Project_GetCurrentExperiment(p), "default")
        self.assertIn("default", list(_ovpy.DBAccessor_GetDirectories(first)))
        self.assertEqual(list(_ovpy.DBAccessor_GetDirectories(_ovpy.new_DBAccessor())), [])

    def test_argument_conventions(self):
        p = self.project
        cases = [
            (OverflowError, "in method 'Project_DoesBlockExist', argument 3 of type 'int'",
             _ovpy.Project_DoesBlockExist, p, 0, 2**31),
            (TypeError, "in method 'Project_DoesBlockExist', argument 3 of type 'int'",
             _ovpy.Project_DoesBlockExist, p, 0, 1.0),
            (ValueError, "invalid null reference in method 'Project_GetBlockSynchronous', "
                         "argument 4 of type 'MemoryReservation'",
             _ovpy.Project_GetBlockSynchronous, p, 0, 0, None, False),
            (TypeError, "in method 'Project_GetBlockSynchronous', argument 4 of type "
                        "'MemoryReservation'", _ovpy.Project_GetBlockSynchronous, p, 0, 0, 0, False),
            (OverflowError, "in method 'Project_SetMinCacheSize', argument 2 of type 'size_t'",
             _ovpy.Project_SetMinCacheSize, p, -1),
            (ValueError, "invalid null reference in method 'Project_SetVoxelSize', argument 2 "
                         "of type 'glm::vec3'", _ovpy.Project_SetVoxelSize, p, None),
            (ValueError, "invalid null reference in method 'Project_AddExperiment', argument 2 "
                         "of type 'std::string const &'", _ovpy.Project_AddExperiment, p, None),
            (TypeError, "in method 'Project_GetStatus', argument 1 of type 'ProjectIO::Project *'",
             _ovpy.Project_GetStatus, None),
            (TypeError, "Wrong number or type of arguments for overloaded function 'new_Project'.\n"
                        "  Possible C/C++ prototypes are:\n"
                        "    ProjectIO::Project::Project()\n"
                        "    ProjectIO::Project::Project(ProjectIO::ProjectImplInterfacePtr)\n",
             _ovpy.new_Project, None),
            (TypeError, "Project_GetMinROIPoint expected at most 3 arguments, got 4\n"
                        "Additional information:\n"
                        "Wrong number or type of arguments for overloaded function "
                        "'Project_GetMinROIPoint'.\n"
                        "  Possible C/C++ prototypes are:\n"
                        "    ProjectIO::Project::GetMinROIPoint(std::string const &,int)\n"
                        "    ProjectIO::Project::GetMinROIPoint(std::string const &)\n",
             _ovpy.Project_GetMinROIPoint, p, "default", 1, 2),
            (TypeError, "Wrong number or type of arguments for overloaded function "
                        "'Project_GetMaxROIPoint'.\n"
                        "  Possible C/C++ prototypes are:\n"
                        "    ProjectIO::Project::GetMaxROIPoint(std::string const &,int)\n"
                        "    ProjectIO::Project::GetMaxROIPoint(std::string const &)\n",
             _ovpy.Project_GetMaxROIPoint, p, "default", 2**40),
        ]
        for error, text, function, *arguments in cases:
            with self.subTest(text=text):
                self.assertRaisesText(error, text, function, *arguments)
        self.assertRaises(TypeError, _ovpy.new_Project, p)
        self.assertRaises(TypeError, _ovpy.Project_GetMinROIPoint, p)

    def test_a_path_that_names_no_project_raises(self):
        missing = os.path.join(FOLDER, "nothing.ovg")
        self.assertRaisesText(FileNotFoundError, f"[Errno 2] No such file or directory: "
                              f"'{missing}'", _ovpy.OpenProject, _ovpy.new_path(missing))
        nowhere = os.path.join(FOLDER, "missing", "x.ovg")
        self.assertRaisesText(FileNotFoundError, f"[Errno 2] No such file or directory: "
                              f"'{nowhere}'", _ovpy.OpenProject, nowhere)
        stack = os.path.join(FOLDER, "zcyx.tif")
        self.assertRaisesText(RuntimeError, f"Can not open project {stack}: it is not a "
                              "project the engine can read", _ovpy.OpenProject, stack)

    def test_a_damaged_project_raises_with_the_reason(self):
        size = os.path.getsize(SAMPLE)
        for name, length, text in (
                ("within-headers", 20, "Failed to read the main header"),
                ("half", size // 2, "Can not open project {}: it is incomplete or damaged "
                                    "(its conversion did not finish)")):
            with self.subTest(name=name):
                folder = os.path.join(ovpytest.scratch_folder(), name)
                os.mkdir(folder)
                damaged = os.path.join(folder, name + ".ovg")
                shutil.copy(SAMPLE, damaged)
                shutil.copy(SAMPLE[:-4] + ".ovm", damaged[:-4] + ".ovm")
                os.truncate(damaged, length)
                self.assertRaisesText(RuntimeError, text.format(damaged), _ovpy.OpenProject,
                                      damaged)

    def test_str_and_pathlike_paths_open_the_same_project(self):
        for given in (SAMPLE, pathlib.Path(SAMPLE), os.fsencode(SAMPLE)):
            with self.subTest(given=type(given).__name__):
                p = _ovpy.OpenProject(given)
                self.assertEqual(_ovpy.Project_GetPathToOvgFile(p).string(), SAMPLE)
                self.assertTrue(_ovpy.IsAProjectFile(given))

    def test_a_block_is_given_or_refused_never_empty(self):
        p = _ovpy.OpenProject(TWO_CHANNELS)
        size = _ovpy.Project_GetBlockSize(p)
        # Not yet read: without `load` the caller is told how to get it.
        self.assertRaisesText(LookupError, "Block 0 of frame 0 is not in memory: "
                              "GetBlock(frame, block, True) loads it", _ovpy.Project_GetBlock,
                              p, 0, 0, False)
        # With `load`, the call waits for the read; afterwards the block is in memory.
        for load in (True, False):
            with self.subTest(load=load):
                block = _ovpy.GetRasterAsNumpyArray(_ovpy.Project_GetBlock(p, 0, 0, load), True)
                self.assertEqual(block.shape, (size.z, size.y, size.x, 2))
                self.assertEqual(block.dtype, np.uint16)
                self.assertGreater(int(block.max()), 0)
        for frame, index in ((0, 10**6), (3, 0)):
            with self.subTest(frame=frame, block=index):
                self.assertRaisesText(IndexError, f"The project has no block {index} in "
                                      f"frame {frame}", _ovpy.Project_GetBlock, p, frame,
                                      index, True)


if __name__ == "__main__":
    unittest.main()
