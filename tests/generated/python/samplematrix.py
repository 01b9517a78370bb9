"""The sample-value matrix: every reader and sample type, written by the field's own writers
(or bytes of the test's own), converted three ways and compared with the numbers written.

A row names a file kind and a writer. The writer makes the file(s) in a fresh folder and
returns a `Fixture`: the paths a person gives `orvanta convert`, and either the values the
file holds (an array of (time points, z, y, x, channels), the real values after any rescale
the file declares) or the refusal expected (a regular expression the one line must match).
Each row then goes through
  1. `orvanta convert`: the project's voxels, taken back to the file's values through the
     mapping `orvanta info` prints (signed shift, widening, rescale), equal the values written
     (to within one step of a widening); a refusal is exit 1, one line on stderr, and no output
     folder;
  2. the Python readers (`ovpy.Open*`, the same table of formats): the delivered voxels equal
     the project's and the provider's mapping (`DataProvider_GetSampleMapping`) is the one
     `info` prints, or the same refusal is raised;
  3. the front end's project creation (`LabViewFacade_CreateProject`, in a child process):
     the same project voxels, or a failure naming the same refusal.
A new reader or sample type is one more row in the table of its format (matrix_*.py).
"""

import os
import re
import subprocess
import sys

import numpy as np

import ovpytest
import _ovpy
import ovpy


class Fixture:
    """What a writer made. `values`: (t, z, y, x, c) array of what the file holds;
    `refused`: the pattern of the one line of a refusal (`values` then None). `open` names
    the Python open function and `stack` whether each TIFF file is a stack."""

    def __init__(self, inputs, values=None, refused=None, open=None, stack=False):
        assert (values is None) != (refused is None)
        self.inputs = [str(p) for p in inputs]
        self.values = None if values is None else np.asarray(values)
        if self.values is not None:
            assert self.values.ndim == 5, "values are (t, z, y, x, channels)"
        self.refused = refused
        self.open = open
        self.stack = stack


class Row:
    """One case: `kind` is the file kind as the README names it, `write(folder)` makes the
    fixture."""

    def __init__(self, name, write):
        self.name = name
        self.write = write

    def __repr__(self):
        return self.name


def stack_values(planes):
    """(t, z, y, x, c) from a (z, y, x) or (z, y, x, c) array of one time point."""
    a = np.asarray(planes)
    if a.ndim == 3:
        a = a[..., np.newaxis]
    return a[np.newaxis]


# --- the mapping `info` prints

_SHIFT = re.compile(r"^signed shift: (-?\d+) ", re.M)
_WIDENING = re.compile(r"^widening: ([-+0-9.eE]+) ", re.M)
_RESCALE = re.compile(r"^rescale: slope ([-+0-9.eE]+), intercept ([-+0-9.eE]+) ", re.M)


def mapping_of(info):
    """(shift, widening, slope, intercept) from `orvanta info`'s lines."""
    shift = _SHIFT.search(info)
    widening = _WIDENING.search(info)
    rescale = _RESCALE.search(info)
    return (int(shift.group(1)) if shift else 0,
            float(widening.group(1)) if widening else 1.0,
            float(rescale.group(1)) if rescale else 1.0,
            float(rescale.group(2)) if rescale else 0.0)


def real_values(voxels, mapping):
    shift, widening, slope, intercept = mapping
    return (voxels.astype(np.float64) / widening - shift) * slope + intercept


# --- reading back

def project_voxels(ovg):
    """(t, z, y, x, c) of the finest level of every time point of a project, through the
    engine's own block access (OV_PROJECT_VOXELS)."""
    out = ovg + ".voxels"
    run = subprocess.run([os.environ["OV_PROJECT_VOXELS"], ovg, out], capture_output=True,
                         text=True, timeout=300)
    if run.returncode != 0:
        raise AssertionError(f"cannot read the voxels of {ovg}: {run.stderr}")
    dtype, *shape = run.stdout.split()
    voxels = np.fromfile(out, dtype=np.dtype(dtype).newbyteorder("<"))
    os.remove(out)
    return voxels.reshape([int(n) for n in shape])


def open_in_python(fixture):
    """The Python readers' provider of the fixture."""
    function = getattr(_ovpy, fixture.open)
    if fixture.open == "OpenTIFFs":
        return function(ovpy.StringList(fixture.inputs), fixture.stack)
    if fixture.open in ("OpenDICOMs", "OpenPNGs", "OpenJPEGs"):
        return function(ovpy.StringList(fixture.inputs))
    return function(fixture.inputs[0])


