// The state processors of single fields of the WorldState's fixed block: each reads one
// value of its kind from the payload and stores it at its field's offset (worldstate.h
// names the offsets). The payload has the field's own layout, little-endian and packed.
//
// Every value is read whole into a temporary and stored only once the read succeeded, so a
// payload that ends early throws the primitive's error with the field as it was. Values are
// stored without range checks (any skybox or shader number, frame rate or matrix), except
// that a boolean is stored as 0 or 1 whatever non-zero byte arrived, so that readers of the
// field never meet another value in a bool. Two rules of their own:
//   ProjectTransformation, AttachedProjectTransformation: an all-zero matrix is ignored
//     (senders that have no project yet send it); the record keeps its matrix.
//   Cutplanes: an int32 count n, then n planes of four floats. A count that is negative or
//     claims more planes than the payload holds is refused before anything is read; all n
//     planes are consumed, the first ten (at most) stored in order and the rest of the ten
//     places zeroed.
//
// Thread safety: stateless; see istateprocessor.h.
#pragma once

#include <array>
#include <cstdint>

#include "statesync/istateprocessor.h"
#include "statesync/payloadreader.h"
#include "statesync/worldstate.h"

namespace StateSync {

// A processor that reads its payload through a PayloadReader. The register hands such a
// processor the reader it read the type number with (one look-up of the stream per item);
// UpdateState, for every other caller, makes its own.
//   Derived::Apply(WorldState&, PayloadReader&): reads the payload and stores its value.
template <typename Derived, typename Scope>
class ReaderProcessor : public Scope {
 public:
  void UpdateState(WorldState* state, const QF::FileHandle& stream) override {
    PayloadReader in(stream);
    Derived::Apply(*state, in);
  }

