// The multi-user client and server as the managed host drives them: the records, the packet
// header's wire bytes, the packet helpers around the protocol id, the client's update
// exports and the server's client list, against a server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "generated/hostrecorder.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/hex.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/serverports.h"

extern "C" {
void* CSharp_new_ServerInfo();
unsigned int CSharp_ServerInfo_address_get(void* info);
void CSharp_ServerInfo_address_set(void* info, unsigned int address);
const char* CSharp_ServerInfo_accessCode_get(void* info);
void CSharp_ServerInfo_accessCode_set(void* info, const char* code);
const char* CSharp_ServerInfo_name_get(void* info);
const char* CSharp_ServerInfo_region_get(void* info);
const char* CSharp_ServerInfo_procHash_get(void* info);
int CSharp_ServerInfo_userCount_get(void* info);
double CSharp_ServerInfo_pingTime_get(void* info);
void CSharp_delete_ServerInfo(void* info);
void* CSharp_new_PrivateRoomInfo();
int CSharp_PrivateRoomInfo_minute_get(void* room);
double CSharp_PrivateRoomInfo_duration_get(void* room);
const char* CSharp_PrivateRoomInfo_accessCode_get(void* room);
void CSharp_delete_PrivateRoomInfo(void* room);

void* CSharp_new_UDPPacketHeader();
void CSharp_delete_UDPPacketHeader(void* header);
// The setters take plain integers that can be wider than the field they fill, so a value that does
// not fit loses its upper bits, as the header test shows for type and groupID.
void CSharp_UDPPacketHeader_sequence_set(void* header, unsigned int value);
void CSharp_UDPPacketHeader_ack_set(void* header, unsigned int value);
void CSharp_UDPPacketHeader_ackBitfield_set(void* header, unsigned int value);
void CSharp_UDPPacketHeader_type_set(void* header, unsigned int value);
unsigned int CSharp_UDPPacketHeader_type_get(void* header);
void CSharp_UDPPacketHeader_retries_set(void* header, int value);
int CSharp_UDPPacketHeader_retries_get(void* header);
void CSharp_UDPPacketHeader_time_set(void* header, unsigned long long value);
unsigned long long CSharp_UDPPacketHeader_time_get(void* header);
void CSharp_UDPPacketHeader_clientSlots_set(void* header, unsigned int value);
void CSharp_UDPPacketHeader_groupID_set(void* header, unsigned int value);
unsigned int CSharp_UDPPacketHeader_groupID_get(void* header);
void CSharp_UDPPacketHeader_groupSize_set(void* header, unsigned int value);
unsigned int CSharp_UDPPacketHeader_groupSize_get(void* header);
void* CSharp_new_TCPPacketHeader();
unsigned long long CSharp_TCPPacketHeader_dataSize_get(void* header);
void CSharp_delete_TCPPacketHeader(void* header);

const char* CSharp_ov_protocol_id_get();
void CSharp_ov_protocol_id_set(const char* id);
unsigned int CSharp_OrvantaPrefix(void* file);
// The buffer is a std::vector<char> and the result a file handle writing into it. The handle is
// the caller's to free with delete_FileHandle.
void* CSharp_ConstructPacketBody(void* buffer, void* header);
void CSharp_delete_FileHandle(void* file);

void* CSharp_new_MultiplayerClient(void* worldState);
void CSharp_delete_MultiplayerClient(void* client);
void CSharp_MultiplayerClient_Init(void* client);
int CSharp_MultiplayerClient_GetState(void* client);
void CSharp_MultiplayerClient_Connect(void* client, void* info, const char* code);
void CSharp_MultiplayerClient_UpdateHandleTransforms(void* client, void* left, void* right);
void CSharp_MultiplayerClient_UpdateToolNames(void* client, const char* left, const char* right);
void CSharp_MultiplayerClient_UpdateMeshTransforms(void* client, const char* name, void* m);
void* CSharp_MultiplayerClient_GetAreMenusDirty(void* client);
void* CSharp_MultiplayerClient_GetRecordedProjects(void* client);
void CSharp_delete_StringSet(void* set);
void CSharp_MultiplayerClient_UpdateAutoBrightness(void* client, unsigned int automatic);
// The hash is a pointer to a std::string, not a C text like the other names here. Passing a char
// pointer would compile and be misread.
void CSharp_MultiplayerClient_UpdateNewColorPalette(void* client, void* hash);
void CSharp_MultiplayerClient_UpdateCountingPointColorMap(void* client, void* counts);
void CSharp_MultiplayerClient_Record(void* client, void* stream);
void CSharp_MultiplayerClient_UpdateUserAvatarInfo__SWIG_0(void* client, const char* url,
                                                           unsigned char version,
                                                           unsigned int asSlotZero);
void CSharp_MultiplayerClient_UpdateUserAvatarInfo__SWIG_1(void* client, const char* url,
                                                           unsigned char version);
unsigned int CSharp_BoolPair_first_get(void* pair);
void CSharp_delete_BoolPair(void* pair);

void* CSharp_new_MultiplayerServer();
void CSharp_delete_MultiplayerServer(void* server);
// The server keeps the returned list, so there is no matching delete, unlike the pair and the
// string set that the client hands out.
void* CSharp_MultiplayerServer_GetClientInfo(void* server);
unsigned int CSharp_MultiplayerServer_IsRunning(void* server);
void CSharp_MultiplayerServer_SetAccessCode(void* server, const char* code);
const char* CSharp_MultiplayerServer_GetAccessCode(void* server);
const char* CSharp_MultiplayerServer_GetServerName(void* server);
void* CSharp_new_MultiplayerServer_ClientInfo();
int CSharp_MultiplayerServer_ClientInfo_port_get(void* info);
const char* CSharp_MultiplayerServer_ClientInfo_name_get(void* info);
void CSharp_delete_MultiplayerServer_ClientInfo(void* info);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;

class HostMultiplayer : public ::testing::Test {
 protected:
  // The protocol id is global to the process, and the test that changes it ends with an empty id.
  // Without this reset, a later test that expects "ov01" in a packet would depend on the order the
  // tests run in.
  void TearDown() override { std::strcpy(ov_protocol_id, "ov01"); }

  // Members are built in this order and destroyed in reverse, so the default settings are in place
  // before the log capture starts and outlast it.
  OvTest::DefaultSettings settings;
  HostRecorder recorder;
  OvTest::LogCapture log;
};

// The error lines logged since the capture started or was cleared.
size_t PacketErrorLines(const OvTest::LogCapture& log) {
  size_t count = 0;
  // Searching backwards from position 0 can match only at the start of the line, and the
  // comparison adds 1 or 0. A line beginning "E: " adds 1; one with "E: " further in gives npos
  // and adds 0.
  for (const std::string& line : log.Lines()) count += line.rfind("E: ", 0) == 0;
  return count;
}

TEST_F(HostMultiplayer, NewRecordsAreZeroedWithEmptyTexts) {
  void* info = CSharp_new_ServerInfo();
  EXPECT_EQ(CSharp_ServerInfo_address_get(info), 0u);
  EXPECT_EQ(CSharp_ServerInfo_userCount_get(info), 0);
  EXPECT_EQ(CSharp_ServerInfo_pingTime_get(info), 0.0);
  // The four getters share one signature, so they can be looped over as function pointers. A null
  // return would fail here, since EXPECT_STREQ does not take null for an empty text.
  for (auto get : {CSharp_ServerInfo_accessCode_get, CSharp_ServerInfo_name_get,
                   CSharp_ServerInfo_region_get, CSharp_ServerInfo_procHash_get})
    EXPECT_STREQ(get(info), "");
  // Clearing a text takes "", not null. The last line still finds no exceptions because
  // ExpectRaisedNull uses up the one raised here.
  CSharp_ServerInfo_accessCode_set(info, nullptr);
  ExpectRaisedNull("null string");
  CSharp_delete_ServerInfo(info);

  void* room = CSharp_new_PrivateRoomInfo();
  EXPECT_EQ(CSharp_PrivateRoomInfo_minute_get(room), 0);
  EXPECT_EQ(CSharp_PrivateRoomInfo_duration_get(room), 0.0);
  EXPECT_STREQ(CSharp_PrivateRoomInfo_accessCode_get(room), "");
  CSharp_delete_PrivateRoomInfo(room);

  void* client = CSharp_new_MultiplayerServer_ClientInfo();
  EXPECT_EQ(CSharp_MultiplayerServer_ClientInfo_port_get(client), 0);
  EXPECT_STREQ(CSharp_MultiplayerServer_ClientInfo_name_get(client), "");
  CSharp_delete_MultiplayerServer_ClientInfo(client);

  void* tcp = CSharp_new_TCPPacketHeader();
  EXPECT_EQ(CSharp_TCPPacketHeader_dataSize_get(tcp), 0u);
  CSharp_delete_TCPPacketHeader(tcp);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostMultiplayer, HeaderAccessorsWorkOnTheWireBytes) {
  void* header = CSharp_new_UDPPacketHeader();
  // Filled with a value other than zero, so the comparison with zeros can only succeed if the
  // header's bytes were really copied over it.
  std::vector<uint8_t> bytes(30, 0xEE);
  std::memcpy(bytes.data(), header, 30);
  // Zero bytes throughout means groupSize starts at 0 on the host's side, unlike the engine's own
  // default, which the last line of this test checks.
  EXPECT_EQ(bytes, std::vector<uint8_t>(30, 0)) << "a host's header starts as 30 zero bytes";

  // The values are chosen so that, written low byte first, the header reads 1, 2, 3 up to 30. Here
  // 0x04030201 gives the bytes 01 02 03 04. A field that moves, grows, gains padding or changes
  // byte order breaks the run at its own offset.
  CSharp_UDPPacketHeader_sequence_set(header, 0x04030201);
  CSharp_UDPPacketHeader_ack_set(header, 0x08070605);
  CSharp_UDPPacketHeader_ackBitfield_set(header, 0x0C0B0A09);
  CSharp_UDPPacketHeader_type_set(header, 0x10D);  // kept: the low byte
  CSharp_UDPPacketHeader_retries_set(header, 0x0E);
  // Eight bytes straight after the one-byte type and retries, so time starts at offset 14, which
  // is not a multiple of eight. The layout must stay packed for this to hold.
  CSharp_UDPPacketHeader_time_set(header, 0x161514131211100FULL);
  CSharp_UDPPacketHeader_clientSlots_set(header, 0x1A191817);
  CSharp_UDPPacketHeader_groupID_set(header, 0x1C1B);
  CSharp_UDPPacketHeader_groupSize_set(header, 0x1E1D);
  std::memcpy(bytes.data(), header, 30);
  std::vector<uint8_t> expected(30);
  for (size_t i = 0; i < 30; ++i) expected[i] = uint8_t(i + 1);
  EXPECT_EQ(bytes, expected) << OvTest::ToHex(bytes.data(), bytes.size());
  EXPECT_EQ(CSharp_UDPPacketHeader_type_get(header), 0x0Du);

  // Only 16 bits are kept: 0x1FFFF loses its top bit and reads back as 0xFFFF, with no error
  // raised.
  CSharp_UDPPacketHeader_groupID_set(header, 0x1FFFF);
  EXPECT_EQ(CSharp_UDPPacketHeader_groupID_get(header), 0xFFFFu);
  // Retries is a signed byte, so -1 survives the round trip and does not come back as 255.
  CSharp_UDPPacketHeader_retries_set(header, -1);
  EXPECT_EQ(CSharp_UDPPacketHeader_retries_get(header), -1);
  CSharp_UDPPacketHeader_groupSize_set(nullptr, 3);  // a setter takes a null header
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  CSharp_delete_UDPPacketHeader(header);

  // The engine's own header still starts as one unfragmented packet.
  EXPECT_EQ(UDPPacketHeader().groupSize, 1);
}

TEST_F(HostMultiplayer, ConstructPacketBodyWritesTheStartInPlace) {
  UDPPacketHeader header;
  header.sequence = 7;
  header.ack = 6;
  header.ackBitfield = 5;
  header.type = 104;
  header.retries = 2;
  header.clientSlots = 3;
  header.groupID = 1;
  header.groupSize = 4;
  // Exactly the room needed: 4 bytes of protocol id and 30 of header. The filler shows up in the
  // unpacked values if any part is left unwritten.
  std::vector<char> buffer(34, 'x');
  // Taken before the call, because the packet's time is stamped inside it. The script allows two
  // seconds of difference for a slow run.
  const uint64_t before = uint64_t(std::time(nullptr));
  auto* file = static_cast<QF::FileHandle*>(CSharp_ConstructPacketBody(&buffer, &header));
  ASSERT_NE(file, nullptr);
  // The position stands right behind the header, which is where the body is to follow.
  EXPECT_EQ(file->Tell(), 34u);
  EXPECT_EQ(uint64_t(header.time), 0u) << "the host's header is passed by value";
  std::string out;
  // Python unpacks the bytes independently of the C++ struct. With "<" there is no padding, so
  // 4+4+4+1+1+8+4+2+2 makes the 30 bytes after the id. Value 5 is the time, which is compared by
  // distance and left out of the printed tuples.
  ASSERT_EQ(OvTest::RunPython("import struct, binascii, time\n"
                              "d = binascii.unhexlify('" +
                                  OvTest::ToHex(buffer.data(), buffer.size()) +
                                  "')\n"
                                  "v = struct.unpack('<IIIBBQIHH', d[4:])\n"
                                  "print(d[:4].decode(), v[:5], v[6:], abs(v[5] - " +
                                  std::to_string(before) + ") <= 2)\n",
                              &out),
            0)
      << out;
  EXPECT_EQ(out, "ov01 (7, 6, 5, 104, 2) (3, 1, 4) True\n");
  // Freeing the handle leaves the vector alone: buffer is a local and is used again below.
  CSharp_delete_FileHandle(file);
  EXPECT_EQ(PacketErrorLines(log), 0u);

  // One byte short of the 34 needed. The call answers null, logs one error and leaves the bytes as
  // they were, so the size has to be checked before anything is written. No exception reaches the
  // host in this case.
  std::vector<char> small(33, 'x');
  EXPECT_EQ(CSharp_ConstructPacketBody(&small, &header), nullptr);
  EXPECT_EQ(PacketErrorLines(log), 1u) << log.Text();
  EXPECT_EQ(small, std::vector<char>(33, 'x'));

  // Both arguments are null and the buffer is the one reported, so it is checked before the
  // header.
  EXPECT_EQ(CSharp_ConstructPacketBody(nullptr, nullptr), nullptr);
  ExpectRaisedNull("std::vector< char > & type is null");
  EXPECT_EQ(CSharp_ConstructPacketBody(&buffer, nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null UDPPacketHeader");
}

TEST_F(HostMultiplayer, ProtocolIdAndPrefix) {
  // One row is a set, a read and a prefix check in turn. The length is given separately because
  // the bytes may contain zeros, where a text length would stop early.
  struct Case {
    const char* set;       // what the host stores (nullptr: null)
    const char* id;        // the id afterwards
    size_t errors;         // error lines
    const char* file;      // the bytes the prefix reads
    size_t length;
    bool prefix;
  };
  // The rows depend on their order, since the id carries over from one to the next. The refused
  // "abcde" expects "ab" only because the row before it stored that.
  const Case cases[] = {
      {"ov01", "ov01", 0, "ov01", 4, true},
      {"ab", "ab", 0, "ab\0\0", 4, false},     // four bytes never equal a two-character id
      {"abcde", "ab", 1, "ab\0\0", 4, false},  // too long: refused, the old id stays
      {"xy12", "xy12", 0, "xy12", 4, true},
      {"xy12", "xy12", 0, "xy1", 3, false},    // three bytes left
      {nullptr, "", 0, "\0\0\0\0", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set ? c.set : "null");
    // Cleared for each row, so the error count belongs to that row's set call alone.
    log.Clear();
    CSharp_ov_protocol_id_set(c.set);
    EXPECT_STREQ(CSharp_ov_protocol_id_get(), c.id);
    EXPECT_EQ(PacketErrorLines(log), c.errors) << log.Text();
    // The memory file reads this vector's storage, so the vector is declared before the handle and
    // is destroyed after it.
    std::vector<char> bytes(c.file, c.file + c.length);
    QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(
        new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), "");
    EXPECT_EQ(CSharp_OrvantaPrefix(&file), c.prefix ? 1u : 0u);
    // A mismatch or a short read still consumes bytes: with three left the position ends at 3. A
    // caller cannot assume the file is back at its start after a false answer.
    EXPECT_EQ(file.Tell(), c.length) << "the position advances by what was read";
  }
  EXPECT_EQ(CSharp_OrvantaPrefix(nullptr), 0u);
  ExpectRaisedNull("QF::FileHandle & type is null");
}

TEST_F(HostMultiplayer, ClientExportsCheckTheirArgumentsInOrder) {
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  // The client works on this world state by pointer, so it is declared before the client, and the
  // client is deleted before the test ends.
  StateSync::WorldState shared;
  void* client = CSharp_new_MultiplayerClient(&shared);
  EXPECT_EQ(CSharp_MultiplayerClient_GetState(client), 0);
  CSharp_MultiplayerClient_Init(client);
  // The state goes from 0 when made to 1 after Init, and to 2 once a connection is accepted
  // further down.
  EXPECT_EQ(CSharp_MultiplayerClient_GetState(client), 1);
  auto* native = static_cast<MultiplayerClient*>(client);

  // A live client appends the hands' update; with either matrix missing nothing is queued.
  glm::mat4 left(1.0f), right(2.0f);
  CSharp_MultiplayerClient_UpdateHandleTransforms(client, &left, &right);
  // The write position of the pending packet stands for what has been queued. It lies past the
  // packet's start after a good update, and this value is the baseline for the refused calls that
  // follow.
  const uint64_t after = native->GetCurrentUpdatePacket().Tell();
  EXPECT_GT(after, UDPPacketHeader::kPacketStart);
  CSharp_MultiplayerClient_UpdateHandleTransforms(client, &left, nullptr);
  ExpectRaisedNull("glm::mat4 const & type is null");
  CSharp_MultiplayerClient_UpdateHandleTransforms(client, nullptr, &right);
  ExpectRaisedNull("glm::mat4 const & type is null");
  EXPECT_EQ(native->GetCurrentUpdatePacket().Tell(), after);

  // One row per refused call, run in a loop so that each is matched with its own message before
  // the next is made.
  struct Refusal {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  std::string hash = "palette";
  // Where a call has two null arguments, the message shows which is looked at first: the mesh row
  // with both missing reports the text, and the next row, with a name given, reports the matrix.
  const Refusal refusals[] = {
      {"tool names", [&] { CSharp_MultiplayerClient_UpdateToolNames(client, "a", nullptr); },
       "null string"},
      {"mesh name first",
       [&] { CSharp_MultiplayerClient_UpdateMeshTransforms(client, nullptr, nullptr); },
       "null string"},
      {"mesh matrix",
       [&] { CSharp_MultiplayerClient_UpdateMeshTransforms(client, "m", nullptr); },
       "glm::mat4 const & type is null"},
      {"record", [&] { CSharp_MultiplayerClient_Record(client, nullptr); },
       "Attempt to dereference null QF::FileHandle"},
      {"connect", [&] { CSharp_MultiplayerClient_Connect(client, nullptr, "x"); },
       "Attempt to dereference null ServerInfo"},
      {"palette hash", [&] { CSharp_MultiplayerClient_UpdateNewColorPalette(client, nullptr); },
       "std::string & type is null"},
      {"colour map",
       [&] { CSharp_MultiplayerClient_UpdateCountingPointColorMap(client, nullptr); },
       "std::map< int,int,std::less< int > > const & type is null"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    r.call();
    ExpectRaisedNull(r.message);
  }
  // Not one of the refused calls may leave part of an update behind, so the position is still the
  // one recorded before them.
  EXPECT_EQ(native->GetCurrentUpdatePacket().Tell(), after);
  CSharp_MultiplayerClient_UpdateNewColorPalette(client, &hash);
  // As with the other flags, 2 is simply true and is accepted without an exception.
  CSharp_MultiplayerClient_UpdateAutoBrightness(client, 2);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // The overload without the flag sends what the full one sends with false.
  const uint64_t beforeAvatar = native->GetCurrentUpdatePacket().Tell();
  CSharp_MultiplayerClient_UpdateUserAvatarInfo__SWIG_0(client, "https://a/b.glb", 3, 0);
  const uint64_t full = native->GetCurrentUpdatePacket().Tell() - beforeAvatar;
  // The short form has to add as many bytes as the full one: if the first call appends n, the
  // position ends 2n beyond beforeAvatar. Sizes are compared here, not contents.
  CSharp_MultiplayerClient_UpdateUserAvatarInfo__SWIG_1(client, "https://a/b.glb", 3);
  EXPECT_GT(full, 0u);
  EXPECT_EQ(native->GetCurrentUpdatePacket().Tell() - beforeAvatar, 2 * full);

  // A record with an access code connects only with that code; the host's record stays.
  void* info = CSharp_new_ServerInfo();
  // The loopback address as one integer, with its first octet in the highest byte.
  CSharp_ServerInfo_address_set(info, 0x7F000001);
  CSharp_ServerInfo_accessCode_set(info, "abc123");
  // A wrong code is not an error towards the host: no exception is raised and the state stays 1.
  // The right code on the same record then moves it to 2.
  CSharp_MultiplayerClient_Connect(client, info, "other");
  EXPECT_EQ(CSharp_MultiplayerClient_GetState(client), 1);
  CSharp_MultiplayerClient_Connect(client, info, "abc123");
  EXPECT_EQ(CSharp_MultiplayerClient_GetState(client), 2);
  // The record is unchanged by connecting, and it is still the host's to free.
  EXPECT_STREQ(CSharp_ServerInfo_accessCode_get(info), "abc123");
  CSharp_MultiplayerClient_Connect(client, info, nullptr);
  ExpectRaisedNull("null string");
  CSharp_delete_ServerInfo(info);

  // Each call returns a pair of its own with the same content, so the host has to free both.
  // Returning one shared pair would make the second delete a double free.
  void* first = CSharp_MultiplayerClient_GetAreMenusDirty(client);
  void* second = CSharp_MultiplayerClient_GetAreMenusDirty(client);
  EXPECT_NE(first, second);
  EXPECT_EQ(CSharp_BoolPair_first_get(first), CSharp_BoolPair_first_get(second));
  CSharp_delete_BoolPair(first);
  CSharp_delete_BoolPair(second);
  // Also a copy for the host to free, here an empty set. Null would not do as a way to say that
  // nothing was recorded.
  void* projects = CSharp_MultiplayerClient_GetRecordedProjects(client);
  ASSERT_NE(projects, nullptr);
  EXPECT_TRUE(static_cast<std::set<std::string>*>(projects)->empty());
  CSharp_delete_StringSet(projects);
  CSharp_delete_MultiplayerClient(client);
  CSharp_delete_MultiplayerClient(nullptr);
  // The client would write into the world state it is made over.
  EXPECT_EQ(CSharp_new_MultiplayerClient(nullptr), nullptr);
  ExpectRaisedNull("StateSync::WorldState * type is null");
}

TEST_F(HostMultiplayer, ServerClientListIsOneListRefilledByEveryCall) {
  // The test's clock, atomic so that reading it stays well defined even from a thread of the
  // server's. It is declared before the server because the time source refers to it until the
  // server is deleted.
  std::atomic<int64_t> now{1000};
  auto* server = static_cast<MultiplayerServer*>(CSharp_new_MultiplayerServer());
  server->SetTimeSource([&] { return now.load(); });
  // The test itself calls Update, so clients are added and dropped at moments it chooses.
  server->SetManualTicks(true);
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(*server, "room"));
  EXPECT_EQ(CSharp_MultiplayerServer_IsRunning(server), 1u);
  EXPECT_STREQ(CSharp_MultiplayerServer_GetServerName(server), "room");
  CSharp_MultiplayerServer_SetAccessCode(server, "abc123");
  EXPECT_STREQ(CSharp_MultiplayerServer_GetAccessCode(server), "abc123");

  using List = std::vector<MultiplayerServer::ClientInfo>;
  // This pointer is kept on purpose: later checks read the list through it without asking the
  // server for it again.
  auto* earlier = static_cast<List*>(CSharp_MultiplayerServer_GetClientInfo(server));
  ASSERT_NE(earlier, nullptr);
  EXPECT_TRUE(earlier->empty());

  OvTest::UdpTestSocket socket;
  socket.Send(server->GetUDPPort(), OvTest::Datagram(100, 1));
  List* list = nullptr;
  // The datagram arrives in its own time, so the loop polls for up to 200 rounds of 10 ms, about
  // two seconds, and stops as soon as a client is listed.
  for (int i = 0; i < 200 && (!list || list->empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server->Update(0.02);
    list = static_cast<List*>(CSharp_MultiplayerServer_GetClientInfo(server));
  }
  ASSERT_EQ(list, earlier) << "every call answers the same list";
  // An assertion rather than an expectation, because the next lines read element 0 and would run
  // past the end of an empty list.
  ASSERT_EQ(list->size(), 1u);
  // The address and port are those the datagram came from, so they must match the test socket's
  // own.
  EXPECT_EQ((*list)[0].ip, 0x7F000001u);
  EXPECT_EQ((*list)[0].port, socket.Port());

  // The client falls silent and is dropped: the next call empties the list the host holds.
  now += MultiplayerServer::kDropSeconds + 1;
  server->Update(0.02);
  // This call does the refilling, so it has to come before the check on earlier. The host's old
  // pointer then shows the new, empty content.
  EXPECT_TRUE(static_cast<List*>(CSharp_MultiplayerServer_GetClientInfo(server))->empty());
  EXPECT_TRUE(earlier->empty());
  // The list goes unread after this point, as its pointers came from the server being deleted
  // here.
  CSharp_delete_MultiplayerServer(server);
  CSharp_delete_MultiplayerServer(nullptr);
}

}  // namespace
