#include "qfframework/qfserialisation.h"

#include <algorithm>
#include <memory>

#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace QFSerialisation {

void Fail(const char* operation, int line) {
  throw std::runtime_error(std::string("IO Error. Failed on ") + operation +
                           " in QFSerialisation line " + std::to_string(line));
}

uint64_t BytesLeft(const Stream& s) {
  uint64_t size = s.file.GetSize(), position = s.file.Tell();
  return position < size ? size - position : 0;
}

int32_t ReadCount(Stream& s, const char* operation, int line, uint64_t itemSize) {
  int32_t count = 0;
  if (!s.file.Read(&count, sizeof count)) Fail(operation, line);
  // A count whose items cannot fit in the bytes left cannot be honoured and must not size
  // a container.
  if (count < 0 || uint64_t(count) > BytesLeft(s) / std::max<uint64_t>(itemSize, 1))
    Fail(operation, line);
  return count;
}

namespace {
template <typename T>
void Put(Stream& s, const T& v, const char* operation, int line) {
  if (!s.file.Write(&v, sizeof v)) Fail(operation, line);
}
template <typename T>
void Get(Stream& s, T& v, const char* operation, int line) {
  if (!s.file.Read(&v, sizeof v)) Fail(operation, line);
}
}  // namespace

void WriteByte(Stream& s, int8_t v) {
  Put(s, v, "WriteByte", 54);
}
void WriteByte(Stream& s, uint8_t v) {
  Put(s, v, "WriteByte", 62);
}
void WriteByte(Stream& s, char v) {
  Put(s, v, "WriteByte", 70);
}
void WriteInt(Stream& s, int32_t v) {
  Put(s, v, "WriteInt", 78);
}
void WriteUInt(Stream& s, uint32_t v) {
  Put(s, v, "WriteUInt", 86);
}
void WriteInt16(Stream& s, int16_t v) {
  Put(s, v, "WriteInt16", 94);
}
void WriteUInt16(Stream& s, uint16_t v) {
  Put(s, v, "WriteUInt16", 102);
}
void WriteInt64(Stream& s, int64_t v) {
  Put(s, v, "WriteInt64", 110);
}
void WriteUInt64(Stream& s, uint64_t v) {
  Put(s, v, "WriteUInt64", 118);
}
void WriteFloat(Stream& s, float v) {
  Put(s, v, "WriteFloat", 126);
}
void WriteDouble(Stream& s, double v) {
  Put(s, v, "WriteDouble", 134);
}
void WriteBool(Stream& s, bool v) {
  Put(s, v, "WriteBool", 142);
}
void ReadByte(Stream& s, int8_t& v) {
  Get(s, v, "ReadByte", 167);
}
void ReadByte(Stream& s, uint8_t& v) {
  Get(s, v, "ReadByte", 175);
}
void ReadByte(Stream& s, char& v) {
  Get(s, v, "ReadByte", 183);
}
void ReadInt(Stream& s, int32_t& v) {
  Get(s, v, "ReadInt", 191);
}
void ReadUInt(Stream& s, uint32_t& v) {
  Get(s, v, "ReadUInt", 199);
}
void ReadUInt16(Stream& s, uint16_t& v) {
  Get(s, v, "ReadUInt16", 215);
}
void ReadInt64(Stream& s, int64_t& v) {
  Get(s, v, "ReadInt64", 223);
}
void ReadUInt64(Stream& s, uint64_t& v) {
  Get(s, v, "ReadUInt64", 231);
}
void ReadFloat(Stream& s, float& v) {
  Get(s, v, "ReadFloat", 239);
}
void ReadDouble(Stream& s, double& v) {
  Get(s, v, "ReadDouble", 247);
}
void ReadBool(Stream& s, bool& v) {
  // The stored byte comes from outside: any byte but 0 reads as true, and no other value
  // than true or false is ever put into a bool.
  uint8_t byte = 0;
  Get(s, byte, "ReadBool", 255);
  v = byte != 0;
}

void WriteString(Stream& s, const std::string& v) {
  WriteInt(s, static_cast<int32_t>(v.size()));
  for (char c : v) WriteByte(s, c);
}

