// StateSync::WorldState: what every user of a multi-user session must see alike (opened
// projects, transforms, head and hand poses, annotations, palettes, room settings), held as
// bytes so that it can be copied cheaply, sent as binary deltas, recorded and keyframed.
//
//   fixed block    8,209 packed little-endian bytes, small values at fixed offsets
//                  (`RecordOffset`), format version 29 at 6552;
//   voice table    32 slot records of 2,720 bytes (1,354 int16 samples, 4 padding bytes,
//                  a double at 2,712), then a uint32 and 4 padding bytes: 87,048 bytes;
//   supplemental   an image name and a file handle with the image's bytes;
//   sections       30 variable-length values back to back in one stream, each starting at
//                  its offset; section 29 runs to the end of the stream (stale bytes left
//                  behind by shrinking sections count as part of it: every value is
//                  self-delimiting). The stream never shrinks, except when the
//                  whiteboard is cleared (`DropStaleBytes`); a section that grows takes
//                  the room of stale bytes first, so the stream is never longer than the
//                  most the values ever took together;
//   changed flag   set when an update is applied or a received state installed.
//
// Stored section table ("section stream format"): uint64 count (30), count uint64 offsets,
// uint64 length L, then the L bytes of the stream.
//
// Copies: the copy constructor shares the fixed block, voice table and image file (a write
// through either instance is seen by both) and clones the section table; copy assignment
// shares those and the section stream too (with the offsets copied). `Initialize` gives an
// instance new files and leaves earlier sharers with the old ones. Streams come from a
// shared free list and go back to it with their last sharer.
//
// Failures: serialised reads and writes throw the QFSerialisation runtime errors; field
// access outside the fixed block and section indices outside 0..29 throw std::out_of_range.
// Thread safety: none. An instance and every instance sharing its files belong to one thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace StateSync {

