#include "taskmanager/taskmanager.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <exception>

#include "platform/processorcount.h"
#include "printfunc.h"
#include "qfframework/qfprofiler.h"

namespace {

unsigned CurrentThreadId() {
  return static_cast<unsigned>(gettid());
}

// A worker's tasks are background work: the calling thread marks itself as a batch thread,
// which keeps its full share of the processors but, when woken by a new task, waits for the
// scheduler's tick instead of taking the processor from the thread that woke it (the frame
// thread handing off a mesh's collision build paid milliseconds for that on a busy machine).
// Threads and programs a task starts inherit the policy: they are background work as well.
void MarkBackgroundThread() {
  sched_param param{};
  param.sched_priority = 0;
  sched_setscheduler(0, SCHED_BATCH, &param);
}

// Runs `call`; an exception is logged as an error and swallowed, so it never ends a worker
// or the frame loop. Returns false when it threw.
template <typename Call>
bool RunLogged(const char* what, Call&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    PrintFunc(2, "%s threw an exception: %s", what, e.what());
  } catch (...) {
    PrintFunc(2, "%s threw an exception", what);
  }
  PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

template <typename T>
void DeleteAll(std::list<T*>& items) {
  for (T* item : items) delete item;
  items.clear();
}

}  // namespace

// ---- Task ----------------------------------------------------------------------------

TaskManager::Task::Task(std::function<void(std::function<void()>&)>&& w) : work(std::move(w)) {}

void TaskManager::Task::Run() {
  work(completion);
}

void TaskManager::Task::RunCompletion() {
  if (completion) completion();
}

bool TaskManager::Task::HasCompletion() const {
  return static_cast<bool>(completion);
}

// ---- TaskManager ---------------------------------------------------------------------

unsigned TaskManager::WorkerCountFor(unsigned hardwareThreads) {
  return hardwareThreads > 1 ? hardwareThreads - 1 : 1;
}

TaskManager::TaskManager() : TaskManager(Platform::UsableProcessorCount()) {}

TaskManager::TaskManager(unsigned hardwareThreads) {
  StartWorkers(WorkerCountFor(hardwareThreads));
}

TaskManager::~TaskManager() {
  StopWorkers();
  // Whatever was left for the frame thread or queued on a stopped pool is dropped.
  DeleteAll(m_queue);
  DeleteAll(m_completions);
  DeleteAll(m_mainThreadFunctions);
}

TaskManager* TaskManager::GetInstance() {
  static TaskManager instance;
  return &instance;
}

void TaskManager::AddTask(Task* task) {
  if (m_stop) {
    delete task;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(task);
  }
  m_workAvailable.notify_one();
}

void TaskManager::AddPriorityTask(Task* task) {
  if (m_stop) {
    delete task;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_front(task);
  }
  m_workAvailable.notify_one();
}

void TaskManager::AddMainThreadTask(std::function<void()>* function) {
  std::lock_guard<std::mutex> lock(m_mainThreadLock);
  m_mainThreadFunctions.push_back(function);
}

void TaskManager::RunCompletionLogged(Task* task) {
  RunLogged("A task's completion", [task] { task->RunCompletion(); });
}

void TaskManager::RunFunctionLogged(std::function<void()>* function) {
  RunLogged("A frame-thread function", [function] { (*function)(); });
}

void TaskManager::Update() {
  // Each list is taken whole under its lock and run unlocked, so an item may post more
  // work to this pool; what it posts to the list being run waits for the next Update.
  std::list<Task*> completions;
  {
    std::lock_guard<std::mutex> lock(m_completionLock);
    completions.swap(m_completions);
  }
  for (Task* task : completions) {
    RunCompletionLogged(task);
    delete task;
  }
  std::list<std::function<void()>*> functions;
  {
    std::lock_guard<std::mutex> lock(m_mainThreadLock);
    functions.swap(m_mainThreadFunctions);
  }
  for (std::function<void()>* function : functions) {
    RunFunctionLogged(function);
    delete function;
  }
}

