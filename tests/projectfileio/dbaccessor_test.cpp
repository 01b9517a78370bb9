// The project database accessor over a real LevelDB database, checked from outside with
// python3-plyvel: experiment ranges, the copies, refusals of names and over-long keys, and
// neutral answers of a closed accessor.
#include <gtest/gtest.h>
#include <json/value.h>

#include <sys/stat.h>

#include <filesystem>

#include <functional>
#include <map>
#include <string>

#include "projectfileio/dbaccessor.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using ProjectIO::DBAccessor;
using Records = std::map<std::string, std::string>;

// The serialised text of a registration: int32 length, then the bytes.
std::string Text(const std::string& s) {
  std::string bytes(4, '\0');
  uint32_t n = static_cast<uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 255);
  return bytes + s;
}

class DBAccessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() { ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db")); }
  void Fill(const Records& records) {
    for (const auto& [key, value] : records) ASSERT_TRUE(m_db.Put(key, value));
  }
  // Closes the database, reads it with plyvel, and opens it again.
  Records Dump() {
    m_db.Close();
    Records records = OvTest::DumpLevelDB(m_dir / "db");
    Open();
    return records;
  }

  OvTest::TempDir m_dir;
  DBAccessor m_db;
};

TEST(DBAccessorState, NewAccessorIsEmptyAndAnswersNeutrally) {
  DBAccessor db;
  EXPECT_EQ(db.GetCurrentExperiment(), "default");
  EXPECT_TRUE(db.GetPath().empty());
  EXPECT_FALSE(db.IsOpen());
  std::string value = "kept";
  EXPECT_FALSE(db.Get("k", value));
  EXPECT_EQ(value, "kept");
  EXPECT_FALSE(db.Put("k", "v"));
  EXPECT_FALSE(db.DeletePrefix("k"));
  EXPECT_FALSE(db.DeleteExperimentKey("k"));
  EXPECT_FALSE(db.DeleteExperiment("a"));
  EXPECT_FALSE(db.CopyExperiment("a", "b"));
  EXPECT_FALSE(db.CopyAnnotations("p", "a", "b"));
  EXPECT_FALSE(db.HasExperiment("default"));
  EXPECT_FALSE(db.NewPrefixIterator("").Valid());
}

