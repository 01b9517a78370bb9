/*
 * Loads a presentation file into a model and writes its contents to stdout as labelled lines.
 * RunPresentation has ReadPresentationArguments fill the key and the model first; a failure comes
 * back as text, so no part of the description is printed unless the whole read succeeded. Print
 * then walks the model from header to order, with small helpers turning rasters and file handles
 * into text. The name tables are indexed by enum values declared elsewhere, so their order is tied
 * to those enums.
 */
#include "presentationinfo.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "datalibraries/presentationcipher.h"
#include "narration/narrationfile.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace OrvantaHost {

namespace {

// Picture indexes this directly with GetDataType(), so a type added to that enum needs its name
// here at the same position.
const char* const kRasterTypes[] = {"R8",    "R16",   "R32",   "RG8",    "RG16",   "RG32",  "RGB8",
                                    "RGB16", "RGB32", "RGBA8", "RGBA16", "RGBA32", "RF",    "RGF",
                                    "RGBF",  "RGBAF", "RHF",   "RGHF",   "RGBHF",  "RGBAHF"};
// The last entry doubles as the fallback for values outside the table.
const char* const kFormats[] = {"PNG", "JPEG", "PDF", "OVC", "Unknown"};
const char* const kExercises[] = {"MenuExercise",          "MultipleChoiceExercise",
                                  "ControllerExercise",    "PromptExercise",
                                  "MeshSelectionExercise", "ToolSelectionExercise"};

std::string Picture(const Raster& raster) {
  if (!raster.Valid()) return "none";
  const glm::ivec3 size = raster.GetSize();
  return std::to_string(size.x) + " x " + std::to_string(size.y) + " " +
         kRasterTypes[int(raster.GetDataType())];
}

// An invalid handle reads "0 bytes", the same as an empty file.
std::string Size(const QF::FileHandle& file) {
  return std::to_string(file.Valid() ? file.GetSize() : 0) + " bytes";
}

void Print(const PresentationFile& model) {
  const PresentationFile::PresentationFileHeader& h = model.header;
  std::printf("format %u, enciphered %s, minimum build %u\n", unsigned(h.GetVersion()),
              h.IsEncrypted() ? "yes" : "no", unsigned(h.minBuildNumber));
  std::printf("title: %s\nauthor: %s\ncreated: %s\ndescription: %s\n", h.title.c_str(),
              h.author.c_str(), h.creationDateString.c_str(), h.description.c_str());
  std::string tags;
  for (const std::string& tag : model.tags) tags += (tags.empty() ? "" : ",") + tag;
  std::printf("tags: %s\n", tags.c_str());
  std::printf("preview: %s\n", Picture(ReadPreviewRaster(model.preview)).c_str());
  for (const auto& p : model.projects)
    std::printf("project: %s hash %s url %s\n", p.name.c_str(), p.hash.c_str(), p.url.c_str());
  for (const auto& f : model.files) {
    // The cast turns a negative value into a large one, so a single comparison covers both ends: 7
    // and -1 both become 4, "Unknown".
    const unsigned format = unsigned(f.format) < 5 ? unsigned(f.format) : 4;
    std::printf("file: %s %s %s\n", f.name.c_str(), kFormats[format], Size(f.file).c_str());
  }
  for (const auto& n : model.narrations) {
    const Raster thumbnail = n.GetRaster();
    std::string picture = "none";
    if (thumbnail.Valid())
      picture =
          std::to_string(thumbnail.GetSize().x) + " x " + std::to_string(thumbnail.GetSize().y);
    std::printf("narration: %s %d s, recording %s, thumbnail %s\n", n.narrationName.c_str(),
                n.narrationDurationSeconds, Size(n.narrationRecording).c_str(), picture.c_str());
  }
  for (const LearningModule& m : model.learningModules) {
    std::string kinds;
    for (const auto& e : m.GetExercises()) {
      kinds += kinds.empty() ? "" : ", ";
      // A type outside the table still adds an entry, so the list stays as long as the count
      // printed before it.
      kinds += e.type >= 0 && e.type < 6 ? kExercises[e.type] : "none";
    }
    std::printf("module: %s, %zu exercises: %s\n", m.GetName().c_str(), m.GetExercises().size(),
                kinds.c_str());
  }
  // This return skips the rest of the function, so a line meant for every version has to be
  // printed above it.
  if (h.GetVersion() < 3) return;
  std::string order;
  int narrations = 0, modules = 0;
  for (PresentationFile::PresentationItemType item : model.presentationOrder) {
    order += order.empty() ? "" : ", ";
    // The order stores only kinds, so each kind is numbered from 1 as it comes up: narration,
    // module, narration gives "narration 1, module 1, narration 2".
    order += item == PresentationFile::NarrationItem ? "narration " + std::to_string(++narrations)
                                                     : "module " + std::to_string(++modules);
  }
  std::printf("order: %s\n", order.c_str());
}

}  // namespace

bool ReadPresentationKey(const std::string& path, std::string& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  key.assign(std::istreambuf_iterator<char>(in), {});
  // Only one line feed goes: "abc\n\n" leaves "abc\n". An empty file gives an empty key and still
  // counts as read, and back() must not be called on it.
  if (!key.empty() && key.back() == '\n') key.pop_back();
  return true;
}

std::string ReadPresentationArguments(const Invocation& call, std::string& key,
                                      PresentationFile& model) {
  // REQUIRES: at least one operand in the call.
  const std::string& path = call.operands[0];
  // Without the option the key stays as the caller passed it, which is empty from RunPresentation.
  if (call.Has("key-file") && !ReadPresentationKey(call.Value("key-file"), key))
    return "cannot open " + call.Value("key-file");
  const QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid()) return "cannot open " + path;
  try {
    // A false result and an exception are kept apart: the first asks for a key, the second reports
    // damage with the exception's own text.
    if (!ReadPresentationDeciphered(file, key, model))
      return path + " is enciphered; give --key-file";
  } catch (const std::exception& e) {
    return path + " is damaged: " + e.what();
  }
  return "";
}

int RunPresentation(const Invocation& call) {
  std::string key;
  PresentationFile model;
  const std::string error = ReadPresentationArguments(call, key, model);
  if (!error.empty()) return Fail("presentation", error);
  Print(model);
  return 0;
}

}  // namespace OrvantaHost
