// Writes the saved corpus of every harness: small valid inputs made by the engine's own
// writers (or, for formats it only reads, by Debian's Python modules), and the reproducers of the
// faults fuzzing found (named "crash-..."). Run it as `fuzz_seeds tests/fuzz/corpus` after a format
// changes; the corpus is kept in the tree. Files that exist are rewritten; a harness's other files
// (inputs fuzzing kept) stay.
#include <blosc.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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
#include "datalibraries/presentationcipher.h"
#include "datalibraries/presentationfile.h"
#include "foundation/learningmodules/learningmoduleloader.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/hocio.h"
#include "foundation/swcmanager/swcparser.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/tiffwriter.h"
#include "fuzzsupport.h"
#include "keyframes/cameravaluetrack.h"
#include "keyframes/worldstatetrack.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/udppacketheader.h"
#include "narration/narrationfile.h"
#include "presentations/cardrecord.h"
#include "projectfileio/projectio.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/stringconversions.h"
#include "replyserver.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"
#include "support/hostilefiles.h"
#include "support/imarisfixture.h"
#include "support/python.h"

namespace {

namespace fs = std::filesystem;

// The root under which Save puts a seed as harness/name. main sets it from the command line before
// it calls any seed function. MeshImports also reads seeds back from it, and AuthorFiles finds the
// shipped resources relative to it.
fs::path g_corpus;

// Writes one seed and prints its size. The folders are made on demand, and truncation means that a
// shorter new version leaves no tail of the old one behind. The stream is a temporary that closes
// at the end of its statement, so a later Read of the same seed, as in MeshImports, sees the
// complete file.
void Save(const std::string& harness, const std::string& name, const std::string& bytes) {
  const fs::path path = g_corpus / harness / name;
  fs::create_directories(path.parent_path());
  // Binary mode keeps the bytes exact, and writing a std::string puts out its full length, so zero
  // bytes inside a seed survive.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::printf("%s/%s: %zu bytes\n", harness.c_str(), name.c_str(), bytes.size());
}

// Returns the whole file as bytes. A path that does not open gives an empty string, not an error,
// which callers have to allow for.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns a memory file that a writer has just filled into a string, ready for Save or for joining
// with other parts. The callers take it after the last write and do not seek in between.
std::string Bytes(const QF::FileHandle& file) {
  std::string out;
  file.ReadToString(out);
  return out;
}

// A memory file that the serialisation writers and the archive writer fill.
QF::FileHandle NewMemory() {
  // Callers take a new one for each seed or encoded value, so the bytes of one never run into the
  // next.
  return QF::FileHandle(new QF::MemoryFileAppenable(), "");
}

// Builds a raster whose bytes follow from the seed alone. The C++ standard fixes the sequence of
// mt19937, so a rerun gives the same voxels and the corpus does not change without cause.
Raster Pattern(Raster::DataType type, glm::ivec3 size, unsigned seed) {
  Raster r = Raster::ConstructEmpty(type, size);
  std::mt19937 random(seed);
  // The fill starts at the first scan line and runs over GetDataSize bytes, so it relies on the
  // voxels lying in one contiguous block.
  uint8_t* p = r.GetScanLinePtr(0, 0);
  // The modulo is taken before the product, so the values are 0, 30, 60 and so on up to 180 and
  // fit a byte. With so few values the data still packs well. It fills bytes and not voxels: an
  // R16 voxel gets two independent bytes.
  for (uint64_t i = 0; i < r.GetDataSize(); ++i) p[i] = uint8_t(random() % 7 * 30);
  return r;
}

// The offsets of the local headers in an archive.
std::vector<size_t> LocalHeaders(const std::string& archive) {
  // Found by searching for the four signature bytes and not by parsing, so the offsets come in
  // file order and the central directory is not needed. Index 1 is therefore the second entry
  // added. An archive without entries gives an empty list.
  std::vector<size_t> headers;
  for (size_t at = archive.find(std::string("PK\x03\x04", 4)); at != std::string::npos;
       at = archive.find(std::string("PK\x03\x04", 4), at + 1))
    headers.push_back(at);
  return headers;
}

// `bytes` with one bit flipped at `at`.
std::string Flipped(std::string bytes, size_t at) {
  // The XOR with 0x10 changes bit 4 alone, so 0x61 becomes 0x71 and a second flip would restore
  // it. A position past the end returns the bytes unchanged. The string is taken by value, so the
  // caller's whole archive stays intact for the next variant.
  if (at < bytes.size()) bytes[at] = char(bytes[at] ^ 0x10);
  return bytes;
}

// Makes one valid archive that holds the same text four times, then variants of it that differ by
// one bit. The archive harness accepts an opened entry when its CRC matches either the local
// header or, if it is listed, the directory record, so a flip in either CRC leaves the other to
// match, while a flip in the data matches neither.
void Archives() {
  QF::FileHandle out = NewMemory();
  {
    QF::ZipWriter zip(out);
    const std::string text = "settings and a little text, a little text, a little text";
    // Methods 0 and 8 are the ZIP format's stored and deflate, and 30 is used for the other two
    // entries. The last entry repeats the method of the third with scrambling on, so the two
    // differ in that step alone. The nested name makes extraction create a folder.
    for (const auto& [name, method, scramble] :
         {std::tuple<const char*, int, bool>{"a.txt", 0, false},
          {"folder/b.txt", 8, false},
          {"c.lz4", 30, false},
          {"d.bin", 30, true}}) {
      // A new memory file over the same text for each entry, so that the reading of each starts at
      // the first byte and not where the previous entry stopped.
      QF::FileHandle source(new QF::MemoryFile(text.data(), text.size()), "");
      zip.AddFile(name, source, method, scramble);
    }
    // The archive has to be finished before its bytes are taken, since the variants below look for
    // central records in them.
    zip.Finish();
  }
  const std::string whole = Bytes(out);
  Save("archive", "seed-four-methods.zip", whole);
  // One bit flipped in each entry's data, in a local header's CRC and in a central record's
  // CRC: the entry no longer matches what the archive declares of it.
  int n = 0;
  // A local header has 30 fixed bytes, then the name and the extra field, whose lengths are 16-bit
  // numbers at offsets 26 and 28. The data starts after all three. For "a.txt" with no extra field
  // that is 30 + 5 = 35, and the flip hits byte 38, the fourth byte of the data.
  for (const size_t at : LocalHeaders(whole)) {
    uint16_t name = 0, extra = 0;
    std::memcpy(&name, whole.data() + at + 26, 2);
    std::memcpy(&extra, whole.data() + at + 28, 2);
    Save("archive", "seed-entry-" + std::to_string(n++) + "-flipped.zip",
         Flipped(whole, at + 30 + name + extra + 3));
  }
  // The CRC is at offset 14 of a local header and at offset 16 of a central record. Index 1 picks
  // the deflated entry, and the second variant changes the first central record.
  Save("archive", "seed-local-crc-flipped.zip", Flipped(whole, LocalHeaders(whole)[1] + 14));
  Save("archive", "seed-central-crc-flipped.zip",
       Flipped(whole, whole.find(std::string("PK\x01\x02", 4)) + 16));
}

// A finished project folder/p of 8^3 blocks, height 1, with a few records.
void MakeProject(const fs::path& folder) {
  // The folder is cleared first because this is called again for each damaged variant, and what an
  // earlier call left there, such as a signed or altered project, must not carry over.
  fs::remove_all(folder);
  ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), "p");
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
  // A tree of height 1 has one root and eight children, hence nine paths from 0 to 8. The path is
  // also the seed of the pattern, so the nine blocks hold different voxels and a mix-up between
  // them would show.
  for (int path = 0; path < 9; ++path)
    project.AddBlock(Pattern(Raster::R8, glm::ivec3(8), unsigned(path)), 0, path,
                     MemoryReservation(), false);
  project.FinilizeConversion();
  project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
  // The second hex escape ends at the letter m, which is no hex digit. The unit is thus three
  // bytes, two of them outside ASCII, and takes the text handling past plain ASCII.
  project.SetVoxelUnit("\xCE\xBCm");
  project.SetMeshColor("default", "m", 0x00FF8040);
  // Closed before the callers read p.ovg and p.ovm from disk, so that the files they read are
  // complete.
  project.Close();
}

// Makes the inputs of the project harness: the project file as the first part, its database
// archive as the second, and a flag in JoinInput that marks the ones to be sealed. It starts from
// one good pair and damages copies of it in memory.
void Projects() {
  const fs::path folder = OvFuzz::Scratch() / "projects";
  const fs::path ovg = folder / "p" / "p.ovg", ovm = folder / "p" / "p.ovm";
  MakeProject(folder);
  // Both files are kept in memory because Sign and withRecords change the files on disk further
  // down. The variants built from these two strings always start from the undamaged, unsigned
  // project.
  const std::string plain = Read(ovg), database = Read(ovm);
  Save("projectfile", "seed-project-and-database", OvFuzz::JoinInput(plain, database));
  Save("projectfile", "seed-project-to-seal", OvFuzz::JoinInput(plain, database, true));
  Save("projectfile", "seed-project-alone", OvFuzz::JoinInput(plain, ""));
  // Database archives that do not read whole: cut by 10 bytes, cut at half, 5,000 bytes of
  // noise, an entry name of 65,535 bytes. Opening keeps each byte for byte.
  Save("projectfile", "seed-archive-cut-by-10",
       OvFuzz::JoinInput(plain, database.substr(0, database.size() - 10)));
  // Half the length cuts away the end of the archive, where the ZIP format keeps the central
  // directory, so the entries can be found from their local headers alone.
  Save("projectfile", "seed-archive-cut-at-half",
       OvFuzz::JoinInput(plain, database.substr(0, database.size() / 2)));
  // Noise from a multiplication and not from a random source, so it is the same on each run. The
  // low byte after the shift is kept: index 0 gives 0, and index 1 gives 2654435761 >> 13 =
  // 324027, whose low byte is 187.
  std::string noise(5000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  Save("projectfile", "seed-archive-noise", OvFuzz::JoinInput(plain, noise));
  std::string oversized = database;
  // The first local header. Setting both bytes of its name length at offset 26 to 0xFF declares
  // 65,535 bytes of name. The check keeps the write inside the string if no header is found.
  const size_t log = oversized.find(std::string("PK\x03\x04", 4));
  if (log != std::string::npos) oversized[log + 26] = oversized[log + 27] = '\xff';
  Save("projectfile", "seed-archive-oversized-name", OvFuzz::JoinInput(plain, oversized));
  // One bit flipped in each entry of the database and in its central directory: the entry is
  // named, the rest read back, and the archive kept as it is.
  int entry = 0;
  // As in Archives, the data offset comes from the header's own lengths. Here the packed size is
  // needed too, so that the flip falls in the middle of the data.
  for (const size_t at : LocalHeaders(database)) {
    uint16_t name = 0, extra = 0;
    std::memcpy(&name, database.data() + at + 26, 2);
    std::memcpy(&extra, database.data() + at + 28, 2);
    // The packed size is a 32-bit number at offset 18 of the local header.
    uint32_t stored = 0;
    std::memcpy(&stored, database.data() + at + 18, 4);
    // All ones in that field means that the size is in the ZIP64 extra field, which begins after
    // the name: two bytes of id, two of length, eight of unpacked size, then the packed size,
    // hence 4 + 8 = 12. Copying its low four bytes is enough for entries below 4 GiB.
    if (stored == 0xFFFFFFFFu) std::memcpy(&stored, database.data() + at + 30 + name + 12, 4);
    // Without stored bytes the computed position would fall on whatever follows the entry, so
    // there is nothing to flip. Skipped entries do not use up a number, and the seed names stay
    // consecutive.
    if (stored == 0) continue;
    Save("projectfile", "seed-archive-entry-" + std::to_string(entry++) + "-flipped",
         OvFuzz::JoinInput(plain, Flipped(database, at + 30 + name + extra + stored / 2)));
  }
  Save("projectfile", "seed-archive-central-directory-flipped",
       OvFuzz::JoinInput(plain,
                         Flipped(database, database.find(std::string("PK\x01\x02", 4)) + 16)));
  // A root block record whose payload declares 2^31-1 packed bytes: not a valid project.
  {
    // Works on a copy, since the plain project is still needed for the reproducers below.
    std::string lying = plain;
    uint64_t index = 0, root = 0;
    // Follows the file's own offsets to the root record. The last 12 bytes begin with the 64-bit
    // position of the index, and 12 bytes into the index stands the 64-bit position of the root
    // block's record.
    std::memcpy(&index, lying.data() + lying.size() - 12, 8);
    std::memcpy(&root, lying.data() + index + 12, 8);
    const int32_t huge = 0x7FFFFFFF;
    // The 32-bit packed size is 20 bytes into the record, so the record must have 24 bytes inside
    // the file before the field is overwritten. If it does not, the project is saved unchanged.
    if (root + 24 <= lying.size()) std::memcpy(&lying[size_t(root) + 20], &huge, 4);
    Save("projectfile", "seed-root-packed-in-2g", OvFuzz::JoinInput(lying, database));
  }
  // Signing works on the project folder, which still holds what MakeProject wrote, so p.ovg has to
  // be read again afterwards. The copy in memory is the unsigned one.
  ProjectIO::Sign((folder / "p").string());
  Save("projectfile", "seed-self-signed", OvFuzz::JoinInput(Read(ovg), ""));

  // Reproducers: a block claiming a gigabyte from four bytes; a file ending within its
  // headers; a damaged experiment list, which sealing reads; mesh colours beyond the int
  // range and NaN.
  Save("projectfile", "crash-gigabyte-block",
       OvFuzz::JoinInput(OvTest::GigabyteBlockProject(4), ""));
  // Twenty bytes of a good project: the beginning is right and the file then stops.
  Save("projectfile", "crash-ends-within-headers", OvFuzz::JoinInput(plain.substr(0, 20), ""));
  // Builds a new project, lets the caller change its database records, and returns both files
  // joined with the sealing flag set. Starting anew each time keeps the change of one reproducer
  // out of the next.
  auto withRecords = [&](const std::function<void(ProjectIO::DBAccessor&)>& change) {
    MakeProject(folder);
    {
      // Opened in a block of its own: the accessor is destroyed before the project it came from,
      // and both are gone before the files are read back for the seed.
      ProjectIO::Project p = ProjectIO::OpenProject((folder / "p").string());
      ProjectIO::DBAccessor db = p.GetDBAccessor();
      change(db);
      p.Close();
    }
    return OvFuzz::JoinInput(Read(ovg), Read(ovm), true);
  };
  Save("projectfile", "crash-damaged-experiment-list", withRecords([](ProjectIO::DBAccessor& db) {
         // Put stores the raw bytes under the key, without the encoding of a typed writer. Any
         // 32-bit number read from these four bytes is 0x7F7F7F7F, about 2.1 billion, far more
         // than the record could hold.
         db.Put("::dirs::second", "\x7f\x7f\x7f\x7f");
       }));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Save("projectfile", "crash-mesh-colours-out-of-range",
       withRecords([&](ProjectIO::DBAccessor& db) {
         // The key holds the group and the mesh name that MakeProject passes to SetMeshColor, so
         // this record concerns a colour the project already has. Converting 1e30 or NaN to an int
         // is undefined in C++, which is why the components have to be checked before they are
         // converted.
         db.WriteVec3("default::meshColors::m", glm::vec3(1e30f, nan, -1e30f));
       }));
}

// Builds a one-channel 16-bit mask in the same shape as MakeProject: one root and eight children
// of 8 x 8 x 8 voxels.
void MaskFiles() {
  const fs::path folder = OvFuzz::Scratch() / "masks";
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    // The name is given with its extension and the mask flag is set. The result is a single file
    // directly in the folder, not a folder with two files as for a project.
    ProjectIO::Project mask = ProjectIO::CreateProject(folder.string(), "m.ovk", true);
    mask.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
    // The seeds run from 20 to 28, clear of the 0 to 8 of the project's blocks, so the two sets of
    // patterns differ.
    for (int path = 0; path < 9; ++path)
      mask.AddBlock(Pattern(Raster::R16, glm::ivec3(8), unsigned(path + 20)), 0, path,
                    MemoryReservation(), false);
    mask.FinilizeConversion();
    // The mask is closed and its object destroyed before the file is read for the seed.
    mask.Close();
  }
  Save("maskoctree", "seed-mask", Read(folder / "m.ovk"));
}