// Byte offsets of the fixed block's fields, named after the update kind that carries them.
// Per-slot fields hold 32 consecutive entries, slot 0 first.
namespace RecordOffset {
inline constexpr uint32_t StateCounter = 0;                     // uint32, written by the server
inline constexpr uint32_t ProjectTransformation = 4;            // mat4
inline constexpr uint32_t AttachedProjectTransformation = 68;   // mat4
inline constexpr uint32_t UserCount = 132;                      // uint32, written by the server
inline constexpr uint32_t Cutplanes = 136;                      // 10 x vec4
inline constexpr uint32_t HeadTransform = 296;                  // 32 x mat4
inline constexpr uint32_t FirstHandTransform = 2344;            // 32 x mat4
inline constexpr uint32_t SecondHandTransform = 4392;           // 32 x mat4
inline constexpr uint32_t ShaderVariant = 6440;                 // int32
inline constexpr uint32_t ShaderRenderID = 6444;                // int32
inline constexpr uint32_t ColorMatrix = 6448;                   // 4 x int32
inline constexpr uint32_t ColorPalette = 6464;                  // int32
inline constexpr uint32_t AttachedShaderVariant = 6468;         // int32
inline constexpr uint32_t AttachedShaderRenderID = 6472;        // int32
inline constexpr uint32_t AttachedColorMatrix = 6476;           // 4 x int32
inline constexpr uint32_t AttachedColorPalette = 6492;          // int32
inline constexpr uint32_t CountingPointUniqueID = 6496;         // int32
inline constexpr uint32_t ROI = 6500;                           // 6 x float
inline constexpr uint32_t RotationCount = 6524;                 // int32, local only
inline constexpr uint32_t RotationDirection = 6528;             // vec3, local only
inline constexpr uint32_t RotationPoint = 6540;                 // vec3, local only
inline constexpr uint32_t FormatVersion = 6552;                 // int32
inline constexpr uint32_t MeshTransformation = 6556;            // mat4
inline constexpr uint32_t AttachedMeshTransformation = 6620;    // mat4
inline constexpr uint32_t UserColors = 6684;                    // 32 x uint32 ARGB
inline constexpr uint32_t ShouldClearWhiteboard = 6812;         // bool
inline constexpr uint32_t AreMenusOpen = 6813;                  // uint32, bit per slot
inline constexpr uint32_t SurfaceGlobalOpacity = 6817;          // float
inline constexpr uint32_t UserEmotions = 6821;                  // 32 x byte
inline constexpr uint32_t ConfettiBuffer = 6853;                // 32 x (double, bool, 7 padding)
inline constexpr uint32_t IsRoomOn = 7365;                      // bool
inline constexpr uint32_t SkyboxID = 7366;                      // int32
inline constexpr uint32_t NarrationState = 7370;                // byte
inline constexpr uint32_t InactiveUsers = 7371;                 // 32 x byte
inline constexpr uint32_t MutedUsers = 7403;                    // uint32, bit per slot
inline constexpr uint32_t PartyMode = 7407;                     // double
inline constexpr uint32_t RoiLocked = 7415;                     // bool
inline constexpr uint32_t NarrationMenuState = 7416;            // uint16
inline constexpr uint32_t NarrationMenuTransform = 7418;        // mat4
inline constexpr uint32_t NarrationViewerPosition = 7482;       // vec3
inline constexpr uint32_t NarrationViewerLookDirection = 7494;  // vec3
inline constexpr uint32_t RoomBrightness = 7506;                // float
inline constexpr uint32_t UseAutoBrightness = 7510;             // bool
inline constexpr uint32_t MVDSource = 7511;                     // byte
inline constexpr uint32_t MVDTransformation = 7512;             // mat4
inline constexpr uint32_t MVDAxisIndex = 7576;                  // 4 x int32
inline constexpr uint32_t AreLeftRadialMenusOpen = 7592;        // uint32, bit per slot
inline constexpr uint32_t AreRightRadialMenusOpen = 7596;       // uint32, bit per slot
inline constexpr uint32_t OverlapMasks = 7600;                  // bool
inline constexpr uint32_t IsShowingMasks = 7601;                // int32
inline constexpr uint32_t CutplaneAngleOffset = 7605;           // 32 x float
inline constexpr uint32_t CutMeshes = 7733;                     // bool
inline constexpr uint32_t MeshCutDistance = 7734;               // float
inline constexpr uint32_t TimepointID = 7738;                   // uint32
inline constexpr uint32_t AttachedTimepointID = 7742;           // uint32
inline constexpr uint32_t IsMoviePlaying = 7746;                // bool
inline constexpr uint32_t IsAttachedMoviePlaying = 7747;        // bool
inline constexpr uint32_t FrameHz = 7748;                       // byte
inline constexpr uint32_t AttachedFrameHz = 7749;               // byte
inline constexpr uint32_t MultiTrackingHash = 7750;             // 65 bytes of text
inline constexpr uint32_t FurnitureSettingID = 7815;            // byte
inline constexpr uint32_t ChairCount = 7816;                    // byte
inline constexpr uint32_t UserAvatarVersions = 7817;            // 32 x byte
inline constexpr uint32_t IsMirrorModeEnabled = 7849;           // bool
inline constexpr uint32_t UserAudioBufferMeans = 7850;          // 32 x int32
inline constexpr uint32_t RayCasterTransform = 7978;            // mat4
inline constexpr uint32_t IsRayCasterSaved = 8042;              // bool
inline constexpr uint32_t DroneCameraTransform = 8043;          // mat4
inline constexpr uint32_t LeftRadialMenuSelection = 8107;       // 32 x byte
inline constexpr uint32_t RightRadialMenuSelection = 8139;      // 32 x byte
inline constexpr uint32_t SpinData = 8171;                      // bool
inline constexpr uint32_t HardwareType = 8172;                  // 32 x byte
inline constexpr uint32_t UseHighestTagOpacity = 8204;          // bool
inline constexpr uint32_t MenuPanelVisibility = 8205;           // uint32
}  // namespace RecordOffset

class WorldState {
 public:
  static constexpr uint64_t kRecordSize = 8209;
  static constexpr int32_t kFormatVersion = 29;
  static constexpr uint64_t kVoiceSlotSize = 2720;
  static constexpr uint64_t kVoiceTableSize = 87048;
  static constexpr int kSectionCount = 30;

  // Empty fixed block, voice table and image file; the default section table; not changed.
  // REQUIRES: `Initialize` before the fixed block or voice table is used.
  WorldState();
  WorldState(const WorldState& other);
  WorldState& operator=(const WorldState& other);
  WorldState(WorldState&& other) noexcept = default;
  WorldState& operator=(WorldState&& other) noexcept = default;
  ~WorldState() = default;

  // New fixed block holding the defaults, new zeroed voice table, default section table in
  // a new stream, no supplemental image, not changed.
  void Initialize();
  // Makes `target` a new initialised instance with a copy of this fixed block's bytes and of
  // this section table; nothing is shared. Its voice table and image stay the defaults.
  void CopyRecordAndSections(WorldState& target) const;

