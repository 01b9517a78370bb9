// The host program's render command on the X server of the test run: pictures of the sample
// project checked with pngcheck, djpeg, PIL and tifffile, equal runs giving equal files, and
// the refusals with their one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "projectfileio/projectio.h"
#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

class HostRender : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const HostRun sample = RunHost("sample " + ShellQuote((Home() / "s" / "s.ovg").string()));
    ASSERT_EQ(sample.status, 0) << sample.err;
    m_project = ShellQuote((Home() / "s" / "s").string());
  }

  // Renders the sample into `name` under HOME with `options`; the picture's path.
  std::string Render(const std::string& name, const std::string& options = "--size 640x480") {
    const std::string out = (Home() / name).string();
    const HostRun run = RunHost("render " + m_project + " " + ShellQuote(out) + " " + options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out + "\n");
    return out;
  }

  // The user's settings file (the first run writes it with the shipped defaults), one line of
  // it replaced.
  void ReplaceSetting(const std::string& line, const std::string& replacement) {
    const std::filesystem::path config = Home() / ".local/share/Orvanta/config.xml";
    std::string text = OvTest::ReadFile(config);
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, line.size(), replacement);
    OvTest::WriteFile(config, text);
  }

  // PIL's view of a picture: "WxH lit corners" with lit the share of pixels that are not
  // black and corners the largest value in the four 32 x 32 corners.
  static std::string Measure(const std::string& path) {
    std::string out;
    EXPECT_EQ(OvTest::RunPython("import numpy as np\n"
                                "from PIL import Image\n"
                                "a = np.asarray(Image.open('" +
                                    path +
                                    "').convert('RGB'))\n"
                                    "h, w = a.shape[:2]\n"
                                    "lit = (a.max(axis=2) > 0).mean()\n"
                                    "c = max(a[:32, :32].max(), a[:32, -32:].max(), "
                                    "a[-32:, :32].max(), a[-32:, -32:].max())\n"
                                    "print('%dx%d %.4f %d' % (w, h, lit, c))\n",
                                &out),
              0)
        << out;
    return out;
  }

  std::string m_project;
};

// With stderr a file the render's progress comes as lines while the engine starts and the
// blocks arrive: the share of the blocks the view wants that are on the card (the sample's
// finest level at 640 x 480: its 64 blocks less the empty ones), their rate, the time it has
// run and the time left.
TEST_F(HostRender, ALogShowsTheBlocksArriving) {
  OvTest::ScopedEnv env;
  env.Set("ORVANTA_PROGRESS_SECONDS", "0.05");
  const std::string out = (Home() / "logged.png").string();
  const HostRun run = RunHost("render " + m_project + " " + ShellQuote(out) + " --size 640x480");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, out + "\n");
  std::istringstream lines(run.err);
  std::string line, last;
  int shown = 0, counted = 0, partly = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("render: ", 0) != 0) continue;
    ++shown;
    last = line;
    // While the engine starts there is nothing to count yet.
    if (line.rfind("render: working", 0) == 0) continue;
    const double percent = std::atof(line.c_str() + 8);
    EXPECT_GE(percent, 0.0) << line;
    EXPECT_LE(percent, 100.0) << line;
    partly += percent > 0.0 && percent < 100.0;
    counted += line.find(" blocks/s, elapsed ") != std::string::npos &&
               line.find(", remaining ") != std::string::npos;
  }
  EXPECT_GE(shown, 2) << run.err;
  EXPECT_GE(counted, 1) << run.err;
  EXPECT_EQ(last.rfind("render: 100.0%", 0), 0u) << run.err;
  EXPECT_EQ(OvTest::WithoutProgress(run.err), "");
  const HostRun quiet =
      RunHost("render -q " + m_project + " " + ShellQuote(out) + " --size 320x240");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// Ctrl-C at random times while the engine starts and the blocks arrive: no picture is
// written, an earlier file at OUT keeps its bytes, and the command says "interrupted" in one
// line and exits 130.
TEST_F(HostRender, AnInterruptedRenderKeepsTheEarlierPicture) {
  OvTest::WriteFile(Home() / "r" / "earlier.png", "an earlier picture\n");
  bool passed = false;
  const std::string out = OvTest::InterruptHost(
      10, (Home() / "r").string(),
      "render " + m_project + " " + ShellQuote((Home() / "r" / "earlier.png").string()) +
          " --size 640x480",
      passed);
  EXPECT_TRUE(passed) << out;
  std::printf("%s", out.c_str());
}

