#include "qfframework/qfgui/textentry.h"

#include <string>

#include "qfframework/stringconversions.h"

namespace QF {

namespace {

bool Printable(uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c <= 0x10FFFF;
}

}  // namespace

bool TextEntry::Type(uint32_t codepoint) {
  if (!Printable(codepoint) || IsFull()) return false;
  // A printable code point is never a surrogate nor past U+10FFFF, so it always encodes.
  m_text += WStringToUTF8(std::wstring(1, wchar_t(codepoint)));
  ++m_length;
  return true;
}

bool TextEntry::Erase() {
  if (m_text.empty()) return false;
  // Back over the continuation bytes (10xxxxxx) to the code point's first byte.
  size_t at = m_text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(m_text[at]) & 0xC0) == 0x80) --at;
  m_text.erase(at);
  --m_length;
  return true;
}

std::string TextEntry::GetTrimmed() const {
  const size_t first = m_text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = m_text.find_last_not_of(' ');
  return m_text.substr(first, last - first + 1);
}

}  // namespace QF
