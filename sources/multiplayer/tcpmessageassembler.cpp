/*
 * Gathers bytes in m_partial until the length in its first 8 bytes is reached, then hands the
 * message over. PeekHead looks at an unfinished message between calls of Take, and DropMessage
 * turns its missing bytes into a count that Take discards before it gathers again.
 */
#include "multiplayer/tcpmessageassembler.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t LengthOf(const std::vector<uint8_t>& partial) {
  uint64_t value;
  std::memcpy(&value, partial.data(), 8);
  return value;
}

}  // namespace

TCPMessageAssembler::Step TCPMessageAssembler::Take(const uint8_t*& data, uint64_t& size,
                                                    std::vector<uint8_t>& message) {
  while (size > 0) {
    if (m_skip > 0) {
      const uint64_t n = std::min(m_skip, size);
      data += n;
      size -= n;
      m_skip -= n;
      continue;
    }
    if (m_partial.size() < 8) {
      // The length itself may be split between chunks: with 3 bytes held and 10 arriving, 5
      // complete it and 5 stay for the body.
      const uint64_t n = std::min<uint64_t>(8 - m_partial.size(), size);
      m_partial.insert(m_partial.end(), data, data + n);
      data += n;
      size -= n;
      if (m_partial.size() < 8) break;
      const uint64_t total = LengthOf(m_partial);
      if (total == 0) {  // a keep-alive
        m_partial.clear();
        continue;
      }
      if (total < kMinMessage || total > kMaxMessage) {
        m_partial.clear();
        return Step::BadLength;
      }
      m_partial.reserve(total);
    }
    const uint64_t total = LengthOf(m_partial);
    const uint64_t n = std::min<uint64_t>(size, total - m_partial.size());
    m_partial.insert(m_partial.end(), data, data + n);
    data += n;
    size -= n;
    if (m_partial.size() == total) {
      message.clear();
      // Swapping hands the bytes over without a copy and, as message was just cleared, leaves
      // m_partial empty.
      message.swap(m_partial);
      return Step::Message;
    }
  }
  return Step::NeedMore;
}

bool TCPMessageAssembler::PeekHead(uint64_t& length, uint32_t& kind) const {
  if (m_partial.size() < kMinMessage) return false;
  length = LengthOf(m_partial);
  std::memcpy(&kind, m_partial.data() + 8, 4);
  return true;
}

void TCPMessageAssembler::DropMessage() {
  if (m_partial.size() >= 8) m_skip = LengthOf(m_partial) - m_partial.size();
  // clear() would keep the capacity that HeldBytes reports; the swap releases it.
  std::vector<uint8_t>().swap(m_partial);
}
