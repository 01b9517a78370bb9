// The render model (variants, option switching, uploads), the set's renders and switching,
// the JSON exchange and the scheme-file reader. Palettes, colour maps and the project
// database live in the renderschemes*.cpp files beside this one.
#include "foundation/voxels/renderschemes/renderschemes.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>

#include <json/reader.h>
#include <pugixml.hpp>

#include "foundation/voxels/renderschemes/renderschemesinternal.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qffbo.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"
#include "qfframework/qfparameterreader.h"
#include "qfframework/qftexture/qftexture.h"

namespace RenderSchemesInternal {

std::string FormatComponents(const float* components, int count, bool fixed) {
  std::string text;
  char buffer[64];
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    // The buffer holds the longest fixed form: a sign, 39 digits, the point and 5 decimals come to
    // 46 characters, so the error code needs no test.
    auto result = fixed ? std::to_chars(buffer, buffer + sizeof buffer, components[i],
                                        std::chars_format::fixed, 5)
                        : std::to_chars(buffer, buffer + sizeof buffer, components[i],
                                        std::chars_format::general, 6);
    // `std::to_chars` writes no terminating zero; the end of the text is `result.ptr`.
    text.append(buffer, result.ptr);
  }
  return text;
}

}  // namespace RenderSchemesInternal

using RenderSchemesInternal::At;
using RenderSchemesInternal::Components;
using RenderSchemesInternal::FormatComponents;