  // ---- Fixed block -----------------------------------------------------------------------
  // The value of type T at `offset`. Throws std::out_of_range when [offset, offset +
  // sizeof(T)) does not lie inside the block (or there is no block yet).
  template <typename T>
  T GetField(uint64_t offset) const;
  // Stores `value` at `offset`; out of range as above, with nothing written.
  template <typename T>
  [[gnu::always_inline]] inline void SetField(uint64_t offset, const T& value);
  // Stores `size` bytes at `offset`, as SetField does a value of that size.
  [[gnu::always_inline]] void SetFieldBytes(uint64_t offset, const void* bytes, uint64_t size) {
    std::memcpy(FieldBytes(offset, size), bytes, size);
  }
  const QF::FileHandle& GetFixedBlock() const { return m_record; }
  // Makes `block` this instance's fixed block (a received state's bytes).
  void SetFixedBlock(QF::FileHandle block) { m_record = std::move(block); }
  const QF::FileHandle& GetVoiceTable() const { return m_voice; }
  // Replaces the 2,720-byte record of voice slot `slot` (0..31) by `bytes`. Throws
  // std::out_of_range, with nothing written, for another slot or a table too small to hold it.
  void SetVoiceSlot(uint32_t slot, const uint8_t (&bytes)[kVoiceSlotSize]);

  const std::string& GetSupplementalImageName() const { return m_imageName; }
  const QF::FileHandle& GetSupplementalImageFile() const { return m_imageFile; }
  void SetSupplementalImage(std::string name, QF::FileHandle file);

