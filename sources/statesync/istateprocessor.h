// State processors: each applies one type of shared-state item (a uint32 type number, then
// its payload) to a StateSync::WorldState, and the register that maps type numbers to
// processors.
//
// A processor reads exactly its payload from the stream and writes the value into the
// state; it keeps no data of its own. Processors live in static storage and are never
// destroyed through the interface. Reads are checked: a payload that ends early, or a count
// that claims more than the bytes left, throws the QFSerialisation error with the state
// left as it was (the value is read whole before anything is stored).
//
// The register's table is process-wide and built on first use: every `StateProcessorRegister`
// object sees the same processors, hash and discard state. The processor hash fingerprints
// the registered types: the lowercase hexadecimal SHA-256 of their names in registration
// order followed by "11". Servers announce it and clients refuse a server whose hash
// differs, so the table below is part of the protocol: adding, renaming or reordering a type
// splits peers.
//
// Thread safety: registration and look-up may happen on any thread (look-up takes no lock).
// A WorldState is handed to `ProcessState` by one thread at a time. Diverted items go to one
// discard state, which only the server writes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace StateSync {
class WorldState;
class PayloadReader;
}  // namespace StateSync

// The 98 state item types in registration order: X(name, number, scope). The names are the
// exact texts of the hash source; each type's processor class is <name>Processor.
#define OV_STATE_ITEM_TYPES(X)                  \
  X(ProjectTransformation, 201, Global)         \
  X(AttachedProjectTransformation, 202, Global) \
  X(OpenedProject, 500, Global)                 \
  X(AttachedProject, 501, Global)               \
  X(Cutplanes, 203, Global)                     \
  X(HeadTransform, 204, User)                   \
  X(HandleTransforms, 205, User)                \
  X(ToolNames, 504, User)                       \
  X(UserGeometry, 505, User)                    \
  X(UserAudioBuffer, 400, User)                 \
  X(CountingPointUniqueID, 214, Global)         \
  X(ROI, 215, Global)                           \
  X(ShaderVariant, 206, Global)                 \
  X(ShaderUniforms, 502, Global)                \
  X(ShaderRenderID, 208, Global)                \
  X(ColorMatrix, 210, Global)                   \
  X(ColorPalette, 212, Global)                  \
  X(PaletteHash, 522, Global)                   \
  X(AttachedShaderVariant, 207, Global)         \
  X(AttachedShaderUniforms, 503, Global)        \
  X(AttachedShaderRenderID, 209, Global)        \
  X(AttachedColorMatrix, 211, Global)           \
  X(AttachedColorPalette, 213, Global)          \
  X(AttachedPaletteHash, 523, Global)           \
  X(PaletteRaster, 520, Global)                 \
  X(AttachedPaletteRaster, 521, Global)         \
  X(CountingPoints, 506, Global)                \
  X(CountingPointColorMap, 507, Global)         \
  X(ArrowDecorations, 508, Global)              \
  X(BoxDecorations, 509, Global)                \
  X(UserNames, 510, User)                       \
  X(UserAffiliations, 511, User)                \
  X(UserColors, 218, User)                      \
  X(MeshTransformation, 216, Global)            \
  X(AttachedMeshTransformation, 217, Global)    \
  X(WhiteboardStrokes, 512, Global)             \
  X(ShouldClearWhiteboard, 219, Global)         \
  X(AreMenusOpen, 220, User)                    \
  X(SupplementalImage, 700, Global)             \
  X(AngleMeasurements, 513, Global)             \
  X(LengthMeasurements, 514, Global)            \
  X(Labels, 527, Global)                        \
  X(SelectedMesh, 528, Global)                  \
  X(SurfaceTagOpacities, 515, Global)           \
  X(SurfaceGlobalOpacity, 221, Global)          \
  X(TransferFunctionColors, 517, Global)        \
  X(TransferFunctionOpacity, 518, Global)       \
  X(UserEmotions, 222, User)                    \
  X(ConfettiBuffer, 223, User)                  \
  X(IsRoomOn, 224, Global)                      \
  X(FurnitureSettingID, 251, Global)            \
  X(ChairCount, 252, Global)                    \
  X(SkyboxID, 225, Global)                      \
  X(NarrationState, 226, Global)                \
  X(NarrationMenuState, 231, Global)            \
  X(NarrationMenuTransform, 232, Global)        \
  X(InactiveUsers, 227, User)                   \
  X(MutedUsers, 228, User)                      \
  X(PartyMode, 229, User)                       \
  X(RoiLocked, 230, Global)                     \
  X(RoomBrightness, 235, Global)                \
  X(UseAutoBrightness, 236, Global)             \
  X(MaskStrokes, 516, Global)                   \
  X(IndependentMeshTransforms, 519, Global)     \
  X(NarrationViewerPosition, 233, Global)       \
  X(NarrationViewerLookDirection, 234, Global)  \
  X(MVDTransformation, 237, Global)             \
  X(MVDAxisIndex, 238, Global)                  \
  X(MVDSource, 258, Global)                     \
  X(AreLeftRadialMenusOpen, 239, User)          \
  X(AreRightRadialMenusOpen, 240, User)         \
  X(RightRadialMenuSelection, 260, User)        \
  X(LeftRadialMenuSelection, 261, User)         \
  X(OverlapMasks, 241, Global)                  \
  X(CutMeshes, 242, Global)                     \
  X(MeshCutDistance, 243, Global)               \
  X(TimepointID, 244, Global)                   \
  X(AttachedTimepointID, 245, Global)           \
  X(IsMoviePlaying, 246, Global)                \
  X(IsAttachedMoviePlaying, 247, Global)        \
  X(FrameHz, 248, Global)                       \
  X(AttachedFrameHz, 249, Global)               \
  X(MultiTrackingSeries, 524, Global)           \
  X(MultiTrackingHash, 250, Global)             \
  X(UserAvatarVersions, 253, User)              \
  X(UserAvatarURLs, 525, User)                  \
  X(DrawingPoints, 526, Global)                 \
  X(IsMirrorModeEnabled, 262, Global)           \
  X(UserAudioBufferMeans, 254, User)            \
  X(RayCasterTransform, 255, Global)            \
  X(IsRayCasterSaved, 256, Global)              \
  X(DroneCameraTransform, 257, Global)          \
  X(IsShowingMasks, 259, Global)                \
  X(SpinData, 263, Global)                      \
  X(CutplaneAngleOffset, 264, User)             \
  X(HardwareType, 265, User)                    \
  X(UseHighestTagOpacity, 266, Global)          \
  X(MenuPanelVisibility, 267, Global)

