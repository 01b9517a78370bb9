// The supervoxel segmentation on a blob volume of skimage's, checked by numpy and scipy and
// compared with skimage's own SLIC at the same settings.
#include "slic.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Must equal n in both Python scripts, which have the value written out; a file of another size is
// turned down by SlicReadRaw.
constexpr int kSlicEdge = 64;

// A foreground of large blobs whose intensity follows a second field of smaller blobs, so
// that the segments have edges to find inside the foreground.
const char kSlicFixture[] = R"(
import sys, numpy as np
from skimage.data import binary_blobs
from scipy import ndimage
n = 64
fg = binary_blobs(length=n, n_dim=3, blob_size_fraction=0.25, volume_fraction=0.45, seed=3)
tex = binary_blobs(length=n, n_dim=3, blob_size_fraction=0.1, volume_fraction=0.5, seed=7)
img = (40 + 180 * ndimage.gaussian_filter(tex.astype(float), 1.0)).astype(np.uint8)
img[~fg] = 0
img.tofile(sys.argv[1] + "/image.raw")
fg.astype(np.uint8).tofile(sys.argv[1] + "/fg.raw")
)";

// Prints the label count, skimage's count, the recall of skimage's inner boundaries within
// two voxels of ours, the labels in more than one piece and the voxels labelled outside the
// foreground or unlabelled inside it.
const char kSlicCheck[] = R"(
import sys, numpy as np
from scipy import ndimage
from skimage.segmentation import slic
d, segments, compactness = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
n = 64
img = np.fromfile(d + "/image.raw", np.uint8).reshape(n, n, n)
fg = np.fromfile(d + "/fg.raw", np.uint8).reshape(n, n, n) > 0
ours = np.fromfile(d + "/labels.raw", np.uint16).reshape(n, n, n).astype(np.int64)
f = img.astype(float)
lo, hi = f[fg].min(), f[fg].max()
f = np.where(fg, (f - lo) / (hi - lo), 0)
ref = slic(f, n_segments=segments, compactness=compactness, mask=fg, channel_axis=None, start_label=1)
def inner_edges(lab):
    b = np.zeros(lab.shape, bool)
    for ax in range(3):
        a = np.moveaxis(lab, ax, 0)
        m = (a[1:] != a[:-1]) & (a[1:] > 0) & (a[:-1] > 0)
        e = np.moveaxis(b, ax, 0)
        e[1:] |= m
        e[:-1] |= m
    return b
recall = (ndimage.distance_transform_edt(~inner_edges(ours))[inner_edges(ref)] <= 2).mean()
labels = [l for l in np.unique(ours) if l]
split = sum(1 for l in labels if ndimage.label(ours == l)[1] != 1)
print(len(labels), len(np.unique(ref)) - 1, recall, split, int(((ours > 0) != fg).sum()))
)";

// Reads a headerless volume as numpy's tofile wrote it: the first axis is z and x runs fastest.
// Copying goes line by line, so it does not depend on how the raster lays out its lines. A size
// mismatch gives an invalid raster, which the caller has to check for.
Raster SlicReadRaw(const std::filesystem::path& path, Raster::DataType type) {
  Raster raster = Raster::ConstructEmpty(type, glm::ivec3(kSlicEdge));
  const std::string bytes = OvTest::ReadFile(path);
  const size_t row = size_t(kSlicEdge) * raster.GetBytesPerVoxel();
  // For R8 the file must hold 64 * 64 * 64 = 262144 bytes. Without this check a short file would
  // make the memcpy read past the end of the string.
  if (bytes.size() != row * kSlicEdge * kSlicEdge) return Raster();
  for (int z = 0; z < kSlicEdge; ++z)
    for (int y = 0; y < kSlicEdge; ++y)
      std::memcpy(raster.GetScanLinePtr(y, z),
                  bytes.data() + (size_t(z) * kSlicEdge + size_t(y)) * row, row);
  return raster;
}

