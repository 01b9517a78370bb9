// orvanta make-presentation TITLE NARRATION [NARRATION...]
//
// Each NARRATION is the name of a narration in the user's narration library (without
// ".ovn"); each is read whole, as the narration player reads one to play it: its recording,
// its length, its preview (the presentation's thumbnail of it) and the projects it needs.
// The presentation "TITLE.ovp" is written into the presentation library with the narrations
// in the order given and the projects they need (each once), as the library's
// CreatePresentationFile writes one, and its path is printed. A title already in the
// library is refused (the presentation there is kept), as are a title that is not one file
// name and a narration the library lacks or that does not read; nothing is then written.
#include "narratedpresentation.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>

#include <boost/filesystem/operations.hpp>

#include "commands.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationfile.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/learningmodules/learningmodule.h"
#include "narration/narrationfile.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "reports.h"

namespace OrvantaHost {

namespace {

// The library's narration `name`, read whole; "" when it read, else the command's line.
std::string ReadLibraryNarration(const NarrationLibrary& library, const std::string& name,
                                 NarrationFile& record) {
  const std::string fileName = name + ".ovn";
  if (name.empty() || !library.HasFile(fileName))
    return "the narration library has no narration \"" + name + "\"";
  const QF::FileHandle file = QF::FileSystem::OpenFile(
      library.GetPathFromFilename(fileName), QF::IFile::FILE_READ, QF::Location::ProgramData);
  if (!file.Valid()) return "cannot open the narration \"" + name + "\"";
  try {
    QFSerialisation::Read(file, record);
  } catch (const std::exception& e) {
    return "the narration \"" + name + "\" is damaged: " + e.what();
  }
  if (!record.narration.recording.Valid() || record.narration.recording.GetSize() == 0)
    return "the narration \"" + name + "\" has no recording";
  record.narration.recording.Seek(0);
  return "";
}

// The names in the data root when the command started: the libraries write their index files
// when they find none, and a refusal takes back what appeared since, so that it writes nothing.
class DataRootSnapshot {
 public:
  DataRootSnapshot() : m_root(DataLibraries::DataPath("")) {
    boost::system::error_code error;
    m_existed = boost::filesystem::is_directory(m_root, error);
    if (m_existed) m_names = Names();
  }
  void TakeBack() const {
    boost::system::error_code error;
    for (const std::string& name : Names())
      if (!m_names.count(name)) boost::filesystem::remove_all(m_root / name, error);
    if (!m_existed) boost::filesystem::remove(m_root, error);
  }

 private:
  std::set<std::string> Names() const {
    std::set<std::string> names;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator it(m_root, error), end; !error && it != end;
         it.increment(error))
      names.insert(it->path().filename().string());
    return names;
  }
  boost::filesystem::path m_root;
  bool m_existed = false;
  std::set<std::string> m_names;
};

}  // namespace

int RunMakePresentation(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  const std::string& title = args[0];
  if (title.empty() || title.find_first_of("/\\") != std::string::npos || title == "." ||
      title == "..")
    return Fail("make-presentation", "the title \"" + title + "\" is not one file name");

  HeldReports held;
  const DataRootSnapshot before;
  const auto refuse = [&held, &before](const std::string& text) {
    held.Discard();
    before.TakeBack();
    return Fail("make-presentation", text);
  };
  NarrationLibrary narrations;
  narrations.ReloadLibrary();
  PresentationLibrary presentations;
  presentations.ReloadLibrary();
  if (presentations.HasFile(title + ".ovp"))
    return refuse("the presentation library already has \"" + title + ".ovp\"");

  std::vector<PresentationFile::NarrationProject> projects;
  std::set<std::string> named;
  std::vector<PresentationFile::Narration> items;
  uint32_t build = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    NarrationFile record;
    const std::string problem = ReadLibraryNarration(narrations, args[i], record);
    if (!problem.empty()) return refuse(problem);
    PresentationFile::Narration item;
    item.narrationName = args[i];
    item.narrationDurationSeconds = record.narration.narrationDurationSeconds;
    item.narrationRecording = record.narration.recording;
    item.narrationThumbnail = record.preview;
    items.push_back(item);
    build = std::max(build, record.header.minBuildNumber);
    for (const std::string& project : record.projectNames)
      if (!project.empty() && named.insert(project).second) projects.push_back({project, "", ""});
  }
  const std::vector<PresentationFile::PresentationItemType> order(items.size(),
                                                                  PresentationFile::NarrationItem);
  const boost::filesystem::path made = presentations.CreatePresentationFile(
      title, "", "", int(build), projects, {}, order, items, std::vector<LearningModule>());
  if (made.empty()) {
    const std::string reason = held.FirstReport();
    return refuse("could not write \"" + title + ".ovp\"" + (reason.empty() ? "" : ": " + reason));
  }
  std::printf("%s\n",
              QF::FileSystem::GetAbsolutePath(made, QF::Location::ProgramData).string().c_str());
  return 0;
}

}  // namespace OrvantaHost
