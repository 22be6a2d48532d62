#pragma once
// Application builder, application and facilities. Plain C++: no GTK types.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings/context.h"
#include "shell/command.h"

namespace shell {
class App;
}  // namespace shell

// The application is complete only inside the shell; this lets code outside it
// own one through std::unique_ptr<App>.
template <>
struct std::default_delete<shell::App> {
  void operator()(shell::App* app) const;
};

namespace shell {

// A facility call that passed the command check: C is `name`.
struct FacilityCall {
  std::string name;
  CommandRequest request;
};

// A facility (dialog, fs, opener) or a module of the core, registered under
// its identifier.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view id() const = 0;
  // Called while the application is built.
  virtual void initialize(App&) {}
  // Extra page scripts of the facility beyond the context's bridge scripts
  // (the link interception script, for example).
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Returns false when the facility does not serve call.name; the shell then
  // answers "Command <C> not found".
  virtual bool handle(FacilityCall& call) = 0;
};

using SetupHook = std::function<std::expected<void, std::string>(App&)>;

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Replaces the default hook, which does nothing.
  void set_setup_hook(SetupHook hook);
  // An earlier facility with the same identifier is removed first; the new
  // one goes to the end.
  void register_facility(std::unique_ptr<Facility> facility);
  void set_command_handler(CommandHandler handler);
  const std::vector<std::unique_ptr<Facility>>& facilities() const;

  // Builds the application (initialising the facilities). The error is a
  // debug description.
  std::expected<std::unique_ptr<App>, std::string> build(config::ApplicationContext context) &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Labels of the windows created so far, in creation order (the windows exist
// from the ready event on, before the setup hook runs).
std::vector<std::string> window_labels(const App& app);

// Records the calling thread as the main thread and runs the event loop.
// When the event loop ends the process ends.
[[noreturn]] void run_app(std::unique_ptr<App> app);

}  // namespace shell
