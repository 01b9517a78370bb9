/*
 * Loads one XML file through the engine's loader, lists its modules with their exercises on stdout
 * and passes the loader's messages to stderr. Errors in the content do not fail the command by
 * themselves: as long as one module loaded, the list is printed and the exit is 0.
 */
#include "lessons.h"

#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "foundation/learningmodules/learningmoduleloader.h"

namespace OrvantaHost {

namespace {
// Indexed by an exercise's `type`, so the order has to match those values; the length is repeated
// as the 6 in RunLessons.
const char* const kExerciseKinds[] = {"MenuExercise",          "MultipleChoiceExercise",
                                      "ControllerExercise",    "PromptExercise",
                                      "MeshSelectionExercise", "ToolSelectionExercise"};
}  // namespace

int RunLessons(const Invocation& call) {
  const std::string& path = call.operands[0];
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return Fail("lessons", "cannot open " + path);
  LearningModuleLoader loader(nullptr);
  const std::vector<LearningModule> modules = loader.LoadFromXML(path);
  const std::string errors = loader.GetErrorMessage();
  if (!errors.empty()) std::fputs(errors.c_str(), stderr);
  // A file the loader could not read replaces the message with one line without an end;
  // content errors always end theirs.
  if (modules.empty() && !errors.empty() && errors.back() != '\n') {
    std::fputc('\n', stderr);
    return Fail("lessons", "cannot read " + path);
  }
  if (modules.empty()) return Fail("lessons", "no learning module in " + path);
  for (const LearningModule& module : modules) {
    const std::vector<LearningModule::ExerciseInfo> exercises = module.GetExercises();
    std::printf("module %s: %zu exercises\n", module.GetName().c_str(), exercises.size());
    for (const LearningModule::ExerciseInfo& entry : exercises) {
      // Type 2 prints "ControllerExercise"; a value outside 0 to 5 prints "Invalid" instead of
      // reading past the table.
      const char* kind = entry.type >= 0 && entry.type < 6 ? kExerciseKinds[entry.type] : "Invalid";
      std::printf("  %s: %s\n", kind, entry.exercise ? entry.exercise->GetPrompt().c_str() : "");
    }
  }
  return 0;
}

}  // namespace OrvantaHost
