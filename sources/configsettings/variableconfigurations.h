// A store of named, typed settings, and its XML file form.
//
// One ordered map per value type, keyed by XXH32 of the name (seed 0x01234567), plus a
// table from key to name used when saving. Names are case-sensitive; the same name may
// exist in several types. A getter that misses logs a warning, asks `ConfigManager` to
// restore that variable from the defaults file, and looks again; still missing, it logs a
// second warning and returns the type's zero.
//
// File form: an XML document whose root `config` holds one empty element per variable; the
// element name is the type ("bool", "int", "float", "vec2", "vec3", "vec4", "quat", "mat3",
// "mat4", "string"), attribute "name" the name and "value" the value text (numbers in the C
// locale, vectors and matrices as space-separated numbers, quaternions w x y z, matrices
// column by column, bools "True"/"False"). Saved files list the types in that order and each
// type by ascending key.
// Thread safety: every operation may be called from any thread; the maps and the name table
// are guarded by the store's mutex (not held while a missing variable is restored).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace pugi {
class xml_node;
}

class VariableConfigurations {
 public:
  VariableConfigurations() = default;
  VariableConfigurations(const VariableConfigurations&) = delete;
  VariableConfigurations& operator=(const VariableConfigurations&) = delete;

  // The key of a name: XXH32 over its bytes with the seed 0x01234567.
  static uint32_t HashName(const char* name);

  bool GetBoolVariable(const char* name);
  int GetIntVariable(const char* name);
  float GetFloatVariable(const char* name);
  glm::vec2 GetVec2Variable(const char* name);
  glm::vec3 GetVec3Variable(const char* name);
  std::string GetStringVariable(const char* name);

  // Insert or overwrite; the name is recorded so that a save writes it. No save, no notice.
  void SetBoolVariable(const char* name, const bool& value);
  void SetIntVariable(const char* name, const int& value);
  void SetFloatVariable(const char* name, const float& value);
  void SetVec2Variable(const char* name, const glm::vec2& value);
  void SetVec3Variable(const char* name, const glm::vec3& value);
  void SetStringVariable(const char* name, const std::string& value);

  // Merges the file's variables into the store. An invalid handle, a document that does not
  // parse or has no `config` root changes nothing.
  void LoadFromFile(QF::FileHandle file);
  // Reads only the first element named `name` (any type) from the file into the store.
  void ResetVariableFromFile(QF::FileHandle file, const char* name);
  // Writes the whole store into the file. True when every byte was written; `bytesWritten`,
  // when given, receives the document's length.
  bool SaveToFile(QF::FileHandle file, uint64_t* bytesWritten = nullptr);
  // Grows with every value stored (set or read from a file), whether or not it differs:
  // equal counts at two moments mean nothing was stored between them.
  uint64_t GetChangeCount() const { return m_changes.load(std::memory_order_relaxed); }

 private:
  template <typename T>
  T Get(std::map<uint32_t, T>& map, const char* name);
  template <typename T>
  void Set(std::map<uint32_t, T>& map, const char* name, const T& value);
  // Stores one element's variable. REQUIRES: m_mutex held.
  void ReadVariableElement(const pugi::xml_node& element);

  std::map<uint32_t, bool> m_bools;
  std::map<uint32_t, int> m_ints;
  std::map<uint32_t, float> m_floats;
  std::map<uint32_t, glm::vec2> m_vec2s;
  std::map<uint32_t, glm::vec3> m_vec3s;
  std::map<uint32_t, glm::vec4> m_vec4s;
  std::map<uint32_t, glm::quat> m_quats;
  std::map<uint32_t, glm::mat3> m_mat3s;
  std::map<uint32_t, glm::mat4> m_mat4s;
  std::map<uint32_t, std::string> m_strings;
  std::map<uint32_t, std::string> m_names;
  std::mutex m_mutex;
  std::atomic<uint64_t> m_changes{0};
};