TEST_F(DBAccessorTest, ANewStoreIsTheOwnersAloneWhateverTheUmaskAndAnOldOneKeepsItsModes) {
  // Made under a permissive umask: the folder 0700, every file in it 0600.
  const mode_t saved = umask(0);
  DBAccessor fresh;
  const bool opened = OvTest::OpenNewDB(fresh, m_dir / "fresh");
  umask(saved);
  ASSERT_TRUE(opened);
  struct stat info {};
  ASSERT_EQ(stat((m_dir / "fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir / "fresh")) {
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 2u);
  // What LevelDB writes later is behind the folder's mode.
  ASSERT_TRUE(fresh.Put("k", "v"));
  fresh.Close();
  // A store its owner opened to the group stays so.
  ASSERT_EQ(chmod((m_dir / "fresh").c_str(), 0750), 0);
  ASSERT_TRUE(OvTest::OpenNewDB(fresh, m_dir / "fresh"));
  ASSERT_EQ(stat((m_dir / "fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
}

TEST_F(DBAccessorTest, CopiesShareTheStateAndCloseKeepsThePath) {
  DBAccessor copy = m_db;
  ASSERT_TRUE(copy.Put("x", "1"));
  std::string value;
  EXPECT_TRUE(m_db.Get("x", value));
  EXPECT_EQ(value, "1");
  copy.Close();
  EXPECT_FALSE(m_db.IsOpen());
  EXPECT_EQ(m_db.GetPath(), (m_dir / "db").string());
  Open();
}

TEST_F(DBAccessorTest, AHandleWithItsOwnExperimentSharesOnlyTheDatabase) {
  m_db.AddExperiment("a");
  m_db.AddExperiment("b");
  m_db.SetExperiment("a");
  DBAccessor own = m_db.WithOwnExperiment();
  DBAccessor ownCopy = own;
  EXPECT_EQ(own.GetCurrentExperiment(), "a");
  // Selections stay on their side: the others' on theirs, the handle's (and its copies') on
  // its own.
  m_db.SetExperiment("b");
  EXPECT_EQ(own.GetCurrentExperiment(), "a");
  own.WriteInt("n", 7);
  EXPECT_EQ(m_db.ReadInt("n", -1), -1);
  ownCopy.SetExperiment("b");
  EXPECT_EQ(own.GetCurrentExperiment(), "b");
  m_db.SetExperiment("a");
  EXPECT_EQ(ownCopy.GetCurrentExperiment(), "b");
  EXPECT_EQ(m_db.ReadInt("n", -1), 7) << "a::n, written through the handle";
  // One database: closing through either closes it for both, and the path is the same.
  EXPECT_EQ(own.GetPath(), m_db.GetPath());
  m_db.Close();
  EXPECT_FALSE(own.IsOpen());
  EXPECT_FALSE(own.Put("x", "1"));
  Open();
  EXPECT_TRUE(own.IsOpen());
  const Records records = Dump();
  EXPECT_EQ(records.count("a::n"), 1u);
  EXPECT_EQ(records.count("b::n"), 0u);
}

// The store of every data-loss case: experiments a, ab and b, records of neighbours whose
// names begin alike, and a project-wide record.
const Records kStart = {
    {"::dirs::a", Text("a")}, {"::dirs::ab", Text("ab")},
    {"::dirs::b", Text("b")}, {"a::k", "A"},
    {"ab::k", "AB"},          {"b::x", "BX"},
    {"b2::y", "B2"},          {"bob::z", "BOB"},
    {"blockHash", Text("h")},
};

struct ChangeCase {
  const char* name;
  std::function<bool(DBAccessor&)> op;
  Records removed;
  Records added;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class DataLossMends : public DBAccessorTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(DataLossMends, ChangeExactlyTheirOwnRange) {
  const ChangeCase& c = GetParam();
  Fill(kStart);
  EXPECT_TRUE(c.op(m_db));
  Records want = kStart;
  for (const auto& [key, value] : c.removed) want.erase(key);
  for (const auto& [key, value] : c.added) want[key] = value;
  EXPECT_EQ(Dump(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataLossMends,
    ::testing::Values(ChangeCase{"DeleteExperiment",
                                 [](DBAccessor& db) { return db.DeleteExperiment("a"); },
                                 {{"a::k", ""}, {"::dirs::a", ""}},
                                 {}},
                      ChangeCase{"CopyExperimentBareNames",
                                 [](DBAccessor& db) { return db.CopyExperiment("ab", "b"); },
                                 {{"b::x", ""}},
                                 {{"b::k", "AB"}}},
                      ChangeCase{"CopyExperimentPrefixes",
                                 [](DBAccessor& db) { return db.CopyExperiment("ab::", "b::"); },
                                 {{"b::x", ""}},
                                 {{"b::k", "AB"}}},
                      ChangeCase{"CopyExperimentOntoItself",
                                 [](DBAccessor& db) { return db.CopyExperiment("b", "b::"); },
                                 {},
                                 {}},
                      ChangeCase{"CopyAnnotationsOntoItself",
                                 [](DBAccessor& db) { return db.CopyAnnotations("p", "b", "b"); },
                                 {},
                                 {}},
                      ChangeCase{"CopyAnnotationsOfOneFamily",
                                 [](DBAccessor& db) { return db.CopyAnnotations("k", "a", "b"); },
                                 {},
                                 {{"b::k", "A"}}},
                      ChangeCase{"DeletePrefixIsRaw",
                                 [](DBAccessor& db) { return db.DeletePrefix("b"); },
                                 {{"b::x", ""}, {"b2::y", ""}, {"bob::z", ""}, {"blockHash", ""}},
                                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBAccessorTest, CopyAnnotationsReplacesTheTargetFamily) {
  Fill({{"a::countingPoints::0", "P0"},
        {"a::countingPoints::1", "P1"},
        {"a::countUniqueID", "U"},
        {"a::other", "O"},
        {"b::countingPoints::7", "OLD"},
        {"b::keep", "K"}});
  ASSERT_TRUE(m_db.CopyAnnotations("countingPoints", "a", "b"));
  Records got = Dump();
  EXPECT_EQ(got["b::countingPoints::0"], "P0");
  EXPECT_EQ(got["b::countingPoints::1"], "P1");
  EXPECT_EQ(got.count("b::countingPoints::7"), 0u);
  EXPECT_EQ(got.count("b::countUniqueID"), 0u);
  EXPECT_EQ(got["b::keep"], "K");
  EXPECT_EQ(got["a::countingPoints::0"], "P0");
  // The prefix is plain: "count" takes both families.
  ASSERT_TRUE(m_db.CopyAnnotations("count", "a", "c"));
  got = Dump();
  EXPECT_EQ(got["c::countUniqueID"], "U");
  EXPECT_EQ(got["c::countingPoints::1"], "P1");
  EXPECT_EQ(got.count("c::other"), 0u);
}

TEST_F(DBAccessorTest, RefusedNamesTouchNothingAndAreLogged) {
  Fill(kStart);
  const Records before = Dump();
  struct Refusal {
    std::function<bool(DBAccessor&)> op;
    std::string name;
  };
  const Refusal refusals[] = {
      {[](DBAccessor& db) { return db.CopyExperiment("a:b", "c"); }, "a:b"},
      {[](DBAccessor& db) { return db.CopyExperiment("a", ""); }, ""},
      {[](DBAccessor& db) { return db.CopyExperiment("::", "a"); }, ""},
      {[](DBAccessor& db) { return db.DeleteExperiment(""); }, ""},
      {[](DBAccessor& db) { return db.DeleteExperiment("a:"); }, "a:"},
      {[](DBAccessor& db) { return db.CopyAnnotations("k", "a", "b:"); }, "b:"},
      {[](DBAccessor& db) { return db.CopyAnnotations("k", "", "b"); }, ""},
  };
  for (const Refusal& r : refusals) {
    OvTest::LogCapture log;
    EXPECT_FALSE(r.op(m_db));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: Experiment name \"" + r.name +
                                                    "\" refused: empty or containing ':'"});
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(DBAccessorTest, KeysOverTheLimitAreRefusedWhole) {
  const std::string stored(1023, 'k');
  const std::string refused(1024, 'k');
  ASSERT_TRUE(m_db.Put(stored, "v"));
  OvTest::LogCapture log;
  EXPECT_FALSE(m_db.Put(refused, "w"));
  std::string value = "default";
  EXPECT_FALSE(m_db.Get(refused, value));
  EXPECT_EQ(value, "default");
  EXPECT_FALSE(m_db.DeletePrefix(refused));
  EXPECT_FALSE(m_db.NewPrefixIterator(refused).Valid());
  // A copy whose new keys would grow past the limit writes nothing at all.
  ASSERT_TRUE(m_db.Put("a::" + std::string(1018, 'r'), "long"));
  ASSERT_TRUE(m_db.Put("bbbb::x", "keep"));
  EXPECT_FALSE(m_db.CopyExperiment("a", "bbbb"));
  const std::string line = "E: Project database key refused: 1024 characters, at most 1023";
  for (const std::string& got : log.Lines()) EXPECT_EQ(got, line);
  EXPECT_EQ(log.Lines().size(), 5u);
  Records got = Dump();
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got[stored], "v");
  EXPECT_EQ(got["bbbb::x"], "keep");
}

TEST_F(DBAccessorTest, JsonRecordsThatDoNotReadGiveNull) {
  // A record nested past JsonCpp's own limit (1,000) made its reader throw out of the
  // caller (loading a mesh review).
  const struct {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"an object", R"({"meshReview": {"a": 1}})", true},
      {"nested 2,000 deep",
       "{\"meshReview\": " + std::string(2000, '[') + std::string(2000, ']') + "}", false},
      {"not JSON", "{broken", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_db.Put("r", c.text));
    Json::Value value(7);
    EXPECT_EQ(m_db.ReadJson("r", value), c.read);
    EXPECT_EQ(value.isNull(), !c.read);
  }
}

TEST_F(DBAccessorTest, PrefixWalkStopsAtTheFirstForeignKey) {
  Fill({{"p", "0"}, {"p::1", "1"}, {"p::2", ""}, {"p:", "x"}, {"q::1", "q"}, {"o::", "o"}});
  std::vector<std::string> keys;
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator("p::"); it.Valid(); it.Next())
    keys.push_back(it.GetKey() + (it.IsValueEmpty() ? "(empty)" : ""));
  EXPECT_EQ(keys, (std::vector<std::string>{"p::1", "p::2(empty)"}));
}

TEST_F(DBAccessorTest, CopyRecordsFromAnotherDatabase) {
  OvTest::TempDir otherDir;
  DBAccessor other;
  ASSERT_TRUE(OvTest::OpenNewDB(other, otherDir / "db"));
  ASSERT_TRUE(other.Put("e::renders::R::u", "1"));
  ASSERT_TRUE(other.Put("e::rendersX", "2"));
  ASSERT_TRUE(other.Put("f::renders::R::u", "3"));
  Fill({{"e::renders::old", "0"}, {"e::palette", "p"}});
  ASSERT_TRUE(m_db.CopyRecordsFrom("renders", "e", other));
  // One shared database: nothing to copy, nothing deleted.
  ASSERT_TRUE(m_db.CopyRecordsFrom("renders", "e", DBAccessor(m_db)));
  EXPECT_EQ(Dump(),
            (Records{{"e::renders::R::u", "1"}, {"e::rendersX", "2"}, {"e::palette", "p"}}));
}

TEST_F(DBAccessorTest, ExperimentsAreRegisteredSelectedAndRemembered) {
  m_db.AddExperiment("default");
  m_db.AddExperiment("b");
  m_db.SetExperiment("b");
  m_db.WriteInt("x", 1);
  m_db.SetExperiment("nope");
  EXPECT_EQ(m_db.GetCurrentExperiment(), "b");
  Records got = Dump();
  EXPECT_EQ(OvTest::Hex(got["b::x"]), "01 00 00 00");
  EXPECT_EQ(OvTest::Hex(got["currentExp"]), "01 00 00 00 62");
  EXPECT_EQ(OvTest::Hex(got["::dirs::b"]), "01 00 00 00 62");
  // A fresh accessor starts at "default" in memory but reads the stored choice.
  m_db.Close();
  DBAccessor fresh;
  fresh.SetPath((m_dir / "db").string());
  ASSERT_TRUE(fresh.Open(leveldb::Options()).ok());
  EXPECT_EQ(fresh.GetCurrentExperiment(), "default");
  EXPECT_EQ(fresh.GetStoredExperiment(), "b");
  EXPECT_EQ(fresh.GetDirectories(), (std::vector<std::string>{"b", "default"}));
  EXPECT_EQ(fresh.ReadInt("x", 7), 7);
  fresh.SetExperiment("b");
  EXPECT_EQ(fresh.ReadInt("x", 7), 1);
  fresh.Close();
  Open();
}

TEST_F(DBAccessorTest, RefusedRegistrationsLeaveTheStoreAsItWas) {
  Fill(kStart);
  const Records before = Dump();
  for (const char* name : {"", "a:b", "::"}) {
    OvTest::LogCapture log;
    m_db.AddExperiment(name);
    EXPECT_TRUE(log.Contains("refused: empty or containing ':'")) << name;
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(DBAccessorTest, TypedRecordsAndListings) {
  EXPECT_EQ(m_db.ReadVec3("v", {7, 8, 9}), glm::vec3(7, 8, 9));
  m_db.WriteVec3("v", {1, 2, 3});
  EXPECT_EQ(m_db.ReadVec3("v", {7, 8, 9}), glm::vec3(1, 2, 3));
  EXPECT_EQ(m_db.GetSerialised("s", "dflt"), "dflt");
  m_db.PutSerialised("s", "text");
  EXPECT_EQ(m_db.GetSerialised("s", "dflt"), "text");
  ASSERT_TRUE(m_db.Put("default::short", std::string(3, '\x01')));
  EXPECT_EQ(m_db.ReadInt("short", -5), -5);
  ASSERT_TRUE(m_db.Put("v3", std::string(11, '\0')));
  EXPECT_THROW(m_db.ReadVec3("v3", {}), std::runtime_error);

  m_db.PutSerialised("l::1", "one");
  ASSERT_TRUE(m_db.Put("l::2", ""));
  m_db.PutSerialised("l::3", "three");
  std::vector<std::pair<std::string, std::string>> entries{{"stale", "x"}};
  EXPECT_TRUE(m_db.ListEntries("l::", entries));
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, std::string>>{{"l::1", "one"}, {"l::3", "three"}}));
  EXPECT_TRUE(m_db.ListEntries("none::", entries));
  EXPECT_TRUE(entries.empty());
  // The iterator's value handle reads the stored bytes in place.
  ProjectIO::DBIterator it = m_db.NewPrefixIterator("l::1");
  ASSERT_TRUE(it.Valid());
  QF::FileHandle value = it.GetValueAsFile();
  EXPECT_EQ(value.GetSize(), 7u);
  EXPECT_TRUE(value.GetPath().empty());
}

TEST_F(DBAccessorTest, SerialisedValuesOfAnyLayout) {
  m_db.PutSerialised("m::2", std::pair<int64_t, int32_t>(-2, 7));
  m_db.PutSerialised("m::1", std::pair<int64_t, int32_t>(1, 3));
  ASSERT_TRUE(m_db.Put("m::3", ""));
  m_db.PutSerialised("v", glm::vec3(1, 2, 3));
  m_db.PutSerialised("t", "text");  // a text keeps the text form
  const Records got = Dump();
  EXPECT_EQ(OvTest::Hex(got.at("m::2")), "FE FF FF FF FF FF FF FF 07 00 00 00");
  EXPECT_EQ(OvTest::Hex(got.at("v")), "00 00 80 3F 00 00 00 40 00 00 40 40");
  EXPECT_EQ(got.at("t"), Text("text"));

  std::vector<std::pair<std::string, std::pair<int64_t, int32_t>>> entries{{"stale", {0, 0}}};
  EXPECT_TRUE(m_db.ListSerialised("m::", entries));
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::pair<int64_t, int32_t>>>{
                         {"m::1", {1, 3}}, {"m::2", {-2, 7}}}));
  ASSERT_TRUE(m_db.Put("m::4", std::string(11, '\0')));
  EXPECT_THROW(m_db.ListSerialised("m::", entries), std::runtime_error);
}

TEST_F(DBAccessorTest, WriteBatchesReachTheDatabaseWholeOrNotAtAll) {
  const Records start = {{"::dirs::default", Text("default")},
                         {"default::edge::1-2", "e12"},
                         {"default::edge::2-3", "e23"},
                         {"default::edges", "kept"},
                         {"other::edge::1-2", "kept"}};
  Fill(start);
  {
    // Deleting a family and writing it anew; a put after the deletion of its key stays.
    ProjectIO::DBWriteBatch batch;
    ASSERT_TRUE(m_db.DeleteExperimentPrefix("edge::", batch));
    batch.Put("default::edge::1-2", "new");
    batch.PutSerialised("default::edge::5-6", std::pair<int64_t, int64_t>(5, 6));
    EXPECT_EQ(Dump(), start);  // nothing before the write
    ASSERT_TRUE(m_db.Write(batch));
    Records want = start;
    want.erase("default::edge::2-3");
    want["default::edge::1-2"] = "new";
    want["default::edge::5-6"] = std::string("\x05\0\0\0\0\0\0\0\x06\0\0\0\0\0\0\0", 16);
    EXPECT_EQ(Dump(), want);
    // A written batch is empty and can be used again.
    batch.Put("default::x", "1");
    ASSERT_TRUE(m_db.Write(batch));
    EXPECT_EQ(Dump().size(), want.size() + 1);
  }
  const Records before = Dump();
  {
    // One refused key refuses the whole batch, deletions included.
    ProjectIO::DBWriteBatch batch;
    ASSERT_TRUE(m_db.DeleteExperimentPrefix("edge::", batch));
    batch.Put("default::edge::9-9", "x");
    OvTest::LogCapture log;
    batch.Put("default::" + std::string(ProjectIO::MAX_KEY, 'k'), "x");
    EXPECT_FALSE(m_db.Write(batch));
    EXPECT_TRUE(log.Contains("Project database key refused"));
  }
  EXPECT_EQ(Dump(), before);
  // A closed accessor takes no batch.
  DBAccessor closed;
  ProjectIO::DBWriteBatch batch;
  EXPECT_FALSE(closed.DeleteExperimentPrefix("edge::", batch));
  batch.Put("k", "v");
  EXPECT_FALSE(closed.Write(batch));
}

TEST_F(DBAccessorTest, TrackingSeriesRecords) {
  OnionTrackingManager::OnionPointSeries series;
  series.m_color = glm::ivec3(10, -1, 300);
  series.m_framePositions = {{2, glm::vec3(1.5f, 0, -2)}, {8, glm::vec3(0.25f)}};
  ASSERT_TRUE(m_db.WriteOnionSeriesRecord("default::multiTracking::4", series));
  std::string expected;
  for (int32_t v : {10, -1, 300, 2, 2}) expected.append(reinterpret_cast<const char*>(&v), 4);
  for (float v : {1.5f, 0.0f, -2.0f}) expected.append(reinterpret_cast<const char*>(&v), 4);
  const int32_t frame = 8;
  expected.append(reinterpret_cast<const char*>(&frame), 4);
  for (float v : {0.25f, 0.25f, 0.25f}) expected.append(reinterpret_cast<const char*>(&v), 4);
  EXPECT_EQ(Dump().at("default::multiTracking::4"), expected);

  ASSERT_TRUE(m_db.WriteOnionSeriesRecord("default::onion_series::1", series));
  ASSERT_TRUE(m_db.Put("default::onion_series::2", ""));
  ASSERT_TRUE(m_db.WriteOnionSeriesRecord("default::onion_series::3", {}));
  ASSERT_TRUE(m_db.WriteOnionSeriesRecord("other::onion_series::4", series));
  std::vector<std::pair<std::string, OnionTrackingManager::OnionPointSeries>> out(3);
  EXPECT_TRUE(m_db.ReadOnionSeriesRecords("default::onion_series::", out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].first, "default::onion_series::1");
  EXPECT_EQ(out[0].second.m_framePositions, series.m_framePositions);
  EXPECT_EQ(out[0].second.m_color, series.m_color);
  EXPECT_EQ(out[1].first, "default::onion_series::3");
  EXPECT_TRUE(out[1].second.m_framePositions.empty());
  EXPECT_TRUE(out[1].second.m_isGrabHandleDirty);

  // A damaged record passes its error out, with the series before it kept.
  ASSERT_TRUE(m_db.Put("default::onion_series::5", std::string(10, '\x01')));
  EXPECT_THROW(m_db.ReadOnionSeriesRecords("default::onion_series::", out), std::runtime_error);
  EXPECT_EQ(out.size(), 2u);
  m_db.Close();
  EXPECT_FALSE(m_db.WriteOnionSeriesRecord("default::multiTracking::5", series));
}

}  // namespace

// The typed forms the libraries store: a text and a list of int32, each with its count in
// front, byte for byte as plyvel reads them, and read back.
TEST_F(DBAccessorTest, TextAndIntegerListValues) {
  const std::vector<int32_t> list{1, 2}, none;
  m_db.PutSerialised("t::empty", "");
  m_db.PutSerialised("t::abc", "abc");
  m_db.PutSerialised("l::pair", list);
  m_db.PutSerialised("l::none", none);
  const Records got = Dump();
  const struct {
    const char* key;
    const char* bytes;
  } stored[] = {{"t::empty", "00 00 00 00"},
                {"t::abc", "03 00 00 00 61 62 63"},
                {"l::pair", "02 00 00 00 01 00 00 00 02 00 00 00"},
                {"l::none", "00 00 00 00"}};
  for (const auto& c : stored) EXPECT_EQ(OvTest::Hex(got.at(c.key)), c.bytes) << c.key;

  EXPECT_EQ(m_db.GetSerialised("t::empty", "dflt"), "");
  EXPECT_EQ(m_db.GetSerialised("t::abc", "dflt"), "abc");
  EXPECT_EQ(m_db.GetSerialised("l::pair", std::vector<int32_t>{9}), list);
  EXPECT_EQ(m_db.GetSerialised("l::none", std::vector<int32_t>{9}), none);
  // An absent key gives the default as it is, also a non-empty one.
  EXPECT_EQ(m_db.GetSerialised("t::absent", "dflt"), "dflt");
  EXPECT_EQ(m_db.GetSerialised("l::absent", std::vector<int32_t>{7, 8}),
            (std::vector<int32_t>{7, 8}));
}

// Stored values too short for what they claim throw the serialisation error that names
// the read that failed; a present but empty value is not taken for an absent one.
TEST_F(DBAccessorTest, ShortTypedValuesThrowTheFailedRead) {
  const struct {
    const char* name;
    std::string bytes;
    bool list;
    const char* error;
  } cases[] = {
      {"text claiming 5 with 3", std::string("\x05\0\0\0abc", 7), false,
       "IO Error. Failed on ReadByte in QFSerialisation line 183"},
      {"empty text value", "", false, "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"negative text length", std::string("\xff\xff\xff\xff", 4), false,
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"list missing a number", std::string("\x02\0\0\0\x01\0\0\0", 8), true,
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"list count of 2^31-1", std::string("\xff\xff\xff\x7f\0\0\0\0", 8), true,
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(m_db.Put("bad", c.bytes));
    try {
      if (c.list)
        m_db.GetSerialised("bad", std::vector<int32_t>{});
      else
        m_db.GetSerialised("bad", "");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}
