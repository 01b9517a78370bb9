// The free functions of text, numbers, colours and the environment at the flat exports, one
// table per family; digests and time stamps are checked against sha256sum and date.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "generated/hostrecorder.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

extern "C" {
unsigned int CSharp_WildCmp__SWIG_0(const char* text, const char* pattern);
unsigned int CSharp_WildCmp__SWIG_1(char* text, const char* pattern, int n, char* first,
                                    char* last);
unsigned int CSharp_WildDigit__SWIG_0(const char* text, const char* pattern);
unsigned int CSharp_WildDigit__SWIG_1(char* text, const char* pattern, int n, char* first,
                                      char* last);
const char* CSharp_ip2str(unsigned int address);
unsigned int CSharp_str2ip(void* text);
const char* CSharp_argbInt2rgbaHexStr(int colour);
int CSharp_CountSetBits(int value);
int CSharp_ipow(int base, int exp);
int CSharp_LZ4CompressBound(unsigned int size);
const char* CSharp_GetCurrentTimestamp();
const char* CSharp_sha256__SWIG_0(const char* text);
const char* CSharp_sha256__SWIG_1(void* file, unsigned int count);
const char* CSharp_sha256__SWIG_2(const void* bytes, unsigned int count);
unsigned int CSharp_exists(void* path);
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
int CSharp_GetOnionColorByName(const char* name);
int CSharp_GetOnionColorByValue(void* color);
const char* CSharp_GetOnionColorName(int id);
void* CSharp_GetOnionColorValue(int id);
void CSharp_delete_ivec3(void* value);
float CSharp_GetOnionPointRadius();
unsigned int CSharp_CheckExtension(const char* name);
unsigned int CSharp_HasGeometryShaders();
const char* CSharp_RunPythonScript(const char* script, void* arguments);
const char* CSharp_GetPackageVersionString(const char* name);
double CSharp_GetExpectedOrvantaPythonPackageVersion();
void CSharp_InitSkimage();
}

namespace {

class HostFreeFunctions : public ::testing::Test {
 protected:
  void SetUp() override { OvTest::HostRecorder::Clear(); }
  void TearDown() override { EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty()); }
  OvTest::HostRecorder m_host;
};

std::string Text(const char* answer) { return answer ? answer : "<null>"; }

TEST_F(HostFreeFunctions, WildcardsAndTheirCapturingForms) {
  struct Case {
    bool digits;
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {false, "abc", "a*c", true},        {false, "abc", "a?c", true},
      {false, "ab", "a?c", false},        {false, "", "*", true},
      {false, "a", "", false},            {true, "img012.tif", "img*.tif", true},
      {true, "imgx.tif", "img*.tif", false}, {true, "a?", "a?", true},
      {true, "ab", "a?", false},          {true, "1a22", "*a*", true},
  };
  for (const Case& c : cases) {
    const auto plain = c.digits ? &CSharp_WildDigit__SWIG_0 : &CSharp_WildCmp__SWIG_0;
    const auto capturing = c.digits ? &CSharp_WildDigit__SWIG_1 : &CSharp_WildCmp__SWIG_1;
    EXPECT_EQ(plain(c.text, c.pattern), c.match ? 1u : 0u) << c.text << " " << c.pattern;
    for (int n = -1; n < 4; ++n) {
      std::string text = c.text;
      EXPECT_EQ(capturing(text.data(), c.pattern, n, nullptr, nullptr), c.match ? 1u : 0u)
          << c.text << " " << c.pattern << " n=" << n;
    }
  }
}

TEST_F(HostFreeFunctions, AddressesAndColourText) {
  struct Case {
    const char* text;
    unsigned int address;
    const char* left;
  } cases[] = {{"300.1.1.1", 0x2C010101u, "1"}, {"1.2.3", 0x01020303u, "3"},
               {"192.168.0.1", 0xC0A80001u, "1"}};
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CSharp_str2ip(&text), c.address) << c.text;
    EXPECT_EQ(text, c.left);
  }
  EXPECT_EQ(CSharp_str2ip(nullptr), 0u);
  OvTest::ExpectRaisedNull("std::string & type is null");
  EXPECT_EQ(Text(CSharp_ip2str(0xC0A80001u)), "192.168.0.1");
  EXPECT_EQ(Text(CSharp_ip2str(0xFFFFFFFFu)), "255.255.255.255");
  EXPECT_EQ(Text(CSharp_argbInt2rgbaHexStr(int(0x80FF0000u))), "ff000080");
  EXPECT_EQ(Text(CSharp_argbInt2rgbaHexStr(0x00010203)), "01020300");
}

TEST_F(HostFreeFunctions, Numbers) {
  struct Case {
    int (*function)(int);
    int argument;
    int result;
  } bits[] = {{&CSharp_CountSetBits, 0, 0},
              {&CSharp_CountSetBits, -1, 32},
              {&CSharp_CountSetBits, int(0x80000001u), 2}};
  for (const Case& c : bits) EXPECT_EQ(c.function(c.argument), c.result) << c.argument;
  EXPECT_EQ(CSharp_ipow(2, 10), 1024);
  EXPECT_EQ(CSharp_ipow(-3, 3), -27);
  EXPECT_EQ(CSharp_ipow(7, 0), 1);
  const struct {
    unsigned int size;
    int bound;
  } bounds[] = {{0, 16},
                {255, 272},
                {1000, 1019},
                {2113929216u, 2113929216 + 2113929216 / 255 + 16},
                {2113929217u, 0},
                {0xFFFFFFFFu, 0}};
  for (const auto& b : bounds) EXPECT_EQ(CSharp_LZ4CompressBound(b.size), b.bound) << b.size;
}