// Writes two small pages with the engine's own writer and reads them back as seeds. The two
// reproducers are built by hand, because they declare sizes that no real pixel buffer here could
// supply.
void Tiffs() {
  const fs::path folder = OvFuzz::Scratch() / "tiffs";
  fs::create_directories(folder);
  // Sizes in bytes: 6 x 4 pixels of one byte make 24, and 3 x 2 pixels of six bytes (three 16-bit
  // samples) make 36. They must agree with the width, height, bytes per pixel and channels given
  // to WriteTiffPage, which gets no buffer length.
  std::vector<uint8_t> gray(6 * 4), rgb16(3 * 2 * 6);
  // The largest value is 23 * 9 = 207, so the ramp does not wrap, and a pixel's value tells where
  // it came from.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint8_t(i * 9);
  for (size_t i = 0; i < rgb16.size(); ++i) rgb16[i] = uint8_t(i * 5);
  const fs::path a = folder / "gray.tif", b = folder / "rgb16.tif";
  // The writer takes a wide path, hence the conversion from UTF-8. The converted string is a
  // temporary that lives until the call ends, so the pointer stays valid for the whole write.
  WriteTiffPage(gray.data(), 6, 4, 1, 1, UTF8ToWString(a.string()).c_str());
  WriteTiffPage(rgb16.data(), 3, 2, 6, 3, UTF8ToWString(b.string()).c_str());
  Save("tiff", "seed-gray8.tif", Read(a));
  Save("tiff", "seed-rgb16.tif", Read(b));
  // Reproducer: a page 2^31 pixels wide.
  Save("tiff", "crash-width-2-31.tif", OvTest::OneStripTiff(0x80000000u, 1));
  // Reproducer: 9,728 samples per pixel in a file of 138 bytes, a 2.5 GB strip to decode.
  Save("tiff", "crash-strip-the-file-cannot-fill.tif",
       OvTest::OneStripTiff(65528, 4, 9728, 0xF601));
}

// The valid seeds go through Export and are read back, and the reproducers are bare headers. The
// product 65536 * 65535 is 4,294,901,760, just below 2^32, so it does not wrap in 32-bit unsigned
// arithmetic. A side of 65536 in place of 65535 would make it 0 and lose the point of the seed.
void RasterFiles() {
  const fs::path folder = OvFuzz::Scratch() / "rasters";
  fs::create_directories(folder);
  Pattern(Raster::R8, {4, 2, 1}, 1).Export((folder / "a.raster").string());
  // Three voxels a side of two 16-bit channels: 27 * 4 = 108 bytes of data. The odd size makes
  // rows whose length is no power of two.
  Raster::ConstructEmpty(Raster::RG16, {3, 3, 3}).Export((folder / "b.raster").string());
  Save("rasterfile", "seed-r8", Read(folder / "a.raster"));
  Save("rasterfile", "seed-rg16-compressed", Read(folder / "b.raster"));
  // Reproducers: 28 bytes claiming a 65536 x 65535 block; an unknown type without voxels.
  Save("rasterfile", "crash-claims-4-gib",
       OvTest::RasterFileHeader(Raster::R8, {65536, 65535, 1}, 65536u * 65535u, 4) +
           std::string(4, '\x11'));
  Save("rasterfile", "crash-type-99", OvTest::RasterFileHeader(99, {0, 0, 0}, 0, -1));
}

// The harness chooses the type to read by the input's first byte, so the selector has to name the
// type that is written here. A wrong pair still makes a file, but one that is read as something
// else and no longer a valid seed.
template <typename T>
void SerialisedSeed(uint8_t selector, const std::string& name, const T& value) {
  QF::FileHandle out = NewMemory();
  QFSerialisation::Write(out, value);
  Save("serialisation", name, std::string(1, char(selector)) + Bytes(out));
}

// One seed for each of several selectors. The numbers are the harness's own and have gaps, so an
// added seed needs the harness's number for its type and not the next free one.
void Serialisations() {
  SerialisedSeed(0, "seed-bool", true);
  SerialisedSeed(1, "seed-int", int32_t(-7));
  SerialisedSeed(3, "seed-string", std::string("hello"));
  SerialisedSeed(4, "seed-vector", std::vector<int32_t>{1, 2, 3});
  SerialisedSeed(6, "seed-map", std::map<std::string, int32_t>{{"a", 1}, {"b", 2}});
  SerialisedSeed(9, "seed-mat4", glm::mat4(2.0f));
  SerialisedSeed(11, "seed-raster", Pattern(Raster::R16, {3, 2, 2}, 3));
  // Two points: one with every field given and one left at its defaults.
  SerialisedSeed(12, "seed-color-points",
                 std::vector<CountingPointManager::ColorPoint>{{{1, 2, 3}, 4, 5}, {}});
  {
    // This input is read call by call through the file handle and not as one serialised value, so
    // the order of the writes is part of the format: bool, two ints, string, compressed block.
    QF::FileHandle out = NewMemory();
    out.WriteBool(true);
    out.WriteInt(64);
    out.WriteInt(3);
    out.WriteString("abc");
    // Sixty-four equal bytes, the number written as the first int above. Such a run packs well, so
    // the stored form is expected to be shorter than the block.
    const std::string block(64, 'z');
    out.WriteCompressed(block.data(), block.size());
    Save("serialisation", "seed-handle-reads", std::string(1, char(15)) + Bytes(out));
  }
  // Reproducer: a stored bool byte of 2.
  Save("serialisation", "crash-bool-byte-2", std::string("\x00\x02", 2));
}

// Sets a variable of each of six types and saves the store through its own writer. The name "x" is
// used both for a float and for a vec3, so the file holds one name under two types.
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

// The files of the formats the engine has no writer for, written by Debian's Python modules
// into D: Imaris (h5py), OME-Zarr (zarr, numcodecs), DICOM (pydicom), PNG and JPEG (PIL),
// CZI and LIF laid out with struct.
const char* kPythonSeeds = R"PY(
import io, json, os, struct, numpy as np, zarr, numcodecs, pydicom
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.uid import (ExplicitVRLittleEndian, ImplicitVRLittleEndian, JPEGBaseline8Bit,
                         CTImageStorage, generate_uid)
rng = np.random.default_rng(7)

# Imaris: two levels, two frames, two channels, histograms, spots and filaments; a float
# file with NUL-padded attributes; a sparse 16-bit one.
a = imaris(f'{D}/levels.ims', 8, 6, 4, 2, 2, 2, np.uint8, ['A', 'B'], (0, 0, 0), (8, 6, 4), 'um')
with h5py.File(f'{D}/levels.ims', 'a') as f:
    h = np.zeros(256, np.int32); h[[3, 200]] = 1
    f['DataSet/ResolutionLevel 0/TimePoint 0/Channel 0'].create_dataset('Histogram', data=h)
    content = f.create_group('Scene/Content')
    content.create_dataset('Points0/CoordsXYZR', data=np.array([[1, 2, 3, 1]], np.float32))
    v = np.array([[k, 1 + k, 2 + k, 0.5, 0] for k in range(3)], np.float32)
    content.create_dataset('Filaments0/Graphs/Vertices', data=v)
    content.create_dataset('Filaments0/Graphs/Segments', data=np.array([[0, 1], [1, 2]], np.int64))
imaris(f'{D}/float.ims', 5, 3, 2, 1, 1, 1, np.float32, ['x'], (1, 1, 1), (6, 4, 3), 'nm', nullpad=True)
imaris(f'{D}/sparse.ims', 40, 30, 20, 1, 1, 1, np.uint16, ['s'], (0, 0, 0), (40, 30, 20), 'um', sparse=True)
# Signed 16-bit and half-float samples, gzip-chunked; the same with one chunk's bytes changed.
for name, dtype in (('int16', np.int16), ('half', np.float16)):
    imaris(f'{D}/{name}.ims', 6, 5, 4, 1, 1, 1, np.uint8, ['s'], (0, 0, 0), (6, 5, 4), 'um')
    with h5py.File(f'{D}/{name}.ims', 'a') as f:
        g = f['DataSet/ResolutionLevel 0/TimePoint 0/Channel 0']
        del g['Data']
        g.create_dataset('Data', data=rng.integers(-900, 900, (4, 5, 6)).astype(dtype),
                         chunks=(2, 5, 3), compression='gzip')
        chunk = g['Data'].id.get_chunk_info(2)
