// Sealing a project file: the sealed bytes (checked with Python's struct module and
// sha256sum), the refusals that leave the file untouched, and shared records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/record.h"
#include "projectfileio/sealing.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Writes a project file: `frames` time points of height `height`, one record per block
// with random payloads (record sizes vary), in a shuffled file order, then the index.
// `repeat` makes time point 1 share time point 0's records; `missing` leaves entries 0;
// `end_marker` damages the end marker of that record (in file order).
const char* kOvgWriter = R"PY(
import struct, random
def write_ovg(out, frames=2, height=1, repeat=False, missing=(), end_marker=None, extra=b''):
    rnd = random.Random(7)
    bpf = (8 ** (height + 1) - 1) // 7
    size = 1 << (frames * bpf - 1).bit_length()
    data = bytearray(struct.pack('<II', 0x6E72766F, 2))
    data += struct.pack('<7i', 16, 16, 16, frames, height, 1, 0)
    offsets = [0] * size
    order = [(t, p) for t in range(frames) for p in range(bpf)]
    rnd.shuffle(order)
    n = 0
    for t, p in order:
        e = t * bpf + p
        if e in missing or (repeat and t > 0):
            continue
        offsets[e] = len(data)
        payload = bytes(rnd.getrandbits(8) for _ in range(100 + 37 * p))
        end = 0x46687869 if n != end_marker else 0x46687800
        data += struct.pack('<Iiiii', 0x75677666, len(payload), t, p, 0) + payload
        data += struct.pack('<I', end)
        n += 1
    if repeat:
        for t in range(1, frames):
            for p in range(bpf):
                offsets[t * bpf + p] = offsets[p]
    start = len(data)
    data += struct.pack('<iii', size, bpf, size) + b''.join(struct.pack('<Q', o) for o in offsets)
    data += struct.pack('<Q', start) + b'INDX' + extra
    open(out, 'wb').write(bytes(data))
)PY";

class SealingTest : public OvTest::TempHomeTest {
 protected:
  std::filesystem::path File() const { return Home() / "P.ovg"; }

  void Write(const std::string& args) {
    std::string output;
    const std::string script =
        std::string(kOvgWriter) + "write_ovg(" + OvTest::ShellQuote(File().string()) + args + ")\n";
    ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
  }

  // The headers and index as the implementation has them after opening.
  void ReadIndex(ProjectIO::MainHeader& main, ProjectIO::Index& index) {
    QF::FileHandle f =
        QF::FileSystem::OpenFile(File(), QF::IFile::FILE_READ, QF::Location::WorkingDir);
    ASSERT_TRUE(f.Valid());
    ProjectIO::FirstHeader first;
    first.Read(f);
    main.Read(f);
    uint64_t indexOffset = 0;
    f.Seek(f.GetSize() - 12);
    ASSERT_TRUE(f.ReadUInt64(indexOffset));
    f.Seek(indexOffset);
    ASSERT_TRUE(index.Read(f));
  }

  bool Seal(const ProjectIO::SealingPlan& plan) {
    ProjectIO::MainHeader main;
    ProjectIO::Index index;
    ReadIndex(main, index);
    return ProjectIO::SealProjectFile(File().string(), main, index, plan);
  }

  static ProjectIO::SealingPlan SelfSignPlan(const std::filesystem::path& archive) {
    ProjectIO::SealingPlan plan;
    plan.kindFlag = ProjectIO::IO_SELF_SIGNED;
    for (int i = 0; i < 32; ++i) plan.blockKey[i] = uint8_t(i * 7 + 1);
    plan.signatureBlock.emplace();
    plan.signatureBlock->fill(0);
    for (int i = 0; i < 32; ++i) (*plan.signatureBlock)[i] = uint8_t(200 - i);
    plan.archives = {boost::filesystem::path(archive.string())};
    return plan;
  }

  // Every record of `original` sits at the same offset in `sealed` with header and markers
  // unchanged and its payload scrambled with `key` and its path.
  static void ExpectRecordsSealed(const std::string& original, const std::string& sealed,
                                  const ProjectIO::Index& index, int entries,
                                  const std::array<uint8_t, 32>& key) {
    for (int e = 0; e < entries; ++e) {
      const uint64_t at = index.offsets[e];
      int32_t size, path;
      std::memcpy(&size, original.data() + at + 4, 4);
      std::memcpy(&path, original.data() + at + 12, 4);
      EXPECT_EQ(sealed.substr(at, 20), original.substr(at, 20)) << e;
      EXPECT_EQ(sealed.substr(at + 20 + size, 4), original.substr(at + 20 + size, 4)) << e;
      std::string payload = sealed.substr(at + 20, size);
      EXPECT_NE(payload, original.substr(at + 20, size)) << e;
      ProjectIO::ScrambleBuffer(reinterpret_cast<uint8_t*>(payload.data()), payload.size(),
                                key.data(), path, true);
      EXPECT_EQ(payload, original.substr(at + 20, size)) << e;
    }
  }