namespace {

// Directory of the variant shader files under the resources.
const char kShaderFolder[] = "shaders/DVR/";

// The text of a JSON value that is neither an object nor an array (numbers and booleans as
// the JSON library writes them, null as ""); false for objects and arrays.
bool ValueText(const Json::Value& value, std::string& text) {
  // `asString` raises an error on objects and arrays, so they are turned away before it is called.
  if (value.isObject() || value.isArray()) return false;
  text = value.isNull() ? std::string() : value.asString();
  return true;
}

// The member name comes from the document being read, so it goes in as an argument and never as
// part of the format: a percent sign in it stays plain text.
void WarnMember(const std::string& member, const char* reason) {
  PRINTFUNC_LOCATED(1, "Render settings member '%s' ignored: %s", member.c_str(), reason);
}

// Reads a float or a vector from text. The value is reset before the parse, so a component the
// reader leaves untouched is 0 and not a leftover of the caller's.
template <typename T>
void ParseInto(const std::string& text, T& value) {
  QF::ParameterReader reader(text);
  value = T{};
  if constexpr (std::is_same_v<T, float>)
    reader.ParseFloat(value);
  else if constexpr (std::is_same_v<T, glm::vec2>)
    reader.ParseVec2(value);
  else if constexpr (std::is_same_v<T, glm::vec3>)
    reader.ParseVec3(value);
  else
    reader.ParseVec4(value);
}

// Sets `value` of every slider of the list whose uniform is `uniform`.
template <typename T>
void SetSliders(std::vector<RenderSlider<T>>& sliders, const std::string& uniform, const T& value) {
  for (RenderSlider<T>& slider : sliders)
    if (slider.uniform == uniform) slider.value = value;
}

// Marks the sliders that drive this uniform. It never clears a flag, so `ResetParametersStatus`
// has to run before a new round of marking.
template <typename T>
void FlagSliders(std::vector<RenderSlider<T>>& sliders, const char* uniform) {
  for (RenderSlider<T>& slider : sliders)
    if (slider.uniform == uniform) slider.active = true;
}

// Looks a slider up by its `name`, whereas uploads and the JSON exchange go by `uniform`. With
// duplicate names the first one is returned. The pointer leads into the vector and dies when the
// list is changed or its render is moved or destroyed.
template <typename T>
RenderSlider<T>* FindSlider(std::vector<RenderSlider<T>>& sliders, const std::string& name) {
  for (RenderSlider<T>& slider : sliders)
    if (slider.name == name) return &slider;
  return nullptr;
}

// The shader type that matches a slider's value type. The last branch takes whatever is not a
// float, vec2 or vec3, so a new value type needs a branch of its own here, as in `ParseInto` and
// `Upload`.
template <typename T>
constexpr QF::Shader::QF_TYPE UniformType() {
  if constexpr (std::is_same_v<T, float>)
    return QF::Shader::QF_FLOAT;
  else if constexpr (std::is_same_v<T, glm::vec2>)
    return QF::Shader::QF_FLOAT_VEC2;
  else if constexpr (std::is_same_v<T, glm::vec3>)
    return QF::Shader::QF_FLOAT_VEC3;
  else
    return QF::Shader::QF_FLOAT_VEC4;
}

// Sends the sliders to the program in use; `Apply` calls `Use` first because the glUniform calls
// act on the current program. What is sent is `GetValue()`, so a logarithmic slider reaches the
// shader as a plain number.
template <typename T>
void Upload(const QF::Shader& shader, const std::vector<RenderSlider<T>>& sliders) {
  for (const RenderSlider<T>& slider : sliders) {
    const QF::Shader::Uniform uniform = shader.GetUniform(slider.uniform);
    // A uniform of another type would make GL refuse the upload with an error.
    if (uniform.location == -1 || uniform.type != UniformType<T>()) continue;
    T value = slider.GetValue();
    const float* data = &At(value, 0);
    if constexpr (std::is_same_v<T, float>)
      glUniform1fv(uniform.location, 1, data);
    else if constexpr (std::is_same_v<T, glm::vec2>)
      glUniform2fv(uniform.location, 1, data);
    else if constexpr (std::is_same_v<T, glm::vec3>)
      glUniform3fv(uniform.location, 1, data);
    else
      glUniform4fv(uniform.location, 1, data);
  }
}

// Hands each slider to `put` as uniform name and text. The stored `value` is written, not
// `GetValue()`: a logarithmic slider is saved as its logarithm, and `Deserialize` puts it back
// without converting. When two sliders share a uniform, the later one replaces the earlier in the
// callers' maps.
template <typename T>
void WriteSliders(const std::vector<RenderSlider<T>>& sliders, bool fixed,
                  const std::function<void(const std::string&, const std::string&)>& put) {
  for (const RenderSlider<T>& slider : sliders) {
    T value = slider.value;
    put(slider.uniform, FormatComponents(&At(value, 0), Components<T>(), fixed));
  }
}

// True when the variant's options are exactly the names (both in ascending order).
template <typename Names>
bool HasExactly(const std::map<std::string, RenderSchemes::Render::Option>& options,
                const Names& names) {
  // Equal sizes are what lets the loop below advance both iterators together without testing the
  // end of `names`.
  if (options.size() != names.size()) return false;
  auto name = names.begin();
  for (auto option = options.begin(); option != options.end(); ++option, ++name)
    if (option->first != *name) return false;
  return true;
}

// ---- scheme file

// Reads a number or a vector attribute; missing components read 0.
template <typename T>
T ReadValueAttribute(const pugi::xml_node& node, const char* attribute) {
  T value{};
  ParseInto(node.attribute(attribute).as_string(), value);
  return value;
}

// Builds a slider from one parameter node. A missing attribute reads as empty text, false or 0, so
// an incomplete node still yields a slider.
template <typename T>
RenderSlider<T> ReadParameter(const pugi::xml_node& node) {
  RenderSlider<T> slider;
  slider.name = node.attribute("name").as_string();
  slider.uniform = node.attribute("uniform").as_string();
  slider.logScale = node.attribute("logScale").as_bool();
  slider.doubleSlider = node.attribute("double").as_bool();
  slider.unit = node.attribute("unit").as_bool();
  slider.multiChannel = node.attribute("multiChannel").as_bool();
  slider.min = ReadValueAttribute<T>(node, "min");
  slider.max = ReadValueAttribute<T>(node, "max");
  slider.value = ReadValueAttribute<T>(node, "default");
  // A logarithmic slider's file gives min and max as logarithms and the default as a plain
  // value; a unit slider's default counts from the lower end.
  if (slider.logScale) {
    // Brings the default to the same logarithmic scale as min and max. With min 0 (plain 1) and a
    // default of 2, a unit slider stores ln(2 + 1) = 1.0986, any other ln 2 = 0.6931. The plain
    // value has to be above 0 for the logarithm to be finite.
    for (int i = 0; i < Components<T>(); ++i) {
      float& v = At(slider.value, i);
      if (slider.unit) v += std::exp(At(slider.min, i));
      v = std::log(v);
    }
  }
  // No program is known while the file is read; `ActivateVariant` sets the flag once the active
  // program turns out to have the uniform.
  slider.active = false;
  return slider;
}

RenderSchemes::Render::Option ReadOption(const pugi::xml_node& node) {
  RenderSchemes::Render::Option option;
  option.name = node.attribute("name").as_string();
  option.text = node.attribute("text").as_string();
  option.icon = node.attribute("icon").as_string();
  option.defines = node.attribute("defines").as_string();
  option.hideif = node.attribute("hideif").as_string();
  option.addDivider = node.attribute("addDivider").as_string();
  return option;
}

}  // namespace

// ============================================================ RenderSlider

template <typename T>
T RenderSlider<T>::GetValue() const {
  // The value as the shader wants it. A linear slider gives its value unchanged; a logarithmic one
  // is raised back with exp, component by component, so a stored 0.6931 gives 2.
  if (!logScale) return value;
  T result = value;
  for (int i = 0; i < Components<T>(); ++i) {
    const float v = At(value, i);
    if (!unit) {
      At(result, i) = std::exp(v);
      continue;
    }
    // A unit slider gives its place between the plain ends instead of the plain value. With min 0,
    // max ln 5 and a stored ln 3 this is (3 - 1) / (5 - 1) = 0.5. The ends must differ, or the
    // division has a zero divisor.
    const float low = std::exp(At(min, i));
    const float high = std::exp(At(max, i));
    const float q = (std::exp(v) - low) / (high - low);
    At(result, i) = q < high ? q : high;
  }
  return result;
}

