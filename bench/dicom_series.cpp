// DICOM series reading against the DICOM toolkit and OpenJPEG, both sides in one run from a
// warm page cache. Rasters and buffers are made before timing; the figures are medians of
// five repetitions.
//
// Source: 300 uncompressed 512 x 512 16-bit files written with the toolkit into a scratch
// folder, two of them also compressed losslessly with dcmcjpeg (.70), and one frame as a
// JPEG 2000 code stream (opj_compress) wrapped in a DICOM file.
//  - Opening: OpenFiles of the 300 files, and directory inspection over them, against
//    loadFileUntilTag(..., PixelData) of every file plus one loadFile (<= 1.0).
//  - Uncompressed plane: a plane read against a pread of its 524,288 bytes (<= 2.0).
//  - .70 plane, of the two slices in turn: against loadFile + chooseRepresentation (<= 1.25).
//  - JPEG 2000 plane: against opj_decode of the code stream from memory (<= 1.15).
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dctk.h>
#include <fcntl.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "ctslices.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/directorydescription.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300;
constexpr int kSide = 512;

// The two statics are initialised in order on the first call: the folder's initialiser reads the
// scratch path, so `scratch` has to stand first. Later calls only return the path.
const fs::path& Work() {
  static OvBench::Scratch scratch;
  static const fs::path folder = [] {
    const fs::path p(scratch.path.string());
    fs::create_directories(p / "series");
    fs::create_directories(p / "single");
    return p;
  }();
  return folder;
}

// Zero-padded to four digits, so 7 gives ct0007.dcm and sorting by name gives slice order.
std::string SeriesFile(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "ct%04d.dcm", i);
  return (Work() / "series" / name).string();
}

std::vector<uint16_t> Image(int seed) {
  return OvBench::CTSlicePixels(seed, kSide);
}

void Describe(DcmDataset* ds, int index) {
  OvBench::DescribeCTSlice(ds, index, kSide);
}

// Makes the source files of all the benchmarks. Each benchmark calls it before timing, and the
// static flag makes repeated calls, including those of later repetitions, return at once. Files
// already on disk are kept.
void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int i = 0; i < kFiles; ++i) {
    if (fs::exists(SeriesFile(i))) continue;
    DcmFileFormat file;
    Describe(file.getDataset(), i);
    const std::vector<uint16_t> pixels = Image(i);
    file.getDataset()->putAndInsertUint16Array(DCM_PixelData, pixels.data(),
                                               unsigned(pixels.size()));
    file.saveFile(SeriesFile(i).c_str(), EXS_LittleEndianExplicit);
  }
  // Compresses series files 0 and 1, so it has to follow the loop that writes the series.
  for (int i = 0; i < 2; ++i) {
    const fs::path lossless = Work() / "single" / (i == 0 ? "lossless70.dcm" : "lossless70b.dcm");
    if (!fs::exists(lossless))
      std::system(("dcmcjpeg " + SeriesFile(i) + " " + lossless.string()).c_str());
  }

  const fs::path j2k = Work() / "single" / "j2k.dcm";
  const fs::path code = Work() / "single" / "frame.j2k";
  // The DICOM file stands for the whole block: when it exists, the code stream beside it is not
  // made again either, though BM_Jpeg2000Plane reads both.
  if (!fs::exists(j2k)) {
    const std::vector<uint16_t> pixels = Image(0);
    std::vector<uint8_t> bigEndian(pixels.size() * 2);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // opj_compress reads .raw samples high byte first, so the bytes are split by hand whatever
      // the machine's order: 0x1234 is written as 0x12, 0x34.
      bigEndian[2 * i] = uint8_t(pixels[i] >> 8);
      bigEndian[2 * i + 1] = uint8_t(pixels[i]);
    }
    const fs::path raw = Work() / "single" / "frame.raw";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // opj_compress opens the file.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bigEndian.data()), std::streamsize(bigEndian.size()));
    // A raw file has no header, so -F gives the layout: width, height, one component, 16 bits,
    // unsigned. The 512s are literals and must change together with kSide.
    std::system(("opj_compress -i " + raw.string() + " -o " + code.string() +
                 " -F 512,512,1,16,u >/dev/null")
                    .c_str());
    std::ifstream in(code, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    Describe(ds, 0);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));  // empty offset table
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    // The whole code stream goes into one fragment, which is enough for a single frame.
    fragment->putUint8Array(stream.data(), Uint32(stream.size()));
    sequence->insert(fragment);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    // The pixel data takes over the sequence with its items, and the dataset then takes over the
    // pixel data, so nothing is deleted here. The syntax named here matches the one passed to
    // saveFile, so the stream is stored as it is, without recoding.
    pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    ds->insert(pixelData, true);
    file.saveFile(j2k.string().c_str(), EXS_JPEG2000LosslessOnly);
  }
}

std::vector<std::string> SeriesFiles() {
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) files.push_back(SeriesFile(i));
  return files;
}

// The toolkit's side of both opening benchmarks: each file is parsed only up to its pixel data,
// then the first is loaded in full.
void PeerHeaders(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    DcmFileFormat file;
    file.loadFileUntilTag(f.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect,
                          DCM_PixelData);
  }
  DcmFileFormat first;
  first.loadFile(files.front().c_str());
  benchmark::DoNotOptimize(first.getDataset());
}

void BM_OpenFiles(benchmark::State& state) {
  Prepare();
  const std::vector<std::string> files = SeriesFiles();
  OvBench::CompareWithPeer(
      state,
      [&] {
        // The reader is made inside the timed function, so every round opens the series afresh and
        // nothing is carried over from the round before.
        DICOMReader reader;
        reader.OpenFiles(files);
        benchmark::DoNotOptimize(reader.GetSize());
      },
      [&] { PeerHeaders(files); });
}

