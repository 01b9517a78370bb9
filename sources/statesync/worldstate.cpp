/*
 * Keeps thirty encoded values back to back in one growable stream with a table of start offsets,
 * next to a fixed block and a voice table. A section write computes the encoded size first, lets
 * ResizeSection shift what lies behind, then encodes into the gap; a read decodes through a view
 * limited to that section. The offsets must not decrease, and the last section has no stored end,
 * so it is treated apart. Default sections are built once and copied by ResetSections.
 */
#include "statesync/worldstate.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/memorymanagement/bufferpool.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/statepayloads.h"

namespace StateSync {

namespace {

// A new empty growable stream with room for `size` bytes. Its buffers come from the
// engine's pool in power-of-two sizes, so that the streams of the many states a client
// installs and drops are served by each other's buffers.
std::shared_ptr<uint8_t> StreamBuffer(uint64_t minimum, uint64_t& capacity) {
  // A minimum of 0 gives 64 bytes, 100 gives 128 and 8210 gives 16384. The rounded figure goes
  // back to the caller, which must tell the stream its real room.
  capacity = std::bit_ceil(std::max<uint64_t>(minimum, 64));
  return BufferPool::Shared().Acquire(capacity);
}

QF::FileHandle NewStream(uint64_t size) {
  uint64_t capacity = 0;
  std::shared_ptr<uint8_t> buffer = StreamBuffer(size + 1, capacity);
  return QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileAppenable(std::move(buffer), capacity, StreamBuffer), "");
}

template <typename T>
void Put(std::array<uint8_t, WorldState::kRecordSize>& record, uint64_t offset, const T& value) {
  // Packed offsets need not be aligned for their type (SkyboxID lies at 7366), hence the byte
  // copy. T alone decides how many bytes are written: a plain int 1 for IsRoomOn would spill into
  // the three bytes behind it.
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// The fixed block after `Initialize`: zero except for the fields below.
const std::array<uint8_t, WorldState::kRecordSize>& DefaultRecord() {
  static const std::array<uint8_t, WorldState::kRecordSize> record = [] {
    std::array<uint8_t, WorldState::kRecordSize> r{};
    namespace O = RecordOffset;
    // Both project transformations are the identity with a last element of 1.2.
    for (uint64_t base : {O::ProjectTransformation, O::AttachedProjectTransformation}) {
      // Steps of 20 bytes hit the diagonal of sixteen floats: 0, 20, 40 and 60. The value at 60 is
      // then overwritten, so the two lines cannot be swapped.
      for (int i = 0; i < 4; ++i) Put(r, base + 4 * (5 * i), 1.0f);
      Put(r, base + 60, 1.2f);
    }
    // Sets the fourteen int32 values from 6440 up to 6496, which relies on these fields lying
    // together without a gap.
    for (uint64_t offset = O::ShaderVariant; offset < O::CountingPointUniqueID; offset += 4)
      Put(r, offset, int32_t(-1));
    Put(r, O::FormatVersion, WorldState::kFormatVersion);
    Put(r, O::UserColors, uint32_t(0xFFDDDDDD));
    Put(r, O::IsRoomOn, uint8_t(1));
    Put(r, O::SkyboxID, int32_t(-1));
    Put(r, O::RoomBrightness, 1.0f);
    Put(r, O::UseAutoBrightness, uint8_t(1));
    Put(r, O::IsShowingMasks, int32_t(1));
    for (int i = 0; i < 4; ++i) Put(r, O::DroneCameraTransform + 4 * (5 * i), 1.0f);
    for (int slot = 0; slot < 32; ++slot) Put(r, O::HardwareType + slot, uint8_t(6));
    return r;
  }();
  return record;
}

}  // namespace

// The default section table, built once with the section writes and then copied: every
// default-constructed instance (scratch states, history entries, copy targets) needs it.
struct DefaultSectionTable {
  std::array<uint64_t, WorldState::kSectionCount> offsets{};
  std::vector<uint8_t> bytes;