// `GetValue` is defined in this source and not in the header, so other sources link against these
// four instantiations. A slider of another type needs a line here.
template struct RenderSlider<float>;
template struct RenderSlider<glm::vec2>;
template struct RenderSlider<glm::vec3>;
template struct RenderSlider<glm::vec4>;

// ============================================================ Render

RenderSchemes::Render::Render() = default;

// Takes the shader names and default defines but makes no variants. Until `Reload` has run,
// `GetShader` returns null and switching options does nothing.
RenderSchemes::Render::Render(const std::string& name, const std::string& fshader,
                              const std::string& vshader, const std::string& defaultDefines)
    : m_savedThresholdsLow(-4.0f),
      m_name(name),
      m_defaultDefines(defaultDefines),
      m_fshader(fshader),
      m_vshader(vshader) {}

// Rebuilds the variants from the render's own options followed by the global ones; that order
// fixes the variant numbers and the define strings. The active number is kept when it is still in
// range, though it may now stand for a different set of options.
void RenderSchemes::Render::Reload(const std::vector<Option>& globalOptions) {
  m_variants.clear();
  PrintFunc(0, "Compiling %s %s", m_vshader.c_str(), m_fshader.c_str());
  std::vector<Option> candidates = m_options;
  candidates.insert(candidates.end(), globalOptions.begin(), globalOptions.end());
  BuildVariants(candidates);
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size()))
    m_activeVariant = 0;
}

// Makes one variant for each allowed combination of options and loads its shader text. Nothing is
// compiled here; `GetShader` does that on first use.
void RenderSchemes::Render::BuildVariants(const std::vector<Option>& candidates) {
  // Every subset, in binary counting order of the candidates' positions (the empty one
  // first); within a subset the options are taken last candidate first, which is the order
  // of the define string.
  const size_t n = candidates.size();
  // The number of subsets doubles with each option: 10 candidates already give 1024. The limit
  // also keeps the 64-bit shift below within its range. On this return the render has no variants,
  // and `GetShader` answers null.
  if (n >= 63) {
    PRINTFUNC_LOCATED(2, "Render %s: %zu options are too many to combine", m_name.c_str(), n);
    return;
  }
  const std::string vertexPath = kShaderFolder + m_vshader + ".vs";
  // With candidates A and B the subsets come as none, A, B, then both. The last one appends B's
  // defines before A's, and since the result is part of the fragment file's name, the file has to
  // be named in that order.
  for (uint64_t subset = 0; subset < (uint64_t{1} << n); ++subset) {
    std::vector<const Option*> chosen;
    for (size_t i = n; i-- > 0;)
      if (subset & (uint64_t{1} << i)) chosen.push_back(&candidates[i]);

    Variant variant;
    std::set<std::string> names;
    std::string defines = m_defaultDefines;
    for (const Option* option : chosen) {
      // When an own and a global option share a name, both add their defines but the name counts
      // once. The own option comes later in this loop, so its entry is the one that stays in
      // `options`.
      names.insert(option->name);
      variant.options[option->name] = *option;
      defines += "-" + option->defines;
    }
    bool allowed = true;
    for (const Option* option : chosen) {
      // Rules are found by the option's `defines` text, while the entries they list are compared
      // with option names. An option without a rule restricts nothing.
      auto rule = m_rules.find(option->defines);
      if (rule == m_rules.end()) continue;
      for (const std::string& required : rule->second.activated)
        allowed = allowed && names.count(required) > 0;
      for (const std::string& forbidden : rule->second.deactivated)
        allowed = allowed && names.count(forbidden) == 0;
    }
    // A forbidden subset takes no number, so the variants are numbered by allowed subsets. A
    // change to the rules therefore shifts the numbers after it.
    if (!allowed) continue;

    PrintFunc(0, "Variant %s", defines.c_str());
    const std::string fragmentPath = kShaderFolder + m_fshader + defines + ".fs";
    QF::FileHandle vertexFile = QF::FileSystem::OpenFile(vertexPath);
    QF::FileHandle fragmentFile = QF::FileSystem::OpenFile(fragmentPath);
    if (!vertexFile.Valid() || !fragmentFile.Valid()) {
      // The variant keeps its place (numbers must not shift) with no program.
      PRINTFUNC_LOCATED(2, "Missing file: %s",
                        (vertexFile.Valid() ? fragmentPath : vertexPath).c_str());
    } else {
      variant.source = std::make_shared<PendingProgram>();
      variant.source->vertexText = vertexFile.ReadToString();
      variant.source->fragmentText = fragmentFile.ReadToString();
    }
    m_variants.push_back(std::move(variant));
  }
}

