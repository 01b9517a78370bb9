#include "datalibraries/pythonscriptlibrary.h"

#include "qfframework/qfserialisation.h"

PythonScriptRecord PythonScriptRecord::Scanned(const std::string& folder, const std::string& stem) {
  return {folder + "/" + stem, stem};
}

void PythonScriptRecord::Read(QFSerialisation::Stream& stream) {
  QFSerialisation::ReadStringBlock(stream, m_name);
  QFSerialisation::ReadStringBlock(stream, m_path);
}

void PythonScriptRecord::Write(QFSerialisation::Stream& stream) const {
  QFSerialisation::WriteString(stream, m_name);
  QFSerialisation::WriteString(stream, m_path);
}

PythonScriptLibrary::PythonScriptLibrary()
    : ScriptLibrary("pythonScripts", "pythonScripts/PythonScriptRecords.bin", ".py") {}

bool PythonScriptLibrary::AddScript(const std::string& name, const std::string& path) {
  if (!DataLibraries::CheckName(name)) return false;
  m_records.push_back({path, name});
  const bool saved = SaveLibrary();
  m_isDirty = true;
  return saved;
}
