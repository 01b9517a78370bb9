// Saved render settings: a user saves the render values of the project in view under a
// name and applies them later to the same or another project. A setting is a snapshot of
// what the project database holds for the project's current experiment E: "E::activeRenderer"
// (a serialised text), "E::palette" (four raw bytes, a little-endian int32), every entry
// under "E::renders::" (serialised texts) and "E::colorSwitch::" (a serialised int32 list).
// Loading writes them under the target project's current experiment, whatever experiment
// they came from, in one database write.
//
// Records live in "shaderSettings/ShaderSettingRecords.bin" of the data root, rewritten
// whole after every change: int32 count, then per record uint32 version, name, active
// renderer, int32 palette, int32 n and n (key, value) pairs, and only for version 2 or more
// an int32 m and m int32 colour-switch values; texts are an int32 byte count and the bytes.
// A records file that does not read is set aside as "<file>.corrupt" and the list starts
// empty. Names are compared as whole byte strings; lookups take the first record of a name.
//
// `Core` owns one instance and reloads it at start.
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ProjectIO {
class Project;
}
namespace QFSerialisation {
struct Stream;
}

struct ShaderSettingRecord {
  // 2 for every record made here; version 0 and 1 records (read from older files) have no
  // colour-switch list and keep their version when saved again.
  uint32_t m_version = 2;
  std::string m_name;
  std::string m_activeRenderer;
  int32_t m_palette = 0;
  // Whole database keys (with the experiment they came from) and their texts.
  std::vector<std::pair<std::string, std::string>> m_renders;
  std::vector<int32_t> m_colorSwitch;

  void Read(QFSerialisation::Stream& stream);
  void Write(QFSerialisation::Stream& stream) const;
};

class ShaderSettingLibrary {
 public:
  ShaderSettingLibrary() = default;
  ShaderSettingLibrary(const ShaderSettingLibrary&) = delete;
  ShaderSettingLibrary& operator=(const ShaderSettingLibrary&) = delete;

  // Reads the records file when it exists; creates the folder when it is missing.
  void ReloadLibrary();
  // Appends a record made from the project's database and saves. An absent key gives an
  // empty text, palette 0 or an empty list; a palette shorter than four bytes reads as 0.
  // A stored value that does not decode throws the serialisation error, and nothing is
  // appended. False when the project handle is empty or the records file could not be
  // written (the record then stays listed).
  bool AddShaderSetting(const std::string& name, ProjectIO::Project& project);
  // Writes the first record of that name into the project's database under its current
  // experiment; nothing happens for an unlisted name. A render key without "renders" (only
  // a damaged file holds one) is skipped with a warning. A refused write is logged and
  // leaves the database as it was.
  void LoadShaderSetting(const std::string& name, ProjectIO::Project& project);
  // Removes the first record of that name and saves; an unlisted name changes nothing.
  void RemoveShaderSetting(const std::string& name);
  // Move the first record of that name one place toward the end or the front, save and
  // read the file back; nothing happens at the end of the list or for an unlisted name.
  void IncreasePosition(const std::string& name);
  void DecreasePosition(const std::string& name);
  bool HasShaderSetting(const std::string& name) const;
  std::vector<std::string> GetShaderSettingNames() const;
  // Writes the records file; false (logged) when it could not be replaced.
  bool SaveLibrary();

 private:
  void Move(const std::string& name, bool towardEnd);

  std::vector<ShaderSettingRecord> m_records;
};
