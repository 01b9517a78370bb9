// The host program as a user runs it: exit codes and the one-line errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/hostrun.h"
#include "support/microscopestack.h"
#include "support/python.h"
#include "support/sourcefixtures.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;

int CountLines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(HostProgram, BadInputGivesOneLineAndANonZeroExit) {
  struct Case {
    const char* args;
    int status;
    const char* mentions;
  } cases[] = {
      {"frobnicate", 2, "unknown command 'frobnicate'"},
      {"info /definitely/not/here.ovg", 1, "/definitely/not/here.ovg"},
      {"info", 2, "usage"},
      {"version extra", 2, "takes no arguments"},
      {"demo extra", 2, "takes no arguments"},
      // A project that is not there: the one line, the engine's assertions only in its log.
      {"request /definitely/not/here.ovg", 1, "no such project: /definitely/not/here.ovg"},
      {"sign /definitely/not/here.ovg", 1, "no such project: /definitely/not/here.ovg"},
      {"sign --custom-key /definitely/not/here.ovg", 1,
       "no such project: /definitely/not/here.ovg"},
  };
  for (const auto& c : cases) {
    HostRun r = RunHost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(CountLines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST(HostProgram, VersionAndDemoSucceed) {
  HostRun v = RunHost("version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("Orvanta ", 0), 0u) << v.out;
  // The demo keeps its series: it goes into a folder of the test's own, removed afterwards,
  // so that repeated runs do not fill the machine's temporary folder.
  OvTest::TempDir tmp;
  OvTest::ScopedEnv env;
  env.Set("TMPDIR", tmp.Str());
  HostRun d = RunHost("demo");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("demo finished"), std::string::npos) << d.out;
}

class HostProject : public OvTest::TempHomeTest {};

TEST_F(HostProject, SampleThenInfo) {
  const std::string dir = Home().string();
  HostRun s = RunHost("sample " + dir + "/s.ovg");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, dir + "/s/s.ovg\n");
  // Information lines only with --verbose; warnings and errors always.
  EXPECT_EQ(s.err.find("I: "), std::string::npos) << s.err;
  HostRun verbose = RunHost("--verbose sample " + dir + "/v.ovg");
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("I: "), std::string::npos);
  HostRun i = RunHost("info " + dir + "/s");
  ASSERT_EQ(i.status, 0) << i.err;
  const std::string expected = "project: " + dir +
                               "/s/s.ovg\nformat: ovg\nversion: 2\nflags: 0x0\nstatus: "
                               "PS_VALID\ndata type: 8-Bit\nchannels: 1\ntime points: 1\nblock "
                               "size: 64 64 64\npyramid height: 2\nblocks per time point: "
                               "73\nsize: 256 256 256\npadded size: 256 256 256\nvoxel "
                               "size: 0.5 0.5 2\nvoxel unit: \xCE\xBCm\nproject hash: ";
  ASSERT_EQ(i.out.substr(0, expected.size()), expected);
  EXPECT_EQ(i.out.size(), expected.size() + 45);
  // Refusals name the file looked for, with the command's prefix; the project file of the
  // sample's folder is pointed at.
  struct Refused {
    std::string given, err;
  } refused[] = {
      {dir + "/none", "orvanta info: no project at " + dir + "/none\n"},
      {dir + "/s.ovg", "orvanta info: no project at " + dir + "/s.ovg; `orvanta sample` wrote " +
                           dir + "/s/s.ovg\n"},
      {dir + "/none.ovg", "orvanta info: no project at " + dir + "/none.ovg\n"},
  };
  for (const Refused& r : refused) {
    HostRun none = RunHost("info " + r.given);
    EXPECT_EQ(none.status, 1) << r.given;
    EXPECT_EQ(none.err, r.err);
  }
}

// A project that another program holds open (a window showing it): its database does not
// open here, and `info` says so in one line instead of printing voxels of 1, the unit "??"
// and the padded size as the project's; once the holder lets go it prints them again.
TEST_F(HostProject, InfoRefusesAProjectWhoseDatabaseAnotherProgramHolds) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  {
    std::shared_ptr<ProjectIO::ProjectImplInterface> holder =
        ProjectIO::OpenProjectImplementation(project);
    ASSERT_TRUE(holder && holder->GetDBAccessor().IsOpen());
    HostRun held = RunHost("info " + project);
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.out, "");
    EXPECT_EQ(held.err,
              "orvanta info: the project is open in another process (an Orvanta window or "
              "command); close it there and try again: " +
                  project + "\n");
  }
  // The holder's closing packs its database, maybe on a worker: asked again until it is done.
  HostRun free;
  OvTest::WaitUntil([&] {
    free = RunHost("info " + project);
    return free.status == 0;
  });
  ASSERT_EQ(free.status, 0) << free.err;
  EXPECT_NE(free.out.find("\nvoxel size: 0.5 0.5 2\nvoxel unit: \xCE\xBCm\n"), std::string::npos)
      << free.out;
}

// Counting points through the host: a CSV imported into the sample project and exported
// again (as JSON and CSV), a Vaa3D list, and the one-line failures.
TEST_F(HostProject, CountsExportAndImport) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "in.csv", "color,x,y,z\nRed,1,2,3\nGreen,-4,5,6\n");
  HostRun in = RunHost("counts " + project + " --import " + dir + "/in.csv");
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "2 points\n");
  HostRun out = RunHost("counts " + project + " --export " + dir + "/out.json");
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "2 points\n");
  EXPECT_EQ(
      OvTest::RunCommand("jq -e '.countingPoints | length == 2' " + dir + "/out.json >/dev/null"),
      0);
  // Both directions read the project's frame (centred, physical units): an export imported
  // again gives the same file, and the stored records are in voxels (voxel size 0.5, 0.5, 2).
  ASSERT_EQ(RunHost("counts " + project + " --export " + dir + "/out.csv").status, 0);
  EXPECT_EQ(OvTest::ReadFile(Home() / "out.csv"),
            "color,x,y,z\nRed,1.000000,2.000000,3.000000\nGreen,-4.000000,5.000000,6.000000\n");
  ASSERT_EQ(RunHost("counts " + project + " --import " + dir + "/out.csv").status, 0);
  ASSERT_EQ(RunHost("counts " + project + " --export " + dir + "/again.csv").status, 0);
  EXPECT_EQ(OvTest::ReadFile(Home() / "again.csv"), OvTest::ReadFile(Home() / "out.csv"));
  OvTest::WriteFile(Home() / "list.marker", "#x,y,z,r,shape\n10,20,30,1,0\n");
  HostRun vaa3d = RunHost("counts " + project + " --import-vaa3d " + dir + "/list.marker");
  ASSERT_EQ(vaa3d.status, 0) << vaa3d.err;
  EXPECT_EQ(vaa3d.out, "1 points\n");

  OvTest::WriteFile(Home() / "bad.csv", "color,x,y,z\nRed,abc,2,3\n");
  struct Case {
    std::string args;
    int status;
  };
  for (const Case& c : {Case{"counts " + project + " --import " + dir + "/bad.csv", 1},
                        Case{"counts " + project + " --export " + dir + "/no/dir/x.csv", 1},
                        Case{"counts " + dir + "/none --export " + dir + "/x.csv", 1},
                        Case{"counts " + project + " --export " + dir + "/x.txt", 2},
                        Case{"counts " + project, 2}}) {
    HostRun r = RunHost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err.rfind("orvanta counts: ", 0) == 0 ||
                  r.err.find("orvanta counts: ") != std::string::npos,
              true)
        << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // The failed import changed nothing.
  ASSERT_EQ(RunHost("counts " + project + " --export " + dir + "/after.csv").status, 0);
  EXPECT_EQ(CountLines(OvTest::ReadFile(Home() / "after.csv")), 2);
}

// While another process (a window) has the project open it holds the project's database:
// an export or import is refused with one line that says so, and nothing is written.
TEST_F(HostProject, CountsRefusedWhileTheProjectIsOpenElsewhere) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "in.csv", "color,x,y,z\nRed,1,2,3\n");
  {
    ProjectIO::Project open = ProjectIO::OpenProject(project);
    ASSERT_EQ(open.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_TRUE(open.GetDBAccessor().IsOpen());
    for (const char* operation : {" --export ", " --import "}) {
      SCOPED_TRACE(operation);
      const std::string file = std::strcmp(operation, " --export ") == 0 ? "/out.csv" : "/in.csv";
      const HostRun r = RunHost("counts " + project + operation + dir + file);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                "orvanta counts: the project is open in another process (an Orvanta window or "
                "command); close it there and try again: " +
                    project + "\n");
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(Home() / "out.csv"));
  }
  // Closed there, the same export runs.
  const HostRun after = RunHost("counts " + project + " --export " + dir + "/out.csv");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, "0 points\n");
}