std::time_t ParseUtc(const std::string& text) {
  std::tm utc{};
  if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc)) return 0;
  return timegm(&utc);
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(HostFreeFunctions, TimestampIsUtcInItsPattern) {
  const std::string stamp = Text(CSharp_GetCurrentTimestamp());
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))) << stamp;
  const std::time_t ours = ParseUtc(stamp);
  const std::time_t date = ParseUtc(RunCommand("date -u +%Y-%m-%dT%H:%M:%SZ"));
  ASSERT_NE(date, 0);
  EXPECT_LE(std::abs(double(ours - date)), 2.0) << stamp;
}

TEST_F(HostFreeFunctions, DigestsMatchSha256sum) {
  OvTest::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += char(i * 7 + i / 251);
  const std::string whole = (dir / "bytes.bin").string();
  std::ofstream(whole, std::ios::binary) << bytes;
  auto sum = [&](size_t count) {
    const std::string part = (dir / "part.bin").string();
    std::ofstream(part, std::ios::binary) << bytes.substr(0, count);
    return RunCommand("sha256sum '" + part + "'").substr(0, 64);
  };

  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()), "");
  for (unsigned int count : {0u, 1u, 65535u, 65536u, 70000u}) {
    file.Seek(3);
    EXPECT_EQ(Text(CSharp_sha256__SWIG_1(&file, count)), sum(count)) << count;
    EXPECT_EQ(file.Tell(), 3u) << count;
    EXPECT_EQ(Text(CSharp_sha256__SWIG_2(bytes.data(), count)), sum(count)) << count;
  }
  EXPECT_EQ(Text(CSharp_sha256__SWIG_0("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(CSharp_sha256__SWIG_0(nullptr), nullptr);
  OvTest::ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_sha256__SWIG_1(nullptr, 1), nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null QF::FileHandle");

  void* present = CSharp_new_path(whole.c_str());
  void* absent = CSharp_new_path((dir / "absent").string().c_str());
  EXPECT_EQ(CSharp_exists(present), 1u);
  EXPECT_EQ(CSharp_exists(absent), 0u);
  CSharp_delete_path(present);
  CSharp_delete_path(absent);
  EXPECT_EQ(CSharp_exists(nullptr), 0u);
  OvTest::ExpectRaisedNull("fs::path const & type is null");
}

TEST_F(HostFreeFunctions, OnionPalette) {
  const struct {
    const char* name;
    int id;
  } names[] = {{"Red", 0}, {"Violet", 6}, {"Eraser", 7}, {"Unknown", 8}, {"red", 8}, {"", 8}};
  for (const auto& n : names) EXPECT_EQ(CSharp_GetOnionColorByName(n.name), n.id) << n.name;
  const struct {
    int id;
    const char* name;
    glm::ivec3 color;
  } ids[] = {{0, "Red", {240, 0, 15}}, {6, "Violet", {139, 0, 139}}, {7, "Eraser", {0, 0, 0}},
             {8, "Unknown", {0, 0, 0}}, {9, "", {0, 0, 0}},          {-1, "", {0, 0, 0}}};
  for (const auto& i : ids) {
    EXPECT_EQ(Text(CSharp_GetOnionColorName(i.id)), i.name) << i.id;
    auto* color = static_cast<glm::ivec3*>(CSharp_GetOnionColorValue(i.id));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(*color, i.color) << i.id;
    CSharp_delete_ivec3(color);
  }
  glm::ivec3 blue(0, 0, 255), other(1, 2, 3);
  EXPECT_EQ(CSharp_GetOnionColorByValue(&blue), 5);
  EXPECT_EQ(CSharp_GetOnionColorByValue(&other), 8);
  EXPECT_FLOAT_EQ(CSharp_GetOnionPointRadius(), 0.003f);

  EXPECT_EQ(CSharp_GetOnionColorByName(nullptr), 0);
  OvTest::ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_GetOnionColorByValue(nullptr), 0);
  OvTest::ExpectRaisedNull("glm::ivec3 const & type is null");
}

TEST_F(HostFreeFunctions, PythonHelpersAndTheDriverWithoutAContext) {
  std::vector<std::string> arguments = {"a"};
  EXPECT_EQ(Text(CSharp_RunPythonScript("script.py", &arguments)), "");
  EXPECT_EQ(CSharp_RunPythonScript(nullptr, &arguments), nullptr);
  OvTest::ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_RunPythonScript("script.py", nullptr), nullptr);
  OvTest::ExpectRaisedNull("std::vector< std::string > const & type is null");
  EXPECT_EQ(Text(CSharp_GetPackageVersionString("numpy")), "");
  EXPECT_EQ(CSharp_GetExpectedOrvantaPythonPackageVersion(), 0.0);
  // This program links the engine statically: no embedding library lies beside it.
  OvTest::LogCapture log;
  CSharp_InitSkimage();
  EXPECT_NE(log.Text().find("E: CSharp_InitSkimage: Python is not available"), std::string::npos)
      << log.Text();
  // No OpenGL context in this process: every check answers false.
  EXPECT_EQ(CSharp_CheckExtension("GL_ARB_geometry_shader4"), 0u);
  EXPECT_EQ(CSharp_HasGeometryShaders(), 0u);
}

}  // namespace
