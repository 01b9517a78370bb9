/*
 * Checks the binary presentation format in both directions, with fixture bytes from a separate
 * Python writer so that a mistake shared by the C++ reader and writer cannot hide. An expression
 * is turned into bytes by FromPython, read into a model through a memory file, and compared by
 * field or written again and compared by byte. Further tests fix the layout of small models by
 * offset and check that oversized counts and cut files end in a read error. That last group relies
 * on ReadError, which turns the exception into text.
 */
#include "datalibraries/presentationfile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "foundation/learningmodules/exercisekinds.h"
#include "narration/narrationfile.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Begins each fixture script. E blanks the four header texts, which gives the header a fixed
// length, so tests can cut the file at known offsets.
const std::string kPrelude = std::string("import sys, struct\nsys.path.insert(0, '") +
                             OV_TEST_SOURCE_DIR +
                             "/support')\nimport ovpfile\nfolder = sys.argv[1]\n"
                             "E = dict(title='', author='', created='', description='')\n";

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fixture file written by the independent Python writer: `expression` gives its bytes.
std::string FromPython(const OvTest::TempDir& dir, const std::string& expression) {
  std::string output;
  const int status = OvTest::RunPythonIn(
      dir.Str(), kPrelude + "open(folder + '/f.bin', 'wb').write(" + expression + ")\n", &output);
  // An ASSERT cannot be used in a function that returns a value, so after a failed script the code
  // goes on and may return the f.bin of an earlier call in the same folder.
  EXPECT_EQ(status, 0) << output;
  return Bytes(dir / "f.bin");
}

// The file is a view of the string and copies nothing, so bytes must stay alive and unchanged as
// long as the handle is used.
QF::FileHandle Over(const std::string& bytes) {
  return QF::FileHandle(
      new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()), {});
}

PresentationFile ReadModel(const std::string& bytes) {
  PresentationFile model;
  QFSerialisation::Read(Over(bytes), model);
  return model;
}

