// A CIF tokenizer for PDBx/mmCIF files: calls back per category, in file order, and hands
// the values of a category's rows as pointers into the mapped file's text.
//
// A category occurrence is a loop ("loop_" with its tags and rows) or a run of consecutive
// "_category.item value" pairs of one category (one row). Registered callbacks run for
// every occurrence of their category; inside a callback `GetColumn` finds a tag (ignoring
// case) and `ParseRow` walks the rows. What a callback leaves unread is skipped.
// Values: unquoted tokens, 'single' or "double" quoted (the quote ends at a matching quote
// followed by white space), and text fields between lines that start with ";". Comments run
// from "#" to the line's end. The signs for missing values ("?", ".") are ordinary values.
//
// Errors are std::runtime_error: the file steps name themselves ("opening file for
// reading", "getting file size", "creating file mapping") with the system's message, a
// missing column reads "Missing column '<tag>' near line N", and syntax errors end with
// " near line N".
// Thread safety: one parser per thread; callbacks run on the parsing thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform::CIF {

class Parser {
 public:
  using CategoryCallback = std::function<void()>;
  // Takes the value's first character and the place just past its last.
  using ValueFunction = std::function<void(const char* start, const char* end)>;
  struct Column {
    int index = -1;  // from GetColumn; -1 columns are not handed over
    ValueFunction function;
  };

  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // `prerequisites` are accepted for the caller's documentation; categories run in file
  // order whatever they list.
  void RegisterCategory(const std::string& category, CategoryCallback callback,
                        const std::vector<std::string>& prerequisites = {});
  // The fixed-width layout of archive files needs no special path here: accepted, ignored.
  void SetPDBxFixedWidthColumns(bool) {}

  // Parses the file at `path` (mapped read-only) or text in memory.
  void ParseFile(const std::string& path);
  void Parse(const char* text, size_t size);

  // Inside a callback: the position of the tag in the current category, or -1; a required
  // tag that is missing throws "Missing column '<tag>' near line N".
  int GetColumn(std::string_view tag, bool required = true);
  // Reads the next row and calls the function of each column with its value. False when
  // the category has no further row.
  bool ParseRow(const std::vector<Column>& columns);
  // Bytes of the text read so far.
  size_t BytesConsumed() const { return size_t(m_at - m_begin); }
  // The 1-based line of the current position (counted on demand).
  size_t LineNumber() const { return LineOf(m_at); }

 private:
  struct Token {
    const char* start = nullptr;
    const char* end = nullptr;
    const char* raw = nullptr;  // where the token began in the text (quotes included)
    bool quoted = false;
  };
  // The next token, or false at the end of the text.
  bool NextToken(Token& token);
  void SkipBlanks();
  bool IsLoopEnd(const Token& token) const;
  size_t LineOf(const char* at) const;
  [[noreturn]] void Fail(const std::string& what, const char* at) const;
  void RunCategory(std::string_view category);

  std::unordered_map<std::string, CategoryCallback> m_callbacks;
  const char* m_begin = nullptr;
  const char* m_at = nullptr;
  const char* m_end = nullptr;
  // The current category occurrence.
  std::vector<std::string_view> m_tags;
  const char* m_categoryStart = nullptr;
  bool m_isLoop = false;
  std::vector<Token> m_pairValues;  // the one row of a run of pairs
  bool m_pairRowRead = false;
  std::vector<Token> m_row;
};

}  // namespace Platform::CIF
