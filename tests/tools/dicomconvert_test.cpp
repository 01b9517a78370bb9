// `orvanta convert` of DICOM series as a radiologist's folders hold them: an oblique series,
// a 32-bit dose grid, a cine, and headers that lie, each converted and read back with `info`
// and the project's voxels against pydicom's arrays, or refused with one line under a 1 GiB
// memory limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// OBLIQUE: 6 slices 4 mm apart along an oblique normal, shuffled names and instance numbers,
// Pixel Spacing 0.5 (rows) x 0.25 (columns); oblique.raw the slices in normal order.
// GAPS: the same axial, 202.5 mm then 1.25 mm apart. dose.dcm: 3 frames of 32-bit dose along
// a Grid Frame Offset Vector 2.5 mm apart; dose.raw as float. cine.dcm: 5 frames of Frame Time.
// absurd_*.dcm, onebit.dcm: headers the reader must refuse.
const char* kDicomConvertFixtures = R"PY(
import sys, os, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
d = sys.argv[1]
rng = np.random.default_rng(114)
def ds_(v): return f'{v:.10g}'
def image(rows, cols, bits=16, **kw):
    ds = Dataset(); ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.Modality, ds.StudyID = 'CT', 'S1'
    ds.Rows, ds.Columns, ds.SamplesPerPixel = rows, cols, 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bits, bits, bits - 1, 0
    for k, v in kw.items(): setattr(ds, k, v)
    return ds
def save(ds, path, pixels):
    ds.PixelData = np.ascontiguousarray(pixels).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, write_like_original=False)
def unit(v): v = np.asarray(v, float); return v / np.linalg.norm(v)
vol = rng.integers(0, 4000, (6, 16, 20)).astype('<u2')
def series(folder, row, col, offsets, number=5, prefix='IM', volume=vol):
    row, col = unit(row), unit(col)
    n, uid, order = np.cross(row, col), generate_uid(), rng.permutation(6)
    for k in range(6):
        ds = image(16, 20, SeriesInstanceUID=uid, SeriesNumber=number, InstanceNumber=int(order[k]) + 1,
                   ImageOrientationPatient=[ds_(x) for x in list(row) + list(col)],
                   ImagePositionPatient=[ds_(x) for x in np.array([-20.0, 10, 30]) + n * offsets[k]],
                   PixelSpacing=['0.5', '0.25'], SliceThickness='4')
        save(ds, os.path.join(d, folder, f'{prefix}{order[k]:02d}.dcm'), volume[k])
# SIGNED: a CT series of 3 slices whose minima differ (-1024, -2000, -500); signed.raw its
# stored values + 2000, the series' one shift.
ct = []
for k, low in enumerate([-1024, -2000, -500]):
    a = rng.integers(-400, 3000, (16, 20)).astype('<i2'); a[3, 4] = low; ct.append(a)
    ds = image(16, 20, SeriesNumber=2, InstanceNumber=k + 1, ImagePositionPatient=[0, 0, 2.5 * k],
               ImageOrientationPatient=[1, 0, 0, 0, 1, 0], PixelSpacing=['0.7', '0.7'])
    ds.PixelRepresentation = 1
    save(ds, os.path.join(d, 'SIGNED', f'CT{k}.dcm'), a)
(np.array(ct).astype(np.int32) + 2000).astype('<u2').tofile(os.path.join(d, 'signed.raw'))
row = unit([1, 0.3, 0.1])
series('OBLIQUE', row, np.cross(unit([0.2, -0.1, 1]), row), np.arange(6) * 4.0)
vol.tofile(os.path.join(d, 'oblique.raw'))
series('GAPS', [1, 0, 0], [0, 1, 0], np.cumsum([0, 202.5, 1.25, 1.25, 1.25, 1.25]))
# THREE: series 1, 2 and 3 of one study in one folder, axial, sagittal and coronal, 4, 2 and
# 3 mm apart; three_<n>.raw each series' slices along its normal.
for number, (row, col), gap in ((1, ([1, 0, 0], [0, 1, 0]), 4.0), (2, ([0, 1, 0], [0, 0, -1]), 2.0),
                                (3, ([1, 0, 0], [0, 0, -1]), 3.0)):
    volume = rng.integers(0, 4000, (6, 16, 20)).astype('<u2')
    series('THREE', row, col, np.arange(6) * gap, number, f'S{number}_', volume)
    volume.tofile(os.path.join(d, f'three_{number}.raw'))
