/*
 * Builds the application and runs it on the GTK main loop. AppBuilder keeps a setup hook,
 * facilities and a command handler in its State, and build checks the settings, makes a random
 * bridge key and moves all of it into a new App, whose constructor has already made and
 * initialised the core modules. run_app names the program, opens the display, keeps the App in a
 * process-wide pointer for the exit handler and starts gtk_main. The first idle creates the
 * windows and calls the setup hook once.
 */
#include "shell/app.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "config/common/os_error.h"
#include "shell/gtk/application.h"
#include "shell/gtk/webview_window.h"
#include "shell/modules/core.h"

// Defined here, where App is a complete type, for the std::unique_ptr<App> that build returns.
void std::default_delete<shell::App>::operator()(shell::App* app) const { delete app; }

namespace shell {

// The defaults are a hook that succeeds doing nothing and a handler that answers false, so a
// builder left unset still builds.
struct AppBuilder::State {
  SetupHook setup_hook = [](App&) -> std::expected<void, std::string> { return {}; };
  std::vector<std::unique_ptr<Facility>> facilities;
  CommandHandler command_handler = [](CommandRequest) { return false; };
};

AppBuilder::AppBuilder() : state_(std::make_unique<State>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

void AppBuilder::set_setup_hook(SetupHook hook) { state_->setup_hook = std::move(hook); }

void AppBuilder::register_facility(std::unique_ptr<Facility> facility) {
  // A facility with the same id replaces the earlier one and goes to the end: registering A, B and
  // then a new A leaves B, A.
  std::erase_if(state_->facilities, [&](const auto& f) { return f->id() == facility->id(); });
  state_->facilities.push_back(std::move(facility));
}

void AppBuilder::set_command_handler(CommandHandler handler) { state_->command_handler = std::move(handler); }

const std::vector<std::unique_ptr<Facility>>& AppBuilder::facilities() const { return state_->facilities; }

namespace {

// getrandom may return fewer bytes than asked, so the loop reads until all 32 have come and
// retries on EINTR. Each byte becomes two lowercase hex digits, so 0xA7 gives "a7" and the key is
// 64 characters long.
std::expected<std::string, std::string> make_bridge_key() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return std::unexpected("random source: " + config::os_error_text(err));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 0xf];
  }
  return key;
}

}  // namespace

// The rvalue qualifier is needed because the builder's state is moved out. Two windows labelled
// "main" fail before anything is made. Facilities are initialised last, in registration order, and
// see a fully filled App.
std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(config::ApplicationContext context) && {
  std::set<std::string> labels;
  for (const auto& def : context.settings.windows)
    if (!labels.insert(def.label).second)
      return std::unexpected("duplicate window label \"" + def.label + "\"");

  auto key = make_bridge_key();
  if (!key) return std::unexpected(key.error());

  auto app = std::make_unique<App>();
  app->context = std::move(context);
  app->facilities = std::move(state_->facilities);
  app->command_handler = std::move(state_->command_handler);
  app->setup_hook = std::move(state_->setup_hook);
  app->bridge_key = std::move(*key);
  for (auto& facility : app->facilities) facility->initialize(*app);
  return app;
}

App::App() : core_modules(make_core_modules()) {
  for (auto& module : core_modules) module->initialize(*this);
}

Facility* App::facility(std::string_view id) const {
  for (const auto& f : facilities)
    if (f->id() == id) return f.get();
  return nullptr;
}

Facility* App::facility_or_module(std::string_view id) const {
  // Core modules are searched first, so a facility registered under a module's id is never reached
  // here.
  for (const auto& module : core_modules)
    if (module->id() == id) return module.get();
  return facility(id);
}

void App::at_exit(std::function<void()> step) {
  std::lock_guard lock(exit_mutex_);
  exit_steps_.push_back(std::move(step));
}

void App::run_exit_steps() {
  // The steps are taken out under the lock and run without it, so a step may call at_exit without
  // deadlock. Steps added meanwhile wait for a later call.
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(exit_mutex_);
    steps.swap(exit_steps_);
  }
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
}

Window* App::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w->label == label) return w.get();
  return nullptr;
}

Webview* App::main_webview() const { return windows.empty() ? nullptr : windows.front()->webview.get(); }

std::vector<std::string> window_labels(const App& app) {
  std::vector<std::string> labels;
  for (const auto& w : app.windows) labels.push_back(w->label);
  return labels;
}

namespace {

[[noreturn]] void fail_setup(const std::string& text) {
  std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
  std::fflush(stderr);
  // exit rather than abort, so the at_exit steps still run through run_app's handler.
  std::exit(101);
}

// The ready event: the first idle of the main loop.
gboolean on_ready(gpointer data) {
  // Windows are made in settings order, skipping those whose create is false, and the asset table
  // is prepared after them. The hook is exchanged out before it runs, so it runs at most once, and
  // G_SOURCE_REMOVE stops this idle from running again.
  App& app = *static_cast<App*>(data);
  app.automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  for (const auto& def : app.context.settings.windows) {
    if (!def.create) continue;
    if (auto created = create_window(app, def); !created) fail_setup(created.error());
  }
  app.context.asset_table.prepare();
  SetupHook hook = std::exchange(app.setup_hook, nullptr);
  if (hook)
    if (auto done = hook(app); !done) fail_setup("error encountered during setup hook: " + done.error());
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_app(std::unique_ptr<App> app) {
  record_main_thread();
  // The identifier names the program to the desktop: it is the Wayland
  // application id and, below, the class of the windows' WM_CLASS, so that
  // the desktop ties the windows to the desktop entry of the same name.
  const auto& settings = app->context.settings;
  // The executable's basename, left empty if the link cannot be read.
  if (gchar_ptr exe{g_file_read_link("/proc/self/exe", nullptr)})
    app->program_file_name = gchar_ptr(g_path_get_basename(exe.get())).get();
  if (!settings.identifier.empty()) g_set_prgname(settings.identifier.c_str());
  if (settings.display_name) g_set_application_name(settings.display_name->c_str());
  // Without a display the process ends with 101, the same code a failed setup uses.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "error while running hostapp application: cannot open display: %s\n",
                 display ? display : "");
    std::exit(101);
  }
  if (!settings.identifier.empty()) gdk_set_program_class(settings.identifier.c_str());
  // The application lives until the process ends; it is never destroyed, so
  // that no window, web view or facility outlives what it points to.
  App* owned = app.release();
  // The C library's exit handlers take no argument, so the one application
  // that runs is reached through a pointer of the process.
  static App* running = nullptr;
  running = owned;
  std::atexit([] { running->run_exit_steps(); });
  g_idle_add(on_ready, owned);
  gtk_main();
  // gtk_main returns once the loop quits, and exit then runs the registered steps through the
  // atexit handler.
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace shell