TEST_F(HostRender, ThePictureShowsTheVolumeAndIsTheSameEachTime) {
  const std::string png = Render("out.png");
  std::string check;
  ASSERT_EQ(OvTest::RunCommand("pngcheck " + ShellQuote(png), &check), 0) << check;
  EXPECT_NE(check.find("640x480, 24-bit RGB, non-interlaced"), std::string::npos) << check;
  EXPECT_NE(check.find("OK"), std::string::npos) << check;
  const std::string measured = Measure(png);
  double lit = 0;
  int corners = -1, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(measured.c_str(), "%dx%d %lf %d", &w, &h, &lit, &corners), 4) << measured;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_GE(lit, 0.01) << measured;
  EXPECT_EQ(corners, 0) << measured;

  // A second run gives the same bytes; another view another picture.
  const std::string again = Render("again.png");
  EXPECT_EQ(OvTest::ReadFile(png), OvTest::ReadFile(again));
  EXPECT_EQ(OvTest::ReadFile(png), OvTest::ReadFile(Render("x.png", "--size 640x480 --view x")));
  EXPECT_NE(OvTest::ReadFile(png), OvTest::ReadFile(Render("z.png", "--size 640x480 --view z")));

  // TIFF holds the same pixels, top row first; JPEG decodes.
  const std::string tif = Render("out.tif");
  std::string same;
  EXPECT_EQ(OvTest::RunPython("import numpy as np, tifffile\n"
                              "from PIL import Image\n"
                              "t = tifffile.imread('" +
                                  tif +
                                  "')\n"
                                  "p = np.asarray(Image.open('" +
                                  png +
                                  "'))\n"
                                  "print(t.shape == p.shape and bool((t == p).all()))\n",
                              &same),
            0);
  EXPECT_EQ(same, "True\n");
  const std::string jpg = Render("out.jpeg", "--size 64x48");
  std::string header;
  EXPECT_EQ(OvTest::RunCommand("djpeg -pnm " + ShellQuote(jpg) + " | head -c 9", &header), 0);
  EXPECT_EQ(header, "P6\n64 48\n");
}

TEST_F(HostRender, AnEmptyVolumeIsBlack) {
  // A project of zero voxels: 8-bit, blocks of 16, height 1.
  {
    ProjectIO::Project project = ProjectIO::CreateProject((Home() / "zero").string(), "zero");
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(16), 1, 1);
    for (int block = 0; block < 9; ++block)
      ASSERT_TRUE(project.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(16)), 0, block,
                                   MemoryReservation(), false));
    project.FinilizeConversion();
    project.Close();
  }
  m_project = ShellQuote((Home() / "zero" / "zero").string());
  const std::string png = Render("zero.png", "--size 64x48");
  EXPECT_EQ(Measure(png), "64x48 0.0000 0\n");
}

// A uniformly bright box of `size` voxels, each `voxel` large: one block, nothing padded.
std::string MakeBrightBox(const std::filesystem::path& folder, const glm::ivec3& size,
                          const glm::vec3& voxel) {
  ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), "box");
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, size, 1, 0);
  Raster raster = Raster::ConstructEmpty(Raster::R8, size);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) std::memset(raster.GetScanLinePtr(y, z), 200, size_t(size.x));
  EXPECT_TRUE(project.AddBlock(raster, 0, 0, MemoryReservation(), false));
  project.FinilizeConversion();
  project.SetVoxelSize(voxel);
  project.Close();
  return (folder / "box" / "box.ovg").string();
}

struct BoxCase {
  glm::ivec3 size;
  glm::vec3 voxel;
  bool isotropic;  // the "forceIsotropicity" setting (shipped on): the voxel size shapes the box
};

class HostRenderAim : public HostRender, public ::testing::WithParamInterface<BoxCase> {};