dose = rng.integers(795000, 1254000, (3, 8, 10)).astype('<u4')
ds = image(8, 10, 32, NumberOfFrames=3, GridFrameOffsetVector=['0', '2.5', '5'], PixelSpacing=['2', '2'])
ds.FrameIncrementPointer = (0x3004, 0x000C)
save(ds, os.path.join(d, 'dose.dcm'), dose)
dose.astype('<f4').tofile(os.path.join(d, 'dose.raw'))
ds = image(8, 10, 8, NumberOfFrames=5, FrameTime='33.3')
ds.FrameIncrementPointer = (0x0018, 0x1063)
save(ds, os.path.join(d, 'cine.dcm'), rng.integers(0, 255, (5, 8, 10)).astype(np.uint8))
save(image(8, 8, 1), os.path.join(d, 'onebit.dcm'), np.packbits(np.ones(64, np.uint8)))
save(image(64, 96), os.path.join(d, 'small.dcm'), rng.integers(0, 9, (64, 96)).astype('<u2'))
def patched(name, changes):
    data = bytearray(open(os.path.join(d, 'small.dcm'), 'rb').read())
    for tag, value in changes:
        at = data.index(tag)
        data[at + 8:at + 10] = int(value).to_bytes(2, 'little')
    open(os.path.join(d, name), 'wb').write(data)
size = [(b'\x28\x00\x10\x00US', 30000), (b'\x28\x00\x11\x00US', 65535)]
patched('absurd_size.dcm', size)
patched('absurd_bits.dcm', size + [(b'\x28\x00\x00\x01US', 255), (b'\x28\x00\x02\x00US', 0)])
patched('absurd_bits64.dcm', size + [(b'\x28\x00\x00\x01US', 64)])
os.makedirs(os.path.join(d, 'ABSURD'))
patched(os.path.join('ABSURD', 'absurd_size.dcm'), size)
)PY";

// Tests here work on a fresh set of files: SetUp runs before each one and the script writes
// everything again. Its random generator has a fixed seed, so pixels and slice order repeat from
// run to run, while the series UIDs are new. Expected text therefore must not contain a UID.
class HostConvertDicom : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    std::string out;
    // A fatal failure in SetUp keeps the test body from running, so a Python without numpy or
    // pydicom shows up here, with the script's output, and not as a string of failed conversions.
    ASSERT_EQ(OvTest::RunPythonIn(Home().string(), kDicomConvertFixtures, &out), 0) << out;
    fs::create_directories(Home() / "out");
  }
  // Builds the paths handed to the program and also those expected inside its messages, so the two
  // agree on the full path.
  std::string At(const std::string& name) const { return (Home() / name).string(); }

  // The finest level of frame `frame` of a converted project, packed rows.
  static std::vector<uint8_t> FinestLevel(const std::string& ovg, glm::ivec3 size, int bytes,
                                          int frame = 0) {
    // `size` is columns, rows, slices without padding, and `bytes` is the size of one voxel. Both
    // come from the caller and must match the project's data type, since the copy below does not
    // check them.
    ProjectIO::Project project = ProjectIO::OpenProject(ovg);
    EXPECT_FALSE(project.IsEmpty()) << ovg;
    // The EXPECT above records the failure but carries on, and an ASSERT cannot be used in a
    // function that returns a value. This return keeps an empty project from being read; the
    // caller's comparison then fails on an empty vector.
    if (project.IsEmpty()) return {};
    // The pyramid height serves as the level index here, because the highest level is the finest
    // one. The box runs from the origin to the unpadded size.
    Raster r = GetCustomBlock(project, frame, project.GetPyramidHeight(), glm::vec3(0),
                              glm::vec3(size), true);
    std::vector<uint8_t> out;
    // Copying row by row keeps any padding of the raster out of the result. The order is x
    // fastest, then y, then z, as numpy's tofile writes a (slices, rows, columns) array. For 20 x
    // 16 x 6 voxels of 2 bytes that gives 3840 bytes, the length of oblique.raw.
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        out.insert(out.end(), r.GetScanLinePtr(y, z), r.GetScanLinePtr(y, z) + size.x * bytes);
    project.Close();
    return out;
  }
};

