#include "datalibraries/presentationcipher.h"

#include <algorithm>
#include <cstring>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"

namespace {

// A read-only view of an enciphered presentation: bytes before `bodyStart` pass unchanged,
// later ones are unscrambled as they are read. The keystream is generated forward only; a
// read behind it (which the sequential reader never makes) starts it again from the key.
class DecipheringFile : public QF::IFile {
 public:
  DecipheringFile(QF::FileHandle source, uint64_t bodyStart, const std::string& key)
      : m_source(std::move(source)), m_bodyStart(bodyStart), m_key(key), m_stream(m_key.c_str()) {}

  const uint8_t* GetPointerConst() const override { return nullptr; }
  uint8_t* GetPointer() override { return nullptr; }
  bool Open(const boost::filesystem::path&, MODE) override { return false; }
  bool Valid() const override { return m_source.Valid(); }
  void Seek(uint64_t position) const override { m_position = position; }
  uint64_t Tell() const override { return m_position; }
  uint64_t GetSize() const override { return m_source.GetSize(); }
  bool Read(void* destination, uint64_t size, uint64_t* count = nullptr) const override {
    uint64_t got = 0;
    const bool all = ReadAt(destination, size, m_position, &got);
    m_position += got;
    if (count) *count = got;
    return all;
  }
  bool ReadAt(void* destination, uint64_t size, uint64_t offset,
              uint64_t* count = nullptr) const override {
    uint64_t got = 0;
    const bool all = m_source.ReadAt(destination, size, offset, &got);
    if (count) *count = got;
    const uint64_t end = offset + got;
    if (end > m_bodyStart) {
      const uint64_t from = std::max(offset, m_bodyStart);
      Decipher(static_cast<uint8_t*>(destination) + (from - offset), end - from,
               from - m_bodyStart);
    }
    return all;
  }
  bool Write(const wchar_t*, uint64_t) override { return false; }
  bool Write(const void*, uint64_t) override { return false; }

 private:
  // Unscrambles `size` bytes that lie at `offset` in the body.
  void Decipher(uint8_t* data, uint64_t size, uint64_t offset) const {
    while (size > 0) {
      const uint64_t word = offset / 8, within = offset % 8;
      if (within == 0 && size >= 8 && word == m_nextWord) {
        const uint64_t bulk = size & ~uint64_t(7);
        m_stream.Apply(data, bulk);
        m_nextWord += bulk / 8;
        data += bulk, offset += bulk, size -= bulk;
        continue;
      }
      const uint64_t key = KeyWord(word);
      const uint64_t take = std::min<uint64_t>(8 - within, size);
      for (uint64_t j = 0; j < take; ++j)
        data[j] ^= static_cast<uint8_t>(key >> (8 * (within + j)));
      data += take, offset += take, size -= take;
    }
  }

  // Keystream word `word`, kept for the reads that share it.
  uint64_t KeyWord(uint64_t word) const {
    if (m_cachedValid && m_cachedIndex == word) return m_cachedWord;
    if (word < m_nextWord) {
      m_stream = QF::XorScrambleStream(m_key.c_str());
      m_nextWord = 0;
    }
    uint64_t scratch[64];
    while (m_nextWord < word) {
      const uint64_t skip = std::min<uint64_t>(word - m_nextWord, 64);
      m_stream.Apply(scratch, skip * 8);
      m_nextWord += skip;
    }
    uint64_t key = 0;
    m_stream.Apply(&key, 8);
    ++m_nextWord;
    m_cachedIndex = word;
    m_cachedWord = key;
    m_cachedValid = true;
    return key;
  }

  QF::FileHandle m_source;
  const uint64_t m_bodyStart;
  const std::string m_key;
  mutable uint64_t m_position = 0;
  mutable QF::XorScrambleStream m_stream;
  mutable uint64_t m_nextWord = 0;  // the word the stream produces next
  mutable bool m_cachedValid = false;
  mutable uint64_t m_cachedIndex = 0, m_cachedWord = 0;
};

}  // namespace

bool ReadPresentationDeciphered(const QF::FileHandle& fileConst, const std::string& key,
                                PresentationFile& model) {
  QF::FileHandle file = fileConst;
  file.Seek(0);
  QFSerialisation::Read(file, model.header);
  if (!model.header.IsEncrypted()) {
    file.Seek(0);
    QFSerialisation::Read(file, model);
    return true;
  }
  if (key.empty()) return false;
  const uint64_t bodyStart = file.Tell();
  QF::FileHandle view(new DecipheringFile(file, bodyStart, key), file.GetPath());
  view.Seek(0);
  QFSerialisation::Read(view, model);
  return true;
}

bool EncipherPresentationBytes(std::string& bytes, const std::string& key) {
  PresentationFile::PresentationFileHeader header;
  QF::FileHandle copy(new QF::MemoryFileNoCopy(static_cast<void*>(bytes.data()), bytes.size()), {});
  QFSerialisation::Read(copy, header);
  if (header.IsEncrypted()) return false;
  const uint64_t bodyStart = copy.Tell();
  header.SetEncrypted(true);
  copy.Seek(0);
  QFSerialisation::Write(copy, header);  // the same length: only the version word changes
  QF::XorScramble(bytes.data() + bodyStart, bytes.size() - bodyStart, key.c_str());
  return true;
}