// Every view of a bright box at two picture shapes: the lit region's centre is the picture's
// centre (within 2 % of each side), no side of it touches the picture's edge, and its sides
// keep the proportions of the box's face seen (voxel aspect included).
TEST_P(HostRenderAim, EveryViewLooksAtTheBoxCentre) {
  const BoxCase& c = GetParam();
  const std::string box = MakeBrightBox(Home(), c.size, c.voxel);
  if (!c.isotropic) {
    // The first settings file holds the shipped defaults; the setting is switched off in it.
    ASSERT_EQ(RunHost("info " + ShellQuote(box)).status, 0);
    ReplaceSetting("<bool name=\"forceIsotropicity\" value=\"True\" />",
                   "<bool name=\"forceIsotropicity\" value=\"False\" />");
  }
  // With the setting on, each side is drawn at its physical length.
  const glm::vec3 world = glm::vec3(c.size) * (c.isotropic ? c.voxel : glm::vec3(1.0f));
  // The views and, for each, the box's sides across and up the picture.
  const char thinnest = world.x <= world.y && world.x <= world.z ? 'x'
                        : world.y <= world.z                     ? 'y'
                                                                 : 'z';
  const auto across = [&](char view) {
    view = view == 'a' ? thinnest : view;
    return view == 'x'   ? glm::vec2(world.y, world.z)
           : view == 'y' ? glm::vec2(world.x, world.z)
                         : glm::vec2(world.x, world.y);
  };
  std::string pictures;
  std::vector<std::pair<std::string, glm::vec2>> expected;
  for (const char* view : {"auto", "x", "y", "z"})
    for (const char* size : {"400x300", "240x360"}) {
      const std::string name = std::string(view) + "-" + size + ".png";
      const HostRun run =
          RunHost("render " + ShellQuote(box) + " " + ShellQuote((Home() / name).string()) +
                  " --size " + size + " --view " + view);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(OvTest::WithoutProgress(run.err), "") << name;
      pictures += "'" + (Home() / name).string() + "',";
      expected.emplace_back(name, across(view[0]));
    }
  // Per picture: the lit region's centre off the picture's centre as shares of its sides,
  // whether it touches an edge, and its width over its height.
  std::string out;
  ASSERT_EQ(OvTest::RunPython("import numpy as np\n"
                              "from PIL import Image\n"
                              "for p in [" +
                                  pictures +
                                  "]:\n"
                                  "    a = np.asarray(Image.open(p).convert('L'))\n"
                                  "    h, w = a.shape\n"
                                  "    ys, xs = np.nonzero(a > 20)\n"
                                  "    x0, x1, y0, y1 = xs.min(), xs.max() + 1, ys.min(), "
                                  "ys.max() + 1\n"
                                  "    edge = x0 == 0 or y0 == 0 or x1 == w or y1 == h\n"
                                  "    print('%.4f %.4f %d %.4f' % ((x0 + x1 - w) / 2 / w, "
                                  "(y0 + y1 - h) / 2 / h, edge, (x1 - x0) / (y1 - y0)))\n",
                              &out),
            0)
      << out;
  std::istringstream lines(out);
  for (const auto& [name, sides] : expected) {
    SCOPED_TRACE(name);
    double dx = 1, dy = 1, ratio = 0;
    int edge = 1;
    ASSERT_TRUE(lines >> dx >> dy >> edge >> ratio) << out;
    EXPECT_LE(std::abs(dx), 0.02);
    EXPECT_LE(std::abs(dy), 0.02);
    EXPECT_EQ(edge, 0);
    // Straight down an axis the outline is the near face, which has the box's proportions
    // (pixel edges aside).
    EXPECT_NEAR(ratio, sides.x / sides.y, 0.03 * sides.x / sides.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, HostRenderAim,
                         ::testing::Values(BoxCase{{140, 100, 60}, {1, 1, 3}, false},
                                           BoxCase{{40, 200, 90}, {1, 1, 3}, false},
                                           BoxCase{{40, 200, 90}, {1, 1, 3}, true},
                                           BoxCase{{256, 256, 60}, {0.5f, 0.5f, 2}, true},
                                           BoxCase{{120, 60, 40}, {0.3f, 0.7f, 1.9f}, true}));

// The picture the README's run command makes: the demo's whole volume (its noise floor is
// lit too) inside the picture, in its middle; neither command says anything on stderr.
// The demo opens with its threshold above the noise floor, so its blobs are what is lit:
// they lie inside the picture, and their peaks sit where the peaks of a maximum projection
// of the pages put them when the volume's centre is the picture's centre (the helper allows
// a mirrored axis).
TEST_F(HostRender, TheDemoPictureShowsTheWholeVolume) {
  OvTest::ScopedEnv env;
  env.Set("TMPDIR", Home().string());
  const HostRun demo = RunHost("demo");
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_EQ(OvTest::WithoutProgress(demo.err), "");
  const size_t at = demo.out.find("demo folder: ");
  ASSERT_NE(at, std::string::npos) << demo.out;
  const std::string folder = demo.out.substr(at + 13, demo.out.find('\n', at) - at - 13);
  m_project = ShellQuote(folder + "/demo/demo.ovg");
  const std::string png = Render("demo.png", "--size 640x480");
  std::string out;
  ASSERT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 " +
                    ShellQuote(std::string(OV_TEST_SOURCE_DIR) + "/tools/firstview.py") + " aim " +
                    ShellQuote(png) + " " + ShellQuote(folder) + "/slice_*.tif 2>&1",
                &out),
            0)
      << out;
  EXPECT_EQ(out, "True True True 12 12\n");
}