  static const DefaultSectionTable& Get() {
    static const DefaultSectionTable table = [] {
      // The public constructor calls ResetSections, which calls Get and would enter this
      // initialiser again before it has finished. The private one leaves the table empty, with
      // every offset 0 and no stream.
      WorldState state{WorldState::NoSections{}};
      state.m_sections = NewStream(4096);
      const std::string none;
      const std::vector<std::string> perSlot(32);
      // Going up from section 0, each write lands at the stream's end, so nothing has to be moved.
      // An empty text takes 4 bytes and a list of 32 empty texts 4 + 32 * 4 = 132: section 4
      // starts at 16, section 5 at 148.
      state.WriteSection(0, none);
      state.WriteSection(1, none);
      state.WriteSection(2, none);
      state.WriteSection(3, none);
      state.WriteSection(4, perSlot);
      state.WriteSection(5, perSlot);
      state.WriteSection(6, perSlot);
      state.WriteSection(7, std::vector<CountingPointManager::ColorPoint>());
      state.WriteSection(8, std::map<int32_t, int32_t>());
      state.WriteSection(9, std::vector<DecoratorToolManager::Arrow>());
      state.WriteSection(10, std::vector<DecoratorToolManager::Box>());
      state.WriteSection(11, perSlot);
      state.WriteSection(12, perSlot);
      state.WriteSection(13, std::vector<WhiteboardStroke>());
      state.WriteSection(14, std::vector<MeasuringToolManager::AngleAnchor>());
      state.WriteSection(15, std::vector<std::vector<MeasuringToolManager::Anchor>>());
      state.WriteSection(16, std::map<std::string, float>());
      state.WriteSection(17, std::vector<MaskStroke>());
      state.WriteSection(18, std::vector<std::pair<float, glm::vec3>>());
      state.WriteSection(19, std::vector<std::pair<float, float>>());
      state.WriteSection(20, std::map<std::string, glm::mat4>());
      state.WriteSection(21, none);
      state.WriteSection(22, Raster());
      state.WriteSection(23, Raster());
      state.WriteSection(24, none);
      state.WriteSection(25, std::map<int32_t, OnionTrackingManager::OnionPointSeries>());
      state.WriteSection(26, perSlot);
      state.WriteSection(27, std::vector<DrawingManager::DrawingNode>(32));
      state.WriteSection(28, std::vector<LabelManager::PlacedLabelInfo>());
      state.WriteSection(29, none);
      DefaultSectionTable t;
      t.offsets = state.m_offsets;
      const uint8_t* data = state.m_sections.GetPointerConst();
      t.bytes.assign(data, data + state.m_sections.GetSize());
      return t;
    }();
    return table;
  }
};

WorldState::WorldState() {
  ResetSections();
}

WorldState::WorldState(const WorldState& other)
    : m_record(other.m_record),
      m_voice(other.m_voice),
      m_imageName(other.m_imageName),
      m_imageFile(other.m_imageFile),
      m_changed(other.m_changed) {
  CloneSectionTable(other);
}

WorldState& WorldState::operator=(const WorldState& other) {
  if (this == &other) return *this;
  m_record = other.m_record;
  m_voice = other.m_voice;
  m_imageName = other.m_imageName;
  m_imageFile = other.m_imageFile;
  CopySectionTable(other);
  m_changed = other.m_changed;
  return *this;
}

void WorldState::Initialize() {
  const auto& defaults = DefaultRecord();
  // Both files are filled as locals before a member changes, so a failed write of either leaves
  // the instance as it was.
  QF::FileHandle record = NewStream(kRecordSize);
  if (!record.Write(defaults.data(), defaults.size())) throw std::bad_alloc();
  // A recycled buffer holds an earlier user's bytes: writing the last byte makes the file
  // zero-fill everything before it.
  QF::FileHandle voice = NewStream(kVoiceTableSize);
  const uint8_t zero = 0;
  voice.Seek(kVoiceTableSize - 1);
  if (!voice.Write(&zero, 1)) throw std::bad_alloc();
  voice.Seek(0);
  m_record = std::move(record);
  m_voice = std::move(voice);
  ResetSections();
  m_imageName.clear();
  m_imageFile = QF::FileHandle();
  m_changed = false;
}

void WorldState::CopyRecordAndSections(WorldState& target) const {
  // Everything is built in a local and moved at the end: a throw leaves target untouched, and
  // target may be this very instance.
  WorldState copy;
  copy.Initialize();
  if (m_record.Valid() && m_record.GetSize() > 0) {
    // Initialize left the position at the end, hence the seek. A block shorter than 8209 bytes
    // keeps the default values behind its own end.
    copy.m_record.Seek(0);
    if (!copy.m_record.Write(m_record.GetPointerConst(), m_record.GetSize()))
      throw std::bad_alloc();
  }
  copy.CloneSectionTable(*this);
  target = std::move(copy);
}

void WorldState::SetSupplementalImage(std::string name, QF::FileHandle file) {
  m_imageName = std::move(name);
  m_imageFile = std::move(file);
}

void WorldState::SetVoiceSlot(uint32_t slot, const uint8_t (&bytes)[kVoiceSlotSize]) {
  // Widened before multiplying, so a huge slot cannot wrap round to a low start. Slot 31 spans
  // 84320 to 87040, leaving the table's last 8 bytes alone.
  const uint64_t start = uint64_t(slot) * kVoiceSlotSize;
  if (slot > 31 || !m_voice.Valid() || m_voice.GetSize() < start + kVoiceSlotSize)
    throw std::out_of_range("WorldState voice slot " + std::to_string(slot) +
                            " lies outside the voice table");
  std::memcpy(m_voice.GetPointer() + start, bytes, kVoiceSlotSize);
}

uint8_t* WorldState::CheckedFieldBytes(uint64_t offset, uint64_t size) {
  // FieldBytes comes here when its quick path fails. The range is checked first, so the second
  // error is left for a block that lends no writable pointer.
  CheckFieldRange(offset, size);
  uint8_t* data = m_record.GetPointer();
  if (!data) throw std::out_of_range("WorldState fixed block cannot be written in place");
  return data + offset;
}

uint64_t WorldState::BlockSize() const {
  return m_record.Valid() ? std::min(m_record.GetSize(), kRecordSize) : 0;
}

void WorldState::FieldOutOfRange(uint64_t offset, uint64_t size, uint64_t blockSize) {
  char message[128];
  std::snprintf(message, sizeof message,
                "WorldState field at %llu (%llu bytes) lies outside the %llu-byte block",
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(blockSize));
  throw std::out_of_range(message);
}

void WorldState::CheckSectionIndex(int index) {
  if (index < 0 || index >= kSectionCount)
    throw std::out_of_range("WorldState section index " + std::to_string(index) +
                            " is outside 0..29");
}

// ---- Sections ------------------------------------------------------------------------------

uint64_t WorldState::LastValueEnd() const {
  // The last value is an int32 length, then its bytes. With an offset of 2508, a stream of 2600
  // bytes and a length of 10, it ends at 2522 and 78 stale bytes follow. Each test guards the
  // unsigned subtraction after it.
  const uint64_t start = m_offsets[kSectionCount - 1];
  const uint64_t size = m_sections.GetSize();
  if (start > size || size - start < 4) return size;
  int32_t length = 0;
  std::memcpy(&length, m_sections.GetPointerConst() + start, 4);
  if (length < 0 || uint64_t(length) > size - start - 4) return size;
  return start + 4 + uint64_t(length);
}

void WorldState::ResizeSection(int index, uint64_t size) {
  // The index must be below 29, as the next section's offset is needed. The section's first
  // min(old, size) bytes stay in place, which appending and splicing rely on; newly gained bytes
  // hold leftovers until the caller fills them.
  const uint64_t start = m_offsets[size_t(index)];
  const uint64_t next = m_offsets[size_t(index) + 1];
  const uint64_t old = next - start;
  if (size == old) return;
  const uint64_t streamSize = m_sections.GetSize();
  // Only the sections' values move: stale bytes behind the last one are not carried along,
  // so that a section growing after another shrank takes their room instead of growing the
  // stream. The stream stays as long as the most its values ever took together.
  const uint64_t tail = LastValueEnd() - next;
  // Example: a section at 100 to 120 is to take 50 bytes and the last value ends at 300. The tail
  // is 180 and the new end 330; the tail moves from 120 to 150 and the offsets behind rise by 30.
  const uint64_t end = start + size + tail;
  if (end > streamSize) {
    // Grow first; the gap reads as zero until the tail lands in it.
    const uint8_t zero = 0;
    // Writing the last byte extends the stream before anything moves, so a failure leaves bytes
    // and offsets matching.
    m_sections.Seek(end - 1);
    if (!m_sections.Write(&zero, 1)) throw std::bad_alloc();
  }
  // Fetched only now because growing may have put the stream into another buffer. The two ranges
  // can overlap, hence memmove.
  uint8_t* data = m_sections.GetPointer();
  if (tail > 0) std::memmove(data + start + size, data + next, tail);
  for (size_t i = size_t(index) + 1; i < m_offsets.size(); ++i)
    m_offsets[i] = m_offsets[i] - old + size;
}

template <typename T>
void WorldState::WriteSection(int index, const T& value) {
  CheckSectionIndex(index);
  // The size is needed before encoding, because the sections behind must be moved out of the way
  // first. The last section has none behind it: a longer value extends the stream, a shorter one
  // leaves stale bytes.
  const uint64_t size = EncodedSize(value);
  const uint64_t start = m_offsets[size_t(index)];
  if (index != kSectionCount - 1) ResizeSection(index, size);
  m_sections.Seek(start);
  QFSerialisation::Write(m_sections, value);
  // If EncodedSize and the encoder disagreed, the value would run into the next section or leave a
  // gap before it.
  OVASSERT(m_sections.Tell() == start + size, "Section %d took another size than computed", index);
}

std::string_view WorldState::GetSectionBytes(int index) const {
  CheckSectionIndex(index);
  const uint64_t start = m_offsets[size_t(index)];
  const uint64_t end =
      index + 1 < kSectionCount ? m_offsets[size_t(index) + 1] : m_sections.GetSize();
  if (!m_sections.Valid() || end <= start || end > m_sections.GetSize()) return {};
  return std::string_view(reinterpret_cast<const char*>(m_sections.GetPointerConst() + start),
                          end - start);
}

template <typename T>
void WorldState::ReadSection(int index, T& value) const {
  CheckSectionIndex(index);
  const uint64_t start = m_offsets[size_t(index)];
  const uint64_t end =
      index + 1 < kSectionCount ? m_offsets[size_t(index) + 1] : m_sections.GetSize();
  if (end <= start) return;
  // A read-only view of the section alone: a damaged count cannot reach the next section.
  QF::FileHandle view = QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<const void*>(m_sections.GetPointerConst() + start),
                               end - start),
      "");
  QFSerialisation::Stream s{std::move(view), false, true};
  QFSerialisation::ReadValue(s, value);
}