// Replacing many counting points by a few gives their space back: the project's database
// archive ends within twice that of a project that only ever held the few.
TEST_F(HostProject, CountsReplacedByFewerGiveTheirSpaceBack) {
  const std::string dir = Home().string();
  const auto points = [&](const char* name, int count) {
    std::string csv = "color,x,y,z\n";
    for (int i = 0; i < count; ++i)
      csv += "Red," + std::to_string(i % 97) + "," + std::to_string(i % 89) + "," +
             std::to_string(i % 83) + "\n";
    OvTest::WriteFile(Home() / name, csv);
    return dir + "/" + name;
  };
  const std::string many = points("many.csv", 50000), few = points("few.csv", 100);
  const auto archiveBytes = [&](const std::string& name) {
    return std::filesystem::file_size(Home() / name / (name + ".ovm"));
  };
  for (const char* name : {"fresh", "replaced"})
    ASSERT_EQ(RunHost("sample " + dir + "/" + name + ".ovg").status, 0);
  ASSERT_EQ(RunHost("counts " + dir + "/fresh/fresh.ovg --import " + few).out, "100 points\n");
  ASSERT_EQ(RunHost("counts " + dir + "/replaced/replaced.ovg --import " + many).out,
            "50000 points\n");
  const uintmax_t full = archiveBytes("replaced");
  ASSERT_EQ(RunHost("counts " + dir + "/replaced/replaced.ovg --import " + few).out,
            "100 points\n");
  const uintmax_t fresh = archiveBytes("fresh"), replaced = archiveBytes("replaced");
  EXPECT_GT(full, 4 * fresh) << "the many points should show in the archive";
  EXPECT_LE(replaced, 2 * fresh) << "full " << full << ", fresh " << fresh;
  // What is left is the few points, as the fresh project holds them.
  ASSERT_EQ(RunHost("counts " + dir + "/replaced/replaced.ovg --export " + dir + "/r.csv").status,
            0);
  ASSERT_EQ(RunHost("counts " + dir + "/fresh/fresh.ovg --export " + dir + "/f.csv").status, 0);
  EXPECT_EQ(OvTest::ReadFile(Home() / "r.csv"), OvTest::ReadFile(Home() / "f.csv"));
}

// A conversion streams through its memory budget: a stack of 545 MB (8-bit, 1024 x 1024 x
// 520, about the smallest with three pyramid levels, whose blocks are a sixty-fourth of it)
// converted with `--memory 192` peaks within that budget above what a conversion of a tiny
// stack peaks at (178 MiB measured). With the default budget on a machine with memory to
// spare it takes two strips of a whole slab and builds the parents in memory: 490 MiB.
TEST_F(HostProject, ConversionPeaksWithinItsMemoryBudget) {
  const std::string dir = Home().string();
  ASSERT_EQ(OvTest::RunPythonIn(dir,
                                "import sys, os, numpy as np, tifffile\n"
                                "rng = np.random.default_rng(3)\n"
                                "floor = rng.integers(8, 24, size=(1024, 1024), dtype=np.uint8)\n"
                                "for name, pages in (('big', 520), ('tiny', 4)):\n"
                                "    os.mkdir(os.path.join(sys.argv[1], name))\n"
                                "    for z in range(pages):\n"
                                "        page = np.roll(floor, 7 * z, axis=1)\n"
                                "        page[200 + z:300 + z, 400:500] = 200\n"
                                "        tifffile.imwrite(os.path.join(sys.argv[1], name, "
                                "'p%04d.tif' % z), page)\n"),
            0);
  // Peak resident memory in KiB of one conversion, from GNU time.
  const auto peakKiB = [&](const std::string& name, const std::string& options) -> long {
    const std::string err = dir + "/" + name + ".err";
    std::string ignored;
    const int status = OvTest::RunCommand(
        "/usr/bin/time -f 'peak %M' " + std::string(OV_HOST_PROGRAM) + " --verbose convert " +
            options + " " + dir + "/" + name + " " + dir + "/" + name + "-out.ovg 2>" + err,
        &ignored);
    const std::string text = OvTest::ReadFile(err);
    EXPECT_EQ(status, 0) << text;
    const size_t at = text.rfind("peak ");
    if (at == std::string::npos) {
      ADD_FAILURE() << text;
      return 0;
    }
    // Without --memory the default budget is said in the log.
    EXPECT_EQ(text.find("Conversion budget: ") != std::string::npos, options.empty()) << text;
    return std::stol(text.substr(at + 5));
  };
  const long tiny = peakKiB("tiny", "");
  const long big = peakKiB("big", "--memory 192");
  EXPECT_LE(big - tiny, 192 * 1024) << "tiny " << tiny << " KiB, big " << big << " KiB";
  HostRun info = RunHost("info " + dir + "/big-out");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("block size: 256 256 132\npyramid height: 2\n"), std::string::npos)
      << info.out;
}

// `meshes` imports model files into a project and exports a stored mesh as OBJ.
TEST_F(HostProject, MeshesImportAndExport) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "a.OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n");
  OvTest::WriteFile(Home() / "b.txt", "v 0 0 0\n");
  HostRun in = RunHost("meshes " + project + " import " + dir + "/a.OBJ " + dir + "/b.txt");
  ASSERT_EQ(in.status, 0) << in.err;
  // stdout carries the result alone, the meshes stored; the progress and the file skipped
  // (with why) go to stderr.
  EXPECT_EQ(in.out, "1 meshes\n");
  EXPECT_NE(OvTest::WithoutProgress(in.err).find("W: Mesh file " + dir +
                                                 "/b.txt skipped: not a mesh format that is read"),
            std::string::npos)
      << in.err;
  HostRun out = RunHost("meshes " + project + " export a.OBJ " + dir + "/out.ply");
  ASSERT_EQ(out.status, 0) << out.err;
  // Files are in the project's unit (the sample's voxels are 0.5 x 0.5 x 2 um) from the first
  // voxel's centre: the file comes back as it went in, its frame named in its first line.
  const std::string physical =
      "# frame: physical, unit \xCE\xBCm, origin at the first voxel's centre, voxel size 0.5 "
      "0.5 2\n";
  EXPECT_EQ(OvTest::ReadFile(Home() / "out.obj"),
            physical +
                "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                "v 0.000000 1.000000 0.000000\nv 1.000000 1.000000 0.000000\nf 1 2 3\nf 2 4 3\n");
  // In the stored frame, the voxels from the corner: 1 um across is 2 voxels, 1 um up half a
  // plane; voxel 0's centre is 0.5.
  HostRun voxels = RunHost("meshes " + project + " export --voxel-units a " + dir + "/vox.obj");
  ASSERT_EQ(voxels.status, 0) << voxels.err;
  const std::string inVoxels =
      "# frame: voxels, the volume's voxels from its corner\n"
      "v 0.500000 0.500000 0.500000\nv 2.500000 0.500000 0.500000\n"
      "v 0.500000 2.500000 0.500000\nv 2.500000 2.500000 0.500000\nf 1 2 3\nf 2 4 3\n";
  EXPECT_EQ(OvTest::ReadFile(Home() / "vox.obj"), inVoxels);
  // A voxel-unit file of earlier builds (no frame line) is read as such with the option, and
  // a file that names its frame in that frame whatever the option.
  OvTest::WriteFile(Home() / "old.obj", inVoxels.substr(inVoxels.find('\n') + 1));
  ASSERT_EQ(
      RunHost("meshes " + project + " import --voxel-units " + dir + "/old.obj " + dir + "/vox.obj")
          .status,
      0);
  for (const char* name : {"old", "vox"}) {
    ASSERT_EQ(
        RunHost("meshes " + project + " export " + name + " " + dir + "/" + name + "2.obj").status,
        0);
    EXPECT_EQ(OvTest::ReadFile(Home() / (std::string(name) + "2.obj")),
              OvTest::ReadFile(Home() / "out.obj"))
        << name;
  }
  HostRun missing = RunHost("meshes " + project + " export none " + dir + "/x.obj");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("orvanta meshes: cannot export none"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(std::filesystem::exists(Home() / "x.obj"));
  EXPECT_EQ(RunHost("meshes " + project + " export a.OBJ").status, 2);

  // The stored names, and a mesh found by its name without the extension.
  HostRun list = RunHost("meshes " + project + " list");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "a.OBJ\nold.obj\nvox.obj\n") << list.out;
  HostRun bare = RunHost("meshes " + project + " export a " + dir + "/bare.obj");
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(OvTest::ReadFile(Home() / "bare.obj"), OvTest::ReadFile(Home() / "out.obj"));
  EXPECT_NE(missing.err.find("(stored: a.OBJ, old.obj, vox.obj)"), std::string::npos)
      << missing.err;
  EXPECT_EQ(RunHost("meshes " + project + " list extra").status, 2);
}

// An import that reads nothing stores nothing and says so: the files segmentation tools
// export (STL, PLY), a text named .obj and a file that is not there are each named with why,
// the command fails, and the project's archive stays as it was. What an import prints is what
// the project then lists.
TEST_F(HostProject, MeshesImportOfNothingFailsAndNamesEachFile) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "cell.stl", "solid cell\nendsolid cell\n");
  OvTest::WriteFile(Home() / "cell.ply", "ply\nformat ascii 1.0\nend_header\n");
  OvTest::WriteFile(Home() / "notes.obj", "these are notes\n");
  const std::filesystem::path archive = Home() / "s" / "s.ovm";
  const std::string before = OvTest::ReadFile(archive);
  HostRun none = RunHost("meshes " + project + " import " + dir + "/cell.stl " + dir +
                         "/cell.ply " + dir + "/notes.obj " + dir + "/gone.obj");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  const std::string err = OvTest::WithoutProgress(none.err);
  const std::string unsupported =
      " skipped: not a mesh format that is read (meshes are read from .obj, .fbx, .glb, .ng, "
      ".stp and .step files)\n";
  EXPECT_EQ(err, "W: Mesh file " + dir + "/cell.stl" + unsupported + "W: Mesh file " + dir +
                     "/cell.ply" + unsupported + "W: Mesh file " + dir +
                     "/notes.obj skipped: no mesh could be read and stored from it\n"
                     "W: Mesh file " +
                     dir +
                     "/gone.obj skipped: there is no such file\n"
                     "orvanta meshes: no mesh was imported from the 4 files given\n");
  EXPECT_EQ(OvTest::ReadFile(archive), before);
  EXPECT_EQ(RunHost("meshes " + project + " list").out, "");

  // Two meshes in um among them: the count is the list's.
  OvTest::WriteFile(Home() / "a.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n");
  OvTest::WriteFile(Home() / "b.obj", "v 0 0 0\nv 0 0 6\nv 0 5 0\nf 1 2 3\n");
  HostRun some = RunHost("meshes " + project + " import " + dir + "/cell.stl " + dir + "/a.obj " +
                         dir + "/b.obj");
  EXPECT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.out, "2 meshes\n");
  EXPECT_EQ(RunHost("meshes " + project + " list").out, "a.obj\nb.obj\n");
}

