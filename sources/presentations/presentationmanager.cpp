#include "presentations/presentationmanager.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "capture/keyframevideo.h"
#include "core.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/presentationcipher.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/csharpcallback.h"
#include "presentations/podium.h"
#include "presentations/preview.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int kWarningMilliseconds = 3000;
// The folder of the library's presentations, in the program-data location.
const char* const kFolder = "presentation";
// The replay's look-ahead for the projects a narration opens: its first 0.1 s (the float
// 0.1 as the replay compares it).
constexpr double kOpeningSeconds = double(0.1f);

void Perform(CSharpCallback* callback) {
  if (callback) callback->PerformVoidCallback();
}

void Warn(Core* core, const char* text) {
  if (HUD* hud = core ? core->GetHUD() : nullptr) hud->ShowWarning(text, kWarningMilliseconds);
}

int32_t SumOfDurations(const PresentationFile& presentation) {
  int32_t total = 0;
  for (const PresentationFile::Narration& narration : presentation.narrations)
    total += narration.narrationDurationSeconds;
  return total;
}

// The world-state sections that name the opened and the attached project.
constexpr int kOpenedProjectSection = 0;
constexpr int kAttachedProjectSection = 1;

std::string SectionText(const StateSync::WorldState& state, int section) {
  std::string text;
  if (!state.GetSectionBytes(section).empty()) state.ReadSection(section, text);
  return text;
}

std::string LoadedName(const VoxelProject* project) {
  return project ? project->GetProjectName() : std::string();
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

PresentationFile PresentationManager::ReadPresentationFile(const boost::filesystem::path& path,
                                                           QF::Location::Type location) {
  PresentationFile presentation;
  const QF::FileHandle file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, location);
  PresentationLibrary* library = m_core ? m_core->GetPresentationLibrary() : nullptr;
  const std::string key = library ? library->GetEncryptionKey() : std::string();
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(2, "Failed to open selected ovp file");
    return presentation;
  }
  try {
    file.Seek(0);
    if (!ReadPresentationDeciphered(file, key, presentation)) {
      PRINTFUNC_LOCATED(2, "Cannot open encrypted presentation %s without key.",
                        path.string().c_str());
      return PresentationFile();
    }
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "Failed to open presentation \"%s\" because its file is corrupt: %s",
                      path.filename().string().c_str(), error.what());
  }
  return presentation;
}

// ---- Playing ------------------------------------------------------------------------------

bool PresentationManager::BuildAllows() const {
  const int build = m_core ? m_core->GetBuildNumber() : 0;
  if (build == 0 || uint32_t(build) >= m_currentPresentation.header.minBuildNumber) return true;
  Warn(m_core, "Update Required");
  return false;
}

bool PresentationManager::PlayPresentation(const std::string& name, int32_t startIndex) {
  if (m_state == Playing) return false;
  if (m_core) {
    if (Podium* podium = m_core->GetPodium()) podium->SetMode(0);
    if (Preview* preview = m_core->GetPreview()) preview->SetDirty(true);
  }
  PresentationLibrary* library = m_core ? m_core->GetPresentationLibrary() : nullptr;
  std::string fileName;
  if (library)
    for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries())
      if (boost::filesystem::path(entry.fileName).stem().string() == name) {
        fileName = entry.fileName;
        break;
      }
  // An unknown name starts nothing; the host still hears of the attempt below.
  if (fileName.empty()) PrintFunc(1, "Presentation %s not found", name.c_str());
  // The library's names are one component; anything else would read outside its folder.
  if (!fileName.empty() && DataLibraries::CheckName(fileName)) {
    const boost::filesystem::path path = boost::filesystem::path(kFolder) / fileName;
    m_currentPresentation = ReadPresentationFile(path, QF::Location::ProgramData);
    if (m_currentPresentation.narrations.empty() &&
        m_currentPresentation.presentationOrder.empty()) {
      Warn(m_core, "Invalid or Corrupt Presentation File");
      return false;
    }
    m_currentPath = path;
    if (!BuildAllows()) return false;
    if (UsesOrder()) {
      MoveIndexesForward(startIndex);
    } else {
      m_presentationIndex = 0;
      m_learningModuleIndex = 0;
      m_narrationIndex = startIndex;
    }
    StartCurrentPresentationItem();
  }
  m_elapsedSeconds = 0.0f;
  Perform(m_playCallback);
  return m_state == Playing;
}