template <typename T>
void WorldState::AppendToSectionList(int index, const T& element) {
  CheckSectionIndex(index);
  const uint64_t size = EncodedSize(element);
  const uint64_t start = m_offsets[size_t(index)];
  const uint64_t end =
      index + 1 < kSectionCount ? m_offsets[size_t(index) + 1] : m_sections.GetSize();
  const uint64_t extent = end - start;
  // A section too short to hold a count keeps -1 and so takes the slow path. INT32_MAX is refused
  // as well, since raising it would overflow.
  int32_t count = -1;
  if (extent >= 4) std::memcpy(&count, m_sections.GetPointerConst() + start, 4);
  // Only a list whose extent is exactly its count's elements is known to re-encode to the
  // same bytes; the last section's extent includes whatever stale bytes follow its value.
  const bool sound = index != kSectionCount - 1 && count >= 0 && count < INT32_MAX &&
                     extent == 4 + uint64_t(count) * size;
  if (!sound) {
    std::vector<T> list;
    ReadSection(index, list);
    list.push_back(element);
    WriteSection(index, list);
    return;
  }
  // With two 36-byte strokes the extent is 4 + 72 = 76. It becomes 112, the new stroke is encoded
  // at the old end, and the count goes from 2 to 3.
  ResizeSection(index, extent + size);
  m_sections.Seek(end);
  QFSerialisation::Write(m_sections, element);
  ++count;
  std::memcpy(m_sections.GetPointer() + start, &count, 4);
}
// Both types encode to a fixed size. The extent test multiplies the count by the new element's
// size, so it would not hold for a type of varying length.
template void WorldState::AppendToSectionList<WhiteboardStroke>(int, const WhiteboardStroke&);
template void WorldState::AppendToSectionList<MaskStroke>(int, const MaskStroke&);

