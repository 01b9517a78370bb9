// Applying shared-state items, warm buffers, single-threaded.
// Targets: a datagram of 20 HeadTransform items walked with ProcessStates <= 3x a
// hand-written loop that switches on the type and copies each payload to its offset (the
// per-item floor); appending one whiteboard stroke to a section of 10,000 strokes with a
// 1 MiB palette behind it <= 1.5x memmove of the bytes behind the stroke section.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "benchutil.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "statesync/istateprocessor.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"

namespace {

QF::FileHandle NewStream() {
  return QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
}

// Both sides walk this many copies of the datagram per timed call, so that the clock's own
// cost does not weigh on a walk of a few dozen nanoseconds.
constexpr int kDatagramsPerCall = 64;

void BM_DatagramOfHeadTransforms(benchmark::State& state) {
  StateSync::WorldState world;
  world.Initialize();
  QF::FileHandle datagram = NewStream();
  for (int i = 0; i < 20; ++i) {
    QFSerialisation::Write(datagram, uint32_t(IStateProcessor::HeadTransform));
    QFSerialisation::Write(datagram, int32_t(i % 32));
    QFSerialisation::Write(datagram, glm::mat4(float(i)));
  }
  const uint64_t size = datagram.GetSize();
  std::vector<uint8_t> bytes(datagram.GetPointerConst(), datagram.GetPointerConst() + size);
  QF::FileHandle block = world.GetFixedBlock();
  uint8_t* record = block.GetPointer();
  OvBench::CompareWithPeer(
      state,
      [&] {
        for (int d = 0; d < kDatagramsPerCall; ++d) {
          datagram.Seek(0);
          StateProcessorRegister::ProcessStates(world, datagram, false);
        }
        benchmark::ClobberMemory();
      },
      [&] {
        for (int d = 0; d < kDatagramsPerCall; ++d) {
          const uint8_t* p = bytes.data();
          const uint8_t* end = p + bytes.size();
          while (p + 4 <= end) {
            uint32_t type;
            std::memcpy(&type, p, 4);
            p += 4;
            switch (type) {
              case IStateProcessor::HeadTransform: {
                int32_t slot;
                std::memcpy(&slot, p, 4);
                if (uint32_t(slot) < 32 && p + 68 <= end)
                  std::memcpy(record + StateSync::RecordOffset::HeadTransform + 64 * slot, p + 4,
                              64);
                p += 68;
                break;
              }
              default:
                p = end;
            }
          }
        }
        benchmark::DoNotOptimize(record);
        benchmark::ClobberMemory();
      });
  state.counters["datagram_bytes"] = double(size);
}

void BM_AppendWhiteboardStroke(benchmark::State& state) {
  StateSync::WorldState world;
  world.Initialize();
  world.WriteSection(13, std::vector<WhiteboardStroke>(10000));
  world.WriteSection(22, Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(512, 512, 1)));
  QF::FileHandle item = NewStream();
  QFSerialisation::Write(item, uint32_t(IStateProcessor::WhiteboardStrokes));
  WhiteboardStroke stroke;
  stroke.radius = 2.0f;
  QFSerialisation::Write(item, stroke);
  const uint64_t tail = world.GetSectionStream().GetSize() - world.GetSectionOffset(14);
  std::vector<uint8_t> stream(tail + 64);
  bool forth = true;
  OvBench::CompareWithPeer(
      state,
      [&] {
        item.Seek(0);
        StateProcessorRegister::ProcessState(world, item, false);
        benchmark::ClobberMemory();
      },
      [&] {
        // The same bytes moved by one stroke's width, back and forth.
        if (forth)
          std::memmove(stream.data() + 36, stream.data(), tail);
        else
          std::memmove(stream.data(), stream.data() + 36, tail);
        forth = !forth;
        benchmark::DoNotOptimize(stream.data());
        benchmark::ClobberMemory();
      });
  state.counters["tail_bytes"] = double(tail);
}

BENCHMARK(BM_DatagramOfHeadTransforms);
BENCHMARK(BM_AppendWhiteboardStroke);

}  // namespace
