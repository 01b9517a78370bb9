#include "datalibraries/shadersettinglibrary.h"

#include <cstring>

#include "datalibraries/libraryfiles.h"
#include "printfunc.h"
#include "projectfileio/projectimplinterface.h"
#include "qfframework/qfserialisation.h"

namespace {

const char kShaderSettingsFolder[] = "shaderSettings";
const char kRecordsFile[] = "shaderSettings/ShaderSettingRecords.bin";

// The record versions from which on the colour-switch list is stored.
constexpr uint32_t kColorSwitchVersion = 2;

std::string Key(const std::string& experiment, const std::string& suffix) {
  return experiment + "::" + suffix;
}

}  // namespace

void ShaderSettingRecord::Read(QFSerialisation::Stream& stream) {
  QFSerialisation::ReadUInt(stream, m_version);
  QFSerialisation::ReadStringBlock(stream, m_name);
  QFSerialisation::ReadStringBlock(stream, m_activeRenderer);
  QFSerialisation::ReadInt(stream, m_palette);
  const int32_t renders = DataLibraries::ReadRecordCount(stream);
  for (int32_t i = 0; i < renders; ++i) {
    auto& [key, value] = m_renders.emplace_back();
    QFSerialisation::ReadStringBlock(stream, key);
    QFSerialisation::ReadStringBlock(stream, value);
  }
  if (m_version >= kColorSwitchVersion) QFSerialisation::ReadValue(stream, m_colorSwitch);
}

void ShaderSettingRecord::Write(QFSerialisation::Stream& stream) const {
  QFSerialisation::WriteUInt(stream, m_version);
  QFSerialisation::WriteString(stream, m_name);
  QFSerialisation::WriteString(stream, m_activeRenderer);
  QFSerialisation::WriteInt(stream, m_palette);
  QFSerialisation::WriteValue(stream, m_renders);
  if (m_version >= kColorSwitchVersion) QFSerialisation::WriteValue(stream, m_colorSwitch);
}

void ShaderSettingLibrary::ReloadLibrary() {
  m_records.clear();
  if (!DataLibraries::PrepareFolder(kShaderSettingsFolder)) return;
  if (DataLibraries::IsDataFile(kRecordsFile))
    DataLibraries::ReadRecordList(DataLibraries::DataPath(kRecordsFile), m_records);
}

bool ShaderSettingLibrary::SaveLibrary() {
  return DataLibraries::WriteRecordList(DataLibraries::DataPath(kRecordsFile), m_records);
}

bool ShaderSettingLibrary::AddShaderSetting(const std::string& name, ProjectIO::Project& project) {
  if (project.IsEmpty()) {
    PRINTFUNC_LOCATED(2, "Can not save the shader setting %s: no project", name.c_str());
    return false;
  }
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string experiment = db.GetCurrentExperiment();
  ShaderSettingRecord record;
  record.m_name = name;
  record.m_activeRenderer = db.GetSerialised(Key(experiment, "activeRenderer"), "");
  std::string palette;
  if (db.Get(Key(experiment, "palette"), palette) && palette.size() >= 4)
    std::memcpy(&record.m_palette, palette.data(), 4);
  db.ListEntries(Key(experiment, "renders::"), record.m_renders);
  record.m_colorSwitch = db.GetSerialised(Key(experiment, "colorSwitch::"), std::vector<int32_t>{});
  m_records.push_back(std::move(record));
  return SaveLibrary();
}

void ShaderSettingLibrary::LoadShaderSetting(const std::string& name, ProjectIO::Project& project) {
  const int index = DataLibraries::FindFirst(m_records, name);
  if (index < 0) return;
  if (project.IsEmpty()) {
    PRINTFUNC_LOCATED(2, "Can not load the shader setting %s: no project", name.c_str());
    return;
  }
  const ShaderSettingRecord& record = m_records[size_t(index)];
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string experiment = db.GetCurrentExperiment();
  ProjectIO::DBWriteBatch batch;
  batch.PutSerialised(Key(experiment, "activeRenderer"), record.m_activeRenderer);
  const int32_t palette = record.m_palette;  // little-endian on this platform
  batch.Put(Key(experiment, "palette"), leveldb::Slice(reinterpret_cast<const char*>(&palette), 4));
  for (const auto& [key, value] : record.m_renders) {
    // The stored key names the experiment it was saved from; only its tail from "renders"
    // on is kept.
    const size_t tail = key.find("renders");
    if (tail == std::string::npos) {
      PrintFunc(1, "Shader setting %s: render key %s skipped", name.c_str(), key.c_str());
      continue;
    }
    batch.PutSerialised(Key(experiment, key.substr(tail)), value);
  }
  if (record.m_version >= kColorSwitchVersion)
    batch.PutSerialised(Key(experiment, "colorSwitch::"), record.m_colorSwitch);
  if (!db.Write(batch))
    PRINTFUNC_LOCATED(2, "Can not load the shader setting %s into %s", name.c_str(),
                      db.GetPath().c_str());
}

void ShaderSettingLibrary::RemoveShaderSetting(const std::string& name) {
  const int index = DataLibraries::FindFirst(m_records, name);
  if (index < 0) return;
  m_records.erase(m_records.begin() + index);
  SaveLibrary();
}

void ShaderSettingLibrary::Move(const std::string& name, bool towardEnd) {
  if (!DataLibraries::SwapWithNeighbour(m_records, name, towardEnd)) return;
  SaveLibrary();
  ReloadLibrary();
}

void ShaderSettingLibrary::IncreasePosition(const std::string& name) {
  Move(name, true);
}

void ShaderSettingLibrary::DecreasePosition(const std::string& name) {
  Move(name, false);
}

bool ShaderSettingLibrary::HasShaderSetting(const std::string& name) const {
  return DataLibraries::FindFirst(m_records, name) >= 0;
}

std::vector<std::string> ShaderSettingLibrary::GetShaderSettingNames() const {
  std::vector<std::string> names;
  names.reserve(m_records.size());
  for (const ShaderSettingRecord& record : m_records) names.push_back(record.m_name);
  return names;
}
