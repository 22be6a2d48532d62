#pragma once

namespace host {

// The program's entry point: calls run and nothing else.
[[noreturn]] void app_entry();

// Assembles the application and hands the main thread to the event loop.
[[noreturn]] void run();

}  // namespace host
