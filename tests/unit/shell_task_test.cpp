// The task runtime and the hand-off to the main thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <glib.h>

#include "main_loop.h"
#include "shell/gtk/application.h"
#include "shell/task.h"

namespace {

using namespace std::chrono_literals;

template <typename Done>
bool iterate_until(Done done, std::chrono::milliseconds limit = 5000ms) {
  return test_loop::iterate_until(done, limit);
}

TEST(TaskRuntime, TasksRunOnNamedWorkerThreads) {
  shell::record_main_thread();
  std::string name;
  bool on_main = true;
  shell::spawn_task([&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    on_main = shell::on_main_thread();
  }).wait();
  EXPECT_THAT(name, ::testing::StartsWith("hostapp-worker-"));
  EXPECT_FALSE(on_main);
  EXPECT_TRUE(shell::on_main_thread());
}

TEST(TaskRuntime, PostedWorkRunsOnTheMainThreadInOrder) {
  shell::record_main_thread();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> off_main{0};
  shell::spawn_task([&] {
    for (int i = 1; i <= 3; ++i)
      shell::post_to_main([&, i] {
        if (!shell::on_main_thread()) ++off_main;
        std::lock_guard lock(mutex);
        order.push_back(i);
      });
  });
  ASSERT_TRUE(iterate_until([&] {
    std::lock_guard lock(mutex);
    return order.size() == 3;
  }));
  EXPECT_THAT(order, ::testing::ElementsAre(1, 2, 3));
  EXPECT_EQ(off_main, 0);
}

TEST(TaskRuntime, InvokeOnMainWaitsFromAWorkerAndRunsInlineOnMain) {
  shell::record_main_thread();
  std::atomic<int> from_worker{0};
  shell::spawn_task([&] { from_worker = shell::invoke_on_main([] { return shell::on_main_thread() ? 42 : -1; }); });
  ASSERT_TRUE(iterate_until([&] { return from_worker != 0; }));
  EXPECT_EQ(from_worker, 42);

  // On the main thread it must not wait for the loop, which is not running.
  EXPECT_EQ(shell::invoke_on_main([] { return 7; }), 7);
}

// Tasks that wait (for a dialog, say) inside a BlockingScope do not use up
// the workers: far more of them than there are workers all start, and a task
// that does not wait still runs while they all wait.
TEST(TaskRuntime, WaitingTasksAllStartAndOthersStillRun) {
  shell::record_main_thread();
  constexpr int kWaiting = 12;
  struct Shared {
    std::atomic<int> started{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  };
  auto shared = std::make_shared<Shared>();
  // Whatever the outcome, no task is left waiting for ever.
  struct Release {
    std::shared_ptr<Shared> shared;
    ~Release() { shared->release.set_value(); }
  } release{shared};

  for (int i = 0; i < kWaiting; ++i)
    shell::spawn_task([shared] {
      ++shared->started;
      shell::BlockingScope blocked;
      shared->released.wait();
    });
  ASSERT_TRUE(iterate_until([&] { return shared->started == kWaiting; })) << shared->started << " started";

  auto ran = std::make_shared<std::atomic<bool>>(false);
  shell::spawn_task([ran] { *ran = true; });
  EXPECT_TRUE(iterate_until([&] { return ran->load(); }));
}

// A command's work on a worker answers its call whatever escapes it, and the
// process and the workers go on.
TEST(TaskRuntime, CommandWorkThatThrowsIsAnsweredWithAnError) {
  shell::record_main_thread();
  struct Case {
    const char* what;
    std::function<void(const shell::CommandResponder&)> work;
    bool ok;
    std::string answer;
  };
  const Case cases[] = {
      {"memory runs out", [](const auto&) { throw std::bad_alloc(); }, false,
       "\"command read_file failed: std::bad_alloc\""},
      {"not a standard exception", [](const auto&) { throw 7; }, false, "\"command read_file failed\""},
      {"throws after answering", [](const auto& responder) {
         responder.respond(shell::CommandReply::success("done"));
         throw std::runtime_error("late");
       }, true, "\"done\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto replies = std::make_shared<std::vector<shell::CommandReply>>();
    auto mutex = std::make_shared<std::mutex>();
    shell::CommandResponder responder([replies, mutex](shell::CommandReply reply) {
      std::lock_guard lock(*mutex);
      replies->push_back(std::move(reply));
    });
    shell::spawn_command_task("read_file", responder, [responder, work = c.work] { work(responder); }).wait();
    std::lock_guard lock(*mutex);
    ASSERT_EQ(replies->size(), 1u);
    EXPECT_EQ(replies->front().ok, c.ok);
    EXPECT_EQ(replies->front().json, c.answer);
  }
  auto ran = std::make_shared<std::atomic<bool>>(false);
  shell::spawn_task([ran] { *ran = true; }).wait();
  EXPECT_TRUE(*ran);
}

}  // namespace
