#include "foundation/voxels/liveprojectbuilder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/operator.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "platform/filequiet.h"
#include "printfunc.h"
#include "projectfileio/projectimplstandard.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// What identifies a file's content for retries: its size and modification time.
struct FileStamp {
  uintmax_t size = 0;
  fs::file_time_type time{};
  bool operator==(const FileStamp& o) const { return size == o.size && time == o.time; }
};

FileStamp StampOf(const std::string& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.size = fs::file_size(path, error);
  stamp.time = fs::last_write_time(path, error);
  return stamp;
}

bool IsTiffName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".tif" || ext == ".tiff";
}

}  // namespace

struct LiveProjectBuilder::State {
  ProjectIO::Project project;
  std::shared_ptr<ProjectIO::ProjectImplStandard> standard;  // null: not a standard project
  std::mutex driverMutex;
  OctreeDriver* octreeDriver = nullptr;  // null once the last handle went
  std::string liveDirectory;             // ends in "/"
  int filesPerImage = 0;
  std::atomic<bool> busy{false};
  std::atomic<bool> needsHeader{false};
  std::atomic<int> droppedFrames{0};
  std::atomic<float> lastFrameSeconds{-1.0f};
  // The group whose conversion failed, with its files' stamps: not tried again until one of
  // them changes.
  std::mutex failedMutex;
  std::vector<std::pair<std::string, FileStamp>> failedGroup;

  void Fail(const std::string& why, const std::vector<std::string>& paths) {
    PRINTFUNC_LOCATED(2, "Live time point not added: %s", why.c_str());
    std::lock_guard<std::mutex> lock(failedMutex);
    failedGroup.clear();
    for (const std::string& p : paths) failedGroup.emplace_back(p, StampOf(p));
  }
  bool FailedBefore(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(failedMutex);
    if (failedGroup.size() != paths.size()) return false;
    for (size_t i = 0; i < paths.size(); ++i)
      if (failedGroup[i].first != paths[i] || !(failedGroup[i].second == StampOf(paths[i])))
        return false;
    return true;
  }
};

