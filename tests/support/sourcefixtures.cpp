/*
 * Makes microscopy and DICOM sample files by running an embedded Python script, and supplies the
 * table that says what reading those files must give. The script draws random voxels, stores them
 * in a source format and also dumps the same array as a .raw file, so the expected bytes come from
 * numpy and not from the engine. The table refers to these files by path alone, so the script has
 * to run first, on the same folder. Names, sizes and scales stand both in the script and in the
 * table, and a change to one needs the same change in the other. After a conversion, the project's
 * voxels are flattened into the layout of the .raw files, so the two can be compared as plain
 * bytes.
 */
#include "support/sourcefixtures.h"

#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"
#include "support/imarisfixture.h"
#include "support/python.h"

namespace OvTest {

namespace {

// Sizes differ per format so that an axis taken for another shows. Rows of an odd width
// (project rows are padded) and several planes, 16-bit values over the whole range.
const char* kSourceFixtures = R"PY(
import sys, os, struct, numpy as np, zarr, numcodecs
D = sys.argv[1]
rng = np.random.default_rng(114)
def raw(name, a):
    np.ascontiguousarray(a).tofile(os.path.join(D, name + '.raw'))
for sub in ('ims', 'czi', 'lif', 'bad', 'badzarr', 'other'):
    os.makedirs(os.path.join(D, sub))

# Imaris: two time points of two channels, 0.5 x 0.5 x 2 um.
arrays = imaris(f'{D}/ims/cells.ims', 37, 30, 6, 1, 2, 2, np.uint16, ['dapi', 'gfp'],
                (0, 0, 0), (18.5, 15, 12), 'um', seed=5)
raw('ims', np.stack([np.stack([arrays[(0, t, 0)], arrays[(0, t, 1)]], axis=-1)
                     for t in range(2)]))

# OME-Zarr (version 2, Blosc chunks two planes deep): three time points of two channels,
# 0.25 x 0.5 x 2 um.
za = rng.integers(0, 65535, (3, 2, 5, 26, 33), dtype=np.uint16)
group = zarr.open_group(f'{D}/cells.zarr', mode='w')
group.create_dataset('0', data=za, chunks=(1, 1, 2, 26, 33),
                     compressor=numcodecs.Blosc(cname='lz4', clevel=5))
group.attrs['multiscales'] = [{
    'version': '0.4',
    'axes': [{'name': 't', 'type': 'time'}, {'name': 'c', 'type': 'channel'},
             {'name': 'z', 'type': 'space', 'unit': 'micrometer'},
             {'name': 'y', 'type': 'space', 'unit': 'micrometer'},
             {'name': 'x', 'type': 'space', 'unit': 'micrometer'}],
    'datasets': [{'path': '0', 'coordinateTransformations': [
        {'type': 'scale', 'scale': [1.0, 1.0, 2.0, 0.5, 0.25]}]}]}]
group.attrs['omero'] = {'channels': [{'label': 'dapi'}, {'label': 'gfp'}]}
raw('zarr', np.moveaxis(za, 1, -1))

# CZI: one 16-bit channel, one tile per plane (stored bottom-up), 0.25 x 0.5 x 2 um.
def segment(name, data):
    return name.encode().ljust(16, b'\0') + struct.pack('<qq', len(data), len(data)) + data
def entry(position, dims, compression=0):
    return (b'DV' + struct.pack('<iqii', 0, position, 0, compression) + b'\0' * 6 +
            struct.pack('<i', len(dims)) +
            b''.join(n.encode().ljust(4, b'\0') + struct.pack('<iifi', s, z, 0.0, z)
                     for n, s, z in dims))
cz = rng.integers(0, 65535, (4, 21, 35), dtype=np.uint16)
xml = ('<ImageDocument><Metadata><Information><Image><PixelType>Gray16</PixelType>'
       '<SizeX>35</SizeX><SizeY>21</SizeY><SizeZ>4</SizeZ><SizeC>1</SizeC>'
       '<Dimensions><Channels><Channel Id="Channel:0" Name="dapi"/></Channels></Dimensions>'
       '</Image></Information><Scaling><Items><Distance Id="X"><Value>2.5e-07</Value></Distance>'
       '<Distance Id="Y"><Value>5e-07</Value></Distance><Distance Id="Z"><Value>2e-06</Value>'
       '</Distance></Items></Scaling></Metadata></ImageDocument>').encode()
def czi(path, packed=()):
    out = bytearray(segment('ZISRAWFILE', b'\0' * 512))
    meta_at = len(out)
    out += segment('ZISRAWMETADATA', struct.pack('<ii', len(xml), 0).ljust(256, b'\0') + xml)
    entries = []
    for z in range(4):
        position = len(out)
        e = entry(position, [('X', 0, 35), ('Y', 0, 21), ('Z', z, 1), ('C', 0, 1), ('T', 0, 1)],
                  1 if z in packed else 0)
        samples = cz[z].tobytes()
        out += segment('ZISRAWSUBBLOCK',
                       (struct.pack('<iiq', 0, 0, len(samples)) + e).ljust(256, b'\0') + samples)
        entries.append(e)
    dir_at = len(out)
    out += segment('ZISRAWDIRECTORY',
                   struct.pack('<i', len(entries)).ljust(128, b'\0') + b''.join(entries))
    out[32 + 52:32 + 68] = struct.pack('<qq', dir_at, meta_at)
    open(path, 'wb').write(out)
czi(f'{D}/czi/cells.czi')
# One plane stored compressed (JPEG XR in the field): it would convert as zeros.
czi(f'{D}/bad/packed.czi', packed=(2,))
raw('czi', cz[:, ::-1, :, None])

# LIF: one 16-bit channel, 0.5 x 0.5 x 2 um, in metres as Leica writes them.
lz = rng.integers(0, 65535, (3, 19, 29), dtype=np.uint16)
X, Y, Z = 29, 19, 3
P = X * Y * 2
dims = [f'NumberOfElements="{X}" Length="1.45e-05" Unit="m" BytesInc="2"',
        f'NumberOfElements="{Y}" Length="9.5e-06" Unit="m" BytesInc="{X * 2}"',
        f'NumberOfElements="{Z}" Length="6e-06" Unit="m" BytesInc="{P}"']
desc = ('<LMSDataContainerHeader Version="1"><Element><Data><Image><ImageDescription><Channels>'
        '<ChannelDescription Resolution="16" BytesInc="0"/></Channels><Dimensions>' +
        ''.join(f'<DimensionDescription DimID="{i + 1}" {a}/>' for i, a in enumerate(dims)) +
        '</Dimensions></ImageDescription></Image></Data></Element></LMSDataContainerHeader>')
x = desc.encode('utf-16-le')
data = lz.tobytes()
name = 'MemBlock_7'.encode('utf-16-le')
lif = (struct.pack('<ii', 0x70, len(x) + 5) + b'\x2a' + struct.pack('<i', len(desc)) + x +
       struct.pack('<ii', 0x70, len(data)) + b'\x2a' + struct.pack('<i', len(data)) + b'\x2a' +
       struct.pack('<i', len(name) // 2) + name + data)
open(f'{D}/lif/cells.lif', 'wb').write(lif)
raw('lif', lz[..., None])

# DICOM: one folder of two series that share a Series Number (their UIDs differ), an axial
# one of instances 1-5 (b_*) and a sagittal one of instances 6-10 (a_*), 4 and 2 mm apart.
# The folder's reference (its first file by name) is of the second: the sagittal series is
# the volume. dicomtwo_<a|b>.raw: the axial and the sagittal slices along their normals.
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
def dicom_series(prefix, row, col, gap, first, volume):
    row, col = np.asarray(row, float), np.asarray(col, float)
    normal, uid, order = np.cross(row, col), generate_uid(), rng.permutation(len(volume))
    for k in range(len(volume)):
        ds = Dataset(); ds.file_meta = FileMetaDataset()
        ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
        ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
        ds.Modality, ds.StudyID, ds.SeriesInstanceUID, ds.SeriesNumber = 'MR', 'S1', uid, 4
        ds.InstanceNumber = first + int(order[k])
        ds.ImageOrientationPatient = [f'{v:g}' for v in list(row) + list(col)]
        ds.ImagePositionPatient = [f'{v:g}' for v in np.array([-20.0, 10, 30]) + normal * gap * k]
        ds.PixelSpacing, ds.SliceThickness = ['0.5', '0.25'], str(gap)
        ds.Rows, ds.Columns, ds.SamplesPerPixel = volume.shape[1], volume.shape[2], 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        ds.PixelData = volume[k].tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(f'{D}/dicomtwo/{prefix}_IM{order[k]:02d}.dcm', write_like_original=False)
os.makedirs(f'{D}/dicomtwo')
axial = rng.integers(0, 4096, (5, 14, 23), dtype=np.uint16)
sagittal = rng.integers(0, 4096, (5, 14, 23), dtype=np.uint16)
dicom_series('b', [1, 0, 0], [0, 1, 0], 4.0, 1, axial)
dicom_series('a', [0, 1, 0], [0, 0, -1], 2.0, 6, sagittal)
raw('dicomtwo_a', axial)
raw('dicomtwo_b', sagittal)

# What must be refused: files that are not what their names say, formats whose library
# this build lacks, and a kind nothing reads.
for n in ('bad.ims', 'bad.czi', 'bad.lif', 'cells.vsi', 'cells.oir', 'cells.sld', 'cells.nd2'):
    open(f'{D}/bad/{n}', 'wb').write(b'not what the name says\n' * 4)
open(f'{D}/badzarr/.zattrs', 'w').write('{"omero": {}}')
open(f'{D}/other/notes.txt', 'w').write('scanner notes\n')
)PY";

}  // namespace

// Reads the project back block by block and strips the row padding, so the result holds x * y * z
// * frames * bytes per voxel. A one-channel 16-bit project of 35 x 21 x 4 with one frame gives 70
// * 21 * 4 = 5880 bytes, the length of czi.raw. The size and frame count come from the caller, not
// from the project.
std::string ProjectVoxels(const std::string& ovg, glm::ivec3 size, int frames) {
  ProjectIO::Project project = ProjectIO::OpenProject(ovg);
  // The text travels in the place of the voxels. It is ten bytes long, while the smallest .raw
  // file in the table has 23 * 14 * 5 * 2 = 3220, so it cannot pass for a match.
  if (project.IsEmpty()) return "no project";
  std::string out;
  // Time is the outermost loop, then z, then y; x and the channels lie inside a row. This is the
  // order in which numpy wrote the .raw arrays, and another nesting would give the right bytes in
  // the wrong places. Zero frames give an empty string.
  for (int frame = 0; frame < frames; ++frame) {
    // The pyramid height serves as the index of the finest level, so the block has the source's
    // full resolution. A coarser level would hold resampled values that match no .raw file.
    Raster r = GetCustomBlock(project, frame, project.GetPyramidHeight(), glm::vec3(0),
                              glm::vec3(size), true);
    // Length of a row without its padding: 35 voxels of 2 bytes make 70. Copying the stored row
    // length instead would put filler bytes between the rows and shift what follows.
    const size_t row = size_t(size.x) * r.GetBytesPerVoxel();
    // The pointer is fetched anew for each row, because padded rows do not follow one another as
    // packed data and one copy of the whole block would include the filler.
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        out.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), row);
  }
  // The bytes were copied into the string above, so the result does not depend on the project
  // staying open.
  project.Close();
  return out;
}

