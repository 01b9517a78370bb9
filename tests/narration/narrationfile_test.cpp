#include "narration/narrationfile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

std::string Written(const NarrationFile& record) {
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle out(memory, {});
  QFSerialisation::Write(out, record);
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

QF::FileHandle MemoryWith(const std::string& bytes) {
  QF::FileHandle file = NewMemoryFileHandle();
  file.Write(bytes.data(), bytes.size());
  return file;
}

TEST(NarrationFileRecord, LayoutOfRecords) {
  NarrationFile empty;
  empty.header.formatVersion = 1;
  const std::string emptyBytes = Written(empty);
  EXPECT_EQ(emptyBytes.size(), 34u);
  NarrationFile back;
  QFSerialisation::Read(
      QF::FileHandle(
          new QF::MemoryFileNoCopy(static_cast<const void*>(emptyBytes.data()), emptyBytes.size()),
          {}),
      back);
  EXPECT_EQ(back.header.formatVersion, 1);
  EXPECT_EQ(back.narration.recording.GetSize(), 0u);
  EXPECT_EQ(back.preview.GetSize(), 0u);

  // A 3 x 2 one-byte preview is 16 bytes of header and rows of 3 padded to 4.
  NarrationFile pictured;
  pictured.preview = PreviewFromRaster(Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 2, 1)));
  EXPECT_EQ(Written(pictured).size(), 34u + 16 + 8);

  // Strings are stored by length, NUL bytes and all; a recording of N bytes takes 8 + N.
  NarrationFile full;
  full.header = {1, 77};
  full.projectNames = {std::string("a\0b", 3), ""};
  full.supplementaryFilePaths = {"supplemental/x.png"};
  full.narration.narrationDurationSeconds = 42;
  full.narration.recording = MemoryWith(std::string(1000, 'r'));
  const std::string bytes = Written(full);
  EXPECT_EQ(bytes.size(), 34u + (4 + 3) + 4 + (4 + 18) + 1000);
  OvTest::TempDir dir;
  { std::ofstream(dir / "f.ovn", std::ios::binary) << bytes; }
  // Read from a disk file, as the library does: the stream ends just past the preview.
  const std::string onDisk = (dir / "f.ovn").string();
  QF::FileHandle disk(new QF::DiskFile(onDisk, QF::IFile::FILE_READ), onDisk);
  NarrationFile read;
  QFSerialisation::Read(disk, read);
  EXPECT_EQ(disk.Tell(), bytes.size());
  EXPECT_EQ(read.projectNames, full.projectNames);
  EXPECT_EQ(read.header.minBuildNumber, 77u);
  EXPECT_EQ(read.narration.narrationDurationSeconds, 42);
  EXPECT_EQ(read.narration.recording.ReadToString(), std::string(1000, 'r'));
  // A recording on disk is stored as the same bytes a memory recording gives.
  NarrationFile fromDisk = full;
  { std::ofstream(dir / "rec", std::ios::binary) << std::string(1000, 'r'); }
  fromDisk.narration.recording = QF::FileHandle(
      new QF::DiskFile((dir / "rec").string(), QF::IFile::FILE_READ), (dir / "rec").string());
  EXPECT_EQ(Written(fromDisk), bytes);

  // Python's reading of the same bytes agrees.
  std::string output;
  EXPECT_EQ(
      OvTest::RunPythonIn(dir.Str(),
                          std::string("import sys\nsys.path.insert(0, '") + OV_TEST_SOURCE_DIR +
                              "/support')\nimport ovpfile\n"
                              "data = open(sys.argv[1] + '/f.ovn', 'rb').read()\n"
                              "assert data == ovpfile.narration(77, [b'a\\0b', ''], "
                              "['supplemental/x.png'], 42, b'r' * 1000)\n",
                          &output),
      0)
      << output;
}

TEST(NarrationFileRecord, CountsBeyondTheFileFail) {
  NarrationFile record;
  record.narration.recording = MemoryWith("abc");
  std::string bytes = Written(record);
  bytes.resize(bytes.size() - 8 - 1);  // cut inside the recording
  NarrationFile read;
  try {
    QFSerialisation::Read(
        QF::FileHandle(
            new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()), {}),
        read);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IO Error. Failed on ReadUInt64 in QFSerialisation line 231");
  }
}

}  // namespace
