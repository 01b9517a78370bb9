// `orvanta convert` over DICOM folders, numbered image folders and file lists, run as a
// user runs it; the projects are read back and compared with pydicom's and PIL's arrays.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"
#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

using OvTest::HostRun;
using OvTest::RunHost;

// CTDIR: 20 extension-less signed 16-bit 64x64 slices of series 3 under shuffled names,
// 2.5 apart, minimum -1024; 5 of series 4; notes.txt. ct.raw: series 3 sorted by z, + 1024.
// PNGDIR: 30 numbered 16-bit PNGs; png.raw their samples in number order, little-endian as
// a project holds them.
const char* kFixtures = R"PY(
import sys, os, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(9)
ct, png = os.path.join(d, 'CTDIR'), os.path.join(d, 'PNGDIR')
os.makedirs(ct); os.makedirs(png)
def slice_(path, series, index, z, pixels):
    ds = Dataset(); ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.StudyID, ds.SeriesNumber, ds.InstanceNumber = 'S1', series, index
    ds.ImagePositionPatient = [0, 0, z]; ds.PixelSpacing = [0.7, 0.8]; ds.SliceThickness = 1
    ds.Rows, ds.Columns, ds.SamplesPerPixel = 64, 64, 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.PixelData = pixels.astype('<i2').tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
numbers = rng.permutation(8000)[:25] + 1000
volume = []
for k in range(20):
    a = rng.integers(-1000, 2000, (64, 64)); a[k % 64, 3] = -1024
    volume.append(a)
    # Instance numbers run against z, so only the position can give the right order.
    slice_(os.path.join(ct, 'IM%d' % numbers[k]), 3, 20 - k, 2.5 * k, a)
for k in range(5):
    slice_(os.path.join(ct, 'ZZ%d' % numbers[20 + k]), 4, k + 1, 3.0 * k,
           rng.integers(-100, 100, (64, 64)))
open(os.path.join(ct, 'notes.txt'), 'w').write('scanner notes\n')
(np.array(volume) + 1024).astype('<u2').tofile(os.path.join(d, 'ct.raw'))
planes = []
for k in range(30):
    a = rng.integers(0, 65535, (12, 10)).astype(np.uint16)
    planes.append(a)
    Image.fromarray(a, 'I;16').save(os.path.join(png, 'p%d.png' % (k + 1)))
np.array(planes).astype('<u2').tofile(os.path.join(d, 'png.raw'))
open(os.path.join(d, 'cells.nd2'), 'wb').write(b'ND2 placeholder')
open(os.path.join(d, 'a.png'), 'wb').write(open(os.path.join(png, 'p1.png'), 'rb').read())
open(os.path.join(d, 'b.tif'), 'wb').write(b'II*\0')
open(os.path.join(d, 'c.txt'), 'w').write('x')
)PY";

class HostConvertInputs : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    std::string out;
    ASSERT_EQ(OvTest::RunPythonIn(Home().string(), kFixtures, &out), 0) << out;
    fs::create_directories(Home() / "out");
  }
  std::string At(const std::string& name) const { return (Home() / name).string(); }

  // The image size a converted project records.
  static glm::ivec3 ImageSize(const std::string& ovg) {
    ProjectIO::Project project = ProjectIO::OpenProject(ovg);
    if (project.IsEmpty()) return glm::ivec3(-1);
    const glm::ivec3 size = project.GetUnpaddedImageDimensions();
    project.Close();
    return size;
  }

  // The finest level of a converted project, packed rows of 16-bit samples.
  static std::vector<uint8_t> FinestLevel(const std::string& ovg, glm::ivec3 size) {
    ProjectIO::Project project = ProjectIO::OpenProject(ovg);
    EXPECT_FALSE(project.IsEmpty()) << ovg;
    if (project.IsEmpty()) return {};
    Raster r =
        GetCustomBlock(project, 0, project.GetPyramidHeight(), glm::vec3(0), glm::vec3(size), true);
    std::vector<uint8_t> out;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        out.insert(out.end(), r.GetScanLinePtr(y, z), r.GetScanLinePtr(y, z) + size.x * 2);
    project.Close();
    return out;
  }
};