bool PresentationManager::PlayPresentation(const boost::filesystem::path& path) {
  m_isPendingPlay = false;
  bool started = false;
  // A relative path names a shipped resource (the help topics); an absolute one the file.
  const QF::Location::Type location =
      path.is_absolute() ? QF::Location::WorkingDir : QF::Location::Resources;
  if (QF::FileSystem::IsFile(path, location)) {
    m_currentPresentation = ReadPresentationFile(path, location);
    m_currentPath = path;
    if (!BuildAllows()) return false;
    m_presentationIndex = 0;
    m_learningModuleIndex = 0;
    m_narrationIndex = 0;
    NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr;
    started = player && !m_currentPresentation.narrations.empty() &&
              player->PlayPresentation(m_currentPresentation.narrations.front());
    m_state = started ? Playing : Stopped;
  }
  Perform(m_playCallback);
  return started;
}

PresentationFile::PresentationItemType PresentationManager::CurrentItemType() const {
  if (!UsesOrder()) return PresentationFile::NarrationItem;
  const std::vector<PresentationFile::PresentationItemType>& order =
      m_currentPresentation.presentationOrder;
  if (m_presentationIndex < 0 || size_t(m_presentationIndex) >= order.size())
    return PresentationFile::PresentationItemType(-1);
  return order[size_t(m_presentationIndex)];
}

bool PresentationManager::StartCurrentPresentationItem() {
  const std::vector<PresentationFile::Narration>& narrations = m_currentPresentation.narrations;
  const std::vector<LearningModule>& modules = m_currentPresentation.learningModules;
  switch (CurrentItemType()) {
    case PresentationFile::NarrationItem: {
      NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr;
      const bool started = player && m_narrationIndex >= 0 &&
                           size_t(m_narrationIndex) < narrations.size() &&
                           player->PlayPresentation(narrations[size_t(m_narrationIndex)]);
      m_state = started ? Playing : Stopped;
      return started;
    }
    case PresentationFile::LearningModuleItem: {
      // An order entry past the module list (a damaged or hand-made file) cannot be played:
      // the presentation stops rather than read past the list.
      LearningModuleState* learning = m_core ? m_core->GetLearningModuleState() : nullptr;
      if (!learning || m_learningModuleIndex < 0 ||
          size_t(m_learningModuleIndex) >= modules.size()) {
        m_state = Stopped;
        return false;
      }
      m_state = Playing;
      learning->RunLearningModule(modules[size_t(m_learningModuleIndex)]);
      return true;
    }
    default:
      m_state = Stopped;
      return false;
  }
}

// ---- Indices and stepping -----------------------------------------------------------------

void PresentationManager::MoveIndexesForward(int32_t index) {
  const std::vector<PresentationFile::PresentationItemType>& order =
      m_currentPresentation.presentationOrder;
  if (index < 0 || size_t(index) >= order.size()) index = 0;
  m_presentationIndex = index;
  m_narrationIndex = 0;
  m_learningModuleIndex = 0;
  for (size_t i = 0; i < size_t(index); ++i) {
    if (order[i] == PresentationFile::NarrationItem) ++m_narrationIndex;
    if (order[i] == PresentationFile::LearningModuleItem) ++m_learningModuleIndex;
  }
}

void PresentationManager::StopItems() {
  if (!m_core) return;
  if (NarrationPlayer* player = m_core->GetNarrationPlayer()) player->StopPlaying();
  if (LearningModuleState* learning = m_core->GetLearningModuleState()) learning->Stop();
}

bool PresentationManager::PlayNextPresentationItem() {
  StopItems();
  // At the last item nothing starts: the next update ends the presentation.
  if (UsesOrder()) {
    if (m_presentationIndex + 1 >= GetCurrentPresentationNumberOfItems()) return false;
    MoveIndexesForward(m_presentationIndex + 1);
  } else {
    if (m_narrationIndex + 1 >= GetCurrentPresentationNumberOfItems()) return false;
    ++m_narrationIndex;
  }
  return StartCurrentPresentationItem();
}

bool PresentationManager::PlayPreviousPresentationItem() {
  StopItems();
  if (UsesOrder()) {
    MoveIndexesForward(m_presentationIndex > 0 ? m_presentationIndex - 1 : 0);
  } else if (m_narrationIndex > 0) {
    --m_narrationIndex;
  }
  return StartCurrentPresentationItem();
}

bool PresentationManager::SetPresentationIndex(int32_t index) {
  StopItems();
  if (UsesOrder())
    MoveIndexesForward(index);
  else if (index >= 0 && size_t(index) < m_currentPresentation.narrations.size())
    m_narrationIndex = index;
  return StartCurrentPresentationItem();
}