// The expected voxel size is x, y, z, while DICOM's Pixel Spacing gives the row spacing first:
// 0.5, 0.25 must come out as 0.25 0.5. Three dose frames become depth, 2.5 mm apart, and five cine
// frames become time points, as each file's Frame Increment Pointer says.
TEST_F(HostConvertDicom, GeometryValuesAndTime) {
  const struct {
    const char* input;
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"OBLIQUE",
       "oblique",
       {"data type: 16-Bit\n", "time points: 1\n", "voxel size: 0.25 0.5 4\n", "voxel unit: mm\n"}},
      {"dose.dcm",
       "dose",
       {"data type: Float\n", "time points: 1\n", "voxel size: 2 2 2.5\n", "voxel unit: mm\n"}},
      {"cine.dcm", "cine", {"data type: 8-Bit\n", "time points: 5\n", "voxel unit: mm\n"}},
      {"SIGNED",
       "signed",
       {"voxel size: 0.7 0.7 2.5\n", "signed shift: 2000 (project value = file value + 2000)\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The program is given out/NAME.ovg but makes a folder for the project, so the file is read
    // back from out/NAME/NAME.ovg, and `info` is given the folder.
    const std::string ovg = At(std::string("out/") + c.name + ".ovg");
    HostRun run = RunHost("convert " + At(c.input) + " " + ovg);
    ASSERT_EQ(run.status, 0) << run.err;
    HostRun info = RunHost("info " + At(std::string("out/") + c.name));
    ASSERT_EQ(info.status, 0) << info.err;
    // The newline that ends an expected line is part of the match, so "voxel size: 0.25 0.5 4"
    // cannot pass on a longer number such as 4.5.
    for (const std::string& line : c.lines)
      EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  // Names and instance numbers of this series are shuffled, so the bytes agree only if the slices
  // were ordered by their position along the normal, and in its direction.
  const std::string oblique = OvTest::ReadFile(At("oblique.raw"));
  EXPECT_EQ(FinestLevel(At("out/oblique/oblique.ovg"), glm::ivec3(20, 16, 6), 2),
            std::vector<uint8_t>(oblique.begin(), oblique.end()));
  // The shift comes from the lowest value of the whole series, -2000. The minima -1024, -2000 and
  // -500 become 976, 0 and 1500; a shift chosen per slice would turn all three into 0 and fail
  // here.
  const std::string ct = OvTest::ReadFile(At("signed.raw"));
  EXPECT_EQ(FinestLevel(At("out/signed/signed.ovg"), glm::ivec3(20, 16, 3), 2),
            std::vector<uint8_t>(ct.begin(), ct.end()));
  // Comparing float bytes exactly works because the dose values stay below 1254000, well under
  // 2^24, so a 32-bit float holds each integer without rounding.
  const std::string dose = OvTest::ReadFile(At("dose.raw"));
  EXPECT_EQ(FinestLevel(At("out/dose/dose.ovg"), glm::ivec3(10, 8, 3), 4),
            std::vector<uint8_t>(dose.begin(), dose.end()));
}

// A folder of three series of three orientations converts one of them, never all stacked:
// the reference's (the folder's first file by name), or the one `--series` names; the others
// are named in a warning.
TEST_F(HostConvertDicom, AFolderOfSeveralSeriesConvertsOneAndNamesTheOthers) {
  // `gap` is the slice distance from the positions. Slice Thickness is 4 in all these files, so
  // series 3 with its 3 mm shows that the positions decide and not the thickness.
  const struct {
    const char* options;
    int series;
    float gap;
    const char* others;
  } cases[] = {
      {"", 1, 4.0f, "series 2: 6 files; series 3: 6 files"},
      {"--series 3 ", 3, 3.0f, "series 1: 6 files; series 2: 6 files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.series);
    const std::string name = "three" + std::to_string(c.series);
    const HostRun run = RunHost(std::string("convert ") + c.options + At("THREE") + " " +
                                At("out/" + name + ".ovg"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The warning names S1_00.dcm in both cases, even when series 3 is opened: it identifies the
    // folder by its first file, not by the series chosen.
    EXPECT_NE(run.err.find("W: DICOM folder of " + At("THREE/S1_00.dcm") + ": series " +
                           std::to_string(c.series) + " opened, its other series left out (" +
                           c.others + ").\n"),
              std::string::npos)
        << run.err;
    const HostRun info = RunHost("info " + At("out/" + name));
    ASSERT_EQ(info.status, 0) << info.err;
    char voxel[64];
    // %g drops trailing zeros, so 4.0f is written as "4", the way `info` prints it.
    std::snprintf(voxel, sizeof voxel, "voxel size: 0.25 0.5 %g\n", double(c.gap));
    EXPECT_NE(info.out.find(voxel), std::string::npos) << info.out;
    // Six slices, where stacking the three series would give 18.
    EXPECT_NE(info.out.find("size: 20 16 6\n"), std::string::npos) << info.out;
    // Each series has random voxels of its own, so this comparison also proves which series was
    // converted, which the size alone cannot: it is the same for all three.
    const std::string raw = OvTest::ReadFile(At("three_" + std::to_string(c.series) + ".raw"));
    EXPECT_EQ(FinestLevel(At("out/" + name + "/" + name + ".ovg"), glm::ivec3(20, 16, 6), 2),
              std::vector<uint8_t>(raw.begin(), raw.end()));
  }
}

TEST_F(HostConvertDicom, LyingHeadersAndUnevenSeriesAreRefusedWithOneLine) {
  // The strings are prefixes, cut before text that varies or is not under test. The two
  // absurd_bits files declare the absurd size as well, yet the expected line speaks of Bits
  // Allocated, so that check has to come before the one on the dimensions.
  const struct {
    std::string input;
    std::string error;  // the start of the one line
  } cases[] = {
      {At("GAPS"), "orvanta convert: DICOM series 5 ("},
      {At("onebit.dcm"),
       "orvanta convert: DICOM file " + At("onebit.dcm") + ": 1-bit pixel data is not supported"},
      {At("absurd_size.dcm"), "orvanta convert: DICOM file " + At("absurd_size.dcm") +
                                  " is refused: it declares 65535 x 30000 pixels"},
      {At("absurd_bits.dcm"), "orvanta convert: DICOM file " + At("absurd_bits.dcm") +
                                  " is refused: Bits Allocated is 255"},
      {At("absurd_bits64.dcm"), "orvanta convert: DICOM file " + At("absurd_bits64.dcm") +
                                    " is refused: Bits Allocated is 64"},
      // A folder whose reference file lies.
      {At("ABSURD"), "orvanta convert: DICOM file " + At("ABSURD/absurd_size.dcm") +
                         " is refused: it declares 65535 x 30000 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Under a 1 GiB address-space limit: a refusal must come before any buffer is sized.
    const auto start = std::chrono::steady_clock::now();
    const std::string errFile = At("err.txt");
    // The command is built by hand because prlimit has to wrap the program; the limit holds for
    // that process and not for the test. The declared 65535 x 30000 pixels of 2 bytes are about
    // 3.7 GiB, so allocating them would fail under it.
    const int status = OvTest::RunCommand(
        "prlimit --as=1073741824 " + OvTest::ShellQuote(OV_HOST_PROGRAM) + " convert " +
        OvTest::ShellQuote(c.input) + " " + OvTest::ShellQuote(At("out/x.ovg")) + " 2>" +
        OvTest::ShellQuote(errFile) + " >/dev/null");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = OvTest::ReadFile(errFile);
    // Exit status 1 is an orderly refusal; a process ended by a signal would not give it.
    EXPECT_EQ(status, 1) << err;
    // rfind with position 0 can match at the very start only, so this is a starts-with test;
    // anything printed before the message makes it fail.
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
    // The offsets begin 0, 202.5, 203.75, so the first gap is the odd one. The expected text stops
    // at "IM0" because the digit after it depends on the shuffled order.
    if (c.input == At("GAPS")) {
      EXPECT_NE(err.find(" has unequal slice gaps: 202.5 mm between IM0"), std::string::npos)
          << err;
    }
    // Exactly one newline rules out a second message as well as a line left unterminated.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Well inside the 2 s a refusal may take on a quiet machine, with room for a loaded one.
    EXPECT_LT(seconds, 30.0);
    // The cases share this output name, so a folder left by one would also fail those after it.
    EXPECT_FALSE(fs::exists(At("out/x"))) << "nothing is made for a refused input";
  }
}

}  // namespace
