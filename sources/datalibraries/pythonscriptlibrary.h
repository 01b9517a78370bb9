// The catalogue of the Python scripts users keep for the application: an ordered list of
// named records in "pythonScripts/PythonScriptRecords.bin" of the data root, beside the
// scripts "pythonScripts/<name>.py". Running a script is not its business: it keeps names,
// path texts and order (see scriptlibrary.h for the shared rules).
//
// Records file: int32 count, then per record its name and its path text, each an int32
// byte count and the bytes (little-endian, no header).
//
// `Core` owns one instance and reloads it at start; the host reaches it through `Core`.
// Thread safety: one thread at a time.
#pragma once

#include <string>

#include "datalibraries/scriptlibrary.h"

// One script. `m_path` is carried along as given (records found by scanning the folder get
// "pythonScripts/" and the stem); every file operation derives the file from `m_name`.
struct PythonScriptRecord {
  std::string m_path;
  std::string m_name;

  static PythonScriptRecord Scanned(const std::string& folder, const std::string& stem);
  // The name, then the path text.
  void Read(QFSerialisation::Stream& stream);
  void Write(QFSerialisation::Stream& stream) const;
};

class PythonScriptLibrary : public DataLibraries::ScriptLibrary<PythonScriptRecord> {
 public:
  PythonScriptLibrary();

  // Appends the record {path, name} (no check for an existing name, no file is touched)
  // and saves. False, with nothing changed, for a name that is not one path component;
  // false also when the records file could not be written (the record stays listed).
  bool AddScript(const std::string& name, const std::string& path);
};