// A view that wants more blocks than the card's budget holds (the sample's finest level at a
// card of kCardKiB, just short of what it needs at 640 x 480): which of them reached the card
// used to depend on the order the reads finished in, and four runs gave three pictures (the
// root alone, or 56 of the 64 finest blocks, not always the same ones). Now every run draws
// the coarser level that fits, says so, and writes the same file, a picture of the volume
// rather than a black one.
TEST_F(HostRender, AViewBeyondTheCardsBudgetGivesEqualFiles) {
  constexpr int kCardKiB = 23552;
  // The first run leaves the user's settings file; the card is made small in it. The card's
  // size is measured against the sample drawn as a cube: in its physical shape (a column four
  // times as tall as wide) the view wants fewer of its finest blocks.
  Render("settings.png");
  ReplaceSetting("<bool name=\"forceIsotropicity\" value=\"True\" />",
                 "<bool name=\"forceIsotropicity\" value=\"False\" />");
  const std::string full = Render("full.png");
  ReplaceSetting("<int name=\"freeVideoMemoryKiB\" value=\"0\" />",
                 "<int name=\"freeVideoMemoryKiB\" value=\"" + std::to_string(kCardKiB) + "\" />");
  std::string first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const std::string out = (Home() / ("small" + std::to_string(run) + ".png")).string();
    const HostRun r =
        RunHost("--verbose render " + m_project + " " + ShellQuote(out) + " --size 640x480");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("W: The blocks this view wants at level 2 do not fit the video memory "
                         "budget; the picture is drawn down to level 1."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Drew 8 blocks: level 1 x 8"), std::string::npos) << r.err;
    if (run == 0)
      first = OvTest::ReadFile(out);
    else
      EXPECT_TRUE(OvTest::ReadFile(out) == first) << "run " << run << " differs from the first";
  }
  const std::string measured = Measure((Home() / "small0.png").string());
  double lit = 0;
  int corners = -1, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(measured.c_str(), "%dx%d %lf %d", &w, &h, &lit, &corners), 4) << measured;
  EXPECT_GE(lit, 0.01) << measured;
  EXPECT_FALSE(OvTest::ReadFile(full) == first) << "the coarser level looks like the finest";
}

// A card whose free memory is short of the reserve the driver keeps for reads (here six of
// the sample's blocks) refuses every read past the root, as a card that an older default or
// another program left small does: the render draws the levels that fit, says so, and ends,
// rather than waiting for blocks that can never arrive until its bound of 120 s refuses it.
TEST_F(HostRender, ACardWithNoRoomForReadsDrawsWhatFits) {
  Render("settings.png");
  ReplaceSetting("<int name=\"freeVideoMemoryKiB\" value=\"0\" />",
                 "<int name=\"freeVideoMemoryKiB\" value=\"1536\" />");
  const std::string out = (Home() / "small.png").string();
  const auto start = std::chrono::steady_clock::now();
  const HostRun run =
      RunHost("--verbose render " + m_project + " " + ShellQuote(out) + " --size 640x480");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_NE(run.err.find("do not fit the video memory budget; the picture is drawn down to"),
            std::string::npos)
      << run.err;
  const std::string measured = Measure(out);
  double lit = 0;
  int corners = -1, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(measured.c_str(), "%dx%d %lf %d", &w, &h, &lit, &corners), 4) << measured;
  EXPECT_GE(lit, 0.01) << measured;
}