void PresentationManager::StopPlaying(bool pending) {
  if (m_state != Playing) return;
  m_isPendingPlay = pending;
  m_state = Stopped;
  m_presentationIndex = m_narrationIndex = m_learningModuleIndex = 0;
  if (m_core) {
    if (SupplementalFileManager* files = m_core->GetSupplementalFileManager())
      files->SetSlideIndex(-1);
    if (LearningModuleState* learning = m_core->GetLearningModuleState()) learning->Stop();
    if (VirtualDisplay* display = m_core->GetVirtualDisplay()) display->ResetPosition(true);
  }
  Perform(m_stopCallback);
}

void PresentationManager::Update(float) {
  if (m_state != Playing || !m_core) return;
  NarrationPlayer* player = m_core->GetNarrationPlayer();
  LearningModuleState* learning = m_core->GetLearningModuleState();
  if ((player && player->GetState() != NarrationPlayer::Idle) ||
      (learning && learning->IsRunning()))
    return;
  const PresentationFile::PresentationItemType finished = CurrentItemType();
  if (finished == PresentationFile::NarrationItem) ++m_narrationIndex;
  if (finished == PresentationFile::LearningModuleItem) ++m_learningModuleIndex;
  ++m_presentationIndex;
  const bool remaining = UsesOrder() ? m_presentationIndex < GetCurrentPresentationNumberOfItems()
                                     : m_narrationIndex < GetCurrentPresentationNumberOfItems();
  if (remaining) {
    StartCurrentPresentationItem();
  } else {
    ExportLearningModuleResults();
    m_currentPresentation = PresentationFile();
    m_state = Stopped;
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    if (keyFrames && keyFrames->GetIsCapturing()) {
      if (CaptureManager* capture = m_core->GetCaptureManager())
        if (std::shared_ptr<CaptureReciever> receiver = capture->GetReciever())
          receiver->SetEndTime(0);
      if (SupplementalFileManager* files = m_core->GetSupplementalFileManager())
        files->SetDisplayImage("");
    }
  }
  Perform(m_highlightedNarrationCallback);
}

// ---- Video, projects, durations -----------------------------------------------------------

boost::filesystem::path PresentationManager::RecordVideo(const std::string& name) {
  if (!m_core) return {};
  const std::string base = name.empty() ? m_currentPresentation.header.title : name;
  return StartPlaybackVideo(m_core, OnePathComponent(base));
}

std::vector<std::string> PresentationManager::CheckProjects(const std::string& fileName) {
  std::vector<std::string> missing;
  PresentationLibrary* library = m_core ? m_core->GetPresentationLibrary() : nullptr;
  VolumeLibrary* volumes = m_core ? m_core->GetVolumeLibrary() : nullptr;
  if (!library || !volumes) return missing;
  const boost::filesystem::path wanted(fileName);
  for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries()) {
    if (boost::filesystem::path(entry.fileName) != wanted) continue;
    if (!DataLibraries::CheckName(entry.fileName)) break;
    const PresentationFile presentation = ReadPresentationFile(
        boost::filesystem::path(kFolder) / entry.fileName, QF::Location::ProgramData);
    for (const PresentationFile::NarrationProject& project : presentation.projects)
      if (volumes->GetProjectByHash(project.hash).name.empty()) missing.push_back(project.name);
    break;
  }
  if (!missing.empty()) Warn(m_core, "You are missing projects \nshown in this presentation");
  return missing;
}

bool PresentationManager::WillNarrationChangeProjects() {
  const std::vector<PresentationFile::Narration>& narrations = m_currentPresentation.narrations;
  if (m_narrationIndex < 0 || size_t(m_narrationIndex) >= narrations.size()) return false;
  const QF::FileHandle& recording = narrations[size_t(m_narrationIndex)].narrationRecording;
  StateSync::WorldState scratch;
  scratch.Initialize();
  // The frames are read in place (ReadAt): the player shares the recording's position.
  if (recording.Valid()) {
    const uint64_t size = recording.GetSize();
    std::vector<uint8_t> frame;
    QF::MemoryFileNoCopy* view = new QF::MemoryFileNoCopy(static_cast<const void*>(nullptr), 0);
    const QF::FileHandle frameFile(view, boost::filesystem::path());
    uint64_t at = 0;
    double time = 0.0;
    int32_t length = 0;
    while (time < kOpeningSeconds && size - at >= sizeof time + sizeof length &&
           recording.ReadAt(&time, sizeof time, at) &&
           recording.ReadAt(&length, sizeof length, at + sizeof time)) {
      at += sizeof time + sizeof length;
      if (length < 0 || uint64_t(length) > size - at) break;
      frame.resize(size_t(length) + 1);
      if (!recording.ReadAt(frame.data(), uint64_t(length), at)) break;
      at += uint64_t(length);
      view->View(frame.data(), uint64_t(length));
      try {
        StateProcessorRegister::ProcessStates(scratch, frameFile, false);
      } catch (const std::exception&) {
        // A damaged frame is skipped, as the replay skips it.
      }
    }
  }
  const std::string opened = SectionText(scratch, kOpenedProjectSection);
  const std::string attached = SectionText(scratch, kAttachedProjectSection);
  const std::string current = m_core ? LoadedName(m_core->GetCurrentProject()) : std::string();
  const std::string other = m_core ? LoadedName(m_core->GetAttachedProject()) : std::string();
  return !(opened == current && attached == other);
}

