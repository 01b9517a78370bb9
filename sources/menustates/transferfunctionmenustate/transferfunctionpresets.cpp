// The transfer-function editor's presets: the user's preset file, the preset window and its
// pages, applying, saving and clearing (the editor's actions call these).
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include <json/writer.h>
#include <boost/filesystem/operations.hpp>

#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfjson.h"

namespace {
constexpr const char* kTfPresetButtonLayout = "PresetMenuButtonTemplate.xml";
constexpr const char* kTfUserPresets = "transferFunctionPresets.json";
constexpr const char* kTfDefaultPresets = "transferFunctionDefaultPresets.json";
// Vertical distance between two preset buttons, in GUI units.
constexpr float kTfPresetPitch = 0.17f;
// No presets file comes near this; a larger one is refused rather than read.
constexpr uint64_t kTfMaxPresetsBytes = 16ull << 20;

// The document of a presets file; null (reported) when it cannot be read or is not a JSON
// object, and null without a report when there is no file.
Json::Value TfReadPresetsFile(const QF::FileHandle& file, const char* name) {
  // The checks run from cheap to costly: existence, size, read, parse, type. Each failure returns
  // a null value, which callers turn into "no presets" by testing isObject, so they need no
  // separate error path.
  if (!file.Valid()) return Json::Value();
  const uint64_t size = file.GetSize();
  // The size is tested before the string is allocated, so an oversized file costs no memory. A
  // file of exactly 16777216 bytes still passes.
  if (size > kTfMaxPresetsBytes) {
    PrintFunc(1, "The transfer-function presets %s are too large (%llu bytes); none loaded", name,
              static_cast<unsigned long long>(size));
    return Json::Value();
  }
  std::string text(size_t(size), '\0');
  uint64_t count = 0;
  // A short read counts as a failure, because the rest of the buffer would still hold the zero
  // bytes it was created with. An empty file skips the read and leaves the verdict to the parser.
  if (size > 0 && (!file.Read(text.data(), size, &count) || count != size)) {
    PrintFunc(1, "The transfer-function presets %s could not be read; none loaded", name);
    return Json::Value();
  }
  Json::Value document;
  std::string reason;
  if (!QF::ParseJson(text, document, &reason)) {
    PrintFunc(1, "The transfer-function presets %s are not valid JSON (%s); none loaded", name,
              reason.c_str());
    return Json::Value();
  }
  // Valid JSON such as a list or a bare number ends here; later code looks presets up by name and
  // needs an object at the top.
  if (!document.isObject()) {
    PrintFunc(1, "The transfer-function presets %s do not hold an object; none loaded", name);
    return Json::Value();
  }
  return document;
}

// A number written as a number or as text holding one (read as std::stof reads it).
bool TfPresetNumber(const Json::Value& value, float& out) {
  // Both 0.5 and "0.5" give 0.5f. Null, which is what a missing key yields, fails both type tests
  // and returns false.
  if (value.isNumeric()) {
    out = value.asFloat();
    return true;
  }
  if (!value.isString()) return false;
  // std::stof throws when the text does not start with a number or the number does not fit a
  // float. The throw comes before the assignment, so `out` keeps its old value.
  try {
    out = std::stof(value.asString());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Looks up a key without inserting it and without indexing a value of the wrong type. The fallback
// is static because the function returns a reference, which must outlive the call.
const Json::Value& TfPresetMember(const Json::Value& object, const char* key) {
  static const Json::Value kNone;
  return object.isObject() ? object[key] : kNone;
}
}  // namespace

// Both outputs are emptied first, so nothing from an earlier preset survives. Points keep the
// order of the file, and a bad entry drops only itself. For example, a "colors" list with steps 0,
// "x" and 1 gives two points, at 0 and 1.
void TransferFunctionMenuState::ReadPresetPoints(
    const Json::Value& preset, std::vector<TransferFunction::ColorPoint>& colors,
    std::vector<TransferFunction::OpacityPoint>& opacities) {
  colors.clear();
  opacities.clear();
  const Json::Value& colorList = TfPresetMember(preset, "colors");
  // The isArray test sits in the loop condition, so a missing or mistyped list simply gives no
  // points.
  for (Json::ArrayIndex i = 0; colorList.isArray() && i < colorList.size(); ++i) {
    const Json::Value& point = colorList[i];
    const Json::Value& rgb = TfPresetMember(point, "color");
    float step = 0.0f;
    glm::vec3 colour(0.0f);
    // The order of the tests matters: `rgb` is indexed only once it is known to be an array of at
    // least three entries. Entries after the third are ignored.
    const bool ok = TfPresetNumber(TfPresetMember(point, "step"), step) && rgb.isArray() &&
                    rgb.size() >= 3 && TfPresetNumber(rgb[0], colour.r) &&
                    TfPresetNumber(rgb[1], colour.g) && TfPresetNumber(rgb[2], colour.b);
    if (ok) {
      colors.emplace_back(step, colour);
    } else {
      PrintFunc(1, "Transfer-function preset colour point %u is not a number; skipped", i);
    }
  }
  const Json::Value& opacityList = TfPresetMember(preset, "opacity");
  for (Json::ArrayIndex i = 0; opacityList.isArray() && i < opacityList.size(); ++i) {
    const Json::Value& point = opacityList[i];
    float step = 0.0f, value = 0.0f;
    if (TfPresetNumber(TfPresetMember(point, "step"), step) &&
        TfPresetNumber(TfPresetMember(point, "value"), value)) {
      opacities.emplace_back(step, value);
    } else {
      PrintFunc(1, "Transfer-function preset opacity point %u is not a number; skipped", i);
    }
  }
}

// The copy comes before the read, so on a first run the read already finds the new file. An
// existing user file is not touched here.
void TransferFunctionMenuState::LoadPresets() {
  // The user's copy of the defaults is written whole or not at all: a copy cut short would
  // stay behind as a broken presets file.
  if (!QF::FileSystem::IsFile(kTfUserPresets, QF::Location::ProgramData)) {
    std::string defaults;
    const std::string target =
        QF::FileSystem::GetAbsolutePath(kTfUserPresets, QF::Location::ProgramData).string();
    // A folder that cannot be created is not reported at this point; the write that follows then
    // fails and gives the warning.
    boost::system::error_code ignored;
    if (!target.empty())
      boost::filesystem::create_directories(boost::filesystem::path(target).parent_path(), ignored);
    if (QF::FileSystem::OpenFile(kTfDefaultPresets).ReadToString(defaults) &&
        (target.empty() ||
         !Platform::ReplaceFileContent(target, defaults, Platform::ReplacementMode(target))))
      PrintFunc(1, "The default transfer-function presets could not be copied to %s",
                target.c_str());
  }
  m_presets = TfReadPresetsFile(
      QF::FileSystem::OpenFile(kTfUserPresets, QF::IFile::FILE_READ, QF::Location::ProgramData),
      kTfUserPresets);
}

void TransferFunctionMenuState::ApplyPreset(const std::string& name, bool fromDefaults) {
  TransferFunction* function = GetTransferFunction();
  if (!function) return;
  // The shipped document is held in a local so that `source` can refer to either document without
  // copying `m_presets`. It has to live until the points have been read.
  const Json::Value defaults =
      fromDefaults
          ? TfReadPresetsFile(QF::FileSystem::OpenFile(kTfDefaultPresets), kTfDefaultPresets)
          : Json::Value();
  const Json::Value& source = fromDefaults ? defaults : m_presets;
  std::vector<TransferFunction::ColorPoint> colors;
  std::vector<TransferFunction::OpacityPoint> opacities;
  // The isObject test guards isMember, since either document is null after a failed load. Both
  // lists then stay empty and SetPoints clears the function.
  if (source.isObject() && source.isMember(name)) ReadPresetPoints(source[name], colors, opacities);
  function->SetPoints(colors, opacities);
}

void TransferFunctionMenuState::SavePreset(const std::string& name) {
  TransferFunction* function = GetTransferFunction();
  // Without an applied preset there is no name to save under.
  if (!function || name.empty()) return;
  // The preset is built in the shape ReadPresetPoints reads: "colors" with "step" and a
  // three-number "color", "opacity" with "step" and "value".
  Json::Value preset(Json::objectValue);
  Json::Value& colors = preset["colors"] = Json::Value(Json::arrayValue);
  for (const TransferFunction::ColorPoint& point : function->GetColorPoints()) {
    Json::Value entry(Json::objectValue);
    entry["step"] = double(point.first);
    Json::Value& rgb = entry["color"] = Json::Value(Json::arrayValue);
    for (int c = 0; c < 3; ++c) rgb.append(double(point.second[c]));
    colors.append(entry);
  }
  Json::Value& opacity = preset["opacity"] = Json::Value(Json::arrayValue);
  for (const TransferFunction::OpacityPoint& point : function->GetOpacityPoints()) {
    Json::Value entry(Json::objectValue);
    entry["step"] = double(point.first);
    entry["value"] = double(point.second);
    opacity.append(entry);
  }
  // After a failed load the document is null, so it is made an object before the preset is added.
  // A preset already stored under this name is replaced.
  if (!m_presets.isObject()) m_presets = Json::Value(Json::objectValue);
  m_presets[name] = preset;

  std::ostringstream text;
  Json::StyledStreamWriter("\t").write(text, m_presets);
  const std::string target =
      QF::FileSystem::GetAbsolutePath(kTfUserPresets, QF::Location::ProgramData).string();
  if (target.empty() ||
      !Platform::ReplaceFileContent(target, text.str(), Platform::ReplacementMode(target))) {
    PrintFunc(1, "The transfer-function presets could not be written to %s", target.c_str());
    return;
  }
  // Only the user's copy changes: the shipped file is never written, so a shipped preset
  // saved over is still there for Reset.
  const Json::Value shipped =
      TfReadPresetsFile(QF::FileSystem::OpenFile(kTfDefaultPresets), kTfDefaultPresets);
  // This lookup only chooses the message; the save is already complete.
  if (shipped.isObject() && shipped.isMember(name))
    PrintFunc(0, "Transfer-function preset \"%s\" saved to %s; Reset brings back the shipped one",
              name.c_str(), target.c_str());
  else
    PrintFunc(0, "Transfer-function preset \"%s\" saved to %s", name.c_str(), target.c_str());
}

// Shows the names from page * 6 up to the next six. With 8 presets, page 1 covers indices 6 and 7,
// placed at 0 and 0.17; page 2 starts at 12, past the end, and stays empty. A negative page counts
// as 0. `m_presetPage` is not changed here, so the caller keeps it in step.
void TransferFunctionMenuState::ShowPresetPage(int page) {
  GUIElement* window = Find("PresetWindow");
  if (!window) return;
  // The old buttons are queued before new ones are added, so only the old ones are caught. They
  // stay in the window until the next Update, since the running action may come from one of them.
  window->ForEachChild([this](GUIElement* button) { QueueRemoval(button); });
  const std::vector<std::string> names =
      m_presets.isObject() ? m_presets.getMemberNames() : std::vector<std::string>();
  const size_t start = size_t(std::max(0, page)) * size_t(k_presetsPerPage);
  const size_t end = std::min(names.size(), start + size_t(k_presetsPerPage));
  for (size_t i = start; i < end; ++i) AddPresetButton(names[i], kTfPresetPitch * float(i - start));
  if (QF::EventManager* events = GetEventManager()) window->RegisterEvents(events, 1);
}

void TransferFunctionMenuState::AddPresetButton(const std::string& name, float top) {
  GUIElement* window = Find("PresetWindow");
  if (!window || !m_presetButtonTemplate) return;
  std::unique_ptr<GUIElement> copy = m_presetButtonTemplate->Clone();
  GUIElement* found = MenuElements::Find(copy.get(), "Button", kTfPresetButtonLayout);
  if (!found) return;
  // The button may be the root of the cloned layout or lie deeper in it. In the second case it is
  // detached from its parent, and the rest of the clone is destroyed on return.
  std::unique_ptr<GUIElement> button =
      found == copy.get() ? std::move(copy) : copy->RemoveChild(found);
  button->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Abs, top);
  MenuElements::SetText(MenuElements::Find(button.get(), "ButtonLabel", kTfPresetButtonLayout),
                        name);
  // The preset name serves as label, element name and action argument; the argument tells the
  // "applyPreset" action which preset was pressed.
  button->SetName(name);
  MenuElements::SetAction(button.get(), "applyPreset");
  MenuElements::SetArgument(button.get(), name);
  // The plain pointer is taken before the move, which leaves `button` empty; the window owns the
  // element from then on.
  GUIElement* raw = button.get();
  window->AddChild(std::move(button));
  if (QF::EventManager* events = GetEventManager()) raw->RegisterEvents(events, 1);
  raw->SetEnabled(true);
}

// Swaps the preset menu and the editor menu: visibility and the enabled state of their children
// are set opposite to each other, and the anchor buttons follow the editor menu.
void TransferFunctionMenuState::OpenPresetMenu(bool open) {
  if (!m_root) return;
  if (GUIElement* window = Find("PresetWindow"))
    window->ForEachChild([open](GUIElement* button) { button->SetEnabled(open); });
  MenuElements::SetVisible(Find("TransferFunctionPresetMenu"), open);
  if (GUIElement* menu = Find("TransferFunctionMenu")) {
    menu->m_visible = !open;
    menu->ForEachChild([open](GUIElement* child) { child->SetEnabled(!open); });
  }
  SetAnchorButtonsEnabled(!open);
  // The option elements are updated only on closing, and are shown only if a preset is current, as
  // SavePreset does nothing without a name.
  if (open) return;
  if (GUIElement* options = Find("PresetOptions")) {
    const bool shown = !m_currentPreset.empty();
    options->ForEachChild([shown](GUIElement* child) { child->m_visible = shown; });
  }
}