  bool NoTemporaryFiles() const {
    for (const auto& entry : std::filesystem::directory_iterator(Home()))
      if (entry.path().filename().string().find(".sealing-") != std::string::npos) return false;
    return true;
  }
};

TEST_F(SealingTest, SelfSignedFileWithArchiveAndFullHash) {
  Write(", frames=2, height=1");
  OvTest::WriteFile(Home() / "P.ovm", std::string("PK\x03\x04 archive bytes"));
  std::filesystem::permissions(File(), std::filesystem::perms(0640));
  const std::string original = OvTest::ReadFile(File());
  ProjectIO::MainHeader main;
  ProjectIO::Index index;
  ReadIndex(main, index);
  const auto plan = SelfSignPlan(Home() / "P.ovm");
  ASSERT_TRUE(ProjectIO::SealProjectFile(File().string(), main, index, plan));
  EXPECT_TRUE(NoTemporaryFiles());
  EXPECT_EQ(std::filesystem::status(File()).permissions(), std::filesystem::perms(0640));

  const std::string sealed = OvTest::ReadFile(File());
  const size_t end = original.size();
  ASSERT_EQ(sealed.size(), end + 160 + 18 + 8 + 256);
  ExpectRecordsSealed(original, sealed, index, 18, plan.blockKey);
  // The index body is scrambled with value 0, its last 12 bytes are not.
  std::string body = sealed.substr(index.indexOffset, end - index.indexOffset - 12);
  ProjectIO::ScrambleBuffer(reinterpret_cast<uint8_t*>(body.data()), body.size(),
                            plan.blockKey.data(), 0, true);
  EXPECT_EQ(body, original.substr(index.indexOffset, body.size()));

  std::string output;
  const std::string q = OvTest::ShellQuote(File().string());
  const std::string script =
      "import struct\n"
      "d = open(" +
      q +
      ", 'rb').read()\n"
      "magic, version = struct.unpack_from('<II', d, 0)\n"
      "end = " +
      std::to_string(end) +
      "\n"
      "off, marker = struct.unpack_from('<Q4s', d, end - 12)\n"
      "n, = struct.unpack_from('<Q', d, end + 160 + 18)\n"
      "print(hex(version), off == " +
      std::to_string(index.indexOffset) +
      ", marker,"
      " d[end:end + 32] == bytes(200 - i for i in range(32)), d[end + 32:end + 160] == bytes(128),"
      " n, d[end + 160:end + 160 + n], d[-256 + 64], d[-192:] == bytes(192))\n";
  ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
  EXPECT_EQ(output, "0xe0002 True b'INDX' True True 18 b'PK\\x03\\x04 archive bytes' 0 True\n");
  // The full hash is sha256sum of everything before it.
  std::string digest;
  ASSERT_EQ(OvTest::RunCommand("head -c " + std::to_string(sealed.size() - 256) + " " + q +
                                   " | sha256sum | cut -c1-64",
                               &digest),
            0);
  EXPECT_EQ(sealed.substr(sealed.size() - 256, 64) + "\n", digest);
}

TEST_F(SealingTest, KindsAndArchives) {
  struct Case {
    const char* name;
    uint32_t kind;
    bool signature;
    bool archiveExists;
    uint32_t flags;
    size_t added;
    const char* log;
  } cases[] = {
      {"custom key", ProjectIO::IO_SIGNED_CUSTOM_KEY, false, false, 0x100000, 0, ""},
      {"authority", ProjectIO::IO_SIGNED, true, true, 0x70000, 160 + 5 + 8 + 256, ""},
      {"no archive", ProjectIO::IO_SELF_SIGNED, true, false, 0x80000, 160, "Can not open file"},
  };
  for (const auto& c : cases) {
    Write(", frames=1, height=1");
    std::filesystem::remove(Home() / "P.ovm");
    if (c.archiveExists) OvTest::WriteFile(Home() / "P.ovm", "12345");
    const std::string original = OvTest::ReadFile(File());
    auto plan = SelfSignPlan(Home() / "P.ovm");
    plan.kindFlag = c.kind;
    if (!c.signature) plan.signatureBlock.reset();
    if (c.kind == ProjectIO::IO_SIGNED_CUSTOM_KEY) plan.archives.clear();
    OvTest::LogCapture log;
    EXPECT_FALSE(ProjectIO::IsProjectSigned(File().string())) << c.name;
    ASSERT_TRUE(Seal(plan)) << c.name;
    EXPECT_TRUE(ProjectIO::IsProjectSigned(File().string())) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
    const std::string sealed = OvTest::ReadFile(File());
    EXPECT_EQ(sealed.size(), original.size() + c.added) << c.name;
    uint32_t version;
    std::memcpy(&version, sealed.data() + 4, 4);
    EXPECT_EQ(version, c.flags | 2) << c.name;
  }
}

