// The SWC text format for the exchange graph of swcp.h: a reader (`SWCP::Parser`) and a
// writer (`SWCP::Generator`).
//
// Text as read: lines end in "\n", "\r\n" or a lone "\r"; a NUL ends the text. A "#" starts
// a comment (kept in `meta` without the "#"); anything else starts a record of seven numbers
// (id, type, x, y, z, radius, parent). Integers convert as strtoll with automatic base ("0x1A"
// is 26, "010" is 8), reals as strtod in the C locale; both skip white space including line
// breaks, so a record may continue on the next line. A parent of exactly -1 makes a root,
// any other value an edge (parent, id). A failed read keeps what was read before it.
//
// Text as written: every comment, then one line per vertex
// " %lld %d %.15g %.15g %.15g %.7g %lld\n" with the parent worked out from the edges; a
// vertex that two edges name as child is re-hung so that each vertex has one parent.
//
// Messages are appended to the object's message text and never cleared.
// Thread safety: one object serves one thread at a time; separate objects are independent.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/swcmanager/swcp.h"

namespace SWCP {

class Parser {
 public:
  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Reads the whole stream, then the text as below.
  bool ReadSWC(std::istream& in, Graph& graph);
  // Empties the graph's four lists and reads the text into them; true when the whole text
  // was read. REQUIRES: `text` is NUL-terminated.
  bool ReadSWC(const char* text, Graph& graph);
  // Reads the file as bytes. A file that cannot be opened adds "Error: Can not open file: "
  // with the path and returns false with the graph untouched.
  bool ReadSWCFromFile(const char* path, Graph& graph);
  // Every message collected since the object was made.
  std::string GetErrorMessage() const { return m_messages; }

 private:
  // Reads one integer (strtoll, base 0) or real (strtod) at the position; false, with the
  // position unchanged, when none converts there.
  bool ReadInteger(int64_t& value);
  bool ReadReal(double& value);
  template <typename T, typename Convert>
  bool ReadNumber(T& value, Convert&& convert);
  void SkipBlanks();
  void AddLineMessage(const char* text);

  const char* m_position = nullptr;
  int32_t m_line = 0;
  std::string m_messages;
};

class Generator {
 public:
  Generator() = default;
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // Writes the graph as SWC text; true. A re-hanging that meets a loop adds
  // "Loop detected!" and writing goes on.
  bool Write(std::ostream& out, const Graph& graph);
  // Replaces `text` with the graph's SWC text.
  bool Write(std::string& text, const Graph& graph);
  // Writes the text into the file, replacing it only once all of it was written (a failure
  // leaves an existing file as it was). A file that cannot be created adds "Error: Can not
  // open file: " with the path, one that cannot be written "Error: Can not write file: ";
  // both return false.
  bool WriteToFile(const char* path, const Graph& graph);
  std::string GetErrorMessage() const { return m_messages; }

 private:
  void BuildText(std::string& text, const Graph& graph);

  std::string m_messages;
};

}  // namespace SWCP
