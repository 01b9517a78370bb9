/*
 * Checks the binary stream format from both sides: values are written to memory files and compared
 * byte for byte with what Python's struct module packs, then read back from good, cut short and
 * oversized input. Small helpers turn a value into hex and a byte string into a value or an error
 * text, so most cases are rows in a table. The error texts are compared whole, with the number at
 * their end, so a change to that number shows up here as a failure. The last test embeds whole
 * files in a stream, between memory and disk.
 */
#include "qfframework/qfserialisation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/tempdir.h"

namespace {

using QF::FileHandle;

// A memory file that grows as it is written. Copies of the handle refer to the same file, which is
// why HexOf can take its argument by value.
FileHandle NewMemory() { return FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), ""); }

// The bytes of a memory file, as lowercase hex.
std::string HexOf(FileHandle f) {
  std::string out;
  // Two hex digits and the closing zero.
  char buf[3];
  for (uint64_t i = 0; i < f.GetSize(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", f.GetPointerConst()[i]);
    out += buf;
  }
  return out;
}

template <typename T>
std::string Encoded(const T& value) {
  FileHandle f = NewMemory();
  QFSerialisation::Write(f, value);
  return HexOf(f);
}

// Reads `value` from the given bytes; returns the error text ("" when none).
template <typename T>
std::string ReadFrom(const std::string& bytes, T& value) {
  FileHandle f = FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
  // A failed read is turned into its text, while `value` keeps whatever had been stored before the
  // failure. The tests look at both.
  try {
    QFSerialisation::Read(f, value);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

std::string Bytes(std::initializer_list<int32_t> ints) {
  // Four bytes for each number, in the machine's own byte order.
  std::string s(ints.size() * 4, '\0');
  size_t i = 0;
  for (int32_t v : ints) std::memcpy(&s[4 * i++], &v, 4);
  return s;
}

TEST(QFSerialisation, LayoutsMatchPythonStruct) {
  // Element (c, r) is 4 * c + r, so a matrix written column by column comes out as 0 to 15 in
  // order.
  glm::mat4 m;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = float(4 * c + r);
  struct Case {
    std::string ours, python;
  };
  // Texts, vectors and maps start with a 4-byte count, and empty ones are that count alone. Maps
  // are written in key order, whatever order they were built in; pairs and vectors of glm have
  // neither count nor padding.
  const Case cases[] = {
      {Encoded(int32_t(1)), "struct.pack('<i', 1)"},
      {Encoded(1.0f), "struct.pack('<f', 1.0)"},
      {Encoded(true), "b'\\x01'"},
      {Encoded(std::string("abc")), "struct.pack('<i', 3) + b'abc'"},
      {Encoded(std::string()), "bytes(4)"},
      {Encoded(std::vector<int32_t>()), "bytes(4)"},
      {Encoded(std::map<int32_t, int32_t>{{2, 5}, {1, 7}}), "struct.pack('<5i', 2, 1, 7, 2, 5)"},
      {Encoded(m), "struct.pack('<16f', *range(16))"},
      {Encoded(std::vector<std::pair<float, glm::vec3>>{{0.5f, {1, 2, 3}}}), "struct.pack('<i4f', 1, 0.5, 1, 2, 3)"},
      {Encoded(std::map<std::string, float>{{"b", 2.0f}, {"a", 1.0f}}), "struct.pack('<ii1sfi1sf', 2, 1, b'a', 1.0, 1, b'b', 2.0)"},
      {Encoded(glm::ivec2(-1, 2)), "struct.pack('<2i', -1, 2)"},
      {Encoded(int16_t(-2)), "struct.pack('<h', -2)"},
      {Encoded(uint64_t(1) << 40), "struct.pack('<Q', 1 << 40)"},
      {Encoded(-2.5), "struct.pack('<d', -2.5)"},
      {Encoded(std::vector<std::vector<uint8_t>>{{1, 2}, {}}), "struct.pack('<iiBBi', 2, 2, 1, 2, 0)"},
  };
  OvTest::TempDir dir;
  // Python does the comparing. Each mismatch prints its case number and our bytes, so the single
  // line ok appears only when all the cases agree.
  std::string script = "import struct\nok = True\n";
  for (size_t i = 0; i < std::size(cases); ++i)
    script += "if (" + cases[i].python + ").hex() != '" + cases[i].ours + "': print('case " + std::to_string(i) + "', '" + cases[i].ours + "'); ok = False\n";
  script += "print('ok' if ok else 'mismatch')\n";
  OvTest::WriteFile(dir / "check.py", script);
  std::string out;
  // Error output is joined to the normal output, so a script that fails to run also differs from
  // ok.
  OvTest::RunCommand("/usr/bin/python3 " + (dir / "check.py").string() + " 2>&1", &out);
  EXPECT_EQ(out, "ok\n");
}

TEST(QFSerialisation, RoundTrips) {
  FileHandle f = NewMemory();
  std::map<std::string, glm::mat4> meshes{{"m", glm::mat4(2.0f)}};
  std::vector<std::string> names{"a", "", "long name"};
  QFSerialisation::Write(f, meshes);
  QFSerialisation::Write(f, names);
  QFSerialisation::Write(f, std::string("solo"));
  QFSerialisation::Write(f, int8_t(-3));
  // Back to the start: writing left the position at the end. The stream holds no type marks, so
  // the reads must follow the order of the writes.
  f.Seek(0);
  std::map<std::string, glm::mat4> meshesBack;
  // Starts longer than the stored list, to show that reading a vector replaces its contents and
  // shortens it to three.
  std::vector<std::string> namesBack{"x", "y", "z", "w"};
  std::string solo;
  int8_t small = 0;
  QFSerialisation::Read(f, meshesBack);
  QFSerialisation::Read(f, namesBack);
  QFSerialisation::Read(f, solo);
  QFSerialisation::Read(f, small);
  EXPECT_EQ(meshesBack, meshes);
  EXPECT_EQ(namesBack, names);
  EXPECT_EQ(solo, "solo");
  EXPECT_EQ(small, -3);
}

TEST(QFSerialisation, ReadErrorsAndWhatSurvives) {
  {
    // A count whose values cannot all be present is refused before anything is read.
    std::vector<int32_t> v;
    // Two integers need 8 bytes and only 4 are left, so the count is refused and the 42 is not
    // read.
    EXPECT_EQ(ReadFrom(Bytes({2, 42}), v), "IO Error. Failed on ReadInt in QFSerialisation line 191");
    EXPECT_TRUE(v.empty());
    // A count that fits, with a later element cut short: the elements before it stay.
    std::vector<std::string> texts;
    // The count 2 passes, since two text lengths fit in the 12 bytes left. The first text takes
    // its 4 bytes, the second claims 4 more and finds none.
    EXPECT_EQ(ReadFrom(Bytes({2, 4, 42, 4}), texts),
              "IO Error. Failed on ReadInt in QFSerialisation line 152");
    // The vector already has its full size when the second element fails, so the size does not
    // tell how many were read.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string("\x2a\0\0\0", 4));
  }
  // The negative count and the largest positive one must both be refused before memory is reserved
  // for them.
  for (int32_t count : {-1, 0x7FFFFFFF}) {
    std::vector<std::string> v;
    EXPECT_EQ(ReadFrom(Bytes({count, 1, 2}), v), "IO Error. Failed on ReadInt in QFSerialisation line 191");
    EXPECT_EQ(v.capacity(), 0u);  // nothing allocated
    std::map<int32_t, int32_t> m;
    EXPECT_EQ(ReadFrom(Bytes({count}), m), "IO Error. Failed on ReadInt in QFSerialisation line 191");
    std::string s;
    // A negative length is a bad count; a length beyond the bytes left is a text cut short.
    EXPECT_EQ(ReadFrom(Bytes({count, 0}), s),
              count < 0 ? "IO Error. Failed on ReadInt in QFSerialisation line 191"
                        : "IO Error. Failed on ReadByte in QFSerialisation line 183");
    // An empty string may have some capacity built in, so it is compared with a fresh one and not
    // with 0.
    EXPECT_EQ(s.capacity(), std::string().capacity());
    std::vector<std::string> inner;
    // A bad length inside a vector is reported by a different message from that of a text read on
    // its own.
    EXPECT_EQ(ReadFrom(Bytes({1, count}), inner), "IO Error. Failed on ReadInt in QFSerialisation line 152");
  }
  {
    std::vector<std::string> v;
    EXPECT_EQ(ReadFrom(Bytes({1, 8}) + "abc", v), "IO Error. Failed on ReadInt in QFSerialisation line 152");
  }
  {
    std::map<int32_t, int32_t> m{{1, 0}, {9, 9}};
    // Reading a map merges: the stored key 1 gets its new value and the key 9, absent from the
    // stream, stays. Vectors are replaced instead.
    EXPECT_EQ(ReadFrom(Bytes({1, 1, 7}), m), "");
    EXPECT_EQ(m, (std::map<int32_t, int32_t>{{1, 7}, {9, 9}}));
  }
  struct Case {
    std::string bytes;
    // The lambdas capture nothing and so convert to plain function pointers, which lets one table
    // hold a different type in each row.
    std::string (*read)(const std::string&);
    const char* error;
  };
  const Case cases[] = {
      {"", [](const std::string& b) { float v; return ReadFrom(b, v); }, "IO Error. Failed on ReadFloat in QFSerialisation line 239"},
      {"", [](const std::string& b) { uint8_t v; return ReadFrom(b, v); }, "IO Error. Failed on ReadByte in QFSerialisation line 175"},
      {"", [](const std::string& b) { int8_t v; return ReadFrom(b, v); }, "IO Error. Failed on ReadByte in QFSerialisation line 167"},
      {"", [](const std::string& b) { bool v; return ReadFrom(b, v); }, "IO Error. Failed on ReadBool in QFSerialisation line 255"},
      {"ab", [](const std::string& b) { uint32_t v; return ReadFrom(b, v); }, "IO Error. Failed on ReadUInt in QFSerialisation line 199"},
      {"ab", [](const std::string& b) { glm::ivec2 v; return ReadFrom(b, v); }, "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"abc", [](const std::string& b) { double v; return ReadFrom(b, v); }, "IO Error. Failed on ReadDouble in QFSerialisation line 247"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.bytes), c.error);
}

// A stored bool byte comes from outside: every byte but 0 reads as true, and the bool holds
// a real bool value afterwards.
TEST(QFSerialisation, StoredBoolBytesReadAsTrueOrFalse) {
  for (const int byte : {0, 1, 2, 0x7F, 0x80, 0xFF}) {
    // Starts as the opposite of the expected result, so a read that stored nothing would fail.
    bool value = byte == 0;
    EXPECT_EQ(ReadFrom(std::string(1, char(byte)), value), "") << byte;
    // The number is compared, not the truth value: a byte such as 0x80 must end up as exactly 1.
    EXPECT_EQ(int(value), byte != 0 ? 1 : 0) << byte;
  }
}

TEST(QFSerialisation, RefusedWritesThrowAtTheFirstValue) {
  struct Case {
    void (*write)(FileHandle);
    const char* error;
  };
  // The error names the first primitive written: a vector fails at its count, so as an int, while
  // a vec3 has no count and fails at its first float.
  const Case cases[] = {
      {[](FileHandle f) { QFSerialisation::Write(f, int32_t(1)); }, "IO Error. Failed on WriteInt in QFSerialisation line 78"},
      {[](FileHandle f) { QFSerialisation::Write(f, std::vector<float>{1.0f}); }, "IO Error. Failed on WriteInt in QFSerialisation line 78"},
      {[](FileHandle f) { QFSerialisation::Write(f, glm::vec3(1.0f)); }, "IO Error. Failed on WriteFloat in QFSerialisation line 126"},
      {[](FileHandle f) { QFSerialisation::Write(f, uint8_t(1)); }, "IO Error. Failed on WriteByte in QFSerialisation line 62"},
      {[](FileHandle f) { QFSerialisation::Write(f, int8_t(1)); }, "IO Error. Failed on WriteByte in QFSerialisation line 54"},
      {[](FileHandle f) { QFSerialisation::Write(f, uint16_t(1)); }, "IO Error. Failed on WriteUInt16 in QFSerialisation line 102"},
  };
  for (const Case& c : cases) {
    // A memory file of fixed size 0 refuses every write.
    FileHandle refusing = FileHandle::FileHandle_FromFile(new QF::MemoryFile(nullptr, 0), "");
    try {
      // The handle refers to a file without room, so reaching the next statement means that a
      // write was lost silently.
      c.write(refusing);
      ADD_FAILURE() << "no throw for " << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(QFSerialisation, ContentOfAnotherFile) {
  OvTest::TempDir dir;
  const std::string diskPath = (dir / "inner.bin").string();
  OvTest::WriteFile(diskPath, "hello");
  FileHandle disk = FileHandle::FileHandle_FromFile(new QF::DiskFile(diskPath, QF::IFile::FILE_READ), diskPath);
  FileHandle memoryInner = FileHandle::FileHandle_FromFile(new QF::MemoryFile("world", 5), "");
  FileHandle emptyInner = NewMemory();
  FileHandle out = NewMemory();
  QFSerialisation::Write(out, disk);         // no pointer: copied through a buffer
  QFSerialisation::Write(out, memoryInner);  // straight from memory
  QFSerialisation::Write(out, emptyInner);
  // Each file is stored as an 8-byte length, low byte first, followed by its bytes. An empty file
  // is just a length of 0.
  EXPECT_EQ(HexOf(out), "0500000000000000" "68656c6c6f" "0500000000000000" "776f726c64" "0000000000000000");

  out.Seek(0);
  FileHandle back = NewMemory();
  // The text takes 12 bytes, a 4-byte count and eight X. Reading five bytes over the start removes
  // the count and one X, so seven X remain; the target is written from its beginning and is not
  // shortened.
  QFSerialisation::Write(back, std::string("XXXXXXXX"));  // longer: its tail stays
  QFSerialisation::Read(out, back);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetPointerConst()), back.GetSize()), "helloXXXXXXX");
  const std::string diskOut = (dir / "out.bin").string();
  FileHandle target = FileHandle::FileHandle_FromFile(new QF::DiskFile(diskOut, QF::IFile::FILE_WRITE), diskOut);
  QFSerialisation::Read(out, target);  // from a memory stream into a disk file
  // Pushes the bytes out to disk, as the file is read next by its path and not through this
  // handle.
  target.Flush();
  EXPECT_EQ(OvTest::ReadFile(diskOut), "world");
  FileHandle untouched = NewMemory();
  // Takes the third entry, whose length is 0, so the target must stay empty.
  QFSerialisation::Read(out, untouched);
  EXPECT_EQ(untouched.GetSize(), 0u);

  // An oversized count throws before anything is allocated or written.
  std::string oversized(8, '\0');
  // Claims 2^40 bytes where only the three of \"abc\" follow.
  uint64_t big = uint64_t(1) << 40;
  std::memcpy(oversized.data(), &big, 8);
  FileHandle sink = NewMemory();
  EXPECT_EQ(ReadFrom(oversized + "abc", sink), "IO Error. Failed on ReadUInt64 in QFSerialisation line 231");
  EXPECT_EQ(sink.GetSize(), 0u);
}

}  // namespace
