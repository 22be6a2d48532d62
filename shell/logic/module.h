#pragma once
// A module: a facility that answers its commands from a table of
// {name, handler}. The core modules and the dialog, fs and opener facilities
// all take this form. Plain C++: no GTK types.

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/logic/args.h"

namespace shell {

// One call of a command as a module's handler sees it. State is what the
// module keeps (one state may be shared by modules made together).
template <typename State>
struct ModuleCall {
  State& state;
  App* app = nullptr;         // null only in tests that have no application
  Webview* caller = nullptr;  // null only in tests
  const Args& args;
  // The call's reply path, for a handler that answers later.
  const CommandResponder& responder;
  // The arguments themselves, for a handler that hands them on to a task:
  // moved, not copied, since copying a deeply nested value recurses as deep
  // as it is nested. `args` reads nothing after that.
  Payload& payload;
};

// A handler answers in one of two ways: it returns its result, which the
// module sends, or it replies through call.responder itself, at once or
// later (a dialog's answer, a launch, a worker's result), exactly once.
template <typename State>
struct ModuleHandler {
  using Answering = Result (*)(ModuleCall<State>&);
  using Replying = void (*)(ModuleCall<State>&);

  template <typename F>
    requires std::is_convertible_v<F, Answering>
  constexpr ModuleHandler(F f) : answer(f) {}
  template <typename F>
    requires(!std::is_convertible_v<F, Answering> && std::is_convertible_v<F, Replying>)
  constexpr ModuleHandler(F f) : reply(f) {}

  Answering answer = nullptr;
  Replying reply = nullptr;
};

template <typename State>
struct ModuleCommand {
  std::string_view name;
  ModuleHandler<State> run;
};

// A name the table lacks is not served: the shell answers "Command <C> not
// found". A std::exception that escapes the handler while it runs (a bug, or
// a value the JSON library refuses) becomes an error answer unless the
// handler replied already, and so does one thrown while its result is made
// into the reply. Work that a handler hands on to a worker is not covered
// here: it answers through spawn_command_task, which catches at the worker's
// boundary.
template <typename State>
class Module final : public Facility {
 public:
  Module(std::string_view id, std::span<const ModuleCommand<State>> commands, std::shared_ptr<State> state,
         Wording wording = Wording::Plain)
      : id_(id), commands_(commands), state_(std::move(state)), wording_(wording) {}

  std::string_view id() const override { return id_; }

  // The state may take the application itself (an `initialize(App&)`), or
  // have it set (an `App* app`).
  void initialize(App& app) override {
    app_ = &app;
    if constexpr (requires(State& s, App& a) { s.initialize(a); })
      state_->initialize(app);
    else
      state_->app = &app;
  }

  // The state's page scripts, if it has any.
  std::vector<std::string> page_scripts() const override {
    if constexpr (requires(const State& s) { s.page_scripts(); })
      return state_->page_scripts();
    else
      return {};
  }

  bool handle(FacilityCall& call) override {
    const ModuleCommand<State>* command = nullptr;
    for (const auto& c : commands_)
      if (c.name == call.name) command = &c;
    if (!command) return false;

    const CommandResponder& responder = call.request.responder;
    Args args(call.name, call.request.payload, wording_);
    ModuleCall<State> context{*state_, call.request.app ? call.request.app : app_, call.request.webview, args,
                              responder, call.request.payload};
    if (command->run.reply) {
      try {
        command->run.reply(context);
      } catch (const std::exception& e) {
        responder.respond(CommandReply::failure("command " + call.name + " failed: " + e.what()));
      }
      return true;
    }
    Result result;
    try {
      result = command->run.answer(context);
    } catch (const std::exception& e) {
      result = std::unexpected("command " + call.name + " failed: " + e.what());
    }
    CommandReply reply;
    try {
      reply = result ? CommandReply::success(*result) : CommandReply::failure(result.error());
    } catch (const std::exception& e) {
      reply = CommandReply::failure("command " + call.name + " produced an answer that cannot be sent: " + e.what());
    }
    responder.respond(std::move(reply));
    return true;
  }

 private:
  std::string_view id_;
  std::span<const ModuleCommand<State>> commands_;
  std::shared_ptr<State> state_;
  Wording wording_;
  App* app_ = nullptr;
};

}  // namespace shell
