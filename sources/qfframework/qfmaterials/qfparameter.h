// QF::Parameter: one typed uniform of a material, with its place in a value buffer.
//
// Value buffers are arrays of 4-byte slots: ints and floats as their 4-byte patterns,
// vectors and matrices as consecutive floats (matrices column after column). A parameter's
// slot word holds its offset (bits 0-30) and a global flag (bit 31): a global parameter reads
// its value from the material library's global store, the others from their material's own
// buffer. Slots per type: int, float, 2-D and 3-D samplers 1; vec2 2; vec3 3; vec4 4 (the
// integer vectors likewise, though they are never uploaded); mat3 9; mat4 16; any other type
// (cube samplers, booleans, unsigned types) 0.
// The typed setters write into a buffer the caller passes (a material's values or the
// library's global values) and report a parameter of another type without writing anything.
// A default-constructed parameter is inert: its setters and `Apply` do nothing (it stands for
// a uniform that the driver removed).
// A plain 16-byte value; copies are independent.
// Thread safety: none; uploads run on the thread that owns the GL context.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>

#include "qfframework/qfshader/qfshader.h"

namespace pugi {
class xml_node;
}

namespace QF {

class Parameter {
 public:
  Parameter() = default;
  // Location, type and count come from the uniform record.
  Parameter(const Shader::Uniform& uniform, uint32_t offset, bool global);

  int32_t GetType() const { return m_type; }
  int32_t GetLocation() const { return m_location; }
  int32_t GetCount() const { return m_count; }
  uint32_t GetOffset() const { return m_slot & 0x7FFFFFFFu; }
  bool IsGlobal() const { return (m_slot & 0x80000000u) != 0; }
  void SetSlot(uint32_t offset, bool global) {
    m_slot = (offset & 0x7FFFFFFFu) | (global ? 0x80000000u : 0u);
  }
  bool IsInert() const { return m_type == 0 && m_location == -1; }
  // The 4-byte slots a value of this type takes.
  int GetSlotCount() const { return SlotCount(m_type); }
  static int SlotCount(int32_t type);

  // REQUIRES: `values` holds this parameter's slots at its offset.
  void SetInt(float* values, int value) const;  // int and 2-D/3-D sampler parameters
  void SetFloat(float* values, float value) const;
  void SetVec2(float* values, const glm::vec2& value) const;
  void SetVec3(float* values, const glm::vec3& value) const;
  void SetVec4(float* values, const glm::vec4& value) const;
  void SetMat3(float* values, const glm::mat3& value) const;
  void SetMat4(float* values, const glm::mat4& value) const;

  // Uploads the value (from the global values when the flag is set, else from the
  // material's) to the parameter's location in the current program, count 1. Types without
  // an upload (integer vectors, cube samplers...) do nothing.
  void Apply(const float* materialValues, const float* globalValues) const;

  // Stores the value of a material XML "parameter" element: "type" selects the parser
  // ("int", "sampler2D", "sampler3D", "samplerCube": an integer; "float"; "vec2", "vec3",
  // "vec4", "mat3", "mat4": that many numbers separated by blanks or commas) and "value"
  // holds the text. Only the parameter's own slots are written; an unknown type stores
  // nothing.
  void ReadValue(const pugi::xml_node& element, float* values) const;

 private:
  int32_t m_location = -1;
  int32_t m_type = 0;
  int32_t m_count = 0;
  uint32_t m_slot = 0;
};

}  // namespace QF