// A counting-point file that cannot be read whole replaces nothing: the CSVs spreadsheets of
// other locales write (";" or tabs), lines of 3 or 5 fields, a JSON document without its
// list, a coordinate that is not a finite number, a Vaa3D marker file with ";" and a Vaa3D
// point cloud are each refused with one line naming the file, the line and what it should
// hold; the project keeps its 10 points, and its archive stays byte for byte.
TEST_F(HostProject, CountsImportThatCannotReadItsFileKeepsThePoints) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  std::string ten = "color,x,y,z\n";
  for (int i = 0; i < 10; ++i)
    ten += std::string(i % 2 ? "Green" : "Blue") + "," + std::to_string(i) + ",-2.5,8\n";
  OvTest::WriteFile(Home() / "ten.csv", ten);
  ASSERT_EQ(RunHost("counts " + project + " --import " + dir + "/ten.csv").out, "10 points\n");
  const std::filesystem::path archive = Home() / "s" / "s.ovm";
  const std::string stored = OvTest::ReadFile(archive);

  const std::string csv = "expected color,x,y,z (4 fields separated by \",\"), found ";
  struct Refused {
    const char* file;
    const char* text;
    const char* option;
    std::string why;  // after "Counting file <file>"
  };
  for (const Refused& r : {
           Refused{"semicolons.csv", "color;x;y;z\nRed;1,5;2;3\n", "--import",
                   ", line 2: " + csv + "2 fields; the line is separated by \";\""},
           Refused{"tabs.csv", "color\tx\ty\tz\nRed\t1.5\t2\t3\n", "--import",
                   ", line 2: " + csv + "1 field; the line is separated by tabs"},
           Refused{"three.csv", "color,x,y,z\nRed,1,2,3\nRed,1,2\n", "--import",
                   ", line 3: " + csv + "3 fields"},
           Refused{"five.csv", "color,x,y,z\nRed,1,2,3,1\n", "--import",
                   ", line 2: " + csv + "5 fields"},
           Refused{"nan.csv", "color,x,y,z\nRed,1,nan,3\n", "--import",
                   ", line 2: the y coordinate \"nan\" is not a finite number"},
           Refused{"list.json", "{\"countingList\": [{\"color\": \"Red\", \"count\": 3}]}",
                   "--import", " has no \"countingPoints\" list"},
           Refused{"cells.marker",
                   "##x,y,z,radius,shape,name,comment, color_r,color_g,color_b\n"
                   "10;20;30;0;1;;;255;0;0\n",
                   "--import-vaa3d",
                   ", line 2: expected x,y,z[,radius,shape,name,comment,color_r,color_g,"
                   "color_b] (fields separated by \",\"), found 1 field; the line is separated "
                   "by \";\""},
           Refused{"cells.apo",
                   "##n,orderinfo,name,comment,z,x,y, pixmax,intensity,sdev,volsize,mass,,,, "
                   "color_r,color_g,color_b\n"
                   "1, ,\"\",, 25.000,30.000,10.000, 0.000,0.000,0.000,314.159,0.000,,,,255,0,0\n",
                   "--import-vaa3d",
                   " is a Vaa3D point cloud (.apo), which is not read: counting points are read "
                   "from Vaa3D marker files (x,y,z[,radius,shape,name,comment,color_r,color_g,"
                   "color_b] (fields separated by \",\")), CSV and JSON files"},
       }) {
    SCOPED_TRACE(r.file);
    OvTest::WriteFile(Home() / r.file, r.text);
    const std::string file = dir + "/" + r.file;
    const HostRun run = RunHost("counts " + project + " " + r.option + " " + file);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(OvTest::WithoutProgress(run.err), "orvanta counts: Counting file " + file + r.why +
                                                    "; the project keeps its 10 points\n");
    EXPECT_EQ(OvTest::ReadFile(archive), stored);
  }
  const HostRun after = RunHost("counts " + project + " --export " + dir + "/after.csv");
  EXPECT_EQ(after.out, "10 points\n");
  EXPECT_EQ(CountLines(OvTest::ReadFile(Home() / "after.csv")), 11);
}

// An export of an archive whose table entries are damaged holds only what was read: it goes
// to a new file with a failure that says so, never over a file that holds earlier points.
TEST_F(HostProject, CountsExportOfADamagedArchiveNeverReplacesAFile) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "ten.csv", "color,x,y,z\nRed,1,2,3\nBlue,4,5,6\n");
  ASSERT_EQ(RunHost("counts " + project + " --import " + dir + "/ten.csv").out, "2 points\n");
  ASSERT_EQ(RunHost("counts " + project + " --export " + dir + "/earlier.csv").status, 0);
  const std::string earlier = OvTest::ReadFile(Home() / "earlier.csv");
  // One bit flipped in the data of every table and log entry of the archive.
  const std::filesystem::path archive = Home() / "s" / "s.ovm";
  std::string bytes = OvTest::ReadFile(archive);
  const auto little = [&](size_t at, int n) {
    size_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v * 256 + static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // Entries as the central directory gives them: their sizes and offsets stand in its zip64
  // field (an uncompressed size, a compressed size and the local header's offset).
  int flipped = 0;
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos && at + 46 <= bytes.size();
       at = bytes.find("PK\x01\x02", at + 4)) {
    const size_t name = little(at + 28, 2), zip64 = at + 46 + name;
    const std::string entry = bytes.substr(at + 46, name);
    if (!entry.ends_with(".ldb") && !entry.ends_with(".log")) continue;
    ASSERT_EQ(little(zip64, 2), 1u) << entry;
    const size_t size = little(zip64 + 12, 8), local = little(zip64 + 20, 8);
    const size_t data = local + 30 + little(local + 26, 2) + little(local + 28, 2);
    ASSERT_LE(data + size, bytes.size()) << entry;
    if (size == 0) continue;
    bytes[data + size / 2] ^= 0x10;
    ++flipped;
  }
  ASSERT_GT(flipped, 0);
  OvTest::WriteFile(archive, bytes);

  const HostRun over = RunHost("counts " + project + " --export " + dir + "/earlier.csv");
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("is damaged (entry "), std::string::npos) << over.err;
  EXPECT_NE(over.err.find("earlier.csv is kept as it is (export to a new file"), std::string::npos)
      << over.err;
  EXPECT_EQ(OvTest::ReadFile(Home() / "earlier.csv"), earlier);
  const HostRun fresh = RunHost("counts " + project + " --export " + dir + "/salvaged.csv");
  EXPECT_EQ(fresh.status, 1);
  EXPECT_NE(fresh.err.find("salvaged.csv holds only the "), std::string::npos) << fresh.err;
  EXPECT_TRUE(std::filesystem::exists(Home() / "salvaged.csv"));
  EXPECT_EQ(OvTest::ReadFile(archive), bytes);
}

// A Vaa3D marker file's colours are the cell classes of a count: they come through an import
// and an export as the engine's classes, on a stack of 0.5 x 0.5 x 2 um voxels; markers
// outside the stack (from a file of another one) are counted in a warning; what the import
// prints is what the export then holds.
TEST_F(HostProject, CountsVaa3DMarkersKeepTheirClasses) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "cells.marker",
                    "##x,y,z,radius,shape,name,comment, color_r,color_g,color_b\n"
                    "129,129,129,3,1,,,255,0,0\n"
                    "1,1,1,3,1,a,first voxel,0,255,0\n"
                    "256,256,256,3,1,,,0,0,255\n"
                    "10,20,30,3,1,,,255,255,0\n"
                    "300,20,30,3,1,,,255,0,255\n");
  const HostRun in = RunHost("counts " + project + " --import-vaa3d " + dir + "/cells.marker");
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "5 points\n");
  EXPECT_EQ(OvTest::WithoutProgress(in.err),
            "W: Counting file " + dir +
                "/cells.marker: marker colours of no counting class were "
                "taken as the nearest: 255,0,255 as Violet (1 marker)\n"
                "W: Counting file " +
                dir +
                "/cells.marker: 1 of 5 markers lie outside the volume "
                "(256 x 256 x 256 voxels); they are kept\n");
  const HostRun out = RunHost("counts " + project + " --export " + dir + "/cells.csv");
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, "5 points\n");
  // Centred, in um: marker 129 is voxel 128 from 0, whose centre is 0.5 voxel past the middle.
  EXPECT_EQ(OvTest::ReadFile(Home() / "cells.csv"),
            "color,x,y,z\n"
            "Red,0.250000,0.250000,1.000000\n"
            "Green,-63.750000,-63.750000,-255.000000\n"
            "Blue,63.750000,63.750000,255.000000\n"
            "Yellow,-59.250000,-54.250000,-197.000000\n"
            "Violet,85.750000,-54.250000,-197.000000\n");
  // The classes come back from the exported file as they went out.
  ASSERT_EQ(RunHost("counts " + project + " --import " + dir + "/cells.csv").out, "5 points\n");
  ASSERT_EQ(RunHost("counts " + project + " --export " + dir + "/again.csv").status, 0);
  EXPECT_EQ(OvTest::ReadFile(Home() / "again.csv"), OvTest::ReadFile(Home() / "cells.csv"));
}

