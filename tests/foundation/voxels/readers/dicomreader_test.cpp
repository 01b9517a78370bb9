// The DICOM parser and series reader against fixtures written at test time by pydicom,
// OpenJPEG's and the DICOM toolkit's command-line tools, and checked against dcmdump.
#include "foundation/voxels/readers/dicomreader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <glm/gtx/string_cast.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes every fixture into the folder argv[1]; "<name>.raw" beside a fixture holds the
// samples the reader must deliver (native order), from numpy or from dcmdump +W.
const char* kDicomFixtures = R"PY(
import sys, os, subprocess, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import (ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid,
                         JPEG2000Lossless)
from pydicom.encaps import encapsulate
d = sys.argv[1]
rng = np.random.default_rng(16)
def P(*names): return os.path.join(d, *names)
def run(*args): subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def base(rows, cols, bits=16, stored=None, signed=0, samples=1, **kw):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.Modality = 'CT'
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = 'MONOCHROME2' if samples == 1 else 'RGB'
    if samples == 3: ds.PlanarConfiguration = 0
    ds.BitsAllocated = bits
    ds.BitsStored = stored or bits
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = signed
    for k, v in kw.items(): setattr(ds, k, v)
    return ds

def save(ds, path, pixels=None, implicit=False):
    if pixels is not None: ds.PixelData = np.ascontiguousarray(pixels).tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = implicit
    if implicit: ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, write_like_original=False)

def raw(path, array):
    np.ascontiguousarray(array).tofile(path)

# --- parser fixtures -------------------------------------------------------------------
full = base(5, 6, 16, 16, 1, AcquisitionDate='20240131', AcquisitionTime='101500.25',
            StudyDescription='HEAD', SeriesDescription='COR', StudyID='S17', SeriesNumber=3,
            InstanceNumber=7, ImagePositionPatient=[-125.5, -130, 77.25], SliceLocation='77.25',
            PixelSpacing=[0.7, 0.8], SliceThickness='2.5', SpacingBetweenSlices='2.5',
            WindowCenter=[40, 400], WindowWidth=[400, 2000], RescaleIntercept=-1024,
            RescaleSlope='1.5', NumberOfFrames=2)
full.add_new((0x0009, 0x0010), 'LO', 'ORVTEST')
full.add_new((0x0009, 0x1001), 'UC', 'c' * 301)
full.add_new((0x0009, 0x1002), 'UR', 'http://example.org/' + 'a' * 100)
full.add_new((0x0009, 0x1003), 'OL', b'\x01\x02\x03\x04' * 50)
full.add_new((0x0009, 0x1004), 'UV', [1, 2, 3])
full.add_new((0x0009, 0x1005), 'UN', bytes(70000))
inner = Dataset(); inner.PixelSpacing = [9, 9]; inner.Rows = 999
inner.is_undefined_length_sequence_item = True
outer = Dataset(); outer.add_new((0x0009, 0x1011), 'SQ', Sequence([inner]))
outer[0x00091011].is_undefined_length = True
outer.is_undefined_length_sequence_item = True
full.add_new((0x0009, 0x1010), 'SQ', Sequence([outer]))
full[0x00091010].is_undefined_length = True
ref = Dataset(); ref.PixelSpacing = [5, 5]
full.ReferencedImageSequence = Sequence([ref])
save(full, P('full.dcm'), rng.integers(-3000, 3000, (2, 5, 6)).astype('<i2'))
run('dcmconv', '+ti', P('full.dcm'), P('full_implicit.dcm'))
run('dcmconv', '+tb', P('full.dcm'), P('full_big.dcm'))
run('dcmcrle', P('full.dcm'), P('rle.dcm'))

tall = base(40000, 2, 16, 16, 0, SeriesNumber=4, InstanceNumber=1)
save(tall, P('tall.dcm'), rng.integers(0, 65535, (40000, 2)).astype('<u2'))
run('dcmconv', '+tb', P('tall.dcm'), P('tall_big.dcm'))

def preambleless(path, first):
    ds = Dataset()
    if first == 8: ds.SpecificCharacterSet = 'ISO_IR 100'
    ds.PatientName = 'Doe^J'
    ds.Rows, ds.Columns = 12, 10
    ds.SamplesPerPixel = 1
    ds.BitsAllocated, ds.BitsStored, ds.PixelRepresentation = 8, 8, 0
    ds.NumberOfFrames = 1
    ds.PixelData = bytes(range(120))
    ds.is_little_endian, ds.is_implicit_VR = True, True
    pydicom.dcmwrite(path, ds, write_like_original=True)
preambleless(P('noprefix.dcm'), 8)
preambleless(P('noprefix0010.dcm'), 16)

# A meta group without its group length (0002,0000).
save(base(4, 3, 16, 16, 0, SeriesNumber=5), P('metalength.dcm'), np.arange(12, dtype='<u2'))
data = open(P('metalength.dcm'), 'rb').read()
assert data[132:138] == b'\x02\x00\x00\x00UL'
open(P('nometalength.dcm'), 'wb').write(data[:132] + data[144:])

# A private UN of undefined length whose item (implicit VR, as such content is) holds a
# Rows of 999, then the real Rows.
und = base(4, 3, 16, 16, 0)
und.add_new((0x0009, 0x0010), 'LO', 'ORVTEST')
save(und, P('und.dcm'), np.arange(12, dtype='<u2').reshape(4, 3))
data = open(P('und.dcm'), 'rb').read()
inner = (b'\x28\x00\x10\x00' + (2).to_bytes(4, 'little') + (999).to_bytes(2, 'little'))
un = (b'\x09\x00\x20\x10UN\0\0\xff\xff\xff\xff' + b'\xfe\xff\x00\xe0\xff\xff\xff\xff' +
      inner + b'\xfe\xff\x0d\xe0\0\0\0\0' + b'\xfe\xff\xdd\xe0\0\0\0\0')
at = data.index(b'\x28\x00\x02\x00')  # Samples per Pixel: the first element after it
open(P('unundefined.dcm'), 'wb').write(data[:at] + un + data[at:])

ct = base(512, 512, 16, 16, 0, InstanceNumber='')
save(ct, P('ct512.dcm'), rng.integers(0, 65535, (512, 512)).astype('<u2'))
b = bytearray(open(P('ct512.dcm'), 'rb').read())
at = len(b) - 524288 - 4
assert b[at:at + 4] == (524288).to_bytes(4, 'little')
b[at:at + 4] = (524288 + 64).to_bytes(4, 'little')
open(P('ct512_badlen.dcm'), 'wb').write(b)
odd = base(3, 3, 8, 8, 0)
save(odd, P('odd9.dcm'), np.arange(9, dtype=np.uint8).reshape(3, 3))

# A single-frame and a three-frame JPEG 2000 DICOM file.
def j2kdicom(path, frames, **kw):
    codes = []
    for i, f in enumerate(frames):
        f.astype('>u2').tofile(P('jf.raw'))
        run('opj_compress', '-i', P('jf.raw'), '-o', P('jf.j2k'), '-n', '2', '-F',
            f'{f.shape[1]},{f.shape[0]},1,16,u')
        codes.append(open(P('jf.j2k'), 'rb').read())
    ds = base(frames[0].shape[0], frames[0].shape[1], 16, 16, 0, **kw)
    if len(frames) > 1: ds.NumberOfFrames = len(frames)
    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    ds.PixelData = encapsulate(codes)
    ds['PixelData'].is_undefined_length = True
    ds['PixelData'].VR = 'OB'
    ds.is_little_endian, ds.is_implicit_VR = True, False
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, write_like_original=False)
jframes = [rng.integers(0, 65535, (24, 20)) for _ in range(3)]
j2kdicom(P('j2k.dcm'), jframes[:1], InstanceNumber=1)
j2kdicom(P('j2k3.dcm'), jframes)
raw(P('j2k3.raw'), np.array(jframes).astype('<u2'))

# --- series -------------------------------------------------------------------------------
def slab(value, rows=3, cols=4): return np.full((rows, cols), value, '<u2')
common = dict(PixelSpacing=[0.7, 0.8], SliceThickness='3')
for folder, zs, insts in [('order', [10, 0, 5], [1, 2, 3]), ('noinst', [10, 0, 5], None),
                          ('nopos', None, [3, 1, 2]), ('neither', None, None)]:
    for i in range(3):
        kw = dict(common)
        if zs: kw['ImagePositionPatient'] = [0, 0, zs[i]]
        if insts: kw['InstanceNumber'] = insts[i]
        save(base(3, 4, **kw), P(folder, f'f{i}.dcm'), slab(100 + i))
open(P('order', 'notes.txt'), 'w').write('not an image\n')
multi = rng.integers(0, 65535, (40, 4, 6)).astype('<u2')
save(base(4, 6, NumberOfFrames=40), P('multi40.dcm'), multi)
raw(P('multi40.raw'), multi)
save(base(3, 4, SpacingBetweenSlices='-2.5'), P('lone.dcm'), slab(1))
for i in range(3):
    cols = 5 if i == 2 else 4
    save(base(3, cols, ImagePositionPatient=[0, 0, i]), P('wide', f'f{i}.dcm'), slab(i + 1, 3, cols))
ct12 = np.array([[0, 1, 4095, 4094], [1000, 2000, 3000, 4000], [7, 8, 9, 10]], '<u2')
save(base(3, 4, 16, 12, 0, WindowCenter=40, WindowWidth=400, RescaleIntercept=-1024,
          RescaleSlope=1), P('ct12.dcm'), ct12)
raw(P('ct12.raw'), ct12)
save(base(3, 4, 8, 8, 0, WindowCenter=128, WindowWidth=256), P('gray8.dcm'),
     np.arange(12, dtype=np.uint8).reshape(3, 4))
signed = []
for i, low in enumerate([-1024, -2000, -1024]):
    a = rng.integers(-500, 3000, (3, 4)).astype('<i2'); a[1, 2] = low
    signed.append(a)
    save(base(3, 4, 16, 16, 1, ImagePositionPatient=[0, 0, i], WindowCenter=40,
              WindowWidth=400), P('signed', f's{i}.dcm'), a)
raw(P('signed.raw'), np.array(signed))

# --- geometry: one volume of 6 slices written in four orientations -----------------------
# Slices lie `spacing` apart along the normal (row x column); instance numbers and names are
# shuffled so that only the normal orders them. geo_<name>.raw: the slices in normal order.
def ds_(v): return f'{v:.10g}'
vol = rng.integers(0, 4000, (6, 4, 5)).astype('<u2')
def unit(v): v = np.asarray(v, float); return v / np.linalg.norm(v)
obl_row = unit([1, 0.3, 0.1]); obl_col = unit(np.cross(unit([0.2, -0.1, 1]), obl_row))
orientations = {'axial': ([1, 0, 0], [0, 1, 0]), 'sagittal': ([0, 1, 0], [0, 0, -1]),
                'coronal': ([1, 0, 0], [0, 0, -1]), 'oblique': (obl_row, obl_col)}
def geoseries(folder, row, col, offsets, uid=None, number=7, prefix='im', volume=vol):
    row, col = unit(row), unit(col)
    n = np.cross(row, col)
    uid = uid or generate_uid()
    order = rng.permutation(len(volume))
    for k in range(len(volume)):
        pos = np.array([-20.0, 10.0, 30.0]) + n * offsets[k]
        ds = base(volume.shape[1], volume.shape[2], SeriesInstanceUID=uid, SeriesNumber=number,
                  InstanceNumber=int(order[k]) + 1,
                  ImageOrientationPatient=[ds_(x) for x in list(row) + list(col)],
                  ImagePositionPatient=[ds_(x) for x in pos], PixelSpacing=['0.5', '0.25'],
                  SliceThickness='4')
        save(ds, P(folder, f'{prefix}{order[k]:02d}.dcm'), volume[k])
for name, (row, col) in orientations.items():
    geoseries('geo_' + name, row, col, np.arange(6) * 4.0)
    raw(P('geo_' + name + '.raw'), vol)
geoseries('geo_gaps', [1, 0, 0], [0, 1, 0], np.cumsum([0, 202.5, 1.25, 1.25, 1.25, 1.25]))
# Two series in one folder, and one series whose slices have three orientations.
geoseries('geo_two', [1, 0, 0], [0, 1, 0], np.arange(6) * 4.0, number=1, prefix='a')
geoseries('geo_two', [0, 1, 0], [0, 0, -1], np.arange(6) * 2.0, number=2, prefix='b',
          volume=vol[::-1].copy())
raw(P('geo_two_b.raw'), vol[::-1])
uid = generate_uid()
for k, name in enumerate(['axial', 'sagittal', 'coronal']):
    row, col = orientations[name]
    ds = base(4, 5, SeriesInstanceUID=uid, SeriesNumber=9, InstanceNumber=k + 1,
              ImageOrientationPatient=row + col, ImagePositionPatient=[0, 0, 0])
    save(ds, P('geo_loc', f'loc{k}.dcm'), vol[k])

