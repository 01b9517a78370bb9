// The received queue shared by the packet managers at its bound: a full queue gives up a
// packet of the sender that holds the most of it, and keeps the order of arrival.
#include "network/packetmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The queue alone, without sockets or workers.
class Queue final : public PacketManager {
 public:
  using PacketManager::QueueReceived;
  void Close() override {}
};

// A one-byte packet `tag` from port `port` of loopback.
Network::Packet From(uint16_t port, char tag) {
  Network::Packet packet(&tag, 1);
  packet.SetEndpoint(port, 0x7F000001);
  return packet;
}

// What the queue holds, oldest first, as "port:tag" words.
std::string Drain(Queue& queue) {
  std::string held;
  for (Network::Packet packet = queue.PopPacket(); packet.HasData(); packet = queue.PopPacket())
    held += (held.empty() ? "" : " ") + std::to_string(packet.GetPort()) + ":" +
            std::string(1, char(packet.GetData()[0]));
  return held;
}

struct Arrival {
  uint16_t port;
  char tag;
  bool queuedWithoutDrop;
};

struct FullQueueCase {
  const char* name;
  std::vector<Arrival> arrivals;  // into a queue of at most 4
  const char* held;  // oldest first
};

class PacketManagerFullQueue : public testing::TestWithParam<FullQueueCase> {};

TEST_P(PacketManagerFullQueue, GivesUpThePacketsOfTheSenderThatHoldsTheMost) {
  Queue queue;
  for (const Arrival& arrival : GetParam().arrivals)
    EXPECT_EQ(queue.QueueReceived(From(arrival.port, arrival.tag), 4), arrival.queuedWithoutDrop)
        << arrival.port << ":" << arrival.tag;
  EXPECT_EQ(Drain(queue), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketManagerFullQueue,
    testing::Values(
        // One sender: the oldest stay, what comes after the bound is dropped.
        FullQueueCase{"OneSender",
                      {{1, 'a', true},
                       {1, 'b', true},
                       {1, 'c', true},
                       {1, 'd', true},
                       {1, 'e', false},
                       {1, 'f', false}},
                      "1:a 1:b 1:c 1:d"},
        // A peer's packets arriving while a flood holds the queue are kept; the flood's
        // oldest make room for them.
        FullQueueCase{"APeerBesideAFlood",
                      {{1, 'a', true},
                       {1, 'b', true},
                       {1, 'c', true},
                       {1, 'd', true},
                       {2, 'x', false},
                       {1, 'e', false},
                       {2, 'y', false}},
                      "1:c 1:d 2:x 2:y"},
        // Once the peer holds as many as the flood, the peer's next one is its own loss.
        FullQueueCase{"APeerThatHoldsAsMany",
                      {{1, 'a', true},
                       {1, 'b', true},
                       {2, 'x', true},
                       {2, 'y', true},
                       {2, 'z', false}},
                      "1:a 1:b 2:x 2:y"},
        // Senders of one packet each (datagrams from ever new ports): the arrival goes,
        // nothing queued is traded for it.
        FullQueueCase{"SendersOfOneEach",
                      {{1, 'a', true},
                       {2, 'b', true},
                       {3, 'c', true},
                       {4, 'd', true},
                       {5, 'e', false}},
                      "1:a 2:b 3:c 4:d"}),
    [](const testing::TestParamInfo<FullQueueCase>& info) { return info.param.name; });

// Popping gives the counts back: a sender whose packets were taken is not charged for them.
TEST(PacketManagerQueue, ASenderWhosePacketsWerePoppedCountsNoMore) {
  Queue queue;
  for (char tag : {'a', 'b', 'c', 'd'}) ASSERT_TRUE(queue.QueueReceived(From(1, tag), 4));
  ASSERT_EQ(Drain(queue), "1:a 1:b 1:c 1:d");
  ASSERT_TRUE(queue.QueueReceived(From(2, 'x'), 4));
  ASSERT_TRUE(queue.QueueReceived(From(2, 'y'), 4));
  ASSERT_TRUE(queue.QueueReceived(From(1, 'e'), 4));
  ASSERT_TRUE(queue.QueueReceived(From(1, 'f'), 4));
  // Both hold two: the arrival from either is dropped.
  EXPECT_FALSE(queue.QueueReceived(From(1, 'g'), 4));
  EXPECT_FALSE(queue.QueueReceived(From(2, 'z'), 4));
  EXPECT_EQ(Drain(queue), "2:x 2:y 1:e 1:f");
}

}  // namespace