// Returns the active variant's program, building it on first use. Null means that no variant is
// active; a variant with missing files, or one asked for before GL is loaded, gives a shader
// object that has not been built. The pointer leads into `m_variants` and is invalid after
// `Reload`.
QF::Shader* RenderSchemes::Render::GetShader() {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return nullptr;
  Variant& variant = m_variants[static_cast<size_t>(m_activeVariant)];
  if (PendingProgram* source = variant.source.get()) {
    if (QF::GL::IsLoaded()) {
      const void* context = QF::GL::CurrentContext();
      // Copies of a render share one `PendingProgram`, so the first copy that needs the program
      // builds it for the others. A change of GL context forces a new build, and switching back
      // and forth between two contexts builds at every switch.
      if (!source->built || source->context != context) {
        // The program of another context stays there (programs are never deleted).
        source->built = true;
        // `built` and `context` are set whatever the build's outcome, so a program that fails to
        // compile is not tried again on each call in the same context.
        source->context = context;
        ++source->builds;
        source->shader = QF::Shader();
        source->shader.BuildProgram("", source->vertexText, source->fragmentText, nullptr);
      }
    }
    // Compares build counts to see whether this copy's shader is out of date. If another copy
    // rebuilt the program and raised `builds` from 1 to 2, this variant still holds 1 and fetches
    // the new shader here.
    if (source->built && variant.build != source->builds) {
      variant.shader = source->shader;
      variant.build = source->builds;
    }
  }
  return &variant.shader;
}

RenderSlider<float>* RenderSchemes::Render::GetFloatSlider(const std::string& name) {
  return FindSlider(m_floatSliders, name);
}
RenderSlider<glm::vec2>* RenderSchemes::Render::GetVec2Slider(const std::string& name) {
  return FindSlider(m_vec2Sliders, name);
}
RenderSlider<glm::vec3>* RenderSchemes::Render::GetVec3Slider(const std::string& name) {
  return FindSlider(m_vec3Sliders, name);
}
RenderSlider<glm::vec4>* RenderSchemes::Render::GetVec4Slider(const std::string& name) {
  return FindSlider(m_vec4Sliders, name);
}

bool RenderSchemes::Render::IsOptionEnabled(const std::string& name) const {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return false;
  return m_variants[static_cast<size_t>(m_activeVariant)].options.count(name) > 0;
}

// Finds the variant with exactly these option names, or -1. `Names` has to be sorted, as
// `HasExactly` walks it alongside a map. If an own and a global option share a name, two variants
// can carry the same names; the lowest number is returned.
template <typename Names>
int RenderSchemes::Render::FindVariant(const Names& names) const {
  for (size_t i = 0; i < m_variants.size(); ++i)
    if (HasExactly(m_variants[i].options, names)) return static_cast<int>(i);
  return -1;
}

// Switches one option by looking for the variant whose names are the active ones with `name` added
// or removed: from A, enabling B looks for A and B together. If there is no such variant, the
// active one stays, unless `applyRules` allows other options to give way.
void RenderSchemes::Render::EnableOption(const std::string& name, bool enable, bool applyRules) {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return;
  // An option already in the wanted state ends the call here, without refreshing the slider flags;
  // a caller that needs them fresh calls `ActivateVariant` itself, as `ActivateRender` does.
  if (IsOptionEnabled(name) == enable) return;
  std::set<std::string> wanted;
  for (const auto& entry : m_variants[static_cast<size_t>(m_activeVariant)].options)
    wanted.insert(entry.first);
  if (enable)
    wanted.insert(name);
  else
    wanted.erase(name);
  const int found = FindVariant(wanted);
  if (found >= 0) m_activeVariant = found;
  if (applyRules && found < 0) {
    auto rule = m_rules.find(name);
    if (rule == m_rules.end()) {
      ActivateVariant();
      return;
    }
    // Copied: the recursive calls do not touch the rules, but keep this independent of that.
    const std::vector<std::string> forbidden = rule->second.deactivated;
    // Switches off what the rule excludes. If A is active and B's rule excludes A, the pair has no
    // variant, so A goes first and the retry below finds B alone. Global options are not in
    // `m_options` and are left as they are.
    for (const std::string& other : forbidden) {
      bool own = false;
      for (const Option& option : m_options) own = own || option.name == other;
      if (own && wanted.count(other)) EnableOption(other, false, true);
    }
    // The retry starts from the variant the loop has left active. With `applyRules` false it
    // cannot come back into this branch, so the recursion ends here even if there is still no
    // match.
    EnableOption(name, true, false);
    return;
  }
  ActivateVariant();
}