void WorldState::SpliceSection(int index, uint64_t at, uint64_t length, const void* bytes,
                               uint64_t size) {
  if (index < 0 || index >= kSectionCount - 1)
    throw std::out_of_range("WorldState section " + std::to_string(index) +
                            " cannot be edited in place");
  const uint64_t start = m_offsets[size_t(index)];
  const uint64_t extent = m_offsets[size_t(index) + 1] - start;
  if (at > extent || length > extent - at)
    throw std::out_of_range("WorldState edit lies outside section " + std::to_string(index));
  const uint64_t after = extent - at - length;  // the section's bytes behind the range
  // Growing makes room first and then shifts the rest; shrinking shifts first, or the sections
  // behind would land on bytes still needed. With extent 100, at 20 and length 10, 70 bytes
  // follow: 16 new bytes move them from 30 to 36 (extent 106), 4 move them to 24 (extent 94).
  if (size > length) {
    ResizeSection(index, extent - length + size);
    uint8_t* data = m_sections.GetPointer();
    std::memmove(data + start + at + size, data + start + at + length, after);
  } else if (size < length) {
    uint8_t* data = m_sections.GetPointer();
    std::memmove(data + start + at + size, data + start + at + length, after);
    ResizeSection(index, extent - length + size);
  }
  // Size 0 is a plain removal. The bytes must not come from this stream, whose contents may just
  // have shifted, and an entry count at the section's start is left to the caller.
  if (size > 0) std::memcpy(m_sections.GetPointer() + start + at, bytes, size);
}

