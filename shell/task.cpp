#include "shell/task.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "shell/app_internal.h"
#include "shell/thread_name.h"

namespace shell {

void set_current_thread_name(std::string_view name) {
  std::string prefix(name.substr(0, std::min(name.size(), SYSTEM_THREAD_NAME_MAX)));
  // Do not leave half of a multi-byte character at the end.
  if (prefix.size() < name.size())
    while (!prefix.empty() && (static_cast<unsigned char>(name[prefix.size()]) & 0xC0) == 0x80)
      prefix.pop_back();
  pthread_setname_np(pthread_self(), prefix.c_str());
}

namespace {

std::atomic<std::thread::id> main_thread{};

// A fixed pool of worker threads that take tasks in order. The threads live
// for the rest of the process; a task that is still running when the process
// ends simply stops with it.
class WorkerPool {
 public:
  static constexpr int kWorkers = 4;

  static WorkerPool& instance() {
    // Never destroyed: worker threads may still be waiting at exit.
    static WorkerPool* pool = new WorkerPool;
    return *pool;
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  WorkerPool() {
    for (int i = 1; i <= kWorkers; ++i) {
      std::thread([this, name = "hostapp-worker-" + std::to_string(i)] {
        set_current_thread_name(name);
        work();
      }).detach();
    }
  }

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

void record_main_thread() { main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_thread.load() == std::this_thread::get_id(); }

TaskHandle spawn_task(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> future = done->get_future().share();
  WorkerPool::instance().push([fn = std::move(fn), done]() mutable {
    // An exception escaping a task is a programming error; it ends the
    // process like one escaping any thread would.
    fn();
    done->set_value();
  });
  return TaskHandle(std::move(future));
}

void post_to_main(std::function<void()> fn) {
  using Fn = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

}  // namespace shell
