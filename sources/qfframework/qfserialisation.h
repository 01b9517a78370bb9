// QFSerialisation: the binary layout shared by the project index and database, multi-user
// packets and library files, written to and read from a QF::FileHandle.
//
// A value is the plain concatenation of its parts, little-endian, no tags, no alignment, no
// version: scalars as their own bytes; strings as int32 length then the characters;
// vectors and maps as int32 count then the elements (maps in ascending key order); pairs
// as first then second; glm vectors component by component; mat4 column by column; the
// content of another file as uint64 size then its bytes. The engine's own types (rasters,
// annotation records) add their layouts in foundation/qfserialisationtypes.h.
//
// Every helper throws std::runtime_error on the first byte that cannot be moved:
// "IO Error. Failed on <operation> in QFSerialisation line <n>". Counts and lengths read
// from the data are checked against the bytes left before anything is allocated.
// No buffering: each scalar is one call on the file object (meant for memory files and
// buffered disk files).
// Thread safety: as the file handle (one thread per handle).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace QFSerialisation {

// One Write or Read call: a copy of the caller's handle (sharing its file and position)
// and the direction.
struct Stream {
  QF::FileHandle file;
  bool writing = false;
  bool reading = false;
};

[[noreturn]] void Fail(const char* operation, int line);
// Bytes between the position and the end of the stream's file.
uint64_t BytesLeft(const Stream& s);
// Reads an int32 count or length; throws `operation`/`line` when it cannot be read, is
// negative, or when `count` items of at least `itemSize` bytes each would not fit in the
// bytes left.
int32_t ReadCount(Stream& s, const char* operation, int line, uint64_t itemSize = 1);

// The fewest bytes one encoded value of T takes. Container readers refuse a count whose
// items could not fit in the bytes left before the count sizes anything, so data from
// outside cannot ask for more memory than a small multiple of its own size. Layouts added
// elsewhere specialise it next to their read routines; the default of 1 is always safe.
template <typename T>
struct MinimumSize {
  static constexpr uint64_t value = 1;
};
template <typename T>
  requires std::is_arithmetic_v<T>
struct MinimumSize<T> {
  static constexpr uint64_t value = sizeof(T);
};
template <>
struct MinimumSize<std::string> {
  static constexpr uint64_t value = 4;
};
template <typename T>
struct MinimumSize<std::vector<T>> {
  static constexpr uint64_t value = 4;
};
template <typename K, typename V>
struct MinimumSize<std::map<K, V>> {
  static constexpr uint64_t value = 4;
};
template <typename A, typename B>
struct MinimumSize<std::pair<A, B>> {
  static constexpr uint64_t value = MinimumSize<A>::value + MinimumSize<B>::value;
};
template <glm::length_t L, typename T, glm::qualifier Q>
struct MinimumSize<glm::vec<L, T, Q>> {
  static constexpr uint64_t value = L * sizeof(T);
};
template <>
struct MinimumSize<glm::mat4> {
  static constexpr uint64_t value = 64;
};
// Specialises MinimumSize for a record type of a fixed encoded size.
#define OV_QF_MINIMUM_SIZE(type, bytes)        \
  template <>                                  \
  struct MinimumSize<type> {                   \
    static constexpr uint64_t value = bytes;   \
  };

// ---- Scalars: one Write or Read call each -------------------------------------------------
void WriteByte(Stream& s, char v);
void WriteByte(Stream& s, int8_t v);
void WriteByte(Stream& s, uint8_t v);
void WriteInt(Stream& s, int32_t v);
void WriteUInt(Stream& s, uint32_t v);
void WriteInt16(Stream& s, int16_t v);
void WriteUInt16(Stream& s, uint16_t v);
void WriteInt64(Stream& s, int64_t v);
void WriteUInt64(Stream& s, uint64_t v);
void WriteFloat(Stream& s, float v);
void WriteDouble(Stream& s, double v);
void WriteBool(Stream& s, bool v);
void ReadByte(Stream& s, char& v);
void ReadByte(Stream& s, int8_t& v);
void ReadByte(Stream& s, uint8_t& v);
void ReadInt(Stream& s, int32_t& v);
void ReadUInt(Stream& s, uint32_t& v);
void ReadUInt16(Stream& s, uint16_t& v);
void ReadInt64(Stream& s, int64_t& v);
void ReadUInt64(Stream& s, uint64_t& v);
void ReadFloat(Stream& s, float& v);
void ReadDouble(Stream& s, double& v);
void ReadBool(Stream& s, bool& v);

// ---- Strings ------------------------------------------------------------------------------
// Length, then one WriteByte per character.
void WriteString(Stream& s, const std::string& v);
// Length (ReadInt), then the characters. A length beyond the bytes left fails as the first
// missing character (ReadByte) does, before anything is allocated.
void ReadString(Stream& s, std::string& v);
// Length (line 152), then all characters in one Read (line 159): the form used inside
// composite values.
void ReadStringBlock(Stream& s, std::string& v);

