// What a person sees first, with the installed resources: the window's first settled frame
// (on an X server of the test's own, screen the window's size) shows each volume whole and
// in the middle, the demo's twelve blobs as a maximum projection of its voxels shows them,
// in the window and in `render`, and Ctrl opens the menus in front of the volume, their captions
// at reading size (9 pixels to a capital's top at least); `render` of a
// volume of two levels draws the finer one, the pattern's period where numpy's projection has it
// (its time beside VTK's is printed; the frame benchmarks hold the speed against VTK, where a
// shared machine's load does not decide a test); a 12-bit stack in 16-bit pages
// shows its bright voxels bright, and an 8-bit conversion of it through the engine's socket keeps
// each voxel's high byte and still opens bright; imported meshes are drawn over the voxels they stand
// on; a microscope's stack on a noise floor shows every object, at every depth, as bright as the
// others.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster.h"
#include "projectfileio/projectio.h"
#include "support/hostrun.h"
#include "support/microscopestack.h"
#include "support/peerprocess.h"
#include "support/privatedisplay.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

const std::string kHelper = std::string(OV_TEST_SOURCE_DIR) + "/tools/firstview.py";

class HostFirstView : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    m_fixtures = Home() / "fixtures";
    std::filesystem::create_directories(m_fixtures);
  }

  // Runs the helper with `args`; what it printed, less the last newline.
  std::string Helper(const std::string& args, int expected = 0) {
    std::string out;
    EXPECT_EQ(
        OvTest::RunCommand("/usr/bin/python3 " + ShellQuote(kHelper) + " " + args + " 2>&1", &out),
        expected)
        << out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Writes the named fixture stacks (firstview.py's names) into the fixtures folder.
  void WriteStacks(const std::string& names) {
    Helper("stacks " + ShellQuote(m_fixtures.string()) + " " + names);
  }

  // Converts `input` into fixtures/NAME/NAME.ovg; its path.
  std::string Convert(const std::string& input, const std::string& name) {
    const std::string ovg = (m_fixtures / (name + ".ovg")).string();
    const HostRun run = RunHost("convert " + input + " " + ShellQuote(ovg));
    EXPECT_EQ(run.status, 0) << run.err;
    return (m_fixtures / name / (name + ".ovg")).string();
  }

  // The demo's project and the folder of its TIFF pages.
  std::pair<std::string, std::string> Demo() {
    OvTest::ScopedEnv env;
    env.Set("TMPDIR", Home().string());
    const HostRun demo = RunHost("demo");
    EXPECT_EQ(demo.status, 0) << demo.err;
    const size_t at = demo.out.find("demo folder: ");
    if (at == std::string::npos) return {};
    const std::string folder = demo.out.substr(at + 13, demo.out.find('\n', at) - at - 13);
    return {folder + "/demo/demo.ovg", folder};
  }

  std::string Render(const std::string& project, const std::string& name,
                     const std::string& options = "") {
    const std::string out = (Home() / name).string();
    const HostRun run =
        RunHost("render " + ShellQuote(project) + " " + ShellQuote(out) + " " + options);
    EXPECT_EQ(run.status, 0) << run.err;
    return out;
  }

  // The first settled frame; with `menus`, the frame after Ctrl is kept there as well.
  std::string Window(const std::string& project, const std::string& name,
                     const std::string& menus = "") {
    const std::string out = (Home() / name).string();
    // With the menus the window is a common monitor's 1200 x 800, where their type is
    // measured; without, the helpers' smaller window.
    Helper("window " + ShellQuote(OV_HOST_PROGRAM) + " " + ShellQuote(project) + " " +
           ShellQuote(out) +
           (menus.empty() ? "" : " " + ShellQuote((Home() / menus).string()) + " 96"));
    return out;
  }

  std::filesystem::path m_fixtures;
};

// "coverage offset" of the lit part of a frame: at least a quarter of the frame, its centre
// within a tenth of the frame's width of the frame's centre.
void ExpectWholeAndCentred(const std::string& placed) {
  std::istringstream in(placed);
  double coverage = 0.0, offset = 1.0;
  in >> coverage >> offset;
  EXPECT_GE(coverage, 0.25) << placed;
  EXPECT_LE(offset, 0.1) << placed;
}

// "before after": where the menu panel opens, the first view shows the volume (lit), and with
// the menus open the panel's own dark ground (its grounds are 13-34 grey), not the volume
// blended over it.
void ExpectMenusInFront(const std::string& medians) {
  std::istringstream in(medians);
  double before = -1.0, after = 255.0;
  in >> before >> after;
  EXPECT_GE(before, 60.0) << medians;
  EXPECT_LE(after, 40.0) << medians;
}

// "h1 h2 ...": at the monitor the menus stand at reading size, so the texts at the panel's left
// (the volume menu's slider titles and its buttons' captions) are lines whose capitals reach
// 9 window pixels at least (at 1.25 m they were about 5).
void ExpectReadableCaptions(const std::string& heights) {
  std::istringstream in(heights);
  std::vector<int> lines;
  for (int high = 0; in >> high;) lines.push_back(high);
  std::printf("the text lines at the menu panel's left: %s window pixels high\n", heights.c_str());
  EXPECT_GE(lines.size(), 3u) << heights;
  for (int high : lines) EXPECT_GE(high, 9) << heights;
}

// "picture projection": the same number of blobs, and some.
void ExpectTheSameBlobs(const std::string& counted, int atLeast) {
  std::istringstream in(counted);
  int picture = -1, projection = -2;
  in >> picture >> projection;
  EXPECT_EQ(picture, projection) << counted;
  EXPECT_GE(projection, atLeast) << counted;
}

TEST_F(HostFirstView, TheWindowsFirstFrameShowsTheVolumeWholeAndTheDemosBlobs) {
  WriteStacks("stack60 slab16");
  const auto [demo, pages] = Demo();
  ASSERT_FALSE(demo.empty());
  const std::string slices = ShellQuote(pages) + "/slice_*.tif";

  const std::string first = Window(demo, "demo-window.png");
  ExpectWholeAndCentred(Helper("place " + ShellQuote(first)));
  ExpectTheSameBlobs(Helper("blobs " + ShellQuote(first) + " " + slices), 12);
  // The default picture shows them all too.
  const std::string picture = Render(demo, "demo.png");
  ExpectTheSameBlobs(Helper("blobs " + ShellQuote(picture) + " " + slices), 12);

  for (const char* stack : {"stack60", "slab16"}) {
    SCOPED_TRACE(stack);
    const std::string name = stack;
    const std::string project = Convert(ShellQuote((m_fixtures / (name + ".tif")).string()), name);
    const std::string first = Window(project, name + ".png", name + "-menus.png");
    ExpectWholeAndCentred(Helper("place " + ShellQuote(first)));
    ExpectMenusInFront(Helper("menus " + ShellQuote(first) + " " +
                              ShellQuote((Home() / (name + "-menus.png")).string())));
    ExpectReadableCaptions(
        Helper("captions " + ShellQuote((Home() / (name + "-menus.png")).string())));
  }
}

// "picture projection faintest/brightest": every object numpy's maximum projection shows, and
// the dimmest of them at least half as bright as the brightest.
void ExpectEveryObjectBright(const std::string& measured) {
  std::istringstream in(measured);
  int picture = -1, projection = -2;
  double ratio = 0.0;
  in >> picture >> projection >> ratio;
  EXPECT_EQ(picture, projection) << measured;
  EXPECT_GE(projection, 25) << measured;
  EXPECT_GE(ratio, 0.5) << measured;
}

// Stacks as a confocal microscope writes them (25 equally bright balls at every depth on a
// Poisson floor of mean 12, voxels of 0.5 x 0.5 x 2 um in the ImageJ description), in 8 and in
// 16 bits, open as their maximum projection above the floor: in `render` every ball is there,
// none dimmed by the depth it lies at, and so in the window's first settled frame of the 8-bit
// one (the window draws with the render's code; one window keeps the test short).
TEST_F(HostFirstView, AMicroscopeStackShowsEveryObjectAtEveryDepth) {
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::string name = "confocal" + std::to_string(bits);
    const std::string tiff = (m_fixtures / (name + ".tif")).string();
    OvTest::MicroscopeStack stack;
    stack.bits = bits;
    std::string out;
    ASSERT_TRUE(OvTest::WriteMicroscopeStack(tiff, stack, &out)) << out;
    const std::string project = Convert(ShellQuote(tiff), name);
    const HostRun info = RunHost("info " + ShellQuote(project));
    EXPECT_NE(info.out.find("voxel size: 0.5 0.5 2\n"), std::string::npos) << info.out;
    ExpectEveryObjectBright(
        Helper("objects " + ShellQuote(Render(project, name + ".png")) + " " + ShellQuote(tiff)));
    if (bits == 8)
      ExpectEveryObjectBright(Helper(
          "objects " + ShellQuote(Window(project, name + "-window.png")) + " " + ShellQuote(tiff)));
  }
}