// Selects a variant by number. A number out of range is logged and the selection stays, so callers
// need not check it first.
void RenderSchemes::Render::SetActiveVariant(int index) {
  const int count = static_cast<int>(m_variants.size());
  if (index < 0 || index >= count) {
    PRINTFUNC_LOCATED(1,
                      "Attempt to set active variant to %d ignored; only %d variants exist for "
                      "current shader.",
                      index, count);
    return;
  }
  m_activeVariant = index;
  ActivateVariant();
}

// Brings the sliders' `active` flags in line with the active program: all are cleared, then those
// whose uniform the program has are set. It has to follow each change of `m_activeVariant`, and it
// may build the program through `GetShader`. Without an active variant the flags stay cleared.
void RenderSchemes::Render::ActivateVariant() {
  ResetParametersStatus();
  QF::Shader* program = GetShader();
  if (!program) return;
  const int count = program->GetUniformCount();
  program->FirstUniform();
  std::string name;
  for (int i = 0; i < count; ++i) {
    const QF::Shader::Uniform* uniform = program->NextUniform(name);
    if (!uniform) break;
    // Uniforms inside a uniform block are listed without a location; a slider cannot set them, so
    // they do not make one active.
    if (uniform->location != -1)
      SetParametersStatusIfName(name.c_str(), static_cast<QF::Shader::QF_TYPE>(uniform->type));
  }
}

// Only the slider list of the uniform's own type is searched, the same match `Upload` demands, so
// a slider with the right name and the wrong type stays inactive. Samplers, integers and matrices
// have no sliders and fall through to the default.
void RenderSchemes::Render::SetParametersStatusIfName(const char* uniform,
                                                      QF::Shader::QF_TYPE type) {
  switch (type) {
    case QF::Shader::QF_FLOAT:
      FlagSliders(m_floatSliders, uniform);
      break;
    case QF::Shader::QF_FLOAT_VEC2:
      FlagSliders(m_vec2Sliders, uniform);
      break;
    case QF::Shader::QF_FLOAT_VEC3:
      FlagSliders(m_vec3Sliders, uniform);
      break;
    case QF::Shader::QF_FLOAT_VEC4:
      FlagSliders(m_vec4Sliders, uniform);
      break;
    default:
      break;
  }
}

void RenderSchemes::Render::ResetParametersStatus() {
  for (auto& slider : m_floatSliders) slider.active = false;
  for (auto& slider : m_vec2Sliders) slider.active = false;
  for (auto& slider : m_vec3Sliders) slider.active = false;
  for (auto& slider : m_vec4Sliders) slider.active = false;
}

// Existing variants are not touched: the new options and rules shape them at the next `Reload`.
// `EnableOption` and `ActivateRender` read the new lists at once, so the two should follow each
// other closely.
void RenderSchemes::Render::SetOptionsAndRules(const std::vector<Option>& options,
                                               const std::map<std::string, Rule>& rules) {
  m_options = options;
  m_rules = rules;
}

// Makes the active program current and uploads the slider values. The order matters, because
// glUniform calls write to whichever program is in use.
void RenderSchemes::Render::Apply() {
  QF::Shader* program = GetShader();
  if (!program || !QF::GL::IsLoaded()) return;
  program->Use();
  if (program->GetProgramID() < 0) return;
  Upload(*program, m_floatSliders);
  Upload(*program, m_vec2Sliders);
  Upload(*program, m_vec3Sliders);
  Upload(*program, m_vec4Sliders);
}

// The slider values as a JSON object keyed by uniform, in the short form with six significant
// digits. The options are not part of it; `RenderSchemes::Serialize` adds them.
Json::Value RenderSchemes::Render::Serialize() const {
  Json::Value sliders(Json::objectValue);
  auto put = [&](const std::string& uniform, const std::string& text) { sliders[uniform] = text; };
  WriteSliders(m_floatSliders, false, put);
  WriteSliders(m_vec2Sliders, false, put);
  WriteSliders(m_vec3Sliders, false, put);
  WriteSliders(m_vec4Sliders, false, put);
  return sliders;
}

// Sets the sliders named in the object and leaves the others alone. Uniforms this render does not
// have are passed over in silence, which lets `ActivateRender` feed it another render's settings.
// A value of the wrong kind is logged and skipped, and the rest still apply.
void RenderSchemes::Render::Deserialize(const Json::Value& sliders) {
  if (!sliders.isObject()) return;
  for (auto member = sliders.begin(); member != sliders.end(); ++member) {
    const std::string uniform = member.name();
    std::string text;
    if (!ValueText(*member, text)) {
      WarnMember(uniform, "a slider value must be a string or a number");
      continue;
    }
    // Only the list of the counted kind is searched: two values never set a float slider.
    WithSliders(static_cast<size_t>(QF::ParameterReader(text).GetTokenCount()), [&](auto& list) {
      // The list passed in decides the type to parse: "1 2 3" has three tokens and is read as a
      // vec3.
      typename std::remove_reference_t<decltype(list)>::value_type::Value value;
      ParseInto(text, value);
      SetSliders(list, uniform, value);
    });
  }
}

