// Cuts the session's TCP byte stream into whole messages, for the client and the server.
//
// Every message starts with its total length (itself included) as 8 bytes in host order; a
// length of 0 is a keep-alive and carries nothing. A length below 12 bytes or above 64 MiB
// cannot be a message: the stream is out of step and the message being gathered is dropped.
// Thread safety: none; one assembler per connection.
#pragma once

#include <cstdint>
#include <vector>

class TCPMessageAssembler {
 public:
  static constexpr uint64_t kMinMessage = 12;
  static constexpr uint64_t kMaxMessage = 64ull << 20;

  enum class Step {
    NeedMore,   // the chunk is used up without finishing a message
    Message,    // `message` holds a whole message, its length included
    BadLength,  // an impossible length: the gathered bytes are dropped, the chunk's rest unread
  };

  // Takes bytes from the chunk [data, data + size), advancing both, up to the end of the next
  // whole message. The caller asks again while it gets Message; the assembler holds nothing
  // the caller must keep alive between calls, so it may be dropped after any step.
  Step Take(const uint8_t*& data, uint64_t& size, std::vector<uint8_t>& message);

  void Clear() {
    m_partial.clear();
    m_skip = 0;
  }
  // Bytes held for the message being gathered (its declared length once that is known).
  uint64_t HeldBytes() const { return m_partial.capacity(); }
  // The declared length and the update kind of the message being gathered, once its first
  // 12 bytes are in: a receiver may then refuse it before the rest arrives.
  bool PeekHead(uint64_t& length, uint32_t& kind) const;
  // Lets go of the message being gathered and skips the rest of it as it arrives, so that the
  // stream stays in step; the next message is taken as usual.
  void DropMessage();

 private:
  std::vector<uint8_t> m_partial;
  uint64_t m_skip = 0;  // bytes of a dropped message still to come
};
