#include "datalibraries/presentationfile.h"

#include <memory>

#include "foundation/learningmodules/exercisekinds.h"
#include "narration/narrationfile.h"
#include "printfunc.h"

PresentationFile::SupplementaryFile::SupplementaryFile() : file(NewMemoryFileHandle()) {}

PresentationFile::Narration::Narration()
    : narrationRecording(NewMemoryFileHandle()), narrationThumbnail(NewMemoryFileHandle()) {}

Raster PresentationFile::Narration::GetRaster() const {
  return ReadPreviewRaster(narrationThumbnail);
}

PresentationFile::PresentationFile() : preview(NewMemoryFileHandle()) {}

uint64_t PresentationHeaderSize(const PresentationFile::PresentationFileHeader& header) {
  return 2 + 4 + 16 + header.title.size() + header.author.size() +
         header.creationDateString.size() + header.description.size();
}

namespace QFSerialisation {

namespace {

// The fewest bytes one narration takes in a file of version `version`.
uint64_t NarrationSize(uint16_t version) {
  return version >= 2 ? 24 : 16;
}

// ---- Exercise bodies, by kind --------------------------------------------------------------

void WriteBody(Stream& s, const MenuExercise& e) {
  WriteInt(s, e.GetVersion());
  WriteString(s, e.Prompt());
  WriteString(s, e.Explanation());
  WriteInt(s, e.GetPoints());
  WriteInt(s, static_cast<int32_t>(e.GetEvents().size()));
  for (const MenuExercise::MenuEvent& event : e.GetEvents()) {
    WriteString(s, event.action);
    WriteString(s, event.argument);
    WriteString(s, event.checked);
    WriteString(s, event.pressed);
    WriteString(s, event.prompt);
  }
}
void WriteBody(Stream& s, const MultipleChoiceExercise& e) {
  WriteInt(s, e.GetVersion());
  WriteString(s, e.Prompt());
  WriteString(s, e.Explanation());
  WriteValue(s, e.GetOptions());
  if (e.GetVersion() >= 2) WriteInt(s, e.GetPoints());
  WriteString(s, e.GetAnswer());
}
void WriteBody(Stream& s, const ControllerExercise& e) {
  WriteInt(s, e.GetVersion());
  WriteString(s, e.Prompt());
  WriteInt(s, e.GetPoints());  // before the explanation in this kind
  WriteString(s, e.Explanation());
  WriteInt(s, static_cast<int32_t>(e.GetInputs().size()));
  for (const ControllerExercise::ControllerInput& input : e.GetInputs()) {
    WriteInt(s, input.version);
    WriteInt(s, input.button);
    WriteBool(s, input.press);
  }
}
void WriteBody(Stream& s, const PromptExercise& e) {
  WriteInt(s, e.GetVersion());
  WriteString(s, e.Prompt());
  WriteString(s, e.Explanation());
  WriteInt(s, e.GetPoints());
}
void WriteBody(Stream& s, const MeshSelectionExercise& e) {
  WriteInt(s, e.GetVersion());
  WriteString(s, e.Prompt());
  WriteString(s, e.Explanation());
  WriteInt(s, e.GetPoints());
  WriteString(s, e.GetMeshName());
}
void WriteBody(Stream& s, const ToolSelectionExercise& e) {
  // Neither explanation nor points are stored for this kind.
  WriteInt(s, e.GetVersion());
  WriteString(s, e.Prompt());
  WriteString(s, e.GetFirstToolName());
  WriteString(s, e.GetSecondToolName());
}

void ReadBody(Stream& s, MenuExercise& e) {
  int32_t version = 0, points = 0;
  std::string prompt, explanation;
  ReadInt(s, version);
  ReadValue(s, prompt);
  ReadValue(s, explanation);
  ReadInt(s, points);
  e.SetVersion(version);
  e.SetPrompt(std::move(prompt));
  e.SetExplanation(std::move(explanation));
  e.SetPoints(points);
  const int32_t count = ReadCount(s, "ReadInt", 191, 20);
  std::vector<MenuExercise::MenuEvent>& events = e.GetEvents();
  events.resize(static_cast<size_t>(count));
  for (MenuExercise::MenuEvent& event : events) {
    ReadValue(s, event.action);
    ReadValue(s, event.argument);
    ReadValue(s, event.checked);
    ReadValue(s, event.pressed);
    ReadValue(s, event.prompt);
  }
}
void ReadBody(Stream& s, MultipleChoiceExercise& e) {
  int32_t version = 0;
  std::string prompt, explanation, answer;
  ReadInt(s, version);
  ReadValue(s, prompt);
  ReadValue(s, explanation);
  e.SetVersion(version);
  e.SetPrompt(std::move(prompt));
  e.SetExplanation(std::move(explanation));
  ReadValue(s, e.GetOptions());
  // Records before version 2 carry no points; they are worth one.
  int32_t points = 1;
  if (version >= 2) ReadInt(s, points);
  e.SetPoints(points);
  ReadValue(s, answer);
  e.SetAnswer(std::move(answer));
}
void ReadBody(Stream& s, ControllerExercise& e) {
  int32_t version = 0, points = 0;
  std::string prompt, explanation;
  ReadInt(s, version);
  ReadValue(s, prompt);
  ReadInt(s, points);
  ReadValue(s, explanation);
  e.SetVersion(version);
  e.SetPrompt(std::move(prompt));
  e.SetPoints(points);
  e.SetExplanation(std::move(explanation));
  const int32_t count = ReadCount(s, "ReadInt", 191, 9);
  std::vector<ControllerExercise::ControllerInput>& inputs = e.GetInputs();
  inputs.resize(static_cast<size_t>(count));
  for (ControllerExercise::ControllerInput& input : inputs) {
    ReadInt(s, input.version);
    ReadInt(s, input.button);
    ReadBool(s, input.press);
  }
}
void ReadBody(Stream& s, PromptExercise& e) {
  int32_t version = 0, points = 0;
  std::string prompt, explanation;
  ReadInt(s, version);
  ReadValue(s, prompt);
  ReadValue(s, explanation);
  ReadInt(s, points);
  e.SetVersion(version);
  e.SetPrompt(std::move(prompt));
  e.SetExplanation(std::move(explanation));
  e.SetPoints(points);
}
void ReadBody(Stream& s, MeshSelectionExercise& e) {
  int32_t version = 0, points = 0;
  std::string prompt, explanation, mesh;
  ReadInt(s, version);
  ReadValue(s, prompt);
  ReadValue(s, explanation);
  ReadInt(s, points);
  ReadValue(s, mesh);
  e.SetVersion(version);
  e.SetPrompt(std::move(prompt));
  e.SetExplanation(std::move(explanation));
  e.SetPoints(points);
  e.SetMeshName(std::move(mesh));
}
void ReadBody(Stream& s, ToolSelectionExercise& e) {
  int32_t version = 0;
  std::string prompt, first, second;
  ReadInt(s, version);
  ReadValue(s, prompt);
  ReadValue(s, first);
  ReadValue(s, second);
  e.SetVersion(version);
  e.SetPrompt(std::move(prompt));
  e.SetToolNames(std::move(first), std::move(second));
}

// Writes the body of kind `Kind` from the entry's exercise; an entry without an exercise of
// that kind gets the kind's empty body, so the file still reads.
template <typename Kind>
void WriteKind(Stream& s, const LearningModule::ExerciseInfo& entry) {
  if (const Kind* exercise = dynamic_cast<const Kind*>(entry.exercise.get())) {
    WriteBody(s, *exercise);
    return;
  }
  PrintFunc(1, "Exercise of type %d has no exercise of its kind; writing an empty one",
            static_cast<int>(entry.type));
  WriteBody(s, Kind());
}

template <typename Kind>
void ReadKind(Stream& s, LearningModule::ExerciseInfo& entry) {
  auto exercise = std::make_shared<Kind>();
  entry.exercise = exercise;
  ReadBody(s, *exercise);
}

}  // namespace

void WriteValue(Stream& s, const LearningModule::ExerciseInfo& entry) {
  WriteInt(s, entry.version);
  WriteInt(s, entry.type);
  switch (entry.type) {
    case IExercise::MenuExercise:
      return WriteKind<MenuExercise>(s, entry);
    case IExercise::MultipleChoiceExercise:
      return WriteKind<MultipleChoiceExercise>(s, entry);
    case IExercise::ControllerExercise:
      return WriteKind<ControllerExercise>(s, entry);
    case IExercise::PromptExercise:
      return WriteKind<PromptExercise>(s, entry);
    case IExercise::MeshSelectionExercise:
      return WriteKind<MeshSelectionExercise>(s, entry);
    case IExercise::ToolSelectionExercise:
      return WriteKind<ToolSelectionExercise>(s, entry);
    default:
      return;  // no exercise: the two integers alone
  }
}

void ReadValue(Stream& s, LearningModule::ExerciseInfo& entry) {
  ReadInt(s, entry.version);
  ReadInt(s, entry.type);
  entry.exercise.reset();
  switch (entry.type) {
    case IExercise::MenuExercise:
      return ReadKind<MenuExercise>(s, entry);
    case IExercise::MultipleChoiceExercise:
      return ReadKind<MultipleChoiceExercise>(s, entry);
    case IExercise::ControllerExercise:
      return ReadKind<ControllerExercise>(s, entry);
    case IExercise::PromptExercise:
      return ReadKind<PromptExercise>(s, entry);
    case IExercise::MeshSelectionExercise:
      return ReadKind<MeshSelectionExercise>(s, entry);
    case IExercise::ToolSelectionExercise:
      return ReadKind<ToolSelectionExercise>(s, entry);
    default:
      return;
  }
}

void WriteValue(Stream& s, const LearningModule& module) {
  WriteInt(s, module.version);
  WriteString(s, module.name);
  WriteValue(s, module.exercises);
}

void ReadValue(Stream& s, LearningModule& module) {
  ReadInt(s, module.version);
  ReadValue(s, module.name);
  ReadValue(s, module.exercises);
}

void WriteValue(Stream& s, const PresentationFile::PresentationFileHeader& header) {
  WriteUInt16(s, header.formatVersion);
  WriteUInt(s, header.minBuildNumber);
  WriteString(s, header.title);
  WriteString(s, header.author);
  WriteString(s, header.creationDateString);
  WriteString(s, header.description);
}

void ReadValue(Stream& s, PresentationFile::PresentationFileHeader& header) {
  ReadUInt16(s, header.formatVersion);
  ReadUInt(s, header.minBuildNumber);
  ReadValue(s, header.title);
  ReadValue(s, header.author);
  ReadValue(s, header.creationDateString);
  ReadValue(s, header.description);
}

void WriteValue(Stream& s, const PresentationFile& model) {
  const uint16_t version = model.header.GetVersion();
  WriteValue(s, model.header);
  WriteValue(s, model.tags);
  WriteValue(s, model.preview);
  WriteInt(s, static_cast<int32_t>(model.projects.size()));
  for (const PresentationFile::NarrationProject& project : model.projects) {
    WriteString(s, project.name);
    WriteString(s, project.hash);
    WriteString(s, project.url);
  }
  WriteInt(s, static_cast<int32_t>(model.files.size()));
  for (const PresentationFile::SupplementaryFile& file : model.files) {
    WriteString(s, file.name);
    WriteInt(s, file.format);
    WriteValue(s, file.file);
  }
  WriteInt(s, static_cast<int32_t>(model.narrations.size()));
  for (const PresentationFile::Narration& narration : model.narrations) {
    WriteString(s, narration.narrationName);
    WriteInt(s, narration.narrationDurationSeconds);
    WriteValue(s, narration.narrationRecording);
    if (version >= 2) WriteValue(s, narration.narrationThumbnail);
  }
  if (version < 3) return;
  WriteValue(s, model.learningModules);
  WriteInt(s, static_cast<int32_t>(model.presentationOrder.size()));
  for (PresentationFile::PresentationItemType item : model.presentationOrder) WriteInt(s, item);
}

void ReadValue(Stream& s, PresentationFile& model) {
  ReadValue(s, model.header);
  const uint16_t version = model.header.GetVersion();
  ReadValue(s, model.tags);
  model.preview.Seek(0);
  ReadValue(s, model.preview);
  int32_t count =
      ReadCount(s, "ReadInt", 191, MinimumSize<PresentationFile::NarrationProject>::value);
  model.projects.resize(static_cast<size_t>(count));
  for (PresentationFile::NarrationProject& project : model.projects) {
    ReadValue(s, project.name);
    ReadValue(s, project.hash);
    ReadValue(s, project.url);
  }
  count = ReadCount(s, "ReadInt", 191, MinimumSize<PresentationFile::SupplementaryFile>::value);
  model.files.resize(static_cast<size_t>(count));
  for (PresentationFile::SupplementaryFile& file : model.files) {
    int32_t format = 0;
    ReadValue(s, file.name);
    ReadInt(s, format);
    file.format = static_cast<PresentationFile::SupplementaryFileFormat>(format);
    ReadValue(s, file.file);
  }
  count = ReadCount(s, "ReadInt", 191, NarrationSize(version));
  model.narrations.resize(static_cast<size_t>(count));
  for (PresentationFile::Narration& narration : model.narrations) {
    ReadValue(s, narration.narrationName);
    ReadInt(s, narration.narrationDurationSeconds);
    ReadValue(s, narration.narrationRecording);
    if (version >= 2) ReadValue(s, narration.narrationThumbnail);
  }
  if (version < 3) return;
  ReadValue(s, model.learningModules);
  count = ReadCount(s, "ReadInt", 191, 4);
  model.presentationOrder.resize(static_cast<size_t>(count));
  for (PresentationFile::PresentationItemType& item : model.presentationOrder) {
    int32_t kind = 0;
    ReadInt(s, kind);
    item = static_cast<PresentationFile::PresentationItemType>(kind);
  }
}

}  // namespace QFSerialisation
