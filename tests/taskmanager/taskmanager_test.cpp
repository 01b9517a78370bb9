// Worker pools: worker counts, completions on the caller's thread, stopping and restarting,
// failures, ordering, and the one-thread serial queue.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/processorcount.h"
#include "printfunc.h"
#include "qfframework/qfprofiler.h"
#include "taskmanager/taskmanager.h"

namespace {

using Task = TaskManager::Task;

std::mutex g_logMutex;
std::string g_log;

void RecordingHook(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log += buffer;
}

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = LoggingFunc.load();
    LoggingFunc = RecordingHook;
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
  }
  void TearDown() override { LoggingFunc = m_saved; }
  static std::string Log() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
  }
  LoggingFuncType m_saved = nullptr;
};

Task* Work(std::function<void()> body) {
  return new Task([body = std::move(body)](std::function<void()>&) { body(); });
}

// A task that blocks its worker until the returned promise is set.
Task* Blocker(std::shared_future<void> gate, std::atomic<int>* started = nullptr) {
  return Work([gate, started] {
    if (started) ++*started;
    gate.wait();
  });
}

void WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(condition());
}

TEST_F(TaskManagerTest, WorkerCountFollowsHardwareThreads) {
  struct Case {
    unsigned hardware, workers;
  } cases[] = {{8, 7}, {2, 1}, {1, 1}, {0, 1}};
  for (const Case& c : cases) {
    TaskManager pool(c.hardware);
    std::vector<unsigned> ids = pool.GetThreadIds();
    EXPECT_EQ(ids.size(), c.workers) << c.hardware;
    std::set<unsigned> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_EQ(distinct.count(0u), 0u);
    EXPECT_EQ(distinct.count(static_cast<unsigned>(gettid())), 0u);
  }
  EXPECT_EQ(TaskManager::GetInstance(), TaskManager::GetInstance());
  EXPECT_GE(TaskManager::GetInstance()->GetThreadIds().size(), 1u);
}

// A process held to some processors (taskset, a container's cpuset) sizes its pools by
// them, not by the machine: held to one, the default pool has one worker.
TEST_F(TaskManagerTest, TheDefaultCountFollowsTheProcessorsThisThreadMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(Platform::UsableProcessorCount(), unsigned(CPU_COUNT(&all)));
  std::thread held([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(Platform::UsableProcessorCount(), 1u);
    TaskManager pool;
    EXPECT_EQ(pool.GetThreadIds().size(), 1u);
  });
  held.join();
}

// Workers are batch threads: a task handed over wakes one without taking the processor from
// the thread that handed it over (the frame thread). The caller's own policy stays.
TEST_F(TaskManagerTest, WorkersRunAsBatchThreadsBesideTheirCaller) {
  const int callerPolicy = sched_getscheduler(0);
  TaskManager pool(3);
  const std::vector<unsigned> ids = pool.GetThreadIds();
  ASSERT_EQ(ids.size(), 2u);
  for (unsigned id : ids) EXPECT_EQ(sched_getscheduler(pid_t(id)), SCHED_BATCH) << id;
  EXPECT_EQ(sched_getscheduler(0), callerPolicy);
}

TEST_F(TaskManagerTest, CompletionRunsInTheNextUpdateOnTheCallersThread) {
  TaskManager pool(4);
  std::thread::id workThread, completionThread;
  std::atomic<int> completions{0};
  pool.AddTask(new Task([&](std::function<void()>& completion) {
    workThread = std::this_thread::get_id();
    completion = [&] {
      completionThread = std::this_thread::get_id();
      ++completions;
    };
  }));
  std::atomic<int> plain{0};
  pool.AddTask(Work([&] { ++plain; }));  // no completion: destroyed on the worker
  pool.WaitUntilIdle();
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(completions, 0);  // nothing runs before Update
  pool.Update();
  EXPECT_EQ(completions, 1);
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_EQ(completionThread, std::this_thread::get_id());
  pool.Update();
  EXPECT_EQ(completions, 1);  // ran once
}

