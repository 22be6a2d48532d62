#pragma once
// The task runtime (a few worker threads, and more while some of them wait)
// and the hand-off to the main thread.

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "shell/command.h"

namespace shell {

// A started task. Releasing the handle does not wait: the task runs on.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_future<void> done) : done_(std::move(done)) {}
  void wait() const {
    if (done_.valid()) done_.wait();
  }

 private:
  std::shared_future<void> done_;
};

// Runs fn on one of the runtime's worker threads. An exception that escapes
// fn is a programming error and ends the process.
TaskHandle spawn_task(std::function<void()> fn);

// Runs the work of the command `name` on a worker, where it answers through
// responder. Should anything escape it (memory running out in a large read,
// say), the call is answered "command <name> failed: <what>", unless the work
// answered already, and the process goes on.
TaskHandle spawn_command_task(std::string name, CommandResponder responder, std::function<void()> work);

// Marks the calling worker as waiting, for as long as the scope lives, on
// something that may take any time: a dialog the user answers, another
// thread, a lock, a file that may not answer. Such a worker does not count
// as one of the runtime's workers: when no idle worker is left, another one
// is started, so a task that waits never keeps the others from running.
// Outside the runtime's workers it does nothing.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  bool counted_;
};

// True on the thread that runs the event loop.
bool on_main_thread();

// Runs fn on the main thread later (from any thread).
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread and returns its result: inline when called on
// the main thread, else posted and waited for.
template <typename F>
auto invoke_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, f = std::forward<F>(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      f();
      promise->set_value();
    } else {
      promise->set_value(f());
    }
  });
  BlockingScope waiting;
  return future.get();
}

}  // namespace shell