b = bytearray(open(f'{D}/half.ims', 'rb').read())
b[chunk.byte_offset + chunk.size // 2] ^= 0xFF
open(f'{D}/damaged-chunk.ims', 'wb').write(bytes(b))
# Lies about sizes: DataSetInfo declaring 10^6 x 10^6 x 10^6 over 4^3 of data, or 10^6 time
# points over one; a 60000^3 data set chunked and never written.
def lie(name, X, Y, Z, frames, shape=None):
    imaris(f'{D}/{name}.ims', 4, 4, 4, 1, 1, 1, np.uint16, ['s'], (0, 0, 0), (4, 4, 4), 'um')
    with h5py.File(f'{D}/{name}.ims', 'a') as f:
        image = f['DataSetInfo/Image']
        for key, value in (('X', X), ('Y', Y), ('Z', Z)):
            del image.attrs[key]
            text_attr(image, key, str(value), False)
        del f['DataSetInfo/TimeInfo'].attrs['FileTimePoints']
        text_attr(f['DataSetInfo/TimeInfo'], 'FileTimePoints', str(frames), False)
        if shape:
            g = f['DataSet/ResolutionLevel 0/TimePoint 0/Channel 0']
            del g['Data']
            g.create_dataset('Data', shape, np.uint16, chunks=(64, 64, 64))
lie('lie-size', 10**6, 10**6, 10**6, 1)
lie('lie-frames', 4, 4, 4, 10**6)
lie('lie-empty', 60000, 60000, 60000, 1, (60000, 60000, 60000))

# OME-Zarr groups: Blosc, nested keys; raw big-endian, flat keys; a missing chunk with a fill
# value; three axes only.
def group(name, data, chunks, compressor, separator, axes, fill=0):
    root = zarr.open_group(f'{D}/zarr/{name}', mode='w')
    root.create_dataset('0', data=data, chunks=chunks, compressor=compressor, fill_value=fill,
                        dimension_separator=separator)
    kinds = {'t': 'time', 'c': 'channel', 'z': 'space', 'y': 'space', 'x': 'space'}
    ax = [{'name': x, 'type': kinds[x]} for x in axes]
    ax[-1]['unit'] = 'micrometer'
    lead = [1] * (len(axes) - 3)
    root.attrs['multiscales'] = [{'version': '0.4', 'axes': ax, 'datasets': [{'path': '0',
        'coordinateTransformations': [{'type': 'scale', 'scale': lead + [2, 0.5, 0.5]}]}]}]
    root.attrs['omero'] = {'channels': [{'label': 'A'}, {'label': 'B'}]}
    return root
lz4 = numcodecs.Blosc(cname='lz4', clevel=5, shuffle=numcodecs.Blosc.SHUFFLE)
group('blosc', rng.integers(0, 60000, (2, 2, 4, 6, 8), dtype=np.uint16), (1, 1, 2, 6, 8), lz4, '/', 'tczyx')
group('raw', rng.integers(0, 200, (3, 5, 6), dtype=np.uint16).astype('>u2'), (3, 5, 6), None, '.', 'zyx')
g = group('missing', rng.integers(0, 200, (1, 4, 4, 4), dtype=np.uint8), (1, 2, 4, 4), None, '/', 'czyx', fill=9)
os.remove(f'{D}/zarr/missing/0/0/1/0/0')
# Signed 16-bit and half floats; zlib chunks spanning the channels, at the path "s0"; a zlib
# chunk with a byte changed and a raw one cut short; an array of 1 x 10^6 x 65535 x 65535
# that stores no chunk.
group('int16', rng.integers(-900, 900, (4, 6, 8)).astype('>i2'), (2, 6, 8), lz4, '/', 'zyx')
group('half', rng.random((4, 6, 8)).astype('<f2'), (2, 3, 8), None, '/', 'zyx')
def at(name, level, data, chunks, compressor, axes):
    root = group(name, data, chunks, compressor, '/', axes)
    root.move('0', level)
    m = root.attrs['multiscales']
    m[0]['datasets'][0]['path'] = level
    root.attrs['multiscales'] = m
at('zlib-channels', 's0', rng.integers(0, 60000, (3, 4, 6, 8), dtype=np.uint16), (3, 2, 6, 8),
   numcodecs.Zlib(3), 'czyx')
group('damaged', rng.integers(0, 60000, (4, 6, 8), dtype=np.uint16), (2, 6, 8), numcodecs.Zlib(3), '/', 'zyx')
c = bytearray(open(f'{D}/zarr/damaged/0/1/0/0', 'rb').read()); c[len(c) // 2] ^= 0xFF
open(f'{D}/zarr/damaged/0/1/0/0', 'wb').write(bytes(c))
group('short', rng.integers(0, 60000, (4, 6, 8), dtype=np.uint16), (2, 6, 8), None, '/', 'zyx')
open(f'{D}/zarr/short/0/1/0/0', 'r+b').truncate(40)
root = zarr.open_group(f'{D}/zarr/lie', mode='w')
root.create_dataset('0', shape=(1, 10**6, 65535, 65535), chunks=(1, 64, 64, 64), dtype='u2',
                    dimension_separator='/')
root.attrs['multiscales'] = [{'version': '0.4', 'datasets': [{'path': '0'}], 'axes':
    [{'name': 'c', 'type': 'channel'}] + [{'name': x, 'type': 'space'} for x in 'zyx']}]

# DICOM: a two-slice 16-bit series (explicit VR), an implicit VR 8-bit file, an RGB file and
# a JPEG baseline one.
def dicom(path, pixels, implicit=False, z=0.0, jpeg=False, rgb=False):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CTImageStorage
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = (JPEGBaseline8Bit if jpeg else
                              ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian)
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = CTImageStorage
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'CT'
    ds.SeriesDescription = 'seed'
    ds.ImagePositionPatient = [0, 0, z]
    ds.PixelSpacing = [0.5, 0.5]
    ds.SliceThickness = 2
    ds.WindowCenter = 40
    ds.WindowWidth = 400
    ds.RescaleIntercept = -1024
    ds.RescaleSlope = 1
    ds.Rows, ds.Columns = pixels.shape[:2]
    ds.SamplesPerPixel = 3 if rgb else 1
    ds.PhotometricInterpretation = 'RGB' if rgb else 'MONOCHROME2'
    if rgb: ds.PlanarConfiguration = 0
    ds.BitsAllocated = pixels.dtype.itemsize * 8
    ds.BitsStored = 12 if pixels.dtype == np.uint16 else 8
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    if jpeg:
        out = io.BytesIO()
        Image.fromarray(pixels).save(out, 'JPEG')
        ds.PixelData = encapsulate([out.getvalue()])
        ds['PixelData'].is_undefined_length = True
    else:
        ds.PixelData = pixels.tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = implicit
    ds.save_as(path, write_like_original=False)
os.makedirs(f'{D}/dicom', exist_ok=True)
for k in range(2):
    dicom(f'{D}/dicom/series{k}.dcm', rng.integers(0, 4095, (6, 5), dtype=np.uint16), z=2.0 * k)
dicom(f'{D}/dicom/implicit.dcm', rng.integers(0, 255, (4, 7), dtype=np.uint8), implicit=True)
dicom(f'{D}/dicom/rgb.dcm', rng.integers(0, 255, (4, 3, 3), dtype=np.uint8), rgb=True)
dicom(f'{D}/dicom/jpeg.dcm', rng.integers(0, 255, (8, 8), dtype=np.uint8), jpeg=True)
# Headers that lie: 65535 x 30000 pixels over 12 KB of pixel data, with Bits Allocated 255
# and Samples per Pixel 0 or with a format DICOM has; 1-bit data; a 32-bit dose grid whose
# frames are slices; an 8-bit cine whose frames are time points.
dicom(f'{D}/dicom/small.dcm', rng.integers(0, 4095, (64, 96), dtype=np.uint16))
def patched(name, changes):
    data = bytearray(open(f'{D}/dicom/small.dcm', 'rb').read())
    for tag, value in changes:
        at = data.index(tag)
        data[at + 8:at + 10] = struct.pack('<H', value)
    open(f'{D}/dicom/{name}.dcm', 'wb').write(data)
patched('absurd-size', [(b'\x28\x00\x10\x00US', 30000), (b'\x28\x00\x11\x00US', 65535)])
patched('absurd-bits', [(b'\x28\x00\x10\x00US', 30000), (b'\x28\x00\x11\x00US', 65535),
                        (b'\x28\x00\x00\x01US', 255), (b'\x28\x00\x02\x00US', 0)])
patched('absurd-bits64', [(b'\x28\x00\x00\x01US', 64)])
def frames(name, pixels, pointer, bits=None, **kw):
    dicom(f'{D}/dicom/{name}.dcm', pixels[0])
    ds = pydicom.dcmread(f'{D}/dicom/{name}.dcm')
    ds.NumberOfFrames = len(pixels)
    ds.FrameIncrementPointer = pointer
    ds.BitsAllocated = ds.BitsStored = bits or pixels.dtype.itemsize * 8
    ds.HighBit = ds.BitsStored - 1
    for k, v in kw.items(): setattr(ds, k, v)
    ds.PixelData = pixels.tobytes()
    ds.save_as(f'{D}/dicom/{name}.dcm', write_like_original=False)
frames('dose32', rng.integers(795000, 1254000, (3, 4, 5)).astype('<u4'), (0x3004, 0x000C),
       GridFrameOffsetVector=['0', '2.5', '5'])
frames('cine', rng.integers(0, 255, (4, 4, 5), dtype=np.uint8), (0x0018, 0x1063), FrameTime='33.3')
frames('onebit', np.packbits(np.ones((2, 8, 8), np.uint8), axis=-1), (0x0018, 0x1063), bits=1)

# PNG and JPEG pictures.
os.makedirs(f'{D}/pictures', exist_ok=True)
Image.fromarray(rng.integers(0, 255, (4, 6), dtype=np.uint8)).save(f'{D}/pictures/gray8.png')
Image.fromarray(rng.integers(0, 65535, (3, 5), dtype=np.uint16)).save(f'{D}/pictures/gray16.png')
Image.fromarray(rng.integers(0, 255, (3, 4, 3), dtype=np.uint8)).convert('P').save(f'{D}/pictures/palette.png')
Image.fromarray(rng.integers(0, 255, (5, 5), dtype=np.uint8)).convert('1').save(f'{D}/pictures/bits1.png')
Image.fromarray(rng.integers(0, 255, (8, 8, 4), dtype=np.uint8), 'RGBA').save(f'{D}/pictures/rgba.png')
Image.fromarray(rng.integers(0, 255, (8, 8), dtype=np.uint8)).save(f'{D}/pictures/gray.jpg')
Image.fromarray(rng.integers(0, 255, (9, 7, 3), dtype=np.uint8)).save(f'{D}/pictures/rgb.jpg')
Image.fromarray(rng.integers(0, 255, (8, 8, 3), dtype=np.uint8)).save(f'{D}/pictures/progressive.jpg', progressive=True)

# CZI: two channels, two slices, one tile each (Gray16), and one Gray8 tile in a mosaic.
def segment(name, data):
    return name.encode().ljust(16, b'\0') + struct.pack('<qq', len(data), len(data)) + data
def entry(position, compression, dims):
    d = b''.join(n.encode().ljust(4, b'\0') + struct.pack('<iifi', s, z, 0.0, z) for n, s, z in dims)
    return (b'DV' + struct.pack('<iqii', 0, position, 0, compression) + b'\0' * 6 +
            struct.pack('<i', len(dims)) + d)
def czi(path, xml, blocks):
    out = bytearray(segment('ZISRAWFILE', b'\0' * 512))
    meta_at = len(out)
    xml = xml.encode()
    out += segment('ZISRAWMETADATA', struct.pack('<ii', len(xml), 0).ljust(256, b'\0') + xml)
    entries = []
    for dims, samples, compression in blocks:
        e = entry(len(out), compression, dims)
        out += segment('ZISRAWSUBBLOCK', (struct.pack('<iiq', 0, 0, len(samples)) + e).ljust(256, b'\0') + samples)
        entries.append(e)
    dir_at = len(out)
    out += segment('ZISRAWDIRECTORY', struct.pack('<i', len(entries)).ljust(128, b'\0') + b''.join(entries))
    out[32 + 52:32 + 68] = struct.pack('<qq', dir_at, meta_at)
    open(path, 'wb').write(out)
def czixml(pixel, x, y, z, c):
    channels = ''.join(f'<Channel Id="Channel:{i}" Name="Ch{i}"/>' for i in range(c))
    return (f'<ImageDocument><Metadata><Information><Image><PixelType>{pixel}</PixelType>'
            f'<SizeX>{x}</SizeX><SizeY>{y}</SizeY><SizeZ>{z}</SizeZ><SizeC>{c}</SizeC>'
            f'<Dimensions><Channels>{channels}</Channels></Dimensions></Image></Information>'
            '<Scaling><Items><Distance Id="X"><Value>2.5e-07</Value></Distance>'
            '<Distance Id="Y"><Value>5e-07</Value></Distance></Items></Scaling>'
            '<Experiment><TileAcquisitionMode>1</TileAcquisitionMode></Experiment>'
            '</Metadata></ImageDocument>')
os.makedirs(f'{D}/czilif', exist_ok=True)
czi(f'{D}/czilif/gray16.czi', czixml('Gray16', 6, 4, 2, 2),
    [([('X', 0, 6), ('Y', 0, 4), ('Z', z, 1), ('C', c, 1)], rng.bytes(48), 0)
     for c in range(2) for z in range(2)])
czi(f'{D}/czilif/mosaic8.czi', czixml('Gray8', 8, 4, 1, 1),
    [([('X', -4, 4), ('Y', 0, 4), ('C', 0, 1)], rng.bytes(16), 0),
     ([('X', 0, 4), ('Y', 0, 4), ('C', 0, 1)], rng.bytes(16), 1)])

# LIF: version 1 with two frames, and version 2 with two described 16-bit channels.
def lif(path, xml, blocks, version=1):
    x = xml.encode('utf-16-le')
    out = struct.pack('<ii', 0x70, len(x) + 5) + b'\x2a' + struct.pack('<i', len(xml)) + x
    for data in blocks:
        name = 'MemBlock_7'.encode('utf-16-le')
        size = struct.pack('<i' if version == 1 else '<q', len(data))
        out += (struct.pack('<ii', 0x70, len(data)) + b'\x2a' + size + b'\x2a' +
                struct.pack('<i', len(name) // 2) + name + data)
    open(path, 'wb').write(out)
def description(channels, dims, frames=0, version=1):
    c = ''.join(f'<ChannelDescription {a}/>' for a in channels)
    d = ''.join(f'<DimensionDescription DimID="{i + 1}" {a}/>' for i, a in enumerate(dims))
    t = f'<TimeStampList>{"<TimeStamp/>" * frames}</TimeStampList>' if frames else ''
    return (f'<LMSDataContainerHeader Version="{version}"><Element><Data><Image>'
            f'<ImageDescription><Channels>{c}</Channels><Dimensions>{d}</Dimensions>'
            f'</ImageDescription></Image></Data>{t}</Element></LMSDataContainerHeader>')
dims = ['NumberOfElements="5" Length="1.5e-05"', 'NumberOfElements="3" Length="1.5e+03"',
        'NumberOfElements="2" Length="2"']
lif(f'{D}/czilif/frames.lif', description(['Resolution="8"'], dims, 2), [b'', rng.bytes(30), rng.bytes(30)])
dims = ['NumberOfElements="4" Length="6" BytesInc="2"', 'NumberOfElements="3" Length="4" BytesInc="8"',
        'NumberOfElements="2" Length="3" BytesInc="24"']
lif(f'{D}/czilif/described.lif',
    description(['Resolution="16" BytesInc="0"', 'Resolution="16" BytesInc="48"'], dims, 0, 2),
    [rng.bytes(96)], version=2)
)PY";

// Every regular file below `folder`, named by its path relative to `folder`, in name order.
std::vector<OvFuzz::File> FilesBelow(const fs::path& folder) {
  // The names are relative to the folder and use forward slashes on every platform, so they can be
  // joined into a seed and laid out again under another folder.
  std::vector<OvFuzz::File> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files.push_back({fs::relative(entry.path(), folder).generic_string(), Read(entry.path())});
  // A directory iterator gives files in no specified order. Without the sort the same group could
  // give a seed with different bytes on another machine or run.
  std::sort(files.begin(), files.end(),
            [](const OvFuzz::File& a, const OvFuzz::File& b) { return a.name < b.name; });
  // Subfolders show up only as parts of the names. An empty one leaves no trace in the result.
  return files;
}

// Runs kPythonSeeds once; the folder it wrote into.
const fs::path& PythonFiles() {
  // A function-local static is initialised once, on the first call, so whichever seed function
  // asks first pays for the Python run and the others share its folder. The script uses one random
  // generator for all formats: a draw added in its middle changes the data of everything after it.
  static const fs::path folder = [] {
    const fs::path made = OvFuzz::Scratch() / "python";
    fs::create_directories(made);
    std::string output;
    // The program is put together from three parts whose order matters. The prologue sets D to the
    // folder passed as the first argument, the helpers define what the Imaris part of the script
    // calls, such as imaris and text_attr, and the seeds come last and use both.
    if (OvTest::RunPythonIn(made.string(),
                            "import sys\nD = sys.argv[1]\n" +
                                std::string(OvTest::ImarisPythonHelpers()) + kPythonSeeds,
                            &output) != 0) {
      // Going on without the files would save empty seeds over good ones, because Read returns an
      // empty string for a missing file. The run therefore prints the script's output and stops.
      // Seeds saved before this point stay written.
      std::fprintf(stderr, "the Python seeds failed:\n%s\n", output.c_str());
      std::exit(1);
    }
    return made;
  }();
  return folder;
}

// The names must match the files the script writes. The damaged one is a copy of half.ims with a
// byte inside a compressed chunk inverted, so its structure reads well and the failure comes when
// that chunk is unpacked.
void Hdf5Files() {
  for (const char* name : {"levels.ims", "float.ims", "sparse.ims", "int16.ims", "half.ims",
                           "damaged-chunk.ims", "lie-size.ims", "lie-frames.ims", "lie-empty.ims"})
    Save("hdf5", std::string("seed-") + name, Read(PythonFiles() / name));
}

// A Zarr group is a folder tree, so all its files go into one input under their relative names,
// such as "0/1/0/0" for a chunk. In the group "missing" one chunk was deleted by the script and is
// simply not in the list, and in "lie" there are no chunks at all.
void ZarrGroups() {
  for (const char* name : {"blosc", "raw", "missing", "int16", "half", "zlib-channels", "damaged",
                           "short", "lie"})
    Save("zarr", std::string("seed-") + name,
         OvFuzz::JoinFiles(FilesBelow(PythonFiles() / "zarr" / name)));
}

// The script gives each instance a freshly generated UID, so these seeds differ from run to run
// even though the pixels come from a seeded generator. A changed file here does not by itself mean
// a changed format.
void DicomSeries() {
  const fs::path folder = PythonFiles() / "dicom";
  // Two slices of the same size at positions 0 and 2 go into one input, so the reader has a series
  // to order and a spacing to work out.
  Save("dicom", "seed-series-16bit",
       OvFuzz::JoinFiles(
           {{"a.dcm", Read(folder / "series0.dcm")}, {"b.dcm", Read(folder / "series1.dcm")}}));
  // These go in alone, under one fixed file name. The ones named absurd are patched copies of a
  // small image: the header is changed and the pixel data left as it was, so what is declared and
  // what is there disagree.
  for (const char* name : {"implicit", "rgb", "jpeg", "absurd-size", "absurd-bits", "absurd-bits64",
                           "dose32", "cine", "onebit"})
    Save("dicom", std::string("seed-") + name,
         OvFuzz::JoinFiles({{"a.dcm", Read(folder / (std::string(name) + ".dcm"))}}));
}

// The file name is kept inside the input, extension included. This has to run before MeshImports,
// which takes its texture from the RGBA seed saved here.
void Pictures() {
  const fs::path folder = PythonFiles() / "pictures";
  // Between them they cover 8-bit and 16-bit gray, a palette, one bit per pixel, an alpha channel,
  // and baseline and progressive JPEG. The sides are small and mostly not square, so swapped width
  // and height would show.
  for (const char* name : {"gray8.png", "gray16.png", "palette.png", "bits1.png", "rgba.png",
                           "gray.jpg", "rgb.jpg", "progressive.jpg"})
    Save("pngjpeg", std::string("seed-") + name, OvFuzz::JoinFiles({{name, Read(folder / name)}}));
  // A series whose second picture differs from the first.
  Save("pngjpeg", "seed-inconsistent-series",
       OvFuzz::JoinFiles({{"a.png", Read(folder / "gray8.png")},
                          {"b.png", Read(folder / "palette.png")},
                          {"c.jpg", Read(folder / "gray.jpg")}}));
}

// The block sizes in the script follow from the declared dimensions. A gray16 tile is 6 * 4 * 2 =
// 48 bytes. In described.lif a row is 4 * 2 = 8 bytes, a plane 8 * 3 = 24 and a channel 24 * 2 =
// 48, so two channels fill its 96 bytes. A changed dimension needs its block changed too.
void CziLif() {
  for (const char* name : {"gray16.czi", "mosaic8.czi", "frames.lif", "described.lif"})
    Save("czilif", std::string("seed-") + name, Read(PythonFiles() / "czilif" / name));
}

// The inputs are not picture files but up to three named texts: attributes and metadata as JSON,
// and the loops as one line for each with its count. The three seeds leave out different parts, so
// absent metadata and absent loops are covered too.
void Nd2() {
  const std::string attributes16 =
      R"({"widthPx": 5, "heightPx": 4, "componentCount": 1, "bitsPerComponentInMemory": 16})";
  // Voxel sizes for the first seed: finer in x and y than in z. The second seed has no metadata,
  // and the third has a volume without calibration.
  const std::string metadata =
      R"({"channels": [{"volume": {"axesCalibration": [0.25, 0.25, 2.0]}}]})";
  // Three time points of nine planes make 27 pictures, each 5 x 4 pixels with one 16-bit
  // component.
  Save("nd2", "seed-time-and-z",
       OvFuzz::JoinFiles({{"attributes", attributes16},
                          {"metadata", metadata},
                          {"loops", "TimeLoop 3\nZStackLoop 9\n"}}));
  // Three nested loops, with the positions first: 2 * 4 * 2 = 16 pictures of 3 x 2 pixels with
  // three 8-bit components.
  Save(
      "nd2", "seed-positions-rgb",
      OvFuzz::JoinFiles(
          {{"attributes",
            R"({"widthPx": 3, "heightPx": 2, "componentCount": 3, "bitsPerComponentInMemory": 8})"},
           {"loops", "XYPosLoop 2\nZStackLoop 4\nTimeLoop 2\n"}}));
  // Six components of 32 bits and no loops text at all, so there is nothing that states a number
  // of pictures.
  Save(
      "nd2", "seed-six-components-float",
      OvFuzz::JoinFiles(
          {{"attributes",
            R"({"widthPx": 2, "heightPx": 2, "componentCount": 6, "bitsPerComponentInMemory": 32})"},
           {"metadata", R"({"channels": [{"volume": {}}]})"}}));
}

// Builds one small graph and sends it through the engine's SWC and HOC writers, then adds
// hand-written files in the other forms. The file names inside the inputs are kept distinct by
// extension, so an input shows its format by name.
void Tracings() {
  SWCP::Graph graph;
  // Two header lines, one plain text and one in the form of an offset with three numbers.
  graph.meta = {" made by fuzz_seeds", " OFFSET 1 2 3"};
  // Ids run from 1 to 6. The type is id % 3 + 1, so it goes 2, 3, 1, 2, 3, 1, and x grows while z
  // falls with the id, which gives each vertex a position of its own.
  for (int64_t id = 1; id <= 6; ++id)
    graph.vertices.emplace_back(id, int32_t(id % 3 + 1), 0.5 * double(id), 2.0, -1.0 * double(id),
                                0.75f);
  // Five edges over six vertices make one connected tree: 1-2-3-4 with a branch 2-5-6. Vertex 2 is
  // therefore a fork, and no loop has to be broken when parents are assigned.
  graph.edges = {{1, 2}, {2, 3}, {3, 4}, {2, 5}, {5, 6}};
  std::string swc;
  SWCP::Generator().Write(swc, graph);
  Save("tracing", "seed-swc", OvFuzz::JoinFiles({{"neuron.swc", swc}}));
  // Two tracings in one input. The second is written by hand with tabs and has a root, whose
  // parent is -1, and one child.
  Save("tracing", "seed-swc-two-files",
       OvFuzz::JoinFiles(
           {{"a.swc", swc}, {"b.swc", "1\t1\t0\t0\t0\t1\t-1\n2\t3\t1\t1\t1\t1\t1\n"}}));
  const fs::path hoc = OvFuzz::Scratch() / "tracing.hoc";
  // The HOC writer takes a map from vertex ids to numbers. Each id is mapped to itself here, and
  // every vertex of the graph has an entry.
  std::map<int64_t, int64_t> numbers;
  for (const SWCP::Vertex& v : graph.vertices) numbers[v.id] = v.id;
  // This writer puts out a file and not a string, so the text goes through the scratch folder and
  // is read back.
  HocWriter(graph).Write(hoc.string(), "p", numbers);
  Save("tracing", "seed-hoc", OvFuzz::JoinFiles({{"neuron.hoc", Read(hoc)}}));
  Save("tracing", "seed-vaa3d",
       OvFuzz::JoinFiles({{"v.swc", "# v\n1 1 2 3 4 1 -1\n2 3 5 6 7 1 1\n"}}));
  // Some samples leave fields out on purpose: the second axon sample has no coordinates, and the
  // dendrite sample has neither coordinates nor a structure identifier.
  Save("tracing", "seed-neurons-json",
       OvFuzz::JoinFiles({{"n.json", R"({"neurons": [{"soma": {"x": 6000, "y": 4100, "z": 6900},
           "axon": [{"sampleNumber": 1, "structureIdentifier": 2, "x": 1, "y": 2, "z": 3,
                     "parentNumber": -1},
                    {"sampleNumber": 2, "structureIdentifier": 2, "parentNumber": 1}],
           "dendrite": [{"sampleNumber": 1, "parentNumber": -1}]}]})"}}));
  // One value a line in two files whose names begin with a number, with a negative value, a
  // fraction and an exponent among them.
  Save("tracing", "seed-voltages",
       OvFuzz::JoinFiles({{"7_cell.txt", "-70.5\n-69\n12.25\n"}, {"12.csv", "1e3\n-2\n"}}));
}

void RemoteVolumes() {
  // The service of the harness's region: channel "em" (8 bits) and "em16", a 32 x 32 x 8
  // frame; cutouts of every block the harness reads, Blosc-compressed as the service sends.
  const std::string json = "application/json";
  // The replies that every variant needs before any voxel is read: collections, experiments,
  // channels and the coordinate frame. The frame mixes its number forms, with an integer, a
  // decimal and a quoted "40" for the voxel sizes, and one data type is in capitals, so the reader
  // has to accept them all.
  std::vector<OvFuzz::Reply> replies = {
      {"/v1/collection/", 200, json, R"({"collections": ["col", "other"]})"},
      {"/v1/collection/col/experiment/", 200, json, R"({"experiments": ["exp"]})"},
      {"/v1/collection/col/experiment/exp/", 200, json,
       R"({"coord_frame": "frame", "channels": ["em", "em16", "seg"]})"},
      {"/v1/collection/col/experiment/exp/channel/", 200, json,
       R"({"channels": ["em", "em16", "seg"]})"},
      {"/v1/collection/col/experiment/exp/channel/em", 200, json,
       R"({"datatype": "uint8", "base_resolution": 0})"},
      {"/v1/collection/col/experiment/exp/channel/em16", 200, json, R"({"datatype": "UINT16"})"},
      {"/v1/collection/col/experiment/exp/channel/seg", 200, json, R"({"datatype": "uint64"})"},
      {"/v1/coord/frame/", 200, json,
       R"({"x_start": 0, "x_stop": 32, "y_start": 0, "y_stop": 32, "z_start": 0, "z_stop": 8,
           "x_voxel_size": 4, "y_voxel_size": 4.0, "z_voxel_size": "40",
           "voxel_unit": "nanometers"})"}};
  // Adds one block reply to a list. The range is the x/y/z part of the request path, and the size
  // has to agree with it: "16:32/0:32/0:4" goes with 16 x 32 x 4, which is 2,048 one-byte voxels.
  // If they differ, the reply's length does not fit the request.
  const auto cutout = [](std::vector<OvFuzz::Reply>& to, const std::string& range, glm::ivec3 size,
                         int bytes) {
    std::vector<uint8_t> voxels(size_t(size.x) * size.y * size.z * bytes);
    // Steps of 7 pass through all 256 byte values before they repeat, because 7 is odd, so a block
    // put in the wrong place is easy to tell.
    for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = uint8_t(i * 7);
    // Blosc needs room for its header even when the data does not shrink. With BLOSC_MAX_OVERHEAD
    // added to the source size, compression cannot fail for lack of space.
    std::string packed(voxels.size() + BLOSC_MAX_OVERHEAD, '\0');
    const int length = blosc_compress(5, BLOSC_SHUFFLE, bytes, voxels.size(), voxels.data(),
                                      packed.data(), packed.size());
    // The call returns the packed length, or zero or a negative number if it fails. Clamping at
    // zero keeps a negative value from turning into an enormous size_t, and cutting to the length
    // removes the unused zeros at the end.
    packed.resize(size_t(std::max(length, 0)));
    to.push_back({"/v1/cutout/col/exp/em/0/" + range + "/0:1/", 200, "application/blosc", packed});
  };
  // A copy, so that the shared replies stay free of blocks for the second variant.
  std::vector<OvFuzz::Reply> whole = replies;
  // The three ranges are the start and size of the harness's three ReadBlock calls: (0, 0, 0) with
  // 16 x 16 x 8, (16, 0, 0) with 16 x 32 x 4, and (0, 0, 0) with 8 x 8 x 2. A change to those
  // calls has to be made here too, or the reads will find no reply.
  cutout(whole, "0:16/0:16/0:8", {16, 16, 8}, 1);
  cutout(whole, "16:32/0:32/0:4", {16, 32, 4}, 1);
  cutout(whole, "0:8/0:8/0:2", {8, 8, 2}, 1);
  Save("bossdb", "seed-service", OvFuzz::JoinReplies(whole));
  // The first block refused as too large; its octants are served.
  std::vector<OvFuzz::Reply> split = replies;
  // The same path that succeeds in the first seed is answered here with status 400 and an error
  // code, which leads the reader to ask for smaller pieces.
  split.push_back({"/v1/cutout/col/exp/em/0/0:16/0:16/0:8/0:1/", 400, json,
                   R"({"code": 2000, "message": "too large"})"});
  // Two halves along each axis give eight pieces of 8 x 8 x 4, which together cover the refused 16
  // x 16 x 8 block without gap or overlap. The path order x, y, z is the same as in the whole
  // block's request.
  for (const char* x : {"0:8", "8:16"})
    for (const char* y : {"0:8", "8:16"})
      for (const char* z : {"0:4", "4:8"})
        cutout(split, std::string(x) + "/" + y + "/" + z, {8, 8, 4}, 1);
  // The other two blocks are served whole, so the reader has to go on normally after the split
  // one.
  cutout(split, "16:32/0:32/0:4", {16, 32, 4}, 1);
  cutout(split, "0:8/0:8/0:2", {8, 8, 2}, 1);
  Save("bossdb", "seed-too-large-once", OvFuzz::JoinReplies(split));
  // Errors: a refused token, a reply that is no JSON, a wrong content type.
  Save("bossdb", "seed-errors",
       OvFuzz::JoinReplies({{"/v1/collection/", 403, json, R"({"detail": "Invalid token."})"},
                            {"/v1/collection/col/", 200, "text/html", "<html></html>"},
                            {"*", 200, json, "{\"channels\": [1, {}, null]"}}));
}

// Makes two sets of replies, one in which the services answer and one in which they fail. The
// successful set still has some bad elements among the good ones, so the parsers have to judge
// item by item and not the reply as a whole.
void WebReplies() {
  const std::string json = "application/json", api = "application/vnd.api+json";
  const std::string rooms = "/roomDirectoryBaseUrl/serverApp/";
  // One account body shared by both login paths. Its first set of keys expired long ago while the
  // second set and the user token last into the far future, so one reply reaches the handling of
  // expired and of current credentials.
  const std::string account =
      R"({"user_token": "tok-1", "user_token_expiration": "2999-01-01T00:00:00",
          "first_name": "Ada", "last_name": "Lee", "user_role": "r", "user_email": "a@b.com",
          "aws_key_id": "K1", "aws_key_secret": "S1", "aws_key_expiration": "2000-01-01T00:00:00",
          "aws_session_token": "ST1", "aws_role_id": "r1", "aws_key_id_dydb_s3": "K2",
          "aws_key_secret_dydb_s3": "S2", "aws_key_expiration_dydb_s3": "2999-01-01T00:00:00",
          "aws_session_token_dydb_s3": "ST2", "aws_role_id_dydb_s3": "r2", "admin_id": "adm"})";
  // Elements to note: a second room with an incomplete address and no region, the number 5 in a
  // list of text codes, and a data size given once as a number and once as text. The last reply
  // has status 204 and no body.
  Save("webreplies", "seed-every-service",
       OvFuzz::JoinReplies({
           {rooms + "prepareAndSendRooms/", 200, json,
            R"([{"public_ip": "10.0.0.1", "instance_id": "one", "region": "eu", "usercount": 2,
                 "proc_hash": "h1"}, {"public_ip": "10.0", "instance_id": "broken"}])"},
           {rooms + "findPrivateInstance/", 200, json,
            R"({"public_ip": "10.0.0.9", "instance_id": "private", "proc_hash": "ph"})"},
           {rooms + "getAccessCodes/", 200, json, R"(["aaaaaa", 5, "bbbbbb"])"},
           {rooms + "getScheduledRoomsForKey/", 200, json,
            R"([{"year": 2024, "month": 3, "day": 7, "hour": 9, "minute": 5,
                 "accessCode": "abc123", "duration": 4}])"},
           {rooms + "checkValidRoomHash/", 200, "text/plain", "True"},
           {"/projectsBaseUrl/project/1", 200, json,
            R"({"id": 1, "title": "P", "description": "cite", "hyperlink": "h",
                "thumbnailUrl": "u", "is_active": true, "dataSize": 3})"},
           {"/thumbnail.png", 200, "image/png", "\x89PNG\r\n\x1a\n"},
           {"/presentationsBaseUrl/presentation/2", 200, json,
            R"({"id": 2, "title": "T", "author": "A", "created_at": "2024-01-01",
                "is_active": false, "dataSize": "12.5"})"},
           {"/presentationsBaseUrl/presentation/", 201, json, "{}"},
           {"/accountBaseUrl/login/", 200, json, account},
           {"/accountBaseUrl/loginWithToken/", 200, json, account},
           {"/accountServiceUrl/users/", 200, api, R"({"data": {"id": "1"}})"},
           {"/accountServiceUrl/passwords/", 204, api, ""},
       }));
  // Each reply is wrong in its own way: an object where a list is expected, HTML for JSON, a
  // number for the token, an error status with a well-formed body, and JSON that is never closed.
  Save("webreplies", "seed-errors",
       OvFuzz::JoinReplies({
           {rooms + "prepareAndSendRooms/", 200, json, R"({"not": "a list"})"},
           {rooms + "findPrivateInstance/", 200, "text/html", "<html>"},
           {"/accountBaseUrl/login/", 200, json, R"({"user_token": 5})"},
           {"/accountServiceUrl/users/", 422, api, R"({"errors": [{"code": "EMAIL_TAKEN"}]})"},
           {"*", 500, json, R"({"errors": "x")"},
       }));
}

