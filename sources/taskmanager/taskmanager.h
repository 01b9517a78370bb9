// The engine's worker pools.
//
// `TaskManager` is a pool of worker threads over one first-in first-out queue of tasks.
// A task's work runs on a worker and may set the task's completion, which then runs on
// the frame thread in the pool's `Update`; any thread may also post a plain function for
// the frame thread. One shared pool (`GetInstance`) serves the program; owners that need
// their own pool make one. `SteppedTaskManager` runs at most one completion and one
// frame-thread function per `Update`. `SerialTaskQueue` is a one-thread queue that runs
// its items strictly in submission order.
//
// Ownership: every queue and list owns the tasks and functions it holds (heap objects,
// handed over by pointer); a task or function dropped by a stop is destroyed unrun.
// Thread safety: adding, waiting and stopping may be called from any thread except that
// `StopWorkers`/`StartWorkers` must not run on one of the pool's own workers; `Update`
// runs on the frame thread. Exceptions never leave a worker: a throwing task is logged as
// an error and dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class TaskManager {
 public:
  // A unit of work. `work` receives the task's own completion and may set it.
  class Task {
   public:
    explicit Task(std::function<void(std::function<void()>&)>&& work);
    // A task from a plain function object (a `std::function<void()>` or a lambda without
    // arguments); it sets no completion.
    template <typename F,
              typename = std::enable_if_t<std::is_invocable_v<F&> &&
                                          !std::is_invocable_v<F&, std::function<void()>&>>>
    explicit Task(F&& plain)
        : work([f = std::decay_t<F>(std::forward<F>(plain))](std::function<void()>&) mutable {
            f();
          }) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Calls work(completion). Without a work function: std::bad_function_call.
    void Run();
    // Calls the completion when it is set.
    void RunCompletion();
    bool HasCompletion() const;

    std::function<void(std::function<void()>&)> work;
    std::function<void()> completion;
  };

  // Starts one worker fewer than the hardware threads, and at least one.
  TaskManager();
  // The same for a given hardware thread count (0 means unknown and gives one worker).
  explicit TaskManager(unsigned hardwareThreads);
  virtual ~TaskManager();
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  // The shared pool, built on first use.
  static TaskManager* GetInstance();

  // Queues at the back (AddTask) or front (AddPriorityTask) and wakes one worker. While
  // the pool is stopping the task is destroyed unrun.
  void AddTask(Task* task);
  void AddPriorityTask(Task* task);
  // Posts a function for the frame thread; the next `Update` runs it.
  void AddMainThreadTask(std::function<void()>* function);

  // On the frame thread: runs the waiting completions, then the posted functions, each in
  // the order they arrived. Items that arrive meanwhile (a function posting another) run at
  // the next call; a completion's posted function runs in this one. A throwing item is
  // logged and the rest still run.
  virtual void Update();

  // Blocks until the queue is empty and no worker runs a task, or the pool is stopping.
  // Completions are not waited for.
  void WaitUntilIdle();
  // The same, giving up after `bound`: true when the pool became idle (or is stopping, or
  // has no workers), false when the bound expired first.
  bool WaitUntilIdleFor(std::chrono::milliseconds bound);
  // Replaces the workers by `count` new ones (at least one). A pool with workers first
  // waits until it is idle.
  void StartWorkers(unsigned count);
  // Drops every queued task and waiting completion, then ends and joins every worker.
  // Functions posted for the frame thread are kept.
  void StopWorkers();
  // Drops every queued task; the workers go on.
  void ClearQueue();
  // The thread ids of the workers, in worker order.
  std::vector<unsigned> GetThreadIds() const;
  // The same, under the name the profiler registration uses.
  std::vector<unsigned> GetWorkerThreadIds() const { return GetThreadIds(); }
  // True when the calling thread is one of the workers.
  bool IsWorkerThread() const;

  // One worker fewer than `hardwareThreads`, and at least one.
  static unsigned WorkerCountFor(unsigned hardwareThreads);

 protected:
  std::mutex m_completionLock;
  std::mutex m_mainThreadLock;
  std::list<Task*> m_completions;
  std::list<std::function<void()>*> m_mainThreadFunctions;

  // Runs a completion or function, logging what it throws.
  static void RunCompletionLogged(Task* task);
  static void RunFunctionLogged(std::function<void()>* function);

 private:
  struct Worker {
    std::thread thread;
    unsigned id = 0;  // set by the worker itself when it starts
  };

  void WorkerLoop(Worker* self);
  // REQUIRES: m_queueLock is held.
  bool IdleLocked() const;
  void StopWorkersLocked(std::unique_lock<std::mutex>& queueLock);

  std::atomic<bool> m_stop{false};
  std::atomic<int> m_activeWorkers{0};
  std::list<Task*> m_queue;
  std::vector<std::unique_ptr<Worker>> m_workers;
  mutable std::mutex m_queueLock;
  std::condition_variable m_workAvailable;
  std::condition_variable m_progress;
  // Serialises StartWorkers and StopWorkers against each other.
  std::mutex m_workersLock;
};

// A pool whose `Update` runs at most one completion and then at most one posted function,
// pacing the completions one per frame.
class SteppedTaskManager : public TaskManager {
 public:
  using TaskManager::TaskManager;
  void Update() override;
};

// A queue served by exactly one worker thread: items run one after another in the order
// they were added.
class SerialTaskQueue {
 public:
  SerialTaskQueue();
  ~SerialTaskQueue();
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  // Queues the item and wakes the worker; after `Stop` the item is destroyed unrun.
  void AddTask(std::function<void()>* item);
  // Drops the queued items and ends the worker (its running item finishes first). On the
  // worker thread itself it only asks the worker to end.
  void Stop();
  // Blocks until the queue is empty and the worker is not running an item, or stopping.
  void WaitUntilIdle();
  // The same, giving up after `bound`: true when the queue became idle (or is stopping, or
  // has no worker), false when the bound expired first.
  bool WaitUntilIdleFor(std::chrono::milliseconds bound);
  // The worker's thread id.
  std::vector<unsigned> GetThreadIds() const;
  // True when the calling thread is the worker.
  bool IsWorkerThread() const;

 private:
  void WorkerLoop();
  // REQUIRES: m_lock is held.
  bool IdleLocked() const;

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_busy{false};
  std::list<std::function<void()>*> m_queue;
  std::unique_ptr<std::thread> m_worker;
  std::atomic<unsigned> m_workerId{0};
  mutable std::mutex m_lock;
  std::condition_variable m_workAvailable;
  std::condition_variable m_progress;
};
