// The app module: what the program is, and listeners for the application's
// own events.

#include "shell/modules/core.h"
#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

// Application events travel on the event bus under names of their own, so
// that a page event of the same name does not reach them.
std::string app_event_name(std::string_view event) { return "hostapp://app/" + std::string(event); }

std::expected<const config::ApplicationContext*, std::string> context_of(const Call& call) {
  if (!call.app) return std::unexpected("command " + call.args.command() + " needs the application");
  return &call.app->context;
}

Result version(Call& call) {
  auto context = context_of(call);
  if (!context) return std::unexpected(context.error());
  const auto& settings = (*context)->settings;
  if (settings.version) return *settings.version;
  const auto& v = (*context)->package_metadata.version;
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

Result name(Call& call) {
  auto context = context_of(call);
  if (!context) return std::unexpected(context.error());
  return (*context)->package_metadata.name;
}

Result identifier(Call& call) {
  auto context = context_of(call);
  if (!context) return std::unexpected(context.error());
  return (*context)->settings.identifier;
}

Result hostapp_version(Call&) { return std::string(SHELL_VERSION); }

// The program runs from where it was built or copied; it is not installed
// from a package format that it could name.
Result bundle_type(Call&) { return nullptr; }

Result register_listener(Call& call) {
  auto page = calling_webview(call);
  if (!page) return std::unexpected(page.error());
  auto event = call.args.string("event");
  if (!event) return std::unexpected(event.error());
  if (auto ok = check_event_name(*event); !ok) return std::unexpected(call.args.error("event", ok.error()));
  auto handler = call.args.u32("handler");
  if (!handler) return std::unexpected(handler.error());
  watch_page(call.state, *page);
  return call.state.events.listen_page(app_event_name(*event), EventTarget{},
                                       PageRef{*page, (*page)->label, (*page)->window_label}, *handler);
}

Result remove_listener(Call& call) {
  auto event = call.args.string("event");
  if (!event) return std::unexpected(event.error());
  auto id = call.args.u32("id");
  if (!id) return std::unexpected(id.error());
  if (auto done = call.state.events.unlisten(app_event_name(*event), *id); !done)
    return std::unexpected("no application listener with id " + std::to_string(*id) + " for event \"" + *event + "\"");
  return nullptr;
}

constexpr Command kCommands[] = {
    {"bundle_type", bundle_type},
    {"hostapp_version", hostapp_version},
    {"identifier", identifier},
    {"name", name},
    {"register_listener", register_listener},
    {"remove_listener", remove_listener},
    {"version", version},
};

}  // namespace

std::unique_ptr<Facility> make_app_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("app", kCommands, std::move(state));
}

}  // namespace shell::core