// Covers two forms of delta, told apart by the first byte: 0x0A followed by the new bytes as they
// are, and 0x0B followed by operations. The first seed is whatever the encoder chooses for a small
// edit.
void Deltas() {
  const std::string old = "the shared state of a session: transforms, names and palettes";
  std::string changed = old;
  // Replaces "shared", which starts at index 4, by a word of the same length. The bytes behind it
  // keep their positions, and the text added at the end then makes the new state longer than the
  // old.
  changed.replace(4, 6, "SHARED");
  changed += " and more";
  std::vector<uint8_t> delta;
  BinaryDeltaEncode(old.data(), old.size(), changed.data(), changed.size(), delta);
  Save("bdelta", "seed-edit-list", OvFuzz::JoinInput(old, std::string(delta.begin(), delta.end())));
  // The marker is a literal of its own, so its hex escape cannot swallow letters of the text that
  // follows.
  Save("bdelta", "seed-literal", OvFuzz::JoinInput(old, "\x0A" + changed));
  // Copy, skip and insert with every length width.
  std::string ops = "\x0B";
  // In an operation byte the low two bits are the kind (1 copy, 2 skip, 3 insert) and the bits
  // above them the number of length bytes. No length byte means length 1. So (1 << 2) | 1 is 5: a
  // copy with one length byte. Against the old text the four operations give "the s", pass over
  // "har", then add "!" and "ed".
  ops += char((1 << 2) | 1) + std::string("\x05", 1);          // copy 5, one length byte
  // The length bytes have the highest first, so 00 03 is 3. The explicit count in the string
  // constructor is needed, since a zero byte would otherwise end the string.
  ops += char((2 << 2) | 2) + std::string("\x00\x03", 2);      // skip 3, two length bytes
  ops += char((0 << 2) | 3) + std::string("!");                // insert 1
  ops += char((3 << 2) | 1) + std::string("\x00\x00\x02", 3);  // copy 2, three length bytes
  Save("bdelta", "seed-operations", OvFuzz::JoinInput(old, ops));
  // Reproducer: a copy of length 0 as the only output (memcpy into an empty result).
  Save("bdelta", "crash-zero-length-copy",
       OvFuzz::JoinInput(old, std::string("\x0B\x05\x00\x0A\x00\x03", 6)));
}

