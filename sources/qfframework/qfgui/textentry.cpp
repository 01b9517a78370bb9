#include "qfframework/qfgui/textentry.h"

namespace QF {

namespace {

bool Printable(uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c <= 0x10FFFF;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool TextEntry::Type(uint32_t codepoint) {
  if (!Printable(codepoint) || IsFull()) return false;
  AppendUtf8(m_text, codepoint);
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
