// The datagram start: its 34 bytes as an outside decoder reads them, and what a short
// datagram does to the reader.
#include "multiplayer/udppacketheader.h"

#include <gtest/gtest.h>

#include <ctime>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/hex.h"
#include "support/logcapture.h"
#include "support/python.h"

namespace {

TEST(UDPPacketHeader, PacketStartIsTheProtocolIdAndThirtyBytes) {
  UDPPacketHeader header;
  header.sequence = 0x01020304;
  header.ack = 77;
  header.ackBitfield = 0b101;
  header.type = static_cast<uint8_t>(PacketType::Update);
  header.retries = -2;
  header.clientSlots = 0x80000001;
  header.groupID = 3;
  header.groupSize = 9;
  std::vector<uint8_t> buffer(40, 0xEE);
  const uint64_t before = uint64_t(std::time(nullptr));
  QF::FileHandle packet = ConstructPacketBody(buffer, header);
  EXPECT_EQ(packet.Tell(), 34u);
  EXPECT_GE(uint64_t(header.time), before);
  EXPECT_EQ(buffer[34], 0xEE) << "nothing is written after the header";
  std::string out;
  ASSERT_EQ(OvTest::RunPython(
                "import struct, binascii\n"
                "d = binascii.unhexlify('" +
                    OvTest::ToHex(buffer.data(), 34) +
                    "')\n"
                    "v = struct.unpack('<4sIIIBbQIHH', d)\n"
                    "print(v[0].decode(), v[1], v[2], v[3], v[4], v[5], v[7], v[8], v[9])\n",
                &out),
            0)
      << out;
  EXPECT_EQ(out, "ov01 16909060 77 5 104 -2 2147483649 3 9\n");

  UDPPacketHeader back;
  packet.Seek(4);
  back.Read(packet);
  EXPECT_EQ(uint32_t(back.sequence), uint32_t(header.sequence));
  EXPECT_EQ(uint64_t(back.time), uint64_t(header.time));
  EXPECT_EQ(uint16_t(back.groupSize), 9);
  EXPECT_TRUE(HasProtocolId(buffer.data(), buffer.size()));
  EXPECT_FALSE(HasProtocolId(buffer.data(), 3));
}

TEST(UDPPacketHeader, ShortHeadersThrowTheFirstMissingFieldsError) {
  const struct {
    size_t bytes;
    const char* error;
  } cases[] = {{5, "ReadUInt in QFSerialisation line 199"},
               {13, "ReadByte in QFSerialisation line 175"},
               {20, "ReadUInt64 in QFSerialisation line 231"},
               {29, "ReadUInt16 in QFSerialisation line 215"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.bytes, 0);
    QF::FileHandle file =
        QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
    UDPPacketHeader header;
    try {
      header.Read(file);
      ADD_FAILURE() << c.bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("IO Error. Failed on ") + c.error) << c.bytes;
    }
  }
}

TEST(UDPPacketHeader, ABufferTooShortForThePacketStartIsRefused) {
  for (size_t size : {0u, 1u, 33u}) {
    SCOPED_TRACE(size);
    OvTest::LogCapture log;
    std::vector<uint8_t> buffer(size, 0xEE);
    UDPPacketHeader header;
    EXPECT_FALSE(ConstructPacketBody(buffer, header).Valid());
    EXPECT_EQ(buffer, std::vector<uint8_t>(size, 0xEE));
    EXPECT_EQ(uint64_t(header.time), 0u);
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
  }
  std::vector<uint8_t> exact(34);
  UDPPacketHeader header;
  EXPECT_EQ(ConstructPacketBody(exact, header).Tell(), 34u);
}

}  // namespace
