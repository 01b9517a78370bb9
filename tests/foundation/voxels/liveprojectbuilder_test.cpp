// The live project builder over TIFF files written by tifffile (ages set with os.utime) into
// real standard projects, and data frames from memory placed as fragments.
#include "foundation/voxels/liveprojectbuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/conversiondriver.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"
#include "support/guardedbytes.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Waits (at most a minute) until the builder's task has ended.
bool Settle(const LiveProjectBuilder& builder) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (builder.IsBusy()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  TaskManager::GetInstance()->Update();
  return true;
}

class LiveProjectBuilderTest : public OvTest::TempHomeTest {
 protected:
  // Writes `count` 8-bit TIFF stacks named f0.tif ... of `size` (x, y, z) with voxel value
  // (file number + 1) * 10, last modified `age` seconds ago.
  void WriteFiles(const fs::path& dir, int first, int count, glm::ivec3 size, double age) {
    fs::create_directories(dir);
    std::string out;
    ASSERT_EQ(OvTest::RunPythonIn(dir.string(),
                                  "import os, sys, time, numpy as np, tifffile\n"
                                  "d = sys.argv[1]\n"
                                  "for i in range(" +
                                      std::to_string(first) + ", " + std::to_string(first + count) +
                                      "):\n"
                                      "    p = d + '/f%d.tif' % i\n"
                                      "    tifffile.imwrite(p, np.full((" +
                                      std::to_string(size.z) + ", " + std::to_string(size.y) +
                                      ", " + std::to_string(size.x) +
                                      "), (i + 1) * 10, np.uint8), photometric='minisblack')\n"
                                      "    t = time.time() - " +
                                      std::to_string(age) +
                                      "\n"
                                      "    os.utime(p, (t, t))\n",
                                  &out),
              0)
        << out;
  }
  ProjectIO::Project NewLiveProject(const std::string& name, const fs::path& dir, int perImage) {
    ProjectIO::Project p = ProjectIO::CreateProject(Home().string(), name);
    p.SetLiveAcquisitionDirectory(dir.string());
    p.SetLiveFilesPerImage(perImage);
    return p;
  }
  // Runs the asserts over the index of the closed project `name` (python3 struct): `bpf`
  // blocks per frame, `off` the entries.
  void CheckIndex(const std::string& name, const std::string& asserts) {
    std::string out;
    ASSERT_EQ(OvTest::RunPythonIn((Home() / name).string(),
                                  "import struct, sys\n"
                                  "d = open(sys.argv[1] + '/" +
                                      name +
                                      ".ovg', 'rb').read()\n"
                                      "io = struct.unpack_from('<Q', d, len(d) - 12)[0]\n"
                                      "size, bpf, count = struct.unpack_from('<3i', d, io)\n"
                                      "off = struct.unpack_from('<%dQ' % count, d, io + 12)\n" +
                                      asserts,
                                  &out),
              0)
        << out;
  }
  static uint8_t Voxel(ProjectIO::Project& p, int frame, glm::ivec3 at, int channel) {
    Raster r = GetCustomBlock(p, frame, p.GetPyramidHeight(), glm::vec3(at), glm::vec3(1), true);
    return r.Valid() ? r.GetScanLinePtr(0, 0)[channel] : 0;
  }
};

// Two files per image, seven quiet files: time point 0 from files 0-1; then time point 1 is
// a copy of 0 (files 2-3 dropped), files 4-5 become time point 2 and file 6 waits.
TEST_F(LiveProjectBuilderTest, GroupsDummiesAndQuietFiles) {
  const fs::path dir = Home() / "acquired";
  WriteFiles(dir, 0, 7, {40, 30, 10}, 10.0);
  {
    ProjectIO::Project project = NewLiveProject("live", dir, 2);
    LiveProjectBuilder builder(project, nullptr);
    EXPECT_EQ(builder.GetLastFrameSeconds(), -1.0f);
    builder.Update();
    ASSERT_TRUE(Settle(builder));
    ASSERT_EQ(project.GetFrameCount(), 1);
    EXPECT_GE(builder.GetLastFrameSeconds(), 0.0f);
    EXPECT_EQ(project.GetChannelCount(), ProjectIO::TwoChannels);
    builder.Update();
    ASSERT_TRUE(Settle(builder));
    EXPECT_EQ(project.GetFrameCount(), 3);
    EXPECT_EQ(builder.GetDroppedFramesCount(), 1);
    EXPECT_EQ(Voxel(project, 0, {5, 5, 5}, 1), 20);
    EXPECT_EQ(Voxel(project, 1, {5, 5, 5}, 1), 20) << "a copy of time point 0";
    EXPECT_EQ(Voxel(project, 2, {5, 5, 5}, 0), 50);
    EXPECT_EQ(Voxel(project, 2, {5, 5, 5}, 1), 60);
    // File 6 waits for its partner; a partner modified 0.2 s ago holds the group back.
    builder.Update();
    EXPECT_FALSE(builder.IsBusy());
    WriteFiles(dir, 7, 1, {40, 30, 10}, 0.2);
    // Aged again here: on a loaded machine the writer's exit alone can outlast the quiet time.
    fs::last_write_time(dir / "f7.tif",
                        fs::file_time_type::clock::now() - std::chrono::milliseconds(200));
    builder.Update();
    EXPECT_FALSE(builder.IsBusy());
    EXPECT_EQ(project.GetFrameCount(), 3);
  }
  // Reopened: the index gives time point 1 the records of time point 0.
  CheckIndex("live",
             "assert bpf == 1, bpf\n"
             "assert off[1] == off[0] != 0 and off[2] not in (0, off[0]), off[:3]\n"
             "assert struct.unpack_from('<i', d, 8 + 12)[0] == 3\n");
  ProjectIO::Project reopened = ProjectIO::OpenProject((Home() / "live" / "live.ovg").string());
  EXPECT_EQ(reopened.GetFrameCount(), 3);
  EXPECT_EQ(Voxel(reopened, 1, {5, 5, 5}, 1), 20);
}