int32_t PresentationManager::GetPresentationDuration(const std::string& name) {
  const std::string fileName = name + ".ovp";
  if (!DataLibraries::CheckName(fileName)) return 0;
  return SumOfDurations(
      ReadPresentationFile(boost::filesystem::path(kFolder) / fileName, QF::Location::ProgramData));
}

int32_t PresentationManager::GetCurrentPlayingPresentationDuration() const {
  return SumOfDurations(m_currentPresentation);
}

float PresentationManager::GetElapsedPresentationTime(const std::string& narrationName) const {
  float elapsed = 0.0f;
  for (const PresentationFile::Narration& narration : m_currentPresentation.narrations) {
    if (narration.narrationName == narrationName) break;
    elapsed += float(narration.narrationDurationSeconds);
  }
  return elapsed;
}

int32_t PresentationManager::GetCurrentPresentationNumberOfItems() const {
  return int32_t(UsesOrder() ? m_currentPresentation.presentationOrder.size()
                             : m_currentPresentation.narrations.size());
}

int32_t PresentationManager::GetPresentationIndex() const {
  return UsesOrder() ? m_presentationIndex : m_narrationIndex;
}

void PresentationManager::UpdatePresentationOverview() {
  Perform(m_overviewCallback);
}

// ---- Results ------------------------------------------------------------------------------

std::string PresentationCsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string PresentationCsvTime(float seconds) {
  const long long whole = std::llround(double(seconds));
  const long long s = whole < 0 ? 0 : whole;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

void PresentationManager::ExportLearningModuleResults() {
  if (!m_core) return;
  // The title comes from the file: one file name, whatever it holds.
  const std::string fileName = OnePathComponent(m_currentPresentation.header.title) + "_" +
                               QF::FileSystem::GenDateTimeSecStr() + ".csv";
  QF::FileHandle sheet =
      QF::FileSystem::OpenFile(fileName, QF::IFile::FILE_WRITE, QF::Location::Documents);
  if (!sheet.Valid()) return;
  sheet.WriteString(
      "Explanation,Completed,Time (hrs:mins:secs),Chosen Answer,Correct Answer,Points "
      "Earned,Possible Points");
  LearningModuleState* learning = m_core->GetLearningModuleState();
  const LearningModule module = learning ? learning->GetCurrentLearningModule() : LearningModule();
  for (const LearningModule::ExerciseInfo& info : module.GetExercises()) {
    if (!info.exercise) continue;
    const IExercise::Results results = info.exercise->GetResults();
    const bool completed = info.exercise->GetIsCompleted();
    sheet.WriteString(
        "\n" + PresentationCsvField(results.explanation) + "," + (completed ? "Yes" : "No") + "," +
        PresentationCsvTime(results.elapsedTimeSeconds) + "," +
        PresentationCsvField(results.selectedAnswer) + "," +
        PresentationCsvField(results.correctAnswer) + "," + std::to_string(results.earnedPoints) +
        "," + std::to_string(results.possiblePoints));
  }
  sheet.Close();

  UserAuthenticator* user = m_core->GetUserAuthenticator();
  VRSelector* selector = m_core->GetVRSelector();
  S3Handler* storage = m_core->GetS3Handler();
  if (!user || !selector || !storage || !user->IsLoggedIn() || !selector->GetAutoBindSteamVR())
    return;
  const std::string admin = user->GetAdminID();
  storage->AddUploadTask(
      QF::FileSystem::GetAbsolutePath(fileName, QF::Location::Documents).string(),
      (admin.empty() ? "" : admin + "/") + "learningModuleResults/" + fileName);
}