// A datagram: the protocol id, a header of `type`, then `body`.
std::string Datagram(PacketType type, const std::string& body) {
  // The item body follows the id and the encoded header directly, which is where the datagram
  // harness starts to apply items (kPacketStart). The fields have fixed values, so equal bodies
  // always give equal datagrams.
  UDPPacketHeader header;
  header.sequence = 7;
  header.ack = 3;
  // In binary 101: the bits are not all alike, so shifting through the field matters.
  header.ackBitfield = 5;
  header.type = uint8_t(type);
  header.clientSlots = 3;
  uint8_t bytes[UDPPacketHeader::kSize];
  header.Encode(bytes);
  // Both pieces are built with explicit lengths, because header bytes can be zero.
  return std::string(ov_protocol_id, 4) +
         std::string(reinterpret_cast<char*>(bytes), sizeof bytes) + body;
}

// The datagram harness sends each input through the client and then applies the body as items
// whatever the header's type is, so the item run serves both as an update and as a state.
void Datagrams() {
  // An item is its type number followed directly by its value. There is no length in between, so a
  // value of the wrong type would throw off the reading of every item behind it.
  QF::FileHandle items = NewMemory();
  items.WriteUInt(201);  // ProjectTransformation
  QFSerialisation::Write(items, glm::mat4(2.0f));
  items.WriteUInt(500);  // OpenedProject
  QFSerialisation::Write(items, std::string("p.ovg"));
  items.WriteUInt(506);  // CountingPoints
  QFSerialisation::Write(items, std::vector<CountingPointManager::ColorPoint>{{{1, 2, 3}, 4, 5}});
  items.WriteUInt(520);  // PaletteRaster
  QFSerialisation::Write(items, Pattern(Raster::R8, {4, 1, 1}, 2));
  Save("datagram", "seed-update", Datagram(PacketType::Update, Bytes(items)));
  // With an empty body the datagram ends where its header does, so only the client's reception
  // sees it and no item is applied.
  Save("datagram", "seed-ping", Datagram(PacketType::Ping, ""));
  Save("datagram", "seed-state", Datagram(PacketType::State, Bytes(items)));
  // The four letters of the body are no item run: read as an item they give a type number, and an
  // unknown one stops the body.
  Save("datagram", "seed-server-info", Datagram(PacketType::ServerInfoReply, "name"));
  // Replayed over and over, strokes pile up: the whiteboard's and the masks' bounds.
  QF::FileHandle strokes = NewMemory();
  // With the two mask strokes below this makes six items a pass. The harness replays the body on
  // one state, so it reaches its limit of 12,000 items after 2,000 passes, unless 4 MiB come
  // first.
  for (int i = 0; i < 4; ++i) {
    strokes.WriteUInt(512);  // WhiteboardStrokes
    QFSerialisation::Write(strokes, WhiteboardStroke{{i, 2}, {3, 4}, {255, 0, 0, 255}, 1.5f});
  }
  for (int i = 0; i < 2; ++i) {
    strokes.WriteUInt(516);  // MaskStrokes
    // The empty braces initialise the whole stroke, so the fields not set below do not put
    // leftover memory into the seed.
    MaskStroke mask{};
    mask.radius = float(i + 1);
    QFSerialisation::Write(strokes, mask);
  }
  Save("datagram", "seed-stroke-flood", Datagram(PacketType::Update, Bytes(strokes)));
}

