#pragma once
// While a dialog makes the main thread wait (the terms dialog), the shell
// handles no page call and starts no other dialog: such work is held back and
// runs, in the order it came, once the dialog has closed. Plain C++.

#include <functional>

namespace shell {

// Runs fn on the main thread: at once when called there and no dialog holds
// it, after the dialog otherwise, and posted when called from another thread.
void run_when_main_thread_free(std::function<void()> fn);

// The main thread waits in such a dialog for as long as this lives (on the
// main thread). Once the outermost wait ends, what was held back runs, later
// from the main loop.
class MainThreadWait {
 public:
  MainThreadWait();
  ~MainThreadWait();
  MainThreadWait(const MainThreadWait&) = delete;
  MainThreadWait& operator=(const MainThreadWait&) = delete;
};

}  // namespace shell
