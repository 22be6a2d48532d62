/*
 * Starts the program: run_with assembles the application builder with its setup hook, facilities
 * and command handler, builds the application context on a thread of its own with the chosen stack
 * size and waits for that thread to end, then builds the application from the context and gives it
 * to the event loop. Any failure along the way writes a message to standard error and exits with
 * code 101.
 */
#include "host/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "config/common/os_error.h"
#include "host/dispatch.h"
#include "host/menu.h"
#include "host/run_internal.h"
#include "shell/facilities.h"
#include "shell/thread_name.h"

namespace host {

namespace {

// Ends the process with exit code 101 once the text and a newline are flushed to stderr; std::exit
// still runs exit handlers and static destructors.
[[noreturn]] void fatal(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(101);
}


// What the context thread hands back when it ends: the context, or the
// message of the error that ended it.
struct ContextThread {
  std::function<config::ApplicationContext()> build;
  std::optional<config::ApplicationContext> context;
  std::optional<std::string> fatal_error;
};

// The thread's body: an exception thrown by build is caught here and kept as text, so that the
// waiting thread can report it; a non-standard exception is kept as "unknown error".
void* context_thread_main(void* data) {
  auto& thread = *static_cast<ContextThread*>(data);
  shell::set_current_thread_name(CONTEXT_THREAD_NAME);
  try {
    thread.context.emplace(thread.build());
  } catch (const std::exception& e) {
    thread.fatal_error = e.what();
  } catch (...) {
    thread.fatal_error = "unknown error";
  }
  return nullptr;
}

// Steps 5 and 6: builds the context on a thread of its own and waits for it.
config::ApplicationContext build_context_on_thread(std::function<config::ApplicationContext()> build,
                                                   std::size_t stack_size) {
  ContextThread thread{std::move(build), std::nullopt, std::nullopt};
  pthread_attr_t attributes;
  // Each pthread call runs only if every earlier one returned 0, so error ends up holding the
  // first failing code; the attributes are destroyed whether or not the thread was created.
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t id;
    if (error == 0) error = pthread_create(&id, &attributes, context_thread_main, &thread);
    pthread_attr_destroy(&attributes);
    if (error == 0) error = pthread_join(id, nullptr);
  }
  if (error != 0) fatal("unable to create thread with 8MiB stack: " + config::os_error_text(error));
  // A thread that ended with neither a context nor an error message also ends the process.
  if (thread.fatal_error || !thread.context) {
    fatal(thread.fatal_error.value_or("unknown error") +
          "\nthe generated Hostapp `Context` panicked during creation");
  }
  return std::move(*thread.context);
}

}  // namespace

RunParts real_run_parts() {
  return RunParts{config::build_application_context, install_app_menu, CONTEXT_THREAD_STACK_SIZE};
}

shell::AppBuilder assemble_builder(shell::SetupHook setup_hook) {
  shell::AppBuilder builder;
  builder.set_setup_hook(std::move(setup_hook));
  builder.register_facility(shell::make_dialog_facility());
  builder.register_facility(shell::make_fs_facility());
  builder.register_facility(shell::make_opener_facility(true));
  builder.set_command_handler(dispatch_command);
  return builder;
}

void run_with(RunParts parts) {
  shell::AppBuilder builder = assemble_builder(std::move(parts.setup_hook));
  config::ApplicationContext context =
      build_context_on_thread(std::move(parts.build_context), parts.context_thread_stack_size);
  auto app = std::move(builder).build(std::move(context));
  if (!app) fatal("error while running hostapp application: " + app.error());
  shell::run_app(std::move(*app));
}

void app_entry() { run(); }

void run() { run_with(real_run_parts()); }

}  // namespace host
