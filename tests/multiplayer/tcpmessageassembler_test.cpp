// The TCP stream's cutting into messages: any split of the bytes gives the same messages,
// keep-alives vanish, and an impossible length drops what was gathered.
#include "multiplayer/tcpmessageassembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Framed(const std::string& body) {
  const uint64_t total = body.empty() ? 0 : 8 + body.size();
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &total, 8);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feeds `stream` in chunks of `chunk` bytes; the bodies of the messages, in order, and
// "!" for each bad length.
std::vector<std::string> Cut(const std::vector<uint8_t>& stream, size_t chunk) {
  TCPMessageAssembler assembler;
  std::vector<std::string> out;
  std::vector<uint8_t> message;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const uint8_t* data = stream.data() + at;
    uint64_t size = std::min(chunk, stream.size() - at);
    for (;;) {
      const auto step = assembler.Take(data, size, message);
      if (step == TCPMessageAssembler::Step::NeedMore) break;
      if (step == TCPMessageAssembler::Step::BadLength) {
        out.push_back("!");
        break;
      }
      out.emplace_back(message.begin() + 8, message.end());
    }
  }
  return out;
}

}  // namespace

TEST(TCPMessageAssemblerTest, AnySplitGivesTheSameMessages) {
  const auto stream = Joined({Framed("first"), Framed(""), Framed("second message"), Framed(""),
                              Framed(""), Framed("x3456")});
  for (size_t chunk : {size_t(1), size_t(3), size_t(8), size_t(13), stream.size()})
    EXPECT_EQ(Cut(stream, chunk), (std::vector<std::string>{"first", "second message", "x3456"}))
        << "chunks of " << chunk;
}

TEST(TCPMessageAssemblerTest, ImpossibleLengthsDropWhatWasGathered) {
  struct Case {
    uint64_t length;
    bool possible;
  };
  for (const Case c :
       {Case{11, false}, Case{12, true}, Case{(64ull << 20) + 1, false}, Case{~0ull, false}}) {
    std::vector<uint8_t> header(8);
    std::memcpy(header.data(), &c.length, 8);
    // A bad length ends the chunk; the next chunk starts a fresh message.
    TCPMessageAssembler assembler;
    std::vector<uint8_t> message;
    const uint8_t* data = header.data();
    uint64_t size = header.size();
    const auto step = assembler.Take(data, size, message);
    EXPECT_EQ(step, c.possible ? TCPMessageAssembler::Step::NeedMore
                               : TCPMessageAssembler::Step::BadLength)
        << c.length;
    if (c.possible) continue;
    const auto next = Framed("next");
    data = next.data();
    size = next.size();
    ASSERT_EQ(assembler.Take(data, size, message), TCPMessageAssembler::Step::Message);
    EXPECT_EQ(std::string(message.begin() + 8, message.end()), "next");
  }
}

TEST(TCPMessageAssemblerTest, ADroppedMessageIsSkippedAndTheStreamStaysInStep) {
  const std::vector<uint8_t> dropped = Framed(std::string(5000, 'd'));
  const std::vector<uint8_t> stream = Joined({dropped, Framed("after")});
  // Cut anywhere after the length: the rest of the dropped message is skipped.
  for (size_t cut : {size_t(8), size_t(100), dropped.size() - 1}) {
    TCPMessageAssembler assembler;
    std::vector<uint8_t> message;
    const uint8_t* data = stream.data();
    uint64_t size = cut;
    ASSERT_EQ(assembler.Take(data, size, message), TCPMessageAssembler::Step::NeedMore);
    EXPECT_GE(assembler.HeldBytes(), dropped.size());
    assembler.DropMessage();
    EXPECT_EQ(assembler.HeldBytes(), 0u);
    size = stream.size() - cut;
    std::vector<std::string> bodies;
    for (;;) {
      const auto step = assembler.Take(data, size, message);
      if (step != TCPMessageAssembler::Step::Message) break;
      bodies.emplace_back(message.begin() + 8, message.end());
    }
    EXPECT_EQ(bodies, std::vector<std::string>{"after"}) << cut;
  }
}