# --- values: 32-bit dose frames, a cine, 1-bit, absurd headers -----------------------------
dose = rng.integers(795000, 1254000, (3, 4, 5)).astype('<u4')
ds = base(4, 5, 32, 32, 0, NumberOfFrames=3, GridFrameOffsetVector=['0', '2.5', '5'],
          PixelSpacing=['2', '2'])
ds.Modality = 'RTDOSE'
ds.FrameIncrementPointer = (0x3004, 0x000C)
save(ds, P('dose32.dcm'), dose)
raw(P('dose32.raw'), dose.astype('<f4'))
cine = rng.integers(0, 255, (5, 4, 5)).astype(np.uint8)
ds = base(4, 5, 8, 8, 0, NumberOfFrames=5, FrameTime='33.3')
ds.FrameIncrementPointer = (0x0018, 0x1063)
save(ds, P('cine.dcm'), cine)
raw(P('cine.raw'), cine)
save(base(8, 8, 1, 1, 0), P('onebit.dcm'), np.packbits(np.ones(64, np.uint8)))
def patched(src, dst, changes):
    data = bytearray(open(P(src), 'rb').read())
    for tag, value in changes:
        at = data.index(tag)
        data[at + 8:at + 8 + len(value)] = value
    open(P(dst), 'wb').write(data)
save(base(64, 96, 16, 16, 0), P('small.dcm'), rng.integers(0, 9, (64, 96)).astype('<u2'))
US = lambda v: int(v).to_bytes(2, 'little')
# 65535 x 30000 pixels declared over 12 KB of pixel data, with and without a bad format.
patched('small.dcm', 'absurd_size.dcm', [(b'\x28\x00\x10\x00US', US(30000)),
                                         (b'\x28\x00\x11\x00US', US(65535))])
patched('small.dcm', 'absurd_bits.dcm', [(b'\x28\x00\x10\x00US', US(30000)),
                                         (b'\x28\x00\x11\x00US', US(65535)),
                                         (b'\x28\x00\x00\x01US', US(255)),
                                         (b'\x28\x00\x02\x00US', US(0))])

# --- compressed syntaxes through the toolkit, with dcmtk's own decompression --------------
from PIL import Image
rgb = rng.integers(0, 256, (24, 32, 3), dtype=np.uint8)
rgb[:12] = 200
Image.fromarray(rgb).save(P('photo.jpg'), quality=90)
os.makedirs(P('comp'), exist_ok=True)
run('img2dcm', P('photo.jpg'), P('comp', 'photo.dcm'))
mono16 = rng.integers(0, 65535, (20, 24)).astype('<u2')
save(base(20, 24), P('mono16.dcm'), mono16)
run('dcmcjpeg', P('mono16.dcm'), P('comp', 'lossless70.dcm'))
mono12 = rng.integers(0, 4096, (20, 24)).astype('<u2')
save(base(20, 24, 16, 12), P('mono12.dcm'), mono12)
run('dcmcjpeg', '+ee', P('mono12.dcm'), P('comp', 'ext51.dcm'))
run('dcmcjpls', P('mono16.dcm'), P('comp', 'ls80.dcm'))
run('dcmcrle', P('mono16.dcm'), P('comp', 'rle.dcm'))
run('dcmconv', '+td', P('mono16.dcm'), P('comp', 'deflated.dcm'))
for name, tool in [('photo', ['dcmdjpeg']), ('lossless70', ['dcmdjpeg']), ('ext51', ['dcmdjpeg']),
                   ('ls80', ['dcmdjpls']), ('rle', ['dcmdrle']), ('deflated', ['dcmconv', '+te'])]:
    run(*tool, P('comp', name + '.dcm'), P('dec_' + name + '.dcm'))
    run('dcmdump', '-q', '+W', d, P('dec_' + name + '.dcm'))
    os.rename(P('dec_' + name + '.dcm.0.raw'), P(name + '.raw'))

