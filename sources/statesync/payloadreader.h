// StateSync::PayloadReader: reads the fixed-size fields of one state item's payload with
// the checks and error texts of the QFSerialisation primitives ("IO Error. Failed on
// ReadFloat in QFSerialisation line 239" and the like).
//
// Items arrive many to a datagram, so the reader takes the bytes straight from a memory
// file's buffer and moves the shared position once, when it goes; other files are read
// through the handle. A read that finds fewer bytes than it needs moves the position to the
// end of the stream (as a short read of a memory file does) and throws; nothing has been
// copied to the destination then, so callers that read into temporaries store nothing torn.
//
// Thread safety: one reader per stream at a time, on the thread that owns the stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

namespace StateSync {

class PayloadReader {
 public:
  [[gnu::always_inline]] explicit PayloadReader(const QF::FileHandle& stream)
      : m_stream(stream), m_memory(stream.GetMemoryFile()) {
    if (m_memory) {
      m_data = m_memory->GetPointerConst();
      m_size = m_memory->GetSize();
      // Kept apart from the size: one wide load of both would wait for the last item's
      // store of the position, which a store cannot forward into a wider load.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      m_position = m_memory->Tell();
      if (!m_data) m_memory = nullptr;  // nothing to read in place
    }
  }
  [[gnu::always_inline]] ~PayloadReader() {
    if (m_memory) m_memory->Seek(m_position);
  }
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  // Writes the position back to the stream and leaves the stream to its own reads from
  // here; the reader is not used afterwards.
  void Release() {
    if (m_memory) m_memory->Seek(m_position);
    m_memory = nullptr;
  }

  // Bytes between the position and the end of the stream.
  uint64_t Left() const {
    if (m_memory) return m_position < m_size ? m_size - m_position : 0;
    const uint64_t size = m_stream.GetSize(), position = m_stream.Tell();
    return position < size ? size - position : 0;
  }

  // Copies `size` bytes to `destination`, or throws `operation`/`line` with nothing copied.
  [[gnu::always_inline]] void Bytes(void* destination, uint64_t size, const char* operation,
                                    int line) {
    if (m_memory && m_position <= m_size && size <= m_size - m_position) {
      std::memcpy(destination, m_data + m_position, size);
      m_position += size;
      return;
    }
    SlowBytes(destination, size, operation, line);
  }
  // The next `size` bytes in place, moving past them, when the stream is a memory file that
  // holds them all; otherwise null with nothing moved, and the caller reads field by field
  // (with each field's own error). Lets a fixed-size payload be checked once.
  [[gnu::always_inline]] const uint8_t* Take(uint64_t size) {
    if (!m_memory || m_position > m_size || size > m_size - m_position) return nullptr;
    const uint8_t* bytes = m_data + m_position;
    m_position += size;
    return bytes;
  }
  // Moves past `size` bytes, or throws as `Bytes`.
  void Skip(uint64_t size, const char* operation, int line) {
    if (size > Left()) Fail(operation, line);
    if (m_memory)
      m_position += size;
    else
      m_stream.Seek(m_stream.Tell() + size);
  }

  template <typename T>
  T Value(const char* operation, int line) {
    T value;
    Bytes(&value, sizeof value, operation, line);
    return value;
  }
  int32_t Int() { return Value<int32_t>("ReadInt", 191); }
  uint32_t UInt() { return Value<uint32_t>("ReadUInt", 199); }
  uint64_t UInt64() { return Value<uint64_t>("ReadUInt64", 231); }
  double Double() { return Value<double>("ReadDouble", 247); }
  // Any stored byte but 0 is true; only 0 or 1 is handed on.
  uint8_t Bool() { return Value<uint8_t>("ReadBool", 255) != 0 ? 1 : 0; }

  // Bytes beyond a memory file's end, or from another file.
  [[gnu::noinline]] void SlowBytes(void* destination, uint64_t size, const char* operation,
                                   int line) {
    if (size > Left()) Fail(operation, line);
    if (size > 0 && !m_stream.Read(destination, size)) QFSerialisation::Fail(operation, line);
  }

  // Refuses the payload: moves to the end of the stream and throws `operation`/`line`.
  [[noreturn]] void Fail(const char* operation, int line) {
    if (m_memory)
      m_position = m_size;
    else
      m_stream.Seek(m_stream.GetSize());
    QFSerialisation::Fail(operation, line);
  }

 private:
  const QF::FileHandle& m_stream;
  const QF::MemoryFileBase* m_memory;
  const uint8_t* m_data = nullptr;
  uint64_t m_position = 0;
  uint64_t m_size = 0;
};

}  // namespace StateSync