TEST_F(HostConvertInputs, DicomFolder) {
  HostRun c = RunHost("convert " + At("CTDIR") + " " + At("out/ct.ovg"));
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, At("out/ct/ct.ovg") + "\n");
  HostRun i = RunHost("info " + At("out/ct"));
  ASSERT_EQ(i.status, 0) << i.err;
  for (const char* line : {"data type: 16-Bit\n", "voxel size: 0.8 0.7 2.5\n", "voxel unit: mm\n"})
    EXPECT_NE(i.out.find(line), std::string::npos) << line << i.out;
  EXPECT_EQ(ImageSize(At("out/ct/ct.ovg")), glm::ivec3(64, 64, 20));
  const std::string raw = OvTest::ReadFile(At("ct.raw"));
  EXPECT_EQ(FinestLevel(At("out/ct/ct.ovg"), glm::ivec3(64, 64, 20)),
            std::vector<uint8_t>(raw.begin(), raw.end()));

  HostRun four = RunHost("convert --series 4 " + At("CTDIR") + " " + At("out/four.ovg"));
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(ImageSize(At("out/four/four.ovg")), glm::ivec3(64, 64, 5));

  HostRun nine = RunHost("convert --series 9 " + At("CTDIR") + " " + At("out/nine.ovg"));
  EXPECT_EQ(nine.status, 1);
  EXPECT_EQ(nine.err, "orvanta convert: series 9 not found; series here: 3, 4\n");
  EXPECT_FALSE(fs::exists(At("out/nine")));
}

TEST_F(HostConvertInputs, NumberedPngFolderAndFileLists) {
  HostRun c = RunHost("convert " + At("PNGDIR") + " " + At("out/png.ovg"));
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(ImageSize(At("out/png/png.ovg")), glm::ivec3(10, 12, 30));
  const std::string raw = OvTest::ReadFile(At("png.raw"));
  EXPECT_EQ(FinestLevel(At("out/png/png.ovg"), glm::ivec3(10, 12, 30)),
            std::vector<uint8_t>(raw.begin(), raw.end()));

  // The same slices listed by hand, in the order given.
  std::string list;
  for (int k = 1; k <= 3; ++k) list += At("PNGDIR/p" + std::to_string(k) + ".png") + " ";
  HostRun files = RunHost("convert " + list + At("out/three.ovg"));
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(FinestLevel(At("out/three/three.ovg"), glm::ivec3(10, 12, 3)),
            std::vector<uint8_t>(raw.begin(), raw.begin() + 10 * 12 * 2 * 3));
}

TEST_F(HostConvertInputs, Refusals) {
  const struct {
    std::string args;
    int status;
    std::string error;
  } cases[] = {
      {"convert " + At("cells.nd2") + " " + At("out/n.ovg"), 1,
       "orvanta convert: cannot open '" + At("cells.nd2") +
           "': this build has no ND2 reading library\n"},
      {"convert " + At("a.png") + " " + At("b.tif") + " " + At("out/m.ovg"), 1,
       "orvanta convert: mixed kinds of input: '" + At("a.png") + "' and '" + At("b.tif") + "'\n"},
      {"convert " + At("c.txt") + " " + At("out/t.ovg"), 1,
       "orvanta convert: cannot open '" + At("c.txt") + "': Unsupported file type.\n"},
      {"convert --series 3 " + At("a.png") + " " + At("out/s.ovg"), 2,
       "orvanta convert: --series and --key-pos apply to a folder\n"},
      {"convert --series " + At("CTDIR") + " " + At("out/s.ovg"), 2, "usage"},
      {"convert --series 3 " + At("PNGDIR") + " " + At("out/s.ovg"), 2,
       "orvanta convert: --series applies to a folder of DICOM files\n"},
  };
  for (const auto& c : cases) {
    HostRun r = RunHost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    if (c.error == "usage")
      EXPECT_NE(r.err.find("usage: orvanta convert [--series N]"), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, c.error) << c.args;
  }
  EXPECT_TRUE(fs::is_empty(At("out")));
}