# Damaged code streams in frame 2 of a three-frame file: 40 bytes flipped in its JPEG-LS
# stream, the stream cut to half its length in the other compressed syntaxes (a transfer
# cut short: flipped bytes in those decode to other numbers without an error).
from pydicom.encaps import generate_pixel_data_frame
mono3 = rng.integers(0, 4000, (3, 20, 24)).astype('<u2')
save(base(20, 24, NumberOfFrames=3), P('mono3.dcm'), mono3)
os.makedirs(P('damaged'), exist_ok=True)
j2kdicom(P('whole_j2k.dcm'), [f for f in mono3])
for name, tool in [('ls', ['dcmcjpls']), ('jpeg', ['dcmcjpeg']), ('rle', ['dcmcrle']), ('j2k', [])]:
    if tool: run(*tool, P('mono3.dcm'), P('whole_' + name + '.dcm'))
    whole = pydicom.dcmread(P('whole_' + name + '.dcm'))
    frames = list(generate_pixel_data_frame(whole.PixelData, 3))
    if name == 'ls':
        damaged = bytearray(frames[1])
        for i in range(len(damaged) // 2, len(damaged) // 2 + 40): damaged[i] ^= 0x5A
        frames[1] = bytes(damaged)
    else:
        frames[1] = frames[1][:len(frames[1]) // 2]
    whole.PixelData = encapsulate(frames)
    whole.save_as(P('damaged', name + '.dcm'))

# Transfer syntaxes the reader does not decode, and a data set written in implicit VR under
# an explicit transfer syntax.
for name, uid in [('mpeg2', '1.2.840.10008.1.2.4.100'), ('unknown', '1.2.3.4.5.6')]:
    ds = base(4, 3)
    ds.file_meta.TransferSyntaxUID = uid
    ds.PixelData = encapsulate([bytes(24)])
    ds['PixelData'].is_undefined_length = True
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.preamble = bytes(128)
    ds.save_as(P(name + '.dcm'), write_like_original=True)
ds = base(4, 3, InstanceNumber=1)
ds.PixelData = np.arange(12, dtype='<u2').tobytes()
ds.is_little_endian, ds.is_implicit_VR = True, True
ds.preamble = bytes(128)
ds.save_as(P('mixedvr.dcm'), write_like_original=True)

# --- enhanced multi-frame geometry --------------------------------------------------------
# An Enhanced CT of 8 frames: Pixel Measures 0.5 \ 0.7 shared, per-frame Plane Positions
# 2.5 mm apart along the normal, stored in the order `order` (frame k lies at position
# order[k]); enh_<name>.raw: the frames in position order.
enh = rng.integers(0, 4000, (8, 5, 6)).astype('<u2')
def item(**kw):
    i = Dataset()
    for k, v in kw.items(): setattr(i, k, v)
    return i
def undefined_lengths(ds):
    for element in ds:
        if element.VR == 'SQ':
            element.is_undefined_length = True
            for i in element.value:
                i.is_undefined_length_sequence_item = True
                undefined_lengths(i)
def enhanced(name, order, gaps=None, slopes=None, orientation=(1, 0, 0, 0, 1, 0), undefined=False):
    ds = base(5, 6, NumberOfFrames=len(order))
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2.1'
    row, col = np.array(orientation[:3], float), np.array(orientation[3:], float)
    normal = np.cross(row, col)
    at = np.cumsum([0] + (gaps or [2.5] * (len(order) - 1)))
    shared = item(PixelMeasuresSequence=Sequence([item(PixelSpacing=[0.5, 0.7], SliceThickness=2.5)]),
                  PlaneOrientationSequence=Sequence([item(ImageOrientationPatient=list(orientation))]))
    if slopes is None:
        shared.PixelValueTransformationSequence = Sequence([item(RescaleSlope=1, RescaleIntercept=-1024)])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    frames = []
    for k, position in enumerate(order):
        f = item(PlanePositionSequence=Sequence([item(
            ImagePositionPatient=[ds_(x) for x in np.array([-10.0, 4.0, 7.0]) + normal * at[position]])]))
        if slopes is not None:
            f.PixelValueTransformationSequence = Sequence([item(RescaleSlope=slopes[k], RescaleIntercept=0)])
        frames.append(f)
    ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
    pixels = np.empty_like(enh)
    for k, position in enumerate(order): pixels[k] = enh[position]
    if undefined: undefined_lengths(ds)
    save(ds, P('enh_' + name + '.dcm'), pixels)
enhanced('inorder', list(range(8)))
enhanced('reversed', list(range(7, -1, -1)))
enhanced('shuffled', [3, 0, 6, 1, 7, 2, 5, 4])
enhanced('sagittal', [3, 0, 6, 1, 7, 2, 5, 4], orientation=(0, 1, 0, 0, 0, -1), undefined=True)
enhanced('gaps', list(range(8)), gaps=[2.5, 2.5, 5.0, 2.5, 2.5, 2.5, 2.5])
enhanced('slopes', list(range(8)), slopes=[0.5, 0.25, 1, 2, 0.5, 0.125, 4, 1])
raw(P('enh.raw'), enh)
raw(P('enh_slopes.raw'), (enh.astype(np.float64) *
                          np.array([0.5, 0.25, 1, 2, 0.5, 0.125, 4, 1])[:, None, None]).astype('<f4'))

# A dose grid whose offsets run backwards, and the same grid stored as a series.
grid = rng.integers(0, 60000, (3, 4, 5)).astype('<u4')
ds = base(4, 5, 32, 32, 0, NumberOfFrames=3, GridFrameOffsetVector=['0', '-2.5', '-5'],
          ImagePositionPatient=[0, 0, 10], ImageOrientationPatient=[1, 0, 0, 0, 1, 0],
          PixelSpacing=['2', '2'])
ds.Modality = 'RTDOSE'
ds.FrameIncrementPointer = (0x3004, 0x000C)
save(ds, P('dose_down.dcm'), grid)
uid = generate_uid()
for k in range(3):
    save(base(4, 5, 32, 32, 0, SeriesInstanceUID=uid, InstanceNumber=k + 1,
              ImagePositionPatient=[0, 0, 10 - 2.5 * k], ImageOrientationPatient=[1, 0, 0, 0, 1, 0],
              PixelSpacing=['2', '2']), P('dose_series', f'd{k}.dcm'), grid[k])

# Spacing from the detector only, and a single slice without thickness.
save(base(3, 4, ImagerPixelSpacing=['0.2', '0.3']), P('imager.dcm'), slab(3))
save(base(3, 4, PixelSpacing=['0.6', '0.4']), P('thin.dcm'), slab(4))

# A slice of another size among the slices of a series.
for i in range(4):
    cols = 5 if i == 2 else 4
    save(base(3, cols, ImagePositionPatient=[0, 0, i], InstanceNumber=i + 1), P('oddmid', f'f{i}.dcm'),
         slab(i + 1, 3, cols))
)PY";

// Reads through stream buffer iterators, so bytes arrive unformatted and binary mode keeps them as
// stored. A path that cannot be opened gives an empty vector instead of an error, so callers that
// compare contents check sizes as well.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies with memcpy because a byte buffer need not be aligned for 16-bit access. The samples are
// taken in the byte order of the host, which is the order the .raw files are described in. The
// size is halved with integer division, so an odd last byte is dropped: 9 bytes give 4 samples.
std::vector<uint16_t> Samples16(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Runs the Python script once for the whole suite and shares the resulting folder among the tests
// through a static pointer. Tests may add files to that folder (the short files, folder.dcm and
// damaged.dcm are made this way), so a new test has to pick names that no fixture already uses.
class DicomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The script writes every file the suite reads, so it runs before the first test. Whether it
    // worked is not checked here but in SetUp, where a failure can be charged to each test.
    s_fixtures = new OvTest::PythonFixtures(kDicomFixtures);
    DICOMReader::RegisterDecoderCodecs();
  }
  static void TearDownTestSuite() {
    // Mirrors the set-up in reverse: the decoders are given up first, then the fixture object is
    // deleted. Resetting the pointer keeps a later run of the set-up in the same process from
    // seeing a dangling value.
    DICOMReader::CleanupDecoderCodecs();
    delete s_fixtures;
    s_fixtures = nullptr;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body. Without this check a machine
  // lacking pydicom or one of the command-line tools would show dozens of unrelated mismatches;
  // with it each test fails once and prints what the script said.
  void SetUp() override { ASSERT_TRUE(s_fixtures->Ready()) << s_fixtures->Output(); }
  static std::string Path(const std::string& name) { return s_fixtures->Path(name); }
  // Takes the name without its suffix: Raw("j2k3") reads j2k3.raw. These bytes are what the reader
  // has to deliver, which for a fixture with 12 stored bits is still the stored value, before any
  // widening.
  static std::vector<uint8_t> Raw(const std::string& name) {
    return s_fixtures->Bytes(name + ".raw");
  }
  static const fs::path& Dir() { return s_fixtures->Dir().Path(); }
  // The names are taken by value, rewritten in place and returned in the same order. The order
  // matters to the callers, because a series without positions and instance numbers is expected to
  // come back in the order it was given.
  static std::vector<std::string> Files(const std::string& folder, std::vector<std::string> names) {
    for (auto& n : names) n = Path(folder + "/" + n);
    return names;
  }

  static OvTest::PythonFixtures* s_fixtures;
};

// Null until SetUpTestSuite runs, so the static helpers above must not be called while test
// objects are being registered or from static initialisers.
OvTest::PythonFixtures* DicomTest::s_fixtures = nullptr;

// ---------------------------------------------------------------------------------------
// The record against dcmdump

struct DumpValue {
  std::string text;   // the bracketed or plain value as dcmdump prints it
  size_t length = 0;  // the stored length dcmdump reports
};

// The elements dcmdump prints for the tags, keyed "gggg,eeee". dcmdump also prints those
// inside sequences, unindented; the fixtures put their sequences first, so the last
// occurrence is the top-level one.
std::map<std::string, DumpValue> Dump(const std::string& path,
                                      const std::vector<std::string>& tags) {
  // One +P option is added per tag, so a single dcmdump run answers for all of them: two tags give
  // "dcmdump -q +P 0028,0010 +P 0028,0011" followed by the quoted path. The path is quoted for the
  // shell, and error output is discarded so that only element lines reach the parser.
  std::string command = "dcmdump -q";
  for (const auto& t : tags) command += " +P " + t;
  std::string out;
  OvTest::RunCommand(command + " " + OvTest::ShellQuote(path) + " 2>/dev/null", &out);
  std::map<std::string, DumpValue> values;
  // Group 1 is the tag, group 2 the value and group 3 the stored length. A line such as
  // "(0028,0010) US 5   #   2, 1 Rows" gives "0028,0010", "5" and "2". The value is matched
  // lazily, so the padding blanks before the # stay out of it. Tags are matched in lower-case
  // hexadecimal, which is why the callers write "0008,103e". The expression is static because
  // compiling it for each dump would be slow.
  static const std::regex line(R"(^\(([0-9a-f]{4},[0-9a-f]{4})\) \w\w (.*?) +# +(\d+),)");
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    std::string v = m[2];
    // Text values come in brackets and numbers do not, so both forms are reduced to the bare
    // value: [HEAD] becomes HEAD. The size test stands first because front and back need a string
    // that is not empty.
    if (v.size() >= 2 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
    // An element that is present but holds nothing is stored as empty text. Its key still exists
    // in the map, which lets a caller tell an empty element from an absent one.
    if (v == "(no value available)") v.clear();
    // Plain assignment overwrites an earlier entry of the same tag. This is what makes the last
    // occurrence win; emplace or insert would keep the first, which for Pixel Spacing in full.dcm
    // is the 5 or 9 of a nested item.
    values[m[1]] = {v, std::stoul(m[3])};
  }
  return values;
}

// Values of one element are separated by backslashes. Each step of the loop drops one value from
// the front, and strtof then stops at the next separator: index 1 of "0.7\0.8" leaves "0.8". If
// the index goes past the end, the last value is returned, and text that is no number gives 0.
float FirstNumber(const std::string& text, int index = 0) {
  std::string rest = text;
  for (int i = 0; i < index && rest.find('\\') != std::string::npos; ++i)
    rest = rest.substr(rest.find('\\') + 1);
  return std::strtof(rest.c_str(), nullptr);
}

// Parses each file with the reader and with dcmdump and compares the records field by field. The
// expected values are not written down here, so a fixture can change without touching this test,
// as long as its sequences still come before the top-level elements they repeat.
TEST_F(DicomTest, RecordMatchesDcmdump) {
  const std::vector<std::string> tags = {
      "0028,0103", "0028,1052", "0028,1053", "0028,1051", "0028,1050", "0020,1041", "0028,0002",
      "0020,0011", "0020,0032", "0028,0011", "0028,0010", "0028,0008", "0028,0030", "0018,0050",
      "0018,0088", "0028,0100", "0028,0101", "0028,0006", "0008,0022", "0008,0032", "0008,0060",
      "0008,1030", "0020,0010", "0008,103e", "0020,0013", "0002,0010"};
  // The list mixes the encodings the parser has to tell apart: explicit and implicit VR,
  // big-endian, a file without preamble, JPEG and JPEG 2000. It also has single frames and
  // several, and images with 8 and with 16 bits allocated.
  for (const char* name : {"full.dcm", "full_implicit.dcm", "full_big.dcm", "tall.dcm",
                           "tall_big.dcm", "noprefix.dcm", "ct512.dcm", "odd9.dcm", "j2k.dcm",
                           "j2k3.dcm", "multi40.dcm", "comp/photo.dcm", "comp/ext51.dcm"}) {
    SCOPED_TRACE(name);
    DICOMReader reader;
    DICOMFileInfo info(Path(name));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(name), info));
    auto dump = Dump(Path(name), tags);
    // An element that is absent and one that is empty are treated alike and give the fallback. The
    // fallback is therefore the value the record must hold by default: 1 for slope, samples per
    // pixel, number of frames, pixel spacing and slice thickness, and 0 for the rest. The count
    // test comes first so that the lookup does not add entries to the map.
    auto number = [&](const char* tag, float fallback, int index = 0) {
      return dump.count(tag) && !dump[tag].text.empty() ? FirstNumber(dump[tag].text, index)
                                                        : fallback;
    };
    EXPECT_EQ(info.m_bSigned, number("0028,0103", 0) == 1);
    EXPECT_FLOAT_EQ(info.m_fBias, number("0028,1052", 0));
    EXPECT_FLOAT_EQ(info.m_fScale, number("0028,1053", 1));
    // Window elements may list several windows, and the first is expected. full.dcm stores widths
    // 400\2000 and centres 40\400, so the record must hold 400 and 40.
    EXPECT_FLOAT_EQ(info.m_fWindowWidth, number("0028,1051", 0));
    EXPECT_FLOAT_EQ(info.m_fWindowCenter, number("0028,1050", 0));
    EXPECT_FLOAT_EQ(info.m_fSliceLocation, number("0020,1041", 0));
    EXPECT_EQ(info.m_iComponentCount, uint32_t(number("0028,0002", 1)));
    EXPECT_EQ(info.m_iSeries, uint32_t(number("0020,0011", 0)));
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(info.m_fvPatientPosition[i], number("0020,0032", 0, i));
    // The size is columns, rows, frames, whereas DICOM stores rows (0028,0010) before columns
    // (0028,0011). full.dcm has 5 rows, 6 columns and 2 frames and must give (6, 5, 2).
    EXPECT_EQ(info.m_ivSize,
              glm::ivec3(number("0028,0011", 0), number("0028,0010", 0), number("0028,0008", 1)));
    // The record keeps Pixel Spacing in its stored order, so x holds the distance between rows.
    // The voxel size of an opened series has the two exchanged; compare the slice order test,
    // where 0.7\0.8 is delivered as x 0.8 and y 0.7.
    EXPECT_FLOAT_EQ(info.m_fvfAspect.x, number("0028,0030", 1, 0));
    EXPECT_FLOAT_EQ(info.m_fvfAspect.y, number("0028,0030", 1, 1));
    EXPECT_FLOAT_EQ(info.m_fvfAspect.z, number("0018,0050", 1));
    EXPECT_FLOAT_EQ(info.m_fsliceSpacing, number("0018,0088", 0));
    EXPECT_EQ(info.m_iAllocated, uint32_t(number("0028,0100", 0)));
    EXPECT_EQ(info.m_iStored, uint32_t(number("0028,0101", 0)));
    EXPECT_EQ(info.m_iPlanarConfig, uint32_t(number("0028,0006", 0)));
    const std::pair<const char*, const std::string*> strings[] = {
        {"0008,0022", &info.m_strAcquDate}, {"0008,0032", &info.m_strAcquTime},
        {"0008,0060", &info.m_strModality}, {"0008,1030", &info.m_strDesc},
        {"0020,0010", &info.m_strStudyID},  {"0008,103e", &info.m_strSeriesDesc}};
    for (const auto& [tag, field] : strings) {
      // An absent element becomes an empty text of length 0, so the field must then be empty too.
      // The field is expected to keep its pad character: the Study ID S17 is stored in 4 bytes, so
      // its size is compared with 4 and only its first 3 characters with the printed text.
      const DumpValue v = dump.count(tag) ? dump[tag] : DumpValue{};
      // dcmdump shows the value without its padding but reports the stored length.
      EXPECT_EQ(field->size(), v.length) << tag;
      EXPECT_EQ(field->substr(0, v.text.size()), v.text) << tag;
    }
    // An empty Instance Number must not count as an index. Because the number itself is then 0,
    // the flag is the one way to tell "no index" from "index 0"; ct512.dcm is the file with an
    // empty element.
    const bool indexed = dump.count("0020,0013") && !dump["0020,0013"].text.empty();
    EXPECT_EQ(info.m_hasImageIndex, indexed);
    EXPECT_EQ(info.m_iImageIndex, uint32_t(number("0020,0013", 0)));
    // dcmdump prints known UIDs as names with a leading equals sign. A file without a meta group
    // has no such element, and the lookup then yields empty text, so the three encoding flags are
    // expected to be false. Calling rfind with position 0 tests for a prefix.
    EXPECT_EQ(info.m_bIsBigEndian, dump["0002,0010"].text == "=BigEndianExplicit");
    EXPECT_EQ(info.m_isJ2K, dump["0002,0010"].text.rfind("=JPEG2000", 0) == 0);
    // JPEG 2000 counts as JPEG encoded as well, so code that asks for the general flag also gets
    // the JPEG 2000 files and has to look at the narrower flag to separate them.
    EXPECT_EQ(info.m_bIsJPEGEncoded, info.m_isJ2K || dump["0002,0010"].text.rfind("=JPEG", 0) == 0);
    // This is the size of the decoded samples and does not depend on the length of a compressed
    // stream. full.dcm gives 16 / 8 * 1 * 6 * 5 * 2 = 120 bytes, and the 32 x 24 colour photo
    // gives 1 * 3 * 32 * 24 = 2304.
    EXPECT_EQ(info.m_iDataSize, info.m_iAllocated / 8 * info.m_iComponentCount * info.m_ivSize.x *
                                    info.m_ivSize.y * info.m_ivSize.z);
  }
}

// The pixel bytes GetData returns are compared with those dcmdump extracts with +W. The files
// listed are uncompressed and little-endian, so the stored bytes can be compared directly, without
// decoding or swapping.
TEST_F(DicomTest, UncompressedDataEqualsDcmdumpRaw) {
  for (const char* name : {"full.dcm", "full_implicit.dcm", "tall.dcm", "noprefix.dcm", "ct512.dcm",
                           "odd9.dcm", "multi40.dcm"}) {
    SCOPED_TRACE(name);
    OvTest::TempDir out;
    ASSERT_EQ(OvTest::RunCommand("dcmdump -q +W " + out.Str() + " " +
                                 OvTest::ShellQuote(Path(name)) + " >/dev/null"),
              0);
    // dcmdump names its output after the file without its folder and appends .0.raw, hence
    // filename() here. The output goes to a temporary folder of its own in each round.
    const std::vector<uint8_t> raw =
        ReadBytes(out / (fs::path(name).filename().string() + ".0.raw"));
    DICOMReader reader;
    DICOMFileInfo info(Path(name));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(name), info));
    // The vector is passed in empty; GetData has to size it to the whole pixel data, which the
    // size check below confirms.
    std::vector<uint8_t> data;
    ASSERT_TRUE(info.GetData(data));
    ASSERT_EQ(data.size(), info.m_iDataSize);
    // The stored value may carry one pad byte past the pixels.
    ASSERT_LE(raw.size() - data.size(), 1u);
    // Only the first data.size() bytes are compared, so the pad byte is ignored: odd9.dcm has 9
    // pixels and 10 stored bytes. The size difference above is unsigned, so a raw file shorter
    // than the data wraps to a huge number and stops the test before this line could read past its
    // end.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin()));
  }
}

// ---------------------------------------------------------------------------------------
// The parser's own cases

