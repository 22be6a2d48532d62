#pragma once
// Runs the default main context of a test until a condition holds.

#include <glib.h>

#include <chrono>
#include <thread>

namespace test_loop {

// Dispatches everything pending, again and again, until done() or the time
// limit; false when the limit came first.
template <typename Done>
bool iterate_until(Done done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_loop