// The same pairs as `Serialize`, but with five fixed decimals: 0.5 is "0.50000" here and "0.5"
// there.
std::map<std::string, std::string> RenderSchemes::Render::ToMap() const {
  std::map<std::string, std::string> map;
  auto put = [&](const std::string& uniform, const std::string& text) { map[uniform] = text; };
  WriteSliders(m_floatSliders, true, put);
  WriteSliders(m_vec2Sliders, true, put);
  WriteSliders(m_vec3Sliders, true, put);
  WriteSliders(m_vec4Sliders, true, put);
  return map;
}

// ============================================================ the set

const std::string RenderSchemes::k_transferFunctionPaletteID = "transfer";

// The process-wide renders that `OpenSchemeFile` fills and each new `RenderSchemes` starts from.
// Being local statics, this and the three tables below exist from their first use, whatever the
// order in which other globals are set up.
std::vector<RenderSchemes::Render>& RenderSchemes::GetRenderArray() {
  static std::vector<Render> renders;
  return renders;
}

RenderSchemes::PaletteMap& RenderSchemes::GetPalettes() {
  static PaletteMap palettes;
  return palettes;
}

std::map<std::string, Raster>& RenderSchemes::GetPaletteRaster() {
  static std::map<std::string, Raster> rasters;
  return rasters;
}

std::map<int, std::string>& RenderSchemes::GetOldPalettes() {
  static std::map<int, std::string> table;
  return table;
}

// The defaulted assignment below rules out reference members, so the renders and palette tables
// are copies of the shared ones. Changes to sliders and options stay within this object, and a
// later `OpenSchemeFile` does not reach it. The scheme file therefore has to be read before the
// object is made.
RenderSchemes::RenderSchemes()
    : m_renders(GetRenderArray()),
      m_palettes(GetPalettes()),
      m_paletteRasters(GetPaletteRaster()),
      m_oldPalettes(GetOldPalettes()),
      m_paletteFBO(std::make_shared<QF::FBO>()) {
  if (!m_renders.empty()) ActivateRender(0, false);
  m_currentPaletteID.clear();
}

// A copy gets renders of its own, but their `PendingProgram`s are shared, so copying does not
// compile the shaders again.
RenderSchemes::RenderSchemes(const RenderSchemes& other) = default;
RenderSchemes& RenderSchemes::operator=(const RenderSchemes& other) = default;
RenderSchemes::~RenderSchemes() = default;

// Empties the shared palette table alone; the shared renders, rasters and old palette table
// remain, as do the copies held by existing objects.
void RenderSchemes::Free() {
  GetPalettes().clear();
}

// Logs a bad index, for calls where the caller named one. `GetRender` makes the same test
// silently, since null is an ordinary answer there.
bool RenderSchemes::IsIndexValid(int index) const {
  if (index >= 0 && index < static_cast<int>(m_renders.size())) return true;
  PRINTFUNC_LOCATED(1, "Render index %d ignored; only %d renders exist.", index,
                    static_cast<int>(m_renders.size()));
  return false;
}

RenderSchemes::Render* RenderSchemes::GetRender(int index) {
  if (index < 0 || index >= static_cast<int>(m_renders.size())) return nullptr;
  return &m_renders[static_cast<size_t>(index)];
}

// The fourth render in the order of the scheme file, so reordering the file changes which one this
// is. Null when there are fewer than four.
RenderSchemes::Render* RenderSchemes::GetSliceRender() {
  return GetRender(3);
}

// Changes the index and nothing else: no settings are carried over and no slider flags are
// refreshed. `ActivateRender` does both.
void RenderSchemes::SetCurrentRenderID(int index) {
  if (IsIndexValid(index)) m_currentRenderID = index;
}

RenderSchemes::Render* RenderSchemes::GetCurrentRender() {
  return GetRender(m_currentRenderID);
}

void RenderSchemes::ApplyCurrentRender() {
  if (Render* render = GetCurrentRender()) render->Apply();
}

// Switches to another render and, unless `plain` is set, takes the current slider values and
// options along. Without a valid current render there is nothing to take, so the switch is plain
// in that case too.
void RenderSchemes::ActivateRender(int index, bool plain) {
  if (!IsIndexValid(index)) return;
  if (plain || !GetCurrentRender()) {
    m_currentRenderID = index;
    m_renders[static_cast<size_t>(index)].ActivateVariant();
    return;
  }
  Render& previous = *GetCurrentRender();
  // The values travel as text, matched by uniform name and number of components. They are rounded
  // on the way: 0.1234567 arrives as 0.123457.
  const Json::Value snapshot = previous.Serialize();
  std::map<std::string, bool> states;
  // Takes the states of the render's own options; the global ones are not in `m_options` and keep
  // the state they have in the target.
  for (const Render::Option& option : previous.m_options)
    states[option.name] = previous.IsOptionEnabled(option.name);
  m_currentRenderID = index;
  Render& target = m_renders[static_cast<size_t>(index)];
  target.Deserialize(snapshot);
  // The map yields the options by name, not in file order, which matters when rules make one
  // option push out another. An option the target does not know matches no variant and leaves its
  // selection as it is.
  for (const auto& [name, enabled] : states) target.EnableOption(name, enabled, true);
  // Needed even after the loop, because `EnableOption` returns early when nothing changes and
  // would leave the flags stale.
  target.ActivateVariant();
}

