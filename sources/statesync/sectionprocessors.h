// The state processors that replace the whole value of one WorldState section with the
// value an item carries (the sender always sends its complete current value, so the last
// item received wins). Payload layouts are those of the section values (statepayloads.h,
// foundation/qfserialisationtypes.h): strings as int32 length then the text, lists as int32
// count then the elements, maps as int32 count then key and value pairs (a repeated key
// keeps its last value), rasters as type, size and voxel bytes. Fields the layouts leave
// out take the value of a newly made element: received arrows and boxes are not selected,
// received tracking series have no grab handle and are marked dirty.
//
// A value past its section's bound (statebounds.h: bytes, entries, texts) is read whole and
// refused; the section keeps its value and the refusal is counted.
//
// The value is read whole before the section is written: a payload that ends early, a
// count whose elements could not fit in the bytes left, or a raster with a type outside
// 0..19, a negative size or voxel bytes missing throws the primitive's error before
// anything is allocated for it, and the section keeps its value.
//
// Thread safety: stateless; see istateprocessor.h.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "statesync/istateprocessor.h"
#include "statesync/statebounds.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"

namespace StateSync {

// Reads one value of T's section layout from an item's payload.
template <typename T>
void ReadSectionPayload(const QF::FileHandle& stream, T& value) {
  QFSerialisation::Stream s{stream, false, true};
  if constexpr (std::is_same_v<T, std::string>)
    QFSerialisation::ReadString(s, value);
  else
    QFSerialisation::ReadValue(s, value);
}

// Whether `value` keeps within section Section's bound (statebounds.h): its encoded bytes,
// its entries and the texts in it.
template <int Section, typename T>
bool WithinSectionBound(const T& value) {
  const SectionBound& bound = kSectionBounds[Section];
  if (!FitsSection(Section, EncodedSize(value))) return false;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Raster>) {
    return true;
  } else {
    if (bound.entries != 0 && value.size() > bound.entries) return false;
    if constexpr (std::is_same_v<T, std::map<std::string, float>>) {
      for (const auto& [key, opacity] : value)
        if (key.size() > bound.textBytes) return false;
    } else if constexpr (std::is_same_v<T, std::vector<LabelManager::PlacedLabelInfo>>) {
      for (const auto& label : value)
        if (label.text.size() > bound.textBytes) return false;
    }
    return true;
  }
}

template <typename T, int Section>
class SectionProcessor final : public IStateProcessorGlobal {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override {
    T value{};
    ReadSectionPayload(stream, value);
    if (!WithinSectionBound<Section>(value))
      return RefuseOverBound(kSectionBounds[Section].what);
    state->WriteSection(Section, value);
  }
};

using OpenedProjectProcessor = SectionProcessor<std::string, 0>;
using AttachedProjectProcessor = SectionProcessor<std::string, 1>;
using ShaderUniformsProcessor = SectionProcessor<std::string, 2>;
using AttachedShaderUniformsProcessor = SectionProcessor<std::string, 3>;
using CountingPointsProcessor = SectionProcessor<std::vector<CountingPointManager::ColorPoint>, 7>;
using CountingPointColorMapProcessor = SectionProcessor<std::map<int32_t, int32_t>, 8>;
using ArrowDecorationsProcessor = SectionProcessor<std::vector<DecoratorToolManager::Arrow>, 9>;
using BoxDecorationsProcessor = SectionProcessor<std::vector<DecoratorToolManager::Box>, 10>;
using AngleMeasurementsProcessor =
    SectionProcessor<std::vector<MeasuringToolManager::AngleAnchor>, 14>;
using LengthMeasurementsProcessor =
    SectionProcessor<std::vector<std::vector<MeasuringToolManager::Anchor>>, 15>;
using SurfaceTagOpacitiesProcessor = SectionProcessor<std::map<std::string, float>, 16>;
using TransferFunctionColorsProcessor =
    SectionProcessor<std::vector<std::pair<float, glm::vec3>>, 18>;
using TransferFunctionOpacityProcessor = SectionProcessor<std::vector<std::pair<float, float>>, 19>;
using PaletteHashProcessor = SectionProcessor<std::string, 21>;
using PaletteRasterProcessor = SectionProcessor<Raster, 22>;
using AttachedPaletteRasterProcessor = SectionProcessor<Raster, 23>;
using AttachedPaletteHashProcessor = SectionProcessor<std::string, 24>;
using MultiTrackingSeriesProcessor =
    SectionProcessor<std::map<int32_t, OnionTrackingManager::OnionPointSeries>, 25>;
using LabelsProcessor = SectionProcessor<std::vector<LabelManager::PlacedLabelInfo>, 28>;
using SelectedMeshProcessor = SectionProcessor<std::string, 29>;

}  // namespace StateSync