// Python writes the image and foreground once, SLIC labels them for each setting, and the labels
// go back to Python through labels.raw, which each round overwrites.
TEST(Slic, SegmentsABlobVolumeIntoConnectedPiecesInsideTheForeground) {
  OvTest::TempDir dir;
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), kSlicFixture, &out), 0) << out;
  const Raster image = SlicReadRaw(dir / "image.raw", Raster::R8);
  const Raster foreground = SlicReadRaw(dir / "fg.raw", Raster::R8);
  ASSERT_TRUE(image.Valid() && foreground.Valid());
  struct Case {
    int segments;
    float compactness;
  };
  // The first two cases differ only in compactness and the first and last only in segment count,
  // so a failure points to one parameter.
  for (const Case c : {Case{200, 0.1f}, Case{200, 1.0f}, Case{60, 0.1f}}) {
    const Raster labels = SLIC(image, foreground, glm::vec3(1.0f), c.compactness, c.segments);
    ASSERT_TRUE(labels.Valid());
    // The packing below copies two bytes per voxel and the script reads uint16, so any other type
    // would be misread.
    ASSERT_EQ(labels.GetDataType(), Raster::R16);
    ASSERT_EQ(labels.GetSize(), glm::ivec3(kSlicEdge));
    std::string packed;
    for (int z = 0; z < kSlicEdge; ++z)
      for (int y = 0; y < kSlicEdge; ++y)
        packed.append(reinterpret_cast<const char*>(labels.GetScanLinePtr(y, z)),
                      size_t(kSlicEdge) * 2);
    OvTest::WriteFile(dir / "labels.raw", packed);
    // The check script takes its settings from sys.argv[2] and sys.argv[3], so they are put there
    // before its text runs. The slice assignment leaves sys.argv[1], the directory, as it was.
    const std::string script = std::string("import sys\nsys.argv[2:] = ['") +
                               std::to_string(c.segments) + "', '" + std::to_string(c.compactness) +
                               "']\n" + kSlicCheck;
    ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), script, &out), 0) << out;
    std::istringstream fields(out);
    // The -1 values make output that ends early fail: fields never reached keep their start value,
    // and -1 is not the 0 expected below.
    int count = 0, reference = 0, split = -1, misplaced = -1;
    double recall = 0.0;
    fields >> count >> reference >> recall >> split >> misplaced;
    SCOPED_TRACE(out);
    std::printf("segments %d compactness %.2f: %s", c.segments, double(c.compactness), out.c_str());
    // The count may be off by a fifth: 160 to 240 labels for 200 segments, 48 to 72 for 60.
    EXPECT_NEAR(count, c.segments, 0.2 * c.segments);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(misplaced, 0);
    // At least 80 percent of the reference's inner boundary voxels must lie within two voxels of
    // one of ours. The two segmentations need not have the same labels or shapes.
    EXPECT_GE(recall, 0.8);
  }
}

// Refusal is reported as an invalid raster, so callers have to test Valid() before they read
// labels.
TEST(Slic, RefusesWhatItCannotSegment) {
  const Raster image = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
  const Raster empty = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
  Raster other = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4));
  EXPECT_FALSE(SLIC(Raster(), Raster(), glm::vec3(1.0f), 0.1f, 10).Valid());
  EXPECT_FALSE(SLIC(image, empty, glm::vec3(1.0f), 0.1f, 10).Valid()) << "no foreground";
  EXPECT_FALSE(SLIC(image, other, glm::vec3(1.0f), 0.1f, 10).Valid()) << "sizes differ";
  // Every voxel is foreground here, which leaves the segment count of 0 as the reason for the
  // refusal below.
  Raster full = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y) std::memset(full.GetScanLinePtr(y, z), 1, 8);
  EXPECT_FALSE(SLIC(image, full, glm::vec3(1.0f), 0.1f, 0).Valid()) << "no segments";
  // Anisotropic voxels and a flat image still give labels everywhere in the foreground.
  const Raster labels = SLIC(image, full, glm::vec3(1.0f, 1.0f, 4.0f), 0.1f, 4);
  ASSERT_TRUE(labels.Valid());
  // Label 0 means unlabelled, so all 512 voxels must differ from it. The image has no intensity
  // differences, which leaves position alone to divide the volume.
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_NE(reinterpret_cast<const uint16_t*>(labels.GetScanLinePtr(y, z))[x], 0);
}

}  // namespace