class IStateProcessor {
 public:
  enum Types : uint32_t {
#define OV_STATE_ITEM_ENUM(name, number, scope) name = number,
    OV_STATE_ITEM_TYPES(OV_STATE_ITEM_ENUM)
#undef OV_STATE_ITEM_ENUM
  };

  // Reads one payload from `stream` (shared position) and applies it to `state`. Throws the
  // QFSerialisation errors when the payload ends early or claims more than it holds.
  virtual void UpdateState(StateSync::WorldState* state, const QF::FileHandle& stream) = 0;
  // True for types that describe state shared by the whole session, false for per-user ones.
  virtual bool IsGlobalState() const = 0;

 protected:
  ~IStateProcessor() = default;
};

class IStateProcessorGlobal : public IStateProcessor {
 public:
  bool IsGlobalState() const override { return true; }

 protected:
  ~IStateProcessorGlobal() = default;
};

class IStateProcessorUser : public IStateProcessor {
 public:
  bool IsGlobalState() const override { return false; }

 protected:
  ~IStateProcessorUser() = default;
};

// One row of the type table.
struct StateItemType {
  uint32_t number;
  std::string_view name;
  bool global;
};

inline constexpr std::array<StateItemType, 98> kStateItemTypes = {{
#define OV_STATE_ITEM_ROW(name, number, scope) {number, #name, #scope[0] == 'G'},
    OV_STATE_ITEM_TYPES(OV_STATE_ITEM_ROW)
#undef OV_STATE_ITEM_ROW
}};

class StateProcessorRegister {
 public:
  // Type numbers the register can hold: 0 up to this bound (exclusive).
  static constexpr int32_t kTypeLimit = 1024;

  // Registers the processor of every type in the table, in table order: the map points at
  // the same static processors each time (replacing any put there by `Register`), the hash
  // is recomputed and the discard state reinitialised. The table exists without any
  // construction; constructing a register only repeats this.
  StateProcessorRegister();

