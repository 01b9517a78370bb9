/*
 * Checks the binary layout that QFSerialisation writes for tool records and rasters, and that
 * reading those bytes gives the values back. Most checks go through two helpers: one writes a
 * value to a growing memory file and returns its bytes, the other reads a value from such bytes.
 * Expected sizes, raw byte comparisons and a Python script pin the layout itself, which a round
 * trip alone would not, since a matching change to writer and reader would still pass it. The
 * tracking series tests call the series functions directly, to read into objects that already hold
 * data.
 */
#include "foundation/qfserialisationtypes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/tempdir.h"

namespace {

using QF::FileHandle;

FileHandle NewMemory() { return FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), ""); }

// Takes the whole buffer from its start, whatever the file position, so no Seek is needed after
// writing.
std::string BytesOf(FileHandle f) { return std::string(reinterpret_cast<const char*>(f.GetPointerConst()), f.GetSize()); }

template <typename T>
std::string Encoded(const T& value) {
  FileHandle f = NewMemory();
  QFSerialisation::Write(f, value);
  return BytesOf(f);
}

// Starts from a value-initialised T, so a field the record lacks keeps its default; the isSelected
// check below relies on that. The handle is local and ends before the caller's string does.
template <typename T>
T Decoded(const std::string& bytes) {
  FileHandle f = FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
  T value{};
  QFSerialisation::Read(f, value);
  return value;
}

TEST(QFSerialisationTypes, RecordSizesAndRoundTrips) {
  DecoratorToolManager::Arrow arrow;
  arrow.a = {1, 2, 3, 1};
  arrow.threshold_along = {0.25f, 0.75f};
  arrow.alternativeColor = {255, 254, 253, 252};
  arrow.bRadius = 0.5f;
  // Set to true so that reading back false shows the flag is left out of the record.
  arrow.isSelected = true;
  arrow.id = 41;
  DecoratorToolManager::Box box;
  box.max = {4, 5, 6, 1};
  box.edgeRadius = 0.1f;
  box.id = 7;
  LabelManager::PlacedLabelInfo label{{1, 2, 3}, "hi", 2.0f};
  OnionTrackingManager::OnionPointSeries series;
  series.m_color = {1, 2, 3};
  series.m_framePositions = {{4, {1, 1, 1}}, {2, {2, 2, 2}}};
  MeasuringToolManager::AngleAnchor angle{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 45.0f};
  MeasuringToolManager::Anchor anchor{{1, 2, 3}, 4, 5};
  CountingPointManager::ColorPoint point{{0.5f, 1.5f, 2.5f}, 3, 99};

  // A vector is a 4-byte count followed by its elements: 4 + 3 * 88 = 268 for arrows, and 4 + 3 *
  // 72 = 220 for boxes.
  EXPECT_EQ(Encoded(std::vector<DecoratorToolManager::Arrow>(3, arrow)).size(), 268u);
  EXPECT_EQ(Encoded(std::vector<DecoratorToolManager::Box>(3, box)).size(), 220u);
  // Three floats (12), the text length (4), two characters without a terminator, and the scale (4)
  // make 22.
  EXPECT_EQ(Encoded(label).size(), 22u);
  EXPECT_EQ(Encoded(series).size(), 16u + 32u);
  EXPECT_EQ(Encoded(angle).size(), 40u);
  EXPECT_EQ(Encoded(anchor).size(), 20u);
  EXPECT_EQ(Encoded(point).size(), 20u);
  // The outer count, then an inner count with two anchors of 20 bytes, then the count 0 of the
  // empty inner vector.
  EXPECT_EQ(Encoded(std::vector<std::vector<MeasuringToolManager::Anchor>>{{anchor, anchor}, {}}).size(), 4u + 4u + 40u + 4u);

  auto arrowBack = Decoded<DecoratorToolManager::Arrow>(Encoded(arrow));
  EXPECT_EQ(arrowBack.a, arrow.a);
  EXPECT_EQ(arrowBack.threshold_along, arrow.threshold_along);
  EXPECT_EQ(arrowBack.alternativeColor, arrow.alternativeColor);
  EXPECT_EQ(arrowBack.bRadius, arrow.bRadius);
  EXPECT_EQ(arrowBack.id, 41);
  EXPECT_FALSE(arrowBack.isSelected);  // not stored
  auto boxBack = Decoded<DecoratorToolManager::Box>(Encoded(box));
  EXPECT_EQ(boxBack.max, box.max);
  EXPECT_EQ(boxBack.id, 7);
  auto labelBack = Decoded<LabelManager::PlacedLabelInfo>(Encoded(label));
  EXPECT_EQ(labelBack.text, "hi");
  EXPECT_EQ(labelBack.scale, 2.0f);
  auto seriesBack = Decoded<OnionTrackingManager::OnionPointSeries>(Encoded(series));
  EXPECT_EQ(seriesBack.m_color, series.m_color);
  EXPECT_EQ(seriesBack.m_framePositions, series.m_framePositions);
  auto pointBack = Decoded<CountingPointManager::ColorPoint>(Encoded(point));
  EXPECT_EQ(pointBack.position, point.position);
  EXPECT_EQ(pointBack.uniqueID, 99);
  auto angleBack = Decoded<MeasuringToolManager::AngleAnchor>(Encoded(angle));
  EXPECT_EQ(angleBack.ref2, angle.ref2);
  EXPECT_EQ(angleBack.angle, 45.0f);

  // Field order, checked with python3 struct.
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "arrow.bin", Encoded(arrow));
  OvTest::WriteFile(dir / "label.bin", Encoded(label));
  // The '<' prefix means little-endian without alignment, so the label's scale directly follows
  // the two text bytes, at offset 18. The arrow unpacks to 22 values: indices 0-9 are floats,
  // 10-17 integers, 18-20 floats and 21 the id. A failed assert prints its traceback into out
  // through 2>&1, so the comparison below shows it.
  OvTest::WriteFile(dir / "check.py",
                    "import struct, sys\n"
                    "d = sys.argv[1] + '/'\n"
                    "a = struct.unpack('<10f8i3fi', open(d + 'arrow.bin', 'rb').read())\n"
                    "assert a[:4] == (1, 2, 3, 1) and a[8:10] == (0.25, 0.75) and a[14:18] == (255, 254, 253, 252), a\n"
                    "assert a[20] == 0.5 and a[21] == 41, a\n"
                    "assert open(d + 'label.bin', 'rb').read() == struct.pack('<3fi2sf', 1, 2, 3, 2, b'hi', 2.0)\n"
                    "print('ok')\n");
  std::string out;
  OvTest::RunCommand("/usr/bin/python3 " + (dir / "check.py").string() + " " + dir.Str() + " 2>&1", &out);
  EXPECT_EQ(out, "ok\n");
}