TEST_F(DicomTest, FileFormsThatParseAndThatFail) {
  // A DICOM file starts with 128 free bytes and the four letters DICM, 132 bytes in all. The two
  // short files sit on either side of that limit: the first lacks the final M, the second has the
  // full prefix and no element after it. Both must fail to parse.
  std::string dicm(128, '\0');
  dicm += "DICM";
  OvTest::WriteFile(Dir() / "short131.dcm", dicm.substr(0, 131));
  OvTest::WriteFile(Dir() / "short132.dcm", dicm);
  // A directory can be opened as if it were a file on some platforms, so a folder with the .dcm
  // suffix is tried as well as a path that does not exist.
  fs::create_directories(Dir() / "folder.dcm");
  // The two files without a prefix differ in their first element. noprefix.dcm begins with
  // Specific Character Set in group 0008 and is accepted; noprefix0010.dcm begins with Patient's
  // Name in group 0010 and is not. Compressed files such as rle.dcm are expected to parse, since
  // the record needs no decoded pixels, but mpeg2.dcm is turned down by its transfer syntax alone.
  const struct {
    const char* name;
    bool parses;
  } cases[] = {
      {"short131.dcm", false}, {"short132.dcm", false},     {"rle.dcm", true},
      {"noprefix.dcm", true},  {"noprefix0010.dcm", false}, {"full.dcm", true},
      {"full_big.dcm", true},  {"folder.dcm", false},       {"missing.dcm", false},
      {"mpeg2.dcm", false},    {"mixedvr.dcm", true},       {"comp/deflated.dcm", true},
  };
  for (const auto& c : cases) {
    // A new reader and record are made for each case, so a value kept from a file that parsed
    // cannot help the next one.
    DICOMReader reader;
    DICOMFileInfo info(Path(c.name));
    EXPECT_EQ(reader.GetDICOMFileInfo(Path(c.name), info), c.parses) << c.name;
  }
}

// dcmconv made each big-endian file from its little-endian twin, so the two records have to agree
// in everything but the byte order flag. Binary numbers such as Rows depend on swapping, while
// text values such as the position must be left unswapped.
TEST_F(DicomTest, BigEndianTwinsMatch) {
  for (const auto& [little, big] : {std::pair<const char*, const char*>{"full.dcm", "full_big.dcm"},
                                    {"tall.dcm", "tall_big.dcm"}}) {
    DICOMReader reader;
    DICOMFileInfo a(Path(little)), b(Path(big));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(little), a));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(big), b));
    EXPECT_TRUE(b.m_bIsBigEndian);
    EXPECT_EQ(a.m_ivSize, b.m_ivSize) << big;
    EXPECT_EQ(a.m_fvPatientPosition, b.m_fvPatientPosition);
    EXPECT_EQ(a.m_fvfAspect, b.m_fvfAspect);
    EXPECT_EQ(a.m_iSeries, b.m_iSeries);
    EXPECT_EQ(a.m_iImageIndex, b.m_iImageIndex);
    EXPECT_EQ(a.m_bSigned, b.m_bSigned);
    EXPECT_EQ(a.m_iDataSize, b.m_iDataSize);
  }
  DICOMReader reader;
  DICOMFileInfo tall(Path("tall_big.dcm"));
  ASSERT_TRUE(reader.GetDICOMFileInfo(Path("tall_big.dcm"), tall));
  // 40000 is above 32767, so it shows both kinds of misreading. Taken as a signed 16-bit number it
  // would be -25536, and with its bytes unswapped (0x9C40 read as 0x409C) it would be 16540.
  EXPECT_EQ(tall.m_ivSize.y, 40000);
}

// Checks where the record says the pixels begin and how long they are. Most expected offsets are
// counted back from the end of the file, because pixel data is the last element of these fixtures
// and the header before it may vary in length.
TEST_F(DicomTest, PixelDataIsLocated) {
  const auto fileSize = [](const std::string& p) { return uint32_t(fs::file_size(p)); };
  // The J2K code stream starts at its first FF 4F.
  const std::vector<uint8_t> j2k = ReadBytes(Path("j2k.dcm"));
  // The search starts after byte 300 so that a chance FF 4F in the preamble or the first elements
  // is not taken for the code stream. It stops at the first match, since the same two bytes may
  // turn up again inside the compressed data.
  uint32_t marker = 0;
  for (size_t i = 0; i + 1 < j2k.size(); ++i)
    if (j2k[i] == 0xFF && j2k[i + 1] == 0x4F && i > 300) {
      marker = uint32_t(i);
      break;
    }
  // 524288 is 512 * 512 * 2. The second file declares 64 bytes more than it holds, yet must give
  // the same size and the same distance from the end. odd9.dcm starts 10 bytes before the end
  // because a pad byte follows its 9 pixels. For JPEG 2000 the offset points at the code stream,
  // but the size is that of the decoded image, 24 * 20 * 2 = 960.
  const struct {
    const char* name;
    uint32_t offset;
    uint32_t size;
  } cases[] = {
      {"ct512.dcm", fileSize(Path("ct512.dcm")) - 524288, 524288},
      // A wrong pixel length: the pixels are taken to be the end of the file.
      {"ct512_badlen.dcm", fileSize(Path("ct512_badlen.dcm")) - 524288, 524288},
      {"odd9.dcm", fileSize(Path("odd9.dcm")) - 10, 9},
      {"j2k.dcm", marker, 24 * 20 * 2},
  };
  for (const auto& c : cases) {
    DICOMReader reader;
    DICOMFileInfo info(Path(c.name));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(c.name), info)) << c.name;
    EXPECT_EQ(info.GetOffsetToData(), c.offset) << c.name;
    EXPECT_EQ(info.GetDataSize(), c.size) << c.name;
  }
  DICOMReader reader;
  DICOMFileInfo info(Path("j2k.dcm"));
  ASSERT_TRUE(reader.GetDICOMFileInfo(Path("j2k.dcm"), info));
  // GetJ2kData returns the bytes from the marker through the end of the file. Whatever follows the
  // code stream is included, so the length is not that of the stream itself and a decoder has to
  // stop at the stream's own end marker.
  std::vector<uint8_t> code;
  ASSERT_TRUE(info.GetJ2kData(code));
  EXPECT_EQ(code.size(), j2k.size() - marker);
  // The second argument is the number of bytes to read and the third the offset within the pixel
  // data. The first call asks for 4 bytes with room for 3; the second has enough room but starts
  // 16777215 bytes in, far beyond this small file. Both have to return false.
  std::vector<uint8_t> small(3);
  EXPECT_FALSE(info.GetData(small, 4, 0)) << "a buffer smaller than the read";
  EXPECT_FALSE(info.GetData(small, 3, 0xFFFFFF)) << "a read past the end";
}

TEST_F(DicomTest, ElementsOutsideTheRecordAreSkipped) {
  // One reader serves the whole test. The last check relies on this: it asks for the voxel size
  // that earlier parses left in the reader, so the reader must not be moved into the loops.
  DICOMReader reader;
  // full.dcm: UC, UR, OL, UV and a 70,000-byte UN before Rows; Pixel Spacing inside nested
  // undefined-length sequences and inside a defined-length one.
  for (const char* name : {"full.dcm", "full_implicit.dcm", "full_big.dcm"}) {
    DICOMFileInfo info(Path(name));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(name), info)) << name;
    // The values checked here come after the long private elements and the sequences. If any of
    // those were skipped by a length that is off, the parser would lose the element boundaries and
    // not find Rows and Columns. The nested items carry Rows 999 and spacings 9\9 and 5\5, which
    // must not end up in the record.
    EXPECT_EQ(info.m_ivSize, glm::ivec3(6, 5, 2)) << name;
    EXPECT_FLOAT_EQ(info.m_fvfAspect.x, 0.7f) << name;
    EXPECT_FLOAT_EQ(info.m_fvfAspect.y, 0.8f) << name;
    EXPECT_FLOAT_EQ(info.m_fWindowCenter, 40.0f) << name;
    EXPECT_EQ(info.m_fvPatientPosition, glm::vec3(-125.5f, -130.0f, 77.25f)) << name;
  }
  // Without (0002,0000) the meta group ends with its last element; an undefined-length UN
  // is walked as a sequence of implicit VR items.
  for (const char* name : {"nometalength.dcm", "unundefined.dcm"}) {
    // nometalength.dcm is made by cutting out the 12 bytes of the group length element.
    // unundefined.dcm has a private element inserted before Samples per Pixel, whose item holds a
    // Rows of 999; the real value of 4 has to be the one recorded.
    DICOMFileInfo info(Path(name));
    ASSERT_TRUE(reader.GetDICOMFileInfo(Path(name), info)) << name;
    EXPECT_EQ(info.m_ivSize, glm::ivec3(3, 4, 1)) << name;
    std::vector<uint8_t> data;
    ASSERT_TRUE(info.GetData(data)) << name;
    // The samples are 0 to 11 as little-endian 16-bit numbers, so the bytes run 0, 0, 1, 0, 2, 0.
    // Byte 2 is the low byte of the second sample. If the data offset were off by a single byte, a
    // 0 would stand here.
    EXPECT_EQ(data[2], 1) << name;
  }
  DICOMFileInfo empty(Path("ct512.dcm"));
  ASSERT_TRUE(reader.GetDICOMFileInfo(Path("ct512.dcm"), empty));
  EXPECT_FALSE(empty.m_hasImageIndex) << "an empty Instance Number";
  EXPECT_EQ(empty.m_iImageIndex, 0u);
  // ct512.dcm and the small files were parsed after full_big.dcm but carry neither spacing nor
  // thickness, so the values of the full files are still there. They are in stored order, 0.7
  // before 0.8, because nothing here went through OpenFiles.
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.7f, 0.8f, 2.5f))
      << "the last file with spacing and thickness sets the voxel size";
}

// There is no expectation about what a damaged file yields; it may parse or fail. The test passes
// if every call returns, without a crash, an endless loop or an exception. It covers altered
// header bytes first and shortened files second.
TEST_F(DicomTest, DamagedFilesEndInTime) {
  // A fixed seed makes std::mt19937 give the same sequence in each run, so a failure can be
  // repeated with the same flips.
  std::mt19937 random(1602);
  for (const char* name : {"full.dcm", "j2k.dcm", "noprefix.dcm", "full_big.dcm"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> original = ReadBytes(Path(name));
    const std::string damaged = Path("damaged.dcm");
    // A copy is damaged, not the fixture itself, which other tests still need. The file is opened
    // once and changed in place, while the reader opens it by path for each parse and so sees the
    // current bytes.
    OvTest::WriteFile(damaged, std::string(original.begin(), original.end()));
    const int fd = open(damaged.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    DICOMReader reader;
    // Pixel data is read as well whenever the header is accepted, since a damaged size or offset
    // may do its harm only there. The result of GetData is ignored, because either answer is
    // allowed.
    auto parse = [&] {
      DICOMFileInfo info(damaged);
      if (reader.GetDICOMFileInfo(damaged, info)) {
        std::vector<uint8_t> data;
        info.GetData(data);
      }
    };
    // Flips of a few bits in the header, each put back after its parse.
    const size_t header = std::min<size_t>(original.size(), 2048);
    for (int i = 0; i < 2500; ++i) {
      size_t at[4];
      for (size_t& a : at) {
        a = random() % header;
        // The flipped byte is computed from the original, not from the file. If the same offset is
        // drawn twice in a round, the second flip replaces the first, and writing the original
        // byte back restores the file in that case too.
        const uint8_t b = uint8_t(original[a] ^ (1u << (random() % 8)));
        ASSERT_EQ(pwrite(fd, &b, 1, off_t(a)), 1);
      }
      parse();
      // Undoing the flips keeps each round at no more than four changed bytes. If they piled up,
      // the header would soon be so broken that parses would end at its start and the later
      // elements would go untested.
      for (size_t a : at) ASSERT_EQ(pwrite(fd, &original[a], 1, off_t(a)), 1);
    }
    // Every truncation of the header, then every 97th length further on.
    for (size_t n = original.size(); n-- > 0;) {
      // Cutting at each length of a large file would take too long, so beyond the header only
      // multiples of 97 are tried. As 97 is odd and prime, the cuts do not keep landing on the
      // same sample or row boundary.
      if (n > header && n % 97 != 0) continue;
      ASSERT_EQ(ftruncate(fd, off_t(n)), 0);
      parse();
    }
    close(fd);
  }
}

// ---------------------------------------------------------------------------------------
// The series reader

// The first sample of every plane.
std::vector<int> FirstSamples(DICOMReader& reader) {
  // Joins the first two bytes of a plane into one number, low byte first, so it suits series with
  // 16-bit samples on a little-endian host. A plane that could not be read gives -1, a value no
  // 16-bit sample can have, and so cannot be mistaken for a black slice.
  std::vector<int> out;
  for (int z = 0; z < reader.GetSize().z; ++z) {
    const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(reader, z));
    out.push_back(plane.size() >= 2 ? plane[0] | plane[1] << 8 : -1);
  }
  return out;
}

// Each file is filled with one value, so the first sample of a plane tells which file it came
// from. In "order" positions and instance numbers disagree: by instance the planes would be 100,
// 101, 102, but the positions 10, 0, 5 put f1 first, then f2, then f0.
TEST_F(DicomTest, SlicesAreOrderedByPositionThenInstanceThenAsGiven) {
  const struct {
    const char* folder;
    std::vector<int> values;  // f0, f1, f2 hold 100, 101, 102
    float zSize;
  } cases[] = {
      {"order", {101, 102, 100}, 5.0f},    // z 10, 0, 5; instances 1, 2, 3
      {"noinst", {101, 102, 100}, 5.0f},   // z 10, 0, 5
      {"nopos", {101, 102, 100}, 3.0f},    // instances 3, 1, 2; the slice thickness
      {"neither", {100, 101, 102}, 3.0f},  // the given order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    DICOMReader reader;
    // The files carry a Slice Thickness of 3 in all four folders. Where positions exist, the
    // distance between them, 5, must win over it, and the thickness is used only where there are
    // no positions.
    reader.OpenFiles(Files(c.folder, {"f0.dcm", "f1.dcm", "f2.dcm"}));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(4, 3, 3));
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(FirstSamples(reader), c.values);
    // Pixel Spacing 0.7\\0.8 is the distance between rows, then between columns.
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.8f, 0.7f, c.zSize));
    EXPECT_EQ(reader.GetVoxelUnit(), "mm");
  }
  OvTest::LogCapture log;
  DICOMReader reader;
  // The text file stands between two slices, so the check covers more than skipping a bad last
  // entry: the slices after it must still be read, and the order and depth must be the same as
  // without it.
  reader.OpenFiles(Files("order", {"f0.dcm", "notes.txt", "f1.dcm", "f2.dcm"}));
  EXPECT_EQ(reader.GetSize().z, 3);
  EXPECT_EQ(FirstSamples(reader), (std::vector<int>{101, 102, 100}));
  EXPECT_TRUE(log.Contains("W: DICOM file " + Path("order/notes.txt") +
                           " is not readable; left out of the series."))
      << log.Text();
}