void ReadString(Stream& s, std::string& v) {
  int32_t length = 0;
  ReadInt(s, length);
  if (length < 0) Fail("ReadInt", 191);
  // A length beyond the bytes left means the text itself is cut short: the character that
  // cannot be read is what fails, and nothing is allocated for characters that are absent.
  if (uint64_t(length) > BytesLeft(s)) Fail("ReadByte", 183);
  v.resize(static_cast<size_t>(length));
  // The count is known to fit, so one read moves what a read per character would.
  if (length > 0 && !s.file.Read(v.data(), uint64_t(length))) Fail("ReadByte", 183);
}

void ReadStringBlock(Stream& s, std::string& v) {
  int32_t length = ReadCount(s, "ReadInt", 152);
  v.resize(static_cast<size_t>(length));
  if (length > 0 && !s.file.Read(v.data(), uint64_t(length))) Fail("Read", 159);
}

void WriteValue(Stream& s, const glm::vec2& v) {
  for (int i = 0; i < 2; ++i) WriteFloat(s, v[i]);
}
void WriteValue(Stream& s, const glm::vec3& v) {
  for (int i = 0; i < 3; ++i) WriteFloat(s, v[i]);
}
void WriteValue(Stream& s, const glm::vec4& v) {
  for (int i = 0; i < 4; ++i) WriteFloat(s, v[i]);
}
void WriteValue(Stream& s, const glm::ivec2& v) {
  for (int i = 0; i < 2; ++i) WriteInt(s, v[i]);
}
void WriteValue(Stream& s, const glm::ivec3& v) {
  for (int i = 0; i < 3; ++i) WriteInt(s, v[i]);
}
void WriteValue(Stream& s, const glm::ivec4& v) {
  for (int i = 0; i < 4; ++i) WriteInt(s, v[i]);
}
void WriteValue(Stream& s, const glm::mat4& v) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) WriteFloat(s, v[c][r]);
}
void ReadValue(Stream& s, glm::vec2& v) {
  for (int i = 0; i < 2; ++i) ReadFloat(s, v[i]);
}
void ReadValue(Stream& s, glm::vec3& v) {
  for (int i = 0; i < 3; ++i) ReadFloat(s, v[i]);
}
void ReadValue(Stream& s, glm::vec4& v) {
  for (int i = 0; i < 4; ++i) ReadFloat(s, v[i]);
}
void ReadValue(Stream& s, glm::ivec2& v) {
  for (int i = 0; i < 2; ++i) ReadInt(s, v[i]);
}
void ReadValue(Stream& s, glm::ivec3& v) {
  for (int i = 0; i < 3; ++i) ReadInt(s, v[i]);
}
void ReadValue(Stream& s, glm::ivec4& v) {
  for (int i = 0; i < 4; ++i) ReadInt(s, v[i]);
}
void ReadValue(Stream& s, glm::mat4& v) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) ReadFloat(s, v[c][r]);
}

void WriteValue(Stream& s, const QF::FileHandle& innerConst) {
  QF::FileHandle inner = innerConst;  // shares the file; only its position moves
  const uint64_t size = inner.Valid() ? inner.GetSize() : 0;
  WriteUInt64(s, size);
  if (size == 0) return;
  inner.Seek(0);
  if (const uint8_t* bytes = inner.GetPointerConst()) {
    if (!s.file.Write(bytes, size)) Fail("WriteUInt64", 118);
    return;
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  if (!inner.Read(buffer.get(), size) || !s.file.Write(buffer.get(), size))
    Fail("WriteUInt64", 118);
}

void ReadValue(Stream& s, QF::FileHandle& inner) {
  uint64_t size = 0;
  ReadUInt64(s, size);
  if (size > BytesLeft(s)) Fail("ReadUInt64", 231);
  if (size == 0) return;
  if (!inner.Valid()) Fail("ReadUInt64", 231);
  inner.Seek(0);
  const uint64_t position = s.file.Tell();
  if (const uint8_t* bytes = s.file.GetPointerConst()) {
    if (!inner.Write(bytes + position, size)) Fail("ReadUInt64", 231);
    s.file.Seek(position + size);
    return;
  }
  // A growable memory file takes the bytes straight from the source into its own buffer,
  // sized once: a large embedded file is neither copied twice nor grown by steps.
  if (auto* growable = dynamic_cast<QF::MemoryFileAppenable*>(inner.GetMemoryFile())) {
    uint8_t* place = growable->WriteInPlace(size);
    if (!place || !s.file.Read(place, size)) Fail("ReadUInt64", 231);
    return;
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  if (!s.file.Read(buffer.get(), size) || !inner.Write(buffer.get(), size)) Fail("ReadUInt64", 231);
}

}  // namespace QFSerialisation
