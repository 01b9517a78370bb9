// The host's global hooks, values, message boxes and packet helpers at the flat exports: what
// a vsnprintf log hook receives, the binding's own copies of the format versions, the
// protocol id's refusals, packets framed over a host's bytes (checked with python3's
// struct), and the host's callback objects called from native threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "foundation/learningmodules/learningmodule.h"
#include "generated/hostrecorder.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "platform/csharpcallback.h"
#include "platform/messagebox.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffixedconstants.h"

extern "C" {
using OvLogHook = void (*)(const char*, va_list);
OvLogHook CSharp_LoggingFunc_get();
void CSharp_LoggingFunc_set(OvLogHook hook);
using OvDumpHook = void (*)();
OvDumpHook CSharp_DumpLog_get();
void CSharp_DumpLog_set(OvDumpHook hook);
void CSharp_Print(int level, const char* text);
void CSharp_PrintFunc__SWIG_0(const char* text);
void CSharp_PrintFunc__SWIG_1(const char* format, void* list);

int CSharp_k_learningModuleVersion_get();
void CSharp_k_learningModuleVersion_set(int value);
int CSharp_k_mutipleChoiceExerciseVersion_get();
void CSharp_k_mutipleChoiceExerciseVersion_set(int value);
int CSharp_k_shaderSettingLibraryVersion_get();
void CSharp_k_shaderSettingLibraryVersion_set(int value);
int CSharp_k_UserCredentialVersion_get();
int CSharp_s_maxPacketSize_get();
int CSharp_MAX_KEY_get();
void* CSharp_new_LearningModule_ExerciseInfo();
int CSharp_LearningModule_ExerciseInfo_version_get(void* entry);
int CSharp_LearningModule_ExerciseInfo_type_get(void* entry);
void CSharp_delete_LearningModule_ExerciseInfo(void* entry);
const char* CSharp_s_audioEncryptionKey_get();
void CSharp_s_audioEncryptionKey_set(const char* key);
const char* CSharp_ov_protocol_id_get();
void CSharp_ov_protocol_id_set(const char* id);

int CSharp_Ask(void* labels, const char* text);
int CSharp_AssertMessage(const char* file, int line, const char* expression, const char* message);
void CSharp_ErrorMessage(const char* text);
void CSharp_NotificationMessage(const char* text);

unsigned int CSharp_OrvantaPrefix(void* file);
void* CSharp_ConstructPacketBody(void* buffer, void* header);
void* CSharp_ConstructFileHandle(void* packet);
void CSharp_delete_FileHandle(void* file);
void* CSharp_new_UDPPacketHeader();
void CSharp_delete_UDPPacketHeader(void* header);
#define OV_HEADER_ACCESSORS(field)                                   \
  unsigned int CSharp_UDPPacketHeader_##field##_get(void* header); \
  void CSharp_UDPPacketHeader_##field##_set(void* header, unsigned int value);
OV_HEADER_ACCESSORS(sequence)
OV_HEADER_ACCESSORS(ack)
OV_HEADER_ACCESSORS(ackBitfield)
OV_HEADER_ACCESSORS(type)
int CSharp_UDPPacketHeader_retries_get(void* header);
void CSharp_UDPPacketHeader_retries_set(void* header, int value);
OV_HEADER_ACCESSORS(clientSlots)
OV_HEADER_ACCESSORS(groupID)
OV_HEADER_ACCESSORS(groupSize)
#undef OV_HEADER_ACCESSORS
unsigned long long CSharp_UDPPacketHeader_time_get(void* header);
void CSharp_UDPPacketHeader_time_set(void* header, unsigned long long value);

void CSharp_CSharpCallback_PerformVoidCallbackFloatArg(void* callback, float value);
}

namespace {

// The log hook under test: every call formatted with vsnprintf, one string per call.
std::vector<std::string>& Logged() {
  static std::vector<std::string> calls;
  return calls;
}
void RecordingHook(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  Logged().emplace_back(text);
}

// The "E: " lines among the recorded calls (a line is prefix, text, "\n").
std::vector<std::string> ErrorLines() {
  std::vector<std::string> lines;
  const std::vector<std::string>& calls = Logged();
  for (size_t i = 0; i + 1 < calls.size(); ++i)
    if (calls[i] == "E: ") lines.push_back(calls[i + 1]);
  return lines;
}

class HostGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedHook = CSharp_LoggingFunc_get();
    CSharp_LoggingFunc_set(&RecordingHook);
    Logged().clear();
    OvTest::HostRecorder::Clear();
  }
  void TearDown() override {
    CSharp_LoggingFunc_set(m_savedHook);
    CSharp_ov_protocol_id_set("ov01");
  }

  OvTest::HostRecorder m_host;
  OvLogHook m_savedHook = nullptr;
};

