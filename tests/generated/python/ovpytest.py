"""Fixtures of the Python module's tests.

Every test process works in its own scratch folder, "python-scratch/<pid>" under the working
folder: the engine closes projects (packing their databases) while the process ends, after
anything the test could clean up, so the folders of earlier runs are removed when a new run
starts instead. Importing this module also points HOME and the XDG folders into the scratch
folder, so neither the engine inside the test process nor the host program it runs touches
the user's files. Projects are made by the host program (OV_HOST_PROGRAM).
"""

import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

_root = os.path.abspath("python-scratch")
os.makedirs(_root, exist_ok=True)
for _earlier in os.listdir(_root):
    _pid = int(_earlier) if _earlier.isdigit() else 0
    try:
        os.kill(_pid, 0)  # a test process still running (ctest runs several at once)
    except (ProcessLookupError, ValueError):
        shutil.rmtree(os.path.join(_root, _earlier), ignore_errors=True)
    except PermissionError:
        pass
_scratch = os.path.join(_root, str(os.getpid()))
os.makedirs(_scratch, exist_ok=True)
_home = tempfile.mkdtemp(prefix="home-", dir=_scratch)
os.environ["HOME"] = _home
for variable, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache")):
    os.environ[variable] = os.path.join(_home, folder)

HOST = os.environ["OV_HOST_PROGRAM"]


def host(*arguments):
    """Runs the host program; its standard output, or a failed test's AssertionError."""
    result = subprocess.run([HOST, *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{HOST} {' '.join(arguments)}: {result.stderr}")
    return result.stdout.strip()


def run_python(script):
    """Runs a script in a fresh interpreter in development mode; its standard output and
    error."""
    import sys
    result = subprocess.run([sys.executable, "-X", "dev", "-c", script], capture_output=True,
                            text=True)
    return result.stdout, result.stderr


def scratch_folder():
    """A new folder in the process's scratch folder."""
    return tempfile.mkdtemp(dir=_scratch)


def sample_project(folder, name="s"):
    """The host's sample project (256^3, 8 bits, one channel): the path of its .ovg file."""
    return host("sample", os.path.join(folder, name + ".ovg"))


def two_channel_project(folder):
    """A 16-bit two-channel project converted from a TIFF stack written by tifffile."""
    import numpy as np
    import tifffile
    stack = os.path.join(folder, "zcyx.tif")
    voxels = (np.arange(4 * 2 * 20 * 30, dtype=np.uint16) * 7).reshape(4, 2, 20, 30)
    tifffile.imwrite(stack, voxels, imagej=True, metadata={"axes": "ZCYX"})
    return host("convert", stack, os.path.join(folder, "two.ovg"))


@contextlib.contextmanager
def _project_database(project, write=False):
    """The closed project's database archive (NAME.ovm next to the .ovg) unpacked and opened
    with python3-plyvel; with `write`, packed again after the caller's changes."""
    import plyvel
    archive = os.path.splitext(project)[0] + ".ovm"
    unpacked = tempfile.mkdtemp(prefix="ovpy-db-")
    try:
        with zipfile.ZipFile(archive) as packed:
            packed.extractall(unpacked)
        database = plyvel.DB(unpacked)
        try:
            yield database
        finally:
            database.close()
        if write:
            with zipfile.ZipFile(archive, "w") as packed:
                for name in sorted(os.listdir(unpacked)):
                    packed.write(os.path.join(unpacked, name), name)
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


def add_database_record(project, key, value):
    """Adds a record to the closed project's database archive."""
    with _project_database(project, write=True) as database:
        database.put(key, value)


def database_record(project, key):
    """A record of the closed project's database archive; None when it has none."""
    with _project_database(project) as database:
        return database.get(key)


class Case(unittest.TestCase):
    """A test case with exact checks of the module's error texts."""

    def assertRaisesText(self, exception, text, call, *arguments):
        with self.assertRaises(exception) as caught:
            call(*arguments)
        self.assertEqual(str(caught.exception), text)