void BM_InspectDirectory(benchmark::State& state) {
  Prepare();
  const std::vector<std::string> files = SeriesFiles();
  OvBench::CompareWithPeer(
      state,
      [&] {
        DirectoryDescription description;
        // Only the first file is passed; the description finds the others from it, whereas the
        // peer is handed the full list.
        description.InspectByReferenceFile(files.front());
        benchmark::DoNotOptimize(description.GetFileList());
      },
      [&] { PeerHeaders(files); });
}

void BM_UncompressedPlane(benchmark::State& state) {
  Prepare();
  const std::vector<std::string> files = SeriesFiles();
  DICOMReader reader;
  reader.OpenFiles(files);
  Raster plane = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kSide, kSide, 1));
  std::vector<uint8_t> buffer(size_t(kSide) * kSide * 2);
  std::vector<int> fds;
  std::vector<off_t> offsets;
  for (const std::string& f : files) {
    fds.push_back(open(f.c_str(), O_RDONLY));
    // The pixel data is the last element of these files, so it starts 524,288 bytes before the
    // end. This holds for the uncompressed series only. The descriptors and offsets are prepared
    // here so that the peer times nothing but pread.
    offsets.push_back(off_t(fs::file_size(f) - buffer.size()));
  }
  // Each side counts its own calls and wraps after 300, so both walk the slices in the same order
  // however their calls are interleaved.
  int z = 0, p = 0;
  OvBench::CompareWithPeer(
      state, [&] { reader.ReadPlaneInto(plane, z++ % kFiles); },
      [&] {
        const int i = p++ % kFiles;
        benchmark::DoNotOptimize(pread(fds[i], buffer.data(), buffer.size(), offsets[i]));
      });
  for (int fd : fds) close(fd);
}

void BM_LosslessJpegPlane(benchmark::State& state) {
  Prepare();
  // The codecs are registered with the toolkit as a whole, so they serve the peer's
  // chooseRepresentation as well as the reader. They have to stay registered until the comparison
  // ends.
  DICOMReader::RegisterDecoderCodecs();
  // Two slices read in turn: the reader keeps the file it read last decompressed (for the
  // next frame of a multi-frame file), so one file alone would measure no decompression.
  const std::vector<std::string> paths = {(Work() / "single" / "lossless70.dcm").string(),
                                          (Work() / "single" / "lossless70b.dcm").string()};
  DICOMReader reader;
  reader.OpenFiles(paths);
  Raster plane = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kSide, kSide, 1));
  int z = 0, p = 0;
  OvBench::CompareWithPeer(
      state, [&] { reader.ReadPlaneInto(plane, z++ % 2); },
      [&] {
        // Loaded anew each time, because a dataset that already holds the uncompressed
        // representation would have nothing left to decompress.
        DcmFileFormat file;
        file.loadFile(paths[size_t(p++ % 2)].c_str());
        benchmark::DoNotOptimize(
            file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr));
      });
  DICOMReader::CleanupDecoderCodecs();
}

// OpenJPEG's own memory stream, as a program that has the code stream in memory decodes it.
struct PeerSource {
  // Borrowed from the caller's buffer, which must outlive the stream.
  const uint8_t* data;
  size_t size;
  // The read position, shared by the read, skip and seek callbacks.
  size_t at;
};

void BM_Jpeg2000Plane(benchmark::State& state) {
  Prepare();
  const std::string path = (Work() / "single" / "j2k.dcm").string();
  std::ifstream in(Work() / "single" / "frame.j2k", std::ios::binary);
  const std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), {});
  DICOMReader reader;
  reader.OpenFiles({path});
  Raster plane = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kSide, kSide, 1));
  auto peer = [&] {
    // A new source per decode starts again at byte 0. It lives on the stack, so the stream gets no
    // function to free it.
    PeerSource source{code.data(), code.size(), 0};
    opj_stream_t* stream = opj_stream_create(0x100000, OPJ_TRUE);
    opj_stream_set_user_data(stream, &source, nullptr);
    // OpenJPEG cannot learn the size from the callbacks, so it is told here how much data there
    // is.
    opj_stream_set_user_data_length(stream, code.size());
    opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
      auto* s = static_cast<PeerSource*>(user);
      // OpenJPEG expects -1, not 0, at the end of the data. With 100 bytes left and a larger
      // request, one call returns 100 and the next returns -1.
      if (s->at >= s->size) return OPJ_SIZE_T(-1);
      const size_t k = std::min(n, s->size - s->at);
      std::memcpy(buffer, s->data + s->at, k);
      s->at += k;
      return k;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
      // Relative to the current position, unlike seek, which sets it. A position past the end is
      // caught by the next read.
      static_cast<PeerSource*>(user)->at += size_t(n);
      return n;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_BOOL {
      static_cast<PeerSource*>(user)->at = size_t(n);
      return OPJ_TRUE;
    });
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // The input is a bare code stream, so the J2K codec is chosen rather than the one for the JP2
    // container.
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_setup_decoder(codec, &parameters);
    opj_image_t* image = nullptr;
    // Reading the header allocates the image that opj_decode fills, so it has to come first. The
    // image, codec and stream are released at the end of every round.
    opj_read_header(stream, codec, &image);
    opj_decode(codec, stream, image);
    opj_end_decompress(codec, stream);
    benchmark::DoNotOptimize(image->comps[0].data[0]);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
  };
  OvBench::CompareWithPeer(
      state, [&] { reader.ReadPlaneInto(plane, 0); }, peer);
}

BENCHMARK(BM_OpenFiles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_InspectDirectory)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_UncompressedPlane)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_LosslessJpegPlane)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Jpeg2000Plane)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
