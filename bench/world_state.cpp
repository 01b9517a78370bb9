// The shared state's section writes and the client's fragmenting of a long update, warm
// buffers, single-threaded.
// Targets: a section write that grows section 0 by 10 bytes in a 1 MiB stream <= 1.5x
// memmove of the sections behind it; cutting a 1 MiB update into queued datagrams <= 3x
// memcpy of the update (it is copied twice: into the packet buffer, then into datagrams).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"

namespace {

void BM_WriteSectionGrowsByTenBytes(benchmark::State& state) {
  StateSync::WorldState world;
  std::vector<CountingPointManager::ColorPoint> points((1 << 20) / 20);
  world.WriteSection(7, points);
  const uint64_t tail = world.GetSectionStream().GetSize() - world.GetSectionOffset(1);
  std::vector<uint8_t> stream(world.GetSectionStream().GetSize() + 64);
  const std::string longer(10, 'p'), empty;
  OvBench::CompareWithPeer(
      state,
      [&] {
        world.WriteSection(0, longer);
        world.WriteSection(0, empty);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memmove(stream.data() + 14, stream.data() + 4, tail);
        std::memmove(stream.data() + 4, stream.data() + 14, tail);
        benchmark::DoNotOptimize(stream.data());
        benchmark::ClobberMemory();
      });
  state.counters["tail_bytes"] = double(tail);
}

void BM_FragmentOneMebibyteUpdate(benchmark::State& state) {
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", 9);
  StateSync::WorldState shared;
  MultiplayerClient client(&shared);
  client.Init();  // state 1: each frame drops the queued datagrams
  const uint64_t payload = 1 << 20;
  QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  std::vector<uint8_t> start(34, 0), bytes(payload);
  std::mt19937 random(5);
  for (auto& b : bytes) b = uint8_t(random());
  blob.Write(start.data(), start.size());
  QFSerialisation::Write(blob, int32_t(520));
  blob.Write(bytes.data(), bytes.size());
  std::vector<uint8_t> copy(payload);
  OvBench::CompareWithPeer(
      state,
      [&] {
        client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
        client.WritePendingPacketFragments(blob, false);
        benchmark::DoNotOptimize(client.GetOutgoingPackets().size());
        client.Update(0.0f);
      },
      [&] {
        std::memcpy(copy.data(), bytes.data(), payload);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
      });
}

BENCHMARK(BM_WriteSectionGrowsByTenBytes)->MinTime(0.5);
BENCHMARK(BM_FragmentOneMebibyteUpdate)->MinTime(0.5);

}  // namespace
