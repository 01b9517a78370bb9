// Helpers shared by the render-scheme sources: component access over the four slider value
// types and the C-locale number texts of the JSON and database forms. Not for other units.
#pragma once

#include <string>
#include <type_traits>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace RenderSchemesInternal {

// The number of components of float, glm::vec2, glm::vec3 and glm::vec4.
template <typename T>
constexpr int Components() {
  if constexpr (std::is_same_v<T, float>)
    return 1;
  else
    return T::length();
}

// Component i of a value (a float has one).
template <typename T>
float& At(T& value, int i) {
  if constexpr (std::is_same_v<T, float>)
    return value;
  else
    return value[i];
}
template <typename T>
float At(const T& value, int i) {
  if constexpr (std::is_same_v<T, float>)
    return value;
  else
    return value[i];
}

// The components joined by single spaces, each as "%g" (six significant digits) or, with
// `fixed`, as "%.5f", whatever the process locale.
std::string FormatComponents(const float* components, int count, bool fixed);

}  // namespace RenderSchemesInternal
