#include "foundation/swcmanager/textexportfile.h"

namespace {
// Pieces of this size keep the number of system calls low without holding a whole large
// export in memory.
constexpr size_t kPiece = 1 << 20;
}  // namespace

TextExportFile::TextExportFile(const std::string& path)
    : m_file(path, ".export-", Platform::ReplacementMode(path)) {
  m_text.reserve(kPiece + 4096);
}

void TextExportFile::WriteOut() {
  if (!m_text.empty() && !m_file.WriteAll(m_text.data(), m_text.size())) m_failed = true;
  m_text.clear();
}

void TextExportFile::Pass() {
  if (m_text.size() >= kPiece) WriteOut();
}

bool TextExportFile::Commit() {
  WriteOut();
  return !m_failed && m_file.Commit();
}
