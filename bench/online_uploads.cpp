// The data-sharing upload against curl: `QuilloraRelay::HandleUpload` of a 512 MiB file to a
// python3 loopback PUT sink (the relay's test services, which drop the bytes), against
// `curl --upload-file` of the same file with the same header to the same sink. Target:
// ratio at most 1.2. The file is streamed, never held whole: the growth of the process's
// peak resident memory over the timed uploads is reported as "peak_rss_growth_mib" (target
// below 64).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "quillora/quillorarelay.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"

namespace {

constexpr uint64_t kFileBytes = 512ull << 20;

std::string ServiceScript() {
  std::ifstream in(std::string(OV_TEST_SOURCE_DIR) + "/quillora/quilloraservice.py");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A status line of /proc/self/status in KiB ("VmHWM", "VmRSS").
double StatusKiB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
  return 0;
}

// Starts a fresh peak: the kernel sets VmHWM to the current resident size.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ShareUpload(benchmark::State& state) {
  OvTest::TempDir folder;
  OvTest::PythonPeer sink(ServiceScript(), {"-"});
  if (!sink.Ready()) {
    state.SkipWithError("no sink");
    return;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(sink.Port());
  const std::string file = (folder / "share.bin").string();
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31 + 7);
    for (uint64_t written = 0; written < kFileBytes; written += block.size())
      out.write(block.data(), std::streamsize(block.size()));
  }
  const LoggingFuncType saved = LoggingFunc.exchange(nullptr);
  ConfigManager::m_variables.SetStringVariable("quilloraBaseUrl", "https://share.test");
  ConfigManager::m_variables.SetStringVariable("uploadAddressBaseUrl", base);
  ConfigManager::m_variables.SetBoolVariable("webDebugLog", false);

  QuilloraRelay relay;
  bool failed = false;
  double peakGrowthKiB = 0;
  auto ours = [&] {
    ResetPeak();
    const double before = StatusKiB("VmRSS");
    const std::string link =
        relay.HandleUpload("files", "share", "", false, false, file, "");
    peakGrowthKiB = std::max(peakGrowthKiB, StatusKiB("VmHWM") - before);
    if (link.find("upload/file/") == std::string::npos ||
        link.find("VGhlIGF1dG9tYXRpYyB1cGxvYWQ") != std::string::npos)  // the failure text
      failed = true;
  };
  const std::string command = "curl -sS -f -o /dev/null -H 'x-amz-acl: public-read' --upload-file " +
                              OvTest::ShellQuote(file) + " " +
                              OvTest::ShellQuote(base + "/put/files/share.bin?X-Sig=k3y");
  auto peer = [&] {
    if (OvTest::RunCommand(command) != 0) failed = true;
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["peak_rss_growth_mib"] = peakGrowthKiB / 1024.0;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes) * 2);
  LoggingFunc.store(saved);
  if (failed) state.SkipWithError("an upload failed");
}
BENCHMARK(BM_ShareUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