std::string WriteModel(const PresentationFile& model) {
  // The raw pointer is kept because the buffer is reached through it and not through the handle.
  // It is valid while out exists, and the bytes are copied into the result before out is
  // destroyed.
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle out(memory, {});
  QFSerialisation::Write(out, model);
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

std::string Content(const QF::FileHandle& file) {
  return file.ReadToString();
}

// An empty result means that the read succeeded. A std::bad_alloc is no runtime_error and passes
// through, so a failed allocation is not mistaken for a read error.
std::string ReadError(const std::string& bytes) {
  try {
    ReadModel(bytes);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(PresentationFileFormat, PythonWrittenFilesOfEachVersionReadAndWriteBackUnchanged) {
  OvTest::TempDir dir;
  struct Case {
    const char* name;
    std::string expression;
  } cases[] = {
      {"v1",
       "ovpfile.presentation(version=1, tags=['x', 'y'], preview=ovpfile.raster(6, 3, 2), "
       "projects=[('p', 'h', 'u')], files=[('a.png', 0, b'PNG'), ('b.ovc', 3, b'')], "
       "narrations=[('n', 12, b'rec', b'')])"},
      {"v2",
       "ovpfile.presentation(version=2, narrations=[('n', 3, b'r' * 40, ovpfile.raster(0, 3, "
       "2))])"},
      {"v3",
       "ovpfile.presentation(version=3, narrations=[('n', 3, b'x', b'')], modules=[('m', ["
       "ovpfile.exercise(0, prompt='p', events=[('a', 'b', 'c', 'd', 'e')]), "
       "ovpfile.exercise(1, version=2, points=4, options=['o1', 'o2'], answer='o2'), "
       "ovpfile.exercise(2, points=5, explanation='e', inputs=[(1, 4, True), (0, 2, False)]), "
       "ovpfile.exercise(3, points=2), ovpfile.exercise(4, mesh='m'), "
       "ovpfile.exercise(5, first='t1', second='t2'), ovpfile.exercise(2048)])], order=[0, 1])"},
      {"enciphered bit", "ovpfile.presentation(version=0x8003)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = FromPython(dir, c.expression);
    ASSERT_FALSE(bytes.empty());
    const PresentationFile model = ReadModel(bytes);
    EXPECT_EQ(WriteModel(model), bytes);
  }
  // Equal bytes after a round trip do not show that values reached the right members, as two
  // swapped fields would be swapped back. The following checks therefore look at single fields.
  // They pick cases by index, so the order of the table matters.
  const PresentationFile v1 = ReadModel(FromPython(dir, cases[0].expression));
  EXPECT_EQ(v1.header.GetVersion(), 1);
  EXPECT_EQ(v1.tags, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(v1.narrations.size(), 1u);
  EXPECT_EQ(v1.narrations[0].narrationDurationSeconds, 12);
  EXPECT_EQ(Content(v1.narrations[0].narrationRecording), "rec");
  EXPECT_EQ(v1.narrations[0].narrationThumbnail.GetSize(), 0u);
  EXPECT_EQ(v1.files[1].format, PresentationFile::OVC);
  const Raster preview = ReadPreviewRaster(v1.preview);
  EXPECT_EQ(preview.GetSize(), glm::ivec3(3, 2, 1));
  EXPECT_EQ(preview.GetDataType(), Raster::RGB8);
  const PresentationFile enciphered = ReadModel(FromPython(dir, cases[3].expression));
  // In 0x8003 the top bit, 0x8000, is the flag and the rest is the version, so GetVersion must
  // return 3 and not 32771.
  EXPECT_TRUE(enciphered.header.IsEncrypted());
  EXPECT_EQ(enciphered.header.GetVersion(), 3);
}

TEST(PresentationFileFormat, ExerciseRecordsReadAsTheirKindsStoreThem) {
  OvTest::TempDir dir;
  const PresentationFile model = ReadModel(FromPython(
      dir,
      "ovpfile.presentation(modules=[('m', [ovpfile.exercise(1, version=1, options=['a'], "
      "answer='a'), ovpfile.exercise(1, version=2, points=6), ovpfile.exercise(5, first='x', "
      "second='y'), ovpfile.exercise(2048), ovpfile.exercise(7)])])"));
  ASSERT_EQ(model.learningModules.size(), 1u);
  const auto& exercises = model.learningModules[0].GetExercises();
  ASSERT_EQ(exercises.size(), 5u);
  EXPECT_EQ(exercises[0].exercise->GetPoints(), 1);  // version 1 stores no points
  EXPECT_EQ(exercises[1].exercise->GetPoints(), 6);
  auto* tool = dynamic_cast<ToolSelectionExercise*>(exercises[2].exercise.get());
  // The cast yields null for a different exercise class, and the test has to stop here before
  // using the pointer.
  ASSERT_NE(tool, nullptr);
  // This kind stores nothing but its two tool names, so explanation and points come back empty and
  // zero.
  EXPECT_EQ(tool->GetExplanation(), "");
  EXPECT_EQ(tool->GetPoints(), 0);
  EXPECT_EQ(tool->GetSecondToolName(), "y");
  // The types 2048 and 7 yield no object, yet their entries stay in the list. The count of 5 and
  // the positions of the others remain right.
  EXPECT_EQ(exercises[3].exercise, nullptr);
  EXPECT_EQ(exercises[4].exercise, nullptr);
  EXPECT_EQ(exercises[0].exercise->GetResults().correctAnswer, "N/A");
  EXPECT_EQ(exercises[0].exercise->GetResults().possiblePoints, 1);
}

TEST(PresentationFileFormat, WrittenLayoutsOfSmallModels) {
  PresentationFile model;
  const std::string empty = WriteModel(model);
  // Header (6 + 4 x 4), no tags (4), empty preview (8 zero bytes), three zero counts, then
  // version 3's module and order counts.
  ASSERT_EQ(empty.size(), 22u + 4 + 8 + 12 + 8);
  // The preview's length field starts at 26, after the 22 header bytes and the 4-byte tag count,
  // and is 8 bytes wide.
  EXPECT_EQ(empty.substr(26, 8), std::string(8, '\0'));
  EXPECT_EQ(empty.substr(empty.size() - 8), std::string(8, '\0'));

  // A type without exercise takes the two integers alone; a tool-selection exercise loses
  // what its kind does not store.
  LearningModule module;
  module.name = "m";
  module.AddExercise({1, IExercise::Invalid, nullptr});
  auto tool = std::make_shared<ToolSelectionExercise>();
  tool->SetExplanation("lost");
  tool->SetPoints(9);
  module.AddExercise({1, IExercise::ToolSelectionExercise, tool});
  model.learningModules.push_back(module);
  const std::string bytes = WriteModel(model);
  // The module count is the first of the two closing 4-byte counts, so it starts at 54 - 8 = 46.
  const size_t moduleStart = empty.size() - 8;
  // Skipping 17 bytes from there leads to the first exercise at offset 63. Its two little-endian
  // integers are version 1 and type 2048, written 00 08 00 00. The length 8 is given because the
  // text contains zero bytes.
  EXPECT_EQ(bytes.substr(moduleStart + 4 + 4 + 4 + 1 + 4, 8),
            std::string("\x01\0\0\0\0\x08\0\0", 8));
  const PresentationFile back = ReadModel(bytes);
  // The entry without an object takes up no bytes beyond its two integers, so the tool selection
  // can be read right after it at position 1.
  const IExercisePtr read = back.learningModules.at(0).GetExercises().at(1).exercise;
  EXPECT_EQ(read->GetExplanation(), "");
  EXPECT_EQ(read->GetPoints(), 0);

  // An entry of a kind without its object is written with the kind's empty body.
  PresentationFile lacking;
  LearningModule bare;
  // The type names a kind that has a body, and the reader will expect one. If the writer left it
  // out, whatever follows would be read as that body.
  bare.AddExercise({1, IExercise::PromptExercise, nullptr});
  lacking.learningModules.push_back(bare);
  EXPECT_NE(ReadModel(WriteModel(lacking)).learningModules.at(0).GetExercises().at(0).exercise,
            nullptr);
}

TEST(PresentationFileFormat, CountsAndSizesBeyondTheFileFailBeforeAllocating) {
  OvTest::TempDir dir;
  // The slices cut the file just before the field to be replaced: 22 is the tag count, 26 the
  // preview length and 34 the project count. The last case leaves one byte of the closing 4-byte
  // count.
  struct Case {
    const char* name;
    std::string expression;
    std::string error;
  } cases[] = {
      {"tag count", "ovpfile.presentation(**E)[:22] + struct.pack('<i', 2**31-1)",
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"negative project count", "ovpfile.presentation(**E)[:34] + struct.pack('<i', -1)",
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"8 GiB preview", "ovpfile.presentation(**E)[:26] + struct.pack('<Q', 8 << 30) + b'abc'",
       "IO Error. Failed on ReadUInt64 in QFSerialisation line 231"},
      {"cut short", "ovpfile.presentation()[:-3]",
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is compared, its line number included, so a change to the reader's messages
    // has to be repeated in the table.
    EXPECT_EQ(ReadError(FromPython(dir, c.expression)), c.error);
  }
}

// Run in a child under a 1 GiB address-space bound: a read that trusted the 8 GiB size
// would fail to allocate and end the child otherwise than by the expected error.
TEST(PresentationFileFormat, HugeSizesFailUnderAnAddressSpaceBound) {
  OvTest::TempDir dir;
  // A version 1 file has no modules and ends with the narration count. Replacing those last 4
  // bytes announces one narration, followed by its name, its duration and a recording size of 8
  // GiB with no data behind it.
  const std::string bytes = FromPython(
      dir,
      "ovpfile.presentation(version=1)[:-4] + struct.pack('<i', 1) + ovpfile.string('n') + "
      "struct.pack('<iQ', 1, 8 << 30)");
  // The fixture is made before the fork, so Python does not run under the memory limit. The limit
  // is set in the child and leaves the test program itself as it was.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {
      1ull << 30, 1ull << 30
    };
    setrlimit(RLIMIT_AS, &limit);
    // _exit ends the child at once, without running exit handlers or flushing output buffers
    // copied from the parent, which would otherwise print twice. The exit code is the sole result
    // the parent sees.
    _exit(ReadError(bytes) == "IO Error. Failed on ReadUInt64 in QFSerialisation line 231" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WEXITSTATUS has a meaning just after a normal exit, so WIFEXITED is asked first. A child
  // killed by a signal therefore counts as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