// On a first run, a command that reads the settings without starting the engine saves the
// shipped defaults; an empty file would leave every later engine start without its settings.
TEST_F(HostProject, FirstSettingsFileHoldsTheShippedDefaults) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::filesystem::path config = Home() / ".local/share/Orvanta/config.xml";
  for (const char* command : {"info", "verify"}) {
    SCOPED_TRACE(command);
    std::filesystem::remove(config);
    HostRun run = RunHost(std::string(command) + " " + dir + "/s/s.ovg");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string saved = OvTest::ReadFile(config);
    for (const char* name : {"name=\"webUserAgent\"", "name=\"MSAA\"", "name=\"skyboxID\""})
      EXPECT_NE(saved.find(name), std::string::npos) << name << " missing from\n" << saved;
  }
}

// Ctrl-C at random times during a conversion, once the stack is being read: the command stops
// at its next block, says "interrupted" in one line and exits 130, and leaves no project
// folder (nor the folders it made for it, nor a live database in the user's store).
TEST_F(HostProject, AnInterruptedConversionLeavesNothing) {
  const std::string dir = Home().string();
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(dir,
                                "import numpy as np, tifffile\n"
                                "v = np.random.default_rng(3).integers(0, 4000, (160, 512, "
                                "512), dtype=np.uint16)\n"
                                "tifffile.imwrite(__import__('sys').argv[1] + '/stack.tif', v)\n",
                                &out),
            0)
      << out;
  std::filesystem::create_directories(Home() / "o");
  bool passed = false;
  out = OvTest::InterruptHost(10, dir + "/o",
                              "convert " + dir + "/stack.tif " + dir + "/o/new/c.ovg", passed);
  EXPECT_TRUE(passed) << out;
  std::printf("%s", out.c_str());
}

// Every file below `folder`, by its path there, with its bytes (none when it does not exist).
std::map<std::string, std::string> SampleFilesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] =
          OvTest::ReadFile(entry.path());
  return files;
}

// `sample` onto an existing project is refused as `convert` refuses it, and with --force
// replaces it only once the sample is whole; what is in the way and is no project, a project
// another process holds open and names that are no path component are refused with one line,
// and everything stays as it was.
TEST_F(HostProject, SampleReplacesAProjectOnlyWhenAskedTo) {
  const std::string dir = Home().string();
  OvTest::WriteFile(Home() / "D" / "x" / "note.txt", "keep\n");
  ASSERT_EQ(RunHost("sample " + dir + "/D/y.ovg").status, 0);
  const std::string project = dir + "/D/y/y.ovg";
  // Two counting points, in the project's archive and backup.
  OvTest::WriteFile(Home() / "two.csv", "color,x,y,z\nRed,1,2,3\nBlue,4,5,6\n");
  ASSERT_EQ(RunHost("counts " + project + " --import " + dir + "/two.csv").out, "2 points\n");
  ASSERT_EQ(RunHost("counts " + project + " --import " + dir + "/two.csv").status, 0);
  const std::map<std::string, std::string> projectBefore = SampleFilesBelow(Home() / "D" / "y");
  ASSERT_TRUE(projectBefore.count("y.bak")) << "a backup to keep";
  const std::string live = ProjectIO::GetLiveDatabaseFolder(dir + "/D/y", "y").string();
  const std::map<std::string, std::string> liveBefore = SampleFilesBelow(live);
  // Another process holds the project's live database lock while the host runs.
  const std::string holder = "/usr/bin/python3 -c " +
                             OvTest::ShellQuote(
                                 "import fcntl, os, subprocess, sys\n"
                                 "os.makedirs(sys.argv[1], exist_ok=True)\n"
                                 "f = open(sys.argv[1] + '/LOCK', 'a+')\n"
                                 "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                 "sys.exit(subprocess.call(sys.argv[2:]))\n") +
                             " " + OvTest::ShellQuote(live) + " ";
  struct Case {
    std::string prefix;
    std::string arguments;
    int status;
    std::string line;
  } cases[] = {
      {"", "D/y.ovg", 1, "'" + dir + "/D/y' already exists (--force replaces it)"},
      {"", "D/x.ovg", 1, "'" + dir + "/D/x' already exists (--force replaces it)"},
      {"", "--force D/x.ovg", 1, "'" + dir + "/D/x' holds files that are not a project"},
      {holder, "--force D/y.ovg", 1,
       "the project is open in another process (an Orvanta window or command); close it there "
       "and try again: " +
           project},
      {"", "D/..ovg", 2, "the output must be a path ending in .ovg: 'D/..ovg'"},
      {"", "D/...ovg", 2, "the output must be a path ending in .ovg: 'D/...ovg'"},
  };
  for (const auto& c : cases) {
    OvTest::TempDir errDir;
    const std::string errFile = (errDir / "stderr").string();
    HostRun r;
    r.status = OvTest::RunCommand("cd " + OvTest::ShellQuote(dir) + " && " + c.prefix +
                                      OvTest::ShellQuote(OV_HOST_PROGRAM) + " sample " +
                                      c.arguments + " 2>" + OvTest::ShellQuote(errFile),
                                  &r.out);
    r.err = OvTest::ReadFile(errFile);
    EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.arguments;
    EXPECT_EQ(r.err, "orvanta sample: " + c.line + "\n") << c.arguments;
  }
  EXPECT_EQ(SampleFilesBelow(Home() / "D" / "x"),
            (std::map<std::string, std::string>{{"note.txt", "keep\n"}}));
  EXPECT_EQ(SampleFilesBelow(Home() / "D" / "y"), projectBefore) << "the project was written over";
  // (The holder made the live folder it locked when there was none.)
  if (liveBefore.empty()) std::filesystem::remove_all(live);
  EXPECT_EQ(SampleFilesBelow(live), liveBefore);
  EXPECT_EQ(RunHost("counts " + project + " --export " + dir + "/kept.csv").out, "2 points\n");
  // Nothing of the refused runs is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Home() / "D"),
                          std::filesystem::directory_iterator()),
            2);

  // Asked to, it replaces the project: a fresh sample without the points, its records
  // and backup gone with it.
  const HostRun forced = RunHost("sample --force " + dir + "/D/y.ovg");
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, project + "\n");
  EXPECT_EQ(RunHost("counts " + project + " --export " + dir + "/fresh.csv").out, "0 points\n");
  EXPECT_FALSE(std::filesystem::exists(Home() / "D" / "y" / "y.bak"));
  const HostRun info = RunHost("info " + project);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("voxel size: 0.5 0.5 2\n"), std::string::npos) << info.out;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Home() / "D"),
                          std::filesystem::directory_iterator()),
            2);
}

