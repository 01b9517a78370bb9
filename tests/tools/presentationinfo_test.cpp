// `orvanta presentation` over presentation files written by the independent Python writer.
#include <gtest/gtest.h>

#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;

// Put in front of each script, so the script can use ovpfile and folder straight away; folder is
// the script's first argument.
const std::string kPython = std::string("import sys, struct\nsys.path.insert(0, '") +
                            OV_TEST_SOURCE_DIR +
                            "/support')\nimport ovpfile\nfolder = sys.argv[1]\n";

// The ASSERT needs a function returning void and leaves only this helper, so after a failed script
// the test still runs on, with the script's output in the failure message.
void Python(const OvTest::TempDir& dir, const std::string& script) {
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), kPython + script, &output), 0) << output;
}

TEST(PresentationCommand, DescribesEachVersionAndEnciphering) {
  OvTest::TempDir dir;
  // The values come back in the expected text: raster(6, 4, 2) as 4 x 2 RGB8, exercise(2048) as
  // "none", order [0, 1] as narration 1, module 1. The key file ends in a newline while the
  // enciphering below uses the bare word, so the keyed run passes only if that newline is not
  // taken as part of the key.
  Python(
      dir,
      "open(folder + '/v3.ovp', 'wb').write(ovpfile.presentation(tags=['a', 'b'], "
      "preview=ovpfile.raster(6, 4, 2), projects=[('P', 'H', 'U')], files=[('s.png', 0, b'1234')], "
      "narrations=[('n1', 9, b'abc', ovpfile.raster(0, 3, 2))], modules=[('m', "
      "[ovpfile.exercise(3), ovpfile.exercise(5), ovpfile.exercise(2048)])], order=[0, 1]))\n"
      "open(folder + '/v1.ovp', 'wb').write(ovpfile.presentation(version=1, narrations=[('x', 1, "
      "b'', b'')]))\n"
      "open(folder + '/cut.ovp', 'wb').write(ovpfile.presentation()[:-2])\n"
      "open(folder + '/key', 'w').write('secret\\n')\n");
  HostRun v3 = RunHost("presentation " + (dir / "v3.ovp").string());
  EXPECT_EQ(v3.status, 0) << v3.err;
  EXPECT_EQ(v3.out,
            "format 3, enciphered no, minimum build 7\n"
            "title: t\nauthor: a\ncreated: 2024-05-01T13:45:10Z\ndescription: d\n"
            "tags: a,b\n"
            "preview: 4 x 2 RGB8\n"
            "project: P hash H url U\n"
            "file: s.png PNG 4 bytes\n"
            "narration: n1 9 s, recording 3 bytes, thumbnail 3 x 2\n"
            "module: m, 3 exercises: PromptExercise, ToolSelectionExercise, none\n"
            "order: narration 1, module 1\n");
  HostRun v1 = RunHost("presentation " + (dir / "v1.ovp").string());
  // With nothing to list, the tags line stays with its trailing space and the preview reads
  // "none", but there are no project, file, module or order lines.
  EXPECT_EQ(v1.out,
            "format 1, enciphered no, minimum build 7\ntitle: t\nauthor: a\n"
            "created: 2024-05-01T13:45:10Z\ndescription: d\ntags: \npreview: none\n"
            "narration: x 1 s, recording 0 bytes, thumbnail none\n");

  // Enciphered as the engine enciphers: the header stays, the body needs the key file.
  Python(dir,
         "open(folder + '/e.ovp', 'wb').write(ovpfile.encipher(open(folder + '/v3.ovp', "
         "'rb').read(), b'secret'))\n");
  HostRun keyless = RunHost("presentation " + (dir / "e.ovp").string());
  EXPECT_EQ(keyless.status, 1);
  EXPECT_EQ(keyless.err, "orvanta presentation: " + (dir / "e.ovp").string() +
                             " is enciphered; give --key-file\n");
  HostRun keyed =
      RunHost("presentation " + (dir / "e.ovp").string() + " --key-file " + (dir / "key").string());
  EXPECT_EQ(keyed.status, 0) << keyed.err;
  std::string expected = v3.out;
  // 13 is the length of "enciphered no". Only that word may differ from the plain file's output;
  // if the phrase were absent, find would give npos and replace would throw.
  expected.replace(expected.find("enciphered no"), 13, "enciphered yes");
  EXPECT_EQ(keyed.out, expected);

  // Two bytes short at the end, so the last integer cannot be read whole.
  HostRun cut = RunHost("presentation " + (dir / "cut.ovp").string());
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "orvanta presentation: " + (dir / "cut.ovp").string() +
                         " is damaged: IO Error. Failed on ReadInt in QFSerialisation line 191\n");
  HostRun missing = RunHost("presentation " + (dir / "none.ovp").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "orvanta presentation: cannot open " + (dir / "none.ovp").string() + "\n");
  // A wrong number of arguments gives 2, where a file that cannot be used gives 1. Neither a nor b
  // has to exist.
  EXPECT_EQ(RunHost("presentation").status, 2);
  EXPECT_EQ(RunHost("presentation a b").status, 2);
}

}  // namespace
