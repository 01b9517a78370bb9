#include "statesync/elementprocessors.h"

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/sectionprocessors.h"
#include "statesync/statebounds.h"

namespace StateSync {

namespace {

constexpr uint32_t kSlots = 32;

// Replaces entry `slot` of the per-slot list in `section`.
template <typename T>
void ReplaceSlotEntry(WorldState* state, int section, uint32_t slot, T entry) {
  std::vector<T> list;
  state->ReadSection(section, list);
  if (list.size() < kSlots) list.resize(kSlots);
  list[slot] = std::move(entry);
  state->WriteSection(section, list);
}

}  // namespace

template <int Section>
void SlotTextProcessor<Section>::UpdateState(WorldState* state, const QF::FileHandle& stream) {
  int32_t slot = 0;
  std::string text;
  ReadSectionPayload(stream, slot);
  ReadSectionPayload(stream, text);
  if (uint32_t(slot) >= kSlots) return;
  if (text.size() > kSectionBounds[Section].textBytes)
    return RefuseOverBound(kSectionBounds[Section].what);
  ReplaceSlotEntry(state, Section, uint32_t(slot), std::move(text));
}
template class SlotTextProcessor<6>;
template class SlotTextProcessor<11>;
template class SlotTextProcessor<12>;
template class SlotTextProcessor<26>;

void ToolNamesProcessor::UpdateState(WorldState* state, const QF::FileHandle& stream) {
  int32_t slot = 0;
  std::string first, second;
  ReadSectionPayload(stream, slot);
  ReadSectionPayload(stream, first);
  ReadSectionPayload(stream, second);
  if (uint32_t(slot) >= kSlots) return;
  if (first.size() > kSectionBounds[4].textBytes || second.size() > kSectionBounds[5].textBytes)
    return RefuseOverBound(kSectionBounds[4].what);
  // Both lists are read before either is written: a damaged second section changes neither.
  std::vector<std::string> firstList, secondList;
  state->ReadSection(4, firstList);
  state->ReadSection(5, secondList);
  for (auto* list : {&firstList, &secondList})
    if (list->size() < kSlots) list->resize(kSlots);
  firstList[uint32_t(slot)] = std::move(first);
  secondList[uint32_t(slot)] = std::move(second);
  state->WriteSection(4, firstList);
  state->WriteSection(5, secondList);
}

template <typename Stroke, int Section>
void StrokeProcessor<Stroke, Section>::UpdateState(WorldState* state,
                                                   const QF::FileHandle& stream) {
  Stroke stroke{};
  ReadSectionPayload(stream, stroke);
  // The list's extent is its count and elements: a full list takes no more.
  if (!FitsSection(Section, state->GetSectionBytes(Section).size() + EncodedSize(stroke)))
    return RefuseOverBound(kSectionBounds[Section].what);
  state->AppendToSectionList(Section, stroke);
}
template class StrokeProcessor<WhiteboardStroke, 13>;
template class StrokeProcessor<MaskStroke, 17>;

void ShouldClearWhiteboardProcessor::Apply(WorldState& state, PayloadReader& in) {
  const std::array<uint8_t, 1> value = ReadField<BoolField>(in);
  state.SetField(RecordOffset::ShouldClearWhiteboard, value);
  // Every client clears its board when it sees the flag: the strokes are gone for good and
  // need not travel with the state any longer.
  if (value[0] && state.GetSectionBytes(kWhiteboardSection).size() > 4) {
    state.WriteSection(kWhiteboardSection, std::vector<WhiteboardStroke>());
    state.DropStaleBytes();
  }
}

namespace {

// Section 20 as it is encoded (int32 count, then per name an int32 length, the name's bytes
// and the matrix), walked without decoding it. Sound only when the entries fill the section
// exactly, in ascending order of name, as the map's encoding leaves them.
struct MeshTransformWalk {
  bool sound = false;
  int32_t count = 0;
  bool found = false;
  uint64_t at = 0;      // where the name's entry starts, or where it would go
  uint64_t length = 0;  // the found entry's bytes

