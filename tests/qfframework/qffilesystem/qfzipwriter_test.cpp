// The archive writer: exact bytes, what outside zip tools make of its archives, LZ4 and
// deflate data as the reference libraries produce them, scrambling, and refusals.
#include "qfframework/qffilesystem/qfzipwriter.h"

#include <gtest/gtest.h>

#include <string>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using QF::FileHandle;

FileHandle Source(const std::string& bytes) {
  return FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), "source");
}

FileHandle Growing() { return FileHandle(new QF::MemoryFileAppenable(), "archive"); }

std::string WrittenBytes(const FileHandle& file) {
  return std::string(reinterpret_cast<const char*>(file.GetPointerConst()), file.GetSize());
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

std::string TextBytes(size_t size) {
  std::string out;
  while (out.size() < size) out += "line " + std::to_string(out.size()) + " of some text\n";
  out.resize(size);
  return out;
}

void WriteArchive(const std::filesystem::path& path,
                  const std::function<void(QF::ZipWriter&)>& fill, const char* key = "") {
  FileHandle out(new QF::DiskFile(path.string(), QF::IFile::FILE_WRITE), path.string());
  ASSERT_TRUE(out.Valid());
  QF::ZipWriter writer(out, key);
  fill(writer);
  ASSERT_TRUE(writer.Finish());
}

class ZipWriterTest : public OvTest::TempHomeTest {};

TEST_F(ZipWriterTest, StoredEntryAndEmptyArchiveBytes) {
  FileHandle out = Growing();
  {
    QF::ZipWriter writer(out);
    ASSERT_TRUE(writer.AddFile("a.txt", Source("abc"), 0));
    EXPECT_EQ(out.GetSize(), 58u);  // the next entry would start here
    ASSERT_TRUE(writer.AddFile("b.txt", Source("d"), 0));
  }
  // Version needed 4.5 (0x2D, ZIP64): standard tools refuse entries that claim more.
  const std::string expected = "504B03042D00" "0000000000000000" "C2412435FFFFFFFFFFFFFFFF05001400" +
                               Hex("a.txt") + "01001000" + Hex(Le64(3)) + Hex(Le64(3)) + Hex("abc");
  const std::string bytes = WrittenBytes(out);
  EXPECT_EQ(Hex(bytes.substr(0, 58)), expected);
  EXPECT_EQ(bytes.substr(58, 4), "PK\x03\x04");

  // An archive without entries: the three end records only, which our reader calls invalid
  // without a report and Python lists as empty.
  const auto empty = Home() / "empty.zip";
  WriteArchive(empty, [](QF::ZipWriter&) {});
  EXPECT_EQ(std::filesystem::file_size(empty), 98u);
  OvTest::LogCapture log;
  QF::ZipReader reader(FileHandle(new QF::DiskFile(empty.string(), QF::IFile::FILE_READ), empty.string()));
  EXPECT_FALSE(reader.IsValid());
  EXPECT_EQ(log.Text(), "");
  std::string listing;
  ASSERT_EQ(OvTest::RunPython("import zipfile; print(zipfile.ZipFile('" + empty.string() +
                                  "').namelist())", &listing), 0) << listing;
  EXPECT_EQ(listing, "[]\n");
}

TEST_F(ZipWriterTest, OutsideToolsReadTheArchive) {
  const auto path = Home() / "out.zip";
  const std::string x = TextBytes(1200);
  WriteArchive(path, [&](QF::ZipWriter& w) {
    ASSERT_TRUE(w.AddFile("a.txt", Source("abc"), 0));
    ASSERT_TRUE(w.AddDirectory("docs/"));
    ASSERT_TRUE(w.AddFile("docs/x.txt", Source(x), 8));
    ASSERT_TRUE(w.AddFile("\xc3\xbc.txt", Source("umlaut"), 0));
  });
  OvTest::WriteFile(Home() / "x.txt", x);
  const std::string p = OvTest::ShellQuote(path.string());
  std::string out;
  ASSERT_EQ(OvTest::RunPython(
                "import zipfile,zlib\n"
                "z=zipfile.ZipFile('" + path.string() + "')\n"
                "assert z.testzip() is None\n"
                "assert z.namelist()==['a.txt','docs/','docs/x.txt','\\u00fc.txt'], z.namelist()\n"
                "want={'a.txt':b'abc','docs/x.txt':open('" + (Home() / "x.txt").string() + "','rb').read(),"
                "'\\u00fc.txt':b'umlaut'}\n"
                "for n,b in want.items():\n"
                "  assert z.read(n)==b, n\n"
                "  assert z.getinfo(n).CRC==zlib.crc32(b), n\n"
                "print('ok')\n",
                &out),
            0)
      << out;
  EXPECT_EQ(OvTest::RunCommand("7z t " + p + " >/dev/null 2>&1"), 0);
  struct Member {
    const char* name;
    std::string content;
  } members[] = {{"a.txt", "abc"}, {"docs/x.txt", x}, {"\xc3\xbc.txt", "umlaut"}};
  for (const auto& m : members) {
    // Names without the UTF-8 flag are code page 437, which bsdtar is told.
    ASSERT_EQ(OvTest::RunCommand("bsdtar --options hdrcharset=CP437 -xOf " + p + " " +
                                     OvTest::ShellQuote(m.name), &out), 0) << m.name;
    EXPECT_EQ(out, m.content) << m.name;
  }
  ASSERT_EQ(OvTest::RunCommand("zipinfo -v " + p, &out), 0);
  EXPECT_NE(out.find("6.2"), std::string::npos);
  size_t docs = out.find("Central directory entry #2:");
  ASSERT_NE(docs, std::string::npos);
  EXPECT_NE(out.find("docs/", docs), std::string::npos);
  EXPECT_NE(out.find("offset of local header from start of archive:   58", docs), std::string::npos);
}

TEST_F(ZipWriterTest, Lz4DeflateAndScrambledEntries) {
  const auto path = Home() / "packed.zip";
  const std::string text = TextBytes(70000);
  OvTest::WriteFile(Home() / "src.bin", text);
  WriteArchive(path, [&](QF::ZipWriter& w) {
    ASSERT_TRUE(w.AddFile("l.bin", Source(text), 30));
    ASSERT_TRUE(w.AddFile("d.bin", Source(text), 8));
    ASSERT_TRUE(w.AddFile("s.bin", Source(text), 30, true));
  }, "k1");
  std::string out;
  ASSERT_EQ(OvTest::RunPython(
                "import zipfile,zlib,lz4.block\n"
                "src=open('" + (Home() / "src.bin").string() + "','rb').read()\n"
                "raw=open('" + path.string() + "','rb').read()\n"
                "z=zipfile.ZipFile('" + path.string() + "')\n"
                "def data(n):\n"
                "  i=z.getinfo(n); o=i.header_offset\n"
                "  nl=int.from_bytes(raw[o+26:o+28],'little'); el=int.from_bytes(raw[o+28:o+30],'little')\n"
                "  return raw[o+30+nl+el:o+30+nl+el+i.compress_size]\n"
                "assert data('l.bin')==lz4.block.compress(src,mode='high_compression',compression=9,store_size=False)\n"
                "d=zlib.decompressobj(-15); assert d.decompress(data('d.bin'))+d.flush()==src\n"
                "print('ok')\n",
                &out),
            0)
      << out;
  ASSERT_EQ(OvTest::RunCommand("zipinfo -v " + OvTest::ShellQuote(path.string()), &out), 0);
  EXPECT_NE(out.find("unknown (30)"), std::string::npos);
  EXPECT_NE(out.find("file security status:                           encrypted"), std::string::npos);

  QF::ZipReader same(FileHandle(new QF::DiskFile(path.string(), QF::IFile::FILE_READ), path.string()), "k1");
  for (const char* name : {"l.bin", "d.bin", "s.bin"}) {
    FileHandle entry = same.OpenFile(name);
    ASSERT_TRUE(entry.Valid()) << name;
    EXPECT_EQ(WrittenBytes(entry), text) << name;
    EXPECT_EQ(entry.GetPath().string(), name);
  }
  OvTest::LogCapture log;
  QF::ZipReader other(FileHandle(new QF::DiskFile(path.string(), QF::IFile::FILE_READ), path.string()), "k2");
  EXPECT_TRUE(other.FileExists("l.bin"));
  EXPECT_FALSE(other.FileExists("s.bin"));
}

TEST_F(ZipWriterTest, EmptyInputsPerMethod) {
  FileHandle out = Growing();
  {
    QF::ZipWriter writer(out);
    for (int method : {0, 8, 30})
      ASSERT_TRUE(writer.AddFile("e" + std::to_string(method), Source(""), method));
  }
  QF::ZipReader reader(out);
  ASSERT_TRUE(reader.IsValid());
  for (int method : {0, 8, 30}) {
    FileHandle entry = reader.OpenFile("e" + std::to_string(method));
    ASSERT_TRUE(entry.Valid()) << method;
    EXPECT_EQ(entry.GetSize(), 0u) << method;
  }
}

TEST_F(ZipWriterTest, RefusalsWriteNothingAndFailuresStick) {
  OvTest::LogCapture log;
  // Refused up front: nothing reaches the output.
  struct Case {
    const char* what;
    std::string name;
    int method;
    bool shortSource;
  } cases[] = {
      {"method 5", "a.txt", 5, false},
      {"short source", "a.txt", 0, true},
      {"empty name", "", 0, false},
      {"1024-byte name", std::string(1024, 'n'), 0, false},
      {"name outside Windows-1252", "\xe2\x82\xac\xe4\xb8\xad.txt", 0, false},
      {"broken UTF-8", "\xff.txt", 0, false},
  };
  for (const auto& c : cases) {
    FileHandle out = Growing();
    QF::ZipWriter writer(out);
    FileHandle source = Source("0123456789");
    if (c.shortSource) source.Seek(3);  // 10 bytes long, 7 left to read
    EXPECT_FALSE(writer.AddFile(c.name, source, c.method)) << c.what;
    EXPECT_EQ(out.GetSize(), 0u) << c.what;
  }
  EXPECT_TRUE(log.Contains("E: "));

  // Over a fixed 100-byte file: the entry that overflows fails, and so does everything after.
  FileHandle fixed(new QF::MemoryFile(nullptr, 100), "fixed");
  QF::ZipWriter writer(fixed);
  EXPECT_TRUE(writer.AddFile("a.txt", Source("abc"), 0));
  EXPECT_FALSE(writer.AddFile("b.txt", Source(std::string(50, 'b')), 0));
  EXPECT_FALSE(writer.AddFile("c.txt", Source("c"), 0));
  EXPECT_FALSE(writer.AddDirectory("d/"));
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(writer.Finish());
}

// A disk file buffers small writes, so a full device shows only when the last bytes are pushed
// out: the archive is then incomplete and Finish must say so.
TEST_F(ZipWriterTest, FinishReportsBytesTheDeviceRefused) {
  OvTest::LogCapture log;
  FileHandle full(new QF::DiskFile("/dev/full", QF::IFile::FILE_WRITE), "/dev/full");
  ASSERT_TRUE(full.Valid());
  QF::ZipWriter writer(full);
  EXPECT_TRUE(writer.AddFile("a.txt", Source("abc"), 0));  // still in the stream's buffer
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(writer.Finish());
  EXPECT_TRUE(log.Contains("E: "));
}

}  // namespace
