#include "network/packet.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/memorymanagement/sessionbudget.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace Network {

namespace {

// Two block classes: 2 KiB for datagrams and stream chunks, and one large enough for the
// biggest datagram (32,768 bytes) and the 32,768-byte packets that owners cut messages into.
constexpr uint64_t kSmallBlockSize = 2048;
constexpr uint64_t kLargeBlockSize = 32768 + 64;
// Idle blocks kept: a few thousand datagrams, about what a client queues for a long update;
// of the large class, 8 MiB.
constexpr size_t kKeptSmallBlocks = 8192;
constexpr size_t kKeptLargeBlocks = 256;

// The shared list of idle blocks of one class. Every block allocated and not yet freed
// counts in the session budget. Blocks move to and from threads in batches, under one lock
// per batch.
class BlockPool {
 public:
  BlockPool(uint64_t blockSize, size_t keptBlocks)
      : m_blockSize(blockSize), m_keptBlocks(keptBlocks), m_budget(SessionBufferReserver()) {}
  ~BlockPool() {
    for (void* block : m_idle) Free(block);
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Up to `count` idle blocks appended to `out`; the number taken.
  size_t TakeIdle(size_t count, std::vector<void*>& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t taken = std::min(count, m_idle.size());
    out.insert(out.end(), m_idle.end() - long(taken), m_idle.end());
    m_idle.resize(m_idle.size() - taken);
    return taken;
  }
  void* Allocate() {
    void* block = std::malloc(m_blockSize);
    if (!block) throw std::bad_alloc();
    m_budget->Reserve(m_blockSize);
    return block;
  }
  // The last `count` blocks of `blocks` come back (removed from it); beyond what the list
  // keeps they are freed.
  void GiveBack(size_t count, std::vector<void*>& blocks) {
    count = std::min(count, blocks.size());
    size_t kept = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      kept = std::min(count, m_keptBlocks - std::min(m_keptBlocks, m_idle.size()));
      m_idle.insert(m_idle.end(), blocks.end() - long(count), blocks.end() - long(count - kept));
    }
    for (size_t i = blocks.size() - (count - kept); i < blocks.size(); ++i) Free(blocks[i]);
    blocks.resize(blocks.size() - count);
  }
  uint64_t GetIdleBytes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size() * m_blockSize;
  }

 private:
  void Free(void* block) {
    std::free(block);
    m_budget->Release(m_blockSize);
  }

  const uint64_t m_blockSize;
  const size_t m_keptBlocks;
  std::shared_ptr<IMemoryReserverImpl> m_budget;
  std::mutex m_lock;
  std::vector<void*> m_idle;
};

const std::shared_ptr<BlockPool>& Pool(bool large) {
  static const std::shared_ptr<BlockPool> small =
      std::make_shared<BlockPool>(kSmallBlockSize, kKeptSmallBlocks);
  static const std::shared_ptr<BlockPool> big =
      std::make_shared<BlockPool>(kLargeBlockSize, kKeptLargeBlocks);
  return large ? big : small;
}

// A few blocks kept by each thread in front of the shared list, moved to and from it in
// batches, so that a long update cut into hundreds of datagrams takes the list's lock once
// per batch instead of once per datagram. They go back to the list when the thread ends.
// Large blocks move in smaller batches: a thread keeps at most 1 MiB of them.
class ThreadBlockCache {
 public:
  explicit ThreadBlockCache(bool large)
      : m_batch(large ? 8 : 64), m_kept(4 * m_batch), m_pool(Pool(large)) {
    m_blocks.reserve(m_kept + m_batch);
  }
  ~ThreadBlockCache() { m_pool->GiveBack(m_blocks.size(), m_blocks); }
  ThreadBlockCache(const ThreadBlockCache&) = delete;
  ThreadBlockCache& operator=(const ThreadBlockCache&) = delete;

  void* Take() {
    if (m_blocks.empty() && m_pool->TakeIdle(m_batch, m_blocks) == 0) return m_pool->Allocate();
    void* block = m_blocks.back();
    m_blocks.pop_back();
    return block;
  }
  void Give(void* block) {
    m_blocks.push_back(block);
    if (m_blocks.size() > m_kept) m_pool->GiveBack(m_batch, m_blocks);
  }

 private:
  const size_t m_batch;
  const size_t m_kept;
  std::shared_ptr<BlockPool> m_pool;  // outlives the cache, whatever the exit order
  std::vector<void*> m_blocks;
};

ThreadBlockCache& Cache(bool large) {
  thread_local ThreadBlockCache small(false);
  thread_local ThreadBlockCache big(true);
  return large ? big : small;
}

}  // namespace

