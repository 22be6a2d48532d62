#include "host/dispatch.h"

#include <algorithm>
#include <array>

#include "host/save_file.h"
#include "host/terms.h"
#include "shell/task.h"

namespace host {

namespace {

constexpr std::string_view kGreetingClosing = "You've been greeted from Tessarine's native side!";

void answer_license(shell::CommandRequest request) {
  request.responder.respond(shell::CommandReply::success(get_license()));
}

void start_save_file(shell::CommandRequest request) {
  // The task owns the request from here on and sends the one reply; its
  // handle is dropped at once, so the task runs detached.
  shell::CommandResponder responder = request.responder;
  shell::spawn_command_task("save_file", std::move(responder),
                            [request = std::move(request)]() mutable { save_file_task(std::move(request)); });
}

void answer_greet(shell::CommandRequest request) {
  auto name = shell::read_string_arg(request, "name", shell::StringArg::Borrowed);
  if (name)
    request.responder.respond(shell::CommandReply::success(greet(*name)));
  else
    request.responder.respond(shell::CommandReply::failure(name.error()));
}

struct OwnCommand {
  std::string_view name;
  void (*run)(shell::CommandRequest);
};

// Tried in this order; a name matches only when its length and then its
// bytes are equal, with no trimming or case folding.
constexpr std::array<OwnCommand, 3> kOwnCommands{{
    {"get_license", answer_license},
    {"save_file", start_save_file},
    {"greet", answer_greet},
}};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool dispatch_command(shell::CommandRequest request) {
  for (const auto& command : kOwnCommands) {
    if (same_name(request.cmd, command.name)) {
      command.run(std::move(request));
      return true;
    }
  }
  return false;
}

std::string get_license() { return std::string(TERMS_OF_USE_TEXT); }

std::string greet(std::string_view name) {
  return "Hello, " + std::string(name) + "! " + std::string(kGreetingClosing);
}

}  // namespace host
