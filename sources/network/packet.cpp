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

constexpr uint64_t kPooledBlockSize = 2048;
// Idle blocks kept: a few thousand datagrams, about what a client queues for a long update.
constexpr size_t kKeptBlocks = 8192;

// The shared list of idle blocks. Every block allocated and not yet freed counts in the
// session budget. Blocks move to and from threads in batches, under one lock per batch.
class BlockPool {
 public:
  BlockPool() : m_budget(SessionBufferReserver()) {}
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
    void* block = std::malloc(kPooledBlockSize);
    if (!block) throw std::bad_alloc();
    m_budget->Reserve(kPooledBlockSize);
    return block;
  }
  // The last `count` blocks of `blocks` come back (removed from it); beyond what the list
  // keeps they are freed.
  void GiveBack(size_t count, std::vector<void*>& blocks) {
    count = std::min(count, blocks.size());
    size_t kept = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      kept = std::min(count, kKeptBlocks - std::min(kKeptBlocks, m_idle.size()));
      m_idle.insert(m_idle.end(), blocks.end() - long(count), blocks.end() - long(count - kept));
    }
    for (size_t i = blocks.size() - (count - kept); i < blocks.size(); ++i) Free(blocks[i]);
    blocks.resize(blocks.size() - count);
  }
  uint64_t GetIdleBytes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size() * kPooledBlockSize;
  }

 private:
  void Free(void* block) {
    std::free(block);
    m_budget->Release(kPooledBlockSize);
  }

  std::shared_ptr<IMemoryReserverImpl> m_budget;
  std::mutex m_lock;
  std::vector<void*> m_idle;
};

const std::shared_ptr<BlockPool>& Pool() {
  static const std::shared_ptr<BlockPool> pool = std::make_shared<BlockPool>();
  return pool;
}

// A few blocks kept by each thread in front of the shared list, moved to and from it in
// batches, so that a long update cut into hundreds of datagrams takes the list's lock once
// per batch instead of once per datagram. They go back to the list when the thread ends.
class ThreadBlockCache {
 public:
  static constexpr size_t kBatch = 64;
  static constexpr size_t kKept = 4 * kBatch;

  ThreadBlockCache() : m_pool(Pool()) { m_blocks.reserve(kKept + kBatch); }
  ~ThreadBlockCache() { m_pool->GiveBack(m_blocks.size(), m_blocks); }
  ThreadBlockCache(const ThreadBlockCache&) = delete;
  ThreadBlockCache& operator=(const ThreadBlockCache&) = delete;

  void* Take() {
    if (m_blocks.empty() && m_pool->TakeIdle(kBatch, m_blocks) == 0) return m_pool->Allocate();
    void* block = m_blocks.back();
    m_blocks.pop_back();
    return block;
  }
  void Give(void* block) {
    m_blocks.push_back(block);
    if (m_blocks.size() > kKept) m_pool->GiveBack(kBatch, m_blocks);
  }

 private:
  std::shared_ptr<BlockPool> m_pool;  // outlives the cache, whatever the exit order
  std::vector<void*> m_blocks;
};

ThreadBlockCache& Cache() {
  thread_local ThreadBlockCache cache;
  return cache;
}

}  // namespace

// The bytes follow the header in the same allocation.
struct Packet::Block {
  std::atomic<uint32_t> references{1};
  bool pooled = false;

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

Packet Packet::Uninitialised(uint16_t size) {
  const uint64_t bytes = sizeof(Block) + size;
  void* memory = nullptr;
  bool pooled = bytes <= kPooledBlockSize;
  if (pooled) {
    memory = Cache().Take();
  } else {
    memory = std::malloc(bytes);
  }
  if (!memory) throw std::bad_alloc();
  Packet packet;
  packet.m_block = new (memory) Block();
  packet.m_block->pooled = pooled;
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
  const bool pooled = block->pooled;
  block->~Block();
  if (pooled)
    Cache().Give(block);
  else
    std::free(block);
}

uint8_t* Packet::GetData() {
  return m_block ? m_block->Bytes() : nullptr;
}
const uint8_t* Packet::GetData() const {
  return m_block ? m_block->Bytes() : nullptr;
}

uint64_t Packet::GetIdlePoolBytes() {
  return Pool()->GetIdleBytes();
}

QF::FileHandle ConstructFileHandle(Packet& packet) {
  if (!packet.HasData()) return QF::FileHandle();
  return QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<void*>(packet.GetData()), packet.GetSize()), "");
}

}  // namespace Network
