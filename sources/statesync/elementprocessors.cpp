#include "statesync/elementprocessors.h"

#include <string>
#include <vector>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/sectionprocessors.h"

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
  state->AppendToSectionList(Section, stroke);
}
template class StrokeProcessor<WhiteboardStroke, 13>;
template class StrokeProcessor<MaskStroke, 17>;

void IndependentMeshTransformsProcessor::UpdateState(WorldState* state,
                                                     const QF::FileHandle& stream) {
  constexpr int kSection = 20;
  std::string name;
  glm::mat4 matrix;
  ReadSectionPayload(stream, name);
  ReadSectionPayload(stream, matrix);
  std::map<std::string, glm::mat4> transforms;
  state->ReadSection(kSection, transforms);
  if (matrix == glm::mat4(1.0f)) {
    // The identity means "no transform of its own": an absent name changes nothing.
    if (transforms.erase(name) == 0) return;
  } else {
    transforms[name] = matrix;
  }
  state->WriteSection(kSection, transforms);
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
  // Checked before the file is made: the count must not size memory the stream cannot fill.
  if (size > QFSerialisation::BytesLeft(s)) {
    stream.Seek(stream.GetSize());
    QFSerialisation::Fail("ReadUInt64", 231);
  }
  auto* image = new QF::MemoryFile(nullptr, size);
  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(image, "");
  if (size > 0 && !stream.Read(image->GetPointer(), size)) QFSerialisation::Fail("ReadUInt64", 231);
  state->SetSupplementalImage(std::move(name), std::move(file));
}

}  // namespace StateSync
