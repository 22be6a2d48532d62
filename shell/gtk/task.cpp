#include "shell/task.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <glib.h>

#include "shell/gtk/application.h"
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

// Set on the pool's own threads; a BlockingScope counts only there, and only
// the outermost one of a thread.
thread_local bool on_worker = false;
thread_local bool in_blocking_scope = false;

// Worker threads that take tasks in order. At most kWorkers of them run tasks
// at once, but a worker inside a BlockingScope is not counted: while it
// waits, another worker is started for the tasks that would otherwise wait
// behind it. Workers beyond kWorkers end once they have been idle for
// kLinger. Workers are detached; a task still running when the process ends
// simply stops with it.
class WorkerPool {
 public:
  static constexpr int kWorkers = 4;
  static constexpr auto kLinger = std::chrono::seconds(10);

  static WorkerPool& instance() {
    // Never destroyed: worker threads may still be waiting at exit.
    static WorkerPool* pool = new WorkerPool;
    return *pool;
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      start_worker_if_short();
    }
    ready_.notify_one();
  }

  void begin_blocking() {
    std::lock_guard lock(mutex_);
    ++blocked_;
    start_worker_if_short();
  }

  void end_blocking() {
    std::lock_guard lock(mutex_);
    --blocked_;
  }

 private:
  int counted_workers() const { return threads_ - blocked_; }

  // With mutex_ held: starts a worker when queued tasks outnumber the idle
  // workers and fewer than kWorkers are counted.
  void start_worker_if_short() {
    if (tasks_.size() <= static_cast<std::size_t>(idle_) || counted_workers() >= kWorkers) return;
    try {
      std::thread([this, name = "hostapp-worker-" + std::to_string(++started_)] {
        on_worker = true;
        set_current_thread_name(name);
        work();
      }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // No thread to be had: the task waits for a worker that is there. With
      // none at all it would wait for ever, which is worse than stopping.
      if (threads_ == 0) throw;
    }
  }

  // Waits for a task; false when this worker is one too many and has been
  // idle for kLinger.
  bool wait_for_task(std::unique_lock<std::mutex>& lock) {
    while (tasks_.empty()) {
      if (counted_workers() <= kWorkers) {
        ready_.wait(lock);
      } else if (ready_.wait_for(lock, kLinger) == std::cv_status::timeout && tasks_.empty() &&
                 counted_workers() > kWorkers) {
        return false;
      }
    }
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool have_task = wait_for_task(lock);
      --idle_;
      if (!have_task) {
        --threads_;
        return;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task holds is released outside the lock
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  int threads_ = 0;  // workers alive
  int idle_ = 0;     // workers waiting for a task
  int blocked_ = 0;  // workers inside a BlockingScope
  int started_ = 0;  // for the names
};

}  // namespace

BlockingScope::BlockingScope() : counted_(on_worker && !in_blocking_scope) {
  if (!counted_) return;
  in_blocking_scope = true;
  WorkerPool::instance().begin_blocking();
}

BlockingScope::~BlockingScope() {
  if (!counted_) return;
  WorkerPool::instance().end_blocking();
  in_blocking_scope = false;
}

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

TaskHandle spawn_command_task(std::string name, CommandResponder responder, std::function<void()> work) {
  return spawn_task([name = std::move(name), responder = std::move(responder), work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      responder.respond(CommandReply::failure("command " + name + " failed: " + e.what()));
    } catch (...) {
      responder.respond(CommandReply::failure("command " + name + " failed"));
    }
  });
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
