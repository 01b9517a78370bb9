// TextEntry: one line of text that a person types at the keyboard, as the window's character
// events bring it: each code point is appended to the text as UTF-8, and Erase (Backspace)
// takes the last whole code point away, never half of one.
//
// What a line may hold: printable characters only. Control characters (below U+0020, U+007F
// and U+0080 to U+009F), surrogates and values past U+10FFFF are refused, as is anything
// beyond `limit` code points; a refused character leaves the text as it was. The text is
// always valid UTF-8.
// Plain value; no thread rules of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QF {

class TextEntry {
 public:
  // A label or a name, not a paragraph.
  static constexpr size_t kDefaultLimit = 64;

  explicit TextEntry(size_t limit = kDefaultLimit) : m_limit(limit) {}

  // Appends `codepoint`; false when it is refused (see above).
  bool Type(uint32_t codepoint);
  // Removes the last code point; false when the text is empty.
  bool Erase();
  void Clear() {
    m_text.clear();
    m_length = 0;
  }

  const std::string& GetText() const { return m_text; }
  // In code points.
  size_t GetLength() const { return m_length; }
  size_t GetLimit() const { return m_limit; }
  bool IsFull() const { return m_length >= m_limit; }
  // The text without the spaces at either end: what a typed name means.
  std::string GetTrimmed() const;

 private:
  std::string m_text;
  size_t m_length = 0;
  size_t m_limit;
};

}  // namespace QF
