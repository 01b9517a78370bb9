#include "configsettings/variableconfigurations.h"

#include <xxhash.h>

#include <cstring>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "qfframework/qfparameterreader.h"

namespace {

constexpr uint32_t kNameSeed = 0x01234567;

const char* SafeName(const char* name) {
  return name ? name : "";
}

// Hands each block of text the XML library produces to the file.
class XmlFileWriter : public pugi::xml_writer {
 public:
  explicit XmlFileWriter(QF::FileHandle file) : m_file(std::move(file)) {}
  void write(const void* data, size_t size) override {
    m_bytes += size;
    if (!m_file.Write(data, size)) m_ok = false;
  }
  bool Ok() const { return m_ok; }
  uint64_t Bytes() const { return m_bytes; }

 private:
  QF::FileHandle m_file;
  bool m_ok = true;
  uint64_t m_bytes = 0;
};

template <typename T>
void AppendElements(pugi::xml_node& root, const char* type, const std::map<uint32_t, T>& map,
                    const std::map<uint32_t, std::string>& names) {
  for (const auto& [key, value] : map) {
    pugi::xml_node element = root.append_child(type);
    auto name = names.find(key);
    element.append_attribute("name") = name == names.end() ? "" : name->second.c_str();
    if constexpr (std::is_same_v<T, std::string>) {
      element.append_attribute("value") = value.c_str();
    } else {
      element.append_attribute("value") = QF::ToString(value).c_str();
    }
  }
}

bool ParseDocument(const QF::FileHandle& file, pugi::xml_document& document) {
  if (!file.Valid()) return false;
  std::string bytes = file.ReadToString();
  if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto))
    return false;
  return static_cast<bool>(document.child("config"));
}

}  // namespace

uint32_t VariableConfigurations::HashName(const char* name) {
  name = SafeName(name);
  return XXH32(name, std::strlen(name), kNameSeed);
}

template <typename T>
T VariableConfigurations::Get(std::map<uint32_t, T>& map, const char* name) {
  name = SafeName(name);
  const uint32_t key = HashName(name);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = map.find(key);
    if (found != map.end()) return found->second;
  }
  PRINTFUNC_LOCATED(1, "Trying to get a variable \"%s\" that does not exist!!! Trying to reset it",
                    name);
  // The reset always refills the user's store, whichever store was asked.
  ConfigManager::ResetVariable(name);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = map.find(key);
    if (found != map.end()) return found->second;
  }
  PRINTFUNC_LOCATED(1, "Reset of settings didn't help. Stopping");
  if constexpr (std::is_same_v<T, bool>)
    return false;
  else if constexpr (std::is_same_v<T, std::string>)
    return std::string();
  else if constexpr (std::is_arithmetic_v<T>)
    return T(0);
  else
    return T(0.0f);
}

template <typename T>
void VariableConfigurations::Set(std::map<uint32_t, T>& map, const char* name, const T& value) {
  name = SafeName(name);
  const uint32_t key = HashName(name);
  std::lock_guard<std::mutex> lock(m_mutex);
  map[key] = value;
  m_names[key] = name;
  m_changes.fetch_add(1, std::memory_order_relaxed);
}

bool VariableConfigurations::GetBoolVariable(const char* name) {
  return Get(m_bools, name);
}
int VariableConfigurations::GetIntVariable(const char* name) {
  return Get(m_ints, name);
}
float VariableConfigurations::GetFloatVariable(const char* name) {
  return Get(m_floats, name);
}
glm::vec2 VariableConfigurations::GetVec2Variable(const char* name) {
  return Get(m_vec2s, name);
}
glm::vec3 VariableConfigurations::GetVec3Variable(const char* name) {
  return Get(m_vec3s, name);
}
std::string VariableConfigurations::GetStringVariable(const char* name) {
  return Get(m_strings, name);
}

void VariableConfigurations::SetBoolVariable(const char* name, const bool& value) {
  Set(m_bools, name, value);
}
void VariableConfigurations::SetIntVariable(const char* name, const int& value) {
  Set(m_ints, name, value);
}
void VariableConfigurations::SetFloatVariable(const char* name, const float& value) {
  Set(m_floats, name, value);
}
void VariableConfigurations::SetVec2Variable(const char* name, const glm::vec2& value) {
  Set(m_vec2s, name, value);
}
void VariableConfigurations::SetVec3Variable(const char* name, const glm::vec3& value) {
  Set(m_vec3s, name, value);
}
void VariableConfigurations::SetStringVariable(const char* name, const std::string& value) {
  Set(m_strings, name, value);
}

