/*
 * Draws the text labels beside the controllers' buttons and on the radial menu. Load reads
 * colours, offsets and strings from an XML file into maps whose keys are joined from name parts.
 * Update then chooses the buttons to label for one hand, and DrawButtonLabel rebuilds the same
 * keys to find text, size and position before handing a billboard, and for buttons a line, to the
 * geometry renderer. A key that is not found gives an empty or zero value, so a button without a
 * string is simply not drawn. Load has to come first for button labels to appear.
 */
#include "toolchain/toolfactory/controllerlabels.h"

#include <pugixml.hpp>

#include <algorithm>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfparameterreader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "screensaver/screensaver.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/tooltables.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Four numbers; fewer leave the rest zero.
glm::vec4 ParseVector(const char* text) {
  glm::vec4 value(0.0f);
  const std::vector<std::string> tokens = QF::SplitTokens(text);
  // The limit of 4 keeps the index inside the vector; further tokens are ignored. Two tokens, 1
  // and 2, give (1, 2, 0, 0).
  for (size_t i = 0; i < tokens.size() && i < 4; ++i)
    QF::ParameterReader(tokens[i]).ParseFloat(value[int(i)]);
  return value;
}

// Prefix and name are joined with nothing between them, so the underscore must come from the file:
// "vive" and "_menu_offset" make "vive_menu_offset", the key DrawButtonLabel builds. Colours and
// offsets share one map, and a repeated key takes the later value.
void ReadVectors(const pugi::xml_node& parent, const std::string& prefix,
                 std::map<std::string, glm::vec4>& vectors) {
  for (pugi::xml_node v : parent.children("vec4"))
    vectors[prefix + v.attribute("name").as_string()] =
        ParseVector(v.attribute("value").as_string());
}

}  // namespace

ControllerLabels::ControllerLabels(Core* core)
    : m_core(core), m_labelStyle(TextEngine::GetInstance().GetFontStyleIndex("ControllerLabel")) {}

// A missing offset comes back as zero, which puts the label right at the controller's position.
glm::vec4 ControllerLabels::GetVector(const std::string& key) const {
  const auto it = m_vectors.find(key);
  return it == m_vectors.end() ? glm::vec4(0.0f) : it->second;
}

glm::ivec2 ControllerLabels::GetLabelSize(const std::string& key) const {
  const auto it = m_labelSizes.find(key);
  return it == m_labelSizes.end() ? glm::ivec2(0) : it->second;
}

// Returns a reference, to the map's text or to a static empty string, so DrawButtonLabel can keep
// a pointer to it without copying.
const std::string& ControllerLabels::GetString(const std::string& key) const {
  static const std::string none;
  const auto it = m_strings.find(key);
  return it == m_strings.end() ? none : it->second;
}

glm::ivec2 ControllerLabels::Measure(const std::string& text) const {
  return TextEngine::GetInstance().MeasureString(text, glm::ivec4(GetVector("font_color")),
                                                 m_labelStyle, nullptr);
}

// A file that cannot be opened leaves the maps as they were. A second load merges: equal keys are
// replaced and the others stay. Sections absent from the XML act as empty nodes and add nothing.
void ControllerLabels::Load(const std::string& file) {
  QF::FileHandle handle = QF::FileSystem::OpenFile(file);
  if (!handle.Valid()) return;
  const std::string content = handle.ReadToString();
  pugi::xml_document document;
  document.load_buffer(content.data(), content.size());
  const pugi::xml_node root = document.child("constants");
  // Colours are read before the strings because Measure, called for each string below, looks up
  // "font_color".
  ReadVectors(root.child("colors"), "", m_vectors);
  const pugi::xml_node offsets = root.child("offsets");
  for (pugi::xml_node device : offsets.children("device"))
    ReadVectors(device, device.attribute("name").as_string(), m_vectors);
  for (pugi::xml_node component : offsets.children("component"))
    ReadVectors(component, component.attribute("name").as_string(), m_vectors);
  for (pugi::xml_node tool : root.child("strings").children("tool")) {
    const std::string name = tool.attribute("name").as_string();
    for (pugi::xml_node s : tool.children("string")) {
      std::string state = s.attribute("state").as_string();
      // A string without a state belongs to state 0, the one Update asks for on "_menu", "_grip"
      // and "_face". Tool "CutplaneTool" with string "_grip_str" is stored as
      // "CutplaneTool_grip_str0".
      if (state.empty()) state = "0";
      const std::string key = name + s.attribute("name").as_string() + state;
      const std::string text = s.attribute("value").as_string();
      m_strings[key] = text;
      // Stored under the same key as the text, so drawing a button label needs no measuring per
      // frame.
      m_labelSizes[key] = Measure(text);
    }
  }
}

// The result is the first part of the offset keys, so it must equal a device name in the label
// file. Any family other than 1 to 3 uses the "vive" offsets.
std::string ControllerLabels::GetModelName() const {
  switch (m_core->GetVRSelector()->GetHeadsetFamily()) {
    case 1:
      return "oculus";
    case 2:
      return "win";
    case 3:
      return "reverb";
    default:
      return "vive";
  }
}