  bool GetChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }

  // ---- Sections --------------------------------------------------------------------------
  // Replaces section `index` by the encoding of `value`, moving the sections behind it when
  // its length changes. The types (the caller picks the index; nothing checks that the type
  // is the one the section holds): std::string; std::map<int32_t, int32_t>,
  // std::map<std::string, float>, std::map<std::string, glm::mat4>, std::map<int32_t,
  // OnionTrackingManager::OnionPointSeries>; std::vector of std::pair<float, float>,
  // std::pair<float, glm::vec3>, std::string, CountingPointManager::ColorPoint,
  // DecoratorToolManager::Arrow, DecoratorToolManager::Box, WhiteboardStroke,
  // MeasuringToolManager::AngleAnchor, MaskStroke, DrawingManager::DrawingNode,
  // LabelManager::PlacedLabelInfo, std::vector<MeasuringToolManager::Anchor>; Raster.
  // Throws std::out_of_range for an index outside 0..29, std::bad_alloc when the stream
  // cannot grow (nothing moved then).
  template <typename T>
  void WriteSection(int index, const T& value);
  // Decodes section `index` into `value`; a section of no extent leaves `value` as it was.
  // Decoding never reads past the section's end: a value that claims more throws the
  // primitive's error.
  template <typename T>
  void ReadSection(int index, T& value) const;
  // Appends `element` to the list in section `index`, leaving the bytes that decoding the
  // list, appending and encoding it again would leave. A sound list of fixed-size elements
  // grows in place: the element's bytes go at the section's end (the sections behind move)
  // and the count is raised, without decoding the list. Any other section is decoded,
  // which throws the primitive's error for a damaged one with nothing changed. Types:
  // WhiteboardStroke, MaskStroke.
  template <typename T>
  void AppendToSectionList(int index, const T& element);
  // Replaces the `length` bytes at `at` inside section `index` by the `size` bytes at
  // `bytes`, moving the rest of the section and the sections behind it: an edit of one entry
  // of an encoded list or map without decoding it. Throws std::out_of_range, with nothing
  // changed, for an index outside 0..28 (the last section has no end of its own) or a range
  // outside the section, std::bad_alloc when the stream cannot grow.
  void SpliceSection(int index, uint64_t at, uint64_t length, const void* bytes, uint64_t size);
  // Cuts the stream just after the last section's value (a text), dropping the stale bytes
  // that shrinking sections left behind it, so that a cleared list stops travelling with
  // every copy of the state. A last section that does not hold a whole text keeps them.
  void DropStaleBytes();
  // Reads the tracking series of section `index` into `series` as the series map reader
  // does (series absent from the section stay); a section of no extent leaves it as it was.
  void ReadOnionSeriesSection(int index,
                              std::map<int, OnionTrackingManager::OnionPointSeries>& series) const;

  // The default value of every section in a new stream.
  void ResetSections();
  // Copies the other's offsets and shares its stream.
  void CopySectionTable(const WorldState& other);
  // Copies the other's offsets and all bytes of its stream into a new stream.
  void CloneSectionTable(const WorldState& other);
  // Stores the table in the section stream format. Throws "IO Error. Failed on WriteUInt64
  // in QFSerialisation line 118" when the writer cannot take it.
  void WriteSections(QF::FileHandle writer) const;
  // Loads a table in the section stream format and returns true. A stored count above 30
  // is refused as a newer format (8 bytes consumed). A count of 0, offsets that decrease or
  // pass the stored length, and a length beyond the bytes left are refused as damage. A
  // refusal logs an error, leaves the table as it was and returns false. A read failure
  // throws "IO Error. Failed on ReadUInt64 in QFSerialisation line 231" with the table
  // unchanged. The stored bytes are written over the start of the (possibly shared) stream;
  // a longer stream keeps its bytes beyond them.
  bool ReadSections(QF::FileHandle reader);

  uint64_t GetSectionOffset(int index) const { return m_offsets.at(size_t(index)); }
  const QF::FileHandle& GetSectionStream() const { return m_sections; }
  // The bytes of section `index` as they stand (empty when it has none); valid until the
  // sections change.
  std::string_view GetSectionBytes(int index) const;
  // The distance by which surface cuts are widened for every user (float field).
  float GetMeshCutDistance() const { return GetField<float>(RecordOffset::MeshCutDistance); }

 private:
  struct NoSections {};
  explicit WorldState(NoSections) {}
  // Moves the sections behind `index` so that it spans `size` bytes.
  void ResizeSection(int index, uint64_t size);
  // Where the last section's value (a text) ends: the stream's end when it holds no whole
  // text, so that stale bytes are told apart only where the value is sound.
  uint64_t LastValueEnd() const;
  // Throws std::out_of_range unless [offset, offset + size) lies inside the fixed block.
  [[gnu::always_inline]] void CheckFieldRange(uint64_t offset, uint64_t size) const {
    // Fields are written item by item, many per datagram: a memory block (the usual case)
    // is measured without a call.
    const QF::MemoryFileBase* memory = m_record.GetMemoryFile();
    const uint64_t blockSize =
        memory ? std::min<uint64_t>(memory->GetSize(), kRecordSize) : BlockSize();
    if (offset > blockSize || size > blockSize - offset) FieldOutOfRange(offset, size, blockSize);
  }
  // The writable bytes of [offset, offset + size) of the fixed block; throws
  // std::out_of_range as CheckFieldRange does, or when the block lends no pointer.
  [[gnu::always_inline]] uint8_t* FieldBytes(uint64_t offset, uint64_t size) {
    // One look-up of the memory block and no virtual call: items write fields at datagram
    // rates, and this is most of what a small item costs.
    if (QF::MemoryFileBase* memory = m_record.GetMemoryFile()) {
      const uint64_t blockSize = std::min<uint64_t>(memory->GetSize(), kRecordSize);
      uint8_t* data = memory->GetPointer();
      if (data && offset <= blockSize && size <= blockSize - offset) return data + offset;
    }
    return CheckedFieldBytes(offset, size);
  }
  uint8_t* CheckedFieldBytes(uint64_t offset, uint64_t size);
  uint64_t BlockSize() const;
  [[noreturn]] static void FieldOutOfRange(uint64_t offset, uint64_t size, uint64_t blockSize);
  static void CheckSectionIndex(int index);
  friend struct DefaultSectionTable;

  QF::FileHandle m_record;
  QF::FileHandle m_voice;
  std::string m_imageName;
  QF::FileHandle m_imageFile;
  std::array<uint64_t, kSectionCount> m_offsets{};
  QF::FileHandle m_sections;
  bool m_changed = false;
};

template <typename T>
T WorldState::GetField(uint64_t offset) const {
  static_assert(std::is_trivially_copyable_v<T>);
  CheckFieldRange(offset, sizeof(T));
  T value;
  std::memcpy(&value, m_record.GetPointerConst() + offset, sizeof(T));
  return value;
}

template <typename T>
void WorldState::SetField(uint64_t offset, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(FieldBytes(offset, sizeof(T)), &value, sizeof(T));
}

}  // namespace StateSync