TEST_F(TaskManagerTest, UpdateOrderAndWorkPostedDuringIt) {
  TaskManager pool(2);
  std::vector<std::string> order;
  // A completion that posts a frame-thread function: it runs in the same Update.
  pool.AddTask(new Task([&](std::function<void()>& completion) {
    completion = [&] {
      order.push_back("completion");
      pool.AddMainThreadTask(
          new std::function<void()>([&] { order.push_back("from completion"); }));
    };
  }));
  pool.WaitUntilIdle();
  pool.AddMainThreadTask(new std::function<void()>([&] {
    order.push_back("f1");
    // Posted while Update runs the functions: waits for the next Update.
    pool.AddMainThreadTask(new std::function<void()>([&] { order.push_back("next"); }));
  }));
  pool.AddMainThreadTask(new std::function<void()>([&] { throw std::runtime_error("bad job"); }));
  pool.AddMainThreadTask(new std::function<void()>([&] { order.push_back("f3"); }));
  pool.Update();
  // The completion ran first and its function joined the back of the list.
  EXPECT_EQ(order, (std::vector<std::string>{"completion", "f1", "f3", "from completion"}));
  EXPECT_NE(Log().find("E: "), std::string::npos);
  EXPECT_NE(Log().find("bad job"), std::string::npos);
  order.clear();
  pool.Update();
  EXPECT_EQ(order, (std::vector<std::string>{"next"}));
}

TEST_F(TaskManagerTest, AThrowingTaskIsLoggedAndTheNextRuns) {
  TaskManager pool(2);  // one worker: the tasks run one after the other
  std::atomic<int> ran{0};
  pool.AddTask(Work([] { throw std::runtime_error("task exploded"); }));
  pool.AddTask(new Task(nullptr));  // no work function
  pool.AddTask(Work([&] { ++ran; }));
  pool.WaitUntilIdle();
  EXPECT_EQ(ran, 1);
  EXPECT_NE(Log().find("E: A task threw an exception: task exploded"), std::string::npos) << Log();
  EXPECT_NE(Log().find("bad_function_call"), std::string::npos) << Log();
  EXPECT_EQ(pool.GetThreadIds().size(), 1u);
}

TEST_F(TaskManagerTest, PriorityTaskIsTakenNext) {
  TaskManager pool(2);  // one worker
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> started{0};
  pool.AddTask(Blocker(gate, &started));
  WaitFor([&] { return started == 1; });
  std::mutex m;
  std::vector<std::string> order;
  auto record = [&](const char* name) {
    return Work([&, name] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(name);
    });
  };
  pool.AddTask(record("A"));
  pool.AddTask(record("B"));
  pool.AddPriorityTask(record("P"));
  open.set_value();
  pool.WaitUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"P", "A", "B"}));
}

TEST_F(TaskManagerTest, StopDropsQueuedTasksAndCompletionsButKeepsFrameFunctions) {
  TaskManager pool(2);  // one worker
  std::atomic<int> completions{0}, ranQueued{0}, functions{0};
  pool.AddTask(new Task([&](std::function<void()>& c) { c = [&] { ++completions; }; }));
  pool.WaitUntilIdle();  // its completion now waits for Update
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> started{0};
  pool.AddTask(Blocker(gate, &started));
  WaitFor([&] { return started == 1; });
  for (int i = 0; i < 5; ++i) pool.AddTask(Work([&] { ++ranQueued; }));
  pool.AddMainThreadTask(new std::function<void()>([&] { ++functions; }));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    open.set_value();
  });
  pool.StopWorkers();  // the running task finishes; the queued ones are dropped
  opener.join();
  EXPECT_TRUE(pool.GetThreadIds().empty());
  pool.WaitUntilIdle();  // returns on a pool without workers
  pool.Update();
  EXPECT_EQ(ranQueued, 0);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(functions, 1);

  // Queued on the stopped pool, they all run once workers start again.
  for (int i = 0; i < 20; ++i) pool.AddTask(Work([&] { ++ranQueued; }));
  pool.StartWorkers(4);
  EXPECT_EQ(pool.GetThreadIds().size(), 4u);
  pool.WaitUntilIdle();
  EXPECT_EQ(ranQueued, 20);
}

