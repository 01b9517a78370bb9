// Presentation and narration files of 256 MiB (one narration's recording), fresh buffers on
// both sides:
//   (a) a library presentation read whole (GetPresentationFile) against read(2) of the file
//       into one buffer;
//   (b) the same presentation enciphered, read and deciphered on the way, against read(2)
//       plus one QF::XorScramble pass over the buffer;
//   (c) a narration file written through the record writer against write(2) of the same
//       bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "benchutil.h"
#include "datalibraries/presentationlibrary.h"
#include "narration/narrationfile.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "scratch.h"

namespace {

constexpr uint64_t kRecording = uint64_t(256) << 20;

QF::FileHandle Recording() {
  auto* memory = new QF::MemoryFileAppenable();
  memory->Reserve(kRecording + 1);
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[1 << 20]);
  for (int i = 0; i < (1 << 20); ++i) chunk[size_t(i)] = uint8_t(i * 131 + 7);
  for (uint64_t done = 0; done < kRecording; done += 1 << 20) memory->Write(chunk.get(), 1 << 20);
  return QF::FileHandle(memory, {});
}

// The peer: the whole file into one fresh buffer with read(2).
std::unique_ptr<char, void (*)(void*)> ReadWhole(const std::string& path, size_t& size) {
  const int fd = open(path.c_str(), O_RDONLY);
  size = size_t(lseek(fd, 0, SEEK_END));
  lseek(fd, 0, SEEK_SET);
  std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(std::malloc(size)), std::free);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer.get() + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return buffer;
}

struct Fixture {
  Fixture() : scratch(true) {
    library.ReloadLibrary();
    PresentationFile::Narration narration;
    narration.narrationName = "long";
    narration.narrationDurationSeconds = 600;
    narration.narrationRecording = Recording();
    library.CreatePresentationFile("Plain", "a", "d", 1, {}, {}, {PresentationFile::NarrationItem},
                                   {narration}, {});
    library.CreatePresentationFile("Enciphered", "a", "d", 1, {}, {},
                                   {PresentationFile::NarrationItem}, {narration}, {});
    library.SetEncryptionKey("bench key");
    library.EncryptPresentationFile("Enciphered.ovp");
    plainPath = (scratch.path / "state" / "Orvanta" / "presentation" / "Plain.ovp").string();
    encipheredPath =
        (scratch.path / "state" / "Orvanta" / "presentation" / "Enciphered.ovp").string();
  }
  OvBench::Scratch scratch;
  PresentationLibrary library;
  std::string plainPath, encipheredPath;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

}  // namespace

static void BM_ReadPresentationVersusRead(benchmark::State& state) {
  Fixture& f = Shared();
  OvBench::CompareWithPeer(
      state,
      [&] {
        PresentationFile model = f.library.GetPresentationFile("Plain.ovp");
        benchmark::DoNotOptimize(model.narrations.at(0).narrationRecording.GetSize());
      },
      [&] {
        size_t size = 0;
        auto buffer = ReadWhole(f.plainPath, size);
        benchmark::DoNotOptimize(buffer.get());
      });
}
BENCHMARK(BM_ReadPresentationVersusRead)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_ReadEncipheredVersusReadAndScramble(benchmark::State& state) {
  Fixture& f = Shared();
  OvBench::CompareWithPeer(
      state,
      [&] {
        PresentationFile model = f.library.GetPresentationFile("Enciphered.ovp");
        benchmark::DoNotOptimize(model.narrations.at(0).narrationRecording.GetSize());
      },
      [&] {
        size_t size = 0;
        auto buffer = ReadWhole(f.encipheredPath, size);
        QF::XorScramble(buffer.get(), size, "bench key");
        benchmark::DoNotOptimize(buffer.get());
      });
}
BENCHMARK(BM_ReadEncipheredVersusReadAndScramble)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_WriteNarrationVersusWrite(benchmark::State& state) {
  Fixture& f = Shared();
  NarrationFile record;
  record.header = {1, 1};
  record.projectNames = {"project"};
  record.narration.narrationDurationSeconds = 600;
  record.narration.recording = Recording();
  const std::string ours = (f.scratch.path / "ours.ovn").string();
  const std::string peer = (f.scratch.path / "peer.ovn").string();
  std::string bytes;
  OvBench::CompareWithPeer(
      state,
      [&] {
        QF::FileHandle file(new QF::DiskFile(ours, QF::IFile::FILE_WRITE), ours);
        QFSerialisation::Write(file, record);
        file.Close();
      },
      [&] {
        // The same bytes, made once outside the timing, in one write(2).
        if (bytes.empty()) {
          auto* memory = new QF::MemoryFileAppenable();
          QF::FileHandle handle(memory, {});
          QFSerialisation::Write(handle, record);
          bytes.assign(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
        }
        const int fd = open(peer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        size_t done = 0;
        while (done < bytes.size()) {
          const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
          if (n <= 0) break;
          done += size_t(n);
        }
        close(fd);
      });
}
BENCHMARK(BM_WriteNarrationVersusWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
