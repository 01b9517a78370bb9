// ElastixRegistration: aligns up to four image series and writes them as 16-bit files.
//
// The first series added is the fixed image; each further one is registered onto it (the
// translation, affine and B-spline stages of elastix, platform/registration/) and resampled
// onto its grid. `WriteRegisteredFiles` then writes every series, as 16-bit unsigned values
// rescaled to 0 ... 65535, to its target path: the fixed one unchanged in geometry (a signed
// 16-bit fixed image first moved into the unsigned range), the others registered. The work
// runs as one task on the shared task pool; the host polls `GetProgress` until it is 1:
// 0.1 once the fixed image is written, then 0.9 / (n - 1) per registered series.
// Files are written under a temporary name beside the target and renamed.
//
// Failures inside the task are logged ("Image registration failed: %s", or "Image
// registration is not available: the elastix program is missing"), the progress still
// reaches 1 and `GetFailed` turns true. While a task runs, adding series and starting
// another write are refused. The destructor cancels a running task (ending its elastix
// process) and waits for it.
// Thread safety: every operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registration/registration.h"

class ElastixRegistration {
 public:
  ElastixRegistration();
  ~ElastixRegistration();
  ElastixRegistration(const ElastixRegistration&) = delete;
  ElastixRegistration& operator=(const ElastixRegistration&) = delete;

  // Reads one series (its files in the given order) and appends it. False, logged, when
  // four are held already, the files cannot be read, or a write is running.
  bool AddImageSeries(const std::vector<std::string>& fileNames);
  // With one target path per held series: resets the progress to 0, starts the task and
  // returns true at once. Otherwise false (logged) and no task starts.
  bool WriteRegisteredFiles(const std::vector<std::string>& targetPaths);
  // 0 ... 1; 1 once the last write ended, well or not.
  float GetProgress();
  // True when the last write ended with a failure.
  bool GetFailed();

  // Called with each new progress value, on the thread that sets it (for tests).
  void SetProgressObserver(std::function<void(float)> observer);

 private:
  void Register(const std::vector<std::string>& paths);
  void SetProgress(float progress);
  void AddProgress(float step);

  struct TaskLife;

  std::vector<Platform::Registration::Image> m_images;
  float m_progress = 0.0f;
  std::mutex m_mutex;  // guards everything below and m_progress
  bool m_running = false;
  bool m_failed = false;
  std::shared_ptr<Platform::Registration::Run> m_run;
  std::function<void(float)> m_observer;
  std::shared_ptr<TaskLife> m_life;
};