void PrintWithList(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CSharp_PrintFunc__SWIG_1(format, &args);
  va_end(args);
}

TEST(HostLogHook, StartsAtTheEnginesSinkAndNullSilences) {
  OvTest::HostRecorder host;
  const OvLogHook initial = CSharp_LoggingFunc_get();
  EXPECT_NE(initial, nullptr);
  EXPECT_EQ(initial, LoggingFunc.load());
  Logged().clear();
  CSharp_LoggingFunc_set(&RecordingHook);
  CSharp_LoggingFunc_set(nullptr);
  EXPECT_EQ(CSharp_LoggingFunc_get(), nullptr);
  CSharp_Print(0, "dropped");
  PrintFunc(2, "dropped %d", 1);
  EXPECT_TRUE(Logged().empty());
  CSharp_LoggingFunc_set(initial);
}

TEST_F(HostGlobals, PrintedTextReachesTheHookAsItStands) {
  struct Case {
    int level;
    const char* text;
    std::vector<std::string> calls;
  } cases[] = {
      {1, "x", {"W: ", "x", "\n"}},
      {7, "x", {"x", "\n"}},
      {2, "50%n%s", {"E: ", "50%n%s", "\n"}},
      {0, "", {"I: ", "", "\n"}},
      {3, "gl", {"GL: ", "gl", "\n"}},
  };
  for (const Case& c : cases) {
    Logged().clear();
    CSharp_Print(c.level, c.text);
    EXPECT_EQ(Logged(), c.calls) << c.level << " " << c.text;
  }
  Logged().clear();
  CSharp_PrintFunc__SWIG_0("a%sb");
  EXPECT_EQ(Logged(), std::vector<std::string>{"a%sb"});
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

TEST_F(HostGlobals, AListIsFormattedByTheHookAndANullListIsRefused) {
  PrintWithList("%d-%s", 7, "z");
  EXPECT_EQ(Logged(), std::vector<std::string>{"7-z"});
  Logged().clear();
  CSharp_PrintFunc__SWIG_1("%d", nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null va_list");
  EXPECT_TRUE(Logged().empty());
}

TEST_F(HostGlobals, DumpHookIsStoredAsGiven) {
  const OvDumpHook saved = CSharp_DumpLog_get();
  auto hook = +[] {};
  CSharp_DumpLog_set(hook);
  EXPECT_EQ(CSharp_DumpLog_get(), hook);
  EXPECT_EQ(DumpLog.load(), hook);
  CSharp_DumpLog_set(nullptr);
  EXPECT_EQ(DumpLog.load(), nullptr);
  CSharp_DumpLog_set(saved);
}

// The versions and the key are the binding's own copies: the engine keeps its values.
TEST_F(HostGlobals, ConstantsAndTheBindingsOwnCopies) {
  EXPECT_EQ(CSharp_s_maxPacketSize_get(), 1400);
  EXPECT_EQ(CSharp_MAX_KEY_get(), 1024);
  EXPECT_EQ(CSharp_k_UserCredentialVersion_get(), 1);

  struct Version {
    int (*get)();
    void (*set)(int);
    int initial;
  } versions[] = {
      {&CSharp_k_learningModuleVersion_get, &CSharp_k_learningModuleVersion_set, 1},
      {&CSharp_k_mutipleChoiceExerciseVersion_get, &CSharp_k_mutipleChoiceExerciseVersion_set, 2},
      {&CSharp_k_shaderSettingLibraryVersion_get, &CSharp_k_shaderSettingLibraryVersion_set, 2},
  };
  for (const Version& v : versions) {
    EXPECT_EQ(v.get(), v.initial);
    v.set(5);
    EXPECT_EQ(v.get(), 5);
    v.set(v.initial);
  }
  // The host's entries take the host's version; the engine's own keep theirs.
  CSharp_k_learningModuleVersion_set(5);
  void* entry = CSharp_new_LearningModule_ExerciseInfo();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(CSharp_LearningModule_ExerciseInfo_version_get(entry), 5);
  EXPECT_EQ(CSharp_LearningModule_ExerciseInfo_type_get(entry), 2048);
  CSharp_delete_LearningModule_ExerciseInfo(entry);
  EXPECT_EQ(LearningModule().version, 1);
  EXPECT_EQ(LearningModule::ExerciseInfo().version, 1);
  CSharp_k_learningModuleVersion_set(1);

  const std::string key = CSharp_s_audioEncryptionKey_get();
  EXPECT_EQ(key, QF::kVoiceScrambleKey);
  EXPECT_EQ(key.size(), 32u);
  CSharp_s_audioEncryptionKey_set("another key");
  EXPECT_STREQ(CSharp_s_audioEncryptionKey_get(), "another key");
  EXPECT_STREQ(QF::kVoiceScrambleKey, key.c_str());
  CSharp_s_audioEncryptionKey_set(key.c_str());
}

// A file handle over fixed bytes, positioned at 0.
QF::FileHandle BytesFile(const std::string& bytes) {
  static std::vector<std::string> kept;  // the handles borrow the bytes
  kept.push_back(bytes);
  const std::string& stored = kept.back();
  return QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<const void*>(stored.data()), stored.size()), "");
}