TEST_F(HostFirstView, TheRenderOfATwoLevelVolumeDrawsItsFinestLevel) {
  WriteStacks("checker");
  const std::string tiff = (m_fixtures / "checker.tif").string();
  const std::string project = Convert(ShellQuote(tiff), "checker");
  const std::string out = (Home() / "checker.png").string();
  const std::string vtkOut = (Home() / "vtk.png").string();
  using Clock = std::chrono::steady_clock;
  auto seconds = [](const std::function<void()>& step) {
    const Clock::time_point start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  HostRun run;
  const double ours = seconds([&] {
    run = RunHost("-v render " + ShellQuote(project) + " " + ShellQuote(out) + " --size 1024x1024");
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("I: Drew 8 blocks: level 1 x 8\n"), std::string::npos) << run.err;
  const double vtk = seconds(
      [&] { Helper("vtk " + ShellQuote(tiff) + " " + ShellQuote(vtkOut) + " 1024 1024"); });

  std::istringstream periods(Helper("period " + ShellQuote(out) + " " + ShellQuote(tiff)));
  double picture = 0.0, projection = -1.0;
  periods >> picture >> projection;
  EXPECT_NEAR(picture, projection, 0.1 * projection);
  std::printf("render of the two-level volume: %.2f s, VTK %.2f s (%.2f)\n", ours, vtk,
              vtk > 0.0 ? ours / vtk : 0.0);
}

// The finest voxels of a one-block project written raw (x fastest) to `out`; their size, or
// zeros when the project is not one 8-bit block.
glm::ivec3 WriteVoxels(const std::string& ovg, const std::string& out) {
  ProjectIO::Project project = ProjectIO::OpenProject(ovg);
  const uint64_t bytes = 64 + 2 * Raster::GetPaddedLength(Raster::R8, project.GetBlockSize());
  const Raster root =
      project.GetBlockSynchronous(0, 0, project.GetReserver().MakeReservation(bytes), false);
  const glm::ivec3 extent = project.GetUnpaddedImageDimensions();
  glm::ivec3 written(0);
  if (root.Valid() && root.GetDataType() == Raster::R8 &&
      glm::all(glm::greaterThanEqual(root.GetSize(), extent))) {
    std::ofstream file(out, std::ios::binary);
    for (int z = 0; z < extent.z; ++z)
      for (int y = 0; y < extent.y; ++y)
        file.write(reinterpret_cast<const char*>(root.GetScanLinePtr(y, z)), extent.x);
    written = extent;
  }
  project.Close();
  return written;
}

TEST_F(HostFirstView, ATwelveBitStackShowsItsRangeAndKeepsItsHighByteInEightBits) {
  WriteStacks("twelve");
  const std::string twelve = (m_fixtures / "twelve").string();
  const std::string project = Convert(ShellQuote(twelve), "twelve16");
  EXPECT_GE(std::stoi(Helper("maxgrey " + ShellQuote(Render(project, "twelve.png")))), 200);
  // Built by a running engine, as the host asks for it: 8 bits, each voxel its high byte. The
  // engine draws without pause while the conversion runs; its window is on a screen of the
  // test's own at 48 dots per inch (600 x 399), not the run's 1200 x 800.
  const std::string socket = (Home() / ".local/state/Orvanta.ipc").string();
  struct Screen {
    OvTest::PrivateDisplay display;
    bool started = display.Start("640x480x24", 48);
    ~Screen() { display.Stop(); }
  } screen;
  ASSERT_TRUE(screen.started) << "Xvfb did not start";
  OvTest::PeerProcess view({OV_HOST_PROGRAM, "view", project}, (Home() / "view.log").string());
  ASSERT_TRUE(view.Started());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(socket) && view.Running() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(socket)) << view.Output();
  const std::string request = twelve + "/page_000.tif\t" + m_fixtures.string() + "\ttwelve8\t8\t";
  const HostRun sent = RunHost("send 1 " + ShellQuote(request));
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_NE(sent.out.find("Finished creating project."), std::string::npos) << sent.out;
  view.Stop();
  screen.display.Stop();
  const std::string eight = (m_fixtures / "twelve8" / "twelve8.ovg").string();
  const std::string raw = (Home() / "twelve8.raw").string();
  const glm::ivec3 size = WriteVoxels(eight, raw);
  ASSERT_EQ(size, glm::ivec3(128, 128, 40));
  // Every voxel against numpy's high byte of the pages; and the project still opens bright,
  // its window taken from those bytes (7410 >> 8 = 28 the brightest).
  EXPECT_EQ(Helper("highbyte " + ShellQuote(raw) + " " + ShellQuote(twelve)), "0 28");
  EXPECT_GE(std::stoi(Helper("maxgrey " + ShellQuote(Render(eight, "twelve8.png")))), 200);
}

// Mesh files are in the project's unit from the first voxel's centre, whatever the voxels'
// size: a box imported just around a bright block of voxels covers the block's pixels and
// hardly more, on cubic voxels and on a confocal's (0.5 x 0.5 x 2), and a box beyond the
// volume's side is drawn there too.
TEST_F(HostFirstView, ImportedMeshesShowWhereTheirVoxelsAre) {
  for (const std::string size : {"1,1,1", "0.5,0.5,2"}) {
    SCOPED_TRACE(size);
    Helper("meshblock " + ShellQuote(m_fixtures.string()) + " " + size);
    const std::string name = size == "1,1,1" ? "block" : "confocal";
    // The confocal's volume is drawn four times as tall as wide and fills the frame's height.
    const std::string besideFile = size == "1,1,1" ? "beside.obj" : "across.obj";
    const HostRun convert =
        RunHost("convert --voxel-size " + size + " " +
                ShellQuote((m_fixtures / "block.tif").string()) + " " +
                ShellQuote((m_fixtures / (name + ".ovg")).string()));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string project = (m_fixtures / name / (name + ".ovg")).string();
    const std::string bare = Window(project, name + ".png");
    const HostRun import = RunHost("meshes " + ShellQuote(project) + " import " +
                                   ShellQuote((m_fixtures / "around.obj").string()) + " " +
                                   ShellQuote((m_fixtures / besideFile).string()));
    ASSERT_EQ(import.status, 0) << import.err;
    ASSERT_EQ(import.out, "2 meshes\n");
    const std::string meshes = Window(project, name + "-meshes.png");

    const std::string measured =
        Helper("meshcover " + ShellQuote(bare) + " " + ShellQuote(meshes));
    std::printf("voxel %s: covered, around, beside %s\n", size.c_str(), measured.c_str());
    std::istringstream in(measured);
    double covered = 0.0, around = 0.0, beside = 0.0;
    in >> covered >> around >> beside;
    EXPECT_GE(covered, 0.98) << measured;
    // Two voxels larger on every side and nearer the eye: about a quarter more pixels.
    EXPECT_LE(around, 1.5) << measured;
    EXPECT_GE(beside, 0.1) << measured;
  }
}

// A nuclei mesh that skimage's marching cubes wrote in um from the stack's truth covers the
// nuclei in the window, on a fine confocal's voxels (0.2 x 0.2 x 1) and a coarse one's
// (0.65 x 0.65 x 4, 30 planes: 120 um padded to 128), and a Vaa3D marker file of their centres
// lands in them.
TEST_F(HostFirstView, CalibratedNucleiMeshesAndMarkersLandOnTheNuclei) {
  struct Stack {
    std::string name, voxel, shape, padded;
  };
  for (const Stack& s : {Stack{"fine", "0.2,0.2,1", "40,256,256", "256 256 40"},
                         Stack{"coarse", "0.65,0.65,4", "30,128,128", "128 128 32"}}) {
    SCOPED_TRACE(s.name);
    const std::string base = (m_fixtures / s.name).string();
    Helper("nuclei " + ShellQuote(m_fixtures.string()) + " " + s.name + " " + s.voxel + " " +
           s.shape);
    const std::string project = Convert(ShellQuote(base + ".tif"), s.name);
    const HostRun info = RunHost("info " + ShellQuote(project));
    EXPECT_NE(info.out.find("padded size: " + std::string(s.padded) + "\n"), std::string::npos);
    std::string padded = s.padded;
    std::replace(padded.begin(), padded.end(), ' ', ',');
    const std::string bare = Window(project, s.name + ".png");
    const HostRun import =
        RunHost("meshes " + ShellQuote(project) + " import " + ShellQuote(base + ".obj"));
    ASSERT_EQ(import.status, 0) << import.err;
    const std::string meshes = Window(project, s.name + "-meshes.png");
    const std::string measured =
        Helper("nucleicover " + ShellQuote(bare) + " " + ShellQuote(meshes));
    std::printf("%s (%s um): covered, spill, nuclei pixels %s\n", s.name.c_str(), s.voxel.c_str(),
                measured.c_str());
    std::istringstream in(measured);
    double covered = 0.0, spill = 1.0;
    int pixels = 0;
    in >> covered >> spill >> pixels;
    // The nuclei's bright rims stand a little beyond their half-maximum surface, and the
    // mesh's highlights are not all red.
    EXPECT_GE(pixels, 500) << measured;
    EXPECT_GE(covered, 0.85) << measured;
    EXPECT_LE(spill, 0.25) << measured;

    const HostRun marked = RunHost("counts " + ShellQuote(project) + " --import-vaa3d " +
                                   ShellQuote(base + ".marker"));
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, "9 points\n");
    ASSERT_EQ(
        RunHost("counts " + ShellQuote(project) + " --export " + ShellQuote(base + "-points.csv"))
            .status,
        0);
    EXPECT_EQ(Helper("markers " + ShellQuote(base + "-points.csv") + " " +
                     ShellQuote(base + ".truth.npy") + " " + s.voxel + " " + padded),
              "9 9");
  }
}

}  // namespace
