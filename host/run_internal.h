#pragma once
// The start-up road with its parts made replaceable, so that tests drive the
// real road with a context builder, setup hook or thread stack of their own.

#include <cstddef>
#include <functional>
#include <string_view>

#include "config/settings/context.h"
#include "shell/app.h"

namespace host {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;
inline constexpr std::string_view CONTEXT_THREAD_NAME = "generated hostapp context creation";

struct RunParts {
  std::function<config::ApplicationContext()> build_context;
  shell::SetupHook setup_hook;
  std::size_t context_thread_stack_size = CONTEXT_THREAD_STACK_SIZE;
};

// The parts `run` uses: build_application_context, install_app_menu, 8 MiB.
RunParts real_run_parts();

// Steps 1 to 4: the builder with the setup hook, the dialog, fs and opener
// facilities in this order, and dispatch_command as the command handler.
shell::AppBuilder assemble_builder(shell::SetupHook setup_hook);

// The whole road: assemble, build the context on its own thread, build the
// application and run it. Never returns.
[[noreturn]] void run_with(RunParts parts);

}  // namespace host
