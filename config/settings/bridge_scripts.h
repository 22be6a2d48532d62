#pragma once
#include <span>
#include <string_view>

namespace config {

// The four static page scripts, in the order core, dialog, fs, opener. The
// core script holds the placeholder BRIDGE_KEY_PLACEHOLDER, which the shell
// replaces with the run's bridge key when it injects the script.
std::span<const std::string_view> bridge_scripts();

// The names that both C++ and the page scripts use. The build fills them into
// the scripts (@NAME@ there) from the lines below, so each stays a line of
// the form: inline constexpr std::string_view NAME = "value";
inline constexpr std::string_view BRIDGE_KEY_PLACEHOLDER = "__HOSTAPP_BRIDGE_KEY__";

// The name of the script message handler through which the core script sends
// its calls (window.webkit.messageHandlers.<name>.postMessage). The host
// answers each call in the reply to its message: the result's JSON text, or
// an object {err: <value>}.
inline constexpr std::string_view BRIDGE_MESSAGE_HANDLER = "hostBridge";

// The function of __HOST_BRIDGE__.event through which the host delivers an
// event: (handler number, event name, listener id, payload as JSON text).
inline constexpr std::string_view EVENT_DISPATCH = "__dispatch";

}  // namespace config