// A project file that ends within its headers is answered by `info` and `verify` with one
// line and exit 1, as other damaged files are (whose descriptions show a status that is
// not valid).
TEST_F(HostProject, TruncatedProjectFilesAreRefused) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string whole = OvTest::ReadFile(dir + "/s/s.ovg");
  for (const size_t length : {size_t(4), size_t(20), size_t(36)}) {
    const std::string name = "t" + std::to_string(length);
    OvTest::WriteFile(Home() / name / (name + ".ovg"), whole.substr(0, length));
    for (const char* command : {"info", "verify"}) {
      SCOPED_TRACE(std::string(command) + " " + name);
      HostRun r = RunHost(std::string(command) + " " + dir + "/" + name);
      EXPECT_EQ(r.status, 1) << r.err;
      if (length < 36) {
        EXPECT_EQ(CountLines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind(std::string("orvanta ") + command + ": not a project: " + dir + "/" +
                                  name + " (",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
      } else {
        EXPECT_NE(r.out.find("PS_CONVERSION_WAS_INTERRUPTED"), std::string::npos) << r.out;
        // Said in the command's words, not the engine's assertion.
        if (std::string(command) == "info") {
          EXPECT_EQ(r.err,
                    "orvanta info: the conversion that wrote it did not finish (it has no block "
                    "index); convert the images again\n");
        }
      }
    }
  }
}

TEST_F(HostProject, ConvertThenInfo) {
  const std::string dir = Home().string();
  std::string out;
  ASSERT_EQ(
      OvTest::RunCommand(
          "/usr/bin/python3 -c " +
              OvTest::ShellQuote("import numpy as np, tifffile\n"
                                 "v = np.arange(6 * 20 * 30, dtype=np.uint16).reshape(6, 20, 30)\n"
                                 "tifffile.imwrite('" +
                                 dir +
                                 "/s.tif', v * 7, photometric='minisblack', "
                                 "resolution=(10000, 10000), resolutionunit='CENTIMETER')\n") +
              " 2>&1",
          &out),
      0)
      << out;
  OvTest::WriteFile(dir + "/notes", "plain text, no image\n");
  const std::string outDir = dir + "/out";
  OvTest::RunCommand("mkdir -p " + OvTest::ShellQuote(outDir));
  HostRun c = RunHost("convert " + dir + "/s.tif " + outDir + "/s.ovg");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, outDir + "/s/s.ovg\n");
  // --verbose shows the engine's information lines, without their source locations.
  HostRun verbose = RunHost("-v convert " + dir + "/s.tif " + outDir + "/v.ovg");
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("I: Conversion budget: "), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find("File:"), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find("\nline:"), std::string::npos) << verbose.err;
  // stderr is a file here: never the bar, and nothing but progress lines and the one warning
  // that the file names no z spacing.
  EXPECT_EQ(OvTest::WithoutProgress(c.err),
            "W: TIFF file '" + dir +
                "/s.tif' names no z spacing: its voxels are taken to be as deep as they are wide "
                "(1 \xC2\xB5m)\n");
  EXPECT_FALSE(OvTest::ReadFile(outDir + "/s/s.ovm").empty());
  EXPECT_FALSE(std::filesystem::exists(outDir + "/s/.converting"));
  HostRun i = RunHost("info " + outDir + "/s");
  ASSERT_EQ(i.status, 0) << i.err;
  for (const char* line :
       {"data type: 16-Bit\n", "channels: 1\n", "time points: 1\n", "size: 32 20 8\n",
        "voxel size: 1 1 1\n", "voxel unit: \xCE\xBCm\n", "status: PS_VALID\n"})
    EXPECT_NE(i.out.find(line), std::string::npos) << line << i.out;

  // Refusals: one line naming the culprit, a non-zero exit, nothing changed.
  const std::string before = OvTest::ReadFile(outDir + "/s/s.ovg");
  struct Case {
    std::string args;
    std::string mentions;
  } cases[] = {
      {"convert " + dir + "/missing.tif " + outDir + "/m.ovg", dir + "/missing.tif"},
      // A folder without images.
      {"convert " + outDir + " " + outDir + "/d.ovg", "no image files in '" + outDir + "'"},
      {"convert " + dir + "/s.tif " + outDir + "/x.tiff", outDir + "/x.tiff"},
      {"convert " + dir + "/s.tif " + outDir + "/s.ovg", outDir + "/s"},
      {"convert " + dir + "/s.tif", "usage"},
      // Text in a file without an extension, which is tried as DICOM: the reader's warning
      // and its source location stay out of the one line.
      {"convert " + dir + "/notes " + outDir + "/n.ovg",
       "cannot open '" + dir + "/notes': no readable DICOM image in it"},
  };
  for (const auto& k : cases) {
    HostRun r = RunHost(k.args);
    EXPECT_NE(r.status, 0) << k.args;
    EXPECT_EQ(CountLines(r.err), 1) << k.args << ": " << r.err;
    EXPECT_NE(r.err.find(k.mentions), std::string::npos) << k.args << ": " << r.err;
  }
  EXPECT_EQ(OvTest::ReadFile(outDir + "/s/s.ovg"), before);
  // With --verbose the reader's warning is shown too; a warning names no source line.
  HostRun told = RunHost("-v convert " + dir + "/notes " + outDir + "/n.ovg");
  EXPECT_EQ(told.status, 1);
  EXPECT_NE(told.err.find("W: DICOM file " + dir +
                          "/notes is not readable; left out of the series.\n"),
            std::string::npos)
      << told.err;
  EXPECT_EQ(told.err.find("File:sources/foundation/voxels/readers/dicomseries.cpp"),
            std::string::npos)
      << told.err;

  // A conversion that fails after its project was created leaves nothing behind, so a
  // second run fails for the same reason rather than "already exists".
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " +
                               OvTest::ShellQuote("import numpy as np, tifffile\n"
                                                  "tifffile.imwrite('" +
                                                  dir +
                                                  "/t.tif', np.zeros((2, 32, 32), np.uint8), "
                                                  "tile=(16, 16))\n")),
            0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    HostRun t = RunHost("convert " + dir + "/t.tif " + outDir + "/t.ovg");
    EXPECT_EQ(t.status, 1) << t.err;
    EXPECT_EQ(t.err.find("already exists"), std::string::npos) << t.err;
    EXPECT_NE(OvTest::RunCommand("test -e " + OvTest::ShellQuote(outDir + "/t")), 0);
  }
  for (const char* name : {"/m", "/d", "/x", "/n"})
    EXPECT_NE(OvTest::RunCommand("test -e " + OvTest::ShellQuote(outDir + name)), 0) << name;
  // What a killed run left (its folder still marked as converting) is named a leftover, and
  // stays until the person removes it.
  std::filesystem::create_directories(outDir + "/k");
  OvTest::WriteFile(outDir + "/k/k.ovg", "half a project");
  OvTest::WriteFile(outDir + "/k/.converting", "");
  HostRun left = RunHost("convert " + dir + "/s.tif " + outDir + "/k.ovg");
  EXPECT_EQ(left.status, 1);
  EXPECT_EQ(left.err, "orvanta convert: '" + outDir +
                          "/k' is the leftover of an interrupted conversion: remove it (rm -r '" +
                          outDir + "/k') and convert again\n");
  EXPECT_EQ(OvTest::ReadFile(outDir + "/k/k.ovg"), "half a project");

  // Missing folders of the output are made, as `sample` makes them; a failed run removes
  // the ones it made; a file in their way is refused.
  HostRun deeper = RunHost("convert " + dir + "/s.tif " + dir + "/new/deeper/s.ovg");
  ASSERT_EQ(deeper.status, 0) << deeper.err;
  EXPECT_EQ(deeper.out, dir + "/new/deeper/s/s.ovg\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/new/deeper/s/s.ovm"));
  HostRun failed = RunHost("convert " + dir + "/t.tif " + dir + "/gone/away/t.ovg");
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/gone"));
  HostRun blocked = RunHost("convert " + dir + "/s.tif " + dir + "/s.tif/below/b.ovg");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, "orvanta convert: '" + dir + "/s.tif/below' is not a folder\n");
}

// A stack cut short (half its bytes, or its first 5,000) is refused before a project is
// made: one line naming the file, exit 1, no project folder.
TEST_F(HostProject, ConvertRefusesATiffCutShort) {
  const std::string dir = Home().string();
  std::string out;
  // An ImageJ stack names its page count; a plain one's pages name the next page.
  const std::string script =
      "import os, numpy as np, tifffile\n"
      "os.chdir('" +
      dir +
      "')\n"
      "v = (np.arange(60 * 256 * 256) % 251).astype(np.uint8).reshape(60, 256, 256)\n"
      "tifffile.imwrite('whole.tif', v, imagej=True)\n"
      "tifffile.imwrite('plain.tif', v)\n"
      "for source, cuts in (('whole', {'half': 0.5, 'head': 5000}), ('plain', {'plainhalf': "
      "0.5})):\n"
      "    data = open(source + '.tif', 'rb').read()\n"
      "    for name, cut in cuts.items():\n"
      "        end = int(len(data) * cut) if cut < 1 else cut\n"
      "        open(name + '.tif', 'wb').write(data[:end])\n";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " 2>&1", &out),
            0)
      << out;
  for (const char* name : {"half", "head", "plainhalf"}) {
    const std::string file = dir + "/" + name + ".tif";
    HostRun r = RunHost("convert " + file + " " + dir + "/" + name + ".ovg");
    EXPECT_EQ(r.status, 1) << name << ": " << r.err;
    EXPECT_EQ(CountLines(r.err), 1) << name << ": " << r.err;
    EXPECT_EQ(r.err.rfind("orvanta convert: '" + file + "' is incomplete: ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << name;
  }
  // The whole stack converts.
  HostRun whole = RunHost("convert " + dir + "/whole.tif " + dir + "/whole.ovg");
  ASSERT_EQ(whole.status, 0) << whole.err;
  HostRun i = RunHost("info " + dir + "/whole");
  EXPECT_NE(i.out.find("size: 256 256 60\n"), std::string::npos) << i.out;
}

// A series of single-slice files (16-bit PNG and TIFF with a noise floor and values at 12
// bits, 8-bit JPEG) whose third file is cut at 50 % or 99 % is refused: one line naming that
// file, exit 1, no project folder. The whole series converts.
TEST_F(HostProject, ConvertRefusesASeriesWithASliceCutShort) {
  const std::string dir = Home().string();
  std::string out;
  const std::string script =
      "import os, numpy as np, tifffile\n"
      "from PIL import Image\n"
      "rng = np.random.default_rng(7)\n"
      "y, x = np.mgrid[0:96, 0:128]\n"
      "for kind in ('png', 'jpg', 'tif'):\n"
      "    for cut in ('whole', 'half', 'most'):\n"
      "        os.makedirs(f'" +
      dir +
      "/{kind}-{cut}')\n"
      "    for z in range(5):\n"
      "        blob = 3000 * np.exp(-((x - 20 * z - 20) ** 2 + (y - 48) ** 2) / 200.0)\n"
      "        plane = (200 + rng.integers(0, 60, (96, 128)) + blob).astype(np.uint16)\n"
      "        for cut in ('whole', 'half', 'most'):\n"
      "            path = f'" +
      dir +
      "/{kind}-{cut}/s_{z:03d}.{kind}'\n"
      "            if kind == 'png':\n"
      "                Image.fromarray(plane).save(path)\n"
      "            elif kind == 'jpg':\n"
      "                Image.fromarray((plane >> 4).astype(np.uint8)).save(path, quality=90)\n"
      "            else:\n"
      "                tifffile.imwrite(path, plane)\n"
      "            if z == 2 and cut != 'whole':\n"
      "                data = open(path, 'rb').read()\n"
      "                open(path, 'wb').write(data[:int(len(data) * (0.5 if cut == 'half' else "
      "0.99))])\n";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " 2>&1", &out),
            0)
      << out;
  for (const char* kind : {"png", "jpg", "tif"}) {
    for (const char* cut : {"half", "most"}) {
      const std::string series = dir + "/" + kind + "-" + cut;
      const std::string file = series + "/s_002." + kind;
      for (const std::string& input : {series, series + "/s_000." + kind}) {
        const std::string args = input == series ? input
                                                 : input + " " + series + "/s_001." + kind + " " +
                                                       file + " " + series + "/s_003." + kind;
        HostRun r = RunHost("convert " + args + " " + dir + "/p.ovg");
        EXPECT_EQ(r.status, 1) << args << ": " << r.err;
        EXPECT_EQ(CountLines(r.err), 1) << args << ": " << r.err;
        EXPECT_EQ(r.err.rfind("orvanta convert: '" + file + "' is incomplete: ", 0), 0u)
            << args << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/p")) << args;
      }
    }
    HostRun whole = RunHost("convert " + dir + "/" + kind + "-whole " + dir + "/" + kind + ".ovg");
    ASSERT_EQ(whole.status, 0) << kind << ": " << whole.err;
    HostRun i = RunHost("info " + dir + "/" + kind);
    // Five slices: the image's size, and the block tree's, padded to the block's depth.
    EXPECT_NE(i.out.find("\nsize: 128 96 5\npadded size: 128 96 8\n"), std::string::npos)
        << kind << ": " << i.out;
    EXPECT_NE(i.out.find("status: PS_VALID\n"), std::string::npos) << kind << ": " << i.out;
  }
}

