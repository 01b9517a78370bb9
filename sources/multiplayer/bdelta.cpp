#include "multiplayer/bdelta.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/memorymanagement/sessionbudget.h"
#include "qfframework/qfassert.h"

namespace {

constexpr uint8_t kLiteral = 0x0A;
constexpr uint8_t kEditList = 0x0B;
constexpr uint8_t kCopy = 1, kSkip = 2, kInsert = 3;

constexpr int kOk = 0, kNoMemory = 1, kInvalid = 2, kOldTooShort = 3;
constexpr int kUnsolved = -10, kTooLarge = -11, kLongerThanLimit = -12;

constexpr int64_t kMaxDifferences = 4096;
constexpr uint64_t kMaxRowStoreBytes = 32ull << 20;

// The search's rows, kept per thread between calls: fresh pages cost more than the search.
// The whole bound is reserved as address space once; pages become memory as rows reach
// them and the first kResidentBytes stay for the next call, so growing never copies rows
// nor holds two stores. Pages past those go back after each call: every thread of the
// task pool may encode, and a store of 32 MiB kept by each would multiply the memory of a
// session by its threads.
struct RowStore {
  static constexpr uint64_t kLimit = kMaxRowStoreBytes / sizeof(int32_t);  // entries
  static constexpr uint64_t kResidentBytes = 2ull << 20;
  int32_t* rows = nullptr;
  uint64_t capacity = 0;  // entries counted in the budget, doubling as rows grow
  uint64_t touched = 0;   // entries the rows reached since the last trim
  MemoryReservation reservation;

  RowStore() = default;
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;
  ~RowStore() {
    if (rows) munmap(rows, kMaxRowStoreBytes);
  }