// The bytes follow the header in the same allocation.
struct Packet::Block {
  enum Class : uint8_t { Unpooled, Small, Large };
  std::atomic<uint32_t> references{1};
  Class pool = Unpooled;
  uint16_t capacity = 0;  // bytes after the header

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

Packet Packet::Uninitialised(uint16_t size) {
  const uint64_t bytes = sizeof(Block) + size;
  void* memory = nullptr;
  const Block::Class pool = bytes <= kSmallBlockSize   ? Block::Small
                            : bytes <= kLargeBlockSize ? Block::Large
                                                       : Block::Unpooled;
  if (pool != Block::Unpooled) {
    memory = Cache(pool == Block::Large).Take();
  } else {
    memory = std::malloc(bytes);
  }
  if (!memory) throw std::bad_alloc();
  Packet packet;
  packet.m_block = new (memory) Block();
  packet.m_block->pool = pool;
  packet.m_block->capacity = pool == Block::Small   ? uint16_t(kSmallBlockSize - sizeof(Block))
                             : pool == Block::Large ? uint16_t(kLargeBlockSize - sizeof(Block))
                                                    : size;
  packet.m_size = size;
  return packet;
}

Packet::Packet(const void* bytes, uint16_t size) : Packet(Uninitialised(size)) {
  if (size > 0) std::memcpy(m_block->Bytes(), bytes, size);
}

Packet::Packet(const Packet& other) noexcept
    : m_block(other.m_block),
      m_address(other.m_address),
      m_size(other.m_size),
      m_port(other.m_port),
      m_broadcast(other.m_broadcast) {
  if (m_block) m_block->references.fetch_add(1, std::memory_order_relaxed);
}

Packet::Packet(Packet&& other) noexcept
    : m_block(other.m_block),
      m_address(other.m_address),
      m_size(other.m_size),
      m_port(other.m_port),
      m_broadcast(other.m_broadcast) {
  other.m_block = nullptr;
  other.m_size = 0;
}

// Copy and move assignment alike: `other` arrived as a copy or was moved in; the old bytes
// leave with it.
Packet& Packet::operator=(Packet other) noexcept {
  std::swap(m_block, other.m_block);
  std::swap(m_address, other.m_address);
  std::swap(m_size, other.m_size);
  std::swap(m_port, other.m_port);
  std::swap(m_broadcast, other.m_broadcast);
  return *this;
}

Packet::~Packet() {
  Release();
}

void Packet::Release() {
  Block* block = m_block;
  m_block = nullptr;
  if (!block || block->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const Block::Class pool = block->pool;
  block->~Block();
  if (pool != Block::Unpooled)
    Cache(pool == Block::Large).Give(block);
  else
    std::free(block);
}

uint8_t* Packet::GetData() {
  return m_block ? m_block->Bytes() : nullptr;
}
const uint8_t* Packet::GetData() const {
  return m_block ? m_block->Bytes() : nullptr;
}

void Packet::Shrink(uint16_t size) {
  if (size < m_size) m_size = size;
}

bool Packet::Append(const void* bytes, uint16_t size, uint16_t limit) {
  if (!m_block || m_block->references.load(std::memory_order_acquire) != 1) return false;
  const uint32_t total = uint32_t(m_size) + size;
  if (total > m_block->capacity || total > limit) return false;
  if (size > 0) std::memcpy(m_block->Bytes() + m_size, bytes, size);
  m_size = uint16_t(total);
  return true;
}

uint32_t Packet::GetHeldBytes() const {
  if (!m_block) return 0;
  switch (m_block->pool) {
    case Block::Small:
      return uint32_t(kSmallBlockSize);
    case Block::Large:
      return uint32_t(kLargeBlockSize);
    default:
      return uint32_t(sizeof(Block) + m_block->capacity);
  }
}

uint16_t Packet::GetPooledCapacity(uint16_t size) {
  const uint64_t bytes = sizeof(Block) + size;
  if (bytes <= kSmallBlockSize) return uint16_t(kSmallBlockSize - sizeof(Block));
  if (bytes <= kLargeBlockSize) return uint16_t(kLargeBlockSize - sizeof(Block));
  return size;
}

uint64_t Packet::GetIdlePoolBytes() {
  return Pool(false)->GetIdleBytes() + Pool(true)->GetIdleBytes();
}

QF::FileHandle ConstructFileHandle(Packet& packet) {
  if (!packet.HasData()) return QF::FileHandle();
  return QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<void*>(packet.GetData()), packet.GetSize()), "");
}

}  // namespace Network
