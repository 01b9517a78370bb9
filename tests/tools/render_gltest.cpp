// The host program's render command on the X server of the test run: pictures of the sample
// project checked with pngcheck, djpeg, PIL and tifffile, equal runs giving equal files, and
// the refusals with their one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    if (!c.line.empty()) EXPECT_EQ(run.err, c.line);
  }
  EXPECT_FALSE(std::filesystem::exists(Home() / "refused.png"));

  // Without a display: one line, exit 1.
  OvTest::TempDir dir;
  std::string ignored;
  const int status =
      OvTest::RunCommand("env -u DISPLAY " + std::string(OV_HOST_PROGRAM) + " render " + m_project +
                             " " + out + " 2>" + ShellQuote((dir / "err").string()),
                         &ignored);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(OvTest::ReadFile(dir / "err"),
            "orvanta render: no OpenGL display; run it under xvfb-run\n");
}

}  // namespace
