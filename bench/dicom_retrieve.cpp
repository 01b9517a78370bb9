// DICOM retrieval by C-MOVE from dcmqrscp on loopback: a study of 300 uncompressed
// 512 x 512 16-bit CT instances fetched by RetrieveDICOM (its own storage provider, files
// written beside their names and renamed) against dcmtk's movescu with its own storage
// provider (--port) fetching the same study into a folder (target: ratio <= 1.2). Both
// overwrite the files of the previous round.
#include <benchmark/benchmark.h>
// clang-format off
#include <dcmtk/config/osconfig.h>
// clang-format on
#include <dcmtk/dcmdata/dctk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "ctslices.h"
#include "pacs/retrievedicom.h"
#include "printfunc.h"
#include "scratch.h"
#include "support/dicomarchive.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300;
constexpr int kSide = 512;
constexpr const char* kStudy = "1.2.826.0.1.3680043.8.498.77";

// One scratch folder serves the whole program: it is made on the first call and lives until exit,
// so the study and movescu's output share a root.
OvBench::Scratch& Work() {
  static OvBench::Scratch scratch(true);
  return scratch;
}

// Writes the study to disk and returns the paths in slice order for the archive to index. All
// files share one study, series and patient, so a single study-level request matches all 300.
std::vector<std::string> WriteStudy() {
  const fs::path folder = fs::path(Work().path.string()) / "study";
  fs::create_directories(folder);
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = (folder / ("ct" + std::to_string(i) + ".dcm")).string();
    files.push_back(path);
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    OvBench::DescribeCTSlice(ds, i, kSide);
    // The instance UID must differ per file, since DICOM identifies an instance by it: ct0.dcm
    // ends in ".1.1" and ct299.dcm in ".1.300".
    const std::string sop = std::string(kStudy) + ".1." + std::to_string(i + 1);
    ds->putAndInsertString(DCM_SOPInstanceUID, sop.c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, kStudy);
    ds->putAndInsertString(DCM_SeriesInstanceUID, (std::string(kStudy) + ".1").c_str());
    ds->putAndInsertString(DCM_PatientID, "P1");
    ds->putAndInsertString(DCM_PatientName, "BENCH^MARK");
    const std::vector<uint16_t> pixels = OvBench::CTSlicePixels(i, kSide);
    // The length is a count of 16-bit values, not bytes: 512 x 512 = 262,144.
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  }
  return files;
}

void BM_Retrieve(benchmark::State& state) {
  const std::vector<std::string> files = WriteStudy();
  const int port = OvTest::FreePort();
  OvTest::DcmqrscpArchive archive("ENGINE", port);
  // Indexing comes before starting, and a failed index skips the start through the short circuit.
  if (!archive.Index(files) || !archive.Start()) {
    state.SkipWithError("dcmqrscp did not start");
    return;
  }
  const fs::path peerFolder = fs::path(Work().path.string()) / "movescu";
  fs::create_directories(peerFolder);
  fs::create_directories(GetRetrievalFolder());
  ConfigManager::m_variables.SetIntVariable("dicomTimeoutSeconds", 60);
  // The old logging function is kept and put back after the comparison; no return lies between the
  // two, so later code gets its logging back.
  const LoggingFuncType saved = LoggingFunc.exchange(nullptr);  // as quiet as movescu

  // Uses the same port and ENGINE title as RetrieveDICOM, as the archive sends to the destination
  // it knows by that title. Each side must therefore have released the port before the other
  // listens.
  const std::string movescu = "movescu -aet ENGINE -aec ARCHIVE --port " + std::to_string(port) +
                              " -P -od " + peerFolder.string() +
                              " -k QueryRetrieveLevel=STUDY -k PatientID=P1 -k StudyInstanceUID=" +
                              kStudy + " 127.0.0.1 " + std::to_string(archive.Port()) +
                              " >/dev/null 2>&1";
  bool ok = true;
  OvBench::CompareWithPeer(
      state,
      [&] {
        // RetrieveDICOM counts as successful when it returns zero. With `&=`, one failed round
        // keeps `ok` false to the end.
        ok &= !RetrieveDICOM("127.0.0.1", unsigned(archive.Port()), "ARCHIVE", unsigned(port),
                             "ENGINE", "P1", kStudy);
      },
      [&] { ok &= std::system(movescu.c_str()) == 0; });
  LoggingFunc = saved;
  // Rounds overwrite the same names, so each folder must end with exactly 300 files however many
  // rounds ran; any other count fails the row.
  ok &= OvTest::FilesIn(GetRetrievalFolder()).size() == size_t(kFiles);
  ok &= OvTest::FilesIn(peerFolder.string()).size() == size_t(kFiles);
  if (!ok) state.SkipWithError("a retrieval failed");
}
BENCHMARK(BM_Retrieve)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
