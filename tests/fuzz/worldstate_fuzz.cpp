// World-state sections as a received or recorded state carries them: any bytes as a stored
// section table (worldstate.h, "section stream format"), then every section decoded as the
// type it holds, the tracking series read, a stroke appended to both stroke lists and the
// table stored again. Damaged values throw the QFSerialisation errors by contract (caught
// per step here); anything else is a fault.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzzsupport.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"

namespace {

template <typename T>
void Read(const StateSync::WorldState& state, int index) {
  T value{};
  try {
    state.ReadSection(index, value);
  } catch (const std::runtime_error&) {
  }
}

template <typename T>
void Append(StateSync::WorldState& state, int index, const T& element) {
  try {
    state.AppendToSectionList(index, element);
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  StateSync::WorldState state;
  state.Initialize();
  try {
    if (!state.ReadSections(QF::FileHandle(new QF::MemoryFile(data, size), ""))) return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }
  using Strings = std::vector<std::string>;
  for (int index : {0, 1, 2, 3, 21, 24, 29}) Read<std::string>(state, index);
  for (int index : {4, 5, 6, 11, 12, 26}) Read<Strings>(state, index);
  Read<std::vector<CountingPointManager::ColorPoint>>(state, 7);
  Read<std::map<int32_t, int32_t>>(state, 8);
  Read<std::vector<DecoratorToolManager::Arrow>>(state, 9);
  Read<std::vector<DecoratorToolManager::Box>>(state, 10);
  Read<std::vector<WhiteboardStroke>>(state, 13);
  Read<std::vector<MeasuringToolManager::AngleAnchor>>(state, 14);
  Read<std::vector<std::vector<MeasuringToolManager::Anchor>>>(state, 15);
  Read<std::map<std::string, float>>(state, 16);
  Read<std::vector<MaskStroke>>(state, 17);
  Read<std::vector<std::pair<float, glm::vec3>>>(state, 18);
  Read<std::vector<std::pair<float, float>>>(state, 19);
  Read<std::map<std::string, glm::mat4>>(state, 20);
  Read<Raster>(state, 22);
  Read<Raster>(state, 23);
  Read<std::map<int32_t, OnionTrackingManager::OnionPointSeries>>(state, 25);
  Read<std::vector<DrawingManager::DrawingNode>>(state, 27);
  Read<std::vector<LabelManager::PlacedLabelInfo>>(state, 28);
  try {
    std::map<int, OnionTrackingManager::OnionPointSeries> series;
    state.ReadOnionSeriesSection(25, series);
  } catch (const std::runtime_error&) {
  }
  Append(state, 13, WhiteboardStroke());
  Append(state, 17, MaskStroke());
  QF::FileHandle out(new QF::MemoryFileAppenable(), "");
  state.WriteSections(out);
  return 0;
}
