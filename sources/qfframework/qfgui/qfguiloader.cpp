/*
 * Builds trees of GUI widgets from XML layouts and keeps the named colours those layouts refer to.
 * SetGUIFolder comes first, because its folder is the prefix of the colour file and of the layout
 * paths; actors have to be registered before a layout names them. LoadDOC reads one file and hands
 * its body to ParseElement, which creates the widget, applies its constraints and calls itself for
 * nested elements. Colour variables are kept twice under the same names, as text for ParseElement
 * and as a vector for GetColorVariable.
 */
#include "qfframework/qfgui/qfguiloader.h"

#include <cmath>
#include <cstdlib>
#include <pugixml.hpp>
#include <vector>

#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/histogram.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfgui/timeline.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"

namespace {

// The values index kNames in KindOf, so a new kind needs its name at the same position there and a
// case in ParseElement. kHistogram must stay last, because the search loop ends at it.
enum ElementKind {
  kPlain = 0,
  kLabel,
  kStatic,
  kButton,
  kDraggableWindow,
  kSlider,
  kScrubbingSlider,
  kTimeline,
  kDoubleSlider,
  kDoubleScrubbingSlider,
  kMultiSlider,
  kMultiScrubbingSlider,
  kCheckBox,
  kRadioButton,
  kScrollWindow,
  kScrollWindowNoDrag,
  kDraggable,
  kHistogram,
};

ElementKind KindOf(const std::string& name) {
  static const char* const kNames[] = {"",
                                       "Label",
                                       "Static",
                                       "Button",
                                       "DraggableWindow",
                                       "Slider",
                                       "ScrubbingSlider",
                                       "Timeline",
                                       "DoubleSlider",
                                       "DoubleScrubbingSlider",
                                       "MultiSlider",
                                       "MultiScrubbingSlider",
                                       "CheckBox",
                                       "RadioButton",
                                       "ScrollWindow",
                                       "ScrollWindowNoDrag",
                                       "Draggable",
                                       "Histogram"};
  // Starts at 1, since entry 0 is the empty name of a plain container. The match is exact and
  // case-sensitive: "button" is not "Button" and falls through to kPlain.
  for (int kind = 1; kind <= kHistogram; ++kind) {
    if (name == kNames[kind]) return ElementKind(kind);
  }
  return kPlain;
}

// Each comma ends a part; a comma at the very end makes no empty last part.
std::vector<std::string> SplitString(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts in front or in the middle are kept: ",5" gives "" and "5", "1,2," gives "1" and
  // "2", and empty text gives no parts.
  while (start < text.size()) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

// The decimal integer at the start of the text (white space and a sign allowed), 0 for none.
long IntegerPart(const std::string& text) {
  // Parsing stops at the first character that does not fit, so "12.7" gives 12 and "0.5" gives 0.
  return std::strtol(text.c_str(), nullptr, 10);
}

// An integer part taken modulo 256.
int Byte(const std::string& text) {
  // The remainder takes the sign of the dividend, so negatives are shifted up: -1 becomes 255,
  // while 300 becomes 44 and 256 becomes 0.
  const long value = IntegerPart(text) % 256;
  return int(value < 0 ? value + 256 : value);
}

// The fallback applies to a missing attribute only; one that is present but holds no number gives
// 0.
float Number(const pugi::xml_attribute& attribute, float fallback) {
  if (!attribute) return fallback;
  return float(std::strtod(attribute.value(), nullptr));
}

// The flags are separate bits, so two words can be combined with OR: HCENTER and VCENTER give 32 |
// 4 = 36. An unknown or empty word gives 0, which adds nothing.
int32_t AlignmentWord(const std::string& word) {
  static const struct {
    const char* word;
    int32_t flag;
  } kWords[] = {{"LEFT", 8},   {"RIGHT", 16},   {"TOP", 1},
                {"BOTTOM", 2}, {"HCENTER", 32}, {"VCENTER", 4}};
  for (const auto& entry : kWords) {
    if (word == entry.word) return entry.flag;
  }
  return 0;
}

// Splits a name such as "left.rel" into the kind before the dot and the unit after it. A name with
// no known prefix still yields a constraint, with the value set and the kind and unit at their
// defaults.
LayoutConstraint ConstraintOf(const std::string& name, float value) {
  static const struct {
    const char* prefix;
    int32_t kind;
  } kPrefixes[] = {{"left.", LayoutConstraint::Left},
                   {"cleft.", LayoutConstraint::CenterLeft},
                   {"right.", LayoutConstraint::Right},
                   {"cright.", LayoutConstraint::CenterRight},
                   {"top.", LayoutConstraint::Top},
                   {"ctop.", LayoutConstraint::CenterTop},
                   {"bottom.", LayoutConstraint::Bottom},
                   {"cbottom.", LayoutConstraint::CenterBottom},
                   {"height.", LayoutConstraint::Height},
                   {"width.", LayoutConstraint::Width},
                   {"constAspect.", LayoutConstraint::ConstAspect}};
  LayoutConstraint constraint;
  constraint.value = value;
  for (const auto& entry : kPrefixes) {
    const size_t length = std::char_traits<char>::length(entry.prefix);
    // The comparison is anchored at the first character, so "cleft." is not taken for "left." and
    // the order of the table does not matter.
    if (name.compare(0, length, entry.prefix) != 0) continue;
    constraint.kind = entry.kind;
    const std::string unit = name.substr(length);
    if (unit == "rel") {
      constraint.unit = LayoutConstraint::Rel;
    } else if (unit == "pt") {
      constraint.unit = LayoutConstraint::Pt;
    }
    return constraint;
  }
  return constraint;
}

}  // namespace

GUILoader& GUILoader::GetInstance() {
  static GUILoader loader;
  return loader;
}

void GUILoader::SetGUIFolder(const std::string& folder) {
  // Set before the load, which builds its path from this member. Paths are joined without a
  // separator, so the folder has to end with one, as in "Menus/".
  m_guiFolder = folder;
  LoadColorVariables();
}

std::unique_ptr<GUIActor>& GUILoader::RegisterActor(const std::string& name) {
  // A new name gets a null slot, which ParseElement treats like an unknown name until it is
  // filled. Map nodes do not move, so the reference stays valid while further actors are
  // registered.
  return m_actorPrototypes[name];
}

void GUILoader::LoadColorVariables() {
  // Both maps start empty, so "$Name" is never resolved against a stale value.
  m_colorVariables.clear();
  m_colorVariableValues.clear();
  QF::FileHandle file = QF::FileSystem::OpenFile(m_guiFolder + "_ColorVariables.xml");
  if (!file.Valid()) return;
  const std::string content = file.ReadToString();
  pugi::xml_document document;
  document.load_buffer(content.data(), content.size());
  pugi::xml_node top = document.document_element();
  pugi::xml_node entry = top.first_child();
  while (entry && entry.type() != pugi::node_element) entry = entry.next_sibling();
  // The first element is taken whatever its tag; after it only siblings named "color" are visited.
  for (; entry; entry = entry.next_sibling("color")) {
    const std::string name = entry.attribute("name").as_string();
    const std::string value = entry.attribute("value").as_string();
    const std::vector<std::string> parts = SplitString(value);
    glm::vec4 colour(0.0f);
    bool good = parts.size() >= 4;
    for (size_t i = 0; good && i < 4; ++i) {
      const char* text = parts[i].c_str();
      char* end = nullptr;
      const double number = std::strtod(text, &end);
      while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
      // The part must be a finite number followed by nothing but white space: "12 " passes, while
      // "12a", "inf" and an empty part fail.
      good = end != text && end && *end == '\0' && std::isfinite(number);
      colour[int(i)] = float(number) / 255.0f;
    }
    if (!good) {
      PRINTFUNC_LOCATED(2, "Bad color variable %s", name.c_str());
      continue;
    }
    // Both maps are written together, so they hold the same names. A repeated name takes its last
    // good value.
    m_colorVariables[name] = colour;
    m_colorVariableValues[name] = value;
  }
}

glm::vec4 GUILoader::GetColorVariable(const std::string& name) const {
  // The name is given without the "$", which ParseElement strips before its own lookup. Using find
  // keeps an unknown name from being inserted.
  auto found = m_colorVariables.find(name);
  if (found != m_colorVariables.end()) return found->second;
  PRINTFUNC_LOCATED(2, "Unknown color variable %s requested.", name.c_str());
  return glm::vec4(0.0f);
}

std::unique_ptr<GUIElement> GUILoader::LoadDOC(const char* path) {
  PrintFunc(0, "GUILoader::LoadDOC Reading GUI xml file: %s", path);
  PrintFunc(0, "Reading SchemeFile: %s", path);
  QF::FileHandle file = QF::FileSystem::OpenFile(m_guiFolder + path);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", path);
    return nullptr;
  }
  const std::string content = file.ReadToString();
  pugi::xml_document document;
  document.load_buffer(content.data(), content.size());
  pugi::xml_node body = document.document_element().child("body");
  if (!body) {
    PRINTFUNC_LOCATED(2, "No root node in document!");
    return nullptr;
  }
  std::unique_ptr<GUIElement> root = ParseElement(body);
  // After the file's own edges, so a root always has the frame's size.
  for (int32_t kind : {LayoutConstraint::Top, LayoutConstraint::Left, LayoutConstraint::Right,
                       LayoutConstraint::Bottom})
    root->AddLayoutConstraint(kind, LayoutConstraint::Abs, 0.0f);
  return root;
}