TEST_F(HostRender, RefusalsGiveOneLine) {
  OvTest::WriteFile(Home() / "plain.txt", "not a project");
  const std::string plain = (Home() / "plain.txt").string();
  const std::string out = ShellQuote((Home() / "refused.png").string());
  struct Case {
    std::string args;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"render " + ShellQuote(plain) + " " + out, 1,
       "orvanta render: not a project: " + plain + "\n"},
      {"render " + m_project + " " + out + " --size 0x5", 2,
       "orvanta render: --size takes WxH with each side 1 to 8192\n"},
      {"render " + m_project + " " + out + " --size 8193x5", 2,
       "orvanta render: --size takes WxH with each side 1 to 8192\n"},
      {"render " + m_project + " " + out + " --view w", 2,
       "orvanta render: --view takes auto, x, y or z\n"},
      {"render " + m_project + " " + ShellQuote((Home() / "out.bmp").string()), 2,
       "orvanta render: OUT must end in .png, .jpg, .jpeg, .tif or .tiff\n"},
      {"render " + m_project, 2, ""},
      {"render " + m_project + " " + ShellQuote((Home() / "plain.txt" / "x.png").string()), 1,
       "orvanta render: could not write " + (Home() / "plain.txt" / "x.png").string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.status, c.status);
    if (!c.line.empty()) {
      EXPECT_EQ(run.err, c.line);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Home() / "refused.png"));

  // Without a display, or with one that never answers: one line, exit 1, and only the
  // first says to start one.
  const struct {
    const char* env;
    const char* line;
  } displays[] = {
      {"env -u DISPLAY ", "orvanta render: no OpenGL display; run it under xvfb-run\n"},
      {"env DISPLAY=:65000 ", "orvanta render: no window can be opened: "},
  };
  for (const auto& display : displays) {
    SCOPED_TRACE(display.env);
    OvTest::TempDir dir;
    std::string ignored;
    const int status =
        OvTest::RunCommand(std::string(display.env) + OV_HOST_PROGRAM + " render " + m_project +
                               " " + out + " 2>" + ShellQuote((dir / "err").string()),
                           &ignored);
    EXPECT_EQ(status, 1);
    const std::string err = OvTest::ReadFile(dir / "err");
    EXPECT_EQ(err.rfind(display.line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace

namespace {

// The scale bar, when the setting is on, lies in the lower-left quarter of the picture and
// nowhere else.
TEST_F(HostRender, TheScaleBarChangesOnlyTheLowerLeftQuarter) {
  const std::string plain = Render("plain.png");
  // The first run left the user's settings file; turn the scale bar on in it.
  std::filesystem::path config;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
    if (entry.path().filename() == "config.xml") config = entry.path();
  ASSERT_FALSE(config.empty());
  std::string text = OvTest::ReadFile(config);
  const std::string off = "name=\"renderScaleBar\" value=\"False\"";
  const size_t at = text.find(off);
  ASSERT_NE(at, std::string::npos) << config;
  text.replace(at, off.size(), "name=\"renderScaleBar\" value=\"True\"");
  OvTest::WriteFile(config, text);
  const std::string bar = Render("bar.png");
  std::string where;
  ASSERT_EQ(OvTest::RunPython("import numpy as np\n"
                              "from PIL import Image\n"
                              "a = np.asarray(Image.open('" +
                                  plain +
                                  "')).astype(int)\n"
                                  "b = np.asarray(Image.open('" +
                                  bar +
                                  "')).astype(int)\n"
                                  "d = np.abs(a - b).max(axis=2) > 0\n"
                                  "h, w = d.shape\n"
                                  "inside = d[h // 2:, :w // 2].sum()\n"
                                  "print(inside > 0, d.sum() == inside)\n",
                              &where),
            0)
      << where;
  EXPECT_EQ(where, "True True\n");
}

}  // namespace
