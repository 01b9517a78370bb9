// The volume library's file round trip on a library of 10,000 projects: ReloadLibrary plus
// SaveLibrary, against the same text parsed with JsonCpp's reader, written back with its
// styled writer and put through the same replacement file.
#include <json/json.h>

#include <cstdio>
#include <memory>
#include <string>

#include "benchutil.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/volumelibrary.h"
#include "platform/filereplace.h"
#include "scratch.h"

namespace {

constexpr int kEntries = 10000;

// A library file of kEntries projects in folders, written by the library itself.
struct Fixture {
  Fixture() : scratch(true) {
    VolumeLibrary library;
    library.ReloadLibrary();
    for (int i = 0; i < kEntries; ++i) {
      VolumeLibrary::LibraryEntry entry;
      entry.name = "Project " + std::to_string(i);
      entry.path = "/data/projects/" + std::to_string(i % 97) + "/" + entry.name + ".ovg";
      entry.displayPath = "Scans\\" + std::to_string(2000 + i % 25);
      entry.notes = "Light-sheet stack, cleared tissue, sample " + std::to_string(i);
      entry.voxelSize = "0.5 x 0.5 x 2.0";
      entry.creationDate = "2024-03-" + std::to_string(10 + i % 18) + " 12:00:00";
      entry.dataType = i % 3 ? "8-Bit" : "16-Bit";
      entry.isSigned = i % 2;
      entry.grade = i % 5;
      library.PutEntry(entry, "hash" + std::to_string(i), false);
    }
    for (int year = 2000; year < 2025; ++year)
      library.AddFolder("Scans\\" + std::to_string(year), false, false);
    library.SaveLibrary();
    path = library.GetFilePath();
    peerTarget = (scratch.path / "peer.json").string();
  }
  OvBench::Scratch scratch;
  std::string path;
  std::string peerTarget;
};

}  // namespace

static void BM_ReloadAndSaveVersusJsonCpp(benchmark::State& state) {
  Fixture f;
  VolumeLibrary library;
  OvBench::CompareWithPeer(
      state,
      [&] {
        library.ReloadLibrary();
        library.SaveLibrary();
      },
      [&] {
        std::string text;
        DataLibraries::ReadWholeFile(f.path, text);
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value document;
        std::string errors;
        reader->parse(text.data(), text.data() + text.size(), &document, &errors);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::StyledWriter writer;
#pragma GCC diagnostic pop
        const std::string written = writer.write(document);
        Platform::ReplacementFile file(f.peerTarget, ".tmp", 0600);
        benchmark::DoNotOptimize(file.WriteAll(written.data(), written.size()) && file.Commit());
      });
  state.counters["entries"] = double(library.GetLibraryEntries().size());
}
BENCHMARK(BM_ReloadAndSaveVersusJsonCpp)->Unit(benchmark::kMillisecond)->Iterations(10);