  // Returns the pages past the first kResidentBytes that the last call reached.
  void Trim() {
    const uint64_t resident = kResidentBytes / sizeof(int32_t);
    if (!rows || touched <= resident) return;
    const uint64_t end = std::min(kMaxRowStoreBytes, touched * sizeof(int32_t) + 4095) & ~4095ull;
    madvise(reinterpret_cast<uint8_t*>(rows) + kResidentBytes, end - kResidentBytes,
            MADV_DONTNEED);
    touched = resident;
  }
  // Room for `entries`, keeping the rows already there; false past the bound.
  bool Ensure(uint64_t entries) {
    if (entries > touched && entries <= kLimit) touched = entries;
    if (entries <= capacity) return true;
    if (entries > kLimit) return false;
    if (!rows) {
      void* space = mmap(nullptr, kMaxRowStoreBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (space == MAP_FAILED) throw std::bad_alloc();
      rows = static_cast<int32_t*>(space);
    }
    capacity = std::min(kLimit, std::max<uint64_t>(std::bit_ceil(entries), 16384));
    reservation = ReserveSessionBytes(capacity * sizeof(int32_t));
    return true;
  }
};

struct Scratch {
  RowStore store;
  std::vector<uint8_t> moves;  // op of move d at index d - 1
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Length of the common run of a[x..] and b[y..], compared 32 bytes at a time while both
// have that many left, then a word at a time, then byte by byte.
inline int64_t Snake(const uint8_t* a, int64_t n, const uint8_t* b, int64_t m, int64_t x,
                     int64_t y) {
  const int64_t start = x;
  while (x + 32 <= n && y + 32 <= m) {
    const uint64_t d0 = Load64(a + x) ^ Load64(b + y);
    const uint64_t d1 = Load64(a + x + 8) ^ Load64(b + y + 8);
    const uint64_t d2 = Load64(a + x + 16) ^ Load64(b + y + 16);
    const uint64_t d3 = Load64(a + x + 24) ^ Load64(b + y + 24);
    if ((d0 | d1 | d2 | d3) != 0) break;
    x += 32;
    y += 32;
  }
  while (x + 8 <= n && y + 8 <= m) {
    const uint64_t diff = Load64(a + x) ^ Load64(b + y);
    if (diff != 0) return x - start + (std::countr_zero(diff) >> 3);
    x += 8;
    y += 8;
  }
  while (x < n && y < m && a[x] == b[y]) {
    ++x;
    ++y;
  }
  return x - start;
}

// Row d holds V(d, k) for k = -d, -d + 2, ..., d.
inline uint64_t RowStart(int64_t d) {
  return uint64_t(d) * uint64_t(d + 1) / 2;
}
inline int32_t& V(int32_t* rows, int64_t d, int64_t k) {
  return rows[RowStart(d) + uint64_t((k + d) / 2)];
}

// The move that reached diagonal k in row d came down from k + 1 (an insert) or across
// from k - 1 (a skip).
inline bool CameFromAbove(int32_t* rows, int64_t d, int64_t k) {
  return k == -d || (k != d && V(rows, d - 1, k - 1) < V(rows, d - 1, k + 1));
}

void PutOperation(std::vector<uint8_t>& out, uint8_t op, uint64_t length) {
  int n = length == 1 ? 0 : length < 256 ? 1 : length <= 65535 ? 2 : length < (1u << 24) ? 3 : 4;
  out.push_back(static_cast<uint8_t>((n << 2) | op));
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
}

// Searches the shortest edit script and emits it into `out`; stops with kLongerThanLimit
// once the list grows past `limit` bytes.
int EditList(const uint8_t* a, int64_t n, const uint8_t* b, int64_t m, uint64_t limit,
             std::vector<uint8_t>& out) {
  out.clear();
  if (n > 2147483646 || n + m >= 2147483647) return kTooLarge;
  Scratch& scratch = ThreadScratch();
  RowStore& store = scratch.store;
  struct TrimAfter {
    RowStore& store;
    ~TrimAfter() { store.Trim(); }
  } trim{store};

  const int64_t x0 = Snake(a, n, b, m, 0, 0);
  int64_t solvedD = 0, solvedK = 0;
  if (x0 < n || x0 < m) {
    store.Ensure(1);
    V(store.rows, 0, 0) = static_cast<int32_t>(x0);
    bool solved = false;
    for (int64_t d = 1; d <= n + m && !solved; ++d) {
      if (d > kMaxDifferences || !store.Ensure(RowStart(d + 1))) return kUnsolved;
      int32_t* rows = store.rows;
      for (int64_t k = -d; k <= d; k += 2) {
        int64_t x = CameFromAbove(rows, d, k) ? V(rows, d - 1, k + 1) : V(rows, d - 1, k - 1) + 1;
        int64_t y = x - k;
        if (x >= 0 && y >= 0) {
          const int64_t g = Snake(a, n, b, m, x, y);
          x += g;
          y += g;
        }
        V(rows, d, k) = static_cast<int32_t>(x);
        if (x >= n && y >= m) {
          solvedD = d;
          solvedK = k;
          solved = true;
          break;
        }
      }
    }
    if (!solved) return kUnsolved;
  }

  // Trace back from the solution to row 0: the op of each move, first to last.
  int32_t* rows = store.rows;
  scratch.moves.resize(size_t(solvedD));
  for (int64_t d = solvedD, k = solvedK; d > 0; --d) {
    const bool insert = CameFromAbove(rows, d, k);
    scratch.moves[size_t(d - 1)] = insert ? kInsert : kSkip;
    k += insert ? 1 : -1;
  }

  out.push_back(kEditList);
  int64_t position = 0;  // in the new bytes
  uint8_t runOp = 0;
  uint64_t runLength = 0;
  auto flushRun = [&] {
    if (runLength == 0) return;
    PutOperation(out, runOp, runLength);
    if (runOp == kInsert) {
      out.insert(out.end(), b + position, b + position + runLength);
      position += int64_t(runLength);
    }
    runLength = 0;
  };
  if (x0 > 0) {
    PutOperation(out, kCopy, uint64_t(x0));
    position = x0;
  }
  for (int64_t d = 1, k = 0; d <= solvedD; ++d) {
    const uint8_t op = scratch.moves[size_t(d - 1)];
    // The diagonal this move ends on: an insert lowers k by one, a skip raises it.
    k += op == kInsert ? -1 : 1;
    if (runLength > 0 && op != runOp) flushRun();
    runOp = op;
    ++runLength;
    const int64_t snake = op == kInsert ? int64_t(V(rows, d, k)) - V(rows, d - 1, k + 1)
                                        : int64_t(V(rows, d, k)) - V(rows, d - 1, k - 1) - 1;
    if (snake > 0) {
      flushRun();
      PutOperation(out, kCopy, uint64_t(snake));
      position += snake;
    }
    if (out.size() > limit) return kLongerThanLimit;
  }
  if (runOp == kInsert) flushRun();  // a trailing skip needs no operation
  OVASSERT(position == m, "The edit list does not use up the new data");
  return out.size() > limit ? kLongerThanLimit : kOk;
}

// Old and new bytes of one length, compared place by place: runs of at least kMinAlignedCopy
// equal bytes are copied, everything between them is skipped and inserted. Linear in the
// length, where the search above grows with the square of the differences: a state whose
// sections keep their places and change a few percent of their bytes needs thousands of
// differences, past the search's bound, yet makes a short list here. Stops with
// kLongerThanLimit once the list grows past `limit` bytes.
constexpr int64_t kMinAlignedCopy = 8;
constexpr uint64_t kMinAlignedBytes = 4096;

int AlignedEditList(const uint8_t* a, const uint8_t* b, int64_t n, uint64_t limit,
                    std::vector<uint8_t>& out) {
  out.clear();
  out.push_back(kEditList);
  int64_t changed = -1;  // start of the pending changed stretch, or -1
  auto flushChanged = [&](int64_t end) {
    if (changed < 0) return;
    const uint64_t length = uint64_t(end - changed);
    PutOperation(out, kSkip, length);
    PutOperation(out, kInsert, length);
    out.insert(out.end(), b + changed, b + end);
    changed = -1;
  };
  for (int64_t at = 0; at < n;) {
    const int64_t run = Snake(a, n, b, n, at, at);
    if (run >= kMinAlignedCopy || (run > 0 && at + run == n)) {
      flushChanged(at);
      PutOperation(out, kCopy, uint64_t(run));
      at += run;
    } else {
      if (changed < 0) changed = at;
      // A short equal run and the differing byte after it join the stretch (a short run
      // reaching the end took the branch above, so this stays within the bytes).
      at += run + 1;
    }
    if (out.size() > limit) return kLongerThanLimit;
  }
  flushChanged(n);
  return out.size() > limit ? kLongerThanLimit : kOk;
}

// Validates an edit list (from its second byte) against the old length and gives the
// length it decodes to; applies nothing.
int MeasureEditList(uint64_t oldLength, const uint8_t* delta, uint64_t length, uint64_t& total) {
  total = 0;
  uint64_t p = 1, oldPosition = 0;
  while (p < length) {
    const uint8_t opByte = delta[p++];
    const uint8_t op = opByte & 3;
    if (op == 0 || opByte >= 20) return kInvalid;
    const int n = opByte >> 2;
    uint64_t count = 1;
    if (n > 0) {
      if (length - p < uint64_t(n)) return kInvalid;
      count = 0;
      for (int i = 0; i < n; ++i) count = (count << 8) | delta[p++];
    }
    if (op == kInsert) {
      if (length - p < count) return kInvalid;
      p += count;
      total += count;
    } else {
      if (oldLength - oldPosition < count) return kOldTooShort;
      oldPosition += count;
      if (op == kCopy) total += count;
    }
  }
  return kOk;
}

// Walks a validated edit list, handing every copy and insert to `emit` as (bytes, count);
// skips only advance through the old bytes. Stops, false, when `emit` returns false.
template <typename Emit>
bool WalkEditList(const uint8_t* old, const uint8_t* delta, uint64_t length, Emit&& emit) {
  uint64_t p = 1, oldPosition = 0;
  while (p < length) {
    const uint8_t opByte = delta[p++];
    const int n = opByte >> 2;
    uint64_t count = 1;
    if (n > 0) {
      count = 0;
      for (int i = 0; i < n; ++i) count = (count << 8) | delta[p++];
    }
    const uint8_t op = opByte & 3;
    if (op == kSkip) {
      oldPosition += count;
      continue;
    }
    // An empty piece emits nothing: the result may be empty, with no buffer to write to.
    if (count == 0) continue;
    const uint8_t* piece = op == kCopy ? old + oldPosition : delta + p;
    (op == kCopy ? oldPosition : p) += count;
    if (!emit(piece, count)) return false;
  }
  return true;
}

// Applies a validated edit list into `out` (room for its measured length).
void ApplyEditList(const uint8_t* old, const uint8_t* delta, uint64_t length, uint8_t* out) {
  WalkEditList(old, delta, length, [&out](const uint8_t* piece, uint64_t count) {
    std::memcpy(out, piece, count);
    out += count;
    return true;
  });
}

// True when the validated edit list decodes to exactly `expected`: the decoding is compared
// piece by piece as it would be written, without writing it.
bool EditListDecodesTo(const uint8_t* old, const uint8_t* delta, uint64_t length,
                       const uint8_t* expected, uint64_t expectedLength) {
  uint64_t out = 0;
  const bool same = WalkEditList(old, delta, length, [&](const uint8_t* piece, uint64_t count) {
    if (expectedLength - out < count || std::memcmp(piece, expected + out, count) != 0)
      return false;
    out += count;
    return true;
  });
  return same && out == expectedLength;
}

// Checks a delta and gives the length of its result.
int MeasureDelta(uint64_t oldLength, const uint8_t* delta, uint64_t length, uint64_t& total) {
  total = 0;
  if (length == 0) return kInvalid;
  if (delta[0] == kLiteral) {
    total = length - 1;
    return kOk;
  }
  if (delta[0] != kEditList) return kInvalid;
  return MeasureEditList(oldLength, delta, length, total);
}

void ApplyDelta(const uint8_t* old, const uint8_t* delta, uint64_t length, uint64_t total,
                uint8_t* out) {
  if (delta[0] == kLiteral) {
    if (total > 0) std::memcpy(out, delta + 1, total);
  } else {
    ApplyEditList(old, delta, length, out);
  }
}

int DecodeInto(const uint8_t* old, uint64_t oldLength, const uint8_t* delta, uint64_t length,
               std::vector<uint8_t>& out) {
  uint64_t total = 0;
  const int result = MeasureDelta(oldLength, delta, length, total);
  if (result != kOk) {
    out.clear();
    return result;
  }
  // Growing from the earlier size fills only the new part: a reused vector of the right
  // size is written once.
  out.resize(total);
  ApplyDelta(old, delta, length, total, out.data());
  return kOk;
}

// Copies `bytes` into a malloc'd buffer with a zero byte after them.
int ToMalloc(const std::vector<uint8_t>& bytes, uint8_t** out, uint64_t* outLength) {
  *out = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  if (!*out) {
    *outLength = 0;
    return kNoMemory;
  }
  if (!bytes.empty()) std::memcpy(*out, bytes.data(), bytes.size());
  (*out)[bytes.size()] = 0;
  *outLength = bytes.size();
  return kOk;
}

// Runs `work`, turning exhausted memory into result 1 with `out` emptied.
template <typename Work>
int NoMemoryGuard(std::vector<uint8_t>& out, Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    out.clear();
    return kNoMemory;
  }
}

inline int64_t Clamped(uint64_t length) {
  return int64_t(std::min<uint64_t>(length, INT64_MAX / 4));
}

}  // namespace

int BinaryDeltaEditList(const void* oldData, uint64_t oldLength, const void* newData,
                        uint64_t newLength, std::vector<uint8_t>& editList) {
  return NoMemoryGuard(editList, [&] {
    const int result = EditList(static_cast<const uint8_t*>(oldData), Clamped(oldLength),
                                static_cast<const uint8_t*>(newData), Clamped(newLength),
                                std::numeric_limits<uint64_t>::max(), editList);
    if (result != kOk) editList.clear();
    return result;
  });
}

int BinaryDeltaEncode(const void* oldData, uint64_t oldLength, const void* newData,
                      uint64_t newLength, std::vector<uint8_t>& delta) {
  const uint8_t* a = static_cast<const uint8_t*>(oldData);
  const uint8_t* b = static_cast<const uint8_t*>(newData);
  return NoMemoryGuard(delta, [&] {
    auto decodesBack = [&] {
      uint64_t total = 0;
      const bool same = MeasureEditList(oldLength, delta.data(), delta.size(), total) == kOk &&
                        total == newLength &&
                        EditListDecodesTo(a, delta.data(), delta.size(), b, newLength);
      OVASSERT(same, "The edit list does not decode to the new data");
      return same;
    };
    // Bytes of one length keep their places (a state's sections move only when one changes
    // its length): they take the linear list whenever it is shorter than the bytes. Other
    // lengths and small inputs take the search.
    if (newLength == oldLength && newLength >= kMinAlignedBytes &&
        AlignedEditList(a, b, Clamped(newLength), newLength, delta) == kOk && decodesBack())
      return kOk;
    if (newLength > 0 &&
        EditList(a, Clamped(oldLength), b, Clamped(newLength), newLength, delta) == kOk &&
        decodesBack())
      return kOk;
    delta.clear();
    delta.reserve(newLength + 1);
    delta.push_back(kLiteral);
    delta.insert(delta.end(), b, b + newLength);
    return kOk;
  });
}

int BinaryDeltaDecode(const void* oldData, uint64_t oldLength, const void* delta,
                      uint64_t deltaLength, std::vector<uint8_t>& newData) {
  return NoMemoryGuard(newData, [&] {
    return DecodeInto(static_cast<const uint8_t*>(oldData), oldLength,
                      static_cast<const uint8_t*>(delta), deltaLength, newData);
  });
}

int BinaryDeltaEncode(const void* oldData, uint64_t oldLength, const void* newData,
                      uint64_t newLength, uint8_t** delta, uint64_t* deltaLength) {
  *delta = nullptr;
  *deltaLength = 0;
  std::vector<uint8_t> bytes;
  const int result = BinaryDeltaEncode(oldData, oldLength, newData, newLength, bytes);
  return result == kOk ? ToMalloc(bytes, delta, deltaLength) : result;
}

int BinaryDeltaDecode(const void* oldData, uint64_t oldLength, const void* delta,
                      uint64_t deltaLength, uint8_t** newData, uint64_t* newLength) {
  *newData = nullptr;
  *newLength = 0;
  const uint8_t* d = static_cast<const uint8_t*>(delta);
  uint64_t total = 0;
  const int result = MeasureDelta(oldLength, d, deltaLength, total);
  if (result != kOk) return result;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(total + 1));
  if (!out) return kNoMemory;
  ApplyDelta(static_cast<const uint8_t*>(oldData), d, deltaLength, total, out);
  out[total] = 0;
  *newData = out;
  *newLength = total;
  return kOk;
}
