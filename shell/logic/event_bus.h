#pragma once
// The event bus between the pages and the host: listeners by event name, and
// who hears an event emitted to everyone or to a target. Plain C++: the
// event module delivers to the pages through their web views.

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell::core {

// Whom an event is sent to, or whom a listener wants to hear.
struct EventTarget {
  enum class Kind { Any, AnyLabel, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// A target from the page: a label text (AnyLabel), or an object
// {kind: "Any" | "AnyLabel" | "Window" | "Webview" | "WebviewWindow", label}.
std::expected<EventTarget, std::string> parse_event_target(const Json& value);

// Event names are non-empty and hold only ASCII letters, digits, "-", "/",
// ":" and "_". The error says so.
std::expected<void, std::string> check_event_name(std::string_view name);

// What a page or the host receives for one event.
struct EventMessage {
  std::string event;
  std::uint32_t id = 0;  // the listener's id
  Json payload;
};

// A page that listens: the web view it lives in and its labels.
struct PageRef {
  const void* page = nullptr;  // the shell's Webview
  std::string webview_label;
  std::string window_label;
};

// One delivery to a page: the page-side handler to call with the message.
struct PageDelivery {
  const void* page = nullptr;
  std::uint32_t handler = 0;
  EventMessage message;
};

using HostListener = std::function<void(const EventMessage&)>;

class EventBus {
 public:
  // `handler` is the page's own number for the function to call.
  std::uint32_t listen_page(std::string event, EventTarget filter, PageRef page, std::uint32_t handler);
  std::uint32_t listen_host(std::string event, EventTarget filter, HostListener listener);
  // An error when no listener of that event has the id.
  std::expected<void, std::string> unlisten(std::string_view event, std::uint32_t id);
  // Drops every listener of a page that went away (navigated or reloaded).
  std::size_t remove_page(const void* page);
  std::size_t listener_count() const;

  // Who hears an event sent to target. An event sent to Any reaches every
  // listener of its name. One sent to a label reaches the listeners that
  // want to hear everything and whose page the target names, and the
  // listeners that asked for that label.
  std::vector<PageDelivery> page_deliveries(std::string_view event, const EventTarget& target, const Json& payload) const;
  std::vector<std::pair<HostListener, EventMessage>> host_deliveries(std::string_view event, const EventTarget& target,
                                                                     const Json& payload) const;

 private:
  struct Listener {
    std::uint32_t id = 0;
    std::string event;
    EventTarget filter;
    bool host = false;
    PageRef page;
    std::uint32_t handler = 0;
    HostListener host_listener;
  };
  static bool hears(const Listener& listener, const EventTarget& target);

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace shell::core
