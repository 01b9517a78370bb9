// The part that the Python-script and teleprompter-script libraries share: an ordered list
// of named records mirrored in a records file, in a folder of the data root beside the
// script files themselves (one file "<folder>/<name><extension>" per script).
//
// Names are compared as whole byte strings; several records may carry one name, and every
// lookup takes the first in list order. Operations that name a script check that the name
// is one path component ("Invalid name: ..." otherwise) and do nothing for a name that is
// not listed. The records file is rewritten whole after every change; when it cannot be
// written the change stays in memory and the failure is logged.
//
// The changed flag is set whenever the list was read or changed; only a consumer clears it
// (`SetIsDirty(false)`) once it has refreshed its view.
//
// A `Record` has `m_name`, `Read(QFSerialisation::Stream&)`, `Write(...) const` and
// `static Record Scanned(const std::string& folder, const std::string& stem)`, the record
// of a script file found in the folder when there is no records file yet.
//
// Thread safety: none of its own; one thread at a time (the flag alone may be read and
// set from any thread).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/libraryfiles.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace DataLibraries {

template <typename Record>
class ScriptLibrary {
 public:
  ScriptLibrary(const ScriptLibrary&) = delete;
  ScriptLibrary& operator=(const ScriptLibrary&) = delete;

  // Rebuilds the list from the records file. Without the folder: creates it, and the list
  // stays empty (the flag unchanged). Without the records file: one record per script file
  // of the folder, in listing order, written as the new records file. A records file that
  // does not read is set aside as "<file>.corrupt" and the list starts empty.
  void ReloadLibrary() {
    m_records.clear();
    if (!PrepareFolder(m_folder)) return;
    if (IsDataFile(m_recordsFile)) {
      ReadRecordList(DataPath(m_recordsFile), m_records);
    } else {
      for (const std::string& stem : ListStems(m_folder, m_extension))
        m_records.push_back(Record::Scanned(m_folder, stem));
      SaveLibrary();
    }
    m_isDirty = true;
  }

  // Deletes the script file of the first record of that name and the record.
  void RemoveScript(const std::string& name) {
    if (!CheckName(name)) return;
    const int index = FindFirst(m_records, name);
    if (index < 0) return;
    QF::FileSystem::Delete(ScriptFile(name), QF::Location::ProgramData);
    m_records.erase(m_records.begin() + index);
    m_isDirty = true;
    SaveLibrary();
  }

  // Move the first record of that name one place toward the end or the front, then read
  // the list back from the file just written. Nothing happens at the end of the list.
  void IncreasePosition(const std::string& name) { Move(name, true); }
  void DecreasePosition(const std::string& name) { Move(name, false); }

  bool HasScript(const std::string& name) const { return FindFirst(m_records, name) >= 0; }

  // The names in list order.
  std::vector<boost::filesystem::path> GetScriptNames() const {
    std::vector<boost::filesystem::path> names;
    names.reserve(m_records.size());
    for (const Record& record : m_records) names.emplace_back(record.m_name);
    return names;
  }

  bool GetIsDirty() const { return m_isDirty; }
  void SetIsDirty(bool dirty) { m_isDirty = dirty; }

  // Writes the records file; false (logged) when it could not be replaced.
  bool SaveLibrary() { return WriteRecordList(DataPath(m_recordsFile), m_records); }

 protected:
  ScriptLibrary(std::string folder, std::string recordsFile, std::string extension)
      : m_folder(std::move(folder)),
        m_recordsFile(std::move(recordsFile)),
        m_extension(std::move(extension)) {}
  ~ScriptLibrary() = default;

  // The script file of a name, relative to the data root.
  std::string ScriptFile(const std::string& name) const {
    return m_folder + "/" + name + m_extension;
  }
  const std::string& Folder() const { return m_folder; }

  std::vector<Record> m_records;
  std::atomic<bool> m_isDirty{false};

 private:
  void Move(const std::string& name, bool towardEnd) {
    if (!SwapWithNeighbour(m_records, name, towardEnd)) return;
    SaveLibrary();
    m_isDirty = true;
    ReloadLibrary();
  }

  std::string m_folder;
  std::string m_recordsFile;
  std::string m_extension;
};

}  // namespace DataLibraries