struct LiveProjectBuilder::Owner {
  explicit Owner(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  ~Owner() {
    std::lock_guard<std::mutex> lock(m_state->driverMutex);
    m_state->octreeDriver = nullptr;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  std::shared_ptr<State> m_state;
};

namespace {

using StatePtr = std::shared_ptr<LiveProjectBuilder::State>;

// The time point of one group of files (a task of the shared pool).
void ConvertGroup(const StatePtr& state, const std::vector<std::string>& paths) {
  const auto start = std::chrono::steady_clock::now();
  try {
    std::vector<DataProvider> inputs;
    for (const std::string& path : paths) inputs.push_back(OpenTIFF(path));
    DataProvider input = inputs[0];
    if (inputs.size() == 2) input = Combine2(inputs[0], inputs[1]);
    if (inputs.size() == 3) input = Combine3(inputs[0], inputs[1], inputs[2]);
    if (inputs.size() == 4) input = Combine4(inputs[0], inputs[1], inputs[2], inputs[3]);
    if (!input.Valid()) throw std::runtime_error("the files do not form one volume");
    if (state->needsHeader) {
      const BlockGeometry g = ComputeBlockGeometry(input.GetSize());
      ProjectIO::MainHeader header = state->standard->GetMainHeader();
      header.blockSize = g.blockSize;
      header.pyramidHeight = g.pyramidHeight;
      header.channels = int32_t(input.GetChannelsCount());
      header.dataType = int32_t(input.GetDataType());
      header.frameCount = 0;
      if (!state->standard->OverwriteProjectHeader(header))
        throw std::runtime_error("the project header could not be written");
      state->needsHeader = false;
    }
    ConversionDriver driver(false);
    driver.SetInput(input);
    driver.SetOutput(state->project);
    driver.AddTimepoint();
    if (driver.HasFailed()) throw std::runtime_error("the conversion failed");
  } catch (const std::exception& e) {
    state->Fail(std::string(e.what()) + " (" + paths.front() + ")", paths);
  }
  state->lastFrameSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  state->busy = false;
}

// One data frame (a task of the shared pool); false when it was refused or failed.
bool PlaceFrame(const StatePtr& state, const LiveProjectBuilder::DataFrame& frame, bool* copied) {
  auto refuse = [&](const char* why) {
    PRINTFUNC_LOCATED(2, "Data frame refused: %s", why);
    if (copied) *copied = true;
    return false;
  };
  ProjectIO::Project& project = state->project;
  const glm::ivec3 blockSize = project.GetBlockSize();
  if (glm::any(glm::lessThanEqual(blockSize, glm::ivec3(0))))
    return refuse("the project has no block size yet.");
  const int m = int(project.GetChannelCount());
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
  if (int(type) < 0) return refuse("the project's voxel type is unknown.");
  if (frame.data == nullptr || glm::any(glm::lessThanEqual(frame.dataSize, glm::ivec3(0))))
    return refuse("the frame is empty.");
  const int k = int(frame.channels.size());
  if (k < 1 || k > m) return refuse("the frame lists more channels than the project has.");
  for (int c : frame.channels)
    if (c < 0 || c >= m) return refuse("a channel is outside the project's.");

  Raster raster = Raster::ConstructEmpty(type, frame.dataSize);
  const uint64_t b = raster.GetBytesPerVoxel();
  const uint64_t s = b / uint64_t(m);
  const uint64_t width = uint64_t(frame.dataSize.x);
  const uint8_t* from = frame.data;
  // The frame is packed: rows of width * k * s bytes, copied one at a time into the
  // raster's padded rows, reading nothing past the frame.
  for (int z = 0; z < frame.dataSize.z; ++z)
    for (int y = 0; y < frame.dataSize.y; ++y) {
      uint8_t* row = raster.GetScanLinePtr(y, z);
      if (k == m) {
        std::memcpy(row, from, width * b);
      } else {
        for (uint64_t x = 0; x < width; ++x)
          for (int i = 0; i < k; ++i)
            std::memcpy(row + x * b + uint64_t(frame.channels[size_t(i)]) * s,
                        from + (x * uint64_t(k) + uint64_t(i)) * s, s);
      }
      from += width * uint64_t(k) * s;
    }
  if (copied) *copied = true;

  ConversionDriver driver(false);
  driver.SetOutput(project);
  driver.AddImageFragment(raster, frame.transformation, frame.timepointIndex);
  if (driver.HasFailed()) {
    PRINTFUNC_LOCATED(2, "Live time point not added: the frame could not be placed.");
    return false;
  }
  return true;
}

}  // namespace

LiveProjectBuilder::LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* octreeDriver)
    : m_state(std::make_shared<State>()) {
  State& s = *m_state;
  s.project = project;
  s.standard = std::dynamic_pointer_cast<ProjectIO::ProjectImplStandard>(
      project.IsEmpty() ? nullptr : project.GetImplementation());
  s.octreeDriver = octreeDriver;
  m_owner = std::make_shared<Owner>(m_state);
  if (project.IsEmpty()) return;
  s.liveDirectory = project.GetLiveAcquisitionDirectory() + "/";
  s.filesPerImage = project.GetLiveFilesPerImage();
  if (s.standard && s.standard->GetMainHeader().blockSize == glm::ivec3(0)) {
    s.needsHeader = true;
    ProjectIO::MainHeader header = s.standard->GetMainHeader();
    header.frameCount = 0;
    s.standard->OverwriteProjectHeader(header);
  }
}

LiveProjectBuilder::LiveProjectBuilder(const LiveProjectBuilder& other) = default;
LiveProjectBuilder& LiveProjectBuilder::operator=(const LiveProjectBuilder& other) = default;
LiveProjectBuilder::LiveProjectBuilder(LiveProjectBuilder&& other) noexcept = default;
LiveProjectBuilder& LiveProjectBuilder::operator=(LiveProjectBuilder&& other) noexcept = default;
LiveProjectBuilder::~LiveProjectBuilder() = default;

int LiveProjectBuilder::GetDroppedFramesCount() const {
  return m_state->droppedFrames;
}

float LiveProjectBuilder::GetLastFrameSeconds() const {
  return m_state->lastFrameSeconds;
}

bool LiveProjectBuilder::IsBusy() const {
  return m_state->busy;
}

void LiveProjectBuilder::Update() {
  State& s = *m_state;
  if (s.busy || s.liveDirectory == "/" || s.filesPerImage < 1 || !s.standard) return;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(s.liveDirectory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(error) && IsTiffName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  const int n = s.filesPerImage;
  const int C = int(names.size());
  const int F = s.project.GetFrameCount();
  for (int t = n * F; t < C; t += n) {
    if (0 < t && t < (C - C % n) - n) {
      // A complete group follows: this one is only a copy of its predecessor.
      if (!s.standard->RepeatTimepoint(t / n)) return;
      ++s.droppedFrames;
      continue;
    }
    if (t + n > C) return;  // the newest group is not complete yet
    std::vector<std::string> paths;
    for (int i = t; i < t + n; ++i) paths.push_back(s.liveDirectory + names[size_t(i)]);
    // A file still being written changes; the group waits until all of them are quiet.
    for (const std::string& path : paths)
      if (!Platform::IsFileQuiet(path)) return;
    if (s.FailedBefore(paths)) return;
    s.busy = true;
    StatePtr state = m_state;
    TaskManager::GetInstance()->AddPriorityTask(
        new TaskManager::Task([state, paths] { ConvertGroup(state, paths); }));
    return;
  }
}

void LiveProjectBuilder::AddDataFrame(const DataFrame& frame, bool* copied) {
  m_state->busy = true;
  if (copied) *copied = false;
  StatePtr state = m_state;
  TaskManager::GetInstance()->AddPriorityTask(
      new TaskManager::Task([state, frame, copied](std::function<void()>& completion) {
        const auto start = std::chrono::steady_clock::now();
        bool placed = false;
        try {
          placed = PlaceFrame(state, frame, copied);
        } catch (const std::exception& e) {
          if (copied) *copied = true;
          PRINTFUNC_LOCATED(2, "Live time point not added: %s", e.what());
        }
        state->lastFrameSeconds =
            std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
        state->busy = false;
        if (!placed) return;
        {
          std::lock_guard<std::mutex> lock(state->driverMutex);
          if (!state->octreeDriver) return;
        }
        // The renderer streams the new voxels: its cached blocks go (on the frame thread).
        completion = [state] {
          std::lock_guard<std::mutex> lock(state->driverMutex);
          if (state->octreeDriver) state->octreeDriver->ClearCache();
        };
      }));
}