void VariableConfigurations::ReadVariableElement(const pugi::xml_node& element) {
  const char* type = element.name();
  const std::string name = element.attribute("name").as_string();
  const QF::ParameterReader reader(element.attribute("value").as_string());
  const uint32_t key = HashName(name.c_str());
  m_changes.fetch_add(1, std::memory_order_relaxed);
  auto remember = [&] { m_names[key] = name; };
  if (std::strcmp(type, "bool") == 0) {
    bool v = false;
    reader.ParseBool(v);
    remember();
    m_bools[key] = v;
  } else if (std::strcmp(type, "int") == 0) {
    int v = 0;
    reader.ParseInt(v);
    remember();
    m_ints[key] = v;
  } else if (std::strcmp(type, "float") == 0) {
    float v = 0;
    reader.ParseFloat(v);
    remember();
    m_floats[key] = v;
  } else if (std::strcmp(type, "vec2") == 0) {
    glm::vec2 v(0.0f);
    reader.ParseVec2(v);
    remember();
    m_vec2s[key] = v;
  } else if (std::strcmp(type, "vec3") == 0) {
    glm::vec3 v(0.0f);
    reader.ParseVec3(v);
    remember();
    m_vec3s[key] = v;
  } else if (std::strcmp(type, "vec4") == 0) {
    glm::vec4 v(0.0f);
    reader.ParseVec4(v);
    remember();
    m_vec4s[key] = v;
  } else if (std::strcmp(type, "quat") == 0) {
    glm::quat v(1.0f, 0.0f, 0.0f, 0.0f);  // identity, w first
    reader.ParseQuat(v);
    remember();
    m_quats[key] = v;
  } else if (std::strcmp(type, "mat3") == 0) {
    glm::mat3 v(1.0f);
    reader.ParseMat3(v);
    remember();
    m_mat3s[key] = v;
  } else if (std::strcmp(type, "mat4") == 0) {
    glm::mat4 v(1.0f);
    reader.ParseMat4(v);
    remember();
    m_mat4s[key] = v;
  } else if (std::strcmp(type, "string") == 0) {
    remember();
    m_strings[key] = reader.m_string;
  }
}

void VariableConfigurations::LoadFromFile(QF::FileHandle file) {
  pugi::xml_document document;
  if (!ParseDocument(file, document)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (pugi::xml_node element : document.child("config").children())
    if (element.type() == pugi::node_element) ReadVariableElement(element);
}

void VariableConfigurations::ResetVariableFromFile(QF::FileHandle file, const char* name) {
  name = SafeName(name);
  pugi::xml_document document;
  if (!ParseDocument(file, document)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (pugi::xml_node element : document.child("config").children()) {
    if (element.type() != pugi::node_element) continue;
    if (std::strcmp(element.attribute("name").as_string(), name) != 0) continue;
    ReadVariableElement(element);
    return;
  }
}

bool VariableConfigurations::SaveToFile(QF::FileHandle file, uint64_t* bytesWritten) {
  if (!file.Valid()) return false;
  pugi::xml_document document;
  {
    // The whole walk under the store mutex: a concurrent setter waits, so the saved
    // document is one consistent state.
    std::lock_guard<std::mutex> lock(m_mutex);
    pugi::xml_node root = document.append_child("config");
    AppendElements(root, "bool", m_bools, m_names);
    AppendElements(root, "int", m_ints, m_names);
    AppendElements(root, "float", m_floats, m_names);
    AppendElements(root, "vec2", m_vec2s, m_names);
    AppendElements(root, "vec3", m_vec3s, m_names);
    AppendElements(root, "vec4", m_vec4s, m_names);
    AppendElements(root, "quat", m_quats, m_names);
    AppendElements(root, "mat3", m_mat3s, m_names);
    AppendElements(root, "mat4", m_mat4s, m_names);
    AppendElements(root, "string", m_strings, m_names);
  }
  XmlFileWriter writer(file);
  document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
  if (bytesWritten) *bytesWritten = writer.Bytes();
  return writer.Ok();
}
