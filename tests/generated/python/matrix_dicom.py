"""The sample-value matrix's rows for DICOM files and series (samplematrix.py)."""

import os

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

from samplematrix import Fixture, Row, stack_values

RNG = np.random.default_rng(228)


def slice_file(path, index, z, pixels, signed, bits_stored=16, **elements):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = ds.SeriesInstanceUID = "1.2.3.4"
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 1, index + 1
    ds.ImagePositionPatient = [0, 0, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing, ds.SliceThickness = [0.5, 0.5], 2
    ds.Rows, ds.Columns = pixels.shape
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, bits_stored, bits_stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    for keyword, value in elements.items():
        setattr(ds, keyword, value)
    ds.PixelData = pixels.astype("<i2" if signed else "<u2").tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def series(signed, low, high, slices=4):
    def write(folder):
        planes = RNG.integers(low, high + 1, (slices, 16, 20))
        planes.flat[0], planes.flat[1] = low, high
        paths = []
        for k, plane in enumerate(planes):
            path = os.path.join(folder, f"IM{k:03d}.dcm")
            slice_file(path, k, 2.0 * k, plane, signed)
            paths.append(path)
        return Fixture(paths, values=stack_values(planes), open="OpenDICOMs")
    return write


ROWS = [
    Row("DICOM uint16 series", series(False, 0, 65535)),
    Row("DICOM int16 series", series(True, -2000, 3000)),
]