// Needs a folder without earlier fixtures: the script calls os.makedirs without exist_ok, so a
// second run in the same folder raises an error and this returns false. Files written before a
// failure stay where they are.
bool WriteSourceFixtures(const std::string& folder, std::string* output) {
  // The helpers go first because the fixture script calls their imaris() at its top level, and
  // Python must have met the definition by then.
  return RunPythonIn(folder, std::string(ImarisPythonHelpers()) + kSourceFixtures, output) == 0;
}

// Builds strings and numbers without touching the disk. Sizes are x, y, z, the reverse of numpy's
// shape: the Zarr array (3, 2, 5, 26, 33) becomes {33, 26, 5} with 2 channels and 3 frames. In the
// DICOM case the letters cross: the a_* files are the sagittal series, whose voxels are in
// dicomtwo_b.raw. a_IM00.dcm exists whatever the shuffle, since a permutation of five contains 0.
// PixelSpacing names the row distance first, so '0.5', '0.25' gives x 0.25 and y 0.5. Its file
// count is 5, although the folder holds 10.
std::vector<SourceCase> SourceCases(const std::string& d) {
  // UTF-8 for the Greek letter mu (U+03BC) and "m". The micro sign U+00B5 looks alike but has
  // other bytes, so a comparison of units would fail with it. The CZI file stores metres and is
  // expected in this unit (2.5e-07 becomes 0.25), while LIF stays in metres: 1.45e-05 over 29
  // voxels is 5e-7.
  const std::string um = "\xCE\xBCm";
  // name, convert's input, the IPC reference, the Python function, size, channels, frames,
  // voxel size, unit, voxels, refusal, files
  // clang-format off
  std::vector<SourceCase> cases = {
      {"Imaris", d + "/ims/cells.ims", d + "/ims/cells.ims", "OpenHDF5", {37, 30, 6}, 2, 2,
       {0.5f, 0.5f, 2.0f}, um, d + "/ims.raw", ""},
      {"OME-Zarr", d + "/cells.zarr", d + "/cells.zarr/.zattrs", "OpenZarr", {33, 26, 5}, 2, 3,
       {0.25f, 0.5f, 2.0f}, um, d + "/zarr.raw", ""},
      {"CZI", d + "/czi/cells.czi", d + "/czi/cells.czi", "OpenCZI", {35, 21, 4}, 1, 1,
       {0.25f, 0.5f, 2.0f}, um, d + "/czi.raw", ""},
      {"LIF", d + "/lif/cells.lif", d + "/lif/cells.lif", "OpenLIF", {29, 19, 3}, 1, 1,
       {5e-7f, 5e-7f, 2e-6f}, "m", d + "/lif.raw", ""},
      {"DICOM, the reference's series of two in a folder", d + "/dicomtwo",
       d + "/dicomtwo/a_IM00.dcm", "", {23, 14, 5}, 1, 1, {0.25f, 0.5f, 2.0f}, "mm",
       d + "/dicomtwo_b.raw", "", 5},
  };
  // clang-format on
  const struct {
    // A smaller record than SourceCase, so that a refused row need not spell out a size, scale or
    // voxel file it does not have.
    const char* name;
    std::string input;
    // Equals the input except for OME-Zarr, where the input is the folder and this is the .zattrs
    // file in it.
    std::string reference;
    const char* python;
    // The full message with the path built in, so a change of wording in the reader has to be made
    // here too. The "1 of its 4" for packed.czi follows from the script: four planes, of which
    // only plane 2 is marked compressed.
    std::string refusal;
  } refused[] = {
      {"Imaris, not HDF5", d + "/bad/bad.ims", d + "/bad/bad.ims", "OpenHDF5",
       "cannot open '" + d + "/bad/bad.ims': it is not an HDF5 file (an Imaris file is one)"},
      {"CZI, not CZI", d + "/bad/bad.czi", d + "/bad/bad.czi", "OpenCZI",
       "cannot open '" + d +
           "/bad/bad.czi': not a CZI file the reader can serve (no ZISRAWFILE segment, no "
           "directory or metadata, or a pixel type other than Gray8, Gray16 and Gray32)"},
      {"CZI, a compressed plane", d + "/bad/packed.czi", d + "/bad/packed.czi", "OpenCZI",
       "cannot open '" + d +
           "/bad/packed.czi': 1 of its 4 sub-blocks are compressed or stored scaled, which this "
           "reader does not decode"},
      {"LIF, not LIF", d + "/bad/bad.lif", d + "/bad/bad.lif", "OpenLIF",
       "cannot open '" + d +
           "/bad/bad.lif': not a LIF file the reader can serve (its description names no "
           "channel or a zero size)"},
      {"OME-Zarr, no multiscales", d + "/badzarr", d + "/badzarr/.zattrs", "OpenZarr",
       "Not an OME-Zarr image: " + d + "/badzarr/.zattrs (no \"multiscales\")"},
      {"Olympus VSI", d + "/bad/cells.vsi", d + "/bad/cells.vsi", "OpenOlympus",
       "cannot open '" + d + "/bad/cells.vsi': this build has no Olympus image library"},
      {"Olympus OIR", d + "/bad/cells.oir", d + "/bad/cells.oir", "OpenOlympus",
       "cannot open '" + d + "/bad/cells.oir': this build has no Olympus image library"},
      {"SlideBook", d + "/bad/cells.sld", d + "/bad/cells.sld", "",
       "cannot open '" + d + "/bad/cells.sld': this build has no SlideBook reading library"},
  };
  // Refused sources are appended after the five that convert, in the order of the rows above,
  // which makes 13 cases.
  for (const auto& r : refused) {
    // A fresh case per row: the fields not set below keep their defaults, so size, channels and
    // frames are 0, the voxel file is empty and the file count is 1.
    SourceCase c;
    c.name = r.name;
    c.input = r.input;
    c.reference = r.reference;
    c.python = r.python;
    // This tells the two kinds apart: the text is filled in for a refused source and empty for the
    // ones that convert.
    c.refusal = r.refusal;
    cases.push_back(c);
  }
  return cases;
}

}  // namespace OvTest
