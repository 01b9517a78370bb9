// Multivariate data sets: what each column kind accepts, the extremes, and the stored layout
// read back from a real database (rows renumbered by position, damaged values refused).
#include "foundation/multivariatedata/mvddataset.h"

#include <gtest/gtest.h>

#include <limits>

#include "projectfileio/dbaccessor.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// A refused text is stored as this lowest float, which is also where a float column's maximum
// starts. The minimum starts at kHighest, so a column holding only refused values reports a
// maximum below its minimum.
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr float kHighest = std::numeric_limits<float>::max();

TEST(MVDColumn, AcceptedTextsAndExtremes) {
  struct Case {
    const char* text;
    bool accepted;
    float value;
  };
  // A decimal point needs a digit after it but none before it: "5." is refused while "-.5" gives
  // -0.5.
  const Case cases[] = {{"", false, 0},          {"abc", false, 0},    {"1e5", true, 1e5f},
                        {"5.", false, 0},        {"-.5", true, -0.5f}, {"+3", true, 3.0f},
                        {"0012.50", true, 12.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MVD::FloatColumn column;
    column.AddValue("0", c.text);
    EXPECT_EQ(column.m_values.at("0"), c.accepted ? c.value : kLowest);
    EXPECT_EQ(column.GetMax(), c.accepted ? c.value : kLowest);
    EXPECT_EQ(column.GetMin(), c.accepted ? c.value : kHighest);
    // The integer view cuts off the fraction, so 12.5 reads as 12 and -0.5 as 0. A refused value
    // reads as the smallest int32_t.
    EXPECT_EQ(column.GetValue("0"),
              c.accepted ? int32_t(c.value) : std::numeric_limits<int32_t>::min());
  }
  MVD::IntColumn ints;
  // An empty integer column reports 0 for both limits, unlike a float column, which keeps its
  // start values.
  EXPECT_EQ(ints.GetMax(), 0.0f);
  EXPECT_EQ(ints.GetMin(), 0.0f);
  ints.AddValue("0", "1.5");
  ints.AddValue("1", "-7");
  // "1.5" is refused here rather than cut to 1, and the refused row stays out of the minimum,
  // which is -7.
  EXPECT_EQ(ints.GetValue("0"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ints.GetMin(), -7.0f);
  EXPECT_THROW(ints.GetValue("2"), std::out_of_range);

  MVD::TextColumn texts;
  for (const char* text : {"red", "blue", "red"})
    texts.AddValue(std::to_string(texts.GetRowCount()), text);
  // A category's number is its count of occurrences less one, not an identifier: "red" occurs
  // twice and gets 1, "blue" once and gets 0.
  EXPECT_EQ(texts.m_categories, (std::map<std::string, int32_t>{{"blue", 0}, {"red", 1}}));
  EXPECT_EQ(texts.GetMin(), 0.0f);
  EXPECT_EQ(texts.GetMax(), 1.0f);
  EXPECT_THROW(texts.GetValue("0"), std::invalid_argument);
  texts.Clear();
  EXPECT_EQ(texts.GetRowCount(), 0u);
  EXPECT_TRUE(texts.m_categories.empty());
  EXPECT_EQ(texts.m_max, kLowest);
}

class MVDStorage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir.Path() / "db")); }
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
};

TEST_F(MVDStorage, StoredSetsReadBackByRowPosition) {
  std::vector<std::shared_ptr<MVD::Column>> columns = {std::make_shared<MVD::FloatColumn>(),
                                                       std::make_shared<MVD::TextColumn>()};
  columns[0]->SetName("size");
  columns[1]->SetName("kind");
  MVD::DataSet cells("cells", columns);
  // Twelve rows are needed because text order and number order of the keys agree up to ten, and
  // the renumbering would not show.
  for (int row = 0; row < 12; ++row)
    cells.AddRow(std::to_string(row), {std::to_string(row) + ".5", row % 2 ? "odd" : "even"});
  EXPECT_TRUE(cells.IsChanged());
  ASSERT_TRUE(MVD::WriteDataSet(m_db, m_db.ExperimentKey("multivariateData::cells"), cells));

  const MVD::DataSet read = MVD::Loader::LoadDataSet(m_db, "cells");
  EXPECT_FALSE(read.IsChanged());
  EXPECT_EQ(read.GetName(), "cells");
  EXPECT_EQ(read.GetColumnTypes(), (std::vector<int32_t>{MVD::Float, MVD::Text}));
  ASSERT_EQ(read.GetColumns().size(), 2u);
  // The static casts rely on the column types compared just above.
  const auto& size = static_cast<const MVD::FloatColumn&>(*read.GetColumns()[0]);
  const auto& kind = static_cast<const MVD::TextColumn&>(*read.GetColumns()[1]);
  EXPECT_EQ(size.GetName(), "size");
  EXPECT_EQ(size.GetMax(), 11.5f);
  EXPECT_EQ(size.GetMin(), 0.5f);
  // Written in key order (0, 1, 10, 11, 2, ...), read back by position: row 2 holds row 10's
  // values, in both columns alike.
  EXPECT_EQ(size.m_values.at("2"), 10.5f);
  EXPECT_EQ(kind.m_values.at("2"), "even");
  EXPECT_EQ(size.m_values.at("4"), 2.5f);
  EXPECT_EQ(kind.m_categories, (std::map<std::string, int32_t>{{"even", 5}, {"odd", 5}}));

  // Absent: the default; cut anywhere: the serialisation error.
  EXPECT_TRUE(MVD::Loader::LoadDataSet(m_db, "other").GetColumns().empty());
  const std::string bytes = MVD::Serialise(cells);
  // The cuts start at 0 and step by seven bytes, each leaving a strict prefix of the record.
  for (size_t cut = 0; cut < bytes.size(); cut += 7)
    EXPECT_THROW(MVD::Parse(bytes.substr(0, cut)), std::runtime_error) << cut;
}

}  // namespace
