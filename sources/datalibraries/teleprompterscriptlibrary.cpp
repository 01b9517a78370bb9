/*
 * Keeps each script in two places, a record in the ordered list and a text file found through the
 * script's name, and changes them together. Names are checked before they become a file path.
 * Texts are serialised in memory and then replace the file in one go, and reading runs the same
 * way back. A change of a text or name raises the changed flag and saves the records.
 */
#include "datalibraries/teleprompterscriptlibrary.h"

#include <exception>

#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

// The braces fill the members in declaration order, path text first, whereas Read and Write put
// the name first.
ScriptRecord ScriptRecord::Scanned(const std::string& folder, const std::string& stem) {
  return {folder + "/" + stem, stem, ""};
}

// The order of these three reads is the file format and must match Write.
void ScriptRecord::Read(QFSerialisation::Stream& stream) {
  QFSerialisation::ReadStringBlock(stream, m_name);
  QFSerialisation::ReadStringBlock(stream, m_path);
  QFSerialisation::ReadStringBlock(stream, m_spare);
}

void ScriptRecord::Write(QFSerialisation::Stream& stream) const {
  QFSerialisation::WriteString(stream, m_name);
  QFSerialisation::WriteString(stream, m_path);
  QFSerialisation::WriteString(stream, m_spare);
}

TeleprompterScriptLibrary::TeleprompterScriptLibrary()
    : ScriptLibrary("scripts", "scripts/ScriptRecords.bin", ".txt") {}

bool TeleprompterScriptLibrary::WriteText(const std::string& name, const char* text) {
  auto* memory = new QF::MemoryFileAppenable();
  // The handle must live until the bytes are copied out below, since `memory` is read through the
  // raw pointer.
  const QF::FileHandle handle(memory, {});  // owns `memory`
  QFSerialisation::Write(handle, std::string(text ? text : ""));
  const std::string bytes(reinterpret_cast<const char*>(memory->GetPointerConst()),
                          memory->GetSize());
  const boost::filesystem::path file = DataLibraries::DataPath(ScriptFile(name));
  std::string error;
  // A text file keeps the permission bits it has; a new one gets the user's defaults.
  if (DataLibraries::ReplaceFileContent(file, bytes, Platform::ReplacementMode(file.string()),
                                        error))
    return true;
  PRINTFUNC_LOCATED(2, "Failed to save %s: %s", file.c_str(), error.c_str());
  return false;
}

// The text is written before the name is looked up, so a listed name gets the new text although
// the call returns false.
bool TeleprompterScriptLibrary::CreateScript(const std::string& name, const char* text) {
  if (!DataLibraries::CheckName(name) || !WriteText(name, text)) return false;
  if (HasScript(name)) return false;
  m_records.push_back({ScriptFile(name), name, ""});
  const bool saved = SaveLibrary();
  // Set even when saving failed, because the list in memory has changed.
  m_isDirty = true;
  return saved;
}

std::string TeleprompterScriptLibrary::GetScript(const std::string& name) {
  if (!DataLibraries::CheckName(name)) return "";
  const boost::filesystem::path file = DataLibraries::DataPath(ScriptFile(name));
  std::string bytes;
  if (!DataLibraries::ReadWholeFile(file, bytes)) {
    PRINTFUNC_LOCATED(1, "Failed to read %s: %s", file.c_str(), "the file does not open");
    return "";
  }
  std::string text;
  try {
    // The memory file reads `bytes` in place, so that string has to outlive the handle, which ends
    // with this statement.
    QFSerialisation::Read(
        QF::FileHandle(
            new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()), {}),
        text);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(1, "Failed to read %s: %s", file.c_str(), e.what());
    return "";
  }
  return text;
}

void TeleprompterScriptLibrary::ReplaceScriptText(const std::string& name, const char* text) {
  if (!DataLibraries::CheckName(name) || !HasScript(name)) return;
  if (!WriteText(name, text)) return;
  m_isDirty = true;
  SaveLibrary();
}

void TeleprompterScriptLibrary::RenameScript(const std::string& oldName,
                                             const std::string& newName) {
  if (!DataLibraries::CheckName(oldName) || !DataLibraries::CheckName(newName)) return;
  const int index = DataLibraries::FindFirst(m_records, oldName);
  // Renaming to the same name ends here quietly; the check below would otherwise find the script
  // itself and log an error.
  if (index < 0 || oldName == newName) return;
  const std::string target = ScriptFile(newName);
  // Looks at the disk as well as the records, so a file or folder that no record lists is not
  // overwritten by the rename.
  if (HasScript(newName) || QF::FileSystem::IsFile(target, QF::Location::ProgramData) ||
      QF::FileSystem::IsDirectory(target, QF::Location::ProgramData)) {
    PRINTFUNC_LOCATED(2, "Can not rename the script %s to %s: a script of that name exists",
                      oldName.c_str(), newName.c_str());
    return;
  }
  m_records[size_t(index)].m_name = newName;
  // A missing old text file leaves only the record renamed.
  QF::FileSystem::Rename(ScriptFile(oldName), target, QF::Location::ProgramData);
  m_isDirty = true;
  SaveLibrary();
}
