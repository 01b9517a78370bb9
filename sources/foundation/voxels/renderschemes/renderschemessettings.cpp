// Render settings in the project database, per preset. Keys: experiment + "::" + word, the
// preset's number (none for preset 0) appended to the key's first word:
//   activeRenderer, paletteHash            text (int32 length, bytes)
//   palette                                int32 legacy index, -2 for the transfer function
//                                          (read only: older projects)
//   transferFunctionColors                 int32 count, per point 4 floats (position, r, g, b)
//   transferFunctionOpacity                int32 count, per point 2 floats (position, opacity)
//   renders::<render>::enabledOptions      text: option names in order, each + " "
//   renders::<render>::<uniform>           text: the slider's stored value, "%.5f" each
// Projects travel between machines and versions: a damaged entry is skipped with a warning
// and the rest loads.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <locale.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/renderschemes/renderschemesinternal.h"
#include "printfunc.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectimplinterface.h"
#include "qfframework/stringconversions.h"

using RenderSchemesInternal::At;
using RenderSchemesInternal::Components;

namespace {

const char kOptionsKey[] = "enabledOptions";

void WarnEntry(const std::string& key, const char* reason) {
  PRINTFUNC_LOCATED(1, "Render setting '%s' ignored: %s", key.c_str(), reason);
}

// The options that follow the project's state rather than its stored settings.
bool IsTransientOption(const std::string& name) {
  return name == "ROI" || name == "CUT_PLANE";
}

// Splits at every `separator`, keeping empty pieces.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// The leading number of the text (C locale); nothing when there is none or it lies beyond
// the float range.
std::optional<float> ParseNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const float value = strtof_l(begin, &end, CLocale());
  if (end == begin) return std::nullopt;
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

// A stored text: int32 length, then the bytes. Nothing when the value is too short.
std::optional<std::string> DecodeText(std::string_view value) {
  int32_t length = 0;
  if (value.size() < 4) return std::nullopt;
  std::memcpy(&length, value.data(), 4);
  if (length < 0 || static_cast<uint64_t>(length) > value.size() - 4) return std::nullopt;
  return std::string(value.substr(4, static_cast<size_t>(length)));
}

// A point list: int32 count, then `Floats` floats per point. The count is checked against the
// bytes before anything is allocated.
template <typename Point, int Floats>
std::optional<std::vector<Point>> DecodePoints(std::string_view value) {
  int32_t count = 0;
  if (value.size() < 4) return std::nullopt;
  std::memcpy(&count, value.data(), 4);
  const uint64_t bytes = uint64_t{sizeof(float)} * Floats;
  if (count < 0 || static_cast<uint64_t>(count) > (value.size() - 4) / bytes) return std::nullopt;
  std::vector<Point> points(static_cast<size_t>(count));
  const char* data = value.data() + 4;
  for (Point& point : points) {
    float f[Floats];
    std::memcpy(f, data, sizeof f);
    data += sizeof f;
    if constexpr (Floats == 2)
      point = Point(f[0], f[1]);
    else
      point = Point(f[0], glm::vec3(f[1], f[2], f[3]));
  }
  return points;
}

// The point list under the key, or none (absent or damaged: then logged).
template <typename Point, int Floats>
std::vector<Point> ReadPoints(const ProjectIO::DBAccessor& db, const std::string& key) {
  std::string raw;
  if (!db.Get(key, raw)) return {};
  auto points = DecodePoints<Point, Floats>(raw);
  if (!points) {
    WarnEntry(key, "the point count exceeds the stored points");
    return {};
  }
  return *points;
}

// The text under the key, or the default (absent or damaged: then logged).
std::string ReadText(const ProjectIO::DBAccessor& db, const std::string& key) {
  std::string raw;
  if (!db.Get(key, raw)) return {};
  auto text = DecodeText(raw);
  if (!text) {
    WarnEntry(key, "the stored text is damaged");
    return {};
  }
  return *text;
}

// Sets every slider of the list whose uniform is `uniform` from the pieces; false when a
// slider exists and a piece is no number.
template <typename T>
bool SetFromPieces(std::vector<RenderSlider<T>>& sliders, const std::string& uniform,
                   const std::vector<std::string>& pieces) {
  bool any = false;
  for (const RenderSlider<T>& slider : sliders) any = any || slider.uniform == uniform;
  if (!any) return true;
  T value{};
  for (int i = 0; i < Components<T>(); ++i) {
    std::optional<float> number = ParseNumber(pieces[static_cast<size_t>(i)]);
    if (!number) return false;
    At(value, i) = *number;
  }
  for (RenderSlider<T>& slider : sliders)
    if (slider.uniform == uniform) slider.value = value;
  return true;
}

}  // namespace

