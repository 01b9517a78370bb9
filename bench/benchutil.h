// Helpers for benchmarks that compare our code against a peer (a plain library call,
// memcpy, a raw system call) in the same run. Both are timed in alternation inside one
// benchmark, so machine load affects them alike, and the ratio ours/peer is reported as
// the counter "ratio" next to the two mean times.
//
// Figures are of the steady state: both sides first run the same number of untimed rounds
// (their buffers, pools and caches warm), and the page faults each side takes while timed
// are printed beside the ratio ("ours_faults", "peer_faults", per iteration), since a
// first touch of fresh memory costs more than most of the work measured here.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace OvBench {

// Untimed rounds of each side before timing.
constexpr int kWarmRounds = 2;

// The page faults (minor and major) of the whole process so far: worker threads included.
inline double PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt) + double(usage.ru_majflt);
}

// Sums the time and page faults of one side over the timed iterations.
struct SideMeter {
  double seconds = 0;
  double faults = 0;
  template <typename F>
  void Run(F&& f) {
    const double f0 = PageFaults();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    faults += PageFaults() - f0;
  }
};

// Sets "ours_faults" and "peer_faults": page faults per iteration of each side.
inline void SetFaultCounters(benchmark::State& state, const SideMeter& ours,
                             const SideMeter& peer) {
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["ours_faults"] = ours.faults / n;
  state.counters["peer_faults"] = peer.faults / n;
}

// Runs `ours` and `peer` kWarmRounds times each untimed, then once per iteration each, timed
// separately, and sets counters "ours_us", "peer_us", "ratio" (ours / peer) and the fault
// counters. The iteration time that Google Benchmark prints is the sum of both.
template <typename Ours, typename Peer>
void CompareWithPeer(benchmark::State& state, Ours&& ours, Peer&& peer) {
  for (int i = 0; i < kWarmRounds; ++i) {
    peer();
    ours();
  }
  SideMeter o, p;
  for (auto _ : state) {
    p.Run(peer);
    o.Run(ours);
  }
  double n = static_cast<double>(state.iterations());
  if (n == 0 || p.seconds == 0) return;
  state.counters["ours_us"] = o.seconds / n * 1e6;
  state.counters["peer_us"] = p.seconds / n * 1e6;
  state.counters["ratio"] = o.seconds / p.seconds;
  SetFaultCounters(state, o, p);
}

// As CompareWithPeer, with `prepare` run untimed before each timed run of either side (and
// before each warm round): for work that consumes its input, such as saves that empty a
// queue or edits that change the ids they look for.
template <typename Prepare, typename Ours, typename Peer>
void CompareWithPeerPrepared(benchmark::State& state, Prepare&& prepare, Ours&& ours, Peer&& peer) {
  for (int i = 0; i < kWarmRounds; ++i) {
    prepare();
    peer();
    prepare();
    ours();
  }
  SideMeter o, p;
  for (auto _ : state) {
    prepare();
    p.Run(peer);
    prepare();
    o.Run(ours);
  }
  double n = static_cast<double>(state.iterations());
  if (n == 0 || p.seconds == 0) return;
  state.counters["ours_us"] = o.seconds / n * 1e6;
  state.counters["peer_us"] = p.seconds / n * 1e6;
  state.counters["ratio"] = o.seconds / p.seconds;
  SetFaultCounters(state, o, p);
}

// Runs a program by argument vector (a peer script); returns its standard output, or "" when
// it could not run or ended with a non-zero status.
inline std::string RunProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

// The number after "key": in a peer's one-line JSON reply; -1 when the key is missing.
inline double JsonNumber(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\":");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size() + 3);
}

}  // namespace OvBench
