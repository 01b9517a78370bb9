/*
 * Turns CIF text into tokens and hands it to registered callbacks, one category occurrence at a
 * time. Parse gathers the tags of a loop, or the tags and values of a run of pairs, sets the
 * occurrence's state and runs the callback; the callback pulls rows with ParseRow, which reads
 * loop values from the same cursor, m_at. Code that looks one token too far puts the cursor back.
 * Tokens and tags are pointers into the caller's text, so that text must stay in place until Parse
 * returns.
 */
#include "platform/cif/cifparser.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/readonlymapping.h"

namespace Platform::CIF {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Folds `text` only, so `prefix` must be given in lower case; EqualsNoCase has the same rule for
// `b`.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// "_atom_site.Cartn_x" -> "atom_site"; a tag without a full stop is its own category.
std::string CategoryOf(std::string_view tag) {
  tag.remove_prefix(1);
  const size_t dot = tag.find('.');
  std::string category(tag.substr(0, dot));
  std::transform(category.begin(), category.end(), category.begin(), Lower);
  return category;
}

// The item part of a tag, after the category's full stop.
std::string_view ItemOf(std::string_view tag) {
  const size_t dot = tag.find('.');
  return dot == std::string_view::npos ? tag.substr(1) : tag.substr(dot + 1);
}

}  // namespace

void Parser::RegisterCategory(const std::string& category, CategoryCallback callback,
                              const std::vector<std::string>&) {
  std::string key = category;
  std::transform(key.begin(), key.end(), key.begin(), Lower);
  // Keys are in lower case to match CategoryOf, and have no leading underscore. Registering a
  // category again replaces its callback.
  m_callbacks[key] = std::move(callback);
}

void Parser::ParseFile(const std::string& path) {
  // The mapping ends with this call, so a callback must copy any value it wants to keep.
  ReadOnlyMapping file;
  std::string error;
  if (!file.Open(path, &error)) throw std::runtime_error(error);
  Parse(file.Data(), file.Size());
}

size_t Parser::LineOf(const char* at) const {
  if (!m_begin) return 0;
  return size_t(std::count(m_begin, at, '\n')) + 1;
}

void Parser::Fail(const std::string& what, const char* at) const {
  throw std::runtime_error(what + " near line " + std::to_string(LineOf(at)));
}

void Parser::SkipBlanks() {
  while (m_at < m_end) {
    const char c = *m_at;
    if (IsBlank(c)) {
      ++m_at;
    } else if (c == '#') {
      const void* eol = std::memchr(m_at, '\n', size_t(m_end - m_at));
      m_at = eol ? static_cast<const char*>(eol) : m_end;
    } else {
      return;
    }
  }
}

bool Parser::NextToken(Token& token) {
  SkipBlanks();
  if (m_at >= m_end) return false;
  const char* start = m_at;
  token.raw = start;
  token.quoted = false;
  const char c = *start;
  // A semicolon opens a text field only as the first character of a line; elsewhere it starts an
  // ordinary token.
  if (c == ';' && (start == m_begin || start[-1] == '\n' || start[-1] == '\r')) {
    // A text field: up to the next line that begins with ';'.
    const char* p = start + 1;
    while (true) {
      const void* nl = std::memchr(p, '\n', size_t(m_end - p));
      if (!nl) Fail("Unterminated text field", start);
      p = static_cast<const char*>(nl) + 1;
      if (p < m_end && *p == ';') break;
    }
    // The line break before the closing semicolon is not part of the value: ";ab\n;" gives "ab".
    // The size check below keeps an empty field from looking at the character before it.
    token.start = start + 1;
    token.end = p - 1;
    if (token.end > token.start && token.end[-1] == '\r') --token.end;
    token.quoted = true;
    m_at = p + 1;
    return true;
  }
  if (c == '\'' || c == '"') {
    // The quote ends at the same quote followed by white space or the end of the text.
    const char* p = start + 1;
    while (true) {
      const void* q = std::memchr(p, c, size_t(m_end - p));
      if (!q) Fail("Unterminated quoted value", start);
      p = static_cast<const char*>(q);
      // In 'it's' the inner quote is followed by s, so the search goes on and the value is it's.
      if (p + 1 >= m_end || IsBlank(p[1])) break;
      ++p;
    }
    token.start = start + 1;
    token.end = p;
    token.quoted = true;
    m_at = p + 1;
    return true;
  }
  const char* p = start;
  while (p < m_end && !IsBlank(*p)) ++p;
  // Not empty, as SkipBlanks stopped on a character that is not blank; code that reads the first
  // character of an unquoted token relies on this.
  token.start = start;
  token.end = p;
  m_at = p;
  return true;
}

