/*
 * Assembles a presentation model from the caller's data and writes it as one file in the data
 * folder. WriteFile checks the title first, because RelativePath builds the path from it
 * unchecked. A bad title and a failed write both surface as std::runtime_error.
 */
#include "presentations/presentationfilewriter.h"

#include <ctime>
#include <stdexcept>

#include <boost/filesystem/path.hpp>

#include "datalibraries/libraryfiles.h"
#include "qfframework/qftime.h"

std::string PresentationFileWriter::RelativePath(const std::string& title) {
  return "presentation/" + title + ".ovp";
}

void PresentationFileWriter::WriteFile(
    const std::string& title, const std::string& author, const std::string& description,
    uint32_t minBuildNumber, const std::vector<PresentationFile::NarrationProject>& projects,
    const std::vector<PresentationFile::SupplementaryFile>& files,
    const std::vector<PresentationFile::PresentationItemType>& order,
    const std::vector<PresentationFile::Narration>& narrations,
    std::vector<LearningModule> learningModules) {
  // The title names the file: "../x" must not write outside the folder.
  if (!DataLibraries::CheckName(title) || !DataLibraries::CheckName(title + ".ovp"))
    throw std::runtime_error("Invalid name: " + title);
  // From here the title has passed the check both bare and with its extension; "talk" ends up as
  // "presentation/talk.ovp".
  PresentationFile model;
  model.header.formatVersion = 3;
  model.header.minBuildNumber = minBuildNumber;
  model.header.title = title;
  model.header.author = author;
  // Stamped at each write, so saving an existing presentation again also renews its creation date.
  model.header.creationDateString = QF::GetUTCTimeStamp(std::time(nullptr));
  model.header.description = description;
  model.projects = projects;
  model.files = files;
  model.presentationOrder = order;
  model.narrations = narrations;
  model.learningModules = std::move(learningModules);

  const boost::filesystem::path path = DataLibraries::DataPath(RelativePath(title));
  std::string error;
  // The lambda serialises the model into the handle it is given. Mode 0600 is octal: read and
  // write for the owner only. A false result leaves the reason in error, which goes into the
  // exception with the path.
  if (!DataLibraries::ReplaceFileWith(
          path, 0600, [&model](QF::FileHandle& file) { QFSerialisation::Write(file, model); },
          error))
    throw std::runtime_error("Writing the presentation failed for " + path.string() + ": " + error);
}
