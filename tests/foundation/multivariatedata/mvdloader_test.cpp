// The CSV loader into a real project database: typing, names, skipped and short lines,
// empty lines, refusals, and the stored record as python3-plyvel and struct read it.
#include "foundation/multivariatedata/mvdloader.h"

#include <gtest/gtest.h>

#include "foundation/multivariatedata/mvddataset.h"
#include "projectfileio/dbaccessor.h"
#include "support/boxcapture.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// The members are destroyed in reverse order, so the database goes before the directory that holds
// its files.
class MVDLoaderTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
  }
  // Imports `text` as "<name>.csv"; the stored data set and count come back through the
  // out parameters.
  bool Import(const std::string& text, MVD::DataSet& set, int32_t& count,
              const std::string& name = "cells") {
    const std::filesystem::path file = m_dir / (name + ".csv");
    OvTest::WriteFile(file, text);
    const bool ok = MVD::Loader::IngestFromCSV(m_db, file.string(), true);
    // The set is read back from the database rather than taken from the importer, so after a
    // refused import under a new name it is the default, empty set.
    set = MVD::Loader::LoadDataSet(m_db, name);
    std::string bytes;
    // The count has one key for the whole experiment, without the set's name, so a later import
    // overwrites it. -1 stands for a record that is absent or not four bytes long.
    count = m_db.Get(m_db.ExperimentKey("mvdCount"), bytes) && bytes.size() == 4
                ? *reinterpret_cast<const int32_t*>(bytes.data())
                : -1;
    return ok;
  }
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
};

std::vector<std::string> Keys(const MVD::DataSet& set, size_t column) {
  return set.GetColumns().at(column)->GetKeys();
}

TEST_F(MVDLoaderTest, TypesNamesAndRows) {
  MVD::DataSet set;
  int32_t count = 0;
  ASSERT_TRUE(Import("x, y ,z\n1,2,3", set, count));
  ASSERT_EQ(set.GetColumns().size(), 3u);
  EXPECT_EQ(set.GetName(), "cells");
  for (size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(set.GetColumns()[j]->GetType(), MVD::Float);
    // The second header is " y ", so a match with "y" shows that blanks around a name are dropped.
    EXPECT_EQ(set.GetColumns()[j]->GetName(), std::string(1, char('x' + j)));
  }
  EXPECT_EQ(count, 1);

  // The over-long line is skipped but uses up its position.
  ASSERT_TRUE(Import("a,b,c\n1,2,3\n4,5,6,7\n8,9,10", set, count));
  EXPECT_EQ(Keys(set, 0), (std::vector<std::string>{"0", "1"}));  // renumbered by position
  // Three data lines less the skipped one give 2.
  EXPECT_EQ(count, 2);
  std::string bytes;
  ASSERT_TRUE(m_db.Get(m_db.ExperimentKey("mvdCount"), bytes));
  // The explicit length is needed because a string built from the bare literal would end at its
  // first zero byte. The count 2 is stored as four bytes, lowest first.
  EXPECT_EQ(bytes, std::string("\x02\x00\x00\x00", 4));

  // CR LF and a final line break add nothing; empty lines are no rows.
  MVD::DataSet lf, crlf;
  int32_t lfCount = 0, crlfCount = 0;
  ASSERT_TRUE(Import("a,b,c\n1,red,3\n\n2,blue,4\n", lf, lfCount, "lf"));
  ASSERT_TRUE(Import("a,b,c\r\n1,red,3\r\n\r\n2,blue,4\r\n", crlf, crlfCount, "crlf"));
  EXPECT_EQ(lfCount, 2);
  EXPECT_EQ(crlfCount, 2);
  EXPECT_EQ(lf.GetColumns()[1]->GetCategories(), crlf.GetColumns()[1]->GetCategories());
  EXPECT_EQ(lf.GetColumns()[1]->GetCategories().count(""), 0u);

  // Exponents type and store as numbers; a short line fills the leading columns.
  ASSERT_TRUE(Import("a,b,c\n1,abc,1e-5\n2,def", set, count));
  // The first data line settles the types: "1" and "1e-5" make float columns, "abc" a text column.
  EXPECT_EQ(set.GetColumns()[0]->GetType(), MVD::Float);
  EXPECT_EQ(set.GetColumns()[1]->GetType(), MVD::Text);
  EXPECT_EQ(set.GetColumns()[2]->GetType(), MVD::Float);
  // Columns may differ in length: "2,def" ends before the third column, which keeps key "0" alone,
  // yet the line still counts as a row.
  EXPECT_EQ(Keys(set, 2), std::vector<std::string>{"0"});
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(Import("a,b,c\n1e5,2,3", set, count));
  EXPECT_EQ(static_cast<MVD::FloatColumn&>(*set.GetColumns()[0]).m_values.at("0"), 100000.0f);
  // An empty first piece types a float column.
  ASSERT_TRUE(Import("a,b,c\n1,,3", set, count));
  EXPECT_EQ(set.GetColumns()[1]->GetType(), MVD::Float);
}

