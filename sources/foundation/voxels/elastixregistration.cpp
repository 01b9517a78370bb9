#include "foundation/voxels/elastixregistration.h"

#include <exception>

#include "printfunc.h"
#include "taskmanager/taskmanager.h"

namespace Reg = Platform::Registration;

// Whether the task of a write still exists. Shared with the task, which may outlive the
// moment the registration sees the write ended.
struct ElastixRegistration::TaskLife {
  std::mutex mutex;
  std::condition_variable gone;
  bool alive = false;
};

namespace {

// Runs `end` when the task is destroyed, whether it ran or the pool dropped it unrun.
class TaskEnd {
 public:
  explicit TaskEnd(std::function<void()> end) : m_end(std::move(end)) {}
  ~TaskEnd() { m_end(); }
  TaskEnd(const TaskEnd&) = delete;
  TaskEnd& operator=(const TaskEnd&) = delete;

 private:
  std::function<void()> m_end;
};

}  // namespace

ElastixRegistration::ElastixRegistration() : m_life(std::make_shared<TaskLife>()) {}

ElastixRegistration::~ElastixRegistration() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running && m_run) m_run->Cancel();
  }
  std::unique_lock<std::mutex> lock(m_life->mutex);
  m_life->gone.wait(lock, [this] { return !m_life->alive; });
}

bool ElastixRegistration::AddImageSeries(const std::vector<std::string>& fileNames) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
      PRINTFUNC_LOCATED(2, "Image registration is running");
      return false;
    }
    if (m_images.size() >= 4) {
      PRINTFUNC_LOCATED(2, "Cannot register more than four images.");
      return false;
    }
  }
  Reg::Image image;
  try {
    image = Reg::ReadSeries(fileNames);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "Image registration cannot read the series: %s", e.what());
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running || m_images.size() >= 4) {
    PRINTFUNC_LOCATED(
        2, m_running ? "Image registration is running" : "Cannot register more than four images.");
    return false;
  }
  m_images.push_back(image);
  return true;
}

bool ElastixRegistration::WriteRegisteredFiles(const std::vector<std::string>& targetPaths) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
      PRINTFUNC_LOCATED(2, "Image registration is running");
      return false;
    }
    if (targetPaths.size() != m_images.size() || m_images.empty()) {
      PRINTFUNC_LOCATED(2,
                        "Number of target paths given for registration must match number of "
                        "images for registration.");
      return false;
    }
    m_running = true;
    m_failed = false;
    m_run = std::make_shared<Reg::Run>();
  }
  SetProgress(0.0f);
  {
    std::lock_guard<std::mutex> lock(m_life->mutex);
    m_life->alive = true;
  }
  // The registration waits in its destructor until `alive` is cleared, so `this` is valid
  // here until then.
  auto end = std::make_shared<TaskEnd>([this, life = m_life] {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_running) {  // dropped unrun
        m_running = false;
        m_failed = true;
        m_progress = 1.0f;
      }
    }
    std::lock_guard<std::mutex> lock(life->mutex);
    life->alive = false;
    life->gone.notify_all();
  });
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([this, targetPaths, end] { Register(targetPaths); }));
  return true;
}

void ElastixRegistration::Register(const std::vector<std::string>& paths) {
  std::shared_ptr<Reg::Run> run;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    run = m_run;
  }
  // The images cannot change while the task runs: adding is refused until it ends.
  try {
    const size_t n = m_images.size();
    const Reg::Image& fixed = m_images[0];
    // The fixed image is shifted on a copy, so a later write starts from the stored values.
    Reg::Image output = fixed;
    if (fixed.GetPixelType() == Reg::Image::PixelType::Int16) {
      output = Reg::Rescale(Reg::Cast(Reg::ShiftSigned(fixed)), 0.0, 65535.0);
    } else {
      // Stored as floats, a 16-bit unsigned image needs the cast as well; it changes none of
      // its values.
      output = Reg::Cast(Reg::Rescale(fixed, 0.0, 65535.0));
    }
    Reg::Write(output, paths[0]);
    AddProgress(0.1f);

    for (size_t i = 1; i < n; ++i) {
      const Reg::Image registered = Reg::Register(fixed, m_images[i], *run);
      Reg::Write(Reg::Cast(Reg::Rescale(registered, 0.0, 65535.0)), paths[i]);
      if (i + 1 == n) {
        SetProgress(1.0f);  // exactly, whatever the sum of the steps rounds to
      } else {
        AddProgress(0.9f / float(n - 1));
      }
    }
  } catch (const Reg::Unavailable&) {
    PRINTFUNC_LOCATED(2, "Image registration is not available: the elastix program is missing");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "Image registration failed: %s", e.what());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
  }
  // A failure ends the write early: the progress still reaches 1 (a success is there).
  std::function<void(float)> observer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_progress < 1.0f) observer = m_observer;
    m_progress = 1.0f;
    m_running = false;
  }
  if (observer) observer(1.0f);
}

float ElastixRegistration::GetProgress() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_progress;
}

bool ElastixRegistration::GetFailed() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

void ElastixRegistration::SetProgressObserver(std::function<void(float)> observer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_observer = std::move(observer);
}

void ElastixRegistration::SetProgress(float progress) {
  std::function<void(float)> observer;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress = progress;
    observer = m_observer;
  }
  if (observer) observer(progress);
}

void ElastixRegistration::AddProgress(float step) {
  float progress;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    progress = m_progress + step;
  }
  SetProgress(progress);
}