void WorldState::DropStaleBytes() {
  if (auto* stream = dynamic_cast<QF::MemoryFileAppenable*>(m_sections.GetMemoryFile()))
    stream->Truncate(LastValueEnd());
}

void WorldState::ReadOnionSeriesSection(
    int index, std::map<int, OnionTrackingManager::OnionPointSeries>& series) const {
  ReadSection(index, series);
}

// The templates are defined here alone, so a type used elsewhere needs a line below, besides its
// EncodedSize and encoder. The macro is variadic because commas inside the types would otherwise
// split the argument.
#define OV_WORLDSTATE_SECTION_TYPE(...)                                         \
  template void WorldState::WriteSection<__VA_ARGS__>(int, const __VA_ARGS__&); \
  template void WorldState::ReadSection<__VA_ARGS__>(int, __VA_ARGS__&) const;
OV_WORLDSTATE_SECTION_TYPE(std::string)
OV_WORLDSTATE_SECTION_TYPE(std::map<int32_t, int32_t>)
OV_WORLDSTATE_SECTION_TYPE(std::map<std::string, float>)
OV_WORLDSTATE_SECTION_TYPE(std::map<std::string, glm::mat4>)
OV_WORLDSTATE_SECTION_TYPE(std::map<int32_t, OnionTrackingManager::OnionPointSeries>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<std::pair<float, float>>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<std::pair<float, glm::vec3>>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<std::string>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<CountingPointManager::ColorPoint>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<DecoratorToolManager::Arrow>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<DecoratorToolManager::Box>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<WhiteboardStroke>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<MeasuringToolManager::AngleAnchor>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<MaskStroke>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<DrawingManager::DrawingNode>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<LabelManager::PlacedLabelInfo>)
OV_WORLDSTATE_SECTION_TYPE(std::vector<std::vector<MeasuringToolManager::Anchor>>)
OV_WORLDSTATE_SECTION_TYPE(Raster)
#undef OV_WORLDSTATE_SECTION_TYPE

