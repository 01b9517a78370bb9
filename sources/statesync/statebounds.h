// The bounds of the shared state's growable parts: every section of the WorldState has a
// largest encoded value, and the lists, maps and texts in it a largest count and length,
// all kept in the one table below.
//
// Any user of a session can send updates, and every update that lands in a section goes to
// every client in each state copy. The bounds keep a whole copy of the state (the fixed
// block and every section at its largest) within a quarter of what a client joins from one
// state (MultiplayerClient::kMaxStateFragments datagrams, 8 MiB), whatever a client sends.
// They are far above what an interactive session makes: a whiteboard of 4,096 strokes is
// minutes of drawing, a name of 256 bytes is a long one.
//
// An update past a bound is read whole and then refused: the section keeps its value, and
// the refusal is counted for the thread that applied it (`TakeBoundRefusals`), so that the
// session server can report the sender, rate-limited, without the processors knowing
// about senders.
//
// Thread safety: the table is constant; the refusal count is per thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace StateSync {

struct SectionBound {
  std::string_view what;  // what the section holds, for the log
  uint64_t bytes;         // its encoded value at most
  uint32_t entries;       // entries of its list or keys of its map at most (0: bytes alone)
  uint32_t textBytes;     // bytes of each text in it at most (0: bytes alone)
};

namespace Bound {
// Per-slot texts: 32 entries, each a counted text.
constexpr uint64_t SlotTexts(uint32_t text) {
  return 4 + 32 * (4 + uint64_t(text));
}
constexpr uint64_t List(uint32_t entries, uint64_t entryBytes) {
  return 4 + uint64_t(entries) * entryBytes;
}
constexpr uint64_t Text(uint32_t text) {
  return 4 + uint64_t(text);
}
}  // namespace Bound

// Section index -> bound. Fixed-size entries: ColorPoint 20, Arrow 88, Box 72, stroke 36,
// AngleAnchor 40, mask stroke 84, colour point 16, opacity point 8, DrawingNode 50.
inline constexpr std::array<SectionBound, 30> kSectionBounds = {{
    {"opened project name", Bound::Text(4096), 0, 4096},                   // 0
    {"attached project name", Bound::Text(4096), 0, 4096},                 // 1
    {"shader uniforms", Bound::Text(65536), 0, 65536},                     // 2
    {"attached shader uniforms", Bound::Text(65536), 0, 65536},            // 3
    {"tool names", Bound::SlotTexts(256), 32, 256},                        // 4
    {"second tool names", Bound::SlotTexts(256), 32, 256},                 // 5
    {"user geometry", Bound::SlotTexts(1024), 32, 1024},                   // 6
    {"counting points", Bound::List(4096, 20), 4096, 0},                   // 7
    {"counting point colours", Bound::List(1024, 8), 1024, 0},             // 8
    {"arrows", Bound::List(256, 88), 256, 0},                              // 9
    {"boxes", Bound::List(256, 72), 256, 0},                               // 10
    {"user names", Bound::SlotTexts(256), 32, 256},                        // 11
    {"user affiliations", Bound::SlotTexts(256), 32, 256},                 // 12
    {"whiteboard strokes", Bound::List(4096, 36), 4096, 0},                // 13
    {"angle measurements", Bound::List(1024, 40), 1024, 0},                // 14
    {"length measurements", 65536, 1024, 0},                               // 15
    {"surface tag opacities", 65536, 1024, 256},                           // 16
    {"mask strokes", Bound::List(2048, 84), 2048, 0},                      // 17
    {"transfer function colours", Bound::List(256, 16), 256, 0},           // 18
    {"transfer function opacities", Bound::List(256, 8), 256, 0},          // 19
    {"mesh transforms", Bound::List(256, 4 + 256 + 64), 256, 256},         // 20
    {"palette hash", Bound::Text(256), 0, 256},                            // 21
    {"palette", 65536 + 16, 0, 0},                                         // 22
    {"attached palette", 65536 + 16, 0, 0},                                // 23
    {"attached palette hash", Bound::Text(256), 0, 256},                   // 24
    {"tracking series", 131072, 1024, 0},                                  // 25
    {"avatar addresses", Bound::SlotTexts(2048), 32, 2048},                // 26
    {"drawing points", Bound::List(32, 50), 32, 0},                        // 27
    {"labels", 65536, 1024, 1024},                                         // 28
    {"selected mesh", Bound::Text(4096), 0, 4096},                         // 29
}};

// Every section at its largest, back to back.
inline constexpr uint64_t kSectionBudget = [] {
  uint64_t sum = 0;
  for (const SectionBound& bound : kSectionBounds) sum += bound.bytes;
  return sum;
}();

// The supplemental image's name (the image itself goes over TCP, at a rate per user).
inline constexpr uint32_t kMaxImageNameBytes = 1024;

// Whether a value of `bytes` encoded bytes fits section `section` (0..29).
constexpr bool FitsSection(int section, uint64_t bytes) {
  return section >= 0 && section < int(kSectionBounds.size()) &&
         bytes <= kSectionBounds[size_t(section)].bytes;
}

// Counts one refused update on this thread; `what` names the bound (a static text).
void RefuseOverBound(std::string_view what);
// The refusals counted on this thread since the last call, and the last one's bound.
uint64_t TakeBoundRefusals(std::string_view* lastWhat = nullptr);

}  // namespace StateSync
