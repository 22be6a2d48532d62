/*
 * Keeps listeners for named events, each either a page handler or a host callback, and decides
 * which of them an emitted event reaches. Targets are read from JSON by parse_event_target, and
 * names are checked by check_event_name. listen_page and listen_host append entries under the
 * mutex with ids from one shared counter, and unlisten and remove_page erase them. page_deliveries
 * and host_deliveries collect the matching listeners with the payload under the lock and return
 * them, so the lock is held only while the list is built. hears joins the target and filter rules.
 */
#include "shell/logic/event_bus.h"

#include <array>
#include <utility>

#include "shell/logic/args.h"

namespace shell::core {

namespace {

// Pairs each kind with the exact, case-sensitive text that parse_event_target matches in `kind`.
struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
};
constexpr std::array<KindName, 5> kKinds{{
    {EventTarget::Kind::Any, "Any"},
    {EventTarget::Kind::AnyLabel, "AnyLabel"},
    {EventTarget::Kind::Window, "Window"},
    {EventTarget::Kind::Webview, "Webview"},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow"},
}};

// Whether the page is what target names.
bool page_is(const PageRef& page, const EventTarget& target) {
  // For page 'main' in window 'main', a WebviewWindow target 'main' matches; webview 'side' in
  // window 'main' does not, since both labels must equal the target's.
  switch (target.kind) {
    case EventTarget::Kind::Any: return true;
    case EventTarget::Kind::AnyLabel: return page.webview_label == target.label || page.window_label == target.label;
    case EventTarget::Kind::Window: return page.window_label == target.label;
    case EventTarget::Kind::Webview: return page.webview_label == target.label;
    case EventTarget::Kind::WebviewWindow:
      return page.webview_label == target.label && page.window_label == target.label;
  }
  // Reached only for a kind value outside the listed enumerators.
  return false;
}

// Whether a listener that asked for `filter` (a label) hears an event sent to
// `target` (a label): the labels agree and neither kind rules out the other.
bool filter_admits(const EventTarget& filter, const EventTarget& target) {
  // Labels must agree before anything else. AnyLabel or WebviewWindow on either side then admits,
  // and otherwise the kinds must be equal: a Window "a" filter does not hear a Webview "a" target.
  if (filter.label != target.label) return false;
  using K = EventTarget::Kind;
  if (filter.kind == K::AnyLabel || target.kind == K::AnyLabel) return true;
  if (filter.kind == K::WebviewWindow || target.kind == K::WebviewWindow) return true;
  return filter.kind == target.kind;
}

}  // namespace

// Null means Any, and a non-empty string means AnyLabel with that label. An object needs a known
// `kind`, and for kind Any its `label` is ignored. Every other kind needs a non-empty string
// label.
std::expected<EventTarget, std::string> parse_event_target(const Json& value) {
  if (value.is_null()) return EventTarget{};
  if (value.is_string()) {
    std::string label = value.get<std::string>();
    if (label.empty()) return std::unexpected(std::string("an event target label must not be empty"));
    return EventTarget{EventTarget::Kind::AnyLabel, std::move(label)};
  }
  if (!value.is_object())
    return std::unexpected("expected an event target (a label, or an object with `kind` and `label`), got " +
                           describe_value(value));
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string())
    return std::unexpected(std::string("an event target needs a `kind`: Any, AnyLabel, Window, Webview or WebviewWindow"));
  for (const auto& k : kKinds) {
    if (k.name != kind->get<std::string>()) continue;
    if (k.kind == EventTarget::Kind::Any) return EventTarget{};
    auto label = value.find("label");
    if (label == value.end() || !label->is_string() || label->get<std::string>().empty())
      return std::unexpected("an event target of kind " + std::string(k.name) + " needs a non-empty `label`");
    return EventTarget{k.kind, label->get<std::string>()};
  }
  return std::unexpected("unknown event target kind " + describe_value(*kind) +
                         ": expected Any, AnyLabel, Window, Webview or WebviewWindow");
}

// Every character is checked without stopping early. An empty name fails through the starting
// value of ok. Only ASCII letters and digits pass among letters.
std::expected<void, std::string> check_event_name(std::string_view name) {
  bool ok = !name.empty();
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '/' || c == ':' || c == '_';
    ok = ok && allowed;
  }
  if (!ok)
    return std::unexpected(std::string(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`, and must not be empty"));
  return {};
}

// Page listeners carry no host callback and have host set to false. Ids come from the counter
// shared with host listeners, so the two kinds never share an id while it does not wrap.
std::uint32_t EventBus::listen_page(std::string event, EventTarget filter, PageRef page, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(filter), false, std::move(page), handler, nullptr});
  return id;
}

// Host listeners get an empty page reference and handler 0, which page_deliveries never reads
// because it skips host entries.
std::uint32_t EventBus::listen_host(std::string event, EventTarget filter, HostListener listener) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(filter), true, {}, 0, std::move(listener)});
  return id;
}

// Both id and event must match, so a right id given with another event's name removes nothing and
// fails.
std::expected<void, std::string> EventBus::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto removed = std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
  if (removed == 0)
    return std::unexpected("no listener with id " + std::to_string(id) + " for event \"" + std::string(event) + "\"");
  return {};
}

// Drops every page listener of that page and returns how many went. Host listeners stay.
std::size_t EventBus::remove_page(const void* page) {
  std::lock_guard lock(mutex_);
  return std::erase_if(listeners_, [&](const Listener& l) { return !l.host && l.page.page == page; });
}

std::size_t EventBus::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

// A target of Any reaches every listener. A listener with a filter is judged by filter_admits. An
// unfiltered host listener hears only Any targets, and an unfiltered page listener hears targets
// its own page matches.
bool EventBus::hears(const Listener& listener, const EventTarget& target) {
  if (target.kind == EventTarget::Kind::Any) return true;
  if (listener.filter.kind != EventTarget::Kind::Any) return filter_admits(listener.filter, target);
  return !listener.host && page_is(listener.page, target);
}

// Each delivery carries the listener's page, handler, event name and id, so the caller can
// dispatch after the lock is released.
std::vector<PageDelivery> EventBus::page_deliveries(std::string_view event, const EventTarget& target,
                                                    const Json& payload) const {
  std::lock_guard lock(mutex_);
  std::vector<PageDelivery> out;
  for (const auto& l : listeners_)
    if (!l.host && l.event == event && hears(l, target))
      out.push_back({l.page.page, l.handler, {l.event, l.id, payload}});
  return out;
}

// Returns each matching callback paired with its message, so they can be called after the lock is
// released.
std::vector<std::pair<HostListener, EventMessage>> EventBus::host_deliveries(std::string_view event,
                                                                             const EventTarget& target,
                                                                             const Json& payload) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<HostListener, EventMessage>> out;
  for (const auto& l : listeners_)
    if (l.host && l.event == event && hears(l, target)) out.emplace_back(l.host_listener, EventMessage{l.event, l.id, payload});
  return out;
}

}  // namespace shell::core
