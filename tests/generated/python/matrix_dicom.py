"""The sample-value matrix's rows for DICOM files and series (samplematrix.py).

The slices are written by pydicom from bytes the rows choose (bits above High Bit, two's
complement of 12 bits, float pixel data), compressed by the DICOM toolkit's and OpenJPEG's
command-line tools where a row says so; the values a row expects are the file's real values
(stored x Rescale Slope + Rescale Intercept), in slice order along the normal.
"""

import glob
import os
import shutil
import subprocess

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, JPEG2000Lossless, generate_uid
import pydicom

from samplematrix import Fixture, Row, stack_values

RNG = np.random.default_rng(228)
SHAPE = (16, 20)
ORIENTATIONS = {"axial": ((1, 0, 0), (0, 1, 0)), "sagittal": ((0, 1, 0), (0, 0, -1)),
                "coronal": ((1, 0, 0), (0, 0, -1)),
                "oblique": ((0.8, 0.6, 0), (-0.36, 0.48, 0.8))}


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dataset(rows, columns, allocated=16, stored=None, high=None, signed=False, **elements):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = ds.SeriesInstanceUID = "1.2.3.4"
    ds.Modality, ds.SeriesNumber = "CT", 1
    ds.PixelSpacing, ds.SliceThickness = [0.5, 0.5], 2
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    stored = stored or allocated
    ds.BitsAllocated, ds.BitsStored = allocated, stored
    ds.HighBit = stored - 1 if high is None else high
    ds.PixelRepresentation = 1 if signed else 0
    for keyword, value in elements.items():
        setattr(ds, keyword, value)
    return ds