TEST(QFSerialisationTypes, Rasters) {
  Raster r = Raster::ConstructEmpty(Raster::R8, {2, 1, 1});
  r.GetScanLinePtr(0, 0)[0] = 0xAB;
  r.GetScanLinePtr(0, 0)[1] = 0xCD;
  std::string bytes = Encoded(r);
  // The data type comes first, 0 for R8, followed by width, height and depth.
  const int32_t header[4] = {0, 2, 1, 1};
  ASSERT_EQ(bytes.size(), 20u);  // 16 header bytes, then the padded row of 4 bytes
  EXPECT_EQ(std::memcmp(bytes.data(), header, 16), 0);
  // The explicit length 4 keeps the two zero padding bytes; without it the string would end at the
  // first zero.
  EXPECT_EQ(bytes.substr(16), std::string("\xAB\xCD\0\0", 4));
  Raster back = Decoded<Raster>(bytes);
  EXPECT_TRUE(back.Valid());
  EXPECT_EQ(back.GetSize(), glm::ivec3(2, 1, 1));
  EXPECT_EQ(back.GetScanLinePtr(0, 0)[1], 0xCD);
  EXPECT_EQ(Encoded(std::vector<Raster>{r, r}).size(), 4u + 2 * r.size());

  // Patches a copy, so each bad input differs from the good bytes in one integer only.
  auto withInt = [&](size_t offset, int32_t v) {
    std::string b = bytes;
    std::memcpy(b.data() + offset, &v, 4);
    return b;
  };
  // A negative width, a height of 1073741824 with only 4 data bytes behind it, and a row cut to 2
  // of its 4 bytes.
  for (const std::string& bad : {withInt(4, -2), withInt(8, 1 << 30), bytes.substr(0, 18)}) {
    try {
      Decoded<Raster>(bad);
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
      // Compares the full text, so the number inside the message is part of what must stay the
      // same.
      EXPECT_STREQ(e.what(), "IO Error. Failed on ReadInt in QFSerialisation line 191");
    }
  }
}