// A project of nine blocks (height 1) whose header is set: a dummy time point repeats every
// block's record, and the next group goes into the time point after it.
TEST_F(LiveProjectBuilderTest, DummiesRepeatEveryBlock) {
  const fs::path dir = Home() / "tile-files";
  WriteFiles(dir, 0, 3, {16, 16, 16}, 10.0);
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(8);
  spec.height = 1;
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x + 1); };
  {
    ProjectIO::Project project = OvTest::WriteGridProject(Home(), "tiles", spec);
    project.SetLiveAcquisitionDirectory(dir.string());
    project.SetLiveFilesPerImage(1);
    LiveProjectBuilder builder(project, nullptr);
    builder.Update();
    ASSERT_TRUE(Settle(builder));
    EXPECT_EQ(project.GetFrameCount(), 3);
    EXPECT_EQ(builder.GetDroppedFramesCount(), 1);
    EXPECT_EQ(Voxel(project, 1, {12, 3, 9}, 0), 13) << "time point 0's voxels";
    EXPECT_EQ(Voxel(project, 2, {12, 3, 9}, 0), 30) << "file 2";
  }
  CheckIndex("tiles",
             "assert bpf == 9, bpf\n"
             "assert off[9:18] == off[0:9] and 0 not in off[0:27], off[:27]\n"
             "assert len(set(off[18:27]) & set(off[0:9])) == 0\n");
}

TEST_F(LiveProjectBuilderTest, HeadersAndFailedGroups) {
  const BlockGeometry g = ComputeBlockGeometry({4000, 4000, 100});
  EXPECT_EQ(g.blockSize, glm::ivec3(1000, 1000, 28));
  EXPECT_EQ(g.pyramidHeight, 2);

  const fs::path dir = Home() / "one";
  WriteFiles(dir, 0, 1, {300, 200, 50}, 5.0);
  {
    ProjectIO::Project project = NewLiveProject("first", dir, 1);
    LiveProjectBuilder builder(project, nullptr);
    builder.Update();
    ASSERT_TRUE(Settle(builder));
    int32_t header[7] = {};
    std::ifstream file(Home() / "first" / "first.ovg", std::ios::binary);
    file.seekg(8);
    file.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::vector<int32_t>(header, header + 7),
              (std::vector<int32_t>{300, 200, 52, 1, 0, 1, 0}));
  }

  // Extensions count in any case; another last extension is no image of the series (taken,
  // the TIFF under it would make three groups, and the middle one a dummy).
  const fs::path mixed = Home() / "mixed";
  WriteFiles(mixed, 0, 2, {16, 16, 4}, 5.0);
  fs::rename(mixed / "f0.tif", mixed / "a.TIF");
  fs::rename(mixed / "f1.tif", mixed / "b.Tiff");
  fs::copy_file(mixed / "a.TIF", mixed / "c.tif.part");
  fs::copy_file(mixed / "a.TIF", mixed / "d.txt");
  {
    ProjectIO::Project project = NewLiveProject("cases", mixed, 1);
    LiveProjectBuilder builder(project, nullptr);
    for (int i = 0; i < 3; ++i) {
      builder.Update();
      ASSERT_TRUE(Settle(builder));
    }
    EXPECT_EQ(project.GetFrameCount(), 2);
    EXPECT_EQ(builder.GetDroppedFramesCount(), 0);
    EXPECT_EQ(Voxel(project, 1, {3, 3, 1}, 0), 20) << "b.Tiff";
  }

  // A file that is not a TIFF: one error, no retry until it changes.
  const fs::path bad = Home() / "bad";
  fs::create_directories(bad);
  auto writeBad = [&](const std::string& text) {
    std::ofstream(bad / "a.tif") << text;
    const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    fs::last_write_time(bad / "a.tif", old);
  };
  writeBad("not an image");
  ProjectIO::Project project = NewLiveProject("broken", bad, 1);
  LiveProjectBuilder builder(project, nullptr);
  OvTest::LogCapture log;
  auto errors = [&] {
    int n = 0;
    for (const std::string& line : log.Lines())
      n += line.rfind("E: Live time point not added", 0) == 0;
    return n;
  };
  builder.Update();
  ASSERT_TRUE(Settle(builder));
  EXPECT_EQ(errors(), 1) << log.Text();
  builder.Update();
  ASSERT_TRUE(Settle(builder));
  EXPECT_EQ(errors(), 1) << "not retried while unchanged";
  writeBad("still not an image, longer");
  builder.Update();
  ASSERT_TRUE(Settle(builder));
  EXPECT_EQ(errors(), 2);

  // Fewer than one file per image: nothing.
  ProjectIO::Project none = NewLiveProject("none", bad, 0);
  LiveProjectBuilder idle(none, nullptr);
  idle.Update();
  EXPECT_FALSE(idle.IsBusy());
}

