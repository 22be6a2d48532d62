// The file-system module: the file commands, each run on a worker.

#include <memory>
#include <string>
#include <vector>

#include "shell/facilities.h"
#include "shell/gtk/application.h"
#include "shell/gtk/base_folders.h"
#include "shell/logic/module.h"
#include "shell/logic/scopes.h"
#include "shell/modules/fs_commands.h"
#include "shell/task.h"

namespace shell {

namespace {

void answer(const CommandResponder& responder, const Result& result) {
  responder.respond(result ? CommandReply::success(*result) : CommandReply::failure(result.error()));
}

class FsFacility {
 public:
  using Call = ModuleCall<FsFacility>;

  void initialize(App& app) {
    app_ = &app;
    resolve_ = base_folder_resolver(app.context.settings.identifier);
  }

  void run(Call& call) {
    std::shared_ptr<const fs::PathScope> scope = app_->with_capabilities(
        [&](const config::CapabilitySet& set) { return fs_scope(set, resolve_); });
    // File work runs on a worker so that a large file never holds up the
    // window; the reply goes back to the main thread by itself.
    const CommandResponder& responder = call.responder;
    spawn_command_task(call.args.command(), responder,
                       [this, name = call.args.command(), payload = std::move(call.payload), responder,
                        scope = std::move(scope)] {
                         // A file may take any time to answer (a named pipe, a
                         // hung network folder), and the worker waits meanwhile.
                         const BlockingScope waiting;
                         fs::FsContext context{*scope, resolve_, readers_};
                         answer(responder, fs::run_command(name, payload, context));
                       });
  }

 private:
  App* app_ = nullptr;
  fs::DirResolver resolve_ = [](std::string_view) { return std::optional<std::string>{}; };
  fs::LineReaders readers_;
};

// Every file command goes to the same worker hand-off, so the table is made
// from the commands' own list.
std::span<const ModuleCommand<FsFacility>> fs_commands() {
  static const auto* table = [] {
    auto* commands = new std::vector<ModuleCommand<FsFacility>>();
    for (std::string_view name : fs::command_names())
      commands->push_back({name, [](FsFacility::Call& call) { call.state.run(call); }});
    return commands;
  }();
  return *table;
}

}  // namespace

std::unique_ptr<Facility> make_fs_facility() {
  return std::make_unique<Module<FsFacility>>("fs", fs_commands(), std::make_shared<FsFacility>(), Wording::Typed);
}

}  // namespace shell