using Series = OnionTrackingManager::OnionPointSeries;
using SeriesMap = std::map<int, Series>;

TEST(QFSerialisationTypes, TrackingSeriesRecords) {
  Series red;
  red.m_color = glm::ivec3(255, 0, 0);
  FileHandle f = NewMemory();
  QFSerialisation::WriteOnionPointSeries(f, red);
  // Red 255 is the bytes FF 00 00 00; the other two colour components and the position count 0
  // supply the remaining 12 zeros.
  EXPECT_EQ(BytesOf(f), std::string("\xFF", 1) + std::string(15, '\0'));
  red.m_framePositions = {{9, glm::vec3(1, 2, 3)}, {-2, glm::vec3(4, 5, 6)}};
  f = NewMemory();
  QFSerialisation::WriteOnionPointSeries(f, red);
  const std::string two = BytesOf(f);
  ASSERT_EQ(two.size(), 48u);
  int32_t first = 0;
  // Offset 16 skips the colour (12) and the count (4) and lands on the first frame number.
  std::memcpy(&first, two.data() + 16, 4);
  EXPECT_EQ(first, -2) << "frames in ascending order";

  // A record naming frame 3 twice keeps the second position; positions already held stay.
  f = NewMemory();
  // Built by hand, because a map cannot hold frame 3 twice and so the series writer could not
  // produce this record.
  QFSerialisation::Write(f, glm::ivec3(1, 2, 3));
  QFSerialisation::Write(f, int32_t(2));
  for (float x : {1.0f, 2.0f}) {
    QFSerialisation::Write(f, int32_t(3));
    QFSerialisation::Write(f, glm::vec3(x));
  }
  // Writing leaves the position at the end, so the file is rewound before it is read.
  f.Seek(0);
  Series read;
  read.m_framePositions[7] = glm::vec3(7);
  QFSerialisation::ReadOnionPointSeries(f, read);
  EXPECT_EQ(read.m_framePositions, (std::map<int, glm::vec3>{{3, glm::vec3(2)}, {7, glm::vec3(7)}}));
  EXPECT_EQ(read.m_color, glm::ivec3(1, 2, 3));

  // A map of series 2 read into {1, 2}: 1 stays, 2 is replaced and loses its grab handle.
  SeriesMap held;
  held[1].m_color = glm::ivec3(1);
  held[1].m_isGrabHandleDirty = false;
  held[2].m_color = glm::ivec3(2);
  held[2].m_framePositions[5] = glm::vec3(5);
  held[2].m_grabHandle = std::shared_ptr<InteractiveObject>(
      reinterpret_cast<InteractiveObject*>(&held), [](InteractiveObject*) {});
  held[2].m_isGrabHandleDirty = false;
  SeriesMap sent;
  sent[2].m_color = glm::ivec3(0, 0, 9);
  sent[2].m_framePositions[6] = glm::vec3(6);
  f = NewMemory();
  QFSerialisation::WriteOnionSeriesMap(f, sent);
  f.Seek(0);
  QFSerialisation::ReadOnionSeriesMap(f, held);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[1].m_color, glm::ivec3(1));
  EXPECT_FALSE(held[1].m_isGrabHandleDirty);
  EXPECT_EQ(held[2].m_color, glm::ivec3(0, 0, 9));
  // Frame 5 is gone: the map reader replaces a series it receives, whereas ReadOnionPointSeries
  // above merged positions into the existing one.
  EXPECT_EQ(held[2].m_framePositions, (std::map<int, glm::vec3>{{6, glm::vec3(6)}}));
  EXPECT_EQ(held[2].m_grabHandle, nullptr);
  EXPECT_TRUE(held[2].m_isGrabHandleDirty);

  // Count 0 changes nothing; a count its entries cannot fill is refused before reading.
  for (int32_t count : {0, 1 << 20}) {
    f = NewMemory();
    QFSerialisation::Write(f, count);
    f.Seek(0);
    if (count == 0) {
      QFSerialisation::ReadOnionSeriesMap(f, held);
      EXPECT_EQ(held.size(), 2u);
    } else {
      EXPECT_THROW(QFSerialisation::ReadOnionSeriesMap(f, held), std::runtime_error);
    }
  }
}

}  // namespace