TEST_F(HostGlobals, ProtocolIdRefusesLongTextAndPrefixNeedsFourEqualBytes) {
  EXPECT_STREQ(CSharp_ov_protocol_id_get(), "ov01");
  struct Case {
    const char* id;
    std::string file;
    bool prefix;
    uint64_t position;  // after the test
  } cases[] = {
      {"ov01", std::string("ov01body"), true, 4},
      {"ov01", std::string("ov0"), false, 3},
      {"ov01", std::string("ov02"), false, 4},
      {"ab", std::string("ab\0\0", 4), false, 4},
      {"ab", std::string("ab"), false, 2},
      {"", std::string("", 0), false, 0},
      {"wxyz", std::string("wxyz"), true, 4},
  };
  for (const Case& c : cases) {
    CSharp_ov_protocol_id_set(c.id);
    QF::FileHandle file = BytesFile(c.file);
    EXPECT_EQ(CSharp_OrvantaPrefix(&file), c.prefix ? 1u : 0u) << c.id << " " << c.file;
    EXPECT_EQ(file.Tell(), c.position) << c.id << " " << c.file;
  }
  EXPECT_TRUE(ErrorLines().empty());

  CSharp_ov_protocol_id_set("ab");
  CSharp_ov_protocol_id_set("abcde");
  EXPECT_STREQ(CSharp_ov_protocol_id_get(), "ab");
  EXPECT_STREQ(ov_protocol_id, "ab");
  EXPECT_EQ(ErrorLines().size(), 1u);
  CSharp_ov_protocol_id_set(nullptr);
  EXPECT_STREQ(ov_protocol_id, "");
  CSharp_ov_protocol_id_set("ov01");

  EXPECT_EQ(CSharp_OrvantaPrefix(nullptr), 0u);
  OvTest::ExpectRaisedNull("QF::FileHandle & type is null");
}

// The header's fields, as the accessors set them, at their wire offsets.
TEST_F(HostGlobals, HeaderAccessorsWorkOnTheWireBytes) {
  void* header = CSharp_new_UDPPacketHeader();
  ASSERT_NE(header, nullptr);
  const std::vector<uint8_t> zero(30, 0);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(header), static_cast<uint8_t*>(header) + 30),
            zero);
  CSharp_UDPPacketHeader_sequence_set(header, 0x04030201);
  CSharp_UDPPacketHeader_ack_set(header, 0x14131211);
  CSharp_UDPPacketHeader_ackBitfield_set(header, 0x24232221);
  CSharp_UDPPacketHeader_type_set(header, 0x131);  // low byte stored
  CSharp_UDPPacketHeader_retries_set(header, 0x32);
  CSharp_UDPPacketHeader_time_set(header, 0x4847464544434241ull);
  CSharp_UDPPacketHeader_clientSlots_set(header, 0x54535251);
  CSharp_UDPPacketHeader_groupID_set(header, 0x1FFFF);
  CSharp_UDPPacketHeader_groupSize_set(header, 0x7271);
  const uint8_t expected[30] = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22,
                                0x23, 0x24, 0x31, 0x32, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
                                0x47, 0x48, 0x51, 0x52, 0x53, 0x54, 0xFF, 0xFF, 0x71, 0x72};
  EXPECT_EQ(std::memcmp(header, expected, 30), 0);
  EXPECT_EQ(CSharp_UDPPacketHeader_groupID_get(header), 0xFFFFu);
  EXPECT_EQ(CSharp_UDPPacketHeader_type_get(header), 0x31u);
  EXPECT_EQ(CSharp_UDPPacketHeader_time_get(header), 0x4847464544434241ull);
  CSharp_UDPPacketHeader_sequence_set(nullptr, 1);  // a null header takes nothing
  CSharp_delete_UDPPacketHeader(header);
  CSharp_delete_UDPPacketHeader(nullptr);
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

