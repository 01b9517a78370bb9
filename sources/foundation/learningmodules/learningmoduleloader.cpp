/*
 * Turns an XML file into learning modules with ready-made exercises. LoadFromXML opens and parses
 * the file, gathers the module nodes and hands each child element to a ModuleReader, which picks
 * the exercise class by tag name and returns it paired with its type. An unreadable file or a
 * parse error ends the load with no modules. Smaller mistakes are appended to the loader's error
 * message, which the reader shares by reference, and reading goes on with the next element.
 */
#include "foundation/learningmodules/learningmoduleloader.h"

#include <pugixml.hpp>

#include "foundation/learningmodules/exercisekinds.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// The attributes every exercise element carries.
struct Common {
  std::string prompt;
  std::string explanation;
  // Stands when the element has no points attribute; an exercise made by a default constructor
  // starts at 0 instead.
  int32_t points = 1;
};

Common ReadCommon(const pugi::xml_node& element) {
  Common common;
  // pugixml gives an empty string for a missing attribute, so absent texts need no check.
  common.prompt = element.attribute("prompt").as_string();
  common.explanation = element.attribute("explanation").as_string();
  // Tested for presence first, because as_int on a missing attribute would give 0 and lose the
  // default. No attribute gives 1, "5" gives 5, and text that is not a number gives 0.
  if (pugi::xml_attribute points = element.attribute("points")) common.points = points.as_int();
  return common;
}

// The caller must pass the type that belongs to Kind: the pointer is stored as a plain IExercise,
// and the type number is then what tells the class.
template <typename Kind>
LearningModule::ExerciseInfo Entry(IExercise::Types type, std::shared_ptr<Kind> exercise) {
  LearningModule::ExerciseInfo entry;
  entry.version = k_learningModuleVersion;
  entry.type = type;
  entry.exercise = std::move(exercise);
  return entry;
}

// The controller button a `button` child names; -1 for none.
int32_t ButtonCode(const std::string& value) {
  // The position in this list is the stored button number, so "Grip" gives 2. The order must stay
  // as it is, and the loop bound must match the length. Names are compared exactly, including
  // case.
  static const char* const kNames[] = {"Menu", "AdditionalButton", "Grip", "Touchpad", "Trigger"};
  for (int32_t code = 0; code < 5; ++code)
    if (value == kNames[code]) return code;
  return -1;
}

// Serves one load. It keeps a reference to the caller's error text, so it must not outlive that
// string.
class ModuleReader {
 public:
  ModuleReader(Core* core, std::string& errors) : m_core(core), m_errors(errors) {}

  // A failed element gives a default entry, whose type is Invalid; LoadFromXML relies on that to
  // leave it out of the module.
  LearningModule::ExerciseInfo Read(const pugi::xml_node& element) {
    const std::string tag = element.name();
    const Common c = ReadCommon(element);
    if (tag == "PromptExercise")
      return Entry(IExercise::PromptExercise,
                   std::make_shared<PromptExercise>(m_core, c.prompt, c.explanation, c.points));
    if (tag == "MeshSelectionExercise")
      return Entry(IExercise::MeshSelectionExercise, std::make_shared<MeshSelectionExercise>(
                                                         m_core, c.prompt, c.explanation, c.points,
                                                         element.attribute("name").as_string()));
    if (tag == "MultipleChoiceExercise") return MultipleChoice(element, c);
    if (tag == "MenuExercise") return Menu(element, c);
    if (tag == "ControllerExercise") return Controller(element, c);
    if (tag == "ToolSelectionExercise") return ToolSelection(element, c);
    m_errors += "  " + tag + " is not a recognized exercise type\n";
    return {};
  }

 private:
  // Reports a child and leaves the exercise itself intact; a child "foo" of a menu exercise gives
  // "  foo is not a recognized MenuExercise tag".
  void Unrecognised(const pugi::xml_node& child, const char* kind) {
    m_errors += "  " + std::string(child.name()) + " is not a recognized " + kind + " tag\n";
  }

  // Options keep their document order. An option without a value attribute is added as an empty
  // text.
  LearningModule::ExerciseInfo MultipleChoice(const pugi::xml_node& element, const Common& c) {
    std::vector<std::string> options;
    for (pugi::xml_node child : element.children()) {
      if (std::string(child.name()) == "option")
        options.push_back(child.attribute("value").as_string());
      else
        Unrecognised(child, "MultipleChoiceExercise");
    }
    return Entry(IExercise::MultipleChoiceExercise,
                 std::make_shared<MultipleChoiceExercise>(m_core, c.prompt, c.explanation, c.points,
                                                          std::move(options),
                                                          element.attribute("answer").as_string()));
  }

  // Events become steps in document order, which is the order the user has to follow.
  LearningModule::ExerciseInfo Menu(const pugi::xml_node& element, const Common& c) {
    std::vector<MenuExercise::MenuEvent> steps;
    for (pugi::xml_node child : element.children()) {
      if (std::string(child.name()) != "event") {
        Unrecognised(child, "MenuExercise");
        continue;
      }
      MenuExercise::MenuEvent step;
      // Absent attributes become empty texts, which match anything: an event with just an action
      // accepts that action with whatever argument or flags it carries.
      step.prompt = child.attribute("prompt").as_string();
      step.pressed = child.attribute("pressed").as_string();
      step.checked = child.attribute("checked").as_string();
      step.argument = child.attribute("argument").as_string();
      step.action = child.attribute("action").as_string();
      steps.push_back(std::move(step));
    }
    return Entry(IExercise::MenuExercise,
                 std::make_shared<MenuExercise>(m_core, c.prompt, c.explanation, c.points,
                                                std::move(steps)));
  }

