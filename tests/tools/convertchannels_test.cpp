// `orvanta convert` of sources with more channels than a project holds: refused with one line
// naming the count, or converted with the channels `--channels` chooses, in their order;
// never cut to the first four without a word. Fixtures: a five-channel OME-TIFF written by
// tifffile, a five-channel Imaris file written by h5py and a five-channel OME-Zarr group
// written by zarr (its chunks spanning two channels), each channel a value of its own.
#include <gtest/gtest.h>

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

// Channel c of every voxel holds 1000 * (c + 1) + z: a channel read in place of another, or
// a plane of another channel, shows.
const char* kChannelFixtures = R"PY(
import sys, os, numpy as np, tifffile, h5py, zarr
d = sys.argv[1]
z, y, x = 3, 8, 10
channels = np.stack([np.broadcast_to((1000 * (c + 1) + np.arange(z))[:, None, None], (z, y, x))
                     for c in range(5)]).astype(np.uint16)                      # c z y x
tifffile.imwrite(os.path.join(d, 'five.ome.tif'), np.moveaxis(channels, 0, 1),
                 metadata={'axes': 'ZCYX'}, photometric='minisblack')
def text(group, name, value):
    group.attrs.create(name, np.array([bytes([c]) for c in value.encode()], dtype='S1'))
with h5py.File(os.path.join(d, 'five.ims'), 'w') as f:
    for c in range(5):
        f.create_dataset(f'DataSet/ResolutionLevel 0/TimePoint 0/Channel {c}/Data',
                         data=channels[c])
        text(f.require_group(f'DataSetInfo/Channel {c}'), 'Name', f'c{c + 1}')
    image = f.require_group('DataSetInfo/Image')
    for key, value in (('X', x), ('Y', y), ('Z', z)):
        text(image, key, str(value))
    for axis, extent in enumerate((x, y, 2 * z)):
        text(image, f'ExtMin{axis}', '0')
        text(image, f'ExtMax{axis}', str(extent))
    text(image, 'Unit', 'um')
    text(f.require_group('DataSetInfo/TimeInfo'), 'FileTimePoints', '1')
root = zarr.open_group(os.path.join(d, 'five.zarr'), mode='w')
root.create_dataset('0', data=channels, chunks=(2, 2, 4, 4), dimension_separator='/')
root.attrs['multiscales'] = [{'version': '0.4', 'datasets': [{'path': '0'}], 'axes':
    [{'name': 'c', 'type': 'channel'}] + [{'name': a, 'type': 'space'} for a in 'zyx']}]
)PY";

class HostConvertChannels : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    std::string out;
    ASSERT_EQ(OvTest::RunPythonIn(Home().string(), kChannelFixtures, &out), 0) << out;
  }
  std::string At(const std::string& name) const { return (Home() / name).string(); }

  // The first voxel's channels of each plane of a converted project.
  static std::vector<std::vector<int>> FirstVoxels(const std::string& ovg) {
    ProjectIO::Project project = ProjectIO::OpenProject(ovg);
    if (project.IsEmpty()) return {};
    const glm::ivec3 size = project.GetUnpaddedImageDimensions();
    const int channels = int(project.GetChannelCount());
    Raster r =
        GetCustomBlock(project, 0, project.GetPyramidHeight(), glm::vec3(0), glm::vec3(size), true);
    std::vector<std::vector<int>> planes;
    for (int z = 0; z < size.z; ++z) {
      const auto* voxel = reinterpret_cast<const uint16_t*>(r.GetScanLinePtr(0, z));
      planes.emplace_back(voxel, voxel + channels);
    }
    project.Close();
    return planes;
  }
};

TEST_F(HostConvertChannels, FiveChannelsAreRefusedOrChosen) {
  // An OME-Zarr group is named by its attributes, as the refusals of its reader name it.
  const struct {
    std::string file, name, named;
  } sources[] = {{"five.ome.tif", "tiff", "five.ome.tif"},
                 {"five.ims", "imaris", "five.ims"},
                 {"five.zarr", "zarr", "five.zarr/.zattrs"}};
  for (const auto& [file, name, named] : sources) {
    SCOPED_TRACE(file);
    HostRun refused = RunHost("convert " + At(file) + " " + At("out/" + name + ".ovg"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvanta convert: cannot open '" + At(named) +
                               "': it stores 5 channels and a project holds at most 4: choose "
                               "which with convert's --channels (for example --channels "
                               "1,2,3,5)\n");
    EXPECT_FALSE(fs::exists(At("out/" + name)));

    HostRun chosen =
        RunHost("convert --channels 5,2 " + At(file) + " " + At("out/" + name + "52.ovg"));
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(FirstVoxels(At("out/" + name + "52/" + name + "52.ovg")),
              (std::vector<std::vector<int>>{{5000, 2000}, {5001, 2001}, {5002, 2002}}));

    HostRun four =
        RunHost("convert --channels 1,2,3,5 " + At(file) + " " + At("out/" + name + "4.ovg"));
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(FirstVoxels(At("out/" + name + "4/" + name + "4.ovg"))[2],
              (std::vector<int>{1002, 2002, 3002, 5002}));

    HostRun missing = RunHost("convert --channels 6 " + At(file) + " " + At("out/m.ovg"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "orvanta convert: cannot open '" + At(named) +
                               "': it stores 5 channels, so there is no channel 6 to choose\n");
    EXPECT_FALSE(fs::exists(At("out/m")));
  }
  for (const char* list : {"0", "1,1", "1,2,3,4,5", "1,,2", "a", ""}) {
    SCOPED_TRACE(list);
    HostRun r = RunHost(std::string("convert --channels '") + list + "' " + At("five.ims") + " " +
                        At("out/bad.ovg"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--channels takes one to four different channel numbers"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