// A list without files and a list with nothing readable must end in the same state: size zero,
// default type and channels, no window. No SeriesError is expected here, so a caller has to look
// at the size to notice that nothing was opened.
TEST_F(DicomTest, EmptySeries) {
  for (const auto& paths : {std::vector<std::string>{}, Files("order", {"notes.txt"})}) {
    OvTest::LogCapture log;
    DICOMReader reader;
    reader.OpenFiles(paths);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
    EXPECT_EQ(reader.GetWindowString(), "");
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
  }
}

TEST_F(DicomTest, FramesAndSpacing) {
  DICOMReader multi;
  multi.OpenFiles({Path("multi40.dcm")});
  ASSERT_EQ(multi.GetSize(), glm::ivec3(6, 4, 40));
  const std::vector<uint8_t> raw = Raw("multi40");
  // A frame takes 6 * 4 * 2 = 48 bytes, so plane 7 starts at byte 336 of the raw file. The planes
  // tested are the first, one in between and the last, where a slip in the frame offset would
  // show.
  const size_t share = 6 * 4 * 2;
  for (int z : {0, 7, 39}) {
    const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(multi, z));
    EXPECT_TRUE(std::equal(plane.begin(), plane.end(), raw.begin() + z * share)) << z;
  }
  DICOMReader lone;
  // lone.dcm has one slice and a Spacing Between Slices of -2.5. The sign only tells a direction,
  // and a voxel size must be positive, so 2.5 is expected.
  lone.OpenFiles({Path("lone.dcm")});
  EXPECT_FLOAT_EQ(lone.GetVoxelDimensions().z, 2.5f);
}

TEST_F(DicomTest, PlanesThatCannotBeDelivered) {
  OvTest::LogCapture log;
  DICOMReader reader;
  // A file of another size is left out when the series is opened, not read as zeros.
  reader.OpenFiles(Files("wide", {"f0.dcm", "f1.dcm", "f2.dcm"}));
  // The file left out is the last one along the normal, at z = 2, so the two remaining slices
  // still form an even stack. When the odd file lies between others the series is refused instead;
  // see the test with the "oddmid" folder.
  ASSERT_EQ(reader.GetSize(), glm::ivec3(4, 3, 2));
  EXPECT_EQ(FirstSamples(reader), (std::vector<int>{1, 2}));
  EXPECT_TRUE(
      log.Contains("1 files whose image differs in size or pixel format left out (the "
                   "first: " +
                   Path("wide/f2.dcm") + ", 5 x 3 pixels where the series' are 4 x 3)"))
      << log.Text();

  // Clears the warning about f2.dcm, so that what follows is searched for in the messages of the
  // next call alone.
  log.Clear();
  // The block is 2 columns wide where the plane has 4. Only whole planes can be read, so the
  // reader answers with an invalid raster and a log line instead of a cropped image.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 3, 1), 0).Valid());
  EXPECT_TRUE(log.Contains("Reading arbitrary block from dicom not supported"));
  // A caller's own raster of another shape is refused, one of the series' shape is filled.
  Raster wrong = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 3, 1));
  // The shape is the same but the raster has 8 bits per sample against the series' 16. Filling it
  // would write twice as many bytes as it holds, so the format must be compared along with the
  // size.
  EXPECT_FALSE(reader.ReadPlaneInto(wrong, 0));
  Raster mine = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4, 3, 1));
  ASSERT_TRUE(reader.ReadPlaneInto(mine, 1));
  EXPECT_EQ(OvTest::PackedBytes(mine), OvTest::PackedBytes(OvTest::ReadPlane(reader, 1)));
}

// Splits the window text into its lower and upper bound. Both start at 0, so an empty text, as
// given by a reader without a window, yields 0 and 0 and no error.
std::pair<float, float> WindowBounds(const std::string& text) {
  std::istringstream in(text);
  float a = 0, b = 0;
  in >> a >> b;
  return {a, b};
}

// Follows one window from the file to the display scale. The stored centre is (40 + 1024) = 1064,
// times 16.0037 gives 17027, and the width 400 becomes 6401. Half of that, 3200, on each side
// gives the bounds 13827 and 20227, which are then put on a logarithmic scale.
TEST_F(DicomTest, WindowsInDeliveredUnits) {
  // 12 stored bits widened by 65535 / 4095; window 40/400 with intercept -1024 becomes
  // centre 17027 and width 6401.
  DICOMReader ct;
  ct.OpenFiles({Path("ct12.dcm")});
  const auto [low, high] = WindowBounds(ct.GetWindowString());
  const float floor = std::exp(-4.0f);
  // The scale runs from -4 for sample 0 to 0 for sample 65535. The small floor of exp(-4) is added
  // before the logarithm, because the logarithm of 0 is not finite.
  auto expected = [&](float v) { return std::log(v / 65535.0f * (1.0f - floor) + floor); };
  // The literal bounds pin the result itself, while the two checks after them tie it to the
  // formula. If only the literals fail, the formula here and in the reader changed together.
  EXPECT_NEAR(low, -1.489711f, 1e-6);
  EXPECT_NEAR(high, -1.135359f, 1e-6);
  EXPECT_NEAR(low, expected(17027 - 3200), 1e-6);
  EXPECT_NEAR(high, expected(17027 + 3200), 1e-6);
  const std::vector<uint16_t> plane = Samples16(OvTest::PackedBytes(OvTest::ReadPlane(ct, 0)));
  const std::vector<uint16_t> stored = Samples16(Raw("ct12"));
  ASSERT_EQ(plane.size(), stored.size());
  // The product is cut off, not rounded, and then limited to 16 bits. For 4095 the float product
  // falls just short of 65535, which is why the full stored value arrives as 65534 and not as
  // 65535.
  for (size_t i = 0; i < plane.size(); ++i)
    EXPECT_EQ(plane[i], uint16_t(std::min(65535.0f, std::floor(stored[i] * 16.003662f)))) << i;
  EXPECT_EQ(plane[2], 65534) << "4095";
  // The mapping gives the real values back: Hounsfield units of the stored 12 bits.
  const IReader::SampleMapping mapping = ct.GetSampleMapping();
  // The division is done in float and converted afterwards. Dividing in double would give a
  // slightly different number, and this exact comparison would fail.
  EXPECT_EQ(mapping.widening, double(65535.0f / 4095.0f));
  EXPECT_EQ(mapping.signedShift, 0);
  EXPECT_EQ(mapping.slope, 1.0);
  EXPECT_EQ(mapping.intercept, -1024.0);
  // The tolerance is one stored step divided by the widening, about 0.0625, because cutting off
  // loses less than one delivered step. Stored 1000 is delivered as 16003; divided by 16.0037 that
  // is 999.96, so the real value comes out as -24.04 instead of -24.
  for (size_t i = 0; i < plane.size(); ++i)
    EXPECT_NEAR(mapping.RealValue(plane[i]), stored[i] - 1024.0, 1.0 / mapping.widening) << i;

  DICOMReader gray;
  gray.OpenFiles({Path("gray8.dcm")});
  // Centre 128 and width 256 span the whole 8-bit range, so the window reaches both ends of the
  // scale, -4 and 0. The text has six decimals, and the comparison is with the exact string.
  EXPECT_EQ(gray.GetWindowString(), "-4.000000 0.000000");
  EXPECT_EQ(gray.GetDataType(), ProjectIO::UINT8);
}

TEST_F(DicomTest, SignedSeriesShareOneShift) {
  // Minima -1024, -2000, -1024: every plane moves by the series' 2000, so equal stored
  // values stay equal across slices and none is cut off.
  OvTest::LogCapture log;
  DICOMReader reader;
  reader.OpenFiles(Files("signed", {"s0.dcm", "s1.dcm", "s2.dcm"}));
  // The lowest value of any slice sets the shift. With a shift for each slice, the planes would
  // move by 1024, 2000 and 1024, and a stored 0 would be delivered as 1024 in one slice and as
  // 2000 in the next.
  EXPECT_EQ(reader.GetSignedShift(), 2000);
  EXPECT_TRUE(
      log.Contains("signed samples shifted by 2000 for the whole series (project value = "
                   "file value + 2000)"))
      << log.Text();
  EXPECT_EQ(reader.GetSampleMapping().signedShift, 2000);
  const std::vector<uint8_t> rawBytes = Raw("signed");
  // The raw file holds the signed values before the shift, so they are copied into int16_t;
  // reading them as unsigned would turn -1024 into 64512.
  std::vector<int16_t> stored(rawBytes.size() / 2);
  std::memcpy(stored.data(), rawBytes.data(), rawBytes.size());
  for (int z = 0; z < 3; ++z) {
    const std::vector<uint16_t> plane =
        Samples16(OvTest::PackedBytes(OvTest::ReadPlane(reader, z)));
    // A slice has 3 * 4 = 12 samples, so z * 12 + i finds the same sample in the raw file. The sum
    // is computed in int and cannot wrap.
    for (size_t i = 0; i < plane.size(); ++i)
      EXPECT_EQ(plane[i], stored[z * 12 + i] + 2000) << z << ":" << i;
  }
  // The script puts the lowest value at row 1, column 2, which is index 1 * 4 + 2 = 6. In the
  // outer slices it becomes 976; in the middle one, which holds the series' minimum, it becomes
  // exactly 0.
  EXPECT_EQ(Samples16(OvTest::PackedBytes(OvTest::ReadPlane(reader, 0)))[6], 2000 - 1024);
  EXPECT_EQ(Samples16(OvTest::PackedBytes(OvTest::ReadPlane(reader, 1)))[6], 0);
  // The window centre moves with the samples: 40 + 2000.
  const auto [low, high] = WindowBounds(reader.GetWindowString());
  const float floor = std::exp(-4.0f);
  // The centre 2040 and the width 400 give the bounds 1840 and 2240. All 16 bits are stored, so
  // there is no widening and the divisor is the plain 65535.
  EXPECT_NEAR(low, std::log(1840 / 65535.0f * (1.0f - floor) + floor), 1e-6);
  EXPECT_NEAR(high, std::log(2240 / 65535.0f * (1.0f - floor) + floor), 1e-6);
}

// The planes of a reader, packed, one after the other.
std::vector<uint8_t> Volume(DICOMReader& reader, int frame = 0) {
  // Each plane is requested as a block of full width and height and one slice deep, the form
  // ReadBlock supports for DICOM. The frame is a time point, not a slice, so a cine needs one call
  // for each frame. A reader of size zero gives an empty result.
  std::vector<uint8_t> out;
  const glm::ivec3 s = reader.GetSize();
  for (int z = 0; z < s.z; ++z) {
    const std::vector<uint8_t> plane =
        OvTest::PackedBytes(reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), frame));
    out.insert(out.end(), plane.begin(), plane.end());
  }
  return out;
}