  MeshTransformWalk(std::string_view section, std::string_view name) {
    if (section.size() < 4) return;
    std::memcpy(&count, section.data(), 4);
    if (count < 0) return;
    uint64_t position = 4;
    bool placed = false;
    std::string_view previous;
    for (int32_t i = 0; i < count; ++i) {
      int32_t n = 0;
      if (section.size() - position < 4) return;
      std::memcpy(&n, section.data() + position, 4);
      if (n < 0 || uint64_t(n) + 64 > section.size() - position - 4) return;
      const std::string_view key = section.substr(position + 4, uint64_t(n));
      if (i > 0 && !(previous < key)) return;
      previous = key;
      const uint64_t entry = 4 + uint64_t(n) + 64;
      if (!placed && key >= name) {
        placed = true;
        at = position;
        found = key == name;
        length = found ? entry : 0;
      }
      position += entry;
    }
    if (position != section.size()) return;
    if (!placed) at = position;
    sound = true;
  }
};

}  // namespace

void IndependentMeshTransformsProcessor::UpdateState(WorldState* state,
                                                     const QF::FileHandle& stream) {
  constexpr int kSection = 20;
  const SectionBound& bound = kSectionBounds[kSection];
  std::string name;
  glm::mat4 matrix;
  ReadSectionPayload(stream, name);
  ReadSectionPayload(stream, matrix);
  const bool identity = matrix == glm::mat4(1.0f);
  const MeshTransformWalk walk(state->GetSectionBytes(kSection), name);
  if (!walk.sound) {
    // A damaged or foreign section: decoded (which throws for damage) and written again.
    std::map<std::string, glm::mat4> transforms;
    state->ReadSection(kSection, transforms);
    if (identity) {
      if (transforms.erase(name) == 0) return;
    } else {
      if (!transforms.count(name) &&
          (name.size() > bound.textBytes || transforms.size() >= bound.entries))
        return RefuseOverBound(bound.what);
      transforms[name] = matrix;
    }
    state->WriteSection(kSection, transforms);
    return;
  }
  // One entry changes in place: an update costs the same however many names there are.
  if (identity) {
    // The identity means "no transform of its own": an absent name changes nothing.
    if (!walk.found) return;
    state->SpliceSection(kSection, walk.at, walk.length, nullptr, 0);
    const int32_t count = walk.count - 1;
    state->SpliceSection(kSection, 0, 4, &count, 4);
  } else if (walk.found) {
    state->SpliceSection(kSection, walk.at + walk.length - 64, 64, &matrix, 64);
  } else {
    if (name.size() > bound.textBytes || uint32_t(walk.count) >= bound.entries)
      return RefuseOverBound(bound.what);
    std::string entry(4 + name.size() + 64, '\0');
    const int32_t n = int32_t(name.size());
    std::memcpy(entry.data(), &n, 4);
    std::memcpy(entry.data() + 4, name.data(), name.size());
    std::memcpy(entry.data() + 4 + name.size(), &matrix, 64);
    state->SpliceSection(kSection, walk.at, 0, entry.data(), entry.size());
    const int32_t count = walk.count + 1;
    state->SpliceSection(kSection, 0, 4, &count, 4);
  }
}

void DrawingPointsProcessor::UpdateState(WorldState* state, const QF::FileHandle& stream) {
  uint32_t slot = 0;
  DrawingManager::DrawingNode node{};
  ReadSectionPayload(stream, slot);
  ReadSectionPayload(stream, node);
  if (slot >= kSlots) return;
  ReplaceSlotEntry(state, 27, slot, node);
}

void SupplementalImageProcessor::UpdateState(WorldState* state, const QF::FileHandle& stream) {
  std::string name;
  uint64_t size = 0;
  QFSerialisation::Stream s{stream, false, true};
  QFSerialisation::ReadString(s, name);
  QFSerialisation::ReadUInt64(s, size);
  const bool nameFits = name.size() <= kMaxImageNameBytes;
  // Checked before the file is made: the count must not size memory the stream cannot fill.
  if (size > QFSerialisation::BytesLeft(s)) {
    stream.Seek(stream.GetSize());
    QFSerialisation::Fail("ReadUInt64", 231);
  }
  auto* image = new QF::MemoryFile(nullptr, size);
  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(image, "");
  if (size > 0 && !stream.Read(image->GetPointer(), size)) QFSerialisation::Fail("ReadUInt64", 231);
  if (!nameFits) return RefuseOverBound("supplemental image name");
  state->SetSupplementalImage(std::move(name), std::move(file));
}

}  // namespace StateSync