bool TaskManager::IdleLocked() const {
  // A pool without workers never drains its queue: waiting there would never end.
  return (m_queue.empty() && m_activeWorkers == 0) || m_stop || m_workers.empty();
}

void TaskManager::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(m_queueLock);
  m_progress.wait(lock, [this] { return IdleLocked(); });
}

bool TaskManager::WaitUntilIdleFor(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_queueLock);
  return m_progress.wait_for(lock, bound, [this] { return IdleLocked(); });
}

void TaskManager::StartWorkers(unsigned count) {
  std::lock_guard<std::mutex> serial(m_workersLock);
  std::unique_lock<std::mutex> lock(m_queueLock);
  if (!m_workers.empty()) {
    m_progress.wait(lock, [this] { return (m_queue.empty() && m_activeWorkers == 0) || m_stop; });
  }
  StopWorkersLocked(lock);
  m_activeWorkers = 0;
  count = std::max(count, 1u);
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    m_workers.push_back(std::move(worker));
    raw->thread = std::thread(&TaskManager::WorkerLoop, this, raw);
  }
  // Each worker records its id first thing; wait for all, so GetThreadIds is complete.
  m_progress.wait(lock, [this] {
    return std::all_of(m_workers.begin(), m_workers.end(),
                       [](const std::unique_ptr<Worker>& w) { return w->id != 0; });
  });
  if (!m_queue.empty()) m_workAvailable.notify_all();
}

void TaskManager::StopWorkers() {
  std::lock_guard<std::mutex> serial(m_workersLock);
  std::unique_lock<std::mutex> lock(m_queueLock);
  StopWorkersLocked(lock);
}

// Called with the queue lock held; returns with it held.
void TaskManager::StopWorkersLocked(std::unique_lock<std::mutex>& lock) {
  if (m_workers.empty()) return;
  std::list<Task*> dropped;
  dropped.splice(dropped.end(), m_queue);
  m_stop = true;
  m_workAvailable.notify_all();
  std::vector<std::unique_ptr<Worker>> workers = std::move(m_workers);
  m_workers.clear();
  lock.unlock();
  {
    std::lock_guard<std::mutex> completionLock(m_completionLock);
    dropped.splice(dropped.end(), m_completions);
  }
  DeleteAll(dropped);
  for (auto& worker : workers) {
    m_workAvailable.notify_all();
    worker->thread.join();  // from a worker itself: std::system_error (deadlock)
  }
  workers.clear();
  lock.lock();
  m_stop = false;
}

void TaskManager::ClearQueue() {
  std::list<Task*> dropped;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    dropped.swap(m_queue);
  }
  m_workAvailable.notify_all();
  m_progress.notify_all();
  DeleteAll(dropped);
}

std::vector<unsigned> TaskManager::GetThreadIds() const {
  std::lock_guard<std::mutex> lock(m_queueLock);
  std::vector<unsigned> ids;
  for (const auto& worker : m_workers) ids.push_back(worker->id);
  return ids;
}

bool TaskManager::IsWorkerThread() const {
  const std::vector<unsigned> ids = GetThreadIds();
  return std::find(ids.begin(), ids.end(), CurrentThreadId()) != ids.end();
}

void TaskManager::WorkerLoop(Worker* self) {
  MarkBackgroundThread();
  const unsigned id = CurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    self->id = id;
  }
  m_progress.notify_all();

  Profiler& profiler = Profiler::GetInstance();
  while (!m_stop) {
    Task* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_queueLock);
      while (true) {
        if (!m_queue.empty()) {
          ++m_activeWorkers;
          task = m_queue.front();
          m_queue.pop_front();
          break;
        }
        if (m_stop) break;
        m_progress.notify_all();
        m_workAvailable.wait(lock);
      }
    }
    if (!task) break;
    if (m_stop) {
      // Taken but not run: the pool is going away.
      {
        std::lock_guard<std::mutex> lock(m_queueLock);
        --m_activeWorkers;
        assert(m_activeWorkers >= 0);
      }
      m_progress.notify_all();
      delete task;
      break;
    }

    profiler.SetThreadState(id, Profiler::Working);
    bool ran = RunLogged("A task", [task] { task->Run(); });
    profiler.SetThreadState(id, Profiler::Waiting);

    // The completion is handed over before the worker counts as idle, so whoever waited for
    // the pool to be idle finds it in the next Update.
    if (ran && task->HasCompletion() && !m_stop) {
      std::lock_guard<std::mutex> lock(m_completionLock);
      m_completions.push_back(task);
    } else {
      delete task;
    }
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      --m_activeWorkers;
      assert(m_activeWorkers >= 0);
    }
    m_progress.notify_all();
  }
  m_progress.notify_all();
}