void RenderSchemes::LoadShaderSettings(ProjectIO::Project& project, int preset) {
  if (project.IsEmpty()) return;
  const ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string p = preset < 1 ? std::string() : std::to_string(preset);

  // Older projects name the palette by its legacy index; a stored ID below wins.
  std::string raw;
  if (db.Get(db.ExperimentKey("palette" + p), raw) && raw.size() >= 4) {
    int32_t index = 0;
    std::memcpy(&index, raw.data(), 4);
    if (index >= 0) {
      auto mapped = m_oldPalettes.find(index);
      m_currentPaletteID = mapped == m_oldPalettes.end() ? std::string() : mapped->second;
      ReadBackPalette(m_currentPaletteID);
    } else if (index == -2) {
      m_currentPaletteID = k_transferFunctionPaletteID;
    }
  }
  const std::string palette = ReadText(db, db.ExperimentKey("paletteHash" + p));
  if (!palette.empty()) {
    m_currentPaletteID = palette;
    if (palette != k_transferFunctionPaletteID) ReadBackPalette(palette);
  }

  // Replacing the points in place keeps the texture and the raster's pixels that others hold.
  m_transferFunction.SetPoints(ReadPoints<TransferFunction::ColorPoint, 4>(
                                   db, db.ExperimentKey("transferFunctionColors" + p)),
                               ReadPoints<TransferFunction::OpacityPoint, 2>(
                                   db, db.ExperimentKey("transferFunctionOpacity" + p)));

  for (Render& render : m_renders) {
    const std::string prefix = db.ExperimentKey("renders" + p + "::" + render.m_name + "::");
    for (ProjectIO::DBIterator it = db.NewPrefixIterator(prefix); it.Valid(); it.Next()) {
      if (it.IsValueEmpty()) continue;
      const std::string key = it.GetKey();
      const leveldb::Slice bytes = it.ValueSlice();
      const std::optional<std::string> text =
          DecodeText(std::string_view(bytes.data(), bytes.size()));
      if (!text) {
        WarnEntry(key, "the stored text is damaged");
        continue;
      }
      const std::string name = Split(key, ':').back();
      const std::vector<std::string> pieces = Split(*text, ' ');
      if (name == kOptionsKey) {
        for (const Render::Option& option : render.m_options)
          render.EnableOption(option.name, false, false);
        for (const std::string& option : pieces)
          if (!IsTransientOption(option)) render.EnableOption(option, true, false);
        continue;
      }
      bool valid = true;
      render.WithSliders(pieces.size(),
                         [&](auto& list) { valid = SetFromPieces(list, name, pieces); });
      if (!valid) WarnEntry(key, "a slider value is no number");
    }
  }

  if (m_renders.empty()) return;
  const std::string active = ReadText(db, db.ExperimentKey("activeRenderer" + p));
  bool matched = false;
  for (size_t i = 0; i < m_renders.size(); ++i) {
    if (m_renders[i].m_name != active) continue;
    ActivateRender(static_cast<int>(i), true);
    matched = true;
  }
  if (!matched) ActivateRender(0, true);
}

bool RenderSchemes::SaveShaderSettings(ProjectIO::Project& project, int preset) {
  if (project.IsEmpty()) return false;
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string p = preset < 1 ? std::string() : std::to_string(preset);
  ProjectIO::DBWriteBatch batch;
  const Render* current = GetCurrentRender();
  batch.PutSerialised(db.ExperimentKey("activeRenderer" + p),
                      current ? current->m_name : std::string());
  batch.PutSerialised(db.ExperimentKey("paletteHash" + p), m_currentPaletteID);
  batch.PutSerialised(db.ExperimentKey("transferFunctionColors" + p),
                      m_transferFunction.GetColorPoints());
  batch.PutSerialised(db.ExperimentKey("transferFunctionOpacity" + p),
                      m_transferFunction.GetOpacityPoints());
  for (const Render& render : m_renders) {
    const std::string prefix = "renders" + p + "::" + render.m_name + "::";
    std::string options;
    if (render.m_activeVariant >= 0 &&
        render.m_activeVariant < static_cast<int>(render.m_variants.size()))
      for (const auto& option :
           render.m_variants[static_cast<size_t>(render.m_activeVariant)].options)
        if (!IsTransientOption(option.first)) options += option.first + " ";
    batch.PutSerialised(db.ExperimentKey(prefix + kOptionsKey), options);
    for (const auto& [uniform, text] : render.ToMap())
      batch.PutSerialised(db.ExperimentKey(prefix + uniform), text);
  }
  if (db.Write(batch)) return true;
  PRINTFUNC_LOCATED(2, "Render settings of preset %d not saved: the project database refused them",
                    preset);
  return false;
}