// The order in which a directory is listed is not defined, so the paths are sorted to make each
// run hand the reader the same list. In the geometry folders the names are shuffled against the
// positions, so sorting does not bring the slices into their right order.
std::vector<std::string> FolderFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The message of the SeriesError OpenFiles throws ("" when it throws none).
std::string Refusal(const std::vector<std::string>& files, const std::string& reference = "") {
  // Only SeriesError is caught. Any other exception leaves the function and fails the test that
  // called it, so an unexpected kind of error is not mistaken for a refusal. The reader lives
  // inside the try block and is gone before the message is returned.
  try {
    DICOMReader reader;
    reader.OpenFiles(files, reference);
  } catch (const DICOMReader::SeriesError& e) {
    return e.what();
  }
  return "";
}

TEST_F(DicomTest, SlicesFollowTheSliceNormalInEveryOrientation) {
  // Six slices 4 mm apart along row x column under shuffled names and instance numbers.
  for (const char* name : {"axial", "sagittal", "coronal", "oblique"}) {
    SCOPED_TRACE(name);
    DICOMReader reader;
    reader.OpenFiles(FolderFiles(Dir() / (std::string("geo_") + name)));
    // For the sagittal folder, row (0, 1, 0) x column (0, 0, -1) is (-1, 0, 0), so the planes run
    // towards falling x, from -20 to -40. Ordering by a rising coordinate would deliver this
    // volume back to front, and in the axial case x does not change at all.
    ASSERT_EQ(reader.GetSize(), glm::ivec3(5, 4, 6));
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    // Pixel Spacing is stored as 0.5\0.25, rows first, so x must be 0.25. The two numbers differ
    // on purpose of the check: an exchange of the axes would go unnoticed with square pixels.
    EXPECT_FLOAT_EQ(voxel.x, 0.25f);
    EXPECT_FLOAT_EQ(voxel.y, 0.5f);
    // The positions are written as decimal text with ten significant digits, and the oblique
    // normal has no short decimal form. The distance is therefore 4 only up to rounding and is
    // compared with a tolerance.
    EXPECT_NEAR(voxel.z, 4.0f, 1e-3f);
    EXPECT_EQ(reader.GetVoxelUnit(), "mm");
    EXPECT_EQ(Volume(reader), Raw(std::string("geo_") + name));
  }
}

TEST_F(DicomTest, SeriesThatAreNotOneEvenVolumeAreRefusedOrSplit) {
  // Gaps of 202.5 and 1.25 mm: refused, naming the gap, never averaged.
  const std::string gaps = Refusal(FolderFiles(Dir() / "geo_gaps"));
  // The message is tested in two parts, as the names of the two slices stand between them and
  // depend on the shuffle. The offsets 0, 202.5, 203.75 and so on have one wide gap and four of
  // 1.25; an average over them would be 41.5 mm and fit none.
  EXPECT_NE(gaps.find("has unequal slice gaps: 202.5 mm between "), std::string::npos) << gaps;
  EXPECT_NE(gaps.find("1.25 mm between most slices"), std::string::npos) << gaps;
  // A slice of another size among the slices would leave a hole: the series is refused
  // naming it, not for a gap the person never made.
  const std::string odd = Refusal(Files("oddmid", {"f0.dcm", "f1.dcm", "f2.dcm", "f3.dcm"}));
  // The slices lie at z = 0, 1, 2 and 3 and the one at 2 is a column wider. Leaving it out would
  // turn the gaps into 1 and 2, and the complaint would then be about spacing, although the cause
  // is the size of one image.
  EXPECT_NE(odd.find(": f2.dcm lies among its slices but its image is 5 x 3 pixels where the "
                     "series' are 4 x 3"),
            std::string::npos)
      << odd;
  EXPECT_EQ(odd.find("gap"), std::string::npos) << odd;

  // Two series in one folder: the reference's series, the other named in a warning. The
  // reference is found however its path is spelt (here with a doubled slash).
  const std::vector<std::string> two = FolderFiles(Dir() / "geo_two");
  // The folder holds six files of each series. Checking the count first makes sure that a later
  // difference in depth comes from the choice of series and not from the folder's contents.
  ASSERT_EQ(two.size(), 12u);
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second);
    OvTest::LogCapture log;
    DICOMReader reader;
    // Without a reference, series 1 is expected, whose files come first in the sorted list. With
    // b03.dcm as the reference, series 2 must be taken. The doubled slash means that the reference
    // cannot be found by comparing the strings.
    reader.OpenFiles(two, second ? Path("geo_two//b03.dcm") : "");
    ASSERT_EQ(reader.GetSize(), glm::ivec3(5, 4, 6));
    // The spacing tells the two series apart, 4 mm against 2 mm, and so do the voxels: the second
    // series holds the same slices in reverse order. The log must name the series that was not
    // opened.
    EXPECT_NEAR(reader.GetVoxelDimensions().z, second ? 2.0f : 4.0f, 1e-3f);
    EXPECT_EQ(Volume(reader), Raw(second ? "geo_two_b" : "geo_axial"));
    EXPECT_TRUE(log.Contains("6 files of other series or orientations left out (series " +
                             std::string(second ? "1" : "2")))
        << log.Text();
  }
  // One series of three orientations: the reference's orientation only.
  OvTest::LogCapture log;
  DICOMReader localiser;
  // The three files share one series UID, so orientation has to separate them as well. loc1.dcm is
  // the sagittal one; it remains alone with a depth of 1, and the axial and coronal files are
  // counted as left out.
  localiser.OpenFiles(FolderFiles(Dir() / "geo_loc"), Path("geo_loc/loc1.dcm"));
  EXPECT_EQ(localiser.GetSize(), glm::ivec3(5, 4, 1));
  EXPECT_TRUE(log.Contains("2 files of other series or orientations left out")) << log.Text();
  EXPECT_TRUE(log.Contains(" axial: 1 files; series 9 ")) << log.Text();
}

TEST_F(DicomTest, DoseCineAndUnsupportedFormats) {
  // 32-bit dose frames along their offset vector: float samples of the stored values.
  DICOMReader dose;
  dose.OpenFiles({Path("dose32.dcm")});
  EXPECT_EQ(dose.GetDataType(), ProjectIO::FLOAT);
  ASSERT_EQ(dose.GetSize(), glm::ivec3(5, 4, 3));
  EXPECT_EQ(dose.GetFrameCount(), 1);
  // The 2.5 comes from the steps of the Grid Frame Offset Vector 0, 2.5, 5, as the file states no
  // thickness and has no positions.
  EXPECT_EQ(dose.GetVoxelDimensions(), glm::vec3(2.0f, 2.0f, 2.5f));
  // The comparison is exact although integers were turned into floats. The values stay below
  // 1254000, and a float holds each whole number up to 16777216 without rounding.
  EXPECT_EQ(Volume(dose), Raw("dose32"));
  EXPECT_EQ(dose.GetWindowString(), "");

  // Frames stepped by Frame Time are time points of one plane.
  DICOMReader cine;
  cine.OpenFiles({Path("cine.dcm")});
  // Frame Increment Pointer names Frame Time in this file, where the dose file names its offset
  // vector. This alone decides whether 5 frames become 5 slices or, as here, 5 time points with a
  // depth of 1. One frame is 5 * 4 = 20 bytes, so time point 2 is bytes 40 to 59.
  ASSERT_EQ(cine.GetSize(), glm::ivec3(5, 4, 1));
  ASSERT_EQ(cine.GetFrameCount(), 5);
  const std::vector<uint8_t> frames = Raw("cine");
  for (int t = 0; t < 5; ++t)
    EXPECT_EQ(Volume(cine, t),
              std::vector<uint8_t>(frames.begin() + t * 20, frames.begin() + (t + 1) * 20))
        << t;

  // The expected texts are complete, so the order of the checks matters too. absurd_bits.dcm has
  // huge dimensions and 0 samples per pixel besides its 255 bits, and the bits must be what is
  // reported. For absurd_size.dcm, 65535 * 30000 * 2 is 3932100000, more than a signed 32-bit
  // number holds, while the file has 64 * 96 * 2 = 12288 bytes.
  const struct {
    const char* name;
    const char* refusal;
  } refused[] = {
      {"onebit.dcm", ": 1-bit pixel data is not supported"},
      {"absurd_bits.dcm", " is refused: Bits Allocated is 255 (DICOM allows 1, 8, 16 or 32)"},
      {"absurd_size.dcm",
       " is refused: it declares 65535 x 30000 pixels x 1 frames x 1 samples of 16 bits "
       "(3932100000 bytes) but its pixel data holds 12288 bytes"},
  };
  for (const auto& c : refused) {
    OvTest::LogCapture log;
    EXPECT_EQ(Refusal({Path(c.name)}), "DICOM file " + Path(c.name) + c.refusal);
  }
  DICOMReader reader;
  DICOMFileInfo info(Path("absurd_size.dcm"));
  // The same file is refused by the plain parse as well, not just when opened as a series. A size
  // of 0 in the record means that a caller who ignored the result would not allocate nearly 4 GB.
  EXPECT_FALSE(reader.GetDICOMFileInfo(Path("absurd_size.dcm"), info));
  EXPECT_EQ(info.GetDataSize(), 0u) << "nothing is sized from a header that was refused";
}

TEST_F(DicomTest, MultiFrameJpeg2000DecodesEachFrame) {
  DICOMReader reader;
  reader.OpenFiles({Path("j2k3.dcm")});
  // The script's arrays have 24 rows and 20 columns, so the size is (20, 24, 3). Each frame holds
  // different random samples; decoding the first code stream three times would pass for plane 0
  // and fail for the other two.
  ASSERT_EQ(reader.GetSize(), glm::ivec3(20, 24, 3));
  const std::vector<uint8_t> raw = Raw("j2k3");
  const size_t share = 20 * 24 * 2;
  for (int z = 0; z < 3; ++z) {
    const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(reader, z));
    // The size is asserted before the comparison, because an empty plane would compare equal to
    // anything. The bytes can match exactly since the frames are compressed without loss.
    ASSERT_EQ(plane.size(), share);
    EXPECT_TRUE(std::equal(plane.begin(), plane.end(), raw.begin() + z * share)) << z;
  }
}

// Compressed syntaxes against the toolkit's own decompression (dcmdjpeg, dcmdjpls), with
// 12 stored bits widened.
TEST_F(DicomTest, CompressedPlanesEqualTheToolkitsDecompression) {
  // The expected samples come from the toolkit's tools, so a lossy file can be compared exactly
  // too: both sides decode the same stream. The third column marks the file with 12 stored bits,
  // whose samples the reader spreads over 16.
  const struct {
    const char* name;
    ProjectIO::Channels channels;
    bool widened;
  } cases[] = {
      {"photo", ProjectIO::ThreeChannels, false}, {"lossless70", ProjectIO::SingleChannel, false},
      {"ext51", ProjectIO::SingleChannel, true},  {"ls80", ProjectIO::SingleChannel, false},
      {"rle", ProjectIO::SingleChannel, false},   {"deflated", ProjectIO::SingleChannel, false},
  };
  // The usual places for settings, caches and temporary files are pointed at an empty folder. If a
  // decoder wrote a helper file to any of them, the folder would no longer be empty at the end of
  // the test.
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  env.Set("HOME", home.Str());
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    env.Set(v, (home / v).string());
  env.Set("TMPDIR", home.Str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DICOMReader reader;
    reader.OpenFiles({Path(std::string("comp/") + c.name + ".dcm")});
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(reader, 0));
    std::vector<uint8_t> expected = Raw(c.name);
    // The extracted samples still have 12 bits, so they get the same widening as in the window
    // test: 1000 becomes 16003. The size in bytes does not change, since 16 bits are allocated
    // either way, and the result can be copied back over the old values.
    if (c.widened) {
      std::vector<uint16_t> samples = Samples16(expected);
      for (uint16_t& v : samples) v = uint16_t(std::min(65535.0f, std::floor(v * 16.003662f)));
      std::memcpy(expected.data(), samples.data(), expected.size());
    }
    ASSERT_EQ(plane.size(), expected.size());
    EXPECT_EQ(plane, expected);
  }
  EXPECT_TRUE(fs::is_empty(home.Path())) << "nothing is written outside memory";
}

TEST_F(DicomTest, DecodersAreRegisteredWhenFirstNeeded) {
  // A script that never registered the toolkit's decoders reads compressed files all the same.
  DICOMReader::CleanupDecoderCodecs();
  // The suite registered the decoders at its start, so they had to be removed first or this test
  // would prove nothing. Opening or reading the file has to register them again, and the tear-down
  // of the suite removes them once more.
  DICOMReader reader;
  reader.OpenFiles({Path("comp/lossless70.dcm")});
  EXPECT_EQ(OvTest::PackedBytes(OvTest::ReadPlane(reader, 0)), Raw("lossless70"));
}