def save(ds, path, pixel_bytes):
    ds.PixelData = pixel_bytes
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def slice_file(path, index, position, pixels, signed, orientation="axial", allocated=16,
               stored=None, **elements):
    row, column = ORIENTATIONS[orientation]
    ds = dataset(*pixels.shape, allocated, stored, signed=signed, InstanceNumber=index + 1,
                 ImageOrientationPatient=[*row, *column],
                 ImagePositionPatient=[f"{x:.6f}" for x in position], **elements)
    kind = ("<i" if signed else "<u") + str(allocated // 8)
    save(ds, path, pixels.astype(kind).tobytes())


def noise(low, high, slices=4):
    planes = RNG.integers(low, high + 1, (slices, *SHAPE))
    planes.flat[0], planes.flat[1] = low, high
    return planes


def series(signed, low, high, slices=4, orientation="axial", rescales=None, compress=None,
           allocated=16, stored=None):
    """Slices 2 mm apart along the normal, written under shuffled names and instance numbers;
    `rescales` gives each slice's (slope, intercept) (one for all: a constant rescale);
    `compress` the DICOM toolkit's compressor run on every file."""
    def write(folder):
        planes = noise(low, high, slices)
        row, column = ORIENTATIONS[orientation]
        normal = np.cross(row, column) / np.linalg.norm(np.cross(row, column))
        order = RNG.permutation(slices)
        paths = []
        for k in range(slices):
            elements = {}
            if rescales:
                slope, intercept = rescales[k % len(rescales)]
                elements = {"RescaleSlope": slope, "RescaleIntercept": intercept}
            path = os.path.join(folder, f"IM{order[k]:03d}.dcm")
            slice_file(path, int(order[k]), np.array([-20.0, 10.0, 30.0]) + normal * 2.0 * k,
                       planes[k], signed, orientation, allocated, stored, **elements)
            if compress:
                run(*compress, path, path + ".z")
                os.replace(path + ".z", path)
            paths.append(path)
        real = planes.astype(np.float64)
        if rescales:
            for k in range(slices):
                slope, intercept = rescales[k % len(rescales)]
                real[k] = real[k] * float(slope) + float(intercept)
            if len(set(rescales)) > 1:
                # Rescales that differ: the project holds float of the real values.
                real = real.astype(np.float32)
            elif all(float(v).is_integer() for v in rescales[0]):
                # Whole numbers (Hounsfield units) compare within a step of a widening.
                real = real.astype(np.int64)
        elif not np.issubdtype(planes.dtype, np.floating):
            real = planes
        return Fixture(sorted(paths), values=stack_values(real), open="OpenDICOMs")
    return write


def stored_bits(values, stored, signed, overlay=0):
    """16-bit words holding `values` in their low `stored` bits (two's complement when
    signed), with `overlay` set above High Bit."""
    words = np.asarray(values, np.int64) & ((1 << stored) - 1)
    return (words | overlay).astype("<u2")


def overlay(signed):
    """Values 100, 200, 4000, 0 (or -100, 200, -2000, 0) in 12 bits, bit 13 set on two of
    them, as an old overlay leaves it."""
    def write(folder):
        base = np.array([-100, 200, -2000, 0] if signed else [100, 200, 4000, 0])
        values = np.resize(base, SHAPE)
        marks = np.zeros(SHAPE, np.int64)
        marks.flat[1::2] = 1 << 13
        words = stored_bits(values, 12, signed) | marks.astype("<u2")
        path = os.path.join(folder, "overlay.dcm")
        save(dataset(*SHAPE, 16, 12, 11, signed, InstanceNumber=1), path, words.tobytes())
        return Fixture([path], values=stack_values(values[None]), open="OpenDICOMs")
    return write


def float_pixels(double, values=None, refused=None):
    """Float (or Double Float) Pixel Data of two frames."""
    def write(folder):
        a = (RNG.normal(0, 2, (2, *SHAPE)) if values is None else np.resize(values, (2, *SHAPE)))
        a = a.astype("<f8" if double else "<f4")
        ds = dataset(*SHAPE, 64 if double else 32, NumberOfFrames=2,
                     GridFrameOffsetVector=[0, 2], ImagePositionPatient=[0, 0, 0],
                     ImageOrientationPatient=[1, 0, 0, 0, 1, 0])
        del ds.BitsStored, ds.HighBit, ds.PixelRepresentation
        if double:
            ds.DoubleFloatPixelData = a.tobytes()
        else:
            ds.FloatPixelData = a.tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        path = os.path.join(folder, "map.dcm")
        ds.save_as(path, write_like_original=False)
        if refused:
            return Fixture([path], refused=refused, open="OpenDICOMs")
        return Fixture([path], values=stack_values(a.astype(np.float32)), open="OpenDICOMs")
    return write


def j2k_mismatch(folder):
    """The header says signed 13 bits, the code stream unsigned 13 bits holding two's
    complement values: a CT of -2000..1896, as the Debian file is."""
    values = np.resize(np.linspace(-2000, 1896, 64).astype(np.int64), SHAPE)
    words = stored_bits(values, 13, True)
    raw = os.path.join(folder, "frame.raw")
    words.astype(">u2").tofile(raw)
    code = os.path.join(folder, "frame.j2k")
    run("opj_compress", "-i", raw, "-o", code, "-n", "2", "-F", f"{SHAPE[1]},{SHAPE[0]},1,13,u")
    ds = dataset(*SHAPE, 16, 13, 12, True, InstanceNumber=1)
    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    with open(code, "rb") as f:
        ds.PixelData = encapsulate([f.read()])
    ds["PixelData"].is_undefined_length = True
    ds.is_little_endian, ds.is_implicit_VR = True, False
    path = os.path.join(folder, "mismatch.dcm")
    ds.save_as(path, write_like_original=False)
    os.remove(raw)
    os.remove(code)
    return Fixture([path], values=stack_values(values[None]), open="OpenDICOMs")


DEBIAN_MISMATCH = "/usr/lib/python3/dist-packages/pydicom/data/test_files/J2K_pixelrep_mismatch.dcm"


def debian_mismatch(folder):
    """Debian's file: pydicom corrects its values to -2000..1896."""
    path = os.path.join(folder, "J2K_pixelrep_mismatch.dcm")
    shutil.copy(DEBIAN_MISMATCH, path)
    values = pydicom.dcmread(path).pixel_array.astype(np.int64)
    assert values.min() == -2000 and values.max() == 1896
    return Fixture([path], values=stack_values(values[None]), open="OpenDICOMs")


def enhanced(folder):
    """An Enhanced CT of 8 frames stored shuffled; per-frame Plane Positions 2.5 mm apart
    order them, the shared Pixel Value Transformation rescales them."""
    planes = noise(0, 4000, 8)
    order = [3, 0, 6, 1, 7, 2, 5, 4]  # frame k lies at position order[k]
    ds = dataset(*SHAPE, NumberOfFrames=8)
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2.1"
    del ds.PixelSpacing, ds.SliceThickness

    def item(**kw):
        i = Dataset()
        for k, v in kw.items():
            setattr(i, k, v)
        return i
    ds.SharedFunctionalGroupsSequence = Sequence([item(
        PixelMeasuresSequence=Sequence([item(PixelSpacing=[0.5, 0.7], SliceThickness=2.5)]),
        PlaneOrientationSequence=Sequence([item(ImageOrientationPatient=[1, 0, 0, 0, 1, 0])]),
        PixelValueTransformationSequence=Sequence([item(RescaleSlope=1, RescaleIntercept=-1024)]))])
    ds.PerFrameFunctionalGroupsSequence = Sequence([
        item(PlanePositionSequence=Sequence([item(ImagePositionPatient=[0, 0, 2.5 * p])]))
        for p in order])
    path = os.path.join(folder, "enhanced.dcm")
    save(ds, path, planes[order].astype("<u2").tobytes())
    return Fixture([path], values=stack_values(planes - 1024), open="OpenDICOMs")


def odd_slice(folder):
    """One slice of another size among four."""
    planes = noise(0, 4000)
    paths = []
    for k in range(4):
        pixels = planes[k] if k != 2 else noise(0, 4000, 1)[0][:, :18]
        path = os.path.join(folder, f"IM{k:03d}.dcm")
        slice_file(path, k, (0, 0, 2.0 * k), pixels, False)
        paths.append(path)
    return Fixture(paths, refused=r"IM002\.dcm lies among its slices but its image is 18 x 16 "
                                  r"pixels where the series' are 20 x 16", open="OpenDICOMs")


def damaged_jpeg_ls(folder):
    """A JPEG-LS series whose third file has 100 bytes of its code stream flipped."""
    fixture = series(False, 0, 4000, slices=3, compress=["dcmcjpls"])(folder)
    path = fixture.inputs[2]
    ds = pydicom.dcmread(path)
    code = next(generate_pixel_data_frame(ds.PixelData))
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.index(code) + len(code) // 2
    for i in range(at, at + 100):
        data[i] ^= 0xFF
    with open(path, "wb") as f:
        f.write(data)
    return Fixture(fixture.inputs, refused=r"DICOM file \S*IM002\.dcm, frame 1: its JPEG-LS data "
                                           r"does not decode \(", open="OpenDICOMs")


PET_SLOPES = [("0.0169372", 0), ("0.0306519", 0), ("0.0244141", 0), ("0.0206299", 0)]

ROWS = [
    Row("DICOM uint16 series", series(False, 0, 65535)),
    Row("DICOM int16 series", series(True, -2000, 3000)),
    Row("DICOM int16 series, constant rescale 0.5, 10", series(True, -2000, 3000,
                                                               rescales=[(0.5, 10)])),
    Row("DICOM uint16 series, slopes per slice (PET)", series(False, 0, 32767,
                                                              rescales=PET_SLOPES)),
    Row("DICOM uint8 series, sagittal", series(False, 0, 255, orientation="sagittal",
                                               allocated=8)),
    Row("DICOM int16 series, oblique, slopes and intercepts per slice",
        series(True, -1000, 1000, orientation="oblique",
               rescales=[(1, -1024), (2, 0), ("0.5", "-3.25"), (1, 7)])),
    Row("DICOM 12 of 16 bits, coronal, constant rescale (CT)",
        series(False, 0, 4095, orientation="coronal", stored=12, rescales=[(1, -1024)])),
    Row("DICOM 12 bits stored, overlay bits above High Bit", overlay(False)),
    Row("DICOM signed 12 bits stored, overlay bits above High Bit", overlay(True)),
    Row("DICOM Float Pixel Data", float_pixels(False)),
    Row("DICOM Double Float Pixel Data", float_pixels(True)),
    Row("DICOM Double Float Pixel Data beyond float",
        float_pixels(True, values=[1.0, 1e300],
                     refused=r"DICOM file \S*map\.dcm, frame 1: a value lies beyond the range of "
                             r"32-bit float")),
    Row("DICOM JPEG 2000, header signed, code stream unsigned", j2k_mismatch),
    Row("DICOM JPEG-LS series (int16)", series(True, -2000, 3000, slices=3,
                                               compress=["dcmcjpls"])),
    Row("DICOM RLE series", series(False, 0, 65535, slices=3, compress=["dcmcrle"])),
    Row("DICOM deflated series", series(True, -2000, 3000, slices=3,
                                        compress=["dcmconv", "+td"])),
    Row("DICOM Enhanced CT, frames stored shuffled", enhanced),
    Row("DICOM series with a slice of another size among its slices", odd_slice),
    Row("DICOM JPEG-LS series, 100 bytes of a code stream flipped", damaged_jpeg_ls),
]
if os.path.exists(DEBIAN_MISMATCH):
    ROWS.append(Row("DICOM JPEG 2000 J2K_pixelrep_mismatch.dcm (Debian's)", debian_mismatch))