std::string Hex(const char* bytes, size_t count) {
  std::string hex;
  char digits[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    hex += digits;
  }
  return hex;
}

// The fields python3's struct reads from the header bytes ("<IIIBBQIHH").
std::vector<unsigned long long> DecodeWithPython(const std::string& hex) {
  const std::string command =
      "/usr/bin/python3 -c 'import struct,sys; print(*struct.unpack(\"<IIIBBQIHH\", "
      "bytes.fromhex(sys.argv[1])))' " + hex;
  std::vector<unsigned long long> fields;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return fields;
  unsigned long long value;
  while (std::fscanf(pipe, "%llu", &value) == 1) fields.push_back(value);
  pclose(pipe);
  return fields;
}

TEST_F(HostGlobals, PacketBodyIsFramedInPlace) {
  void* header = CSharp_new_UDPPacketHeader();
  CSharp_UDPPacketHeader_sequence_set(header, 7);
  CSharp_UDPPacketHeader_ack_set(header, 6);
  CSharp_UDPPacketHeader_ackBitfield_set(header, 5);
  CSharp_UDPPacketHeader_type_set(header, 104);
  CSharp_UDPPacketHeader_retries_set(header, 3);
  CSharp_UDPPacketHeader_clientSlots_set(header, 9);
  CSharp_UDPPacketHeader_groupID_set(header, 2);
  CSharp_UDPPacketHeader_groupSize_set(header, 4);

  std::vector<char> buffer(34, 'x');
  const char* before = buffer.data();
  auto* file = static_cast<QF::FileHandle*>(CSharp_ConstructPacketBody(&buffer, header));
  const auto now = static_cast<unsigned long long>(std::time(nullptr));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Tell(), 34u);
  EXPECT_EQ(buffer.size(), 34u);
  EXPECT_EQ(buffer.data(), before);
  EXPECT_EQ(std::string(buffer.data(), 4), "ov01");
  const std::vector<unsigned long long> fields = DecodeWithPython(Hex(buffer.data() + 4, 30));
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[0], 7u);
  EXPECT_EQ(fields[1], 6u);
  EXPECT_EQ(fields[2], 5u);
  EXPECT_EQ(fields[3], 104u);
  EXPECT_EQ(fields[4], 3u);
  EXPECT_LE(fields[5] > now ? fields[5] - now : now - fields[5], 2u);
  EXPECT_EQ(fields[6], 9u);
  EXPECT_EQ(fields[7], 2u);
  EXPECT_EQ(fields[8], 4u);
  // The host's header is a copy's source: its own time stays 0.
  EXPECT_EQ(CSharp_UDPPacketHeader_time_get(header), 0u);
  CSharp_delete_FileHandle(file);

  std::vector<char> small(33, 'x');
  EXPECT_EQ(CSharp_ConstructPacketBody(&small, header), nullptr);
  EXPECT_EQ(ErrorLines().size(), 1u);
  EXPECT_EQ(small, std::vector<char>(33, 'x'));
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());

  EXPECT_EQ(CSharp_ConstructPacketBody(nullptr, nullptr), nullptr);
  OvTest::ExpectRaisedNull("std::vector< char > & type is null");
  EXPECT_EQ(CSharp_ConstructPacketBody(&buffer, nullptr), nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null UDPPacketHeader");
  CSharp_delete_UDPPacketHeader(header);
}