// ---- SteppedTaskManager --------------------------------------------------------------

void SteppedTaskManager::Update() {
  Task* task = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_completionLock);
    if (!m_completions.empty()) {
      task = m_completions.front();
      m_completions.pop_front();
    }
  }
  if (task) {
    RunCompletionLogged(task);
    delete task;
  }
  std::function<void()>* function = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mainThreadLock);
    if (!m_mainThreadFunctions.empty()) {
      function = m_mainThreadFunctions.front();
      m_mainThreadFunctions.pop_front();
    }
  }
  if (function) {
    RunFunctionLogged(function);
    delete function;
  }
}

// ---- SerialTaskQueue -----------------------------------------------------------------

SerialTaskQueue::SerialTaskQueue() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_worker = std::make_unique<std::thread>(&SerialTaskQueue::WorkerLoop, this);
  m_progress.wait(lock, [this] { return m_workerId != 0; });
}

SerialTaskQueue::~SerialTaskQueue() {
  Stop();
  std::lock_guard<std::mutex> lock(m_lock);
  DeleteAll(m_queue);
}

void SerialTaskQueue::AddTask(std::function<void()>* item) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_stop && m_worker) {
      m_queue.push_back(item);
      item = nullptr;
    }
  }
  if (item) {
    delete item;  // stopped: nobody would ever run it
    return;
  }
  m_workAvailable.notify_one();
}

void SerialTaskQueue::Stop() {
  std::list<std::function<void()>*> dropped;
  std::unique_ptr<std::thread> worker;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_worker) return;
    dropped.swap(m_queue);
    m_stop = true;
    m_workAvailable.notify_all();
    m_progress.notify_all();
    // On the worker itself: it ends after its current item; the stop flag stays set.
    if (m_worker->get_id() == std::this_thread::get_id()) {
      worker = nullptr;
    } else {
      worker = std::move(m_worker);
    }
  }
  DeleteAll(dropped);
  if (!worker) return;
  m_workAvailable.notify_all();
  worker->join();
  std::lock_guard<std::mutex> lock(m_lock);
  m_stop = false;
}

void SerialTaskQueue::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_progress.wait(lock, [this] { return IdleLocked(); });
}

bool SerialTaskQueue::WaitUntilIdleFor(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_progress.wait_for(lock, bound, [this] { return IdleLocked(); });
}

bool SerialTaskQueue::IdleLocked() const {
  return (m_queue.empty() && !m_busy) || m_stop || !m_worker;
}

std::vector<unsigned> SerialTaskQueue::GetThreadIds() const {
  return {m_workerId.load()};
}

bool SerialTaskQueue::IsWorkerThread() const {
  return m_workerId.load() == CurrentThreadId();
}

void SerialTaskQueue::WorkerLoop() {
  const unsigned id = CurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_workerId = id;
  }
  m_progress.notify_all();

  Profiler& profiler = Profiler::GetInstance();
  while (!m_stop) {
    std::function<void()>* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      while (true) {
        if (!m_queue.empty()) {
          item = m_queue.front();
          m_queue.pop_front();
          m_busy = true;
          break;
        }
        if (m_stop) break;
        m_progress.notify_all();
        m_workAvailable.wait(lock);
      }
    }
    if (!item) break;
    if (!m_stop) {
      profiler.SetThreadState(id, Profiler::Working);
      RunLogged("A serial task", [item] { (*item)(); });
      profiler.SetThreadState(id, Profiler::Waiting);
    }
    delete item;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_busy = false;
    }
    m_progress.notify_all();
  }
  m_progress.notify_all();
}