void RenderSchemes::IncreaseCurrentRender() {
  const int count = static_cast<int>(m_renders.size());
  if (count == 0) return;
  // Adding `count` before the last modulo keeps the result from being negative. With 4 renders, 3
  // gives (3 + 1 + 4) % 4 = 0 and -1 gives (-1 + 1 + 4) % 4 = 0.
  m_currentRenderID = ((m_currentRenderID % count) + 1 + count) % count;
  ActivateRender(m_currentRenderID, false);
}

void RenderSchemes::DecreaseCurrentRender() {
  const int count = static_cast<int>(m_renders.size());
  if (count == 0) return;
  // The same wrap downwards: with 4 renders, 0 gives (0 + 3 + 4) % 4 = 3.
  m_currentRenderID = ((m_currentRenderID % count) + count - 1 + count) % count;
  ActivateRender(m_currentRenderID, false);
}

// ============================================================ JSON

Json::Value RenderSchemes::Serialize() const {
  // Options are stored by name and not as a variant number, because the numbers shift when options
  // or rules change. Renders are keyed by name too, so of two with the same name the later one is
  // kept.
  Json::Value renders(Json::objectValue);
  for (const Render& render : m_renders) {
    Json::Value entry(Json::objectValue);
    entry["Sliders"] = render.Serialize();
    Json::Value options(Json::arrayValue);
    if (render.m_activeVariant >= 0 &&
        render.m_activeVariant < static_cast<int>(render.m_variants.size()))
      for (const auto& option :
           render.m_variants[static_cast<size_t>(render.m_activeVariant)].options)
        options.append(option.first);
    entry["EnabledOptions"] = options;
    renders[render.m_name] = entry;
  }
  Json::Value root(Json::objectValue);
  const bool hasCurrent =
      m_currentRenderID >= 0 && m_currentRenderID < static_cast<int>(m_renders.size());
  root["ActiveRenderer"] =
      hasCurrent ? m_renders[static_cast<size_t>(m_currentRenderID)].m_name : std::string();
  root["Renders"] = renders;
  root["Palette"] = m_currentPaletteID;
  return root;
}

void RenderSchemes::Deserialize(Json::Value document) {
  // Accepts a parsed document or a string holding one. Text that does not parse, or a result that
  // is not an object, is logged and leaves the settings as they were.
  if (document.isString()) {
    const std::string text = document.asString();
    Json::Value parsed;
    std::string errors;
    if (!QF::ParseJson(text, parsed, &errors)) {
      PRINTFUNC_LOCATED(1, "Render settings JSON ignored: %s", errors.c_str());
      return;
    }
    document = std::move(parsed);
  }
  if (!document.isObject()) {
    PRINTFUNC_LOCATED(1, "Render settings JSON ignored: %s", "the document is not an object");
    return;
  }

  // On a non-const value `[]` adds a null member when the name is missing. `document` is passed by
  // value, so the caller's copy does not change. A missing palette leaves the current one in
  // place.
  const Json::Value& palette = document["Palette"];
  if (!palette.isNull()) {
    if (palette.isInt()) {
      // A number goes the same way as its text: 3 is passed on as "3".
      ApplyPaletteText(std::to_string(palette.asInt()));
    } else if (palette.isString()) {
      ApplyPaletteText(palette.asString());
    } else {
      WarnMember("Palette", "a palette must be an ID or a legacy index");
    }
  }

  const Json::Value& renders = document["Renders"];
  if (!renders.isNull() && !renders.isObject()) {
    WarnMember("Renders", "not an object");
  } else if (renders.isObject()) {
    for (auto member = renders.begin(); member != renders.end(); ++member) {
      const std::string name = member.name();
      const Json::Value& entry = *member;
      if (!entry.isObject()) {
        WarnMember(name, "a render's settings must be an object");
        continue;
      }
      const Json::Value& enabled = entry["EnabledOptions"];
      std::set<std::string> names;
      // A missing list counts as valid and empty, which selects the variant without options. A
      // malformed list keeps the render's present variant.
      bool optionsValid = enabled.isNull() || enabled.isArray();
      if (enabled.isArray()) {
        for (const Json::Value& option : enabled) {
          std::string text;
          optionsValid = optionsValid && ValueText(option, text);
          names.insert(text);
        }
      }
      if (!optionsValid) WarnMember("EnabledOptions", "not an array of option names");
      for (Render& render : m_renders) {
        if (render.m_name != name) continue;
        // The sliders are applied before the options are judged, so a bad option list does not
        // cost the slider values.
        render.Deserialize(entry["Sliders"]);
        if (!optionsValid) continue;
        // The last variant with exactly these options wins.
        for (size_t i = 0; i < render.m_variants.size(); ++i)
          if (HasExactly(render.m_variants[i].options, names))
            render.m_activeVariant = static_cast<int>(i);
      }
    }
  }

  std::string active;
  if (!ValueText(document["ActiveRenderer"], active)) WarnMember("ActiveRenderer", "not a name");
  int index = 0;
  // A name that matches no render leaves the index at 0, so the first render becomes active.
  for (size_t i = 0; i < m_renders.size(); ++i) {
    if (m_renders[i].m_name == active) {
      index = static_cast<int>(i);
      break;
    }
  }
  // Comes last because the loop above sets `m_activeVariant` directly, without refreshing any
  // flags; the activation does that for the render it ends on. The test for an empty set avoids a
  // pointless log line.
  if (!m_renders.empty()) ActivateRender(index, false);
}