TEST_F(SealingTest, MissingArchiveFallsBackToTheNextOne) {
  Write(", frames=1, height=1");
  OvTest::WriteFile(Home() / "P.bak", "the previous archive");
  const size_t size = OvTest::ReadFile(File()).size();
  auto plan = SelfSignPlan(Home() / "P.ovm");
  plan.archives.push_back(boost::filesystem::path((Home() / "P.bak").string()));
  OvTest::LogCapture log;
  ASSERT_TRUE(Seal(plan));
  EXPECT_FALSE(log.Contains("Can not open file"));
  const std::string sealed = OvTest::ReadFile(File());
  EXPECT_EQ(sealed.substr(size + 160, 20), "the previous archive");
}

TEST_F(SealingTest, RefusalsLeaveTheFileUnchanged) {
  const char* cases[] = {
      // Height 1, only the root written.
      ", frames=1, height=1, missing=range(1, 9)",
      ", frames=1, height=1, missing=(0,)",
      ", frames=2, height=1, end_marker=4",
      // Something after the index: not a file this routine may seal.
      ", frames=1, height=1, extra=b'trailer'",
  };
  for (const char* c : cases) {
    Write(c);
    OvTest::WriteFile(Home() / "P.ovm", "archive");
    const std::string original = OvTest::ReadFile(File());
    OvTest::LogCapture log;
    ProjectIO::MainHeader main;
    ProjectIO::Index index;
    QF::FileHandle f =
        QF::FileSystem::OpenFile(File(), QF::IFile::FILE_READ, QF::Location::WorkingDir);
    ProjectIO::FirstHeader first;
    first.Read(f);
    main.Read(f);
    // The index as a reader finds it from the end of a file without trailer.
    const std::string bytes = original;
    uint64_t indexOffset = 0;
    const size_t trailer = std::string(c).find("extra") != std::string::npos ? 7 : 0;
    std::memcpy(&indexOffset, bytes.data() + bytes.size() - trailer - 12, 8);
    f.Seek(indexOffset);
    ASSERT_TRUE(index.Read(f)) << c;
    EXPECT_FALSE(
        ProjectIO::SealProjectFile(File().string(), main, index, SelfSignPlan(Home() / "P.ovm")))
        << c;
    EXPECT_TRUE(log.Contains("Specified file is corrupted.")) << c;
    EXPECT_EQ(OvTest::ReadFile(File()), original) << c;
    EXPECT_TRUE(NoTemporaryFiles()) << c;
  }
}

TEST_F(SealingTest, SealedTwiceIsRefused) {
  Write(", frames=1, height=1");
  ProjectIO::MainHeader main;
  ProjectIO::Index index;
  ReadIndex(main, index);
  auto plan = SelfSignPlan(Home() / "P.ovm");
  plan.archives.clear();
  plan.signatureBlock.reset();
  plan.kindFlag = ProjectIO::IO_SIGNED_CUSTOM_KEY;
  ASSERT_TRUE(ProjectIO::SealProjectFile(File().string(), main, index, plan));
  const std::string once = OvTest::ReadFile(File());
  // The index tail is unscrambled: the caller's index still matches the file's end.
  EXPECT_FALSE(ProjectIO::SealProjectFile(File().string(), main, index, plan));
  EXPECT_EQ(OvTest::ReadFile(File()), once);
}

TEST_F(SealingTest, SharedRecordsAreScrambledOnce) {
  Write(", frames=3, height=1, repeat=True");
  const std::string original = OvTest::ReadFile(File());
  ProjectIO::MainHeader main;
  ProjectIO::Index index;
  ReadIndex(main, index);
  auto plan = SelfSignPlan(Home() / "P.ovm");
  plan.archives.clear();
  ASSERT_TRUE(ProjectIO::SealProjectFile(File().string(), main, index, plan));
  ExpectRecordsSealed(original, OvTest::ReadFile(File()), index, 27, plan.blockKey);
}

}  // namespace
