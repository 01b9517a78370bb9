// A text file that an export writes: the text collects in a buffer and reaches a private
// temporary file beside the target in large pieces; `Commit` renames it over the target
// only when every byte was written. A file never committed leaves the target as it was, so
// a failed or interrupted export never leaves a half-written file in place of an old one.
// A new target gets the mode a new file would get; a replaced one keeps its mode.
//
// Owns the temporary file; not copyable. One thread at a time.
#pragma once

#include <string>

#include "platform/filereplace.h"

class TextExportFile {
 public:
  explicit TextExportFile(const std::string& path);
  TextExportFile(const TextExportFile&) = delete;
  TextExportFile& operator=(const TextExportFile&) = delete;

  // False when the temporary file could not be created (a missing or unwritable folder).
  bool Valid() const { return m_file.Valid(); }
  // The buffer to append to; call `Pass` after each piece so that it stays small.
  std::string& Text() { return m_text; }
  void Append(const std::string& text) { m_text += text; }
  // Writes the buffer out once it holds a large piece.
  void Pass();
  // Writes the rest and replaces the target; false when any write, the flush or the rename
  // failed (the target then stays as it was).
  bool Commit();

 private:
  void WriteOut();

  Platform::ReplacementFile m_file;
  std::string m_text;
  bool m_failed = false;
};