// An ImageJ stack's description gives the slice spacing and the unit; --voxel-size and
// --unit set them instead.
TEST_F(HostProject, ConvertTakesTheVoxelSizeFromImageJOrTheCommand) {
  const std::string dir = Home().string();
  std::string out;
  const std::string script =
      "import os, numpy as np, tifffile\n"
      "os.chdir('" +
      dir +
      "')\n"
      "v = np.zeros((4, 16, 24), np.uint8)\n"
      "tifffile.imwrite('ij.tif', v, imagej=True, resolution=(2.5, 2.5),"
      " metadata={'spacing': 2.5, 'unit': 'um'})\n"
      "tifffile.imwrite('plain.tif', v, photometric='minisblack')\n";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " 2>&1", &out),
            0)
      << out;
  struct Case {
    std::string options, input, size, unit;
  } cases[] = {
      {"", "ij.tif", "0.4 0.4 2.5", "\xCE\xBCm"},
      {"--voxel-size 0.5,0.5,2 ", "ij.tif", "0.5 0.5 2", "\xCE\xBCm"},
      {"--voxel-size 1,2,3 --unit nm ", "plain.tif", "1 2 3", "nm"},
      {"--unit um --voxel-size 0.25,0.25,1 ", "plain.tif", "0.25 0.25 1", "\xCE\xBCm"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string project = dir + "/c" + std::to_string(n++) + ".ovg";
    HostRun r = RunHost("convert " + c.options + dir + "/" + c.input + " " + project);
    ASSERT_EQ(r.status, 0) << c.options << r.err;
    HostRun i = RunHost("info " + r.out.substr(0, r.out.size() - 1));
    EXPECT_NE(i.out.find("voxel size: " + c.size + "\n"), std::string::npos) << c.options << i.out;
    EXPECT_NE(i.out.find("voxel unit: " + c.unit + "\n"), std::string::npos) << c.options << i.out;
  }
  for (const char* bad : {"--voxel-size 1,2", "--voxel-size 1,0,2", "--voxel-size a,b,c",
                          "--unit um", "--voxel-size"}) {
    HostRun r = RunHost(std::string("convert ") + bad + " " + dir + "/ij.tif " + dir + "/bad.ovg");
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(CountLines(r.err), 1) << bad << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad")) << bad;
  }
}

// An ImageJ stack of time points (TZCYX, as tifffile writes it) converts to its time points,
// planes and channels with its voxel size, every voxel of every time point tifffile's.
TEST_F(HostProject, ConvertKeepsAnImageJStacksTimePoints) {
  const std::string dir = Home().string();
  std::string out;
  const char* script = R"PY(
import sys, numpy as np, tifffile
d = sys.argv[1]
a = np.random.default_rng(4).integers(100, 4096, (3, 5, 2, 20, 29)).astype(np.uint16)
tifffile.imwrite(f'{d}/tzcyx.tif', a, imagej=True, resolution=(2.0, 2.0),
                 metadata={'axes': 'TZCYX', 'spacing': 3.0, 'unit': 'um'})
r = tifffile.imread(f'{d}/tzcyx.tif')
np.ascontiguousarray(np.moveaxis(r, 2, -1)).tofile(f'{d}/tzcyx.raw')
)PY";
  ASSERT_EQ(OvTest::RunPythonIn(dir, script, &out), 0) << out;
  HostRun r = RunHost("convert " + dir + "/tzcyx.tif " + dir + "/tzcyx.ovg");
  ASSERT_EQ(r.status, 0) << r.err;
  HostRun i = RunHost("info " + dir + "/tzcyx");
  for (const char* line : {"data type: 16-Bit\n", "channels: 2\n", "time points: 3\n",
                           "voxel size: 0.5 0.5 3\n", "voxel unit: \xCE\xBCm\n"})
    EXPECT_NE(i.out.find(line), std::string::npos) << line << i.out;
  EXPECT_TRUE(OvTest::ProjectVoxels(dir + "/tzcyx/tzcyx.ovg", glm::ivec3(29, 20, 5), 3) ==
              OvTest::ReadFile(dir + "/tzcyx.raw"))
      << "voxels differ from tifffile's";
}