// Both seeds come from one state: first as Initialize leaves it, then with sections of different
// kinds filled. The defaults have to be saved before the first WriteSection.
void WorldStates() {
  StateSync::WorldState state;
  state.Initialize();
  QF::FileHandle plain = NewMemory();
  state.WriteSections(plain);
  Save("worldstate", "seed-defaults", Bytes(plain));
  // WriteSection is given a section number and a value, and the value's type has to be the one
  // that section holds. The choice here goes through text, lists, maps, pairs, matrices and a
  // raster, so that different layouts are in the stream.
  state.WriteSection(0, std::string("project.ovg"));
  state.WriteSection(7, std::vector<CountingPointManager::ColorPoint>{{{1, 2, 3}, 4, 5}});
  state.WriteSection(8, std::map<int32_t, int32_t>{{1, 2}});
  state.WriteSection(16, std::map<std::string, float>{{"tag", 0.5f}});
  state.WriteSection(18, std::vector<std::pair<float, glm::vec3>>{{0.5f, glm::vec3(1, 0, 0)}});
  state.WriteSection(20, std::map<std::string, glm::mat4>{{"mesh", glm::mat4(1.0f)}});
  state.WriteSection(22, Pattern(Raster::R8, {4, 2, 1}, 4));
  // Adds a stroke to a section that is a list, where WriteSection puts a whole value.
  state.AppendToSectionList(13, WhiteboardStroke());
  QF::FileHandle filled = NewMemory();
  state.WriteSections(filled);
  Save("worldstate", "seed-filled", Bytes(filled));
}

// Makes the library file in three layouts. The newest has projects in an object keyed by name, the
// 1.1 one has them in an array with display paths below "Library", and the oldest has no version
// and puts the projects at the top level. The last one also sets the input's flag.
void VolumeLibraries() {
  // In this raw string a double backslash is JSON's escape for one, so the folder is Scans\2019.
  // The number in SyncedFolders, the number among the hashes and the hash key with zero characters
  // at its end are there to be handled by a reader that expects plain text.
  const std::string library = R"({
  "Version": "1.2",
  "Projects": {
    "brain": {"name": "brain", "path": "/data/brain.ovg", "displayPath": "Scans\\2019",
              "notes": "n", "voxelSize": "1 1 2", "grade": 3, "signed": 1, "local": true,
              "type": "dense", "creationDate": "2019-01-01", "dataType": "uint8"},
    "remote": {"name": "remote", "path": "https://example.org/r.ovg", "type": "sparse",
               "local": false, "mandatory": true, "signed": 2}
  },
  "Folders": ["Scans", "Scans\\2019"],
  "SyncedFolders": ["Shared", 7],
  "Hashes": {"abc123\u0000\u0000": "brain", "zzz": 5}
})";
  Save("volumelibrary", "seed-library", OvFuzz::JoinInput(library, ""));
  Save("volumelibrary", "seed-older-layout",
       OvFuzz::JoinInput(R"({"Version": "1.1", "Projects": [{"name": "a", "path": "/a.ovg",
                              "displayPath": "Library\\F"}], "Folders": ["Library\\F"]})",
                         ""));
  Save("volumelibrary", "seed-oldest-layout",
       OvFuzz::JoinInput(R"({"a": {"name": "a", "path": "/a.ovg", "displayPath": "Library"}})", "",
                         true));
}

// A learning-module file of every exercise kind, as an author writes one.
const char* const kLearningModules = R"(<?xml version="1.0"?>
<LearningModule name="All">
  <MultipleChoiceExercise prompt="q" explanation="e" points="5" answer="B">
    <option value="A"/><option value="B"/>
  </MultipleChoiceExercise>
  <MenuExercise prompt="m"><event action="close_menu" prompt="Close it"/></MenuExercise>
  <MeshSelectionExercise prompt="s" name="Cortex"/>
  <ControllerExercise prompt="c"><button value="Trigger"/><button value="Grip" action="untouch"/></ControllerExercise>
  <ToolSelectionExercise prompt="t"><tool value="A"/><tool value="B"/></ToolSelectionExercise>
  <PromptExercise prompt="p"/>
</LearningModule>)";

// The bytes alone, with no selector in front, since the callers of this one put different things
// before them.
template <typename T>
std::string Encoded(const T& value) {
  QF::FileHandle out = NewMemory();
  QFSerialisation::Write(out, value);
  return Bytes(out);
}

// A card with known values. The two flags decide more than the fields set here: the encoding
// without pose and second project is shorter, and the trailing-project reproducer relies on that
// when it cuts the tail of the full card at the length of the short one.
CardRecord FullCard(bool pose, bool second) {
  CardRecord card;
  card.m_user_position = {1, 2, 3};
  card.m_scene_scale = glm::vec3(2.5f);
  card.m_title = "20240305140709";
  card.m_description = "No Description";
  card.m_projectName = "Brain";
  card.m_shaderSettings = "{\"a\":1}";
  card.m_imageDataThumbnail = "iVBO";
  card.m_currentFrame = 7;
  card.m_hasPose = pose;
  card.m_has_2 = second;
  // The second project's fields are filled only when the flag says they count, and otherwise keep
  // their defaults.
  if (second) {
    card.m_projectName_2 = "Brain2";
    card.m_shaderSettings_2 = "{\"b\":2}";
    card.m_scale_2 = glm::vec3(0.25f);
  }
  return card;
}

// The first byte of each input chooses what the harness reads: 0 a presentation, 1 a narration
// file, 2 a card in binary form, 3 a card as JSON. The contents are built as objects and go
// through the same writers as real files.
void Presentations() {
  // The loader takes a path, so the shared module text has to go through the scratch folder. The
  // temporary stream on the next line is closed at the end of its statement, before the loader
  // opens the file.
  const fs::path xml = OvFuzz::Scratch() / "modules.xml";
  std::ofstream(xml) << kLearningModules;
  LearningModuleLoader loader(nullptr);
  PresentationFile model;
  model.header.title = "Talk";
  model.header.author = "A";
  model.tags = {"tag"};
  // The preview is itself a memory file. It needs a file of its own, and the raster is serialised
  // into it before the model is encoded.
  model.preview = NewMemory();
  QFSerialisation::Write(model.preview, Pattern(Raster::R8, {4, 2, 1}, 6));
  model.projects = {{"brain", "abc", "https://example.org/brain.ovg"}};
  PresentationFile::Narration narration;
  narration.narrationName = "intro";
  narration.narrationDurationSeconds = 3;
  // Nine bytes are the letters of the word without the closing zero.
  narration.narrationRecording.Write("recording", 9);
  model.narrations = {narration};
  model.learningModules = loader.LoadFromXML(xml.string());
  // The order names one narration and one learning module, matching what was put into the two
  // lists above. It is set after both are filled.
  model.presentationOrder = {PresentationFile::NarrationItem, PresentationFile::LearningModuleItem};
  const std::string plain = Encoded(model);
  Save("presentation", "seed-presentation", std::string(1, '\0') + OvFuzz::JoinInput("", plain));
  // Enciphering works in place, so it is given a copy. The key that was used goes into the first
  // part of the input, where the harness can find it.
  std::string enciphered = plain;
  EncipherPresentationBytes(enciphered, "presentation-key");
  Save("presentation", "seed-presentation-enciphered",
       std::string(1, '\0') + OvFuzz::JoinInput("presentation-key", enciphered));

  // A narration record on its own, with the fields that the presentation's narration does not
  // show: a header with version and build number, project names and supplementary files.
  NarrationFile record;
  record.header.formatVersion = 1;
  record.header.minBuildNumber = 20240101;
  record.projectNames = {"brain"};
  record.supplementaryFilePaths = {"notes.pdf"};
  record.narration.narrationDurationSeconds = 12;
  record.narration.recording.Write("recording", 9);
  record.preview = PreviewFromRaster(Pattern(Raster::R8, {4, 2, 1}, 7));
  // Reproducer: every read bound a reference to the packed header's unaligned build number.
  Save("presentation", "crash-narration-packed-header", std::string(1, '\1') + Encoded(record));

  // The two binary card seeds are the extremes: all optional parts present, and a card with
  // nothing set.
  Save("presentation", "seed-card-pose-and-second",
       std::string(1, '\2') + Encoded(FullCard(true, true)));
  Save("presentation", "seed-card-default", std::string(1, '\2') + Encoded(CardRecord()));
  // Reproducer: a card without a pose read a second project from the bytes after it, which
  // the next save dropped.
  Save("presentation", "crash-card-without-pose-trailing-project",
       std::string(1, '\2') + Encoded(FullCard(false, false)) +
           Encoded(FullCard(true, true)).substr(Encoded(FullCard(false, false)).size()));
  // The JSON form is made from the same full card as the binary one, so both readers start from
  // equal content.
  Json::StreamWriterBuilder writer;
  Save("presentation", "seed-card-json",
       std::string(1, '\3') + Json::writeString(writer, FullCard(true, true).ToJson()));
}

