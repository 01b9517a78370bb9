// Binary deltas: the encoder's choice between edit list and literal on small vectors, every
// refusal of the decoder, exact round trips of random pairs, and the bound that keeps an
// unrelated pair cheap.
#include "multiplayer/bdelta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "support/hex.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
std::string Hex(const Bytes& bytes) {
  return OvTest::ToHex(bytes.data(), bytes.size());
}
Bytes FromHex(const std::string& hex) {
  return B(OvTest::FromHex(hex));
}

Bytes Decode(const Bytes& old, const Bytes& delta, int expected = 0) {
  Bytes out{1, 2, 3};
  EXPECT_EQ(BinaryDeltaDecode(old.data(), old.size(), delta.data(), delta.size(), out), expected)
      << Hex(delta);
  return out;
}

TEST(BinaryDelta, EditListOrLiteral) {
  Bytes copy300(300, 'q');
  Bytes insert300(300);
  for (size_t i = 0; i < insert300.size(); ++i) insert300[i] = uint8_t(i * 7);
  const struct {
    Bytes old, now;
    const char* editList;  // null: not asked
    const char* delta;
  } cases[] = {
      {B("abc"), B("abc"), "0b0503", "0b0503"},
      {B("abc"), B(""), nullptr, "0a"},
      {B(""), B("xyz"), "0b070378797a", "0a78797a"},
      {B("abcd"), B("abXd"),
       "0b0502020358"
       "01",
       "0a61625864"},
      {B("abcd"), B("ab"), "0b0502", "0a6162"},
      {B("a"), B("a"), "0b01", "0a61"},
      {copy300, copy300, "0b09012c", "0b09012c"},
      {B(""), insert300, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Bytes editList, delta;
    if (c.editList) {
      EXPECT_EQ(
          BinaryDeltaEditList(c.old.data(), c.old.size(), c.now.data(), c.now.size(), editList), 0);
      EXPECT_EQ(Hex(editList), c.editList);
    }
    EXPECT_EQ(BinaryDeltaEncode(c.old.data(), c.old.size(), c.now.data(), c.now.size(), delta), 0);
    if (c.delta) {
      EXPECT_EQ(Hex(delta), c.delta);
    }
    EXPECT_EQ(Decode(c.old, delta), c.now);
    if (!editList.empty()) {
      EXPECT_EQ(Decode(c.old, editList), c.now);
    }
  }
  // An insert of 300 bytes: op byte (2 << 2) | 3, then 01 2c and the bytes.
  Bytes editList;
  ASSERT_EQ(BinaryDeltaEditList(nullptr, 0, insert300.data(), insert300.size(), editList), 0);
  EXPECT_EQ(Hex(Bytes(editList.begin(), editList.begin() + 4)), "0b0b012c");
  EXPECT_EQ(editList.size(), 4u + 300u);
}

TEST(BinaryDelta, DecoderRefusesWhatItCannotApply) {
  const Bytes old = B("abcd");
  const struct {
    const char* delta;
    int result;
  } cases[] = {
      {"", 2},              // empty
      {"0c", 2},            // unknown form
      {"0b00", 2},          // op 0
      {"0b14", 2},          // op byte 20
      {"0b05", 2},          // length byte missing
      {"0b0705616263", 2},  // insert of 5 with 3 bytes
      {"0b0505", 3},        // copy 5 of 4 old bytes
      {"0b020605", 3},      // skip 1, then skip 5
      {"0b11010000", 2},    // four length bytes announced, three present
  };
  for (const auto& c : cases) {
    Bytes out = Decode(old, FromHex(c.delta), c.result);
    EXPECT_TRUE(out.empty()) << c.delta;
    uint8_t* malloced = reinterpret_cast<uint8_t*>(1);
    uint64_t length = 9;
    const Bytes delta = FromHex(c.delta);
    EXPECT_EQ(
        BinaryDeltaDecode(old.data(), old.size(), delta.data(), delta.size(), &malloced, &length),
        c.result);
    EXPECT_EQ(malloced, nullptr);
    EXPECT_EQ(length, 0u);
  }
  EXPECT_EQ(Decode(old, FromHex("0b")), Bytes()) << "an edit list with no operation is empty";
  EXPECT_EQ(Decode(old, FromHex("0b0502")), B("ab"))
      << "old bytes after the last operation are ignored";
}

TEST(BinaryDelta, EmptyPiecesDecodeToNothing) {
  const Bytes old = B("abcd");
  // Copies and inserts of length 0 (one length byte of 0), alone (an empty result, which
  // has no buffer to write to) and between other operations.
  EXPECT_EQ(Decode(old, FromHex("0b0500")), Bytes());
  EXPECT_EQ(Decode(old, FromHex("0b0700")), Bytes());
  EXPECT_EQ(Decode(old, FromHex("0b05000a0003")), Bytes());
  EXPECT_EQ(Decode(old, FromHex("0b0107000500")), B("a"));
  EXPECT_EQ(Decode(Bytes(), FromHex("0b0500")), Bytes());
}

TEST(BinaryDelta, MallocFormsEndWithAZeroByte) {
  const Bytes old = B("the old text"), now = B("the new text, longer");
  uint8_t* delta = nullptr;
  uint64_t deltaLength = 0;
  ASSERT_EQ(BinaryDeltaEncode(old.data(), old.size(), now.data(), now.size(), &delta, &deltaLength),
            0);
  EXPECT_EQ(delta[deltaLength], 0);
  uint8_t* decoded = nullptr;
  uint64_t decodedLength = 0;
  ASSERT_EQ(BinaryDeltaDecode(old.data(), old.size(), delta, deltaLength, &decoded, &decodedLength),
            0);
  EXPECT_EQ(Bytes(decoded, decoded + decodedLength), now);
  EXPECT_EQ(decoded[decodedLength], 0);
  std::free(delta);
  std::free(decoded);
}

TEST(BinaryDelta, RandomMutatedPairsRoundTripExactly) {
  std::mt19937 random(42);
  Bytes delta, decoded;
  int editLists = 0;
  for (int round = 0; round < 10000; ++round) {
    Bytes old(random() % 4097);
    for (auto& b : old) b = uint8_t(random() % 16);  // few symbols: many partial matches
    Bytes now = old;
    const int edits = int(random() % 12);
    for (int e = 0; e < edits; ++e) {
      const size_t at = now.empty() ? 0 : random() % (now.size() + 1);
      switch (random() % 3) {
        case 0:
          if (at < now.size()) now[at] = uint8_t(random());
          break;
        case 1:
          now.insert(now.begin() + long(at), size_t(random() % 40), uint8_t(random()));
          break;
        default:
          now.erase(now.begin() + long(at),
                    now.begin() + long(std::min(now.size(), at + random() % 40)));
          break;
      }
    }
    ASSERT_EQ(BinaryDeltaEncode(old.data(), old.size(), now.data(), now.size(), delta), 0);
    ASSERT_LE(delta.size(), now.size() + 1);
    editLists += !delta.empty() && delta[0] == 0x0B;
    ASSERT_EQ(BinaryDeltaDecode(old.data(), old.size(), delta.data(), delta.size(), decoded), 0);
    ASSERT_EQ(decoded, now) << "round " << round;
  }
  EXPECT_GT(editLists, 5000) << "most mutated copies travel as edit lists";
}

// States whose sections keep their places: bytes changed in place, by runs or scattered, far
// beyond the search's bound of differences, still travel as short edit lists; bytes that
// moved (a rotation) still find the search's two-difference list.
TEST(BinaryDelta, StatesChangedInPlaceTravelAsShortEditLists) {
  std::mt19937 random(11);
  Bytes old(64 << 10);
  for (auto& b : old) b = uint8_t(random());
  auto changed = [&](auto&& change) {
    Bytes now = old;
    change(now);
    return now;
  };
  const struct {
    const char* name;
    Bytes now;
    size_t atMost;  // bytes of the delta
  } cases[] = {
      {"twenty runs of 164 bytes",
       changed([&](Bytes& now) {
         for (int run = 0; run < 20; ++run) {
           const size_t at = size_t(run) * 3000 + random() % 1000;
           for (size_t i = at; i < at + 164; ++i) now[i] = uint8_t(now[i] ^ (1 + random() % 255));
         }
       }),
       20 * (164 + 12) + 16},
      {"every 100th byte",
       changed([&](Bytes& now) {
         for (size_t i = 0; i < now.size(); i += 100) now[i] = uint8_t(now[i] ^ 0x5A);
       }),
       (old.size() / 100 + 1) * 10 + 16},
      {"rotated by one byte",
       changed([&](Bytes& now) { std::rotate(now.begin(), now.begin() + 1, now.end()); }), 16},
  };
  for (const auto& c : cases) {
    Bytes delta;
    ASSERT_EQ(BinaryDeltaEncode(old.data(), old.size(), c.now.data(), c.now.size(), delta), 0);
    EXPECT_EQ(delta[0], 0x0B) << c.name;
    EXPECT_LE(delta.size(), c.atMost) << c.name;
    EXPECT_EQ(Decode(old, delta), c.now) << c.name;
  }
}

uint64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

TEST(BinaryDelta, UnrelatedInputsGiveTheLiteralWithinTheSearchBound) {
  std::mt19937 random(7);
  Bytes old(1 << 20), now(1 << 20);
  for (auto& b : old) b = uint8_t(random());
  for (auto& b : now) b = uint8_t(random());
  const uint64_t before = PeakResidentKiB();
  Bytes delta, editList;
  int searchResult = 0;
  // A thread of its own starts with no scratch, as a fresh server thread would.
  std::thread worker([&] {
    searchResult = BinaryDeltaEditList(old.data(), old.size(), now.data(), now.size(), editList);
    ASSERT_EQ(BinaryDeltaEncode(old.data(), old.size(), now.data(), now.size(), delta), 0);
  });
  worker.join();
  EXPECT_EQ(searchResult, -10);
  EXPECT_TRUE(editList.empty());
  ASSERT_EQ(delta.size(), now.size() + 1);
  EXPECT_EQ(delta[0], 0x0A);
  EXPECT_EQ(std::memcmp(delta.data() + 1, now.data(), now.size()), 0);
  EXPECT_LT(PeakResidentKiB() - before, 48u * 1024) << "peak resident memory grew too much";

  // Inputs beyond the limits are refused before anything is read.
  EXPECT_EQ(BinaryDeltaEditList(old.data(), 2147483647ull, now.data(), 1, editList), -11);
  EXPECT_EQ(BinaryDeltaEditList(old.data(), 1ull << 30, now.data(), 1ull << 30, editList), -11);
}

}  // namespace
