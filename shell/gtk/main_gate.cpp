// The main thread's wait in a dialog, and the work held back meanwhile.

#include "shell/gtk/main_gate.h"

#include <deque>
#include <utility>

#include "shell/task.h"

namespace shell {

namespace {

int waiting_depth = 0;  // main thread only
std::deque<std::function<void()>> held_back;

void run_held_back() {
  while (waiting_depth == 0 && !held_back.empty()) {
    auto fn = std::move(held_back.front());
    held_back.pop_front();
    fn();
  }
}

}  // namespace

void run_when_main_thread_free(std::function<void()> fn) {
  if (!on_main_thread()) {
    post_to_main([fn = std::move(fn)]() mutable { run_when_main_thread_free(std::move(fn)); });
    return;
  }
  if (waiting_depth > 0 || !held_back.empty()) {
    held_back.push_back(std::move(fn));
    return;
  }
  fn();
}

MainThreadWait::MainThreadWait() { ++waiting_depth; }

MainThreadWait::~MainThreadWait() {
  --waiting_depth;
  // What came meanwhile runs after the caller has had its answer.
  if (waiting_depth == 0 && !held_back.empty()) post_to_main(run_held_back);
}

}  // namespace shell