// The unit of an Imaris file, however it spells the micro sign ("um", UTF-8 "µm", the Latin-1
// byte B5), and an OME-Zarr "micrometer" all become the project's "μm".
TEST_F(HostConvertInputs, MicrometresInEverySpellingBecomeTheProjectsUnit) {
  const char* script = R"PY(
import sys, os, numpy as np, h5py, zarr
d = sys.argv[1]
def text(group, name, value):
    group.attrs.create(name, np.array([bytes([c]) for c in value], dtype='S1'))
for name, unit in (('ascii', b'um'), ('utf8', 'µm'.encode()), ('latin1', b'\xb5m'), ('nm', b'nm')):
    with h5py.File(os.path.join(d, name + '.ims'), 'w') as f:
        f.create_dataset('DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data',
                         data=np.arange(60, dtype=np.uint8).reshape(3, 4, 5))
        image = f.require_group('DataSetInfo/Image')
        for key, value in (('X', 5), ('Y', 4), ('Z', 3)):
            text(image, key, str(value).encode())
        text(image, 'Unit', unit)
        text(f.require_group('DataSetInfo/TimeInfo'), 'FileTimePoints', b'1')
root = zarr.open_group(os.path.join(d, 'cells.zarr'), mode='w')
root.create_dataset('0', data=np.arange(60, dtype=np.uint8).reshape(3, 4, 5))
root.attrs['multiscales'] = [{'version': '0.4', 'datasets': [{'path': '0'}],
    'axes': [{'name': a, 'type': 'space', 'unit': 'micrometer'} for a in 'zyx']}]
)PY";
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(Home().string(), script, &out), 0) << out;
  const struct {
    const char* input;
    const char* unit;
  } cases[] = {{"ascii.ims", "\xCE\xBCm"},
               {"utf8.ims", "\xCE\xBCm"},
               {"latin1.ims", "\xCE\xBCm"},
               {"nm.ims", "nm"},
               {"cells.zarr", "\xCE\xBCm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string name = fs::path(c.input).stem().string();
    HostRun r = RunHost("convert " + At(c.input) + " " + At("out/" + name + ".ovg"));
    ASSERT_EQ(r.status, 0) << r.err;
    HostRun i = RunHost("info " + At("out/" + name));
    EXPECT_NE(i.out.find(std::string("voxel unit: ") + c.unit + "\n"), std::string::npos) << i.out;
  }
}

// Tiny Imaris and OME-Zarr files whose descriptions claim far more than they hold are refused
// before memory is sized from them: exit 1, one line naming the file and the sizes, within 2 s
// and 200 MB under a 1 GiB address-space limit, and no project folder.
TEST_F(HostConvertInputs, ContainerFilesThatClaimMoreThanTheyHoldAreRefusedAtOnce) {
  const char* script = R"PY(
import sys, os, numpy as np, h5py, zarr
d = sys.argv[1]
def text(group, name, value):
    group.attrs.create(name, np.array([bytes([c]) for c in value.encode()], dtype='S1'))
def ims(name, X, Y, Z, frames, shape=None):
    with h5py.File(os.path.join(d, name), 'w') as f:
        g = f.create_group('DataSet/ResolutionLevel 0/TimePoint 0/Channel 0')
        if shape:
            g.create_dataset('Data', shape, np.uint16, chunks=(64, 64, 64))
        else:
            g.create_dataset('Data', data=np.arange(64, dtype=np.uint16).reshape(4, 4, 4))
        image = f.require_group('DataSetInfo/Image')
        for key, value in (('X', X), ('Y', Y), ('Z', Z)):
            text(image, key, str(value))
        text(f.require_group('DataSetInfo/TimeInfo'), 'FileTimePoints', str(frames))
ims('lie-size.ims', 10**6, 10**6, 10**6, 1)
ims('lie-empty.ims', 60000, 60000, 60000, 1, (60000, 60000, 60000))
ims('lie-frames.ims', 4, 4, 4, 10**6)
root = zarr.open_group(os.path.join(d, 'lie.zarr'), mode='w')
root.create_dataset('0', shape=(1, 10**6, 65535, 65535), chunks=(1, 64, 64, 64), dtype='u2')
root.attrs['multiscales'] = [{'version': '0.4', 'datasets': [{'path': '0'}], 'axes':
    [{'name': 'c', 'type': 'channel'}] + [{'name': a, 'type': 'space'} for a in 'zyx']}]
)PY";
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(Home().string(), script, &out), 0) << out;
  const struct {
    const char* input;
    const char* sizes;
  } cases[] = {
      {"lie-size.ims", "declares 1000000 x 1000000 x 1000000 voxels"},
      {"lie-empty.ims", "stores 0 of the 825293672 chunks of its 60000 x 60000 x 60000 voxels"},
      {"lie-frames.ims", "declares 1000000 time points"},
      {"lie.zarr", "of 1 x 1000000 x 65535 x 65535 samples stores no chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string errFile = At(std::string(c.input) + ".err");
    const auto start = std::chrono::steady_clock::now();
    const int status = OvTest::RunCommand(
        "ulimit -v 1048576; " + OvTest::ShellQuote(OV_HOST_PROGRAM) + " convert " +
            OvTest::ShellQuote(At(c.input)) + " " + At("out/lie.ovg") + " 2>" +
            OvTest::ShellQuote(errFile),
        &out);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = OvTest::ReadFile(errFile);
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(At(c.input)), std::string::npos) << err;
    EXPECT_NE(err.find(c.sizes), std::string::npos) << err;
    EXPECT_LT(seconds, 2.0);
    EXPECT_FALSE(fs::exists(At("out/lie")));
  }
  // The largest of the children so far (the fixture's Python among them) stayed within bounds.
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 200 * 1024);  // KiB
}

}  // namespace
