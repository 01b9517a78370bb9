// PresentationFileWriter: a new presentation file (".ovp") from its parts.
//
// The file is "presentation/<title>.ovp" in the data root (the program-data location),
// format 3, never enciphered, its creation time the current UTC time ("%Y-%m-%dT%TZ"), with
// no tags and an empty preview. It replaces an earlier file of that name as one step (a
// failed write leaves the earlier file as it was).
// Thread safety: any thread; distinct titles may be written concurrently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datalibraries/presentationfile.h"
#include "foundation/learningmodules/learningmodule.h"

class PresentationFileWriter {
 public:
  // Throws std::runtime_error("Invalid name: <title>") for a title that is not one file-name
  // component (DataLibraries::CheckName), writing nothing, and std::runtime_error with the
  // reason when the file could not be written.
  static void WriteFile(const std::string& title, const std::string& author,
                        const std::string& description, uint32_t minBuildNumber,
                        const std::vector<PresentationFile::NarrationProject>& projects,
                        const std::vector<PresentationFile::SupplementaryFile>& files,
                        const std::vector<PresentationFile::PresentationItemType>& order,
                        const std::vector<PresentationFile::Narration>& narrations,
                        std::vector<LearningModule> learningModules);
  // The file's path below the data root for `title`.
  static std::string RelativePath(const std::string& title);
};
