// The resources module: the page closes the objects it holds by id.

#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

Result close(Call& call) {
  auto rid = call.args.u32("rid");
  if (!rid) return std::unexpected(rid.error());
  if (auto done = call.state.resources.close(*rid); !done) return std::unexpected(done.error());
  return nullptr;
}

constexpr Command kCommands[] = {
    {"close", close},
};

}  // namespace

std::unique_ptr<Facility> make_resources_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("resources", kCommands, std::move(state));
}

}  // namespace shell::core