// Stacks as microscopes write them (ImageJ hyperstacks: pixel sizes as resolution fractions,
// the z step as "spacing", channels interleaved by plane) convert with their own shape,
// channels, sample depth and voxel size, x and y apart.
TEST_F(HostProject, ConvertReadsMicroscopeStacksAsTheyAre) {
  const std::string dir = Home().string();
  std::string out;
  ASSERT_TRUE(OvTest::WriteMicroscopeStandardSet(dir, &out)) << out;
  struct Case {
    std::string name, type, channels, size, voxel;
  } cases[] = {
      {"confocal8", "8-Bit", "1", "256 256 60", "0.5 0.5 2"},
      {"confocal16", "16-Bit", "1", "256 256 60", "0.5 0.5 2"},
      {"camera12", "16-Bit", "2", "160 192 40", "0.3 0.7 1.9"},
      {"lightsheet3c", "16-Bit", "3", "128 128 32", "0.5 0.5 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun r =
        RunHost("convert " + dir + "/" + c.name + ".tif " + dir + "/" + c.name + ".ovg");
    ASSERT_EQ(r.status, 0) << r.err;
    const HostRun i = RunHost("info " + dir + "/" + c.name);
    for (const std::string& line :
         {"data type: " + c.type, "channels: " + c.channels, "size: " + c.size,
          "voxel size: " + c.voxel, std::string("voxel unit: \xCE\xBCm")})
      EXPECT_NE(i.out.find(line + "\n"), std::string::npos) << line << "\n" << i.out;
  }
}

TEST_F(HostProject, DemoConvertsAGeneratedSeries) {
  OvTest::ScopedEnv env;
  env.Set("TMPDIR", Home().string());
  HostRun d = RunHost("demo");
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("pyramid height: 1\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("blocks per time point: 9\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("voxel size: 1 1 1\nvoxel unit: \xCE\xBCm\n"), std::string::npos) << d.out;
  const size_t at = d.out.find("demo folder: ");
  ASSERT_NE(at, std::string::npos);
  const std::string folder = d.out.substr(at + 13, d.out.find('\n', at) - at - 13);
  EXPECT_EQ(folder.rfind(Home().string(), 0), 0u);
  // The series is kept: 260 single pages.
  std::string count;
  OvTest::RunCommand("ls " + OvTest::ShellQuote(folder) + " | grep -c '^slice_.*\\.tif$'", &count);
  EXPECT_EQ(count, "260\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Signing, sealing and verifying projects through the host.

namespace {

// A test authority made with python3-nacl: `authority_setup` writes its public key into
// the settings file; `sign_request` turns a request line into a signature file whose
// fields can be damaged one at a time.
const char* kAuthority = R"PY(
import base64, hashlib, sys
from nacl.signing import SigningKey
from nacl.bindings import (crypto_scalarmult, crypto_sign_ed25519_sk_to_curve25519,
                           crypto_sign_ed25519_pk_to_curve25519)
SEED = bytes(range(1, 33))
AUTHORITY = SigningKey(SEED)
def b64(b): return base64.b64encode(b).decode()
def authority_setup(config):
    open(config, 'w').write('<?xml version="1.0"?>\n<config>\n<string name="authorityPublicKey" '
                            'value="%s" />\n</config>\n' % b64(bytes(AUTHORITY.verify_key)))
def sign_request(request, out, damage=''):
    h64, pk64 = open(request).read().split(':')
    h, pk = base64.b64decode(h64), base64.b64decode(pk64)
    sig = AUTHORITY.sign(h).signature
    shared = crypto_scalarmult(crypto_sign_ed25519_sk_to_curve25519(bytes(AUTHORITY) + bytes(AUTHORITY.verify_key)),
                               crypto_sign_ed25519_pk_to_curve25519(pk))
    fields = [b64(h), b64(pk), b64(sig), b64(shared)]
    if damage == 'two colons': fields = fields[:3]
    if damage == 'four colons': fields.append('AAAA')
    if damage == 'short signature': fields[2] = b64(sig[:63])
    if damage == 'short key': fields[3] = b64(shared[:31])
    if damage == 'flipped signature': fields[2] = b64(bytes([sig[0] ^ 1]) + sig[1:])
    if damage == 'wrong key': fields[3] = b64(bytes([shared[0] ^ 1]) + shared[1:])
    if damage == 'other project':
        other = hashlib.sha256(h).digest()
        fields[0], fields[1] = b64(other), b64(bytes(SigningKey(other).verify_key))
    open(out, 'w').write(':'.join(fields))
)PY";

class HostSigning : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    dir = Home().string();
  }
  // A fresh sample project P in its own folder; returns the path of P.ovg.
  std::string MakeProject(const std::string& name = "P") {
    std::filesystem::remove_all(Home() / name);
    HostRun s = RunHost("sample " + dir + "/" + name + ".ovg");
    EXPECT_EQ(s.status, 0) << s.err;
    return dir + "/" + name + "/" + name + ".ovg";
  }
  void Python(const std::string& call, std::string* out = nullptr) {
    std::string output;
    ASSERT_EQ(OvTest::RunPython(std::string(kAuthority) + call + "\n", &output), 0) << output;
    if (out) *out = output;
  }
  std::string ConfigFile() const {
    return QF::FileSystem::GetAbsolutePath("config.xml", QF::Location::LocalAppData).string();
  }
  std::string KeyFile() const {
    return QF::FileSystem::GetAbsolutePath("encryptionKey.txt", QF::Location::ProgramData).string();
  }
  void UseTestAuthority() {
    std::filesystem::create_directories(std::filesystem::path(ConfigFile()).parent_path());
    Python("authority_setup(" + OvTest::ShellQuote(ConfigFile()) + ")");
  }
  // A signature file for `project` by the test authority, damaged as asked.
  std::string SignatureFor(const std::string& project, const std::string& damage = "") {
    HostRun r = RunHost("request " + project + " " + dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string name = std::filesystem::path(project).stem().string();
    const std::string sig = dir + "/" + name + "_" + std::to_string(++m_signatures) + ".sig";
    Python("sign_request(" + OvTest::ShellQuote(dir + "/" + name + "_request.txt") + ", " +
           OvTest::ShellQuote(sig) + ", '" + damage + "')");
    return sig;
  }
  void WriteKey(const std::string& bytes, std::filesystem::perms mode) {
    std::filesystem::create_directories(std::filesystem::path(KeyFile()).parent_path());
    OvTest::WriteFile(KeyFile(), bytes);
    std::filesystem::permissions(KeyFile(), mode);
  }
  static std::string Sum(const std::string& path) {
    std::string out;
    OvTest::RunCommand("sha256sum " + OvTest::ShellQuote(path) + " 2>/dev/null", &out);
    return out;
  }
  std::string dir;

 private:
  int m_signatures = 0;
};

TEST_F(HostSigning, RequestAndAuthoritySignature) {
  const std::string p = MakeProject();
  HostRun r1 = RunHost("request " + p + " " + dir);
  ASSERT_EQ(r1.status, 0) << r1.err;
  const std::string line = OvTest::ReadFile(dir + "/P_request.txt");
  EXPECT_EQ(r1.out, line + "\n");
  std::string check;
  Python("h, pk = open(" + OvTest::ShellQuote(dir + "/P_request.txt") +
             ").read().split(':')\n"
             "print(len(base64.b64decode(h)), "
             "bytes(SigningKey(base64.b64decode(h)).verify_key) == base64.b64decode(pk))",
         &check);
  EXPECT_EQ(check, "32 True\n");
  EXPECT_EQ(RunHost("request " + p + " " + dir).out, r1.out);

  UseTestAuthority();
  const std::string ovm = dir + "/P/P.ovm";
  struct Case {
    std::string signature;
    std::string message;
  } cases[] = {
      // The file that is missing is the one named, not the project.
      {dir + "/missing.sig", "orvanta sign: no such signature file: " + dir + "/missing.sig\n"},
      {SignatureFor(p, "two colons"), "The specified file is not a valid signature."},
      {SignatureFor(p, "four colons"), "The specified file is not a valid signature."},
      {SignatureFor(p, "short signature"), "The specified file is not a valid signature."},
      {SignatureFor(p, "short key"), "The specified file is not a valid signature."},
      {SignatureFor(p, "other project"), "The specified signature is not for this project."},
      {SignatureFor(p, "flipped signature"), "The specified signature is broken."},
      {SignatureFor(p, "wrong key"), "The specified signature is broken."},
  };
  const std::string before = Sum(p) + Sum(ovm);
  for (const auto& c : cases) {
    HostRun r = RunHost("sign " + p + " " + c.signature);
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Sum(p) + Sum(ovm), before) << c.message;
  }

  HostRun info = RunHost("info " + p);
  const std::string hash = info.out.substr(info.out.find("project hash: "));
  HostRun s = RunHost("sign " + p + " " + SignatureFor(p));
  ASSERT_EQ(s.status, 0) << s.err;
  Python("d = open(" + OvTest::ShellQuote(p) +
             ", 'rb').read()\n"
             "h = base64.b64decode(open(" +
             OvTest::ShellQuote(dir + "/P_request.txt") +
             ").read().split(':')[0])\n"
             "version = int.from_bytes(d[4:8], 'little')\n"
             "n = int.from_bytes(d[-264:-256], 'little')\n"
             "block = d[-264 - n - 160:-264 - n]\n"
             "k = bytearray(hashlib.sha512(h).digest()); k[0] &= 248; k[31] &= 127; k[31] |= 64\n"
             "AUTHORITY.verify_key.verify(h, block[96:])\n"
             "print(hex(version), block[:32] == h, block[32:96] == bytes(k))",
         &check);
  EXPECT_EQ(check, "0x70002 True True\n");
  HostRun v = RunHost("verify " + p);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "authority-signed: PS_VALID (signature covers headers, index and root block)\n");
  info = RunHost("info " + p);
  EXPECT_EQ(info.out.substr(info.out.find("project hash: ")), hash);

  // Without the test authority the signature does not verify.
  std::filesystem::remove(ConfigFile());
  HostRun broken = RunHost("verify " + p);
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out,
            "authority-signed: PS_INVALID (signature covers headers, index and root block)\n");
  EXPECT_NE(broken.err.find("Signature is broken."), std::string::npos) << broken.err;
}

TEST_F(HostSigning, SelfSignedFileCarriesItsDatabaseAndFullHash) {
  const std::string p = MakeProject();
  const std::string original = OvTest::ReadFile(p);
  HostRun s = RunHost("sign " + p);
  ASSERT_EQ(s.status, 0) << s.err;
  // A successful run reports no error.
  EXPECT_EQ(s.err.find("E: "), std::string::npos) << s.err;
  EXPECT_EQ(s.out, "self-signed: " + p + "\n");
  const std::string sealed = OvTest::ReadFile(p);
  const std::string ovm = OvTest::ReadFile(dir + "/P/P.ovm");
  uint32_t version;
  std::memcpy(&version, sealed.data() + 4, 4);
  EXPECT_EQ(version, 0xE0002u);
  // Records, index (tail unscrambled), signature block, archive, its length, full hash.
  ASSERT_EQ(sealed.size(), original.size() + 160 + ovm.size() + 8 + 256);
  EXPECT_EQ(sealed.substr(original.size() - 12, 12), original.substr(original.size() - 12));
  EXPECT_EQ(sealed.substr(original.size() + 32, 128), std::string(128, '\0'));
  EXPECT_EQ(sealed.substr(original.size() + 160, ovm.size()), ovm);
  std::string digest;
  OvTest::RunCommand("head -c " + std::to_string(sealed.size() - 256) + " " +
                         OvTest::ShellQuote(p) + " | sha256sum | cut -c1-64",
                     &digest);
  EXPECT_EQ(sealed.substr(sealed.size() - 256, 65), digest.substr(0, 64) + std::string(1, '\0'));
  HostRun v = RunHost("verify " + p);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "self-signed: PS_VALID (not verified)\n");
}

