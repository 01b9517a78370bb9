// Packets: shared bytes, the block pool behind them, and the view handle.
#include "network/packet.h"

#include <gtest/gtest.h>

#include "foundation/memorymanagement/sessionbudget.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(NetworkPacket, CopiesShareBytesAndTheLastGivesThemBack) {
  Network::Packet empty;
  EXPECT_FALSE(empty.HasData());
  EXPECT_EQ(empty.GetSize(), 0u);
  EXPECT_EQ(empty.GetData(), nullptr);

  const char text[] = "ov01 header and body";
  Network::Packet packet(text, sizeof text);
  packet.SetEndpoint(27017, 0x7F000001);
  packet.SetBroadcast(true);
  Network::Packet copy = packet;
  EXPECT_EQ(copy.GetData(), packet.GetData());
  EXPECT_EQ(copy.GetPort(), 27017);
  EXPECT_EQ(copy.GetAddress(), 0x7F000001u);
  EXPECT_TRUE(copy.IsBroadcast());
  copy.GetData()[0] = 'O';
  EXPECT_EQ(packet.GetData()[0], 'O');
  Network::Packet moved = std::move(copy);
  EXPECT_FALSE(copy.HasData());
  EXPECT_EQ(std::memcmp(moved.GetData() + 1, text + 1, sizeof text - 1), 0);

  // Big packets have their exact size; every size up to 65,535 works.
  std::vector<uint8_t> big(40000, 7);
  Network::Packet large(big.data(), uint16_t(big.size()));
  EXPECT_EQ(large.GetSize(), 40000u);
  EXPECT_EQ(large.GetData()[39999], 7);
}

TEST(NetworkPacket, BlocksAreReusedAcrossThreads) {
  // A thread that makes and drops packets, as a receive worker does: what it held goes back
  // to the shared list when it ends, and the next thread's packets take no fresh memory.
  auto churn = [] {
    std::thread worker([] {
      std::vector<Network::Packet> packets;
      for (int i = 0; i < 2000; ++i) packets.emplace_back(&i, uint16_t(sizeof i));
    });
    worker.join();
  };
  churn();
  const uint64_t used = SessionBufferReserver()->GetUsed();
  EXPECT_GE(Network::Packet::GetIdlePoolBytes(), 2000u * 2048);
  churn();
  EXPECT_EQ(SessionBufferReserver()->GetUsed(), used);
}

TEST(NetworkPacket, HeldBytesAreTheBlockAndAppendStaysInsideIt) {
  // What a queue of packets costs is the blocks, however few bytes they carry.
  struct Case {
    uint16_t size;
    uint32_t held;
  } cases[] = {{1, 2048}, {1400, 2048}, {2040, 2048}, {2041, 32832}, {32768, 32832}};
  for (const Case& c : cases) {
    Network::Packet packet = Network::Packet::Uninitialised(c.size);
    EXPECT_EQ(packet.GetHeldBytes(), c.held) << c.size;
    packet.Shrink(1);
    EXPECT_EQ(packet.GetHeldBytes(), c.held) << c.size;
  }
  EXPECT_EQ(Network::Packet().GetHeldBytes(), 0u);
  EXPECT_GE(Network::Packet::Uninitialised(40000).GetHeldBytes(), 40000u);

  const uint8_t bytes[3] = {1, 2, 3};
  Network::Packet packet(bytes, 1);
  ASSERT_TRUE(packet.Append(bytes + 1, 2, 1400));
  EXPECT_EQ(packet.GetSize(), 3u);
  EXPECT_EQ(std::memcmp(packet.GetData(), bytes, 3), 0);
  std::vector<uint8_t> more(1397, 9);
  EXPECT_FALSE(packet.Append(more.data(), 1398, 1400)) << "past the limit";
  ASSERT_TRUE(packet.Append(more.data(), 1397, 1400));
  EXPECT_EQ(packet.GetSize(), 1400u);
  ASSERT_TRUE(packet.Append(more.data(), 640, 5000)) << "up to the 2 KiB block";
  EXPECT_EQ(packet.GetSize(), 2040u);
  EXPECT_FALSE(packet.Append(bytes, 1, 5000)) << "past the 2 KiB block";
  Network::Packet unpooled = Network::Packet::Uninitialised(40000);
  EXPECT_FALSE(unpooled.Append(bytes, 1, 65535)) << "an exact-size buffer has no room";
  // Bytes that another copy reads are not written.
  Network::Packet shared(bytes, 1);
  Network::Packet copy = shared;
  EXPECT_FALSE(shared.Append(bytes, 1, 1400));
  EXPECT_EQ(copy.GetSize(), 1u);
}

TEST(NetworkPacket, FileHandleViewsThePacketBytes) {
  uint8_t bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  Network::Packet packet(bytes, sizeof bytes);
  QF::FileHandle view = Network::ConstructFileHandle(packet);
  int32_t first = 0, second = 0;
  ASSERT_TRUE(view.ReadInt(first));
  ASSERT_TRUE(view.ReadInt(second));
  EXPECT_EQ(first + second, 3);
  EXPECT_FALSE(view.ReadInt(first)) << "reads stop at the packet's end";
  view.Seek(0);
  ASSERT_TRUE(view.WriteInt(9));
  EXPECT_EQ(packet.GetData()[0], 9);
  EXPECT_FALSE(view.Write(bytes, sizeof bytes)) << "writes stay inside the packet";
  Network::Packet empty;
  EXPECT_FALSE(Network::ConstructFileHandle(empty).Valid());
}

}  // namespace
