// The archive reader: lookups and reports on archives of our writer and of outside tools,
// extraction compared with `diff -r`, and hostile archives that must give a report, an
// invalid reader or an empty handle, never a crash or an outsized allocation.
#include "qfframework/qffilesystem/qfzipreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using QF::FileHandle;

FileHandle Memory(const std::string& bytes, const char* path = "archive.zip") {
  return FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), path);
}

FileHandle Disk(const std::filesystem::path& path) {
  return FileHandle(new QF::DiskFile(path.string(), QF::IFile::FILE_READ), path.string());
}

std::string Bytes(const FileHandle& file) {
  if (!file.Valid()) return "<invalid>";
  return std::string(reinterpret_cast<const char*>(file.GetPointerConst()), file.GetSize());
}

// An archive made by our writer in memory.
std::string Build(const std::function<void(QF::ZipWriter&)>& fill) {
  FileHandle out(new QF::MemoryFileAppenable(), "archive.zip");
  {
    QF::ZipWriter writer(out);
    fill(writer);
  }
  return Bytes(out);
}

bool Add(QF::ZipWriter& w, const std::string& name, const std::string& bytes, int method = 0) {
  return w.AddFile(name, Memory(bytes, "src"), method);
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

class ZipReaderTest : public OvTest::TempHomeTest {};

TEST_F(ZipReaderTest, LookupsAndReportsOfTheTree) {
  OvTest::LogCapture log;
  const std::string archive = Build([](QF::ZipWriter& w) {
    Add(w, "a.txt", "abc");
    w.AddDirectory("docs/");
    Add(w, "docs/x.txt", "xx", 8);
    Add(w, "b/y.txt", "no folder entry");
    Add(w, "\xc3\xbc.txt", "umlaut", 30);  // stored as 0x81
    Add(w, "empty.lz4", "", 30);
    w.AddDirectory("twice/");
    Add(w, "twice/gone.txt", "g");
    w.AddDirectory("twice/");  // listed again: the folder is emptied
  });
  ASSERT_NE(archive.find("\x81.txt"), std::string::npos);
  QF::ZipReader reader(Memory(archive));
  ASSERT_TRUE(reader.IsValid());
  EXPECT_TRUE(log.Contains("E: Cannot add file to zip; directory not found\n"));

  struct Case {
    const char* path;
    bool file, dir;
    const char* content;
  } cases[] = {
      {"a.txt", true, false, "abc"},
      {"docs", false, true, nullptr},
      {"docs/", false, true, nullptr},
      {"docs/x.txt", true, false, "xx"},
      {"b/y.txt", false, false, nullptr},
      {"\xc3\xbc.txt", true, false, "umlaut"},
      {"empty.lz4", true, false, ""},
      {"twice", false, true, nullptr},
      {"twice/gone.txt", false, false, nullptr},
      {"", false, true, nullptr},
      {"missing", false, false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader.FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(reader.DirExists(c.path), c.dir) << c.path;
    FileHandle h = reader.OpenFile(c.path);
    EXPECT_EQ(h.Valid(), c.file) << c.path;
    if (c.content) {
      EXPECT_EQ(Bytes(h), c.content) << c.path;
      EXPECT_EQ(h.GetPath().string(), c.path);
    }
  }
  EXPECT_EQ(reader.GetDirectory(""), reader.GetDirectory("."));
  EXPECT_TRUE(reader.GetDirectory("twice")->m_files.empty());

  // Entry numbers run over the files only: a.txt, docs/x.txt, b/y.txt, ü, empty, gone.
  log.Clear();
  EXPECT_FALSE(reader.OpenFile(6).Valid());
  EXPECT_TRUE(log.Contains("E: Zip file archive.zip has no ID 6 to open.\nFile:"));
  EXPECT_EQ(Bytes(reader.OpenFile(2)), "no folder entry");

  // Files that start otherwise are invalid without a word.
  log.Clear();
  for (const std::string& bytes : {std::string(), std::string("PK\x05\x06 not an archive")}) {
    QF::ZipReader other(Memory(bytes));
    EXPECT_FALSE(other.IsValid());
  }
  EXPECT_EQ(log.Text(), "");
}

// An archive that Info-ZIP's zip made of text and random files reads back byte for byte,
// and extraction reproduces the tree.
TEST_F(ZipReaderTest, ZipToolArchiveReadsAndExtractsIdentically) {
  const auto tree = Home() / "tree";
  OvTest::WriteFile(tree / "readme.txt", "hello\n");
  OvTest::WriteFile(tree / "sub/random.bin", RandomBytes(100000, 1));
  OvTest::WriteFile(tree / "sub/deeper/text.txt", std::string(50000, 'z'));
  OvTest::WriteFile(tree / "sub/empty.txt", "");
  const auto zip = Home() / "tree.zip";
  ASSERT_EQ(OvTest::RunCommand("cd " + OvTest::ShellQuote(tree.string()) + " && zip -q -r -X " +
                               OvTest::ShellQuote(zip.string()) + " ."), 0);
  QF::ZipReader reader(Disk(zip));
  ASSERT_TRUE(reader.IsValid());
  for (const char* name : {"readme.txt", "sub/random.bin", "sub/deeper/text.txt", "sub/empty.txt"})
    EXPECT_EQ(Bytes(reader.OpenFile(name)), OvTest::ReadFile(tree / name)) << name;
  const auto out = Home() / "out/nested";
  reader.UnzipTo(out.string());
  EXPECT_EQ(OvTest::RunCommand("diff -r " + OvTest::ShellQuote(tree.string()) + " " +
                               OvTest::ShellQuote(out.string())), 0);
}

TEST_F(ZipReaderTest, ExtractionSkipsNamesThatLeaveTheFolder) {
  const auto zip = Home() / "evil.zip";
  std::string out;
  ASSERT_EQ(OvTest::RunPython("import zipfile\n"
                              "z=zipfile.ZipFile('" + zip.string() + "','w')\n"
                              "for n in ['../','../evil.txt','./','./b.txt','ok/','ok/a.txt']:\n"
                              "  z.writestr(n, '' if n.endswith('/') else 'x')\n"
                              "z.close()\n", &out), 0) << out;
  OvTest::LogCapture log;
  QF::ZipReader reader(Disk(zip));
  const auto target = Home() / "target";
  reader.UnzipTo(target.string());
  ASSERT_EQ(OvTest::RunCommand("cd " + OvTest::ShellQuote(Home().string()) + " && find . -type f -name '*.txt'", &out), 0);
  EXPECT_EQ(out, "./target/ok/a.txt\n");
  EXPECT_TRUE(log.Contains("E: "));
}

// A write the device refuses when the stream's buffer is pushed out is reported like any
// other failed write, and the next entry is still extracted.
TEST_F(ZipReaderTest, ExtractionReportsBytesTheDeviceRefused) {
  const std::string archive = Build([](QF::ZipWriter& w) {
    Add(w, "a.txt", "abc");
    Add(w, "b.txt", "def");
  });
  const auto target = Home() / "full";
  std::filesystem::create_directories(target);
  std::filesystem::create_symlink("/dev/full", target / "a.txt");
  OvTest::LogCapture log;
  QF::ZipReader(Memory(archive)).UnzipTo(target.string());
  EXPECT_TRUE(log.Contains("Cannot write " + (target / "a.txt").string())) << log.Text();
  EXPECT_FALSE(log.Contains("Cannot write " + (target / "b.txt").string())) << log.Text();
  EXPECT_EQ(OvTest::ReadFile(target / "b.txt"), "def");
}

// Damaged and hostile archives: a report, an invalid reader or an empty handle.
TEST_F(ZipReaderTest, HostileArchives) {
  const std::string text(3000, 't');
  const std::string valid = Build([&](QF::ZipWriter& w) {
    Add(w, "s.txt", text, 0);
    Add(w, "d.txt", text, 8);
    Add(w, "l.txt", text, 30);
  });
  // Offsets of the ZIP64 sizes in each local header (name length 5, header 30).
  const size_t sOff = 0, dOff = sOff + 30 + 5 + 20 + text.size();
  // The third header follows d's data.
  const size_t lOff = valid.find(std::string("PK\x03\x04", 4), dOff + 1);
  ASSERT_NE(lOff, std::string::npos);
  // A size changed in both of an entry's headers (its local header at `header`, its central
  // record the same field of the same entry's ZIP64 block), so that neither vouches for it.
  auto patch64 = [&](std::string bytes, size_t at, uint64_t value) {
    const size_t header = at >= lOff ? lOff : at >= dOff ? dOff : sOff;
    const size_t entry = header == sOff ? 0 : header == dOff ? 1 : 2;
    size_t record = bytes.find(std::string("PK\x01\x02", 4));
    for (size_t i = 0; i < entry; ++i)
      record = bytes.find(std::string("PK\x01\x02", 4), record + 1);
    std::memcpy(&bytes[at], &value, 8);
    std::memcpy(&bytes[record + 46 + 5 + (at - header - 35)], &value, 8);
    return bytes;
  };

  struct Case {
    const char* what;
    std::string bytes;
    const char* entry;
    const char* report;
  } cases[] = {
      {"stored size beyond the file", patch64(valid, sOff + 35 + 4, uint64_t(1) << 40), "s.txt",
       "Error decompressing s.txt"},
      {"huge deflate size", patch64(valid, dOff + 35 + 4, uint64_t(1) << 50), "d.txt",
       "Error decompressing d.txt"},
      {"compressed size beyond the file", patch64(valid, dOff + 35 + 12, uint64_t(1) << 33), "d.txt",
       "Error decompressing d.txt"},
      {"LZ4 block that decodes short", patch64(valid, lOff + 35 + 4, text.size() + 10), "l.txt",
       "Error decompressing l.txt"},
      {"deflate that decodes short", patch64(valid, dOff + 35 + 4, text.size() + 10), "d.txt",
       "Error decompressing d.txt"},
      {"LZ4 block that decodes long", patch64(valid, lOff + 35 + 4, text.size() - 10), "l.txt",
       "Error decompressing l.txt"},
      {"deflate that decodes long", patch64(valid, dOff + 35 + 4, text.size() - 10), "d.txt",
       "Error decompressing d.txt"},
  };
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    QF::ZipReader reader(Memory(c.bytes));
    EXPECT_FALSE(reader.OpenFile(c.entry).Valid()) << c.what;
    EXPECT_TRUE(log.Contains(c.report)) << c.what << "\n" << log.Text();
  }

  {  // 65,535 entries declared in a file of less than 200 bytes
    const auto zip = Home() / "count.zip";
    std::string out;
    ASSERT_EQ(OvTest::RunPython("import zipfile\n"
                                "z=zipfile.ZipFile('" + zip.string() + "','w')\n"
                                "z.writestr('a.txt','abc'); z.close()\n"
                                "b=bytearray(open('" + zip.string() + "','rb').read())\n"
                                "b[-14:-10]=b'\\xff\\xff\\xff\\xff'\n"
                                "open('" + zip.string() + "','wb').write(b)\n", &out), 0) << out;
    ASSERT_LT(std::filesystem::file_size(zip), 200u);
    OvTest::LogCapture log;
    QF::ZipReader reader(Disk(zip));
    EXPECT_FALSE(reader.IsValid());
    EXPECT_EQ(Bytes(reader.OpenFile("a.txt")), "abc");
    EXPECT_TRUE(log.Contains("missing central directory file header"));
  }
  {  // a 1,024-byte name
    const auto zip = Home() / "long.zip";
    std::string out;
    ASSERT_EQ(OvTest::RunPython("import zipfile\n"
                                "z=zipfile.ZipFile('" + zip.string() + "','w')\n"
                                "z.writestr('n'*1024,'x'); z.writestr('ok.txt','y'); z.close()\n", &out), 0) << out;
    OvTest::LogCapture log;
    QF::ZipReader reader(Disk(zip));
    EXPECT_FALSE(reader.IsValid());
    EXPECT_TRUE(log.Contains("has a header with filename of length 1024."));
    EXPECT_EQ(Bytes(reader.OpenFile("ok.txt")), "y");
  }
  // Every truncation of a valid archive.
  OvTest::LogCapture quiet;
  for (size_t length = 0; length < valid.size(); ++length) {
    QF::ZipReader reader(Memory(valid.substr(0, length)));
    for (const char* name : {"s.txt", "d.txt", "l.txt"}) {
      FileHandle h = reader.OpenFile(name);
      if (h.Valid()) {
        EXPECT_EQ(Bytes(h), text) << length;
      }
    }
    EXPECT_FALSE(reader.IsValid()) << length;
  }
}

// Every entry is checked as it is unpacked. One bit flipped in an entry's data: that entry
// alone does not open, and is named as Python's zipfile names it; a flipped CRC or size in
// one of its two headers: it opens by the other header's account and is named for the
// disagreement.
TEST_F(ZipReaderTest, EntriesAreCheckedAgainstTheirCrcAndBothHeaders) {
  const std::string text = RandomBytes(2000, 7) + std::string(3000, 'q');
  const std::string valid = Build([&](QF::ZipWriter& w) {
    Add(w, "s.bin", text, 0);
    Add(w, "d.bin", text, 8);
    Add(w, "l.bin", text, 30);
  });
  std::vector<size_t> local, central;
  for (size_t at = valid.find("PK\x03\x04"); at != std::string::npos;
       at = valid.find("PK\x03\x04", at + 1))
    local.push_back(at);
  for (size_t at = valid.find("PK\x01\x02"); at != std::string::npos;
       at = valid.find("PK\x01\x02", at + 1))
    central.push_back(at);
  ASSERT_EQ(local.size(), 3u);
  ASSERT_EQ(central.size(), 3u);
  const char* names[] = {"s.bin", "d.bin", "l.bin"};
  auto flipped = [&](size_t at) {
    std::string bytes = valid;
    bytes[at] = char(bytes[at] ^ 0x04);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int entry;   // the entry named
    bool opens;  // by its other header
    const char* reason;
  } cases[] = {
      {"stored data", flipped(local[0] + 55 + 100), 0, false, "its CRC does not match"},
      {"deflated data", flipped(local[1] + 55 + 40), 1, false, ""},
      {"LZ4 data", flipped(local[2] + 55 + 40), 2, false, ""},
      {"a local CRC", flipped(local[1] + 14), 1, true, "disagree on its CRC"},
      {"a central CRC", flipped(central[2] + 16), 2, true, "disagree on its CRC"},
      {"a local size", flipped(local[0] + 35 + 4), 0, true, "disagree on its sizes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OvTest::LogCapture log;
    QF::ZipReader reader(Memory(c.bytes), "", true);
    ASSERT_TRUE(reader.IsValid());
    for (int id = 0; id < 3; ++id) {
      std::string why;
      const FileHandle h = reader.OpenFile(id, &why);
      if (id == c.entry && !c.opens) {
        EXPECT_FALSE(h.Valid());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      } else {
        EXPECT_EQ(Bytes(h), text) << names[id] << ": " << why;
      }
    }
    const std::vector<QF::UnzipFailure> failures = reader.CheckEntries();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].entry, names[c.entry]);
    EXPECT_NE(failures[0].reason.find(c.reason), std::string::npos) << failures[0].reason;
    // Unpacking writes the whole entries and lists the other.
    const auto folder = Home() / "out";
    std::filesystem::remove_all(folder);
    std::vector<QF::UnzipFailure> unpacked;
    EXPECT_EQ(reader.UnzipTo(folder.string(), &unpacked), c.opens ? 3u : 2u);
    ASSERT_EQ(unpacked.size(), 1u);
    EXPECT_EQ(unpacked[0].entry, names[c.entry]);
    EXPECT_EQ(std::filesystem::exists(folder / names[c.entry]), c.opens);
  }
  // Python's zipfile, which knows no LZ4 entry, finds the same damaged data.
  for (int entry = 0; entry < 2; ++entry) {
    const auto zip = Home() / "flipped.zip";
    OvTest::WriteFile(zip, cases[entry].bytes);
    std::string out;
    ASSERT_EQ(OvTest::RunPython("import zipfile\n"
                                "z=zipfile.ZipFile('" +
                                    zip.string() +
                                    "')\n"
                                    "for n in ['s.bin','d.bin']:\n"
                                    "  try: z.read(n)\n"
                                    "  except Exception: print(n)\n",
                                &out),
              0);
    EXPECT_EQ(out, std::string(names[entry]) + "\n");
  }
}

}  // namespace