TEST_F(HostSigning, NeverSealedTwice) {
  UseTestAuthority();
  WriteKey(std::string(32, 'k'),
           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const char* kinds[] = {"self", "authority", "custom"};
  for (const char* first : kinds) {
    for (const char* second : kinds) {
      const std::string p = MakeProject();
      // The authority's file is made while the project is still unsealed.
      const std::string signature = SignatureFor(p);
      auto command = [&](const std::string& kind) {
        return kind == "self"        ? "sign " + p
               : kind == "authority" ? "sign " + p + " " + signature
                                     : "sign --custom-key " + p;
      };
      HostRun a = RunHost(command(first));
      ASSERT_EQ(a.status, 0) << first << ": " << a.err;
      const std::string sealed = Sum(p);
      HostRun b = RunHost(command(second));
      EXPECT_NE(b.status, 0) << first << " then " << second;
      EXPECT_NE(b.err.find("This project has already been signed."), std::string::npos)
          << first << " then " << second << ": " << b.err;
      EXPECT_EQ(Sum(p), sealed) << first << " then " << second;
    }
  }
}

TEST_F(HostSigning, CustomKey) {
  const std::string p = MakeProject();
  const std::string key = "0123456789abcdef0123456789ABCDEF";
  WriteKey(key, std::filesystem::perms(0644));
  const std::string original = Sum(p);
  HostRun refused = RunHost("sign --custom-key " + p);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("readable by its owner only"), std::string::npos) << refused.err;
  EXPECT_EQ(Sum(p), original);

  WriteKey(key, std::filesystem::perms(0600));
  const size_t size = std::filesystem::file_size(p);
  HostRun s = RunHost("sign --custom-key " + p);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(std::filesystem::file_size(p), size);
  const std::string sealed = OvTest::ReadFile(p);
  uint32_t version;
  std::memcpy(&version, sealed.data() + 4, 4);
  EXPECT_EQ(version, 0x100002u);
  const std::string ovm = dir + "/P/P.ovm";
  std::string listing, current;
  EXPECT_EQ(OvTest::RunCommand("unzip -l " + OvTest::ShellQuote(ovm), &listing), 0);
  EXPECT_NE(listing.find("CURRENT"), std::string::npos) << listing;
  OvTest::RunCommand("unzip -p " + OvTest::ShellQuote(ovm) + " CURRENT", &current);
  EXPECT_EQ(current.find("MANIFEST-"), std::string::npos);

  OvTest::WriteFile(dir + "/k.bin", key);
  OvTest::WriteFile(dir + "/wrong.bin", std::string(32, 'x'));
  HostRun plain = RunHost("verify " + p);
  EXPECT_EQ(plain.out, "custom-key: PS_INVALID\n");
  const std::string archived = Sum(ovm);
  HostRun wrong = RunHost("verify " + p + " --key-file " + dir + "/wrong.bin");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "custom-key: PS_INVALID\n");
  EXPECT_EQ(Sum(ovm), archived);
  // A file far larger than any key is not read in.
  OvTest::WriteFile(dir + "/huge.bin", key + std::string(1 << 20, 'k'));
  HostRun huge = RunHost("verify " + p + " --key-file " + dir + "/huge.bin");
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("cannot read the key file"), std::string::npos) << huge.err;
  EXPECT_EQ(Sum(ovm), archived);
  HostRun v = RunHost("verify " + p + " --key-file " + dir + "/k.bin");
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "custom-key: PS_VALID\n");
  HostRun info = RunHost("info " + p);
  // No output of any run carries the key, in any spelling.
  const std::string hex = "30313233343536373839616263646566";
  const std::string b64 = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlBQkNERUY=";
  for (const HostRun* r : {&refused, &s, &plain, &wrong, &v, &info})
    for (const std::string& spelling : {key, hex, b64.substr(0, 40)}) {
      EXPECT_EQ(r->out.find(spelling), std::string::npos);
      EXPECT_EQ(r->err.find(spelling), std::string::npos);
    }
}

}  // namespace

namespace {

// Small TIFF, PNG and JPEG files whose headers are patched to declare up to 65535 x 65535
// pixels, other bit depths and other sample counts (the PNG's CRC mended, so that only the
// declaration is wrong).
const char* kHostileHeaders = R"PY(
import struct, sys, zlib, numpy as np, tifffile
from PIL import Image
d = sys.argv[1]
plane = np.random.default_rng(3).integers(0, 4096, (16, 16)).astype(np.uint16)
tifffile.imwrite(f'{d}/base.tif', plane)
Image.fromarray(plane.astype(np.uint8)).save(f'{d}/base.png')
Image.fromarray(plane.astype(np.uint8)).save(f'{d}/base.jpg', quality=90)
tif = open(f'{d}/base.tif', 'rb').read()
ifd = struct.unpack_from('<I', tif, 4)[0]
def tif_with(tags):
    b = bytearray(tif)
    for i in range(struct.unpack_from('<H', b, ifd)[0]):
        at = ifd + 2 + 12 * i
        tag, typ = struct.unpack_from('<HH', b, at)
        if tag in tags:
            struct.pack_into('<H' if typ == 3 else '<I', b, at + 8, tags[tag])
    return bytes(b)
png = open(f'{d}/base.png', 'rb').read()
def png_with(w, h, depth=8):
    b = bytearray(png)
    struct.pack_into('>II', b, 16, w, h)
    b[24] = depth
    struct.pack_into('>I', b, 29, zlib.crc32(bytes(b[12:29])) & 0xffffffff)
    return bytes(b)
jpg = open(f'{d}/base.jpg', 'rb').read()
sof = next(i for i in range(len(jpg) - 1) if jpg[i] == 0xFF and jpg[i + 1] in (0xC0, 0xC2))
def jpg_with(w, h, precision=8):
    b = bytearray(jpg)
    b[sof + 4] = precision
    struct.pack_into('>HH', b, sof + 5, h, w)
    return bytes(b)
for w, h in ((65535, 65535), (65535, 30000), (20000, 20000), (65500, 4096)):
    open(f'{d}/h{w}x{h}.tif', 'wb').write(tif_with({256: w, 257: h}))
    open(f'{d}/h{w}x{h}.png', 'wb').write(png_with(w, h))
    open(f'{d}/h{w}x{h}.jpg', 'wb').write(jpg_with(w, h))
for v in (0, 3, 12, 64, 255):
    open(f'{d}/bits{v}.tif', 'wb').write(tif_with({258: v}))
    open(f'{d}/samples{v}.tif', 'wb').write(tif_with({277: v}))
    open(f'{d}/depth{v}.png', 'wb').write(png_with(16, 16, v))
    open(f'{d}/precision{v}.jpg', 'wb').write(jpg_with(16, 16, v))
)PY";

}  // namespace

// A header that declares more than its file holds (sizes up to 65535 x 65535, any bit depth
// or sample count) is refused before a buffer is sized from it: exit 1, one line naming the
// file, within 2 s, under a 1 GiB address-space limit, and no project folder.
TEST_F(HostProject, ConvertRefusesHeadersThatDeclareMoreThanTheirFile) {
  const std::string dir = Home().string();
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(dir, kHostileHeaders, &out), 0) << out;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("base.", 0) == 0 || !entry.is_regular_file()) continue;
    SCOPED_TRACE(name);
    ++files;
    const auto start = std::chrono::steady_clock::now();
    OvTest::TempDir tmp;
    const std::string errFile = (tmp / "stderr").string();
    const int status =
        OvTest::RunCommand("ulimit -v 1048576; " + OvTest::ShellQuote(OV_HOST_PROGRAM) +
                               " convert " + OvTest::ShellQuote(entry.path().string()) + " " + dir +
                               "/p.ovg 2>" + OvTest::ShellQuote(errFile),
                           &out);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string err = OvTest::ReadFile(errFile);
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find("'" + entry.path().string() + "'"), std::string::npos) << err;
    EXPECT_LT(seconds, 2.0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/p"));
  }
  EXPECT_EQ(files, 32);
}

// OME-TIFF files as tifffile writes them convert with their channels, planes, time points,
// voxel size and unit; one whose description names two images is refused with one line.
TEST_F(HostProject, ConvertKeepsAnOmeTiffsChannelsPlanesAndCalibration) {
  const std::string dir = Home().string();
  std::string out;
  const char* script = R"PY(
import sys, numpy as np, tifffile
d = sys.argv[1]
rng = np.random.default_rng(9)
tifffile.imwrite(f'{d}/zcyx.ome.tif', rng.integers(0, 4096, (40, 3, 32, 48)).astype(np.uint16),
                 ome=True, metadata={'axes': 'ZCYX', 'PhysicalSizeX': 0.2, 'PhysicalSizeY': 0.2,
                                     'PhysicalSizeZ': 1.0})
tifffile.imwrite(f'{d}/tzcyx.ome.tif', rng.integers(0, 255, (3, 6, 2, 32, 48)).astype(np.uint8),
                 ome=True, metadata={'axes': 'TZCYX'})
with tifffile.TiffWriter(f'{d}/two.ome.tif', ome=True) as w:
    w.write(np.zeros((3, 32, 48), np.uint8), metadata={'axes': 'ZYX'})
    w.write(np.zeros((2, 16, 8), np.uint8), metadata={'axes': 'ZYX'})
)PY";
  ASSERT_EQ(OvTest::RunPythonIn(dir, script, &out), 0) << out;
  struct Case {
    const char* file;
    std::vector<std::string> info;
  } cases[] = {
      {"zcyx",
       {"data type: 16-Bit\n", "channels: 3\n", "time points: 1\n", "size: 48 32 40\n",
        "voxel size: 0.2 0.2 1\n", "voxel unit: \xCE\xBCm\n"}},
      // (the depth as stored may be padded to the block)
      {"tzcyx", {"data type: 8-Bit\n", "channels: 2\n", "time points: 3\n", "size: 48 32 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HostRun r =
        RunHost("convert " + dir + "/" + c.file + ".ome.tif " + dir + "/" + c.file + ".ovg");
    ASSERT_EQ(r.status, 0) << r.err;
    HostRun i = RunHost("info " + dir + "/" + c.file);
    for (const std::string& line : c.info) EXPECT_NE(i.out.find(line), std::string::npos) << i.out;
  }
  HostRun two = RunHost("convert " + dir + "/two.ome.tif " + dir + "/two.ovg");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(CountLines(two.err), 1) << two.err;
  EXPECT_NE(two.err.find("'" + dir + "/two.ome.tif'"), std::string::npos) << two.err;
  EXPECT_NE(two.err.find("names 2 images"), std::string::npos) << two.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/two"));
}