TEST_F(MVDLoaderTest, RefusalsAndEmptyFiles) {
  MVD::DataSet set;
  int32_t count = 0;
  {
    OvTest::BoxCapture boxes;
    // Three header names are not enough, since the first data line has two pieces and is refused.
    // A later short line, by contrast, is accepted.
    EXPECT_FALSE(Import("a,b,c\n1,2", set, count, "narrow"));
    EXPECT_TRUE(boxes.Contains("CSV must contain at least 3 columns, delimited by commas."));
    EXPECT_TRUE(set.GetColumns().empty());
    // -1 shows that a refused import leaves the count unwritten, whereas the empty files below
    // succeed and store 0.
    EXPECT_EQ(count, -1);
  }
  for (const char* text : {"a,b,c", "a,b,c\n", ""}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Import(text, set, count, "empty"));
    EXPECT_TRUE(set.GetColumns().empty());
    EXPECT_EQ(count, 0);
  }
  OvTest::LogCapture log;
  // Called directly because Import would first create the file that has to be absent.
  EXPECT_FALSE(MVD::Loader::IngestFromCSV(m_db, (m_dir / "none.csv").string(), true));
  EXPECT_TRUE(log.Contains(
      "W: Path provided to MVD::Loader::IngestFromCSV could not be used to open file."));
  EXPECT_TRUE(log.Contains("File:sources/foundation/multivariatedata/mvdloader"));
}

TEST_F(MVDLoaderTest, PlyvelReadsTheStoredLayout) {
  MVD::DataSet set;
  int32_t count = 0;
  ASSERT_TRUE(Import("Area,Name,Depth\n12.5,cell 4,3\n-1,cell 5,7\n2,cell 4,x", set, count));
  // LevelDB lets one process at a time open a database, so it must be closed before the script can
  // read it.
  m_db.Close();
  // The script walks the record from front to back, little-endian: each text is a four-byte length
  // and its bytes, and each column is a name, a value count, the values, the maximum, the minimum
  // and then the categories. A change to the stored order must be made here too.
  const std::string script = R"(
import plyvel, struct, sys
db = plyvel.DB(sys.argv[1])
data = db.get(b'default::multivariateData::cells')
pos = 0
def take(fmt):
    global pos
    v = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return v[0]
def text():
    global pos
    n = take('i'); s = data[pos:pos + n].decode(); pos += n
    return s
n = take('i'); name = text(); types = [take('i') for _ in range(take('i'))]
print(n, name, types)
for t in types:
    column = text(); m = take('i')
    values = [take('f') if t == 0 else take('i') if t == 1 else text() for _ in range(m)]
    high = take('f'); low = take('f')
    categories = [(text(), take('i')) for _ in range(take('i'))]
    print(column, values, high, low, categories)
print('end', pos == len(data), struct.unpack('<i', db.get(b'default::mvdCount'))[0])
)";
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote((m_dir / "db").string()),
                               &out),
            0);
  // The "x" under Depth is stored as the lowest float, which Python prints as a double, but the
  // minimum remains 3.0. "end True" shows that no bytes are left over after the last column.
  EXPECT_EQ(out,
            "3 cells [0, 2, 0]\n"
            "Area [12.5, -1.0, 2.0] 12.5 -1.0 []\n"
            "Name ['cell 4', 'cell 5', 'cell 4'] 1.0 0.0 [('cell 4', 1), ('cell 5', 0)]\n"
            "Depth [3.0, 7.0, -3.4028234663852886e+38] 7.0 3.0 []\n"
            "end True 3\n");
}

}  // namespace