  LearningModule::ExerciseInfo Controller(const pugi::xml_node& element, const Common& c) {
    std::vector<ControllerExercise::ControllerInput> steps;
    for (pugi::xml_node child : element.children()) {
      if (std::string(child.name()) != "button") {
        Unrecognised(child, "ControllerExercise");
        continue;
      }
      const std::string value = child.attribute("value").as_string();
      const int32_t code = ButtonCode(value);
      // Drops the one step and keeps the exercise, so Grip, an unknown name and Trigger leave a
      // chord of Grip and Trigger. A missing value arrives here as an empty name.
      if (code < 0) {
        m_errors += "  " + value + " is not a recognized button\n";
        continue;
      }
      ControllerExercise::ControllerInput step;
      step.version = 1;
      step.button = code;
      // Only the exact text "untouch" gives false; a missing or different action counts as a
      // press.
      step.press = std::string(child.attribute("action").as_string()) != "untouch";
      steps.push_back(step);
    }
    return Entry(IExercise::ControllerExercise,
                 std::make_shared<ControllerExercise>(m_core, c.prompt, c.explanation, c.points,
                                                      std::move(steps)));
  }

  // Values "", "A", "B", "C" give the tool "A" and the second tool "C", with one message for the
  // empty name.
  LearningModule::ExerciseInfo ToolSelection(const pugi::xml_node& element, const Common& c) {
    std::string tool, secondTool;
    for (pugi::xml_node child : element.children()) {
      if (std::string(child.name()) != "tool") {
        Unrecognised(child, "ToolSelectionExercise");
        continue;
      }
      std::string value = child.attribute("value").as_string();
      if (value.empty()) m_errors += "The tool name entered is empty\n";
      // The first non-empty name is the tool; every later child replaces the second tool,
      // an empty one included.
      if (tool.empty())
        tool = std::move(value);
      else
        secondTool = std::move(value);
    }
    // Rejected because an empty first name would equal an empty slot name in
    // ToolSelectionExercise::Update.
    if (tool.empty()) {
      m_errors += "No valid tool found\n";
      return {};
    }
    return Entry(IExercise::ToolSelectionExercise,
                 std::make_shared<ToolSelectionExercise>(m_core, c.prompt, c.explanation, c.points,
                                                         std::move(tool), std::move(secondTool)));
  }

  Core* m_core;
  std::string& m_errors;
};

}  // namespace

// An empty list can mean a failed load, and a filled one can still come with messages about
// skipped parts, so the error text matters in both cases.
std::vector<LearningModule> LearningModuleLoader::LoadFromXML(const std::string& path) {
  std::vector<LearningModule> modules;
  const QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Missing file: %s", path.c_str());
    // Replaces the message, whereas the problems found inside a parsed document are appended.
    m_errorMessage = "  The file is invalid";
    return modules;
  }
  const std::string content = file.ReadToString();
  pugi::xml_document document;
  // The default flags drop comments, declarations and whitespace-only text. If they were kept, the
  // loops over children would report them as unknown tags.
  const pugi::xml_parse_result parsed = document.load_buffer(
      content.data(), content.size(), pugi::parse_default, pugi::encoding_auto);
  // pugixml can leave a partial tree after an error; returning here keeps it from being read as
  // modules.
  if (!parsed) {
    m_errorMessage = std::string("  ") + parsed.description();
    return modules;
  }
  ModuleReader reader(m_core, m_errorMessage);
  // Modules stand at the top level (several roots, which only a lenient parser takes) or
  // inside one "LearningModules" root, the form other XML tools read.
  std::vector<pugi::xml_node> nodes;
  // Unwraps one level: a "LearningModules" element inside another is collected as a node and then
  // reported as an invalid tag.
  for (pugi::xml_node node : document.children()) {
    if (std::string(node.name()) == "LearningModules")
      for (pugi::xml_node child : node.children()) nodes.push_back(child);
    else
      nodes.push_back(node);
  }
  // The nodes are light handles into the document, which therefore has to stay alive until this
  // loop ends.
  for (pugi::xml_node node : nodes) {
    if (std::string(node.name()) != "LearningModule") {
      m_errorMessage += "  " + std::string(node.name()) + " is an invalid tag\n";
      continue;
    }
    LearningModule module(node.attribute("name").as_string());
    for (pugi::xml_node child : node.children()) {
      const LearningModule::ExerciseInfo entry = reader.Read(child);
      // The reader has already recorded why an Invalid entry failed, so it is dropped without
      // another message.
      if (entry.type != IExercise::Invalid) module.AddExercise(entry);
    }
    // A module is kept even when none of its exercises could be read.
    modules.push_back(std::move(module));
  }
  return modules;
}