TEST_F(DicomTest, TransferSyntaxesNotReadAreNamed) {
  // A transfer syntax that is known but not decoded is reported by name and UID, and one that is
  // unknown by its UID alone. The whole text is compared, so the path and the reason must both be
  // in the one message.
  EXPECT_EQ(Refusal({Path("mpeg2.dcm")}),
            "DICOM file " + Path("mpeg2.dcm") +
                " is refused: its transfer syntax MPEG2 Main Profile @ Main Level "
                "(1.2.840.10008.1.2.4.100) is not read");
  EXPECT_EQ(Refusal({Path("unknown.dcm")}),
            "DICOM file " + Path("unknown.dcm") +
                " is refused: its transfer syntax 1.2.3.4.5.6 is not one this reader knows");
  // A data set in implicit VR under an explicit transfer syntax is read as implicit VR.
  DICOMReader mixed;
  mixed.OpenFiles({Path("mixedvr.dcm")});
  ASSERT_EQ(mixed.GetSize(), glm::ivec3(3, 4, 1));
  // The file holds 0 to 11 with 16 stored bits, no sign and no rescale, so the samples are
  // delivered unchanged. Had the implicit VR elements been read as explicit ones, the size check
  // above would already have failed.
  std::vector<uint16_t> expected(12);
  for (int i = 0; i < 12; ++i) expected[size_t(i)] = uint16_t(i);
  EXPECT_EQ(Samples16(OvTest::PackedBytes(OvTest::ReadPlane(mixed, 0))), expected);
}

// A code stream damaged in its second frame: the series is refused where it is opened, with
// one line naming the file and the frame, and nothing else on the log.
TEST_F(DicomTest, DamagedFramesAreRefusedNamingThem) {
  // The second column is the name of the compression as the message must give it. The four files
  // were damaged in the same frame, so a single expected text serves for all of them.
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {{"ls", "JPEG-LS"}, {"jpeg", "JPEG"}, {"rle", "RLE"}, {"j2k", "JPEG 2000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string("damaged/") + c.name + ".dcm");
    OvTest::LogCapture log;
    const std::string refusal = Refusal({path});
    // Frames are counted from 1 in the message: frame 2 is index 1 in the script. Only the
    // beginning is compared, up to the bracket, because the reason behind it comes from the
    // decoder in question and differs from one to the next.
    EXPECT_EQ(refusal.rfind(
                  "DICOM file " + path + ", frame 2: its " + c.kind + " data does not decode (", 0),
              0u)
        << refusal;
    // The exception carries the whole report and the caller prints it. A log line from the reader
    // or from a decoding library would make the same failure appear twice.
    EXPECT_EQ(log.Text(), "") << "the refusal is the one report";
  }
}

TEST_F(DicomTest, EnhancedFramesFollowTheirPlanePositions) {
  // Frames stored in order, reversed, shuffled, and as sagittal slices with sequences of
  // undefined length: Pixel Measures give x and y, the positions order and space them.
  for (const char* name : {"inorder", "reversed", "shuffled", "sagittal"}) {
    // In the shuffled file, frames 0 to 7 lie at positions 3, 0, 6, 1, 7, 2, 5, 4. Counted from 0,
    // the planes must therefore be taken from frames 1, 3, 5, 0, 7, 6, 2, 4. The four files end in
    // the same volume, so one raw file serves for all of them.
    SCOPED_TRACE(name);
    DICOMReader reader;
    reader.OpenFiles({Path(std::string("enh_") + name + ".dcm")});
    ASSERT_EQ(reader.GetSize(), glm::ivec3(6, 5, 8));
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    // Pixel Measures store 0.5\0.7, rows first, so x is 0.7. The values stand in a shared sequence
    // and not at the top level, where this file has no Pixel Spacing to fall back on.
    EXPECT_FLOAT_EQ(voxel.x, 0.7f);
    EXPECT_FLOAT_EQ(voxel.y, 0.5f);
    EXPECT_NEAR(voxel.z, 2.5f, 1e-4f);
    EXPECT_EQ(Volume(reader), Raw("enh"));
    // The shared Pixel Value Transformation is the mapping's.
    EXPECT_EQ(reader.GetSampleMapping().intercept, -1024.0);
  }
  const std::string gaps = Refusal({Path("enh_gaps.dcm")});
  // The third gap is the wide one, between the third and the fourth frame counted from 1. A single
  // file has no slice names to give, so the message names frames where a series would name files.
  EXPECT_NE(gaps.find("has unequal slice gaps: 5 mm between frame 3 and frame 4, 2.5 mm between "
                      "most slices"),
            std::string::npos)
      << gaps;
  // Slopes that differ between frames: float of the real values, and a neutral mapping.
  DICOMReader slopes;
  // A mapping has one slope for the whole volume and cannot express eight different ones. The
  // reader therefore applies them itself, and the mapping must be neutral, or the rescale would be
  // applied twice. A stored 1000 in the second frame, with slope 0.25, is delivered as 250.
  slopes.OpenFiles({Path("enh_slopes.dcm")});
  EXPECT_EQ(slopes.GetDataType(), ProjectIO::FLOAT);
  // Byte equality holds because the slopes are powers of two and the stored values stay below
  // 4000, so no product needs rounding in a float.
  EXPECT_EQ(Volume(slopes), Raw("enh_slopes"));
  EXPECT_TRUE(slopes.GetSampleMapping().IsNeutral());
}

// The offsets 0, -2.5, -5 start from z = 10, which puts the frames at 10, 7.5 and 5. Along the
// normal (0, 0, 1) the last frame comes first. The series states the same three positions file by
// file, so it serves as the expected result, and the spacing must come out positive in both.
TEST_F(DicomTest, DoseGridOffsetsRunningBackwardsOrderAsItsSeries) {
  DICOMReader grid, series;
  grid.OpenFiles({Path("dose_down.dcm")});
  series.OpenFiles(FolderFiles(Dir() / "dose_series"));
  ASSERT_EQ(grid.GetSize(), glm::ivec3(5, 4, 3));
  EXPECT_EQ(Volume(grid), Volume(series)) << "the same grid, not mirrored";
  EXPECT_NEAR(grid.GetVoxelDimensions().z, 2.5f, 1e-4f);
  EXPECT_NEAR(series.GetVoxelDimensions().z, 2.5f, 1e-4f);
}

TEST_F(DicomTest, SpacingsTheFileDoesNotGiveAreSaid) {
  OvTest::LogCapture log;
  DICOMReader imager;
  imager.OpenFiles({Path("imager.dcm")});
  // The stored pair is 0.2\0.3 with the distance between rows first, so the axes are exchanged
  // just as for Pixel Spacing. The warning quotes the values in their stored order.
  EXPECT_EQ(glm::vec2(imager.GetVoxelDimensions()), glm::vec2(0.3f, 0.2f));
  EXPECT_TRUE(
      log.Contains("has no Pixel Spacing: its Imager Pixel Spacing (0.2 x 0.3 mm, at "
                   "the detector rather than in the patient) is taken."))
      << log.Text();
  log.Clear();
  DICOMReader thin;
  thin.OpenFiles({Path("thin.dcm")});
  // With neither spacing nor thickness, z is set to the pixel width x, here 0.4 and not the 0.6 of
  // y. The log is cleared before this file is opened, so the message found belongs to it.
  EXPECT_EQ(thin.GetVoxelDimensions(), glm::vec3(0.4f, 0.6f, 0.4f));
  EXPECT_TRUE(
      log.Contains("has no slice spacing and no Slice Thickness: its slices are taken as "
                   "0.4 mm thick, the width of its pixels."))
      << log.Text();
  EXPECT_FALSE(log.Contains("File:")) << "warnings name no source line";
}

// Planes are first read by one thread and then by eight at once, and the bytes are compared. The
// list covers the separate decoding paths, a series with a common shift and a plain multi-frame
// file, since each may keep state of its own between calls.
TEST_F(DicomTest, ConcurrentReadsGiveTheSamePlanes) {
  const std::vector<std::vector<std::string>> series = {
      {Path("comp/photo.dcm")},
      {Path("comp/lossless70.dcm")},
      {Path("comp/ls80.dcm")},
      {Path("j2k3.dcm")},
      Files("signed", {"s0.dcm", "s1.dcm", "s2.dcm"}),
      {Path("multi40.dcm")}};
  for (const auto& paths : series) {
    SCOPED_TRACE(paths[0]);
    DataProvider shared = OpenDICOMs(paths);
    const int depth = shared.GetSize().z;
    std::vector<std::vector<uint8_t>> single;
    {
      // The expected planes come from a reader of its own, which ends with this block, before any
      // thread starts. The shared provider is thus still without a read when the threads begin, so
      // anything it sets up on first use is set up under contention.
      auto reader = std::static_pointer_cast<DICOMReader>(OpenDICOMs(paths).GetReader());
      for (int z = 0; z < depth; ++z)
        single.push_back(OvTest::PackedBytes(OvTest::ReadPlane(*reader, z)));
    }
    std::vector<std::thread> threads;
    // Several threads may find a difference at the same moment, so the counter is atomic. The
    // threads only count, and the check is made by the main thread after they have ended.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        // Half the threads share one reader, the others have their own.
        DataProvider own = t % 2 ? OpenDICOMs(paths) : shared;
        // Repeating the pass three times lets threads that started at different moments overlap in
        // different planes. For the file with 40 frames this makes 8 * 3 * 40 = 960 reads.
        for (int round = 0; round < 3; ++round)
          for (int z = 0; z < depth; ++z) {
            const glm::ivec3 s = own.GetSize();
            if (OvTest::PackedBytes(
                    own.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), 0)) != single[z])
              ++mismatches;
          }
      });
    // The threads use the expected planes, the paths and the counter by reference, so they must
    // all have ended before the count is read and before these variables leave scope at the end of
    // the round.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
  }
}

// The DICOM test files that Debian's python3-pydicom, python3-nibabel and libgdcm packages
// ship, with what the reader must make of each: "<n>.expected" the samples it delivers
// (pydicom's pixel array, compressed files other than RLE decompressed by gdcmconv first, masked to
// their stored bits and signed at High Bit, frames in their order along the slice normal, with the
// series shift, the widening of 9 to 15 stored bits and 32-bit as float; float of the real
// values where the rescale differs between frames), the rescale it records, or a refusal for
// the forms it does not read. manifest.txt: one line per file, or "absent <package>" for a
// package not installed.
const char* kPackagedFiles = R"PY(
import sys, os, glob, gzip, shutil, subprocess, numpy as np, pydicom, warnings
warnings.simplefilter('ignore')
d = sys.argv[1]
sources = {'python3-pydicom': '/usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm',
           'python3-nibabel': '/usr/lib/python3/dist-packages/nibabel/**/tests/data/*.dcm*',
           'libgdcm3.0': '/usr/share/doc/libgdcm3.0/examples/*.dcm'}
manifest = []
uncompressed = {'1.2.840.10008.1.2', '1.2.840.10008.1.2.1', '1.2.840.10008.1.2.2',
                '1.2.840.10008.1.2.1.99'}
lossy = {'1.2.840.10008.1.2.4.50', '1.2.840.10008.1.2.4.51', '1.2.840.10008.1.2.4.81',
         '1.2.840.10008.1.2.4.91'}
j2k = {'1.2.840.10008.1.2.4.90', '1.2.840.10008.1.2.4.91'}
readable = uncompressed | lossy | j2k | {'1.2.840.10008.1.2.4.57', '1.2.840.10008.1.2.4.70',
                                         '1.2.840.10008.1.2.4.80', '1.2.840.10008.1.2.5'}

def frame_items(ds, keyword):
    """The item of a functional group macro for every frame (per-frame, else shared)."""
    frames = int(ds.get('NumberOfFrames', 1) or 1)
    shared = ds.get('SharedFunctionalGroupsSequence', [None])[0]
    per = ds.get('PerFrameFunctionalGroupsSequence', None)
    out = []
    for f in range(frames):
        item = None
        if per is not None and f < len(per) and keyword in per[f]: item = per[f][keyword][0]
        elif shared is not None and keyword in shared: item = shared[keyword][0]
        out.append(item)
    return out

def frame_order(ds, frames):
    """The frames along the slice normal, as the reader orders them."""
    positions = frame_items(ds, 'PlanePositionSequence')
    if frames > 1 and all(p is not None and 'ImagePositionPatient' in p for p in positions):
        o = frame_items(ds, 'PlaneOrientationSequence')[0]
        o = o.ImageOrientationPatient if o is not None else ds.get('ImageOrientationPatient')
        n = np.cross(np.array(o[:3], float), np.array(o[3:], float)) if o else np.array([0, 0, 1.0])
        keys = [np.dot(np.array(p.ImagePositionPatient, float), n) for p in positions]
        return np.argsort(np.array(keys, np.float32), kind='stable')
    offsets = ds.get('GridFrameOffsetVector', None)
    if frames > 1 and offsets is not None and len(offsets) == frames:
        return np.argsort(np.array(offsets, np.float32), kind='stable')
    return np.arange(frames)