// ---- The overload set used by the composite routines --------------------------------------
inline void WriteValue(Stream& s, char v) { WriteByte(s, v); }
inline void WriteValue(Stream& s, int8_t v) { WriteByte(s, v); }
inline void WriteValue(Stream& s, uint8_t v) { WriteByte(s, v); }
inline void WriteValue(Stream& s, int32_t v) { WriteInt(s, v); }
inline void WriteValue(Stream& s, uint32_t v) { WriteUInt(s, v); }
inline void WriteValue(Stream& s, int16_t v) { WriteInt16(s, v); }
inline void WriteValue(Stream& s, uint16_t v) { WriteUInt16(s, v); }
inline void WriteValue(Stream& s, int64_t v) { WriteInt64(s, v); }
inline void WriteValue(Stream& s, uint64_t v) { WriteUInt64(s, v); }
inline void WriteValue(Stream& s, float v) { WriteFloat(s, v); }
inline void WriteValue(Stream& s, double v) { WriteDouble(s, v); }
inline void WriteValue(Stream& s, bool v) { WriteBool(s, v); }
inline void WriteValue(Stream& s, const std::string& v) { WriteString(s, v); }
void WriteValue(Stream& s, const glm::vec2& v);
void WriteValue(Stream& s, const glm::vec3& v);
void WriteValue(Stream& s, const glm::vec4& v);
void WriteValue(Stream& s, const glm::ivec2& v);
void WriteValue(Stream& s, const glm::ivec3& v);
void WriteValue(Stream& s, const glm::ivec4& v);
void WriteValue(Stream& s, const glm::mat4& v);
// The content of another file: uint64 size, then its bytes from its start.
void WriteValue(Stream& s, const QF::FileHandle& inner);

inline void ReadValue(Stream& s, char& v) { ReadByte(s, v); }
inline void ReadValue(Stream& s, int8_t& v) { ReadByte(s, v); }
inline void ReadValue(Stream& s, uint8_t& v) { ReadByte(s, v); }
inline void ReadValue(Stream& s, int32_t& v) { ReadInt(s, v); }
inline void ReadValue(Stream& s, uint32_t& v) { ReadUInt(s, v); }
inline void ReadValue(Stream& s, uint16_t& v) { ReadUInt16(s, v); }
inline void ReadValue(Stream& s, int64_t& v) { ReadInt64(s, v); }
inline void ReadValue(Stream& s, uint64_t& v) { ReadUInt64(s, v); }
inline void ReadValue(Stream& s, float& v) { ReadFloat(s, v); }
inline void ReadValue(Stream& s, double& v) { ReadDouble(s, v); }
inline void ReadValue(Stream& s, bool& v) { ReadBool(s, v); }
inline void ReadValue(Stream& s, std::string& v) { ReadStringBlock(s, v); }
void ReadValue(Stream& s, glm::vec2& v);
void ReadValue(Stream& s, glm::vec3& v);
void ReadValue(Stream& s, glm::vec4& v);
void ReadValue(Stream& s, glm::ivec2& v);
void ReadValue(Stream& s, glm::ivec3& v);
void ReadValue(Stream& s, glm::ivec4& v);
void ReadValue(Stream& s, glm::mat4& v);
// Writes the content into `inner` from its start (a longer inner file keeps its tail).
void ReadValue(Stream& s, QF::FileHandle& inner);

template <typename A, typename B>
void WriteValue(Stream& s, const std::pair<A, B>& v);
template <typename T>
void WriteValue(Stream& s, const std::vector<T>& v);
template <typename K, typename V>
void WriteValue(Stream& s, const std::map<K, V>& v);
template <typename A, typename B>
void ReadValue(Stream& s, std::pair<A, B>& v);
template <typename T>
void ReadValue(Stream& s, std::vector<T>& v);
template <typename K, typename V>
void ReadValue(Stream& s, std::map<K, V>& v);

template <typename A, typename B>
void WriteValue(Stream& s, const std::pair<A, B>& v) {
  WriteValue(s, v.first);
  WriteValue(s, v.second);
}

template <typename T>
void WriteValue(Stream& s, const std::vector<T>& v) {
  WriteInt(s, static_cast<int32_t>(v.size()));
  for (const T& item : v) WriteValue(s, item);
}

template <typename K, typename V>
void WriteValue(Stream& s, const std::map<K, V>& v) {
  WriteInt(s, static_cast<int32_t>(v.size()));
  for (const auto& [key, value] : v) {
    WriteValue(s, key);
    WriteValue(s, value);
  }
}

template <typename A, typename B>
void ReadValue(Stream& s, std::pair<A, B>& v) {
  ReadValue(s, v.first);
  ReadValue(s, v.second);
}

// Existing elements are kept up to the count and overwritten; a failure leaves the vector
// resized and read as far as it got.
template <typename T>
void ReadValue(Stream& s, std::vector<T>& v) {
  int32_t count = ReadCount(s, "ReadInt", 191, MinimumSize<T>::value);
  v.resize(static_cast<size_t>(count));
  for (T& item : v) ReadValue(s, item);
}

// Entries are set one by one; keys not in the data stay.
template <typename K, typename V>
void ReadValue(Stream& s, std::map<K, V>& v) {
  int32_t count = ReadCount(s, "ReadInt", 191, MinimumSize<K>::value + MinimumSize<V>::value);
  for (int32_t i = 0; i < count; ++i) {
    K key{};
    V value{};
    ReadValue(s, key);
    ReadValue(s, value);
    v[key] = std::move(value);
  }
}

// Writes `value` at the file's position and advances it.
template <typename T>
void Write(QF::FileHandle file, const T& value) {
  Stream s{std::move(file), true, false};
  WriteValue(s, value);
}

// Reads one value of T's layout into `value` and advances the position.
template <typename T>
void Read(QF::FileHandle file, T& value) {
  Stream s{std::move(file), false, true};
  ReadValue(s, value);
}

// A string read on its own goes character by character.
inline void Read(QF::FileHandle file, std::string& value) {
  Stream s{std::move(file), false, true};
  ReadString(s, value);
}

}  // namespace QFSerialisation
