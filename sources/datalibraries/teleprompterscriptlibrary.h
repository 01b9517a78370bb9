// The texts the teleprompter scrolls: an ordered list of named scripts in
// "scripts/ScriptRecords.bin" of the data root, each with its text file "scripts/<name>.txt"
// (see scriptlibrary.h for the shared rules). The host creates, renames, edits, orders and
// removes scripts; the teleprompter reads names and texts and watches the changed flag.
//
// Records file: int32 count, then per record its name, path text and spare text, each an
// int32 byte count and the bytes. A text file holds one such string, not plain text: "abc"
// is stored as 03 00 00 00 61 62 63. Text files are replaced as a whole, never rewritten
// in place.
//
// `Core` owns one instance and reloads it at start.
// Thread safety: one thread at a time (the changed flag may be read from any thread).
#pragma once

#include <string>

#include "datalibraries/scriptlibrary.h"

// One script. `m_path` is carried along and never used to reach the file: records made by
// `CreateScript` hold "scripts/<name>.txt", scanned ones "scripts/<stem>", and a rename
// keeps the old text. `m_spare` is written empty and kept as read.
struct ScriptRecord {
  std::string m_path;
  std::string m_name;
  std::string m_spare;

  static ScriptRecord Scanned(const std::string& folder, const std::string& stem);
  // The name, the path text, the spare text.
  void Read(QFSerialisation::Stream& stream);
  void Write(QFSerialisation::Stream& stream) const;
};

class TeleprompterScriptLibrary : public DataLibraries::ScriptLibrary<ScriptRecord> {
 public:
  TeleprompterScriptLibrary();

  // Writes the text (null reads as "") as the script's text file, then appends a record
  // when the name is new. False when the name is already listed (its text file now holds
  // the new text), when the name is not one path component (nothing written), or when the
  // text file could not be written (nothing listed).
  bool CreateScript(const std::string& name, const char* text);
  // The text stored in the script's file, whether or not the name is listed. "" with a
  // warning when the file is missing or shorter than its byte count.
  std::string GetScript(const std::string& name);
  // Rewrites the text file of a listed script; an unlisted name changes nothing.
  void ReplaceScriptText(const std::string& name, const char* text);
  // Gives the first record of the old name the new name and moves its text file. Refused,
  // with an error line and nothing changed, when a record already has the new name or the
  // new name's text file exists.
  void RenameScript(const std::string& oldName, const std::string& newName);

 private:
  bool WriteText(const std::string& name, const char* text);
};