// Depth 3 gives "[[[]]]", which is valid JSON however deep it goes. The callers use 1200, above
// the nesting limit of 1000 that JsonCpp has by default, so the text is refused for its depth and
// not for its syntax.
std::string Nested(int depth) {
  return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// The first byte chooses the record: 0 a camera track, 1 a world-state track, 2 regions, 3 mesh
// reviews. The tracks are maps keyed by time, so their key frames are encoded in time order
// whatever the order of insertion.
void ProjectRecords() {
  std::map<int, CameraKeyFrame> camera;
  // The three frames differ in what they hold: 500 at the start, none at 2000, and the default at
  // 4000.
  camera[0].hold = 500;
  camera[2000].pose.position = {1, 2, 3};
  camera[2000].hold = 0;
  // In glm's constructor w comes first, so this is half a turn about the x axis: far from the
  // default rotation and still of unit length.
  camera[4000].pose.rotation = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
  Save("projectrecords", "seed-camera-track",
       std::string(1, '\0') + CameraValueTrack::Encode(camera));
  // Reproducer: a key frame's time plus its hold overflowed int.
  std::map<int, CameraKeyFrame> late;
  late[0].hold = 10;
  // The time is 2,147,483,642 and the hold 1000, so their sum is 995 above the largest int.
  late[std::numeric_limits<int>::max() - 5].hold = 1000;
  Save("projectrecords", "crash-camera-track-hold-past-int",
       std::string(1, '\0') + CameraValueTrack::Encode(late));

  std::map<int, WorldStateKeyFrame> world;
  for (int time : {0, 1000, 3000}) {
    // Each frame has a state of its own, and it is initialised before any section is written.
    world[time].state.Initialize();
    // Section 2 takes JSON as text. The first number is the frame's time, so the values differ
    // from frame to frame and something changes between them.
    world[time].state.WriteSection(
        2, std::string("{\"Renders\":{\"u\":[" + std::to_string(time) + ",2]}}"));
    world[time].hold = 100;
  }
  Save("projectrecords", "seed-world-track", std::string(1, '\1') + WorldStateTrack::Encode(world));
  // Reproducer: stored uniforms nested deeper than the JSON reader's own limit threw out of
  // the key frames' evaluation.
  for (auto& [time, frame] : world) frame.state.WriteSection(2, Nested(1200));
  Save("projectrecords", "crash-world-track-nested-uniforms",
       std::string(1, '\1') + WorldStateTrack::Encode(world));

  // Builds one fixed-size region record: the id in the first four bytes, then six floats for two
  // corners in bytes 4 to 27, and zeros in the rest. The size comes from ROIManager, so a longer
  // record still has the right length, but moved fields would have to be moved here as well.
  auto roi = [](int32_t id) {
    std::string bytes(size_t(ROIManager::kRoiMetaSize), '\0');
    std::memcpy(bytes.data(), &id, 4);
    const float corners[6] = {0, 0, 0, 4, 4, 4};
    std::memcpy(bytes.data() + 4, corners, 24);
    return bytes;
  };
  // Records stand one after another with no count in front, so their number follows from the
  // length. The ids include a negative one.
  Save("projectrecords", "seed-regions", std::string(1, '\2') + roi(1) + roi(2) + roi(-1));
  // Reproducer: a stored id at the end of int's range overflowed the next id.
  Save("projectrecords", "crash-region-ids-at-int-limits",
       std::string(1, '\2') + roi(std::numeric_limits<int32_t>::min()) +
           roi(std::numeric_limits<int32_t>::max()));

  // One review with both a grade and a note, under the name of a mesh.
  Save("projectrecords", "seed-mesh-review",
       std::string(1, '\3') + R"({"meshReview": {"Cortex": {"grade": "Good", "note": "n"}}})");
  // Reproducer: a stored review nested deeper than the JSON reader's own limit threw.
  Save("projectrecords", "crash-mesh-review-nested",
       std::string(1, '\3') + "{\"meshReview\": " + Nested(1200) + "}");
}

// The first byte chooses the importer: 0 OBJ with its companion files, 1 FBX, 2 GLB, 3 a plain
// binary mesh. Pictures has to run first, because the texture is read from the corpus.
void MeshImports() {
  // The faces use three ways of naming vertices: position/texture/normal, position alone, and
  // negative numbers that count back from the latest vertex. With four vertices, -1 -2 -3 means 4,
  // 3 and 2.
  const std::string obj =
      "mtllib cube.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\n"
      "vt 0 1\nvn 0 0 1\nusemtl skin\nf 1/1/1 2/2/1 3/3/1\nf 1 3 4\nf -1 -2 -3\n";
  // The texture name has to be the name under which the picture is joined below, and "skin" the
  // one that usemtl uses.
  const std::string mtl = "newmtl skin\nKd 0.8 0.4 0.2\nmap_Kd skin.png\n";
  // The texture picture: the RGBA seed of the picture harness.
  const std::string rgba = Read(g_corpus / "pngjpeg" / "seed-rgba.png");
  // The saved seed is not a bare PNG but a list of named files, so it is split again and the first
  // file's bytes are taken. If the list is empty, the texture is an empty file.
  const auto pictures =
      OvFuzz::SplitFiles(reinterpret_cast<const uint8_t*>(rgba.data()), rgba.size());
  const std::string png = pictures.empty() ? std::string() : pictures[0].bytes;
  Save("meshimport", "seed-obj-with-material",
       std::string(1, '\0') +
           OvFuzz::JoinFiles({{"cube.obj", obj}, {"cube.mtl", mtl}, {"skin.png", png}}));
  Save("meshimport", "seed-obj-alone", std::string(1, '\0') + OvFuzz::JoinFiles({{"a.obj", obj}}));
  // The scene comes from the corpus as it stands: no function here writes it, so it has to be kept
  // there.
  Save("meshimport", "seed-fbx", std::string(1, '\1') + Read(g_corpus / "fbx" / "seed-scene"));
  // A GLB of one indexed triangle: a JSON chunk and a binary chunk.
  std::string bin;
  // Three positions of three floats: 36 bytes, the length of the first buffer view in the JSON
  // below.
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Three indices are used, and the fourth only fills up the chunk. Four 16-bit numbers make 8
  // bytes, so the binary chunk is 36 + 8 = 44 bytes, a multiple of 4 as GLB asks, while the view
  // of the indices declares 6.
  const uint16_t indices[4] = {0, 1, 2, 0};
  bin.append(reinterpret_cast<const char*>(positions), sizeof positions);
  bin.append(reinterpret_cast<const char*>(indices), sizeof indices);
  // The lengths and offsets in this text describe the buffer built above and have to be changed
  // with it. Component type 5126 is a 32-bit float and 5123 an unsigned 16-bit integer in glTF.
  // Spaces are then added up to a multiple of 4, which GLB asks of the JSON chunk.
  std::string json =
      R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":44}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
      R"({"buffer":0,"byteOffset":36,"byteLength":6}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
      R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
      R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
  while (json.size() % 4) json += ' ';
  // The four bytes in the machine's own order, which is the little-endian order of GLB on the
  // usual platforms.
  auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The total length counts the 12-byte file header, an 8-byte header for each of the two chunks,
  // and both bodies. It has to be computed after the padding. The name of the second chunk
  // contains a zero byte, hence its explicit length of 4.
  const std::string glb = "glTF" + word(2) + word(uint32_t(12 + 8 + json.size() + 8 + bin.size())) +
                          word(uint32_t(json.size())) + "JSON" + json + word(uint32_t(bin.size())) +
                          std::string("BIN\0", 4) + bin;
  Save("meshimport", "seed-glb-triangle", std::string(1, '\2') + glb);
  // This format is a vertex count, then three floats for each vertex, then 32-bit indices without
  // a count, three for a triangle.
  std::string ng = word(3);
  const float ngPositions[9] = {8, 0, 0, 0, 8, 0, 0, 0, 8};
  ng.append(reinterpret_cast<const char*>(ngPositions), sizeof ngPositions);
  ng += word(0) + word(1) + word(2);
  Save("meshimport", "seed-ng-triangle", std::string(1, '\3') + ng);
  // Reproducer: a mesh of no vertices handed memcpy a null pointer.
  Save("meshimport", "crash-ng-no-vertices", std::string(1, '\3') + word(0));
}

// The first byte is the command and the rest its argument. Lengths are given explicitly because a
// command can be the zero byte, which would end a plain C string at once.
void IpcRequests() {
  // Two names separated by a tab: one command byte, five letters, the tab and six letters make the
  // 13 bytes.
  Save("ipc", "seed-open", std::string("\0brain\tsecond", 13));
  Save("ipc", "seed-refresh", std::string("\1", 1));
  Save("ipc", "seed-play", std::string("\2Talk", 5));
  // The literal is split because an octal escape takes up to three digits: written in one piece,
  // the command and the text "12" would become a single byte.
  Save("ipc", "seed-confetti",
       std::string("\3"
                   "12",
                   3));
  Save("ipc", "seed-message", std::string("\4Hello, a message for the display", 34));
  Save("ipc", "seed-close", std::string("\5", 1));
}

// Records of the session harness: each datagram with its length, the top bit for the second
// socket.
std::string SessionRecords(const std::vector<std::pair<bool, std::string>>& datagrams) {
  // An empty list of datagrams gives an empty input. The records stand one after another without a
  // count.
  std::string out;
  for (const auto& [second, bytes] : datagrams) {
    // A Ping with an empty body has 34 bytes, so it is written as 0x00000022 for the first socket
    // and 0x80000022 for the second. Datagrams are far shorter than 2^31 bytes, so the length
    // never reaches the top bit.
    const uint32_t length = uint32_t(bytes.size()) | (second ? 0x80000000u : 0u);
    out += std::string(reinterpret_cast<const char*>(&length), 4) + bytes;
  }
  return out;
}

// Runs of datagrams for a server, sent in the order of the list. The bodies have the same item
// layout as in Datagrams.
void Sessions() {
  QF::FileHandle items = NewMemory();
  items.WriteUInt(201);  // ProjectTransformation
  QFSerialisation::Write(items, glm::mat4(2.0f));
  items.WriteUInt(500);  // OpenedProject
  QFSerialisation::Write(items, std::string("p.ovg"));
  const std::string update = Datagram(PacketType::Update, Bytes(items));
  // Both sockets send a Ping before the first one sends its update, and the second sends another
  // afterwards, so there is traffic from a second user both before and after the change.
  Save("session", "seed-two-clients-join-and-update",
       SessionRecords({{false, Datagram(PacketType::Ping, "")},
                       {true, Datagram(PacketType::Ping, "")},
                       {false, update},
                       {true, Datagram(PacketType::Ping, "")}}));
  Save("session", "seed-discovery", SessionRecords({{false, Datagram(PacketType::Discover, "")}}));
  // A client sends a State datagram of its own after its Ping. It carries the same items as the
  // update, so only the packet type differs.
  Save("session", "seed-state-from-a-client",
       SessionRecords({{false, Datagram(PacketType::Ping, "")},
                       {false, Datagram(PacketType::State, Bytes(items))}}));
}

// The shipped model files that the build writes, smallest first: a plain one, one with
// child nodes, one with textured materials, and one of three nodes.
void SceneModels() {
  // The models are read from the build's folder of generated resources, so the build has to have
  // written them before this program is run.
  const fs::path models = fs::path(OV_GENERATED_RESOURCES_DIR) / "models";
  for (const char* model : {"FlipMenu/Cut.bdae", "FlipMenu/Hand.bdae", "Wristwatch/Wristwatch.bdae",
                            "Podium/Button.bdae"}) {
    std::string name = std::string("seed-") + model;
    // The slash would make Save create a folder for each model. Replaced, the first one becomes
    // the single file "seed-FlipMenu-Cut.bdae".
    std::replace(name.begin(), name.end(), '/', '-');
    Save("scenemodel", name, Read(models / model));
  }
}

// A record of the server-updates harness: the mode byte (sender, channel, fragments) and a
// run of items, with its length.
std::string UpdateRecord(uint8_t mode, const std::string& run) {
  // The length counts the mode byte as well as the run: a run of 100 bytes is stored as 101, then
  // the mode, then the items.
  const uint32_t length = uint32_t(run.size() + 1);
  return std::string(reinterpret_cast<const char*>(&length), 4) + char(mode) + run;
}

void ServerUpdates() {
  // Flags of the mode byte. The first user is the absence of kSecond. The bits above carry counts:
  // 7 << 3 gives the nine fragments and 3 << 6 the 512 datagrams of the seeds below, so the whole
  // byte is in use and a further flag would not fit.
  enum : uint8_t { kFirst = 0, kSecond = 1, kFragments = 2, kStream = 4 };
  // Runs the given writer on a new memory file and returns what it wrote, so an item run can be
  // built inside an argument list.
  const auto items = [](const std::function<void(QF::FileHandle&)>& write) {
    QF::FileHandle f = NewMemory();
    write(f);
    return Bytes(f);
  };
  // A user's own entries: head and hands, colour, muted bit, menus-open bit, and a global.
  const auto own = [&](int32_t slot) {
    // The entries belong to the slot that is passed in, while the sender is chosen separately in
    // UpdateRecord. That is what lets the seeds below pair a sender with its own slot or with that
    // of someone else.
    return items([slot](QF::FileHandle& f) {
      // The explicit int32_t matters, because Write stores a value by its type: the type number
      // has to take four bytes, and so does the slot.
      QFSerialisation::Write(f, int32_t(204));  // HeadTransform
      QFSerialisation::Write(f, slot);
      QFSerialisation::Write(f, glm::mat4(float(slot)));
      QFSerialisation::Write(f, int32_t(205));  // HandleTransforms
      QFSerialisation::Write(f, slot);
      // This item has two matrices behind the slot, one for each hand, where the head has one.
      QFSerialisation::Write(f, glm::mat4(2.0f));
      QFSerialisation::Write(f, glm::mat4(3.0f));
      QFSerialisation::Write(f, int32_t(218));  // UserColors
      QFSerialisation::Write(f, slot);
      QFSerialisation::Write(f, int32_t(0x7F00FF00));
      QFSerialisation::Write(f, int32_t(228));  // MutedUsers
      QFSerialisation::Write(f, slot);
      QFSerialisation::Write(f, true);
      QFSerialisation::Write(f, int32_t(220));  // AreMenusOpen
      // All 32 bits are set, so the value speaks for every slot and not just for the sender's.
      QFSerialisation::Write(f, uint32_t(0xFFFFFFFF));
      QFSerialisation::Write(f, int32_t(201));  // ProjectTransformation
      // The last item has no slot, since it concerns the scene that all users share.
      QFSerialisation::Write(f, glm::mat4(0.5f));
    });
  };
  Save("serverupdates", "seed-own-entries",
       UpdateRecord(kFirst, own(1)) + UpdateRecord(kSecond, own(2)));
  // Each of the three ways names the third user's entries.
  Save("serverupdates", "seed-entries-of-another-user",
       UpdateRecord(kFirst, own(3)) + UpdateRecord(kSecond | kStream, own(3)) +
           UpdateRecord(kFirst | kFragments, own(3)));
  // The holder is in the high byte and the state in the low one: holder 2 gives 2 << 8 | 1 = 513,
  // and holder 0 gives 1.
  const auto narrationMenu = [&](uint16_t holder) {
    return items([holder](QF::FileHandle& f) {
      QFSerialisation::Write(f, int32_t(231));  // NarrationMenuState
      QFSerialisation::Write(f, uint16_t(holder << 8 | 1));
    });
  };
  // The order makes the case: the first user takes the menu, the second sends ordinary entries and
  // then names itself as holder while the first still has it, and at last the first writes holder
  // 0.
  Save("serverupdates", "seed-narration-menu-held",
       UpdateRecord(kFirst, narrationMenu(1)) + UpdateRecord(kSecond, own(2)) +
           UpdateRecord(kSecond, narrationMenu(2)) + UpdateRecord(kFirst, narrationMenu(0)));
  // 512 datagrams of 36 whiteboard strokes each from one user: 18,432 strokes.
  Save("serverupdates", "seed-stroke-flood",
       UpdateRecord(
           kFirst | (3 << 6), items([](QF::FileHandle& f) {
             for (int i = 0; i < 36; ++i) {
               QFSerialisation::Write(f, int32_t(512));  // WhiteboardStrokes
               // The x coordinate changes with i, so no two strokes of one datagram are the same.
               QFSerialisation::Write(f, WhiteboardStroke{{i, 1}, {i, 9}, {0, 0, 255, 255}, 2.0f});
             }
           })));
  // A user name of 50,000 bytes in nine fragments, and a mesh name of 400 bytes.
  Save("serverupdates", "seed-long-name-fragments",
       UpdateRecord(kFirst | kFragments | (7 << 3), items([](QF::FileHandle& f) {
                      // A name item has the slot and then the text. The text is far longer than
                      // one datagram can carry a name for, so it has to be put together from the
                      // fragments before it can be judged.
                      QFSerialisation::Write(f, int32_t(510));  // UserNames
                      QFSerialisation::Write(f, int32_t(1));
                      QFSerialisation::Write(f, std::string(50000, 'n'));
                    })) +
           UpdateRecord(kSecond, items([](QF::FileHandle& f) {
                          // Mesh transforms are keyed by name and not by slot, so a long key is
                          // the way to make this item large.
                          QFSerialisation::Write(f, int32_t(519));  // IndependentMeshTransforms
                          QFSerialisation::Write(f, std::string(400, 'm'));
                          QFSerialisation::Write(f, glm::mat4(2.0f));
                        })));
  Save("serverupdates", "seed-fragmented-palette",
       UpdateRecord(kSecond | kFragments | (1 << 3), items([](QF::FileHandle& f) {
                      QFSerialisation::Write(f, int32_t(520));  // PaletteRaster
                      // Sixteen by four one-byte voxels: 64 bytes of palette, small enough for one
                      // datagram but sent in fragments all the same.
                      QFSerialisation::Write(f, Pattern(Raster::R8, {16, 4, 1}, 6));
                    })));
  Save("serverupdates", "seed-stream-image-and-voice",
       UpdateRecord(kFirst | kStream, items([](QF::FileHandle& f) {
                      // An image item is its name, a 64-bit length and then that many raw bytes.
                      // The length and the count passed to the raw write must agree, as nothing
                      // else marks the end.
                      QFSerialisation::Write(f, int32_t(700));  // SupplementalImage
                      QFSerialisation::Write(f, std::string("picture.png"));
                      QFSerialisation::Write(f, uint64_t(64));
                      // The string is a temporary that lives to the end of this statement, so the
                      // pointer stays valid during the write.
                      f.Write(std::string(64, '\x5A').data(), 64);
                    })) +
           UpdateRecord(kSecond | kStream, items([](QF::FileHandle& f) {
                          QFSerialisation::Write(f, int32_t(400));  // UserAudioBuffer
                          QFSerialisation::Write(f, int32_t(2));
                          // The literal is a double and is written as one. A float here would
                          // change the width of the field and shift the length and the samples
                          // behind it.
                          QFSerialisation::Write(f, 1.5);
                          // The length of the raw bytes that follow, like the image's length above
                          // but in 32 bits.
                          QFSerialisation::Write(f, int32_t(16));
                          f.Write(std::string(16, '\x11').data(), 16);
                        })));
}

// The first byte matches the harness's switch, which takes it modulo 7: 0 learning modules, 1
// shader settings, 2 presets, 3 to 5 points as CSV, JSON and marker table, 6 a layout. The
// resources are found three levels above the corpus folder, so the program needs the corpus at its
// usual place in the tree.
void AuthorFiles() {
  // The shipped files, as the installation holds them (the corpus is tests/fuzz/corpus).
  const fs::path resources = g_corpus / ".." / ".." / ".." / "resources";
  Save("authorfiles", "seed-learning-modules", std::string(1, '\0') + kLearningModules);
  // Opened before a RenderSchemes object is made, as the harness does, so that the settings
  // written here are those of the shipped schemes.
  RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
  Json::StreamWriterBuilder writer;
  // No indentation puts the whole document on one line and keeps the seed short.
  writer["indentation"] = "";
  const std::string settings = Json::writeString(writer, RenderSchemes().Serialize());
  const uint32_t length = uint32_t(settings.size());
  // The harness copies the first four bytes into a 32-bit length and returns early if it is larger
  // than what follows, so the prefix has to be the exact size of the text.
  Save("authorfiles", "seed-shader-settings",
       std::string(1, '\1') + std::string(reinterpret_cast<const char*>(&length), 4) + settings);
  Save("authorfiles", "seed-presets",
       std::string(1, '\2') + Read(resources / "transferFunctionDefaultPresets.json"));
  // Good rows are mixed with awkward ones: both kinds of line ending, an empty line, a colour
  // given by name, a row with one value too many and a comment.
  Save("authorfiles", "seed-points-csv",
       std::string(1, '\3') + "color,x,y,z\r\n3,1.5,2,4\r\n\r\nGreen,1,2,3\nRed,1,2,3,4\n# note\n");
  Save(
      "authorfiles", "seed-points-json",
      std::string(1, '\4') +
          R"({"countingPoints": [{"color": 5, "x": 1, "y": 2, "z": 3}, {"color": "Red", "x": 0.5, "y": 1, "z": 9}]})");
  // The second row stops after two values, so the reader has to deal with a short row after a good
  // one.
  Save("authorfiles", "seed-points-vaa3d",
       std::string(1, '\5') + "#x,y,z,radius,shape\n10,20,30,1,0\n1,2\n");
  // Read once, because the three layouts share the same colour variables. In the inputs the two
  // files need exactly the names "layout.xml" and "_ColorVariables.xml", whatever the layout was
  // called, since the harness loads the first by that name.
  const std::string colours = Read(resources / "Menus" / "_ColorVariables.xml");
  for (const char* layout : {"ToolList.xml", "CountingToolMenu.xml", "ConfigMenu.xml"})
    Save("authorfiles", std::string("seed-layout-") + layout,
         std::string(1, '\6') +
             OvFuzz::JoinFiles({{"layout.xml", Read(resources / "Menus" / layout)},
                                {"_ColorVariables.xml", colours}}));
}

}  // namespace