def rescales(ds, frames):
    """(slope, intercept) of every frame."""
    top = (float(ds.get('RescaleSlope', 1) or 1), float(ds.get('RescaleIntercept', 0) or 0))
    out = []
    for item in frame_items(ds, 'PixelValueTransformationSequence'):
        if item is not None and ('RescaleSlope' in item or 'RescaleIntercept' in item):
            out.append((float(item.get('RescaleSlope', 1) or 1), float(item.get('RescaleIntercept', 0) or 0)))
        else:
            out.append(top)
    return out

def stored_values(a, bits, stored, high, signed):
    """The samples masked to their stored bits, signed at High Bit (as DICOM defines them)."""
    if bits not in (8, 16, 32) or (stored == bits and high == bits - 1):
        return a
    u = a.astype(np.int64) & ((1 << bits) - 1)
    low = high + 1 - stored if high + 1 >= stored and high < bits else 0
    v = (u >> low) & ((1 << stored) - 1)
    return np.where(signed & (v >= (1 << (stored - 1))), v - (1 << stored), v)

n = 0
for package, pattern in sources.items():
    files = sorted(glob.glob(pattern, recursive=True))
    if not files:
        manifest.append(f'absent {package}')
        continue
    for src in files:
        n += 1
        name = os.path.basename(src)
        path = os.path.join(d, f'{n}_{name}'.replace('.gz', ''))
        if src.endswith('.gz'):
            with gzip.open(src) as f, open(path, 'wb') as g: g.write(f.read())
        else:
            shutil.copy(src, path)
        def line(kind, *rest): manifest.append(' '.join([kind, path, *map(str, rest)]))
        try:
            ds = pydicom.dcmread(path)
        except Exception:
            line('refuse', 'not a Part 10 or implicit VR file pydicom reads without force')
            continue
        ts = str(ds.file_meta.get('TransferSyntaxUID', ''))
        if 'PixelData' not in ds: line('refuse', 'no pixel data'); continue
        if ts not in readable: line('refuse', 'transfer syntax', ts); continue
        if 'BitsAllocated' not in ds or 'Rows' not in ds: line('refuse', 'no image'); continue
        bits, stored = int(ds.BitsAllocated), int(ds.get('BitsStored', ds.BitsAllocated))
        high = int(ds.get('HighBit', stored - 1))
        samples = int(ds.get('SamplesPerPixel', 1))
        photometric = str(ds.get('PhotometricInterpretation', ''))
        if bits == 1: line('refuse', '1-bit'); continue
        if bits == 32 and samples != 1: line('refuse', '32-bit colour'); continue
        if ts in uncompressed and photometric.startswith('YBR'): line('refuse', photometric); continue
        ref = ds
        # pydicom decodes RLE itself (gdcmconv swaps the bytes of 16-bit colour RLE).
        if ts not in uncompressed and ts != '1.2.840.10008.1.2.5':
            out = path + '.raw.dcm'
            if subprocess.run(['gdcmconv', '--raw', path, out], capture_output=True).returncode:
                line('refuse', 'gdcmconv cannot decompress it'); continue
            ref = pydicom.dcmread(out)
        try:
            frames_text = str(ds.get('NumberOfFrames', 1))
            if not frames_text.isdigit():
                # "1A": the reader takes the leading number, as atoi does.
                ref.NumberOfFrames = ds.NumberOfFrames = int(''.join(
                    c for c in frames_text if c.isdigit()) or 1)
            a = ref.pixel_array
        except Exception as e:
            line('refuse', 'pydicom cannot read its pixels'); continue
        frames = int(ds.get('NumberOfFrames', 1) or 1)
        if frames == 1: a = a[None]
        if samples == 1: a = a[..., None]
        if str(ref.get('PhotometricInterpretation', '')).startswith('YBR'):
            from pydicom.pixel_data_handlers.util import convert_color_space
            a = convert_color_space(a, ref.PhotometricInterpretation, 'RGB', per_frame=True)
        signed = int(ds.get('PixelRepresentation', 0)) == 1
        widened = stored
        if ts in j2k:
            # The code stream's own precision (its SIZ marker) decides the widening; an
            # unsigned stream under a signed header holds two's complement values (pydicom's
            # correction), a signed stream is signed whatever the header says.
            from pydicom.encaps import generate_pixel_data_frame
            code = next(generate_pixel_data_frame(ds.PixelData))
            ssiz = code[code.find(b'\xff\x51') + 40]
            stream_signed, widened = bool(ssiz & 0x80), (ssiz & 0x7F) + 1
            a = a.astype(np.int64)
            if signed and not stream_signed:
                a = np.where(a >= (1 << (widened - 1)), a - (1 << widened), a)
            signed = signed or stream_signed
            stored = min(stored, widened)
        else:
            a = stored_values(a, bits, stored, high, signed)
        time = frames > 1 and str(ds.get('FrameIncrementPointer', '')) in ('(0018, 1063)', '(0018, 1065)')
        order = np.arange(frames) if time else frame_order(ds, frames)
        a = a[order]
        scales = [(1.0, 0.0)] * frames if samples != 1 else rescales(ds, frames)
        slope, intercept = scales[0]
        if any(s != scales[0] for s in scales):
            real = [a[k].astype(np.float64) * scales[f][0] + scales[f][1] for k, f in enumerate(order)]
            v, kind, slope, intercept = np.array(real).astype('<f4'), 'float', 1.0, 0.0
        elif bits == 32:
            v, kind = a.astype('<f4'), 'float'
        else:
            wide = min(stored, 16 if bits == 16 else 8)
            if signed:
                shift = (1 << (wide - 1)) if ts not in uncompressed else max(0, -int(a.min()))
                a = a.astype(np.int64) + shift
            a = np.clip(a.astype(np.int64), 0, None)
            factor = np.float32(65535) / np.float32((1 << widened) - 1) if 9 <= widened <= 15 else 1
            if factor != 1: a = np.minimum(np.floor(a.astype(np.float32) * factor), 65535)
            v, kind = (a.astype('<u2'), 'u16') if bits == 16 else (np.clip(a, 0, 255).astype(np.uint8), 'u8')
        v.tofile(path + '.expected')
        line('read', kind, int(ds.Columns), int(ds.Rows), 1 if time else frames,
             frames if time else 1, samples, 1 if ts in lossy else 0, repr(slope), repr(intercept))
open(os.path.join(d, 'manifest.txt'), 'w').write('\n'.join(manifest) + '\n')
)PY";

// Reads files that were not written for these tests and compares the result with what the script
// worked out through pydicom. The script leaves a manifest with one line per file, and this test
// walks through it. A file has to be read with the expected voxels or turned down in one of the
// accepted ways.
TEST(DicomPackagedFiles, ReadAsPydicomOrRefused) {
  OvTest::PythonFixtures files(kPackagedFiles);
  ASSERT_TRUE(files.Ready()) << files.Output();
  // This test stands outside the DicomTest suite and cannot count on its set-up, so it registers
  // the decoders itself and removes them at its end.
  DICOMReader::RegisterDecoderCodecs();
  std::istringstream manifest(OvTest::ReadFile(files.Path("manifest.txt")));
  int read = 0, refused = 0;
  for (std::string line; std::getline(manifest, line);) {
    // The first two words are common to the lines: the kind and the path, or the package name for
    // "absent". Extraction stops at blanks, so a path must not contain any. The remaining fields
    // are read further down, and only for files that are to be read.
    std::istringstream in(line);
    std::string kind, path;
    in >> kind >> path;
    if (kind == "absent") {
      // The package is not installed where the tests run: its files are skipped.
      std::cout << "[ SKIPPED  ] DICOM test files of " << path << ": package not installed\n";
      continue;
    }
    // The trace repeats the manifest line in a failure message. It shows which file is concerned
    // and, for a refusal, the reason the script noted.
    SCOPED_TRACE(line);
    OvTest::LogCapture log;
    DICOMReader reader;
    // Stays empty if opening succeeds. A JPEG 2000 failure gets a prefix of its own, so the checks
    // below can tell it from a refusal that names the file.
    std::string refusal;
    try {
      reader.OpenFiles({path});
    } catch (const DICOMReader::SeriesError& e) {
      refusal = e.what();
    } catch (const std::logic_error& e) {
      // A JPEG 2000 code stream that does not decode: the callers' one line.
      refusal = std::string("JPEG 2000: ") + e.what();
    }
    if (kind == "refuse") {
      // One line naming the file, or nothing readable for the caller to refuse.
      EXPECT_TRUE(refusal.rfind("DICOM file " + path, 0) == 0 ||
                  reader.GetSize() == glm::ivec3(0) || refusal.rfind("JPEG 2000: ", 0) == 0)
          << refusal << " " << glm::to_string(reader.GetSize());
      ++refused;
      continue;
    }
    // A file the script could read must open without a complaint. Stopping here avoids a series of
    // misleading differences in size and type from a reader that holds nothing.
    ASSERT_EQ(refusal, "");
    std::string type;
    int width, height, depth, frames, samples, lossy;
    double slope = 1.0, intercept = 0.0;
    in >> type >> width >> height >> depth >> frames >> samples >> lossy >> slope >> intercept;
    // The rescale pydicom applies is the one the reader records.
    const IReader::SampleMapping mapping = reader.GetSampleMapping();
    // The slope is allowed a tiny relative error. The intercept is often 0, where a relative limit
    // would shrink to nothing, so 1 is added to its size and the limit never falls below 1e-9.
    EXPECT_NEAR(mapping.slope, slope, 1e-12 * std::fabs(slope));
    EXPECT_NEAR(mapping.intercept, intercept, 1e-9 * (1.0 + std::fabs(intercept)));
    ASSERT_EQ(reader.GetSize(), glm::ivec3(width, height, depth));
    ASSERT_EQ(reader.GetFrameCount(), frames);
    EXPECT_EQ(int(reader.GetChannelsCount()), samples);
    // The names stand for the type the samples are delivered in, not the stored one: 32-bit
    // integers and files whose rescale differs between frames are "float". Anything that is
    // neither "float" nor "u16" counts as 8 bits.
    const ProjectIO::DataType expectedType = type == "float" ? ProjectIO::FLOAT
                                             : type == "u16" ? ProjectIO::UINT16
                                                             : ProjectIO::UINT8;
    ASSERT_EQ(reader.GetDataType(), expectedType);
    std::vector<uint8_t> got;
    // Time points form the outer loop and slices the inner one inside Volume. The script writes
    // its frames as either time points or slices, so one of the two counts is 1 and the bytes line
    // up with the expected file.
    for (int t = 0; t < frames; ++t) {
      const std::vector<uint8_t> v = Volume(reader, t);
      got.insert(got.end(), v.begin(), v.end());
    }
    const std::vector<uint8_t> expected = ReadBytes(path + ".expected");
    // The sizes have to agree before the comparison of lossy files, which uses one index for both
    // buffers.
    ASSERT_EQ(got.size(), expected.size());
    if (!lossy) {
      EXPECT_TRUE(got == expected) << "voxels differ from pydicom's";
    } else {
      // Lossy code streams decode alike within a step or two of the decoders' rounding.
      double total = 0;
      // Samples of 16 bits are put together from two bytes, low byte first, before they are
      // subtracted. Comparing single bytes would make 256 against 255 look like a large
      // difference, although the values are one step apart.
      const bool wide = type == "u16";
      const size_t count = got.size() / (wide ? 2 : 1);
      for (size_t i = 0; i < count; ++i) {
        const int a = wide ? got[2 * i] | got[2 * i + 1] << 8 : got[i];
        const int b = wide ? expected[2 * i] | expected[2 * i + 1] << 8 : expected[i];
        total += std::abs(a - b);
      }
      // The limit applies to the mean, so single samples may differ by more. For a file with 12
      // stored bits widened by about 16, a mean of 40 is 2.5 stored steps, close to the 2 allowed
      // for 8-bit samples.
      EXPECT_LE(total / double(count), wide ? 40.0 : 2.0) << "mean difference";
    }
    ++read;
  }
  DICOMReader::CleanupDecoderCodecs();
  // The counts go to the output because files of packages that are not installed are passed over
  // without a failure. They show how much was really compared in this run.
  std::cout << "DICOM test files: " << read << " read as pydicom reads them, " << refused
            << " refused\n";
}

}  // namespace