 protected:
  ~ReaderProcessor() = default;
};

// Field kinds: the payload's size and the primitive whose error a short payload raises.
template <uint32_t Bytes, int Line, bool Boolean = false>
struct FieldKind {
  static constexpr uint32_t kBytes = Bytes;
  static constexpr int kLine = Line;
  static constexpr bool kBoolean = Boolean;
};
struct BoolField : FieldKind<1, 255, true> {
  static constexpr const char* kOperation = "ReadBool";
};
struct UInt8Field : FieldKind<1, 183> {
  static constexpr const char* kOperation = "ReadByte";
};
struct UInt16Field : FieldKind<2, 215> {
  static constexpr const char* kOperation = "ReadUInt16";
};
struct Int32Field : FieldKind<4, 191> {
  static constexpr const char* kOperation = "ReadInt";
};
struct UInt32Field : FieldKind<4, 199> {
  static constexpr const char* kOperation = "ReadUInt";
};
struct FloatField : FieldKind<4, 239> {
  static constexpr const char* kOperation = "ReadFloat";
};
struct DoubleField : FieldKind<8, 247> {
  static constexpr const char* kOperation = "ReadDouble";
};
struct Vec3Field : FieldKind<12, 239> {
  static constexpr const char* kOperation = "ReadFloat";
};
struct IVec4Field : FieldKind<16, 191> {
  static constexpr const char* kOperation = "ReadInt";
};
struct Vec3PairField : FieldKind<24, 239> {
  static constexpr const char* kOperation = "ReadFloat";
};
struct Mat4Field : FieldKind<64, 239> {
  static constexpr const char* kOperation = "ReadFloat";
};
// A 64-character hash text and its terminating zero.
struct HashTextField : FieldKind<65, 183> {
  static constexpr const char* kOperation = "ReadByte";
};

// Reads one value of kind Field from the payload.
template <typename Field>
[[gnu::always_inline]] inline std::array<uint8_t, Field::kBytes> ReadField(PayloadReader& in) {
  std::array<uint8_t, Field::kBytes> value;
  in.Bytes(value.data(), value.size(), Field::kOperation, Field::kLine);
  if constexpr (Field::kBoolean) value[0] = value[0] != 0;
  return value;
}

template <typename Field, uint32_t Offset, typename Scope>
class RecordFieldProcessor final
    : public ReaderProcessor<RecordFieldProcessor<Field, Offset, Scope>, Scope> {
 public:
  static void Apply(WorldState& state, PayloadReader& in) {
    const std::array<uint8_t, Field::kBytes> value = ReadField<Field>(in);
    state.SetField(Offset, value);
  }
};

template <uint32_t Offset>
class ProjectMatrixProcessor final
    : public ReaderProcessor<ProjectMatrixProcessor<Offset>, IStateProcessorGlobal> {
 public:
  static void Apply(WorldState& state, PayloadReader& in);
};

class CutplanesProcessor final : public ReaderProcessor<CutplanesProcessor, IStateProcessorGlobal> {
 public:
  static constexpr int32_t kStoredPlanes = 10;
  static void Apply(WorldState& state, PayloadReader& in);
};

template <typename Field, uint32_t Offset>
using GlobalField = RecordFieldProcessor<Field, Offset, IStateProcessorGlobal>;
template <typename Field, uint32_t Offset>
using UserField = RecordFieldProcessor<Field, Offset, IStateProcessorUser>;

using ProjectTransformationProcessor = ProjectMatrixProcessor<RecordOffset::ProjectTransformation>;
using AttachedProjectTransformationProcessor =
    ProjectMatrixProcessor<RecordOffset::AttachedProjectTransformation>;
using ShaderVariantProcessor = GlobalField<Int32Field, RecordOffset::ShaderVariant>;
using ShaderRenderIDProcessor = GlobalField<Int32Field, RecordOffset::ShaderRenderID>;
using ColorMatrixProcessor = GlobalField<IVec4Field, RecordOffset::ColorMatrix>;
using ColorPaletteProcessor = GlobalField<Int32Field, RecordOffset::ColorPalette>;
using AttachedShaderVariantProcessor = GlobalField<Int32Field, RecordOffset::AttachedShaderVariant>;
using AttachedShaderRenderIDProcessor =
    GlobalField<Int32Field, RecordOffset::AttachedShaderRenderID>;
using AttachedColorMatrixProcessor = GlobalField<IVec4Field, RecordOffset::AttachedColorMatrix>;
using AttachedColorPaletteProcessor = GlobalField<Int32Field, RecordOffset::AttachedColorPalette>;
using CountingPointUniqueIDProcessor = GlobalField<Int32Field, RecordOffset::CountingPointUniqueID>;
using ROIProcessor = GlobalField<Vec3PairField, RecordOffset::ROI>;
using MeshTransformationProcessor = GlobalField<Mat4Field, RecordOffset::MeshTransformation>;
using AttachedMeshTransformationProcessor =
    GlobalField<Mat4Field, RecordOffset::AttachedMeshTransformation>;
using AreMenusOpenProcessor = UserField<UInt32Field, RecordOffset::AreMenusOpen>;
using SurfaceGlobalOpacityProcessor = GlobalField<FloatField, RecordOffset::SurfaceGlobalOpacity>;
using IsRoomOnProcessor = GlobalField<BoolField, RecordOffset::IsRoomOn>;
using SkyboxIDProcessor = GlobalField<Int32Field, RecordOffset::SkyboxID>;
using NarrationStateProcessor = GlobalField<UInt8Field, RecordOffset::NarrationState>;
using PartyModeProcessor = UserField<DoubleField, RecordOffset::PartyMode>;
using RoiLockedProcessor = GlobalField<BoolField, RecordOffset::RoiLocked>;
using NarrationMenuStateProcessor = GlobalField<UInt16Field, RecordOffset::NarrationMenuState>;
using NarrationMenuTransformProcessor =
    GlobalField<Mat4Field, RecordOffset::NarrationMenuTransform>;
using NarrationViewerPositionProcessor =
    GlobalField<Vec3Field, RecordOffset::NarrationViewerPosition>;
using NarrationViewerLookDirectionProcessor =
    GlobalField<Vec3Field, RecordOffset::NarrationViewerLookDirection>;
using RoomBrightnessProcessor = GlobalField<FloatField, RecordOffset::RoomBrightness>;
using UseAutoBrightnessProcessor = GlobalField<BoolField, RecordOffset::UseAutoBrightness>;
using MVDSourceProcessor = GlobalField<UInt8Field, RecordOffset::MVDSource>;
using MVDTransformationProcessor = GlobalField<Mat4Field, RecordOffset::MVDTransformation>;
using MVDAxisIndexProcessor = GlobalField<IVec4Field, RecordOffset::MVDAxisIndex>;
using OverlapMasksProcessor = GlobalField<BoolField, RecordOffset::OverlapMasks>;
using IsShowingMasksProcessor = GlobalField<Int32Field, RecordOffset::IsShowingMasks>;
using CutMeshesProcessor = GlobalField<BoolField, RecordOffset::CutMeshes>;
using MeshCutDistanceProcessor = GlobalField<FloatField, RecordOffset::MeshCutDistance>;
using TimepointIDProcessor = GlobalField<UInt32Field, RecordOffset::TimepointID>;
using AttachedTimepointIDProcessor = GlobalField<UInt32Field, RecordOffset::AttachedTimepointID>;
using IsMoviePlayingProcessor = GlobalField<BoolField, RecordOffset::IsMoviePlaying>;
using IsAttachedMoviePlayingProcessor =
    GlobalField<BoolField, RecordOffset::IsAttachedMoviePlaying>;
using FrameHzProcessor = GlobalField<UInt8Field, RecordOffset::FrameHz>;
using AttachedFrameHzProcessor = GlobalField<UInt8Field, RecordOffset::AttachedFrameHz>;
using MultiTrackingHashProcessor = GlobalField<HashTextField, RecordOffset::MultiTrackingHash>;
using FurnitureSettingIDProcessor = GlobalField<UInt8Field, RecordOffset::FurnitureSettingID>;
using ChairCountProcessor = GlobalField<UInt8Field, RecordOffset::ChairCount>;
using IsMirrorModeEnabledProcessor = GlobalField<BoolField, RecordOffset::IsMirrorModeEnabled>;
using RayCasterTransformProcessor = GlobalField<Mat4Field, RecordOffset::RayCasterTransform>;
using IsRayCasterSavedProcessor = GlobalField<BoolField, RecordOffset::IsRayCasterSaved>;
using DroneCameraTransformProcessor = GlobalField<Mat4Field, RecordOffset::DroneCameraTransform>;
using SpinDataProcessor = GlobalField<BoolField, RecordOffset::SpinData>;
using UseHighestTagOpacityProcessor = GlobalField<BoolField, RecordOffset::UseHighestTagOpacity>;
using MenuPanelVisibilityProcessor = GlobalField<UInt32Field, RecordOffset::MenuPanelVisibility>;

}  // namespace StateSync
