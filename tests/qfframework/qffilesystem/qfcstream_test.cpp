// The C stream shim: a font packed with LZ4 into a mounted archive opens in FreeType through
// a stream built on the shim's functions, and the functions behave like their C namesakes.
#include "qfframework/qffilesystem/qfcstream.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <memory>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "support/tempdir.h"

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font library's stream over the shim: reads seek then read, closing closes the stream.
FT_Stream MakeStream(FILE* file) {
  auto* stream = new FT_StreamRec{};
  stream->descriptor.pointer = file;
  QF::CStreamSeek(file, 0, 2);
  stream->size = static_cast<unsigned long>(QF::CStreamTell(file));
  QF::CStreamSeek(file, 0, 0);
  stream->read = [](FT_Stream s, unsigned long offset, unsigned char* buffer,
                    unsigned long count) -> unsigned long {
    FILE* f = static_cast<FILE*>(s->descriptor.pointer);
    if (QF::CStreamSeek(f, static_cast<long>(offset), 0) != 0) return count == 0 ? 1 : 0;
    return count == 0 ? 0 : QF::CStreamRead(buffer, 1, count, f);
  };
  stream->close = [](FT_Stream s) { QF::CStreamClose(static_cast<FILE*>(s->descriptor.pointer)); };
  return stream;
}

class CStreamTest : public OvTest::TempHomeTest {};

TEST_F(CStreamTest, FontFromMountedArchiveAndStreamCalls) {
  const std::string archive = Home().string() + "/fonts.zip";
  {
    QF::FileHandle out(new QF::DiskFile(archive, QF::IFile::FILE_WRITE), archive);
    QF::ZipWriter writer(out);
    writer.AddDirectory("fonts/");
    ASSERT_TRUE(writer.AddFile("fonts/DejaVuSans.ttf",
                               QF::FileHandle(new QF::DiskFile(kFont, QF::IFile::FILE_READ), kFont),
                               30));
    ASSERT_TRUE(writer.Finish());
  }
  // Mounted for this test only: later suites of the process must not read its files first.
  struct Mounted {
    QF::ZipReaderPtr reader;
    ~Mounted() { QF::FileSystem::RemoveArchive(reader); }
  } mounted{std::make_shared<QF::ZipReader>(
      QF::FileHandle(new QF::DiskFile(archive, QF::IFile::FILE_READ), archive))};
  QF::FileSystem::AddArchive(mounted.reader);

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face disk;
  ASSERT_EQ(FT_New_Face(library, kFont, 0, &disk), 0);

  FILE* file = QF::CStreamOpen("fonts/DejaVuSans.ttf", "rb");
  ASSERT_NE(file, nullptr);
  std::unique_ptr<FT_StreamRec> stream(MakeStream(file));
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = stream.get();
  FT_Face face;
  ASSERT_EQ(FT_Open_Face(library, &args, 0, &face), 0);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  EXPECT_EQ(face->num_glyphs, disk->num_glyphs);
  FT_Done_Face(face);  // closes the stream through the shim
  FT_Done_Face(disk);
  FT_Done_FreeType(library);

  EXPECT_EQ(QF::CStreamOpen("fonts/missing.ttf", "rb"), nullptr);
  EXPECT_EQ(QF::CStreamClose(nullptr), EOF);

  FILE* again = QF::CStreamOpen("fonts/DejaVuSans.ttf", "r");
  ASSERT_NE(again, nullptr);
  const long size = static_cast<long>(std::filesystem::file_size(kFont));
  struct Case {
    long offset;
    int origin;
    int result;
    long position;
  } seeks[] = {
      {0, 2, 0, size}, {-4, 2, 0, size - 4}, {2, 1, 0, size - 2}, {7, 0, 0, 7}, {5, 3, 1, 7}};
  for (const Case& c : seeks) {
    EXPECT_EQ(QF::CStreamSeek(again, c.offset, c.origin), c.result) << c.origin;
    EXPECT_EQ(QF::CStreamTell(again), c.position) << c.origin;
  }
  char buffer[10];
  QF::CStreamSeek(again, -4, 2);
  EXPECT_EQ(QF::CStreamRead(buffer, 1, 10, again), 4u);
  EXPECT_EQ(QF::CStreamClose(again), 0);
}

}  // namespace
