#pragma once
// While a dialog makes the main thread wait (the terms dialog), the shell
// handles no page call and starts no other dialog: such work is held back and
// runs, in the order it came, once the dialog has closed. Plain C++.

#include <functional>

namespace shell {

// True on the main thread while it waits in such a dialog.
bool main_thread_waiting_in_dialog();

// Runs fn on the main thread: at once when called there and no dialog holds
// it, after the dialog otherwise, and posted when called from another thread.
void run_when_main_thread_free(std::function<void()> fn);

}  // namespace shell
