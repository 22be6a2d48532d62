// The event module: the page listens to, stops listening to and emits events
// by name; the host delivers them to every page that hears them.

#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

// Reads `event` and checks it with check_event_name. A failed check is reported against the
// `event` argument.
std::expected<std::string, std::string> event_name(const Call& call) {
  auto name = call.args.string("event");
  if (!name) return name;
  if (auto ok = check_event_name(*name); !ok) return std::unexpected(call.args.error("event", ok.error()));
  return name;
}

// A missing `target` becomes the empty EventTarget, unless it is required, as for emit_to. A
// present but unparsable target fails.
std::expected<EventTarget, std::string> target_arg(const Call& call, bool required) {
  const Json* value = call.args.find("target");
  if (!value) {
    if (required) return std::unexpected(call.args.error("target", "missing required key target"));
    return EventTarget{};
  }
  auto target = parse_event_target(*value);
  if (!target) return std::unexpected(call.args.error("target", target.error()));
  return target;
}

// A missing payload becomes a default-constructed Json value.
Json payload_arg(const Call& call) {
  const Json* payload = call.args.find("payload");
  return payload ? *payload : Json();
}

// The page is watched before its listener is added, so the listener is dropped when the page
// navigates away or its web process ends.
Result listen(Call& call) {
  auto page = calling_webview(call);
  if (!page) return std::unexpected(page.error());
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  auto target = target_arg(call, false);
  if (!target) return std::unexpected(target.error());
  auto handler = call.args.u32("handler");
  if (!handler) return std::unexpected(handler.error());
  watch_page(call.state, *page);
  return call.state.events.listen_page(std::move(*event), std::move(*target),
                                       PageRef{*page, (*page)->label, (*page)->window_label}, *handler);
}

Result unlisten(Call& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  // The id is read from `eventId`. The bus's own error is passed through unchanged when no such
  // listener exists.
  auto id = call.args.u32("eventId");
  if (!id) return std::unexpected(id.error());
  if (auto done = call.state.events.unlisten(*event, *id); !done) return std::unexpected(done.error());
  return nullptr;
}

Result emit(Call& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  // The empty target sends the event to every listener of that name, both the pages and the host.
  emit_event(call.state, *event, EventTarget{}, payload_arg(call));
  return nullptr;
}

Result emit_to(Call& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  // emit_to differs from emit only in requiring a target.
  auto target = target_arg(call, true);
  if (!target) return std::unexpected(target.error());
  emit_event(call.state, *event, *target, payload_arg(call));
  return nullptr;
}

constexpr Command kCommands[] = {
    {"emit", emit},
    {"emit_to", emit_to},
    {"listen", listen},
    {"unlisten", unlisten},
};

}  // namespace

// The state is shared with the other core modules, so listeners added here also hear events
// emitted by the other modules through emit_event.
std::unique_ptr<Facility> make_event_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("event", kCommands, std::move(state));
}

}  // namespace shell::core
