// Binary deltas: the new bytes of a state as the difference from bytes the receiver holds.
//
// A delta is either the literal form, 0x0A then the new bytes verbatim, or an edit list,
// 0x0B then operations. An operation is one op byte (n << 2) | op, with op 1 copy, 2 skip,
// 3 insert and n the number of length bytes that follow (0 when the length is 1, 1 below
// 256, 2 up to 65,535, 3 below 2^24, else 4), the length most significant byte first, and
// for an insert the inserted bytes. Copy appends the next old bytes, skip passes over old
// bytes, insert appends its own bytes; old bytes left after the last operation are ignored.
//
// The encoder searches the shortest edit script (greedy forward search over diagonals) and
// sends the edit list only when it is not longer than the new bytes and decodes back to
// them; otherwise, or when the search gives up, it sends the literal, which every receiver
// accepts. Old and new bytes of one length (4 KiB or more) are first compared place by
// place, in linear time: runs of 8 or more equal bytes are copied, the rest skipped and
// inserted, and that list is sent when it is not longer than the new bytes and decodes back. The search gives up once more than 4,096 differences are needed or its row store
// would pass 32 MiB: unrelated inputs would otherwise take minutes and gigabytes.
//
// Results: 0 success; 1 out of memory; 2 invalid delta (empty, unknown first byte, op 0 or
// an op byte of 20 or more, lengths or inserted bytes running past the delta's end); 3 a
// copy or skip running past the old bytes. The edit-list search alone also gives -10 (gave
// up) and -11 (inputs too large: old longer than 2,147,483,646 bytes, or old and new
// together 2,147,483,647 bytes or more).
//
// Memory: the search keeps its rows in a per-thread scratch store that stays between calls
// (counted in the session buffer budget); the vector forms write into the caller's vector,
// whose capacity is reused. Inputs are never read outside their lengths.
// Thread safety: any thread; calls share nothing but their own thread's scratch.
#pragma once

#include <cstdint>
#include <vector>

// Delta from `oldData` to `newData`, in a buffer from malloc that the caller frees, with one
// zero byte after `*deltaLength`. Returns 0, or 1 with null and 0 out.
int BinaryDeltaEncode(const void* oldData, uint64_t oldLength, const void* newData,
                      uint64_t newLength, uint8_t** delta, uint64_t* deltaLength);
// New bytes from `oldData` and `delta`, as above (malloc, one zero byte after the length).
// Returns 0, 1, 2 or 3; on failure null and 0.
int BinaryDeltaDecode(const void* oldData, uint64_t oldLength, const void* delta,
                      uint64_t deltaLength, uint8_t** newData, uint64_t* newLength);

// The same into `delta` / `newData`, replacing their content (emptied on failure).
int BinaryDeltaEncode(const void* oldData, uint64_t oldLength, const void* newData,
                      uint64_t newLength, std::vector<uint8_t>& delta);
int BinaryDeltaDecode(const void* oldData, uint64_t oldLength, const void* delta,
                      uint64_t deltaLength, std::vector<uint8_t>& newData);

// The edit list alone (0x0B and the operations), without the length test, the check and
// the literal fallback. Returns 0, 1, -10 or -11; `editList` is emptied unless 0.
int BinaryDeltaEditList(const void* oldData, uint64_t oldLength, const void* newData,
                        uint64_t newLength, std::vector<uint8_t>& editList);