TEST_F(HostGlobals, FileHandleReadsAPacketInPlace) {
  Network::Packet packet("abcd", 4);
  auto* file = static_cast<QF::FileHandle*>(CSharp_ConstructFileHandle(&packet));
  ASSERT_NE(file, nullptr);
  char read[4] = {};
  EXPECT_TRUE(file->Read(read, 4));
  EXPECT_EQ(std::string(read, 4), "abcd");
  CSharp_delete_FileHandle(file);
  EXPECT_EQ(CSharp_ConstructFileHandle(nullptr), nullptr);
  OvTest::ExpectRaisedNull("Network::Packet & type is null");
}

// Boxes as a recording handler sees them: host text is never a format.
struct Box {
  QF::MessageBoxKind kind;
  std::string caption;
  std::string text;
  std::vector<std::string> labels;
};
std::vector<Box>& Boxes() {
  static std::vector<Box> boxes;
  return boxes;
}
int RecordBox(QF::MessageBoxKind kind, const std::string& caption, const std::string& text,
              const std::vector<std::string>& labels) {
  Boxes().push_back({kind, caption, text, labels});
  return QF::DefaultMessageBoxAnswer(kind);
}

TEST_F(HostGlobals, MessageBoxesShowHostTextThroughTheHandler) {
  const QF::MessageBoxHandler saved = QF::GetMessageBoxHandler();
  QF::SetMessageBoxHandler(&RecordBox);
  SetBoxCopyToStandardOutput(false);
  Boxes().clear();

  CSharp_ErrorMessage("a%sb");
  CSharp_NotificationMessage("50%");
  const std::vector<std::string> labels = {"Yes", "No"};
  EXPECT_EQ(CSharp_Ask(const_cast<std::vector<std::string>*>(&labels), "go %d?"), -1);
  EXPECT_EQ(CSharp_AssertMessage("file.cpp", 12, "x > 0", "%s"), 2);
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[0].kind, QF::MessageBoxKind::Error);
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_EQ(Boxes()[0].text, "a%sb\n");  // the framework ends a plain box's text with a newline
  EXPECT_EQ(Boxes()[1].caption, "Notification");
  EXPECT_EQ(Boxes()[1].text, "50%\n");
  EXPECT_EQ(Boxes()[2].kind, QF::MessageBoxKind::Question);
  EXPECT_NE(Boxes()[2].text.find("go %d?"), std::string::npos);
  EXPECT_EQ(Boxes()[2].labels, labels);
  EXPECT_EQ(Boxes()[3].kind, QF::MessageBoxKind::Assertion);
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());

  Boxes().clear();
  EXPECT_EQ(CSharp_Ask(nullptr, "never shown"), 0);
  OvTest::ExpectRaisedNull("std::vector< std::string > const & type is null");
  EXPECT_TRUE(Boxes().empty());

  SetBoxCopyToStandardOutput(true);
  QF::SetMessageBoxHandler(saved);
}

// A connected delegate runs on whichever native thread performs the callback.
std::thread::id g_heardOn;
float g_heardValue = 0;
void HearFloat(float value) {
  g_heardOn = std::this_thread::get_id();
  g_heardValue = value;
}

TEST_F(HostGlobals, DelegatesRunOnTheNativeThreadThatCalls) {
  void* handle = CSharp_new_CSharpCallback();
  CSharp_CSharpCallback_director_connect(handle, nullptr, nullptr, nullptr, &HearFloat, nullptr);
  auto* callback = static_cast<CSharpCallback*>(handle);
  std::thread::id worker;
  std::thread thread([&] {
    worker = std::this_thread::get_id();
    callback->PerformVoidCallbackFloatArg(0.25f);  // as an engine holder calls it
  });
  thread.join();
  EXPECT_EQ(g_heardOn, worker);
  EXPECT_EQ(g_heardValue, 0.25f);
  std::thread second([&] {
    worker = std::this_thread::get_id();
    CSharp_CSharpCallback_PerformVoidCallbackFloatArg(handle, 0.75f);
  });
  second.join();
  EXPECT_EQ(g_heardOn, worker);
  EXPECT_EQ(g_heardValue, 0.75f);
  CSharp_delete_CSharpCallback(handle);
}

}  // namespace