// Takes the corpus folder, sets the engine up and writes the seeds of one harness after another. A
// failure of the Python script ends the program with status 1 from inside PythonFiles.
int main(int argc, char** argv) {
  // Exactly one argument is accepted. Without this check a missing one would leave argv[1] null.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  // Set before anything else runs, since Save has no other way to know where to write.
  g_corpus = argv[1];
  // The same set-up as the harnesses do on entry. It comes before the seed functions because they
  // use the scratch folder and the engine's readers and writers.
  OvFuzz::FuzzSetUp();
  Archives();
  Projects();
  MaskFiles();
  Tiffs();
  RasterFiles();
  Serialisations();
  Settings();
  Hdf5Files();
  ZarrGroups();
  DicomSeries();
  // Must stay ahead of MeshImports, which reads the RGBA seed that this call saves. On a new
  // corpus the other order would give an OBJ seed with an empty texture.
  Pictures();
  CziLif();
  Nd2();
  Tracings();
  RemoteVolumes();
  WebReplies();
  Deltas();
  Datagrams();
  WorldStates();
  VolumeLibraries();
  Presentations();
  ProjectRecords();
  MeshImports();
  IpcRequests();
  AuthorFiles();
  Sessions();
  SceneModels();
  ServerUpdates();
  return 0;
}