  // Makes `processor` the one for `kind`, registered under `name`. A kind registered again
  // keeps its place in the hash; its processor and name are replaced. A kind outside
  // 0..kTypeLimit-1 is refused with an assertion.
  // REQUIRES: `processor` lives for the rest of the process.
  static void Register(int32_t kind, const std::string& name, IStateProcessor* processor);

  // Reads one item from `stream` (the uint32 type number, then its payload) and applies it.
  // With `divertGlobal`, a global type is read into the discard state and `state` stays as
  // it was; otherwise the payload is applied to `state` and its changed flag set.
  // An unregistered type raises the assertion "Unknown state processor type", reads
  // nothing more and returns false: the rest of that stream cannot be parsed, and callers
  // stop reading it. A stream that ends inside the type number, and processor errors
  // (short or damaged payloads), throw to the caller with the state and its changed flag
  // as they were.
  [[gnu::always_inline]] static inline bool ProcessState(StateSync::WorldState& state,
                                                         const QF::FileHandle& stream,
                                                         bool divertGlobal);
  // Applies every item from the stream's position to its end, as ProcessState calls one after
  // another would, with the same checks and errors; a memory file is read through one cursor
  // over its bytes for the whole walk, so a datagram of many small items costs no call through
  // the file handle per item. False after an unregistered type (the position is then just
  // past its number and the rest of the stream is left unread), true once the end is reached.
  // Throws as ProcessState, with the items before the bad one applied.
  static inline bool ProcessStates(StateSync::WorldState& state, const QF::FileHandle& stream,
                                   bool divertGlobal);

  // The processor hash: 64 lowercase hexadecimal digits.
  static std::string GetProcessorHash();
  // The text the hash is computed from.
  static std::string GetProcessorHashSource();
  // The processor of `kind`, or null.
  static IStateProcessor* GetProcessor(int32_t kind);
  // The number of registered types.
  static size_t GetProcessorCount();

 private:
  // Everything else: unknown types, diversion, processors that read through UpdateState,
  // and the first call, which builds the register.
  static bool ProcessEntry(StateSync::WorldState& state, const QF::FileHandle& stream,
                           bool divertGlobal, uint32_t number, StateSync::PayloadReader& in);
};

#include "statesync/payloadreader.h"
#include "statesync/worldstate.h"

namespace StateSync::Detail {
using ApplyFunction = void (*)(WorldState&, PayloadReader&);
// The reader entries of the built-in processors by type number, for the common case (no
// diversion): one load from the type number to its processor and no call into the
// register, since small items arrive many to a datagram. Zero until the register is built,
// and for types whose processor reads through UpdateState. Written by the register alone.
extern std::array<std::atomic<ApplyFunction>, StateProcessorRegister::kTypeLimit> g_applyByType;
}  // namespace StateSync::Detail

inline bool StateProcessorRegister::ProcessState(StateSync::WorldState& state,
                                                 const QF::FileHandle& stream, bool divertGlobal) {
  StateSync::PayloadReader in(stream);
  const uint32_t number = in.UInt();
  if (!divertGlobal && number < uint32_t(kTypeLimit))
    if (const StateSync::Detail::ApplyFunction apply =
            StateSync::Detail::g_applyByType[number].load(std::memory_order_acquire)) {
      apply(state, in);
      state.SetChanged(true);
      return true;
    }
  return ProcessEntry(state, stream, divertGlobal, number, in);
}

inline bool StateProcessorRegister::ProcessStates(StateSync::WorldState& state,
                                                  const QF::FileHandle& stream, bool divertGlobal) {
  for (;;) {
    // A processor that reads through UpdateState takes the stream over, so the cursor is
    // made again after it.
    StateSync::PayloadReader in(stream);
    for (;;) {
      if (in.Left() == 0) return true;
      const uint32_t number = in.UInt();
      const StateSync::Detail::ApplyFunction apply =
          !divertGlobal && number < uint32_t(kTypeLimit)
              ? StateSync::Detail::g_applyByType[number].load(std::memory_order_acquire)
              : nullptr;
      if (!apply) {
        if (!ProcessEntry(state, stream, divertGlobal, number, in)) return false;
        break;
      }
      apply(state, in);
      state.SetChanged(true);
    }
  }
}