// Works in a fixed order: proxy, position, shared attributes, the widget itself, its constraints,
// its children. The switch picks what a class uses of the values read before it.
std::unique_ptr<GUIElement> GUILoader::ParseElement(const pugi::xml_node& e) {
  const std::string name = e.attribute("name").as_string();
  const ElementKind kind = KindOf(e.attribute("class").as_string());

  // The look.
  QF::RenderProxy proxy;
  if (pugi::xml_node look = e.child("proxy")) {
    std::string colour = look.attribute("color").as_string();
    // A leading "$" is replaced by the variable's text. For an unknown name the bare name stays:
    // "Red", say, splits into one part, not four, and the proxy keeps its default colour.
    if (!colour.empty() && colour[0] == '$') {
      colour = colour.substr(1);
      auto found = m_colorVariableValues.find(colour);
      if (found != m_colorVariableValues.end()) {
        colour = found->second;
      } else {
        PRINTFUNC_LOCATED(2, "Unknown color variable %s found while parsing GUI XML.",
                          colour.c_str());
      }
    }
    auto quad = std::make_shared<QF::Quad>();
    quad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
    proxy.SetMesh(quad);
    // Plain containers and labels are not given the proxy in the switch below, so no shader or
    // material is made for them.
    if (kind != kPlain && kind != kLabel) {
      const std::string shader = look.attribute("shader").as_string();
      QF::Shader* program =
          QF::ShaderManager::GetInstance().GetProgram(shader + ".fs", shader + ".vs", "");
      std::shared_ptr<QF::MaterialDefinition> definition =
          QF::MaterialLibrary::GetInstance().CreateDefinition(name, program);
      std::shared_ptr<QF::Material> material = definition->CreateMaterial(name);
      for (const char* slot : {"texture0", "texture1", "texture2", "texture3"})
        material->AddTexture(look.attribute(slot).as_string());
      proxy.SetMaterial(material);
      const std::string radius = look.attribute("radius").as_string();
      if (!radius.empty()) proxy.SetRadius(float(std::strtod(radius.c_str(), nullptr)));
      // Exactly four parts are needed, otherwise the colour is left alone. "255,0,0,128" becomes
      // about (1, 0, 0, 0.5); out-of-range parts wrap in Byte, so 256 counts as 0.
      const std::vector<std::string> rgba = SplitString(colour);
      if (rgba.size() == 4)
        proxy.SetColor(glm::vec4(Byte(rgba[0]), Byte(rgba[1]), Byte(rgba[2]), Byte(rgba[3])) /
                       255.0f);
      // Read as whole numbers from 0 to 255, so a fraction is cut off: "0.5,1" gives (0, 1). A
      // missing attribute uses the default text; a wrong number of parts sets nothing.
      const std::vector<std::string> uv0 = SplitString(look.attribute("uv0").as_string("0,0"));
      if (uv0.size() == 2) proxy.SetUV0(glm::vec2(Byte(uv0[0]), Byte(uv0[1])));
      const std::vector<std::string> uvt = SplitString(look.attribute("uvt").as_string("1,1"));
      if (uvt.size() == 2) proxy.SetUVT(glm::vec2(Byte(uvt[0]), Byte(uvt[1])));
    }
  }

  // Collected before the widget exists, because a timeline takes its base width from them; they
  // are added after the switch, in file order. Without a position node the list is empty.
  std::vector<LayoutConstraint> constraints;
  for (pugi::xml_attribute attribute : e.child("position").attributes())
    constraints.push_back(ConstraintOf(attribute.name(), Number(attribute, 0.0f)));

  const std::string action = e.attribute("action").as_string();
  const std::string argument = e.attribute("argument").as_string();
  const float seconds = Number(e.attribute("seconds"), 10.0f);
  std::unique_ptr<GUIActor> actor;
  // The element gets its own clone, so the prototype stays with the loader for further elements.
  // An unregistered name or an empty slot leaves the actor null without a report.
  if (pugi::xml_attribute actorName = e.attribute("actor")) {
    auto found = m_actorPrototypes.find(actorName.as_string());
    if (found != m_actorPrototypes.end() && found->second) actor = found->second->Clone();
  }
  const float minimum = Number(e.attribute("min"), 0.0f);
  const float maximum = Number(e.attribute("max"), 0.0f);
  const float increment = Number(e.attribute("increment"), -1.0f);

  std::unique_ptr<GUIElement> element;
  // There is no default case: each kind must create an element, because the code after the switch
  // dereferences it unconditionally.
  switch (kind) {
    case kPlain:
      element = std::make_unique<GUIElement>();
      element->SetNameAndActor(name, std::move(actor));
      break;
    case kLabel: {
      auto label = std::make_unique<Label>();
      label->SetNameAndActor(name, std::move(actor));
      label->m_text = e.attribute("text").as_string();
      label->m_fontStyle =
          TextEngine::GetInstance().GetFontStyleIndex(e.attribute("font").as_string());
      int32_t alignment = AlignmentWord(e.attribute("align0").as_string());
      // 18 is RIGHT | BOTTOM (16 + 2) and stands in when align0 is missing or unknown. align1 then
      // adds its bit, or nothing if its word is unknown.
      if (alignment == 0) alignment = 18;
      alignment |= AlignmentWord(e.attribute("align1").as_string());
      label->m_alignment = alignment;
      label->m_localEncoding = true;
      element = std::move(label);
      break;
    }
    // A Static differs from a plain container in receiving the render proxy.
    case kStatic:
    case kHistogram:
      element = kind == kStatic ? std::make_unique<GUIElement>() : std::make_unique<Histogram>();
      element->SetNameAndActor(name, std::move(actor));
      element->SetRenderProxy(proxy);
      break;
    case kButton: {
      auto button = std::make_unique<Button>();
      button->SetNameAndActor(name, std::move(actor));
      button->SetRenderProxy(proxy);
      button->SetAction(action);
      button->SetArgument(argument);
      element = std::move(button);
      break;
    }
    case kDraggableWindow: {
      auto window = std::make_unique<DraggableWindow>();
      window->SetNameAndActor(name, std::move(actor));
      window->SetRenderProxy(proxy);
      window->SetAction(action);
      window->SetArgument(argument);
      element = std::move(window);
      break;
    }
    case kDraggable: {
      auto draggable = std::make_unique<Draggable>();
      draggable->SetNameAndActor(name, std::move(actor));
      draggable->SetRenderProxy(proxy);
      draggable->SetAction(action);
      draggable->SetArgument("");
      element = std::move(draggable);
      break;
    }
    case kSlider:
    case kScrubbingSlider: {
      std::unique_ptr<Slider> slider =
          kind == kSlider ? std::make_unique<Slider>() : std::make_unique<ScrubbingSlider>();
      slider->SetRange(minimum, maximum);
      slider->SetIncrement(increment);
      slider->SetNameAndActor(name, std::move(actor));
      slider->SetRenderProxy(proxy);
      slider->SetAction(action);
      slider->SetArgument(argument);
      element = std::move(slider);
      break;
    }
    case kDoubleSlider:
    case kDoubleScrubbingSlider: {
      std::unique_ptr<DoubleSlider> slider = kind == kDoubleSlider
                                                 ? std::make_unique<DoubleSlider>()
                                                 : std::make_unique<DoubleScrubbingSlider>();
      slider->SetRange(minimum, maximum);
      slider->SetMinIncrement(Number(e.attribute("minIncrement"), -1.0f));
      slider->SetMinDecrement(Number(e.attribute("minDecrement"), -1.0f));
      slider->SetMaxIncrement(Number(e.attribute("maxIncrement"), -1.0f));
      slider->SetMaxDecrement(Number(e.attribute("maxDecrement"), -1.0f));
      slider->SetNameAndActor(name, std::move(actor));
      slider->SetRenderProxy(proxy);
      slider->SetAction(action);
      slider->SetArgument(argument);
      element = std::move(slider);
      break;
    }
    case kMultiSlider:
    case kMultiScrubbingSlider: {
      std::unique_ptr<MultiSlider> slider = kind == kMultiSlider
                                                ? std::make_unique<MultiSlider>()
                                                : std::make_unique<MultiScrubbingSlider>();
      slider->SetRange(minimum, maximum);
      slider->SetNameAndActor(name, std::move(actor));
      slider->SetRenderProxy(proxy);
      slider->SetAction(action);
      slider->SetArgument(argument);
      element = std::move(slider);
      break;
    }
    case kTimeline: {
      auto timeline = std::make_unique<Timeline>();
      timeline->SetNameAndActor(name, std::move(actor));
      timeline->SetRenderProxy(proxy);
      // Seconds become whole milliseconds: the default 10 gives 10000, 2.5 gives 2500.
      timeline->SetDuration(int32_t(seconds * 1000.0f));
      // The first width constraint supplies the base width as a bare number, whatever its unit;
      // without one the timeline keeps its own default.
      for (const LayoutConstraint& constraint : constraints) {
        if (constraint.kind == LayoutConstraint::Width) {
          timeline->SetBaseWidth(constraint.value);
          break;
        }
      }
      element = std::move(timeline);
      break;
    }
    case kScrollWindow:
    case kScrollWindowNoDrag: {
      std::unique_ptr<ScrollWindow> window = kind == kScrollWindow
                                                 ? std::make_unique<ScrollWindow>()
                                                 : std::make_unique<ScrollWindowNoDrag>();
      // A missing length gives 0, which ScrollWindow::Layout stretches to the window's own length,
      // so the content just fills the window.
      window->SetInternalLength(Number(e.attribute("internalLengthPt"), 0.0f));
      const std::string direction = e.attribute("direction").as_string();
      // Other text, or none, keeps ScrollWindow's default, which is vertical.
      if (direction == "horizontal") {
        window->SetHorizontal();
      } else if (direction == "vertical") {
        window->SetVertical();
      }
      window->SetNameAndActor(name, std::move(actor));
      window->SetRenderProxy(proxy);
      element = std::move(window);
      break;
    }
    case kCheckBox: {
      auto box = std::make_unique<CheckBox>();
      box->SetNameAndActor(name, std::move(actor));
      box->SetRenderProxy(proxy);
      box->SetAction(action);
      box->SetArgument(argument);
      // as_bool looks at the first character: 1, t, T, y or Y means checked.
      box->SetChecked(e.attribute("checked").as_bool(false));
      element = std::move(box);
      break;
    }
    case kRadioButton: {
      auto list = std::make_unique<RadioButton>(action, name);
      list->SetRenderProxy(proxy);
      element = std::move(list);
      break;
    }
  }
  for (const LayoutConstraint& constraint : constraints)
    element->AddLayoutConstraint(constraint.kind, constraint.unit, constraint.value);
  // Nodes with other names, such as position and proxy, are skipped here; the children keep their
  // file order.
  for (pugi::xml_node child : e.children("element")) element->AddChild(ParseElement(child));
  return element;
}