// ============================================================ scheme file

void RenderSchemes::OpenSchemeFile(const char* path) {
  // Reads the global options first, then the renders, and builds the variants once all renders are
  // in place. A missing file or an empty document returns before the shared array is cleared, so
  // the renders of an earlier read survive.
  PrintFunc(0, "Reading SchemeFile: %s", path);
  QF::FileHandle file = QF::FileSystem::OpenFile(path);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", path);
    return;
  }
  const std::string text = file.ReadToString();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  // The part the parser built before the error is used.
  if (!parsed)
    PRINTFUNC_LOCATED(1, "Render-scheme file %s: %s at offset %td", path, parsed.description(),
                      static_cast<ptrdiff_t>(parsed.offset));
  // With pugixml's default flags, declarations and comments are not kept as nodes, so the first
  // child is the root element. Its name is not checked.
  const pugi::xml_node root = document.first_child();
  if (!root) {
    PRINTFUNC_LOCATED(2, "No root node in document!");
    return;
  }

  std::vector<Render::Option> globals;
  // Global options take part in the variants of each render; just their name and defines are read,
  // the other fields keep their defaults.
  for (const pugi::xml_node& node : root.children("global_option")) {
    Render::Option option;
    option.name = node.attribute("name").as_string();
    option.defines = node.attribute("defines").as_string();
    globals.push_back(option);
  }

  PrintFunc(0, "loading: renderArray");
  // A second read (the next start of an engine in the same process) replaces the renders of
  // the first instead of adding a copy of each after them.
  std::vector<Render>& renders = GetRenderArray();
  renders.clear();
  for (const pugi::xml_node& node : root.children("render")) {
    const std::string name = node.attribute("name").as_string();
    PrintFunc(0, "render: %s", name.c_str());
    Render render(name, node.attribute("fshader").as_string(),
                  node.attribute("vshader").as_string(),
                  node.child("defaultDefines").attribute("list").as_string());
    // A parameter whose type is none of these four is skipped without a message. Within a list the
    // sliders keep the file's order.
    for (const pugi::xml_node& parameter : node.children("parameter")) {
      const std::string type = parameter.attribute("type").as_string();
      if (type == "float")
        render.m_floatSliders.push_back(ReadParameter<float>(parameter));
      else if (type == "vec2")
        render.m_vec2Sliders.push_back(ReadParameter<glm::vec2>(parameter));
      else if (type == "vec3")
        render.m_vec3Sliders.push_back(ReadParameter<glm::vec3>(parameter));
      else if (type == "vec4")
        render.m_vec4Sliders.push_back(ReadParameter<glm::vec4>(parameter));
    }
    for (const pugi::xml_node& option : node.children("option"))
      render.m_options.push_back(ReadOption(option));
    for (const pugi::xml_node& ruleNode : node.children("option_rule")) {
      std::vector<std::string> activated, deactivated;
      for (const pugi::xml_node& item : ruleNode.children("active"))
        activated.push_back(item.attribute("name").as_string());
      for (const pugi::xml_node& item : ruleNode.children("inactive"))
        deactivated.push_back(item.attribute("name").as_string());
      const std::string condition = ruleNode.attribute("condition").as_string();
      // Rules are keyed by their condition, so a second rule with the same condition replaces the
      // first and does not add to it.
      Render::Rule& rule = render.m_rules[condition];
      rule.condition = condition;
      rule.activated = std::move(activated);
      rule.deactivated = std::move(deactivated);
    }
    renders.push_back(std::move(render));
  }

  // Opens the shader files of each variant, so the time this takes grows with the number of option
  // combinations. Programs are compiled later, in `GetShader`, so no GL context is needed for this
  // step.
  for (Render& render : renders) render.Reload(globals);

  LoadBuiltInColorMaps();
  LoadUserColorMaps();
}
