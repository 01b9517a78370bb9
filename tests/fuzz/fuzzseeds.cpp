// Writes the saved corpus of every harness: small valid inputs made by the engine's own
// writers, and the reproducers of the faults fuzzing found (named "crash-..."). Run it as
// `fuzz_seeds tests/fuzz/corpus` after a format changes; the corpus is kept in the tree.
// Files that exist are rewritten; a harness's other files (inputs fuzzing kept) stay.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "configsettings/variableconfigurations.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "foundation/voxels/tiffwriter.h"
#include "fuzzsupport.h"
#include "projectfileio/projectio.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/stringconversions.h"
#include "support/hostilefiles.h"

namespace {

namespace fs = std::filesystem;

fs::path g_corpus;

void Save(const std::string& harness, const std::string& name, const std::string& bytes) {
  const fs::path path = g_corpus / harness / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::printf("%s/%s: %zu bytes\n", harness.c_str(), name.c_str(), bytes.size());
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Bytes(const QF::FileHandle& file) {
  std::string out;
  file.ReadToString(out);
  return out;
}

// A memory file that the serialisation writers and the archive writer fill.
QF::FileHandle NewMemory() {
  return QF::FileHandle(new QF::MemoryFileAppenable(), "");
}

Raster Pattern(Raster::DataType type, glm::ivec3 size, unsigned seed) {
  Raster r = Raster::ConstructEmpty(type, size);
  std::mt19937 random(seed);
  uint8_t* p = r.GetScanLinePtr(0, 0);
  for (uint64_t i = 0; i < r.GetDataSize(); ++i) p[i] = uint8_t(random() % 7 * 30);
  return r;
}

void Archives() {
  QF::FileHandle out = NewMemory();
  {
    QF::ZipWriter zip(out);
    const std::string text = "settings and a little text, a little text, a little text";
    for (const auto& [name, method, scramble] :
         {std::tuple<const char*, int, bool>{"a.txt", 0, false},
          {"folder/b.txt", 8, false},
          {"c.lz4", 30, false},
          {"d.bin", 30, true}}) {
      QF::FileHandle source(new QF::MemoryFile(text.data(), text.size()), "");
      zip.AddFile(name, source, method, scramble);
    }
    zip.Finish();
  }
  Save("archive", "seed-four-methods.zip", Bytes(out));
}

// A finished project folder/p of 8^3 blocks, height 1, with a few records.
void MakeProject(const fs::path& folder) {
  fs::remove_all(folder);
  ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), "p");
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
  for (int path = 0; path < 9; ++path)
    project.AddBlock(Pattern(Raster::R8, glm::ivec3(8), unsigned(path)), 0, path,
                     MemoryReservation(), false);
  project.FinilizeConversion();
  project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
  project.SetVoxelUnit("\xCE\xBCm");
  project.SetMeshColor("default", "m", 0x00FF8040);
  project.Close();
}

void Projects() {
  const fs::path folder = OvFuzz::Scratch() / "projects";
  const fs::path ovg = folder / "p" / "p.ovg", ovm = folder / "p" / "p.ovm";
  MakeProject(folder);
  const std::string plain = Read(ovg), database = Read(ovm);
  Save("projectfile", "seed-project-and-database", OvFuzz::JoinInput(plain, database));
  Save("projectfile", "seed-project-to-seal", OvFuzz::JoinInput(plain, database, true));
  Save("projectfile", "seed-project-alone", OvFuzz::JoinInput(plain, ""));
  ProjectIO::Sign((folder / "p").string());
  Save("projectfile", "seed-self-signed", OvFuzz::JoinInput(Read(ovg), ""));

  // Reproducers: a block claiming a gigabyte from four bytes; a file ending within its
  // headers; a damaged experiment list, which sealing reads; mesh colours beyond the int
  // range and NaN.
  Save("projectfile", "crash-gigabyte-block",
       OvFuzz::JoinInput(OvTest::GigabyteBlockProject(4), ""));
  Save("projectfile", "crash-ends-within-headers", OvFuzz::JoinInput(plain.substr(0, 20), ""));
  auto withRecords = [&](const std::function<void(ProjectIO::DBAccessor&)>& change) {
    MakeProject(folder);
    {
      ProjectIO::Project p = ProjectIO::OpenProject((folder / "p").string());
      ProjectIO::DBAccessor db = p.GetDBAccessor();
      change(db);
      p.Close();
    }
    return OvFuzz::JoinInput(Read(ovg), Read(ovm), true);
  };
  Save("projectfile", "crash-damaged-experiment-list", withRecords([](ProjectIO::DBAccessor& db) {
         db.Put("::dirs::second", "\x7f\x7f\x7f\x7f");
       }));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Save("projectfile", "crash-mesh-colours-out-of-range",
       withRecords([&](ProjectIO::DBAccessor& db) {
         db.WriteVec3("default::meshColors::m", glm::vec3(1e30f, nan, -1e30f));
       }));
}