void ControllerLabels::Update(const QF::VR::IControllerPtr& controller, Tool* tool) {
  if (!controller || !tool) return;
  if (!ConfigManager::GetBoolVariable("showButtonLabels") ||
      m_core->GetKeyFrameManager()->GetIsCapturing())
    return;
  const bool right = controller->GetIsRightHand();
  // While this hand's view is visible, the radial menu's direction labels take the place of the
  // button labels.
  if (m_core->GetVirtualDisplay()->IsViewVisible(right ? 11 : 10)) {
    for (const std::string& direction : ControllerDirectionSuffixes)
      DrawButtonLabel(controller, tool, direction, false, 0);
    return;
  }
  // Only trigger and dial follow the tool's state. There is no fallback to state 0: in state 2 a
  // tool without a "_trigger_str2" text shows no trigger label.
  const unsigned state = unsigned(tool->GetLabelState());
  DrawButtonLabel(controller, tool, "_menu", true, 0);
  DrawButtonLabel(controller, tool, "_grip", true, 0);
  DrawButtonLabel(controller, tool, "_trigger", true, state);
  DrawButtonLabel(controller, tool, "_dial", true, state);
  if (m_core->GetVRSelector()->GetHeadsetFamily() == 1)
    DrawButtonLabel(controller, tool, "_face", true, 0);
}

void ControllerLabels::DrawButtonLabel(const QF::VR::IControllerPtr& controller, Tool* tool,
                                       const std::string& button, bool line, unsigned state) {
  // The key strings are members that are cleared and refilled, which keeps their memory from frame
  // to frame. For "transformTool", "_trigger" and state 1 the key is "transformTool_trigger_str1".
  m_key.clear();
  m_key.append(tool->GetName()).append(button).append("_str").append(std::to_string(state));
  static const std::string kNoText;
  const std::string* text = &GetString(m_key);
  std::string model = GetModelName();
  const bool right = controller->GetIsRightHand();
  const bool radial =
      std::find(ControllerDirectionSuffixes.begin(), ControllerDirectionSuffixes.end(), button) !=
      ControllerDirectionSuffixes.end();
  if (radial) {
    model = "radialMenu";
    RadialMenuComponent* menu = tool->GetRadialMenu();
    // Radial texts come from the tool's menu and not from the loaded strings. Without a menu the
    // text is empty and the function returns below.
    text =
        menu ? &menu->GetButtonLabel(RadialMenuComponent::DirectionFromSuffix(button)) : &kNoText;
  }
  const bool teleport =
      ConfigManager::GetBoolVariable(right ? "primaryTeleport" : "secondaryTeleport");
  const bool hideTeleport = m_core->GetScreenSaver()->GetIsExhibitMode() ||
                            ConfigManager::GetBoolVariable("demoMode") || !teleport;
  if (text->empty()) return;
  // Matches "Teleport" anywhere in the text, case-sensitively, and drops the whole label.
  if (hideTeleport && text->find("Teleport") != std::string::npos) return;

  glm::ivec2 size;
  m_offsetKey = model;
  if (model == "radialMenu") {
    TextEngine& engine = TextEngine::GetInstance();
    const glm::ivec2 dpi = engine.GetDPI();
    // Menu texts have no stored size and are measured on each draw at a DPI of 0. The text engine
    // is shared, so its previous DPI must be put back afterwards.
    engine.SetDPI(0, 0);
    size = Measure(*text);
    engine.SetDPI(dpi);
  } else {
    // "vive" has one set of offsets for both hands, the others one per hand:
    // "oculus_r_trigger_offset" against "vive_trigger_offset".
    if (model != "vive") m_offsetKey.append(right ? "_r" : "_l");
    size = GetLabelSize(m_key);
  }
  m_offsetKey.append(button);
  // Copied before "_offset" is added, so that the second key ends in "_ref_offset" alone.
  m_referenceKey = m_offsetKey;
  m_offsetKey.append("_offset");
  m_referenceKey.append("_ref_offset");

  const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  glm::mat4 m = controller->GetOrientation();
  glm::vec3 p = controller->GetPosition();
  if (model == "radialMenu") {
    const glm::mat4 r = m_core->GetVirtualDisplay()->GetRadialTransform(right);
    // The radial transform is in world space, while the code below expects a pose it can convert
    // to world itself, so it is converted back first.
    p = world->TransformPointFromWorld(glm::vec3(r[3]));
    m = world->TransformMatrixFromWorld(r);
    // The position is already in p. Clearing it here keeps an offset with a nonzero fourth number
    // from adding it twice.
    m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  }
  const glm::vec3 label = world->TransformPointToWorld(p + glm::vec3(m * GetVector(m_offsetKey)));
  const std::shared_ptr<QF::Texture> texture = m_core->GetLabelTextureFactory()->GetLabelTexture(
      *text, GetVector("font_color"), GetVector("bg_color"), m_labelStyle, size, true);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  renderer->AddVertex(label, 0.00065f, 255, 0, 0, 255);
  renderer->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
  // Ends the billboard before the line's vertices go in through the same AddVertex.
  renderer->EndBillboards();
  if (line && model != "radialMenu") {
    const glm::vec3 reference =
        world->TransformPointToWorld(p + glm::vec3(m * GetVector(m_referenceKey)));
    renderer->AddVertex(label, 0.0005f, 255, 255, 255, 10);
    renderer->AddVertex(reference, 0.0005f, 255, 255, 255, 10);
    renderer->EndLines();
  }
}