TEST_F(LiveProjectBuilderTest, DataFrames) {
  struct Case {
    std::string name;
    ProjectIO::DataType type;
    int sampleBytes;
  };
  for (const Case& c : {Case{"8-bit", ProjectIO::UINT8, 1}, Case{"16-bit", ProjectIO::UINT16, 2}}) {
    OvTest::GridProjectSpec spec;
    spec.dataType = c.type;
    spec.channels = ProjectIO::TwoChannels;
    spec.blockSize = glm::ivec3(8);
    spec.height = 1;
    ProjectIO::Project project = OvTest::WriteGridProject(Home(), "frames" + c.name, spec);
    LiveProjectBuilder builder(project, nullptr);
    // Channel 1 only: a 5 x 3 x 2 frame of one sample per voxel, its last byte the last
    // readable one.
    const glm::ivec3 size(5, 3, 2);
    const size_t bytes = size_t(size.x * size.y * size.z * c.sampleBytes);
    OvTest::GuardedBytes memory(bytes);
    for (size_t i = 0; i < bytes; ++i) memory.Data()[i] = uint8_t(1 + i);
    LiveProjectBuilder::DataFrame frame;
    frame.data = memory.Data();
    frame.dataSize = size;
    frame.channels = {1};
    frame.transformation = glm::translate(glm::mat4(1.0f), glm::vec3(2, 3, 4));
    bool copied = true;
    builder.AddDataFrame(frame, &copied);
    ASSERT_TRUE(Settle(builder)) << c.name;
    EXPECT_TRUE(copied);
    Raster r = GetCustomBlock(project, 0, 1, glm::vec3(2, 3, 4), glm::vec3(size), true);
    const int bpv = 2 * c.sampleBytes;
    int mismatches = 0;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
          const uint8_t* voxel = r.GetScanLinePtr(y, z) + x * bpv;
          const size_t sample = size_t((z * size.y + y) * size.x + x) * size_t(c.sampleBytes);
          for (int b = 0; b < c.sampleBytes; ++b) {
            mismatches += voxel[b] != 0;  // channel 0 stays as it was
            mismatches += voxel[c.sampleBytes + b] != uint8_t(1 + sample + size_t(b));
          }
        }
    EXPECT_EQ(mismatches, 0) << c.name;
  }

  // A channel the project does not have: refused, the flag still set.
  OvTest::GridProjectSpec spec;
  spec.channels = ProjectIO::TwoChannels;
  spec.blockSize = glm::ivec3(8);
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), "refused", spec);
  std::vector<uint8_t> data(8, 7);
  LiveProjectBuilder::DataFrame frame;
  frame.data = data.data();
  frame.dataSize = {2, 2, 2};
  frame.channels = {2};
  OvTest::LogCapture log;
  {
    LiveProjectBuilder builder(project, nullptr);
    bool copied = false;
    builder.AddDataFrame(frame, &copied);
    ASSERT_TRUE(Settle(builder));
    EXPECT_TRUE(copied);
    EXPECT_TRUE(log.Contains("E: Data frame refused: ")) << log.Text();
  }
  // The builder may go while its task runs.
  frame.channels = {0};
  {
    LiveProjectBuilder builder(project, nullptr);
    builder.AddDataFrame(frame, nullptr);
  }
  TaskManager::GetInstance()->WaitUntilIdle();
  TaskManager::GetInstance()->Update();
}

}  // namespace