def provider_voxels(provider):
    """(t, z, y, x, c) of everything a provider delivers, read plane by plane."""
    size = _ovpy.DataProvider_GetSize(provider)
    frames = max(1, _ovpy.DataProvider_GetFrameCount(provider))
    whole = ovpy.ivec3(size.x, size.y, 1)
    return np.stack([
        np.concatenate([_ovpy.GetRasterAsNumpyArray(_ovpy.DataProvider_ReadBlock(
            provider, ovpy.ivec3(0, 0, z), whole, t)) for z in range(size.z)])
        for t in range(frames)])


_FRONT_END = r"""
import ctypes, sys
sys.path[:0] = {path!r}
import _ovpy
library = next(line.split()[-1] for line in open('/proc/self/maps') if 'libOrvanta.so' in line)
engine = ctypes.CDLL(library)
engine.LabViewFacade_CreateProject.restype = ctypes.c_bool
ok = engine.LabViewFacade_CreateProject(b'project', {folder!r}, {reference!r}, {stack!r})
print('created' if ok else 'not created', flush=True)
"""


def create_in_front_end(fixture, folder):
    """(created, output) of the front end's creation of folder/project/project.ovg."""
    script = _FRONT_END.format(path=sys.path, folder=folder.encode(),
                               reference=fixture.inputs[0].encode(), stack=fixture.stack)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=600)
    return result.stdout.rstrip().endswith("\ncreated") or result.stdout.strip() == "created", \
        result.stdout + result.stderr


class MatrixCase(ovpytest.Case):
    """Runs rows; a test module makes one test per table."""

    def check_rows(self, rows):
        for row in rows:
            with self.subTest(row=row.name):
                self.check_row(row)

    def check_row(self, row):
        folder = ovpytest.scratch_folder()
        source = os.path.join(folder, "source")
        os.makedirs(source)
        fixture = row.write(source)
        target = os.path.join(folder, "out", "converted.ovg")
        run = subprocess.run([ovpytest.HOST, "convert", *fixture.inputs, target],
                             capture_output=True, text=True, timeout=600)
        errors = [line for line in run.stderr.splitlines() if line.strip()]
        if fixture.refused is not None:
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(len(errors), 1, run.stderr)
            self.assertRegex(errors[0], fixture.refused)
            self.assertFalse(os.path.exists(os.path.join(folder, "out", "converted")),
                             "a refused conversion leaves its folder")
            with self.assertRaises(RuntimeError) as raised:
                open_in_python(fixture)
            self.assertRegex(str(raised.exception), fixture.refused)
            created, output = create_in_front_end(fixture, os.path.join(folder, "front"))
            self.assertFalse(created, output)
            self.assertRegex(output, fixture.refused)
            return
        self.assertEqual(run.returncode, 0, run.stderr)
        ovg = run.stdout.strip()  # convert prints the project file it made
        info = ovpytest.host("info", ovg)
        voxels = project_voxels(ovg)
        expected = fixture.values
        self.assertEqual(voxels.shape, expected.shape, info)
        mapping = mapping_of(info)
        real = real_values(voxels, mapping)
        if np.issubdtype(expected.dtype, np.floating):
            # Half floats compare as half floats: the project holds what the file holds.
            np.testing.assert_array_equal(real.astype(expected.dtype), expected, info)
        else:
            step = abs(mapping[2]) / mapping[1] if mapping[1] != 1.0 else 0.0
            np.testing.assert_allclose(real, expected.astype(np.float64), rtol=0, atol=step,
                                       err_msg=info)
        # The Python readers deliver what the project holds, and say how it maps to the real
        # values as `info` does.
        provider = open_in_python(fixture)
        np.testing.assert_array_equal(provider_voxels(provider), voxels)
        given = _ovpy.DataProvider_GetSampleMapping(provider)
        np.testing.assert_allclose(
            [given["signedShift"], given["widening"], given["slope"], given["intercept"]],
            mapping, rtol=1e-6, err_msg=info)
        # The front end's creation makes the same project.
        front = os.path.join(folder, "front")
        created, output = create_in_front_end(fixture, front)
        self.assertTrue(created, output)
        front_ovg = os.path.join(front, "project", "project.ovg")
        np.testing.assert_array_equal(project_voxels(front_ovg), voxels)
        self.assertEqual(mapping_of(ovpytest.host("info", front_ovg)), mapping)