bool Parser::IsLoopEnd(const Token& token) const {
  if (token.quoted) return false;
  const std::string_view text(token.start, size_t(token.end - token.start));
  return text[0] == '_' || StartsWithNoCase(text, "loop_") || StartsWithNoCase(text, "data_") ||
         StartsWithNoCase(text, "save_") || EqualsNoCase(text, "global_") ||
         EqualsNoCase(text, "stop_");
}

// Compares item names only, since the category was settled before the callback ran; with duplicate
// tags the first one wins.
int Parser::GetColumn(std::string_view tag, bool required) {
  for (size_t i = 0; i < m_tags.size(); ++i) {
    const std::string_view item = ItemOf(m_tags[i]);
    if (item.size() != tag.size()) continue;
    size_t k = 0;
    while (k < item.size() && Lower(item[k]) == Lower(tag[k])) ++k;
    if (k == item.size()) return int(i);
  }
  if (required) Fail("Missing column '" + std::string(tag) + "'", m_categoryStart);
  return -1;
}

bool Parser::ParseRow(const std::vector<Column>& columns) {
  const std::vector<Token>* row = &m_pairValues;
  if (m_isLoop) {
    m_row.resize(m_tags.size());
    for (size_t i = 0; i < m_tags.size(); ++i) {
      const char* before = m_at;
      // Running out before the first value is the normal end of the loop; later in a row it is an
      // error. With 3 tags and 7 values, two rows are read and the third call fails at its second
      // value.
      if (!NextToken(m_row[i]) || IsLoopEnd(m_row[i])) {
        m_at = before;
        if (i == 0) return false;
        Fail("Wrong number of values in loop", before);
      }
    }
    row = &m_row;
  } else {
    if (m_pairRowRead) return false;
    m_pairRowRead = true;
  }
  // The whole row is read before any function runs, and the functions run in the order of
  // `columns`, not of the tags.
  for (const Column& column : columns)
    if (column.index >= 0 && size_t(column.index) < row->size() && column.function) {
      const Token& value = (*row)[size_t(column.index)];
      column.function(value.start, value.end);
    }
  return true;
}

void Parser::RunCategory(std::string_view category) {
  const auto found = m_callbacks.find(std::string(category));
  if (found != m_callbacks.end() && found->second) found->second();
}

void Parser::Parse(const char* text, size_t size) {
  m_begin = m_at = text;
  m_end = text + size;
  Token token;
  while (NextToken(token)) {
    const std::string_view word(token.start, size_t(token.end - token.start));
    if (!token.quoted && StartsWithNoCase(word, "loop_") && word.size() == 5) {
      m_tags.clear();
      m_categoryStart = token.raw;
      Token tag;
      while (true) {
        const char* before = m_at;
        if (!NextToken(tag) || tag.quoted || *tag.start != '_') {
          m_at = before;
          break;
        }
        m_tags.emplace_back(tag.start, size_t(tag.end - tag.start));
      }
      if (m_tags.empty()) Fail("Loop without tags", token.raw);
      m_isLoop = true;
      RunCategory(CategoryOf(m_tags[0]));
      // What the callback left unread.
      Token value;
      // This also carries the cursor past the rows of a category that has no callback.
      while (true) {
        const char* before = m_at;
        if (!NextToken(value)) break;
        if (IsLoopEnd(value)) {
          m_at = before;
          break;
        }
      }
      continue;
    }
    if (!token.quoted && word[0] == '_') {
      // A run of "_category.item value" pairs of one category is one row.
      m_tags.clear();
      m_pairValues.clear();
      m_categoryStart = token.raw;
      const std::string category = CategoryOf(word);
      Token tag = token;
      while (true) {
        m_tags.emplace_back(tag.start, size_t(tag.end - tag.start));
        Token value;
        const char* before = m_at;
        if (!NextToken(value) || IsLoopEnd(value))
          Fail("Missing value of " + std::string(m_tags.back()), before);
        m_pairValues.push_back(value);
        before = m_at;
        // "_cell.a 1 _cell.b 2 _entry.id X" gives one row with a and b; "_entry.id" is put back
        // and starts the next run.
        if (!NextToken(tag) || tag.quoted || *tag.start != '_' ||
            CategoryOf(std::string_view(tag.start, size_t(tag.end - tag.start))) != category) {
          m_at = before;
          break;
        }
      }
      m_isLoop = false;
      m_pairRowRead = false;
      RunCategory(category);
      continue;
    }
    if (!token.quoted && (StartsWithNoCase(word, "data_") || StartsWithNoCase(word, "save_") ||
                          EqualsNoCase(word, "global_") || EqualsNoCase(word, "stop_")))
      continue;
    Fail("Unexpected value '" + std::string(word.substr(0, 40)) + "'", token.raw);
  }
  // These are views into text that may be released once Parse returns.
  m_tags.clear();
  m_pairValues.clear();
}

}  // namespace Platform::CIF