void WorldState::ResetSections() {
  const DefaultSectionTable& defaults = DefaultSectionTable::Get();
  QF::FileHandle stream = NewStream(defaults.bytes.size());
  if (!stream.Write(defaults.bytes.data(), defaults.bytes.size())) throw std::bad_alloc();
  m_sections = std::move(stream);
  m_offsets = defaults.offsets;
}

void WorldState::CopySectionTable(const WorldState& other) {
  m_offsets = other.m_offsets;
  m_sections = other.m_sections;
}

void WorldState::CloneSectionTable(const WorldState& other) {
  const QF::FileHandle source = other.m_sections;
  const uint64_t size = source.GetSize();
  QF::FileHandle stream = NewStream(size);
  if (size > 0 && !stream.Write(source.GetPointerConst(), size)) throw std::bad_alloc();
  m_offsets = other.m_offsets;
  m_sections = std::move(stream);
}

void WorldState::WriteSections(QF::FileHandle writer) const {
  QFSerialisation::Stream s{std::move(writer), true, false};
  // The header takes 8 + 30 * 8 + 8 = 256 bytes, so a stream of 1000 bytes is stored as 1256.
  QFSerialisation::WriteUInt64(s, kSectionCount);
  for (uint64_t offset : m_offsets) QFSerialisation::WriteUInt64(s, offset);
  const uint64_t length = m_sections.GetSize();
  QFSerialisation::WriteUInt64(s, length);
  if (length > 0 && !s.file.Write(m_sections.GetPointerConst(), length))
    QFSerialisation::Fail("WriteUInt64", 118);
}

bool WorldState::ReadSections(QF::FileHandle reader) {
  QFSerialisation::Stream s{std::move(reader), false, true};
  uint64_t count = 0;
  QFSerialisation::ReadUInt64(s, count);
  if (count > uint64_t(kSectionCount)) {
    PrintFunc(2, "Cannot read this WorldState, which is from a newer version of Orvanta");
    // The location is part of the message text that logs have always carried.
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/statesync/worldstate", 650);
    return false;
  }
  // Parsed into temporaries: the table changes only once all of it is known to be sound.
  std::array<uint64_t, kSectionCount> offsets{};
  uint64_t length = 0;
  const char* damage = nullptr;
  if (count == 0) {
    damage = "it holds no offsets";
  } else {
    for (uint64_t i = 0; i < count; ++i) QFSerialisation::ReadUInt64(s, offsets[i]);
    // Sections that a shorter table does not list take its last offset, which adds no decrease. A
    // count of 0 was handled above, so count - 1 is a real entry.
    for (uint64_t i = count; i < uint64_t(kSectionCount); ++i) offsets[i] = offsets[count - 1];
    QFSerialisation::ReadUInt64(s, length);
    for (int i = 1; i < kSectionCount && !damage; ++i)
      if (offsets[size_t(i)] < offsets[size_t(i) - 1]) damage = "its offsets decrease";
    // An offset equal to the length is accepted. Comparing the length with the bytes left also
    // bounds the allocation further down.
    if (!damage && offsets[kSectionCount - 1] > length) damage = "an offset lies past its end";
    if (!damage && length > QFSerialisation::BytesLeft(s)) damage = "it is longer than the data";
  }
  if (damage) {
    PrintFunc(2, "WorldState section table is damaged: %s", damage);
    return false;
  }

  // The stored bytes go over the start of the stream, which other instances may share.
  const uint64_t position = s.file.Tell();
  // A reader in memory lends its bytes directly, so its position has to be moved past them by
  // hand.
  if (const uint8_t* bytes = s.file.GetPointerConst()) {
    m_sections.Seek(0);
    if (length > 0 && !m_sections.Write(bytes + position, length)) throw std::bad_alloc();
    s.file.Seek(position + length);
  } else {
    // A disk file: read everything before anything of the table changes.
    std::vector<uint8_t> stored(length);
    if (length > 0 && !s.file.Read(stored.data(), length)) QFSerialisation::Fail("ReadUInt64", 231);
    m_sections.Seek(0);
    if (length > 0 && !m_sections.Write(stored.data(), length)) throw std::bad_alloc();
  }
  // Set last, so an exception on the way leaves the old offsets in place.
  m_offsets = offsets;
  return true;
}

}  // namespace StateSync