void MaskFiles() {
  const fs::path folder = OvFuzz::Scratch() / "masks";
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    ProjectIO::Project mask = ProjectIO::CreateProject(folder.string(), "m.ovk", true);
    mask.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
    for (int path = 0; path < 9; ++path)
      mask.AddBlock(Pattern(Raster::R16, glm::ivec3(8), unsigned(path + 20)), 0, path,
                    MemoryReservation(), false);
    mask.FinilizeConversion();
    mask.Close();
  }
  Save("maskoctree", "seed-mask", Read(folder / "m.ovk"));
}

void Tiffs() {
  const fs::path folder = OvFuzz::Scratch() / "tiffs";
  fs::create_directories(folder);
  std::vector<uint8_t> gray(6 * 4), rgb16(3 * 2 * 6);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8_t(i * 9);
  for (size_t i = 0; i < rgb16.size(); ++i) rgb16[i] = uint8_t(i * 5);
  const fs::path a = folder / "gray.tif", b = folder / "rgb16.tif";
  WriteTiffPage(gray.data(), 6, 4, 1, 1, UTF8ToWString(a.string()).c_str());
  WriteTiffPage(rgb16.data(), 3, 2, 6, 3, UTF8ToWString(b.string()).c_str());
  Save("tiff", "seed-gray8.tif", Read(a));
  Save("tiff", "seed-rgb16.tif", Read(b));
  // Reproducer: a page 2^31 pixels wide.
  Save("tiff", "crash-width-2-31.tif", OvTest::OneStripTiff(0x80000000u, 1));
}

void RasterFiles() {
  const fs::path folder = OvFuzz::Scratch() / "rasters";
  fs::create_directories(folder);
  Pattern(Raster::R8, {4, 2, 1}, 1).Export((folder / "a.raster").string());
  Raster::ConstructEmpty(Raster::RG16, {3, 3, 3}).Export((folder / "b.raster").string());
  Save("rasterfile", "seed-r8", Read(folder / "a.raster"));
  Save("rasterfile", "seed-rg16-compressed", Read(folder / "b.raster"));
  // Reproducers: 28 bytes claiming a 65536 x 65535 block; an unknown type without voxels.
  Save("rasterfile", "crash-claims-4-gib",
       OvTest::RasterFileHeader(Raster::R8, {65536, 65535, 1}, 65536u * 65535u, 4) +
           std::string(4, '\x11'));
  Save("rasterfile", "crash-type-99", OvTest::RasterFileHeader(99, {0, 0, 0}, 0, -1));
}

template <typename T>
void SerialisedSeed(uint8_t selector, const std::string& name, const T& value) {
  QF::FileHandle out = NewMemory();
  QFSerialisation::Write(out, value);
  Save("serialisation", name, std::string(1, char(selector)) + Bytes(out));
}

void Serialisations() {
  SerialisedSeed(0, "seed-bool", true);
  SerialisedSeed(1, "seed-int", int32_t(-7));
  SerialisedSeed(3, "seed-string", std::string("hello"));
  SerialisedSeed(4, "seed-vector", std::vector<int32_t>{1, 2, 3});
  SerialisedSeed(6, "seed-map", std::map<std::string, int32_t>{{"a", 1}, {"b", 2}});
  SerialisedSeed(9, "seed-mat4", glm::mat4(2.0f));
  SerialisedSeed(11, "seed-raster", Pattern(Raster::R16, {3, 2, 2}, 3));
  SerialisedSeed(12, "seed-color-points",
                 std::vector<CountingPointManager::ColorPoint>{{{1, 2, 3}, 4, 5}, {}});
  {
    QF::FileHandle out = NewMemory();
    out.WriteBool(true);
    out.WriteInt(64);
    out.WriteInt(3);
    out.WriteString("abc");
    const std::string block(64, 'z');
    out.WriteCompressed(block.data(), block.size());
    Save("serialisation", "seed-handle-reads", std::string(1, char(15)) + Bytes(out));
  }
  // Reproducer: a stored bool byte of 2.
  Save("serialisation", "crash-bool-byte-2", std::string("\x00\x02", 2));
}

void Settings() {
  VariableConfigurations store;
  store.SetBoolVariable("MSAA", true);
  store.SetIntVariable("skyboxID", 3);
  store.SetFloatVariable("x", 0.25f);
  store.SetVec2Variable("podiumOffset", glm::vec2(0.5f, -1.0f));
  store.SetVec3Variable("x", glm::vec3(1, 2, 3));
  store.SetStringVariable("remoteVolumeToken", "public");
  QF::FileHandle out = NewMemory();
  store.SaveToFile(out);
  Save("settings", "seed-every-type.xml", Bytes(out));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  g_corpus = argv[1];
  OvFuzz::FuzzSetUp();
  Archives();
  Projects();
  MaskFiles();
  Tiffs();
  RasterFiles();
  Serialisations();
  Settings();
  return 0;
}
