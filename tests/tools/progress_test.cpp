// Progress of the host's long commands: in a log (stderr a pipe or a file) a plain line every
// interval while the work runs, with its rate and the time left; on a terminal the bar with
// the same figures; --quiet shows none.
#include <gtest/gtest.h>

#include <string>

#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

class HostProgress : public OvTest::TempHomeTest {
 protected:
  // A 16-bit stack of 512 x 512 x 160 planes, a noise floor and blobs at every depth.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_dir = Home().string();
    std::string out;
    ASSERT_EQ(
        OvTest::RunPythonIn(m_dir,
                            "import sys, numpy as np, tifffile\n"
                            "rng = np.random.default_rng(5)\n"
                            "v = rng.integers(90, 140, size=(160, 512, 512), dtype=np.uint16)\n"
                            "for z in range(0, 160, 8):\n"
                            "    v[z:z + 6, 40 + 2 * z:90 + 2 * z, 100:160] = 3000 + 5 * z\n"
                            "tifffile.imwrite(sys.argv[1] + '/stack.tif', v)\n",
                            &out),
        0)
        << out;
  }
  std::string m_dir;
};

// The log's lines as they arrive, stamped by a reader of the pipe: each names the command, its
// percentage, planes per second, the elapsed and the remaining time; they come during the run,
// never more than 5 s apart, and the percentage never falls. (While the inputs are opened the
// lines say "working"; the engine's own lines, such as a raised memory budget on a busy
// machine, may come between them.)
TEST_F(HostProgress, ConvertWritesProgressLinesToALog) {
  const std::string script =
      "import re, subprocess, sys, time\n"
      "start = time.monotonic()\n"
      "p = subprocess.Popen(COMMAND, stderr=subprocess.PIPE, stdout=subprocess.PIPE,\n"
      "                     env=dict(__import__('os').environ, ORVANTA_PROGRESS_SECONDS='0.05'))\n"
      "stamps, last, rated = [], -1.0, 0\n"
      "for raw in p.stderr:\n"
      "    line = raw.decode().rstrip('\\n')\n"
      "    if not line.startswith('convert'): continue\n"
      "    if re.fullmatch(r'convert: working, elapsed \\d+:\\d\\d', line):\n"
      "        stamps.append(time.monotonic()); continue\n"
      "    m = re.fullmatch(r'convert: (\\d+\\.\\d)%(, \\d+(\\.\\d)? planes/s)?, elapsed "
      "\\d+:\\d\\d, "
      "remaining (\\d+:\\d\\d|--|\\?)', line)\n"
      "    if not m:\n"
      "        print('unexpected line: ' + line); sys.exit(3)\n"
      "    percent = float(m.group(1))\n"
      "    if percent < last:\n"
      "        print('fell: ' + line); sys.exit(4)\n"
      "    last = percent\n"
      "    rated += m.group(2) is not None\n"
      "    stamps.append(time.monotonic())\n"
      "out = p.stdout.read().decode()\n"
      "end = time.monotonic()\n"
      "if p.wait() != 0: print('exit', p.returncode); sys.exit(5)\n"
      "gaps = [b - a for a, b in zip([start] + stamps, stamps + [end])]\n"
      "print(len(stamps), round(max(gaps), 2), out.strip())\n"
      "sys.exit(0 if len(stamps) >= 2 and rated >= 1 and max(gaps) <= 5.0 else 6)\n";
  const std::string command = "COMMAND = ['" + std::string(OV_HOST_PROGRAM) +
                              "', 'convert', sys.argv[1] + '/stack.tif', "
                              "sys.argv[1] + '/p.ovg']\n";
  std::string out;
  const int status = OvTest::RunPythonIn(m_dir, "import sys\n" + command + script, &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(m_dir + "/p/p.ovg"), std::string::npos) << out;
}

TEST_F(HostProgress, TheTerminalBarShowsTheRateAndQuietShowsNothing) {
  const HostRun bar =
      OvTest::RunHostOnTerminal("convert " + m_dir + "/stack.tif " + m_dir + "/t.ovg");
  ASSERT_EQ(bar.status, 0) << bar.out;
  EXPECT_NE(bar.out.find("\rconvert ["), std::string::npos) << bar.out;
  EXPECT_NE(bar.out.find("100.0%"), std::string::npos) << bar.out;
  EXPECT_NE(bar.out.find(" planes/s  elapsed "), std::string::npos) << bar.out;
  EXPECT_NE(bar.out.find("  remaining "), std::string::npos) << bar.out;
  EXPECT_NE(bar.out.find("\n" + m_dir + "/t/t.ovg\r\n"), std::string::npos) << bar.out;

  OvTest::ScopedEnv env;
  env.Set("ORVANTA_PROGRESS_SECONDS", "0.05");
  for (const std::string quiet : {"--quiet convert ", "convert -q "}) {
    SCOPED_TRACE(quiet);
    const std::string name = quiet[0] == '-' ? "q1" : "q2";
    const HostRun shown =
        OvTest::RunHostOnTerminal(quiet + m_dir + "/stack.tif " + m_dir + "/" + name + ".ovg");
    ASSERT_EQ(shown.status, 0) << shown.out;
    EXPECT_EQ(shown.out, m_dir + "/" + name + "/" + name + ".ovg\r\n");
  }
  const HostRun logged = RunHost("--quiet convert " + m_dir + "/stack.tif " + m_dir + "/q3.ovg");
  ASSERT_EQ(logged.status, 0) << logged.err;
  EXPECT_EQ(logged.err, "");
}

// Work that cannot say how far it is (a counting-point import) tells how long it has run.
TEST_F(HostProgress, CountsTellHowLongTheyRun) {
  ASSERT_EQ(RunHost("sample " + m_dir + "/s.ovg").status, 0);
  std::string csv = "color,x,y,z\n";
  for (int i = 0; i < 3000; ++i)
    csv += "Red," + std::to_string(i % 97) + "," + std::to_string(i % 89) + ",3\n";
  OvTest::WriteFile(Home() / "many.csv", csv);
  const HostRun r =
      OvTest::RunHostOnTerminal("counts " + m_dir + "/s/s.ovg --import " + m_dir + "/many.csv");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\rcounts [working]  elapsed 0:0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n3000 points\r\n"), std::string::npos) << r.out;
}

}  // namespace