TEST_F(TaskManagerTest, StartWorkersOnABusyPoolRunsEverythingQueued) {
  TaskManager pool(3);
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i)
    pool.AddTask(Work([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++ran;
    }));
  pool.StartWorkers(4);
  EXPECT_EQ(ran, 200);  // it waited for the queue to drain before replacing the workers
  EXPECT_EQ(pool.GetThreadIds().size(), 4u);
  pool.AddTask(Work([&] { ++ran; }));
  pool.WaitUntilIdle();
  EXPECT_EQ(ran, 201);
  pool.StartWorkers(0);  // never fewer than one worker
  EXPECT_EQ(pool.GetThreadIds().size(), 1u);
}

TEST_F(TaskManagerTest, ClearQueueDropsWaitingTasksOnly) {
  TaskManager pool(2);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> started{0}, ran{0};
  pool.AddTask(Blocker(gate, &started));
  WaitFor([&] { return started == 1; });
  for (int i = 0; i < 3; ++i) pool.AddTask(Work([&] { ++ran; }));
  pool.ClearQueue();
  open.set_value();
  pool.WaitUntilIdle();
  EXPECT_EQ(ran, 0);
  pool.AddTask(Work([&] { ++ran; }));
  pool.WaitUntilIdle();
  EXPECT_EQ(ran, 1);
}

TEST_F(TaskManagerTest, WorkersReportTheirStateToTheProfiler) {
  TaskManager pool(2);
  unsigned id = pool.GetThreadIds().at(0);
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> started{0};
  pool.AddTask(Blocker(gate, &started));
  WaitFor([&] { return started == 1; });
  EXPECT_EQ(Profiler::GetInstance().GetThreadStates()[id], Profiler::Working);
  open.set_value();
  pool.WaitUntilIdle();
  EXPECT_EQ(Profiler::GetInstance().GetThreadStates()[id], Profiler::Waiting);
}

TEST_F(TaskManagerTest, SteppedPoolRunsOneCompletionAndOneFunctionPerUpdate) {
  SteppedTaskManager pool(2);
  std::vector<std::string> order;
  for (const char* name : {"c1", "c2"})
    pool.AddTask(new Task(
        [&, name](std::function<void()>& c) { c = [&, name] { order.push_back(name); }; }));
  pool.WaitUntilIdle();
  for (const char* name : {"f1", "f2"})
    pool.AddMainThreadTask(new std::function<void()>([&, name] { order.push_back(name); }));
  pool.Update();
  EXPECT_EQ(order, (std::vector<std::string>{"c1", "f1"}));
  pool.Update();
  pool.Update();
  EXPECT_EQ(order, (std::vector<std::string>{"c1", "f1", "c2", "f2"}));
}

TEST_F(TaskManagerTest, SerialQueueKeepsOrderAndStops) {
  SerialTaskQueue queue;
  ASSERT_EQ(queue.GetThreadIds().size(), 1u);
  EXPECT_NE(queue.GetThreadIds()[0], static_cast<unsigned>(gettid()));
  std::vector<int> seen;  // touched by the one worker only until WaitUntilIdle returns
  for (int i = 0; i < 1000; ++i)
    queue.AddTask(new std::function<void()>([&seen, i] { seen.push_back(i); }));
  queue.AddTask(new std::function<void()>([] { throw std::runtime_error("serial boom"); }));
  queue.AddTask(new std::function<void()>([&seen] { seen.push_back(1000); }));
  queue.WaitUntilIdle();
  ASSERT_EQ(seen.size(), 1001u);
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_NE(Log().find("serial boom"), std::string::npos);

  queue.Stop();
  queue.AddTask(new std::function<void()>([&seen] { seen.push_back(-1); }));  // dropped
  queue.WaitUntilIdle();
  EXPECT_EQ(seen.size(), 1001u);
}

}  // namespace

namespace {

TEST_F(TaskManagerTest, PlainFunctionTasksAndWorkerIds) {
  TaskManager pool(3);  // two workers
  std::atomic<int> ran{0};
  std::function<void()> plain = [&] { ++ran; };
  pool.AddTask(new Task(plain));
  pool.AddTask(new Task([&] { ran += 10; }));
  pool.WaitUntilIdle();
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(pool.GetWorkerThreadIds(), pool.GetThreadIds());
  EXPECT_EQ(pool.GetWorkerThreadIds().size(), 2u);
}

}  // namespace
