/*
 * Two field processors that need more than a plain copy: each fills a local array from the reader,
 * then makes at most one SetField call.
 */
#include "statesync/recordprocessors.h"

#include <cstring>

namespace StateSync {

template <uint32_t Offset>
void ProjectMatrixProcessor<Offset>::Apply(WorldState& state, PayloadReader& in) {
  std::array<float, 16> matrix;
  in.Bytes(matrix.data(), sizeof matrix, Mat4Field::kOperation, Mat4Field::kLine);
  // NaN differs from 0.0f and so counts as content; -0.0f counts as zero.
  for (float element : matrix)
    if (element != 0.0f) {
      state.SetField(Offset, matrix);
      return;
    }
}
template class ProjectMatrixProcessor<RecordOffset::ProjectTransformation>;
template class ProjectMatrixProcessor<RecordOffset::AttachedProjectTransformation>;

void CutplanesProcessor::Apply(WorldState& state, PayloadReader& in) {
  constexpr uint64_t kPlaneBytes = 16;
  std::array<uint8_t, kStoredPlanes * kPlaneBytes> planes{};
  const int32_t count = in.Int();
  // Checked before any plane is read: a damaged count neither sizes anything nor leaves
  // half a list behind.
  if (count < 0 || uint64_t(count) > in.Left() / kPlaneBytes) in.Fail("ReadInt", 191);
  // A count of 12 stores 10 planes (160 bytes) and skips 32 bytes; a count of 3 stores 48 bytes
  // and leaves seven places zero.
  const int32_t stored = count < kStoredPlanes ? count : kStoredPlanes;
  in.Bytes(planes.data(), uint64_t(stored) * kPlaneBytes, "ReadFloat", 239);
  in.Skip(uint64_t(count - stored) * kPlaneBytes, "ReadFloat", 239);
  state.SetField(RecordOffset::Cutplanes, planes);
}

}  // namespace StateSync
